// The window under a printer that reports without pause: a simulated printer sends a status
// byte every 50 ms while keys are typed into the console editor, first with the printer
// quiet, then reporting, each phase as long as the other. Printed, from one run:
//   - the longest time a key waited (posted until the editor had it and painted it), reporting
//     against quiet; goal at most 2x;
//   - the share of the time the event loop was held (a 5 ms heartbeat that came late by more
//     than 20 ms counts its lateness), reporting; goal at most 10%;
//   - what the reports kept: one log line per ~600 ms window, nothing written to the printer.
// --seconds N sets the length of each phase (60 by default).

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/session.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kReportEveryMs = 50;
constexpr int kDefaultReportingSeconds = 60;
constexpr int kKeyEveryMs = 37; // out of step with the reports
constexpr int kHeartbeatMs = 5;
constexpr int kLateMs = 20;
constexpr double kMaxKeyRatio = 2.0;
constexpr double kMaxHeldShare = 0.10;

// Keys typed into the editor at a steady pace by an operator who does not wait for the
// window: another thread posts them, as the desktop delivers keys whatever the program does.
// Each key carries its number; the typist notes when it was posted, the window when the editor
// took it and began to paint again, and the waits are worked out once typing has stopped.
class KeyProbe : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit KeyProbe(QPlainTextEdit* target) : m_target(target), m_surface(target->viewport())
    {
        target->installEventFilter(this);
        m_surface->installEventFilter(this);
    }
    ~KeyProbe() override { stop(); }
    void start()
    {
        stop();
        m_posted.clear();
        m_painted.clear();
        m_taken.clear();
        m_typing = true;
        m_typistDone = false;
        m_typist = std::thread([this] {
            quint32 n = 0;
            Clock::time_point next = Clock::now();
            while (m_typing) {
                next += std::chrono::milliseconds(kKeyEveryMs);
                std::this_thread::sleep_until(next);
                // A letter, then a backspace: the editor's text stays short.
                const bool letter = (n % 2) == 0;
                const int key = letter ? Qt::Key_X : Qt::Key_Backspace;
                const QString text = letter ? QStringLiteral("x") : QStringLiteral("\b");
                const quint32 number = ++n;
                QCoreApplication::postEvent(m_target,
                                            new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier,
                                                          number, 0, 0, text));
                const Clock::time_point posted = Clock::now();
                QCoreApplication::postEvent(m_target,
                                            new QKeyEvent(QEvent::KeyRelease, key,
                                                          Qt::NoModifier, number, 0, 0, text));
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_posted[number] = posted;
            }
            m_typistDone = true;
        });
    }
    void stop()
    {
        m_typing = false;
        if (m_typist.joinable()) {
            // The typist may be posting its last key: the window goes on taking keys while it
            // finishes (a join alone would hold the window's thread and make that key wait).
            while (!m_typistDone)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_typist.join();
        }
    }
    // The waits of the keys typed since start(), in milliseconds (after stop()).
    std::vector<double> waits() const
    {
        std::vector<double> out;
        for (const auto& [number, painted] : m_painted) {
            const auto posted = m_posted.find(number);
            if (posted != m_posted.end())
                out.push_back(std::max(
                    0.0, std::chrono::duration<double, std::milli>(painted - posted->second)
                             .count()));
        }
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target && event->type() == QEvent::KeyPress) {
            const quint32 number = static_cast<QKeyEvent*>(event)->nativeScanCode();
            if (number != 0)
                m_taken.push_back(number);
        }
        if (watched == m_surface && event->type() == QEvent::Paint) {
            const Clock::time_point now = Clock::now();
            for (const quint32 number : m_taken)
                m_painted[number] = now;
            m_taken.clear();
        }
        return false;
    }

private:
    QPlainTextEdit* m_target;
    QWidget* m_surface;
    std::thread m_typist;
    std::atomic<bool> m_typing{false};
    std::atomic<bool> m_typistDone{true};
    std::mutex m_mutex;
    std::map<quint32, Clock::time_point> m_posted;  // by the typist
    std::map<quint32, Clock::time_point> m_painted; // by the window
    std::vector<quint32> m_taken;                   // taken, not yet painted
};

struct KeyFigures {
    double longestMs = 0;
    double p99Ms = 0;
    int keys = 0;
};

KeyFigures figuresOf(std::vector<double> waits)
{
    KeyFigures f;
    f.keys = int(waits.size());
    if (waits.empty())
        return f;
    std::sort(waits.begin(), waits.end());
    f.longestMs = waits.back();
    f.p99Ms = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    return f;
}

