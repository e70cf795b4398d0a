// Processor time of a waiting exchange: a window connected to a simulated printer that has
// gone silent runs one exchange with a 2000 ms timeout, and the processor time this program
// used meanwhile is compared with the exchange's wall time. A loop that pumps events without
// ever sleeping, run for the same wall time in the same run, shows what spinning would cost.
// PASS when the exchange uses at most 5% of its wall time.
//
// Then the connected window idles, once with the watch over the device folders running and
// once with it stopped: PASS when the watch adds at most 0.5% of the wall time (it waits on
// the kernel's notifications and looks at nothing in between).

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/session.h"
#include "link/linkconstants.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kTimeoutMs = 2000;
constexpr double kMaxCpuShare = 0.05; // of the wall time
constexpr int kIdleMs = 3000;
constexpr double kMaxWatchShare = 0.005; // of the wall time, above the idle without it

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

struct Measure {
    double wallMs = 0;
    double cpuMs = 0;
    double share() const { return wallMs > 0 ? cpuMs / wallMs : 0; }
};

// The event loop left alone for `ms`, as the window's idles between events.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Work> Measure measure(Work&& work)
{
    QElapsedTimer wall;
    const double cpu0 = processCpuMs();
    wall.start();
    work();
    Measure m;
    m.wallMs = double(wall.nsecsElapsed()) / 1e6;
    m.cpuMs = processCpuMs() - cpu0;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    vorel::sim::SimPrinter printer(dir.filePath(QStringLiteral("vorel-cpubench-printer")));
    if (!printer.isOpen()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n",
                     qPrintable(printer.errorString()));
        return 2;
    }
    qputenv("VOREL_PORTS", ("1=" + printer.linkPath()).toLocal8Bit());

    vorel::test::FakePlatform platform;
    vorel::MainWindow window(platform);
    window.startUp();
    vorel::Session& s = window.session();
    window.ui().btn_connect->click();
    if (!s.port.isOpen() ||
        window.ui().lbl_connectionStatus->text() != QLatin1String("Connected")) {
        std::fprintf(stderr, "could not connect to the simulated printer\n");
        return 2;
    }
    window.ui().txt_timeout->setText(QString::number(kTimeoutMs));
    printer.setSilent(true);

    bool timedOut = false;
    const Measure exchange = measure(
        [&] { timedOut = s.exchange.sendAndReceive(QByteArrayLiteral("<S2>"), 13, 0).timedOut(); });
    if (!timedOut) {
        std::fprintf(stderr, "the silent printer answered\n");
        return 2;
    }

    const Measure spinning = measure([&] {
        QElapsedTimer wall;
        wall.start();
        while (double(wall.nsecsElapsed()) / 1e6 < exchange.wallMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    });

    std::printf("silent exchange: %.0f ms wall, %.1f ms CPU = %.2f%% of wall time\n",
                exchange.wallMs, exchange.cpuMs, 100.0 * exchange.share());
    std::printf("spinning loop:   %.0f ms wall, %.1f ms CPU = %.2f%% of wall time\n",
                spinning.wallMs, spinning.cpuMs, 100.0 * spinning.share());
    const bool pass = exchange.share() <= kMaxCpuShare;
    std::printf("%s: exchange CPU %.2f%% (limit %.0f%%), %.0f times less than spinning\n",
                pass ? "PASS" : "FAIL", 100.0 * exchange.share(), 100.0 * kMaxCpuShare,
                exchange.cpuMs > 0 ? spinning.cpuMs / exchange.cpuMs : 0.0);

    printer.setSilent(false);
    if (!s.portWatch.isWatching()) {
        std::fprintf(stderr, "the device watch is not running\n");
        return 2;
    }
    const Measure watched = measure([] { idle(kIdleMs); });
    s.portWatch.stop();
    const Measure unwatched = measure([] { idle(kIdleMs); });
    const double added = watched.share() - unwatched.share();
    std::printf("idle, device watch running: %.0f ms wall, %.1f ms CPU = %.3f%% of wall time\n",
                watched.wallMs, watched.cpuMs, 100.0 * watched.share());
    std::printf("idle, device watch stopped: %.0f ms wall, %.1f ms CPU = %.3f%% of wall time\n",
                unwatched.wallMs, unwatched.cpuMs, 100.0 * unwatched.share());
    const bool idlePass = added <= kMaxWatchShare;
    std::printf("%s: the watch adds %.3f%% of the wall time while idle (limit %.1f%%), idle CPU "
                "%.2f times that without it\n",
                idlePass ? "PASS" : "FAIL", 100.0 * added, 100.0 * kMaxWatchShare,
                unwatched.cpuMs > 0 ? watched.cpuMs / unwatched.cpuMs : 0.0);
    s.port.close();
    return pass && idlePass ? 0 : 1;
}
