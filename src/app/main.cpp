#include "app/mainwindow.h"
#include "app/qtplatformservices.h"
#include "app/quitsignals.h"
#include "link/serialport.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char* argv[])
{
    vorel::checkForDisplay();
    QApplication app(argc, argv);
    vorel::noDisplayCheckDone();
    // The icon of the menu entry, drawn at the sizes the desktop asks for most.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vorel.Vorel"));
    QIcon icon;
    for (const int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/io.github.vorel.Vorel.png").arg(size));
    QApplication::setWindowIcon(icon);
    vorel::QtPlatformServices services;
    vorel::MainWindow window(services);
    // Ended by a signal it quits as Quit does, without asking: every port closed, its locks
    // gone.
    const vorel::QuitOnSignals quitOnSignals([&window, &services](int) {
        window.close();
        vorel::SerialPort::closeEveryPort();
        services.exitProgram();
    });
    window.startUp();
    services.setDialogParent(&window);
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
    window.show();
    return app.exec();
}
