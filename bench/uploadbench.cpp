// A 256 KiB font dropped on the font picture and sent to a simulated printer that reads the
// line at 11,520 bytes a second (a 115200 bit/s line). The upload should keep the line busy
// all the way: the time from the drop until the printer holds the whole frame, divided by
// the line time of the file (256 x 1024 / 11520 s), must stay at or under 1.02. Both are
// measured in the same run, so the ratio does not depend on the machine's load.

#include "app/mainwindow.h"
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

constexpr int kFontBytes = 256 * 1024;
constexpr int kLineBytesPerSecond = 11520;
constexpr int kFreeMemoryBytes = 4 * 1024 * 1024;
constexpr int kTimeoutMs = 32767;
constexpr int kWatchLimitMs = 120000; // the printer must have the frame by then
constexpr double kMaxRatio = 1.02;

} // namespace

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    vorel::sim::SimPrinter printer(dir.filePath(QStringLiteral("vorel-uploadbench")));
    if (!printer.isOpen()) {
        std::printf("FAIL: no simulated printer: %s\n", qPrintable(printer.errorString()));
        return 1;
    }
    printer.setFreeMemory(kFreeMemoryBytes);
    qputenv("VOREL_PORTS", ("1=" + printer.linkPath()).toLocal8Bit());

    vorel::test::FakePlatform platform;
    vorel::MainWindow window(platform);
    window.startUp();
    vorel::Session& s = window.session();
    Ui::frm_main& ui = window.ui();
    s.upload.setProgramFolder(dir.path());
    ui.txt_timeout->setText(QString::number(kTimeoutMs));
    ui.cb_commport->setCurrentIndex(ui.cb_commport->findData(1));
    ui.btn_connect->click();
    if (!s.port.isOpen()) {
        std::printf("FAIL: the window did not connect to the simulated printer\n");
        return 1;
    }

    QByteArray font(kFontBytes, Qt::Uninitialized);
    for (int i = 0; i < kFontBytes; ++i)
        font[i] = char(i * 7 % 256);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("bench.ttf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(font) != font.size()) {
        std::printf("FAIL: cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();

    const QByteArray header = "<PF><ttf" + QByteArray::number(kFontBytes) + ">";
    const std::size_t frameBytes = std::size_t(header.size() + font.size());
    printer.setReadRate(kLineBytesPerSecond);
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
        std::printf("FAIL: the printer did not receive the whole frame (%lld of %zu bytes)\n",
                    static_cast<long long>(received.size()), frameBytes);
        return 1;
    }
    const double measured = std::chrono::duration<double>(arrived - start).count();
    const double lineTime = double(kFontBytes) / kLineBytesPerSecond;
    const double ratio = measured / lineTime;
    const bool pass = ratio <= kMaxRatio;
    std::printf("upload of %d bytes at %d bytes/s: measured %.3f s, line time %.3f s\n", kFontBytes,
                kLineBytesPerSecond, measured, lineTime);
    std::printf("ratio %.4f (limit %.2f): %s\n", ratio, kMaxRatio, pass ? "PASS" : "FAIL");
    std::printf("font stored by the printer: %s\n",
                printer.fonts().values().value(0) == font ? "yes" : "no");
    return pass ? 0 : 1;
}
