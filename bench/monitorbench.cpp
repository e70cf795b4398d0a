// The line monitor under a flood: a printer line at 115200 bps carrying bytes both ways for an
// hour, fed to the recorder in the chunks a serial port delivers (reads of 1 to 230 bytes every
// 10 ms, writes of download pieces of 2048 bytes and of short commands), with the monitor
// window shown (offscreen) and following the record every 100 ms as it does on screen. The hour
// runs on a simulated clock, as fast as the processor allows.
//
// Prints, with the window open and then for the recorder alone, the processor time per
// recorded byte and per received byte over the first five
// minutes (before the 16 MiB bound is reached) and the last five (at the bound, the oldest
// rows going), their ratio, and the memory the monitor holds at the bound (resident, and the
// heap in use, which leaves out what the allocator keeps for later). The verdict: a byte may
// cost at most 1.5 times as much at the bound as at the start, both ways, and the heap in use
// may grow by at most 1.5 times the bytes kept. Processor time of this program only, so other
// programs on the machine do not count.

#include "app/monitorwindow.h"
#include "monitor/linerecorder.h"
#include "monitor/monitorsave.h"
#include "printer/uploadframes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace {

constexpr qint64 kBytesPerSecond = 11520; // 115200 bps, 10 bits a byte
constexpr qint64 kTickMs = 10;
constexpr qint64 kRefreshMs = 100;
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kSampleMs = 5 * kMinuteMs;
constexpr int kPort = 1;
constexpr int kBaud = 115200;
constexpr qsizetype kPiece = 2048;
constexpr double kMaxRatio = 1.5;
constexpr double kMaxHeapPerKept = 1.5;

double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// Resident memory of this program, in bytes.
qint64 residentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

// What the program sends: a font frame in pieces, then a few dozen commands, over and over.
class SentStream {
public:
    SentStream()
    {
        QByteArray data(107848, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i) {
            data[i] = char(i * 7 % 256);
        }
        m_frame = vorel::fontFrame(data);
    }
    // The next write.
    QByteArrayView next()
    {
        static const QByteArray commands[] = {"<S7>", "<SN>", "<S2>", "<F3><HW1,1>TICKET<p>"};
        if (m_at < m_frame.size()) {
            const QByteArrayView piece =
                QByteArrayView(m_frame).sliced(m_at, std::min(kPiece, m_frame.size() - m_at));
            m_at += piece.size();
            return piece;
        }
        if (++m_command == 40) {
            m_command = 0;
            m_at = 0;
        }
        return commands[m_command % 4];
    }

private:
    QByteArray m_frame;
    qsizetype m_at = 0;
    int m_command = 0;
};

struct Sample {
    double cpuMs = 0;
    qint64 sent = 0;
    qint64 received = 0;
    double perByteNs() const { return cpuMs * 1e6 / double(sent + received); }
    double perReceivedNs() const { return cpuMs * 1e6 / double(received); }
};

// The two samples of one flood.
struct Flood {
    Sample first;
    Sample last;
};

// Feeds runMs of the flood to the recorder; with a window, it follows every 100 ms.
Flood flood(vorel::LineRecorder& recorder, qint64& clock, qint64 runMs,
            vorel::MonitorWindow* window)
{
    const qint64 start = clock;
    QRandomGenerator random(14);
    SentStream sent;
    QByteArray received(4096, Qt::Uninitialized);
    for (qsizetype i = 0; i < received.size(); ++i) {
        received[i] = char(random.bounded(256));
    }
    double sentBudget = 0;
    double receivedBudget = 0;
    qsizetype receivedAt = 0;

    Flood result;
    Sample between; // the minutes between the two samples
    Sample* sample = &between;
    double sampleStart = 0;
    for (qint64 ms = 0; ms < runMs; ms += kTickMs) {
        if (ms == 0 || ms == runMs - kSampleMs) {
            sample = ms == 0 ? &result.first : &result.last;
            sampleStart = cpuMs();
        }
        clock = start + ms;
        // A read brings what arrived in the last 10 ms, give or take.
        receivedBudget += double(kBytesPerSecond * kTickMs) / 1000.0;
        const qsizetype chunk = std::min<qsizetype>(qsizetype(receivedBudget),
                                                    1 + random.bounded(int(2 * receivedBudget)));
        if (chunk > 0) {
            if (receivedAt + chunk > received.size()) {
                receivedAt = 0;
            }
            recorder.recordReceived(QByteArrayView(received).sliced(receivedAt, chunk), kPort,
                                    kBaud);
            receivedAt += chunk;
            receivedBudget -= double(chunk);
            sample->received += chunk;
        }
        // Writes go out as fast as the line takes them.
        sentBudget += double(kBytesPerSecond * kTickMs) / 1000.0;
        while (sentBudget > 0) {
            const QByteArrayView write = sent.next();
            recorder.recordSent(write, kPort, kBaud);
            sentBudget -= double(write.size());
            sample->sent += write.size();
        }
        if (window && ms % kRefreshMs == 0) {
            window->refresh();
            QCoreApplication::processEvents();
        }
        if (ms == kSampleMs - kTickMs || ms == runMs - kTickMs) {
            sample->cpuMs = cpuMs() - sampleStart;
            sample = &between;
        }
    }
    return result;
}

