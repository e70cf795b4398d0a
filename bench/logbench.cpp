// Appends 100,000 lines to the event log in a real log pane and checks that a line costs as
// much at the end as at the start: the last 10,000 lines may take at most 1.5 times as long
// as the first 10,000. The verdict goes by the processor time of this program, which leaves
// out the time other programs held the processor; the elapsed time is printed beside it.

#include "app/logpane.h"
#include "benchservices.h"
#include "log/eventlog.h"
#include "printer/statusdecode.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kLineCount = 100000;
constexpr int kSampleLines = 10000;
constexpr int kLinesPerEventPass = 100; // the window repaints now and then, as in the program
constexpr double kMaxRatio = 1.5;

// Elapsed and processor time of one sample of lines.
struct Sample {
    QElapsedTimer wall;
    std::clock_t cpuStart = 0;
    double wallMs = 0;
    double cpuMs = 0;

    void start()
    {
        wall.start();
        cpuStart = std::clock();
    }
    void stop()
    {
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vorel::LogPane view;
    view.resize(600, 300);
    view.show();
    vorel::bench::BenchServices services(1000); // the clock moves on at each line
    vorel::EventLog log(view, services, vorel::decodeReport);

    Sample first;
    Sample last;
    for (int i = 0; i < kLineCount; ++i) {
        if (i == 0) {
            first.start();
        } else if (i == kLineCount - kSampleLines) {
            last.start();
        }
        log.writeLog("<< PAPER LOADED PATH1 line " + QString::number(i), false);
        if (i % kLinesPerEventPass == kLinesPerEventPass - 1) {
            QCoreApplication::processEvents();
        }
        if (i == kSampleLines - 1) {
            first.stop();
        }
    }
    last.stop();

    const double ratio = last.cpuMs / first.cpuMs;
    const bool pass = ratio < kMaxRatio;
    std::printf("lines: %d, log text: %lld characters\n", kLineCount,
                static_cast<long long>(log.text().size()));
    std::printf("first %d lines: %.1f ms processor, %.1f ms elapsed\n", kSampleLines, first.cpuMs,
                first.wallMs);
    std::printf("last %d lines: %.1f ms processor, %.1f ms elapsed\n", kSampleLines, last.cpuMs,
                last.wallMs);
    std::printf("ratio last/first: %.2f processor, %.2f elapsed (limit %.1f) %s\n", ratio,
                last.wallMs / first.wallMs, kMaxRatio, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
