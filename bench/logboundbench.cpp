// The log's bound over a night: eight hours of a printer flooding at 115200 bps (the clock is
// simulated; the reports go to the log as fast as it takes them): bursts of 1 to 64 bytes, 80 %
// of them status codes 3-31, decoded and logged as report lines, some 330 MB of bytes that
// make several times the log's bound of text. Two figures, both measured in this run:
// - resident memory at the end against resident when the log first held its bound of text
//   (limit 1.1): a log that keeps its bound stops growing there;
// - the processor time of the last 500,000 reports against the first 500,000 (limit 1.5):
//   the last ones, at the bound, pay for the drops too, which must stay rare and cheap.
// The log is fed directly (its view only counts what it is told), so that the figures are the
// log's own. The resident set is read from /proc/self/statm.

#include "benchservices.h"
#include "log/eventlog.h"
#include "log/logconstants.h"
#include "log/logview.h"
#include "printer/statusdecode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int kBitsPerSecond = 115200;
constexpr int kBitsPerByte = 10; // start, eight data bits, stop
constexpr qint64 kBytesPerSecond = kBitsPerSecond / kBitsPerByte;
constexpr qint64 kFloodSeconds = 8 * 3600;
constexpr qint64 kFloodBytes = kBytesPerSecond * kFloodSeconds;
constexpr int kMaxBurstBytes = 64;
constexpr qint64 kSampleReports = 500000;
constexpr double kMaxMemoryRatio = 1.1;
constexpr double kMaxCostRatio = 1.5;

using vorel::bench::residentBytes;

// The clock of the flood: as far on as the bytes sent so far take on the line.
class FloodServices : public vorel::bench::BenchServices {
public:
    FloodServices() : BenchServices(0) {}
    QDateTime now() override { return start.addMSecs(sentBytes * 1000 / kBytesPerSecond); }

    QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(20, 0, 0));
    qint64 sentBytes = 0;
};

class CountingView : public vorel::LogView {
public:
    void showStore(const vorel::LogStore*) override {}
    void lineAppended() override {}
    void logCleared() override {}
    void linesDropped(qsizetype, qsizetype) override { ++drops; }

    qint64 drops = 0;
};

double cpuMs(std::clock_t ticks)
{
    return double(ticks) * 1000.0 / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CountingView view;
    FloodServices services;
    vorel::EventLog log(view, services, vorel::decodeReport);
    log.writeLog(QStringLiteral("** Welcome to Vorel **"), false);

    // The flood is drawn ahead, a block of reports at a time, and the drawing is left out of
    // the samples, so that the figures are the log's.
    constexpr int kBlockReports = 100000;
    QRandomGenerator random(12);
    QList<QString> reports;
    auto draw = [&] {
        reports.clear();
        for (int i = 0; i < kBlockReports; ++i) {
            QString report(random.bounded(1, kMaxBurstBytes + 1), Qt::Uninitialized);
            for (QChar& ch : report) {
                ch = QChar(char16_t(random.bounded(100) < 80 ? random.bounded(3, 32)
                                                             : random.bounded(256)));
            }
            reports << report;
        }
    };
    draw();
    qsizetype next = 0;

    // The last sample starts about kSampleReports reports before the end of the flood.
    const qint64 lastFrom = kFloodBytes - kSampleReports * (kMaxBurstBytes + 1) / 2;
    const qint64 before = residentBytes();
    qint64 atBound = -1;
    qint64 reportCount = 0;
    qint64 lastReports = 0;
    // Processor time of the loop, the drawing left out.
    std::clock_t drawing = 0;
    auto busy = [&] { return std::clock() - drawing; };
    std::clock_t firstMs = 0;
    std::clock_t lastStart = 0;
    const std::clock_t start = busy();
    while (services.sentBytes < kFloodBytes) {
        if (next == reports.size()) {
            const std::clock_t paused = std::clock();
            draw();
            next = 0;
            drawing += std::clock() - paused;
        }
        const QString& report = reports[next++];
        services.sentBytes += report.size();
        log.writeLog(report, true);
        ++reportCount;
        if (reportCount == kSampleReports) {
            firstMs = busy() - start;
        }
        if (services.sentBytes >= lastFrom && lastReports++ == 0) {
            lastStart = busy();
        }
        // At the bound: the first drop (or, should the log never drop, its bound of text).
        if (atBound < 0 &&
            (view.drops > 0 || log.store().size() >= vorel::log::kMaxLogCharacters)) {
            atBound = residentBytes();
        }
    }
    const std::clock_t lastMs = busy() - lastStart;
    const qint64 after = residentBytes();

    // For the record: saving the log as it stands, at its bound.
    QTemporaryDir dir;
    QElapsedTimer saving;
    saving.start();
    QString error;
    const bool saved = vorel::saveLogFile(log.store(), dir.filePath("log.txt"), &error);
    const double savingMs = double(saving.nsecsElapsed()) / 1e6;
    const qint64 savedBytes = QFileInfo(dir.filePath("log.txt")).size();

    const double memoryRatio = double(after) / double(atBound);
    const double costRatio =
        (cpuMs(lastMs) / double(lastReports)) / (cpuMs(firstMs) / double(kSampleReports));
    const bool pass =
        before > 0 && atBound > 0 && memoryRatio <= kMaxMemoryRatio && costRatio <= kMaxCostRatio;
    std::printf("flood: %lld s (%.1f h) at %d bps, %lld bytes\n",
                static_cast<long long>(kFloodSeconds), double(kFloodSeconds) / 3600, kBitsPerSecond,
                static_cast<long long>(kFloodBytes));
    std::printf("log: bound %lld characters; %lld drops; holds %lld characters in %lld lines "
                "(%lld bytes allocated)\n",
                static_cast<long long>(vorel::log::kMaxLogCharacters),
                static_cast<long long>(view.drops), static_cast<long long>(log.store().size()),
                static_cast<long long>(log.store().lineCount()),
                static_cast<long long>(log.store().memoryBytes()));
    std::printf("first line: %s\n", qPrintable(log.store().line(0)));
    std::printf("save: %s, %lld bytes in %.0f ms\n", saved ? "written" : qPrintable(error),
                static_cast<long long>(savedBytes), savingMs);
    std::printf("resident: %.1f MB before, %.1f MB at the bound, %.1f MB at the end: "
                "end/bound %.3f (limit %.1f)\n",
                double(before) / 1e6, double(atBound) / 1e6, double(after) / 1e6, memoryRatio,
                kMaxMemoryRatio);
    std::printf("append: first %lld reports %.1f ms, last %lld reports %.1f ms processor: "
                "per report last/first %.2f (limit %.1f) %s\n",
                static_cast<long long>(kSampleReports), cpuMs(firstMs),
                static_cast<long long>(lastReports), cpuMs(lastMs), costRatio, kMaxCostRatio,
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
