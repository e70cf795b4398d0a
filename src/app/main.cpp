#include "app/mainwindow.h"
#include "app/qtplatformservices.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The icon of the menu entry, drawn at the sizes the desktop asks for most.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vorel.Vorel"));
    QIcon icon;
    for (const int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/io.github.vorel.Vorel.png").arg(size));
    QApplication::setWindowIcon(icon);
    vorel::QtPlatformServices services;
    vorel::MainWindow window(services);
    window.startUp();
    services.setDialogParent(&window);
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
    window.show();
    return app.exec();
}
