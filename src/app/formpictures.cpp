/*
 * Loads the window's pictures as QImage and later turns them into pixmaps and icons for the form,
 * so that only the second step touches widgets.
 */
#include "app/formpictures.h"

#include "ui_mainwindow.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

// The pictures live in the core library; a static library registers them explicitly.
static void registerPictures()
{
    // The macro declares a function, so it must stand outside any namespace.
    Q_INIT_RESOURCE(resources);
}

namespace vorel {

namespace {

QImage readPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    // A failed read gives a null image, not an error.
    return reader.read();
}

QIcon iconOf(const QImage& image)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

FormPictures readFormPictures()
{
    // Must come first: until then the ":/" paths may not be found.
    registerPictures();
    return {readPng(QStringLiteral(":/banner.png")), readPng(QStringLiteral(":/stop.png")),
            readPng(QStringLiteral(":/droplogo.png")), readPng(QStringLiteral(":/dropfont.png")),
            readPng(QStringLiteral(":/quit.png"))};
}

void showFormPictures(Ui::frm_main& ui, const FormPictures& pictures)
{
    ui.Image1->setPixmap(QPixmap::fromImage(pictures.banner));
    ui.btn_stopSearch->setIcon(iconOf(pictures.stop));
    ui.img_dropingLogo->setPixmap(QPixmap::fromImage(pictures.dropLogo));
    ui.img_dropingFont->setPixmap(QPixmap::fromImage(pictures.dropFont));
    ui.img_exit->setIcon(iconOf(pictures.quit));
}

} // namespace vorel
