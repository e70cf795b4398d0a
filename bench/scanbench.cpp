// The printer search over P silent simulated printers and one more, on the last listed port,
// that answers only at 1200 bps (the last rate tried). Every port is probed at once, so the
// search should last about as long as one port's eight timeouts: its time is printed against
// 8 x commTimeout for P = 1, 4 and 16 (goal: at most 1.05 for every size). The time runs from
// the click on Autodetect to the end of its handler: the search, the connection and the
// printer's information. Each size is run twice and the less disturbed run's time is judged,
// since the machine is shared. The timeout is 500 ms, or the milliseconds given as the argument.
// Meanwhile a 1 ms timer ticks: the longest time between two of its ticks is how long the
// search held the window at a time (goal: under 16 ms, a frame of a 60 Hz screen, in every
// run); it is printed with the moment it ended, since the search started. A last run of each
// size is stopped halfway, when every port is open, and its hold is judged too.

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/session.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int timeoutMs = 500;
constexpr int kRates = 8;
constexpr int kRuns = 2;
constexpr double kGoal = 1.05;
constexpr double kHoldGoalMs = 16;

struct Result {
    bool ok = false;
    double ratio = 1e9;
    double holdMs = 0; // the longest of every run
};

Result measure(int silentPorts)
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<vorel::sim::SimPrinter>> printers;
    QStringList ports;
    const int portCount = silentPorts + 1;
    for (int i = 0; i < portCount; ++i) {
        auto printer = std::make_unique<vorel::sim::SimPrinter>(
            dir.filePath(QStringLiteral("vorel-scanbench-%1").arg(i + 1)));
        if (!printer->isOpen()) {
            std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(printer->errorString()));
            return {};
        }
        if (i < silentPorts)
            printer->setSilent(true);
        else
            printer->setBaudRate(1200);
        ports << QStringLiteral("%1=%2").arg(i + 1).arg(printer->linkPath());
        printers.push_back(std::move(printer));
    }
    qputenv("VOREL_PORTS", ports.join(',').toLocal8Bit());

    vorel::test::FakePlatform platform;
    vorel::MainWindow window(platform);
    window.startUp();
    vorel::Session& s = window.session();
    window.ui().txt_timeout->setText(QString::number(timeoutMs));
    // The window lists COM1 to COM16; a seventeenth port is added to the list by hand.
    for (int n = window.ui().cb_commport->count() + 1; n <= portCount; ++n)
        window.ui().cb_commport->addItem(QStringLiteral("COM%1").arg(n), n);
    if (window.ui().cb_commport->count() != portCount ||
        window.ui().cb_baudrate->count() != kRates) {
        std::fprintf(stderr, "%d ports listed, %d expected\n", window.ui().cb_commport->count(),
                     portCount);
        return {};
    }
    const double waitsMs = double(kRates) * s.state.commTimeout;

    // A 1 ms timer that ticks while the search runs: the longest time between two ticks.
    struct HoldMeter {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longest = 0;
        qint64 longestEnd = 0;
        QTimer tick;
        HoldMeter()
        {
            tick.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tick, &QTimer::timeout, [this] {
                const qint64 now = clock.nsecsElapsed();
                if (now - lastTick > longest) {
                    longest = now - lastTick;
                    longestEnd = now;
                }
                lastTick = now;
            });
            clock.start();
            tick.start(1);
        }
        double elapsedMs() const { return double(clock.nsecsElapsed()) / 1e6; }
        double holdMs() const { return double(longest) / 1e6; }
        double holdEndMs() const { return double(longestEnd) / 1e6; }
    };

    Result best;
    for (int run = 1; run <= kRuns; ++run) {
        const qsizetype before = s.log.text().count(QStringLiteral("!! Timeout on COM"));
        HoldMeter meter;
        // The search, the connection and the printer's information (three short exchanges).
        window.ui().btn_autoDetect->click();
        const double scanMs = meter.elapsedMs();
        meter.tick.stop();
        const double holdMs = meter.holdMs();
        const qsizetype lines = s.log.text().count(QStringLiteral("!! Timeout on COM")) - before;
        const bool found = s.state.settings.commPort == portCount &&
                           s.state.settings.baudRate == 1200 && s.port.isOpen();
        window.ui().btn_disconnect->click();
        const bool ok = found && lines == qsizetype(silentPorts) * kRates + kRates - 1;
        const double ratio = scanMs / waitsMs;
        std::printf("%2d silent + 1 at 1200 bps, run %d: search %.1f ms against 8 x "
                    "commTimeout = 8 x %d = %.0f ms: ratio %.3f, window held up to %.1f ms (until "
                    "%.0f ms)%s\n",
                    silentPorts, run, scanMs, s.state.commTimeout, waitsMs, ratio, holdMs,
                    meter.holdEndMs(), ok ? "" : " (WRONG RESULT OR LOG)");
        best.ok = (run == 1 || best.ok) && ok;
        best.ratio = std::min(best.ratio, ratio);
        best.holdMs = std::max(best.holdMs, holdMs);
    }

    // Stop halfway, every port open: the probes end and their ports are let go.
    {
        HoldMeter meter;
        const int stopAtMs = kRates / 2 * s.state.commTimeout;
        QTimer::singleShot(stopAtMs, Qt::PreciseTimer,
                           [&] { window.ui().btn_stopSearch->click(); });
        window.ui().btn_autoDetect->click();
        meter.tick.stop();
        const bool ok = s.log.text().endsWith(QStringLiteral("> Autodetection stopped\r\n")) &&
                        !s.port.isOpen() && meter.elapsedMs() < stopAtMs + s.state.commTimeout;
        std::printf("%2d silent + 1 at 1200 bps, Stop at %d ms: ended after %.1f ms, window held "
                    "up to %.1f ms (until %.0f ms)%s\n",
                    silentPorts, stopAtMs, meter.elapsedMs(), meter.holdMs(), meter.holdEndMs(),
                    ok ? "" : " (WRONG RESULT OR LOG)");
        best.ok = best.ok && ok;
        best.holdMs = std::max(best.holdMs, meter.holdMs());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        timeoutMs = std::max(1, QString::fromLocal8Bit(argv[1]).toInt());

    bool pass = true;
    for (const int silent : {1, 4, 16}) {
        const Result r = measure(silent);
        const bool within = r.ok && r.ratio <= kGoal && r.holdMs < kHoldGoalMs;
        std::printf("%2d silent ports: best ratio %.3f (goal <= %.2f), window held up to %.1f ms "
                    "in the worst run (goal < %.0f): %s\n",
                    silent, r.ratio, kGoal, r.holdMs, kHoldGoalMs, within ? "PASS" : "FAIL");
        pass = pass && within;
    }
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