void printSamples(const char* what, const Flood& f)
{
    std::printf("%s, first 5 minutes: %.1f ms processor, %.1f ns a byte, %.1f ns a received "
                "byte\n",
                what, f.first.cpuMs, f.first.perByteNs(), f.first.perReceivedNs());
    std::printf("%s, last 5 minutes (at the bound): %.1f ms processor, %.1f ns a byte, %.1f ns "
                "a received byte; %.2f%% of one core at the full line rate\n",
                what, f.last.cpuMs, f.last.perByteNs(), f.last.perReceivedNs(),
                f.last.perByteNs() * 2 * kBytesPerSecond / 1e7);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The simulated time, in minutes (default the hour); the samples are 5 minutes each.
    const qint64 runMs = (argc > 1 ? std::max(15, QString(argv[1]).toInt()) : 60) * kMinuteMs;
    qint64 clock = 1767225600000;

    // The window open and following the record.
    vorel::LineRecorder recorder([&clock] { return clock; });
    vorel::MonitorWindow window(recorder);
    window.show();
    QCoreApplication::processEvents();
    const qint64 residentBefore = residentBytes();
    const qint64 heapBefore = qint64(mallinfo2().uordblks);
    const Flood open = flood(recorder, clock, runMs, &window);
    const qint64 residentAfter = residentBytes();
    const qint64 heapAfter = qint64(mallinfo2().uordblks);

    // Save as… of the record at the bound (the window waits for it).
    QTemporaryDir saveDir;
    const QString savePath = saveDir.filePath("record.txt");
    QElapsedTimer saveTime;
    saveTime.start();
    const QString saveError =
        vorel::saveRecord(recorder, savePath, QDateTime::fromMSecsSinceEpoch(clock));
    const qint64 saveMs = saveTime.elapsed();

    // The recorder alone, as while the window is closed.
    vorel::LineRecorder alone([&clock] { return clock; });
    const Flood closed = flood(alone, clock, runMs, nullptr);

    const double ratioOpen = open.last.perByteNs() / open.first.perByteNs();
    const double ratioClosed = closed.last.perByteNs() / closed.first.perByteNs();
    const qint64 kept = recorder.keptBytes();
    const double residentPerKept = double(residentAfter - residentBefore) / double(kept);
    const double heapPerKept = double(heapAfter - heapBefore) / double(kept);
    const bool pass =
        ratioOpen < kMaxRatio && ratioClosed < kMaxRatio && heapPerKept < kMaxHeapPerKept;
    std::printf("%lld minutes at 115200 bps both ways: %lld bytes sent, %lld received; "
                "%lld kept in %llu rows, %lld dropped\n",
                static_cast<long long>(runMs / kMinuteMs),
                static_cast<long long>(recorder.sentBytes()),
                static_cast<long long>(recorder.receivedBytes()), static_cast<long long>(kept),
                static_cast<unsigned long long>(recorder.endId() - recorder.firstId()),
                static_cast<long long>(recorder.droppedBytes()));
    printSamples("window open", open);
    printSamples("recorder alone", closed);
    std::printf("resident memory, window open: %lld bytes before, %lld at the bound, grown %lld "
                "= %.2f times the bytes kept\n",
                static_cast<long long>(residentBefore), static_cast<long long>(residentAfter),
                static_cast<long long>(residentAfter - residentBefore), residentPerKept);
    std::printf("heap in use grown %lld bytes = %.2f times the bytes kept (limit %.1f)\n",
                static_cast<long long>(heapAfter - heapBefore), heapPerKept, kMaxHeapPerKept);
    std::printf("save of the record at the bound: %lld ms, %lld bytes written%s\n",
                static_cast<long long>(saveMs), static_cast<long long>(QFileInfo(savePath).size()),
                saveError.isEmpty() ? "" : qPrintable(" - " + saveError));
    std::printf("ratio last/first, processor per byte: %.2f window open, %.2f recorder alone "
                "(limit %.1f) %s\n",
                ratioOpen, ratioClosed, kMaxRatio, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
