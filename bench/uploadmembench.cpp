// The memory and the window's responsiveness of a large upload. A 64 MiB font is dropped on
// the window connected to a simulated printer that runs as a process of its own (so that its
// copy of what it receives is not counted here). Two figures, both from this run:
// - the peak resident memory the upload adds, as a multiple of the file's size: the file is
//   read straight into its frame, which is its only copy (limit 2.2: the data and the frame
//   plus a little);
// - the longest time the event loop was held from the drop until the frame starts going out
//   (reading the file, the working copy), against the limit of 100 ms and against the time
//   one read of the whole file takes on this machine now: a file read in pieces holds the
//   loop for a small part of that (limit 0.5), a file read at once for all of it.

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/session.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kFileBytes = 64LL * 1024 * 1024;
constexpr double kMaxMemoryRatio = 2.2;
constexpr double kMaxHoldMs = 100;
constexpr double kMaxHoldRatio = 0.5;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when unknown.
qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The peak resident memory starts again from the current one.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

bool writeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < kFileBytes; done += piece.size()) {
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = char((done + i) * 7 % 251);
        if (file.write(piece) != piece.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("vorel-uploadmembench"));

    QProcess printer;
    printer.setProgram(QDir(QCoreApplication::applicationDirPath())
                           .filePath(QStringLiteral("../vorel-printer-sim")));
    printer.setArguments({QStringLiteral("--link"), link});
    printer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    printer.start();
    if (!printer.waitForStarted(5000)) {
        std::printf("FAIL: the simulated printer does not start: %s\n",
                    qPrintable(printer.errorString()));
        return 1;
    }
    printer.write("mem 10000000\n"); // 256 MiB free
    for (int i = 0; i < 200 && !QFileInfo::exists(link); ++i)
        QThread::msleep(10);
    QThread::msleep(100); // the command above has been taken
    qputenv("VOREL_PORTS", ("1=" + link).toLocal8Bit());

    const QString path = dir.filePath(QStringLiteral("large.ttf"));
    if (!writeFile(path)) {
        std::printf("FAIL: cannot write %s\n", qPrintable(path));
        return 1;
    }

    int result = 1;
    {
        vorel::test::FakePlatform platform;
        vorel::MainWindow window(platform);
        window.startUp();
        vorel::Session& s = window.session();
        s.upload.setProgramFolder(dir.path());
        window.ui().txt_timeout->setText(QStringLiteral("5000"));
        window.ui().btn_connect->click();
        if (!s.port.isOpen() || s.identity.freeMemory.value_or(0) < kFileBytes) {
            std::printf("FAIL: not connected to the simulated printer with room for the file\n");
            printer.kill();
            printer.waitForFinished();
            return 1;
        }

        // The time one read of the whole file takes now (the file is in the page cache).
        QElapsedTimer clock;
        clock.start();
        {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray whole = file.readAll();
            if (whole.size() != kFileBytes)
                std::printf("FAIL: the file reads back short\n");
        }
        const double wholeReadMs = double(clock.nsecsElapsed()) / 1e6;

        // A fast timer measures the gaps between turns of the event loop until the upload's
        // line is logged, which ends its preparation.
        const QString uploading = QStringLiteral("> Uploading font (");
        double longestHoldMs = 0;
        bool preparing = true;
        QElapsedTimer gap;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!preparing)
                return;
            longestHoldMs = std::max(longestHoldMs, double(gap.nsecsElapsed()) / 1e6);
            gap.start();
            preparing = !s.log.text().contains(uploading);
        });

        const qint64 before = statusBytes("VmRSS");
        const bool peakReset = resetPeak();
        gap.start();
        tick.start();
        QCoreApplication::processEvents();
        s.upload.dropped(vorel::UploadKind::Font, {path});
        tick.stop();
        const qint64 peak = statusBytes("VmHWM");

        const bool finished = s.log.text().contains(QStringLiteral("> Font upload finished!"));
        const double ratio = double(peak - before) / double(kFileBytes);
        std::printf("upload of a %lld MiB font: %s\n", kFileBytes >> 20,
                    finished ? "finished" : "NOT FINISHED");
        std::printf("resident memory: %.1f MiB before, peak %.1f MiB: the upload adds %.2f times "
                    "the file (limit %.1f)%s\n",
                    double(before) / (1 << 20), double(peak) / (1 << 20), ratio, kMaxMemoryRatio,
                    peakReset ? "" : " [the peak could not be reset]");
        const double holdRatio = longestHoldMs / wholeReadMs;
        std::printf("longest hold of the event loop before the send: %.1f ms (limit %.0f ms); "
                    "one read of the whole file takes %.1f ms: ratio %.2f (limit %.1f)\n",
                    longestHoldMs, kMaxHoldMs, wholeReadMs, holdRatio, kMaxHoldRatio);
        const bool memoryOk = peakReset && before > 0 && ratio <= kMaxMemoryRatio;
        const bool holdOk = longestHoldMs <= kMaxHoldMs && holdRatio <= kMaxHoldRatio;
        std::printf("memory: %s\nhold: %s\n", memoryOk ? "PASS" : "FAIL", holdOk ? "PASS" : "FAIL");
        result = finished && memoryOk && holdOk ? 0 : 1;
        s.connection.closeConnection();
    }
    printer.write("quit\n");
    if (!printer.waitForFinished(3000)) {
        printer.kill();
        printer.waitForFinished();
    }
    return result;
}
