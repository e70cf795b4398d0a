#include "app/mainwindow.h"
#include "app/qtplatformservices.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
