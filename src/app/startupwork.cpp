#include "app/startupwork.h"

#include <QIcon>
#include <QImageReader>

namespace vorel {

StartUpWork::StartUpWork()
    : m_thread([this] {
          (void)QIcon::fromTheme(QStringLiteral("dialog-information")).isNull();
          (void)QImageReader::supportedImageFormats();
          m_pictures = readFormPictures();
      })
{
}

StartUpWork::~StartUpWork()
{
    finish();
}

void StartUpWork::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}

const FormPictures& StartUpWork::pictures()
{
    finish();
    return m_pictures;
}

} // namespace vorel
