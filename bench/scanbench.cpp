// A fruitless printer search over several silent simulated printers with a short timeout:
// every pair costs one full timeout, so the scan should last P x 8 x commTimeout and no more.
// What it lasts beyond that, divided by the number of attempts, is the program's own work per
// attempt (open, configure, write, close, the log line); it must stay under 20 ms. The scan
// is run a few times and the least disturbed run is judged, since the machine is shared.

#include "app/mainwindow.h"
#include "app/session.h"
#include "app/mainwindowform.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kPorts = 4;
constexpr int kTimeoutMs = 100;
constexpr int kRuns = 3;
constexpr double kMaxOverheadMsPerAttempt = 20.0;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    std::vector<std::unique_ptr<vorel::sim::SimPrinter>> printers;
    QStringList ports;
    for (int i = 0; i < kPorts; ++i) {
        auto printer = std::make_unique<vorel::sim::SimPrinter>(
            dir.filePath(QStringLiteral("vorel-scanbench-%1").arg(i + 1)));
        if (!printer->isOpen()) {
            std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(printer->errorString()));
            return 2;
        }
        printer->setSilent(true);
        ports << QStringLiteral("%1=%2").arg(i + 1).arg(printer->linkPath());
        printers.push_back(std::move(printer));
    }
    qputenv("VOREL_PORTS", ports.join(',').toLocal8Bit());

    vorel::test::FakePlatform platform;
    vorel::MainWindow window(platform);
    window.startUp();
    vorel::Session& s = window.session();
    window.ui().txt_timeout->setText(QString::number(kTimeoutMs));

    const int portCount = window.ui().cb_commport->count();
    const int rateCount = window.ui().cb_baudrate->count();
    const int attempts = portCount * rateCount;
    if (portCount != kPorts) {
        std::fprintf(stderr, "%d ports listed, %d expected\n", portCount, kPorts);
        return 2;
    }
    const double waitsMs = double(attempts) * s.state.commTimeout;

    double bestOverhead = 1e9;
    bool complete = true;
    for (int run = 1; run <= kRuns; ++run) {
        const qsizetype before = s.log.text().count(QStringLiteral("!! Timeout on COM"));
        QElapsedTimer clock;
        clock.start();
        window.ui().btn_autoDetect->click();
        const double scanMs = double(clock.nsecsElapsed()) / 1e6;
        const qsizetype lines = s.log.text().count(QStringLiteral("!! Timeout on COM")) - before;
        const double overhead = (scanMs - waitsMs) / attempts;
        std::printf("run %d: scan %.1f ms against P x 8 x commTimeout = %d x %d x %d = %.0f ms "
                    "(ratio %.3f), %lld timeout lines, overhead %.2f ms per attempt\n",
                    run, scanMs, portCount, rateCount, s.state.commTimeout, waitsMs,
                    scanMs / waitsMs, static_cast<long long>(lines), overhead);
        complete = complete && lines == attempts;
        bestOverhead = std::min(bestOverhead, overhead);
    }

    const bool pass = complete && bestOverhead < kMaxOverheadMsPerAttempt;
    std::printf("own work per attempt: %.2f ms (limit %.0f ms)%s: %s\n", bestOverhead,
                kMaxOverheadMsPerAttempt, complete ? "" : ", some pairs were not tried",
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
