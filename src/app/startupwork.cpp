#include "app/startupwork.h"

#include <QIcon>
#include <QImageReader>

namespace vorel {

StartUpWork::StartUpWork()
    : m_thread([this] {
          // The lookup reads the theme; whether it has the icon is Qt's to find again.
          static_cast<void>(QIcon::fromTheme(QStringLiteral("dialog-information")).isNull());
          // Asking which formats can be read opens every image-format plugin.
          static_cast<void>(QImageReader::supportedImageFormats());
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
