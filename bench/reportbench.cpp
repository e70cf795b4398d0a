// The window under a printer that reports without pause: a simulated printer sends a status
// byte every 50 ms while keys are typed into the console editor, with the printer quiet and
// reporting by turns, in blocks of 5 s, each phase as long as the other; then the printer
// floods the line
// with status bytes at 200 kB/s for 15 s (a USB adapter ignores the line speed). Printed, from
// one run:
//   - the longest time a key waited (posted until the editor had it and painted it), reporting
//     and flooding against quiet (the quiet blocks, one of them just before the flood and one
//     just after it); goal at most 2x;
//   - the share of the time the event loop was held (a 5 ms heartbeat that came late by more
//     than 20 ms counts its lateness), reporting; goal at most 10%;
//   - what the reports kept: one log line per ~600 ms window, every byte the printer sent
//     counted in the log, the link still up, nothing written to the printer;
//   - after the flood: how long a Refresh clicked at its end took to run, and how much the
//     resident set grew (goal: a Refresh within 2 s, growth within 64 MiB).
// --seconds N sets the length of the quiet and of the reporting phase (60 by default),
// --flood-seconds N that of the flood (15).

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/session.h"
#include "benchservices.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDevice>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kReportEveryMs = 50;
constexpr int kDefaultReportingSeconds = 60;
constexpr int kBlockSeconds = 5;
constexpr int kKeyEveryMs = 37; // out of step with the reports
constexpr int kHeartbeatMs = 5;
constexpr int kLateMs = 20;
constexpr double kMaxKeyRatio = 2.0;
constexpr double kMaxHeldShare = 0.10;
constexpr int kDefaultFloodSeconds = 15;
constexpr int kFloodBytesPerSecond = 200 * 1000;
constexpr int kFloodEveryMs = 5;
constexpr qint64 kMaxFloodGrowthBytes = qint64(64) * 1024 * 1024;
constexpr int kMaxRefreshMs = 2000;

// The status bytes that the log's printer reports carry, from the messages after `from`: a
// one-byte report decoded, the raw bytes of a longer one, and those a bounded line counts.
qint64 reportedBytes(const QString& log, qsizetype from, char status)
{
    static const QRegularExpression more(QStringLiteral("… and (\\d+) more bytes$"));
    static const QRegularExpression stamp(QStringLiteral("^ \\[\\d\\d:\\d\\d:\\d\\d\\] "));
    qint64 bytes = 0;
    for (QString line : log.mid(from).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        line.remove(stamp);
        if (line.startsWith(QLatin1String("<< ")) || line.startsWith(QLatin1String("!! "))) {
            bytes += line.endsWith(QStringLiteral("(%1)").arg(int(status))) ? 1 : 0;
            continue;
        }
        bytes += line.count(QLatin1Char(status));
        const QRegularExpressionMatch m = more.match(line);
        if (m.hasMatch())
            bytes += m.captured(1).toLongLong();
    }
    return bytes;
}

// Turns the event loop for `ms` as the program's own loop turns it: asleep until an event
// comes. (processEvents with a time returns at once when nothing is pending, so a loop of it
// spins a core: the window then never sleeps, a key never waits for it to wake, and the quiet
// phase's figure, the base of every ratio, came out as the scheduler's best case, 0.5 ms.)
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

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
        // A key event made first anywhere makes Qt's keyboard device, a child of the
        // application: here, on the application's thread, not on the typist's.
        static_cast<void>(QInputDevice::primaryKeyboard());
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
                QCoreApplication::postEvent(
                    m_target,
                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, number, 0, 0, text));
                const Clock::time_point posted = Clock::now();
                QCoreApplication::postEvent(
                    m_target,
                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, number, 0, 0, text));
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
                runFor(5);
            runFor(5);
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
                    0.0,
                    std::chrono::duration<double, std::milli>(painted - posted->second).count()));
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
        const double wall = wallMs();
        return wall > 0 ? m_heldMs / wall : 0;
    }
    double heldMs() const { return m_heldMs; }
    double wallMs() const { return double(m_wall.nsecsElapsed()) / 1e6; }

