#include "app/mainwindow.h"
#include "app/qtplatformservices.h"
#include "app/quitsignals.h"
#include "app/startupwork.h"
#include "link/serialport.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <QScreen>
#include <algorithm>
#include <iterator>

namespace {

// The program's icon, drawn at 48, 128 and 256 pixels. A size is read from its PNG when it is
// first asked for, as PNG (no image plugin is looked at), and kept. The window system is
// offered 48 and 128 (an X11 window carries each size it is offered, decoded, with every
// window); 256 is drawn when a larger size is asked for.
class ProgramIcon : public QIconEngine {
public:
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(kSides[0], kSides[0]), QSize(kSides[1], kSides[1])};
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = kSides[index(size)];
        return QSize(side, side).boundedTo(size);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        QPixmap& drawn = m_drawn[index(size)];
        if (drawn.isNull()) {
            QImageReader reader(
                QStringLiteral(":/icons/%1/io.github.vorel.Vorel.png").arg(kSides[index(size)]),
                "png");
            reader.setAutoDetectImageFormat(false);
            drawn = QPixmap::fromImage(reader.read());
        }
        if (drawn.isNull() || drawn.size() == size)
            return drawn;
        return drawn.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QIconEngine* clone() const override { return new ProgramIcon(*this); }

private:
    static constexpr int kSides[] = {48, 128, 256};
    // The smallest drawn size that covers `size`, or the largest.
    static size_t index(const QSize& size)
    {
        size_t i = 0;
        while (i + 1 < std::size(kSides) && kSides[i] < std::max(size.width(), size.height()))
            ++i;
        return i;
    }
    QPixmap m_drawn[std::size(kSides)];
};

} // namespace

int main(int argc, char* argv[])
{
    vorel::checkForDisplay();
    QApplication app(argc, argv);
    vorel::noDisplayCheckDone();
    // The icon theme, the image plugins and the window's pictures are read on a thread of
    // their own meanwhile.
    vorel::StartUpWork work;
    // The icon of the menu entry, drawn at the sizes the desktop asks for most.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vorel.Vorel"));
    QApplication::setWindowIcon(QIcon(new ProgramIcon));
    vorel::QtPlatformServices services;
    services.setBeforeIcons([&work] { work.finish(); });
    // The notice first, as soon as Qt can show it; the window is built once it is answered.
    vorel::MainWindow::showStartUpNotice(services);
    vorel::MainWindow window(services, work.pictures());
    // Ended by a signal it quits as Quit does, without asking: every port closed, its locks
    // gone.
    const vorel::QuitOnSignals quitOnSignals([&window, &services](int) {
        window.close();
        vorel::SerialPort::closeEveryPort();
        services.exitProgram();
    });
    window.startUp(vorel::MainWindow::StartUp::NoticeShown);
    services.setDialogParent(&window);
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
    window.show();
    return app.exec();
}
