// Processor time of a waiting exchange: a window connected to a simulated printer that has
// gone silent runs one exchange with a 2000 ms timeout, and the processor time this program
// used meanwhile is compared with the exchange's wall time. A loop that pumps events without
// ever sleeping, run for the same wall time in the same run, shows what spinning would cost.
// PASS when the exchange uses at most 5% of its wall time.

#include "app/mainwindow.h"
#include "app/session.h"
#include "app/mainwindowform.h"
#include "link/linkconstants.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kTimeoutMs = 2000;
constexpr double kMaxCpuShare = 0.05; // of the wall time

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
    if (!s.port.isOpen() || window.ui().lbl_connectionStatus->text() != QLatin1String("Connected")) {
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
    s.port.close();
    return pass ? 0 : 1;
}