// How much of the time the event loop did not turn: a heartbeat's lateness beyond kLateMs.
class Heartbeat : public QObject {
public:
    Heartbeat()
    {
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, this, [this] {
            const double gap = double(m_last.nsecsElapsed()) / 1e6;
            m_last.start();
            if (gap > kHeartbeatMs + kLateMs)
                m_heldMs += gap - kHeartbeatMs;
        });
    }
    void start()
    {
        m_heldMs = 0;
        m_wall.start();
        m_last.start();
        m_beat.start(kHeartbeatMs);
    }
    void stop() { m_beat.stop(); }
    double share() const
    {
        const double wall = double(m_wall.nsecsElapsed()) / 1e6;
        return wall > 0 ? m_heldMs / wall : 0;
    }

private:
    QTimer m_beat;
    QElapsedTimer m_wall;
    QElapsedTimer m_last;
    double m_heldMs = 0;
};

void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = kDefaultReportingSeconds;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[++i]));

    QTemporaryDir dir;
    vorel::sim::SimPrinter printer(dir.filePath(QStringLiteral("vorel-reportbench-printer")));
    if (!printer.isOpen()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n",
                     qPrintable(printer.errorString()));
        return 2;
    }
    qputenv("VOREL_PORTS", ("1=" + printer.linkPath()).toLocal8Bit());

    vorel::test::FakePlatform platform;
    vorel::MainWindow window(platform);
    window.startUp();
    window.show();
    vorel::Session& s = window.session();
    window.ui().btn_connect->click();
    if (!s.port.isOpen()) {
        std::fprintf(stderr, "could not connect to the simulated printer\n");
        return 2;
    }
    window.ui().SSTab1->setCurrentIndex(1); // the Communication tab, with the editor
    QPlainTextEdit* editor = window.ui().txt_sendCommand;
    editor->setFocus();
    runFor(200);

    KeyProbe keys(editor);
    Heartbeat heartbeat;

    keys.start();
    heartbeat.start();
    runFor(seconds * 1000); // as long as the reporting phase: the same chance of a hiccup
    keys.stop();
    heartbeat.stop();
    const KeyFigures quiet = figuresOf(keys.waits());
    const double quietHeld = heartbeat.share();

    printer.clearReceived();
    const qsizetype logLines = s.log.text().count(QStringLiteral("\r\n"));
    std::atomic<bool> reporting{true};
    std::thread reporter([&] {
        while (reporting) {
            printer.sendStatus(QByteArray("\x11"));
            std::this_thread::sleep_for(std::chrono::milliseconds(kReportEveryMs));
        }
    });
    keys.start();
    heartbeat.start();
    runFor(seconds * 1000);
    keys.stop();
    heartbeat.stop();
    reporting = false;
    reporter.join();
    runFor(800); // the last report ends
    const KeyFigures loaded = figuresOf(keys.waits());
    const double loadedHeld = heartbeat.share();
    const qsizetype reports = s.log.text().count(QStringLiteral("\r\n")) - logLines;
    const QByteArray written = printer.received();
    s.port.close();

    const double ratio = quiet.longestMs > 0 ? loaded.longestMs / quiet.longestMs : 0;
    std::printf("reportbench: a status byte every %d ms for %d s, a key every %d ms\n",
                kReportEveryMs, seconds, kKeyEveryMs);
    std::printf("longest key wait: quiet %.2f ms (%d keys), reporting %.2f ms (%d keys) = %.2fx "
                "(goal <= %.0fx)\n",
                quiet.longestMs, quiet.keys, loaded.longestMs, loaded.keys, ratio, kMaxKeyRatio);
    std::printf("99th percentile key wait: quiet %.2f ms, reporting %.2f ms = %.2fx\n",
                quiet.p99Ms, loaded.p99Ms, quiet.p99Ms > 0 ? loaded.p99Ms / quiet.p99Ms : 0.0);
    std::printf("event loop held: quiet %.1f%%, reporting %.1f%% (goal <= %.0f%%)\n",
                100.0 * quietHeld, 100.0 * loadedHeld, 100.0 * kMaxHeldShare);
    std::printf("reports logged: %lld in %d s (one per ~600 ms window: about %d); bytes written "
                "to the printer meanwhile: %lld\n",
                static_cast<long long>(reports), seconds, seconds * 1000 / 600,
                static_cast<long long>(written.size()));
    const bool kept = written.isEmpty() && reports > 0 &&
                      reports <= qsizetype(seconds) * 1000 / 600 + 2;
    const bool pass = ratio <= kMaxKeyRatio && loadedHeld <= kMaxHeldShare && kept;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
