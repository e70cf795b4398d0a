#pragma once

#include "app/mainwindow.h"
#include "app/session.h"
#include "link/portlock.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"
#include "support/windowdriver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::test {

// A drop of local files on a widget, as the desktop delivers it: the drag's entry, then the
// drop.
inline void dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// A modal box as the desktop shows one: a window of its own takes the activation and the
// keyboard focus while it is up; after it closes the window gets them back, not at once.
inline void showBoxOver(QWidget* window)
{
    QWidget box(window, Qt::Dialog);
    box.setWindowModality(Qt::ApplicationModal);
    auto* field = new QLineEdit(&box);
    box.show();
    box.activateWindow();
    field->setFocus(Qt::ActiveWindowFocusReason);
    QTest::qWait(20);
    box.close();
    // The desktop gives the activation back a moment later, once the program runs on.
    QTimer::singleShot(0, window, [window] { window->activateWindow(); });
}

// Runs `action` `afterMs` after `condition` first holds, looked at every millisecond from the
// event loop (the program's waits turn it): a moment told by what the program has done, not
// by a clock started before it, which a loaded machine stretches. Timers a stall has made
// late still run in the order they were due, so an action due before the program's next
// deadline runs before that deadline's work.
class WhenReached {
public:
    WhenReached(std::function<bool()> condition, int afterMs, std::function<void()> action)
        : m_condition(std::move(condition)), m_action(std::move(action))
    {
        m_later.setSingleShot(true);
        m_later.setTimerType(Qt::PreciseTimer);
        m_later.setInterval(afterMs);
        QObject::connect(&m_later, &QTimer::timeout, [this] { m_action(); });
        m_poll.setInterval(1);
        m_poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (!m_condition())
                return;
            m_poll.stop();
            m_later.start();
        });
        m_poll.start();
    }

private:
    std::function<bool()> m_condition;
    std::function<void()> m_action;
    QTimer m_poll;
    QTimer m_later;
};

// The devices' lock files in a folder of the test's own while it lives, unless the test has
// put one of its own in place already. Pseudo-terminal numbers are the machine's: another
// process's lock on a number just freed (one still letting its device go, or one killed
// before it removed its lock) would otherwise meet the printer that gets the number next, as
// a refusal or as a line about the stale lock it took over.
class OwnLockFolder {
public:
    OwnLockFolder()
    {
        if (machineFolders)
            return;
        const QStringList before = portlock::folders();
        portlock::setFolders({});
        if (portlock::folders() != before) {
            portlock::setFolders(before); // the test's own
            return;
        }
        portlock::setFolders({m_dir.path()});
        m_own = true;
    }
    ~OwnLockFolder()
    {
        if (m_own)
            portlock::setFolders({});
    }
    OwnLockFolder(const OwnLockFolder&) = delete;
    OwnLockFolder& operator=(const OwnLockFolder&) = delete;

    // Set while a test's "other program" is Qt's own serial port, whose lock files are
    // always in the machine's folder: the fixture then looks there, as the program does.
    static inline bool machineFolders = false;

private:
    QTemporaryDir m_dir;
    bool m_own = false;
};

// The machine's lock folders for the fixtures made while it lives (see OwnLockFolder).
class MachineLockFolders {
public:
    MachineLockFolders() { OwnLockFolder::machineFolders = true; }
    ~MachineLockFolders() { OwnLockFolder::machineFolders = false; }
    MachineLockFolders(const MachineLockFolders&) = delete;
    MachineLockFolders& operator=(const MachineLockFolders&) = delete;
};

// A window started up against simulated printers on pseudo-terminals: printer i is COM(i+1)
// unless the test maps the ports itself. Dialogs are answered by `platform`.
class WindowFixture {
    // First, so that it outlives the window and the printers.
    OwnLockFolder m_locks;

public:
    // `printers` simulated printers at the given rates (115200 when not given).
    explicit WindowFixture(int printers = 1, const QList<int>& bauds = {})
    {
        static int counter = 0;
        for (int i = 0; i < printers; ++i) {
            const QString link = m_dir.filePath(QStringLiteral("vorel-test-%1-%2-%3")
                                                    .arg(QCoreApplication::applicationPid())
                                                    .arg(++counter)
                                                    .arg(i + 1));
            auto printer = std::make_unique<sim::SimPrinter>(link);
            if (i < bauds.size())
                printer->setBaudRate(bauds[i]);
            printersList.push_back(std::move(printer));
        }
        QStringList pairs;
        for (std::size_t i = 0; i < printersList.size(); ++i)
            pairs << QStringLiteral("%1=%2").arg(i + 1).arg(printersList[i]->linkPath());
        setPorts(pairs.join(','));
    }

    // Maps the ports by hand ("1=/path,3=/other"); call before startUp().
    void setPorts(const QString& ports) { qputenv("VOREL_PORTS", ports.toLocal8Bit()); }
    // A path in the fixture's folder where nothing exists.
    QString missingDevice() const { return m_dir.filePath(QStringLiteral("no-such-device")); }
    QString folder() const { return m_dir.path(); }

    // Builds the window and runs its start-up (the window is not shown).
    void startUp()
    {
        window = std::make_unique<MainWindow>(platform);
        window->startUp();
    }

    sim::SimPrinter& printer(int i = 0) { return *printersList.at(std::size_t(i)); }
    Session& s() { return window->session(); }
    // The window as the operator drives it; its controls are known to the driver only.
    WindowDriver win() const { return WindowDriver(*window); }

    void setTimeout(int ms) { win().type(Control::Timeout, QString::number(ms)); }

    // Picks COMn in the port list and clicks Connect; true when connected.
    bool connectTo(int port = 1)
    {
        if (!win().choosePort(port))
            return false;
        win().press(Control::Connect);
        return s().port.isOpen() && win().caption(Control::ConnectionStatus) == "Connected";
    }

    // The log's messages, without their time stamps, in order.
    QStringList messages() const
    {
        QStringList out;
        const QString text = window->session().log.text();
        static const QRegularExpression stamp(QStringLiteral("^ \\[\\d\\d:\\d\\d:\\d\\d\\] "));
        for (QString line : text.split(QStringLiteral("\r\n"))) {
            if (line.isEmpty())
                continue;
            line.remove(stamp);
            out << line;
        }
        return out;
    }
    // Messages written after the first `from` ones.
    QStringList messagesFrom(int from) const { return messages().mid(from); }
    int messageCount() const { return int(messages().size()); }

    // Runs the event loop until the condition holds or the time is up.
    template <typename Condition> static bool waitFor(Condition condition, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(5);
        }
        return true;
    }

    FakePlatform platform;
    std::vector<std::unique_ptr<sim::SimPrinter>> printersList;
    std::unique_ptr<MainWindow> window;

private:
    QTemporaryDir m_dir;
};

} // namespace vorel::test
