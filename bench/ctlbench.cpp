// vorelctl uploads a 40 KiB font to eight simulated printers at once, each reading its line
// no faster than a 9600 bit/s line carries (960 bytes a second). Side by side, the eight take
// no longer than one: the wall time of the whole command must stay at or under 1.05 times the
// line time of one printer's frame. The one-printer run is measured in the same run and
// printed beside it, so that the figures do not depend on the machine's load.

#include "sim/simprinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kFontBytes = 40 * 1024;
constexpr int kLineBytesPerSecond = 960; // 9600 bit/s, ten bits a byte
constexpr int kPrinters = 8;
constexpr double kMaxRatio = 1.05;
// Replies wait behind what the pseudo-terminal holds of the frame: the Refresh after the
// upload needs a period longer than the line takes for that.
constexpr int kTimeoutMs = 10000;

// The frame's length: "<PF><ttf" + length + ">" + data.
qint64 frameBytes()
{
    return 8 + QByteArray::number(kFontBytes).size() + 1 + kFontBytes;
}

// One run of vorelctl upload on `count` printers; its wall time in seconds, or a negative
// number when a printer did not get the font whole.
double measure(const QString& folder, int count, const QByteArray& font)
{
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("run-XXXXXX")));
    std::vector<std::unique_ptr<vorel::sim::SimPrinter>> printers;
    QStringList ports;
    QStringList arguments{QStringLiteral("upload")};
    for (int i = 0; i < count; ++i) {
        auto printer = std::make_unique<vorel::sim::SimPrinter>(
            dir.filePath(QStringLiteral("printer-%1").arg(i + 1)));
        if (!printer->isOpen()) {
            std::printf("FAIL: no simulated printer: %s\n", qPrintable(printer->errorString()));
            return -1;
        }
        printer->setBaudRate(9600);
        printer->setReadRate(kLineBytesPerSecond);
        ports << QStringLiteral("%1=%2").arg(i + 1).arg(printer->linkPath());
        arguments << QStringLiteral("--port") << QString::number(i + 1);
        printers.push_back(std::move(printer));
    }
    const QString fontPath = dir.filePath(QStringLiteral("bench.ttf"));
    QFile file(fontPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(font) != font.size())
        return -1;
    file.close();
    arguments << fontPath << QStringLiteral("--baud") << QStringLiteral("9600")
              << QStringLiteral("--timeout") << QString::number(kTimeoutMs) << QStringLiteral("-q");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VOREL_PORTS"), ports.join(QLatin1Char(',')));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    // VORELCTL runs another build of the program (one with a fault planted, say).
    process.start(qEnvironmentVariable("VORELCTL", QStringLiteral(VORELCTL_PATH)), arguments);
    // Eight printers one after another would take eight line times: the bound is six.
    if (!process.waitForFinished(6 * 1000 * int(frameBytes() / kLineBytesPerSecond))) {
        std::printf("FAIL: vorelctl upload did not end within six line times\n");
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::printf("FAIL: vorelctl upload ended with %d\n", process.exitCode());
        return -1;
    }
    const double seconds = double(clock.elapsed()) / 1000.0;
    for (const auto& printer : printers) {
        if (printer->fonts().values() != QList<QByteArray>{font}) {
            std::printf("FAIL: %s does not hold the font whole\n", qPrintable(printer->linkPath()));
            return -1;
        }
    }
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    QByteArray font(kFontBytes, Qt::Uninitialized);
    for (int i = 0; i < kFontBytes; ++i)
        font[i] = char((i * 7 + 3) % 256);
    const double lineSeconds = double(frameBytes()) / kLineBytesPerSecond;
    const double one = measure(folder.path(), 1, font);
    if (one < 0)
        return 1;
    const double eight = measure(folder.path(), kPrinters, font);
    if (eight < 0)
        return 1;
    const double ratio = eight / lineSeconds;
    std::printf("line time of one printer: %.2f s (%lld bytes at %d bytes/s)\n", lineSeconds,
                static_cast<long long>(frameBytes()), kLineBytesPerSecond);
    std::printf("1 printer:  %.2f s (%.3f x line time)\n", one, one / lineSeconds);
    std::printf("%d printers: %.2f s (%.3f x line time; at most %.2f)\n", kPrinters, eight, ratio,
                kMaxRatio);
    if (ratio > kMaxRatio) {
        std::printf("FAIL: %d printers took %.3f times one printer's line time\n", kPrinters,
                    ratio);
        return 1;
    }
    std::printf("PASS\n");
    return 0;
}
