// Fonts dropped on the font picture and sent to a simulated printer that reads the line at
// the rate of a real line. The upload should keep the line busy all the way: the time from
// the drop until the printer holds the whole frame, divided by the line time of the file,
// must stay at or under 1.02. Two runs: a 256 KiB font at 11,520 bytes a second (a 115200
// bit/s line), and a 40 KiB font at 960 bytes a second (a 9600 bit/s line, where a
// pseudo-terminal takes data in bursts and the timeout fires before the frame is out; the
// Refresh after it waits for the bytes still on the line). Both are measured in the same
// run, so the ratios do not depend on the machine's load.

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/session.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kFreeMemoryBytes = 4 * 1024 * 1024;
constexpr int kWatchLimitMs = 120000; // the printer must have the frame by then
constexpr double kMaxRatio = 1.02;

struct Run {
    int fontBytes;
    int lineBytesPerSecond;
    int timeoutMs;
};

// One upload; the ratio of its time to the line time, or a negative number on failure.
double measure(const QString& folder, const Run& run)
{
    using Clock = std::chrono::steady_clock;
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("run-XXXXXX")));
    vorel::sim::SimPrinter printer(dir.filePath(QStringLiteral("vorel-uploadbench")));
    if (!printer.isOpen()) {
        std::printf("FAIL: no simulated printer: %s\n", qPrintable(printer.errorString()));
        return -1;
    }
    printer.setFreeMemory(kFreeMemoryBytes);
    qputenv("VOREL_PORTS", ("1=" + printer.linkPath()).toLocal8Bit());

    vorel::test::FakePlatform platform;
    vorel::MainWindow window(platform);
    window.startUp();
    vorel::Session& s = window.session();
    Ui::frm_main& ui = window.ui();
    s.upload.setProgramFolder(dir.path());
    ui.txt_timeout->setText(QString::number(run.timeoutMs));
    ui.cb_commport->setCurrentIndex(ui.cb_commport->findData(1));
    ui.btn_connect->click();
    if (!s.port.isOpen()) {
        std::printf("FAIL: the window did not connect to the simulated printer\n");
        return -1;
    }

    QByteArray font(run.fontBytes, Qt::Uninitialized);
    for (int i = 0; i < run.fontBytes; ++i)
        font[i] = char(i * 7 % 256);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("bench.ttf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(font) != font.size()) {
        std::printf("FAIL: cannot write %s\n", qPrintable(path));
        return -1;
    }
    file.close();

    const QByteArray header = "<PF><ttf" + QByteArray::number(run.fontBytes) + ">";
    const std::size_t frameBytes = std::size_t(header.size() + font.size());
    printer.setReadRate(run.lineBytesPerSecond);
    printer.clearReceived();

    // The printer's side is watched from another thread while the window thread uploads.
    Clock::time_point arrived{};
    bool complete = false;
    const Clock::time_point start = Clock::now();
    std::thread watcher([&] {
        complete = printer.waitForReceived(frameBytes, kWatchLimitMs);
        arrived = Clock::now();
    });
    s.upload.dropped(vorel::UploadKind::Font, {path});
    watcher.join();

    const QByteArray received = printer.received();
    if (!complete || !received.startsWith(header + font)) {
        std::printf("FAIL: the printer did not receive the whole frame (%lld of %zu bytes) at "
                    "%d bytes/s\n",
                    static_cast<long long>(received.size()), frameBytes, run.lineBytesPerSecond);
        return -1;
    }
    const double measured = std::chrono::duration<double>(arrived - start).count();
    const double lineTime = double(run.fontBytes) / run.lineBytesPerSecond;
    std::printf("upload of %d bytes at %d bytes/s (timeout %d ms): measured %.3f s, line time "
                "%.3f s, font stored: %s\n",
                run.fontBytes, run.lineBytesPerSecond, run.timeoutMs, measured, lineTime,
                printer.fonts().values().value(0) == font ? "yes" : "no");
    return measured / lineTime;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    const Run fast{256 * 1024, 11520, 32767};
    const Run slow{40 * 1024, 960, 32767};
    const double fastRatio = measure(dir.path(), fast);
    const double slowRatio = measure(dir.path(), slow);
    if (fastRatio < 0 || slowRatio < 0)
        return 1;
    const bool pass = fastRatio <= kMaxRatio && slowRatio <= kMaxRatio;
    std::printf("ratio at 115200 bps: %.4f (limit %.2f): %s\n", fastRatio, kMaxRatio,
                fastRatio <= kMaxRatio ? "PASS" : "FAIL");
    std::printf("ratio at 9600 bps, paced: %.4f (limit %.2f): %s\n", slowRatio, kMaxRatio,
                slowRatio <= kMaxRatio ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