private:
    QTimer m_beat;
    QElapsedTimer m_wall;
    QElapsedTimer m_last;
    double m_heldMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = kDefaultReportingSeconds;
    int floodSeconds = kDefaultFloodSeconds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--flood-seconds") == 0)
            floodSeconds = std::max(1, std::atoi(argv[++i]));
    }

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

    // The quiet and the reporting phase alternate, a block of each at a time, so that each
    // meets the same machine: on a shared machine the time a woken window waits for a core
    // changes over a minute (in one run quiet keys waited at most 0.6 ms for the first 20 s,
    // then reporting keys 5.8 ms, the same as quiet ones did in the next run), and one phase
    // after the other judged the machine's drift as the program's. The flood is compared with
    // every quiet block, the last one just before it and one just after it.
    const int blocks = std::max(1, (seconds + kBlockSeconds - 1) / kBlockSeconds);
    const int blockMs = seconds * 1000 / blocks;
    std::vector<double> quietWaits;
    std::vector<double> loadedWaits;
    double quietHeldMs = 0;
    double quietWallMs = 0;
    double loadedHeldMs = 0;
    double loadedWallMs = 0;
    const auto quietBlock = [&] {
        keys.start();
        heartbeat.start();
        runFor(blockMs);
        keys.stop();
        heartbeat.stop();
        const std::vector<double> waits = keys.waits();
        quietWaits.insert(quietWaits.end(), waits.begin(), waits.end());
        quietHeldMs += heartbeat.heldMs();
        quietWallMs += heartbeat.wallMs();
    };

    printer.clearReceived();
    const qsizetype logLines = s.log.text().count(QStringLiteral("\r\n"));
    const qsizetype logStart = s.log.text().size();
    std::atomic<qint64> reportBytes{0};
    for (int block = 0; block < blocks; ++block) {
        quietBlock();
        std::atomic<bool> reporting{true};
        std::thread reporter([&] {
            auto next = std::chrono::steady_clock::now();
            while (reporting) {
                printer.sendStatus(QByteArray("\x11"));
                ++reportBytes;
                next += std::chrono::milliseconds(kReportEveryMs);
                std::this_thread::sleep_until(next);
            }
        });
        keys.start();
        heartbeat.start();
        runFor(blockMs);
        keys.stop();
        heartbeat.stop();
        reporting = false;
        reporter.join();
        const std::vector<double> waits = keys.waits();
        loadedWaits.insert(loadedWaits.end(), waits.begin(), waits.end());
        loadedHeldMs += heartbeat.heldMs();
        loadedWallMs += heartbeat.wallMs();
        runFor(800); // the last report ends
    }
    const KeyFigures loaded = figuresOf(loadedWaits);
    const double loadedHeld = loadedWallMs > 0 ? loadedHeldMs / loadedWallMs : 0;
    const qsizetype reports = s.log.text().count(QStringLiteral("\r\n")) - logLines;
    const qint64 reportLogged = reportedBytes(s.log.text(), logStart, '\x11');
    const bool openAfterReports = s.port.isOpen();
    const QByteArray written = printer.received();
    quietBlock(); // just before the flood

    // The flood: status bytes as fast as a USB adapter delivers them, keys typed throughout.
    const qint64 residentBefore = vorel::bench::residentBytes();
    const qsizetype floodStart = s.log.text().size();
    std::atomic<bool> flooding{true};
    std::atomic<qint64> floodBytes{0};
    std::thread flooder([&] {
        const QByteArray burst(kFloodBytesPerSecond * kFloodEveryMs / 1000, '\x10');
        auto next = std::chrono::steady_clock::now();
        while (flooding) {
            printer.sendStatus(burst);
            floodBytes += burst.size();
            next += std::chrono::milliseconds(kFloodEveryMs);
            std::this_thread::sleep_until(next);
        }
    });
    keys.start();
    runFor(floodSeconds * 1000);
    keys.stop();
    flooding = false;
    flooder.join();
    const KeyFigures flood = figuresOf(keys.waits());
    // Refresh at once: its lines come when it has run.
    QElapsedTimer refreshClock;
    refreshClock.start();
    const qsizetype beforeRefresh = s.log.store().lineCount();
    window.ui().btn_refreshinfo->click();
    qsizetype looked = beforeRefresh;
    bool refreshDone = false;
    const auto refreshed = [&] {
        // Only the lines that came since the last look are read.
        for (; !refreshDone && looked < s.log.store().lineCount(); ++looked)
            refreshDone = s.log.store().line(looked).endsWith(QLatin1String("> Connected on COM1"));
        return refreshDone;
    };
    while (!refreshed() && refreshClock.elapsed() < 10000)
        runFor(20);
    const qint64 refreshMs = refreshed() ? refreshClock.elapsed() : -1;
    runFor(1500); // the flood's last bytes are read and reported
    const qint64 floodLogged = reportedBytes(s.log.text(), floodStart, '\x10');
    const qint64 residentAfter = vorel::bench::residentBytes();
    const bool openAfterFlood = s.port.isOpen();
    quietBlock(); // just after the flood
    const KeyFigures quiet = figuresOf(quietWaits);
    const double quietHeld = quietWallMs > 0 ? quietHeldMs / quietWallMs : 0;
    s.port.close();

    const double ratio = quiet.longestMs > 0 ? loaded.longestMs / quiet.longestMs : 0;
    std::printf("reportbench: a status byte every %d ms for %d s, a key every %d ms; quiet and "
                "reporting in %d blocks of %d ms each, by turns\n",
                kReportEveryMs, seconds, kKeyEveryMs, blocks, blockMs);
    std::printf("longest key wait: quiet %.2f ms (%d keys), reporting %.2f ms (%d keys) = %.2fx "
                "(goal <= %.0fx)\n",
                quiet.longestMs, quiet.keys, loaded.longestMs, loaded.keys, ratio, kMaxKeyRatio);
    std::printf("99th percentile key wait: quiet %.2f ms, reporting %.2f ms = %.2fx\n", quiet.p99Ms,
                loaded.p99Ms, quiet.p99Ms > 0 ? loaded.p99Ms / quiet.p99Ms : 0.0);
    std::printf("event loop held: quiet %.1f%%, reporting %.1f%% (goal <= %.0f%%)\n",
                100.0 * quietHeld, 100.0 * loadedHeld, 100.0 * kMaxHeldShare);
    std::printf("reports logged: %lld in %d s (one per ~600 ms window: about %d); bytes written "
                "to the printer meanwhile: %lld\n",
                static_cast<long long>(reports), seconds, seconds * 1000 / 600,
                static_cast<long long>(written.size()));
    std::printf("report bytes: %lld sent, %lld in the log; link %s\n",
                static_cast<long long>(reportBytes.load()), static_cast<long long>(reportLogged),
                openAfterReports ? "still open" : "LOST");
    const double floodRatio = quiet.longestMs > 0 ? flood.longestMs / quiet.longestMs : 0;
    std::printf("flood: %d B/s for %d s, %lld bytes sent, %lld in the log; longest key wait "
                "%.2f ms (%d keys) = %.2fx quiet (goal <= %.0fx); link %s\n",
                kFloodBytesPerSecond, floodSeconds, static_cast<long long>(floodBytes.load()),
                static_cast<long long>(floodLogged), flood.longestMs, flood.keys, floodRatio,
                kMaxKeyRatio, openAfterFlood ? "still open" : "LOST");
    std::printf("Refresh clicked at the flood's end ran after %lld ms (goal <= %d ms); resident "
                "set %.1f MiB before the flood, %.1f MiB after (growth goal <= %lld MiB)\n",
                static_cast<long long>(refreshMs), kMaxRefreshMs,
                double(residentBefore) / (1024 * 1024), double(residentAfter) / (1024 * 1024),
                static_cast<long long>(kMaxFloodGrowthBytes / (1024 * 1024)));
    const bool kept = written.isEmpty() && reports > 0 &&
                      reports <= qsizetype(seconds) * 1000 / 600 + 2 * blocks && openAfterReports &&
                      reportLogged == reportBytes;
    const bool floodKept = openAfterFlood && floodLogged == floodBytes &&
                           floodRatio <= kMaxKeyRatio && refreshMs >= 0 &&
                           refreshMs <= kMaxRefreshMs &&
                           residentAfter - residentBefore <= kMaxFloodGrowthBytes;
    const bool pass = ratio <= kMaxKeyRatio && loadedHeld <= kMaxHeldShare && kept && floodKept;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
