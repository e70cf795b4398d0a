// Resident memory of the log per logged character: the status bytes of ten minutes of a
// printer flooding at 115200 bps, logged as report lines: bursts of 1 to 64 bytes, 80 % of
// them status codes 3-31 (a burst of one byte logs its message, two bytes go through the pair
// table), so that most lines are short and the cost of a line counts as much as the cost of a
// character. The log is shown in a log pane of the window's size, which draws, scrolls and
// wraps meanwhile. The figure is the
// growth of the resident set over the flood divided by the characters logged; the limit is
// 8 bytes per character. The resident set is read from /proc/self/statm.

#include "app/logpane.h"
#include "benchservices.h"
#include "log/eventlog.h"
#include "printer/statusdecode.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kBitsPerSecond = 115200;
constexpr int kBitsPerByte = 10; // start, eight data bits, stop
constexpr int kFloodSeconds = 600;
constexpr qint64 kFloodBytes = qint64(kBitsPerSecond) / kBitsPerByte * kFloodSeconds;
constexpr int kMaxBurstBytes = 64;
constexpr int kReportWindowMs = 600;
constexpr int kReportsPerEventPass = 100;
constexpr double kLimitBytesPerCharacter = 8.0;

using vorel::bench::residentBytes;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vorel::LogPane view;
    view.resize(249, 81);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    vorel::bench::BenchServices services(kReportWindowMs); // one report window a line
    vorel::EventLog log(view, services, vorel::decodeReport);
    log.writeLog(QStringLiteral("** Welcome to Vorel **"), false);
    QCoreApplication::processEvents();

    // One report's text is made before the measure starts, so that the figure is the log's.
    QRandomGenerator random(12);
    QString report;
    report.reserve(kMaxBurstBytes);
    qint64 reports = 0;
    const qint64 before = residentBytes();
    for (qint64 sent = 0; sent < kFloodBytes; ++reports) {
        report.resize(random.bounded(1, kMaxBurstBytes + 1));
        for (QChar& ch : report) {
            ch = QChar(
                char16_t(random.bounded(100) < 80 ? random.bounded(3, 32) : random.bounded(256)));
        }
        sent += report.size();
        log.writeLog(report, true);
        if (reports % kReportsPerEventPass == 0) {
            QCoreApplication::processEvents();
        }
    }
    // The operator looks back: the top, the middle, a narrower pane, the end again.
    QScrollBar* bar = view.verticalScrollBar();
    for (const int value : {0, bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    view.resize(200, 81);
    QCoreApplication::processEvents();
    view.resize(249, 81);
    QCoreApplication::processEvents();
    const qint64 after = residentBytes();

    const qint64 characters = log.store().size();
    const double perCharacter = double(after - before) / double(characters);
    const double ratio = perCharacter / kLimitBytesPerCharacter;
    const bool pass = before > 0 && ratio <= 1.0;
    std::printf("flood: %d s at %d bps, %lld bytes in %lld reports of 1-%d bytes\n", kFloodSeconds,
                kBitsPerSecond, static_cast<long long>(kFloodBytes),
                static_cast<long long>(reports), kMaxBurstBytes);
    std::printf("log: %lld characters in %lld lines, store holds %lld bytes\n",
                static_cast<long long>(characters), static_cast<long long>(log.store().lineCount()),
                static_cast<long long>(log.store().memoryBytes()));
    std::printf("resident: %.1f MB before, %.1f MB after\n", double(before) / 1e6,
                double(after) / 1e6);
    std::printf("resident bytes per logged character: %.2f (limit %.1f, ratio %.2f) %s\n",
                perCharacter, kLimitBytesPerCharacter, ratio, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
