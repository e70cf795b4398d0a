#include "app/logpane.h"
#include "app/logrecorder.h"
#include "log/eventlog.h"
#include "support/fakeplatform.h"
#include "support/smalldisk.h"
#include "support/testbytes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vorel::EventLog;
using vorel::LogPane;
using vorel::LogRecorder;
using vorel::test::FakePlatform;
using vorel::test::readAll;

namespace {

const QString kStamp = QStringLiteral(" [12:00:00] ");

// A log in a pane that is not shown, and its recorder.
struct RecorderFixture {
    LogPane pane;
    FakePlatform platform;
    EventLog log{pane, platform};
    LogRecorder recorder{log, pane, platform};

    QString lastLine() const { return log.store().line(log.store().lineCount() - 1); }
    // Asks for a recording into `path`.
    void record(const QString& path)
    {
        platform.saveFileAnswers << path;
        recorder.setRecording(true);
    }
};

// Opens a named pipe's reading end `after` a while unless cancelled first: a writer waiting
// for a reader at its opening is let go, so that a test of it ends whatever the code under
// test does. The end stays open until the releaser goes, so that what a writer let go writes
// meanwhile neither fails nor kills the program.
class PipeReleaser {
public:
    PipeReleaser(const QByteArray& path, std::chrono::milliseconds after)
        : m_thread([this, path, after] {
              std::unique_lock lock(m_mutex);
              if (!m_wake.wait_for(lock, after, [this] { return m_cancelled; })) {
                  m_fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                  m_released = true;
              }
          })
    {
    }
    ~PipeReleaser()
    {
        (void)cancel();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PipeReleaser(const PipeReleaser&) = delete;
    PipeReleaser& operator=(const PipeReleaser&) = delete;

    // Whether a writer had to be let go.
    bool cancel()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_released;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    bool m_released = false;
    int m_fd = -1;
    std::thread m_thread;
};

struct Node {
    bool exists = false;
    mode_t type = 0;
    mode_t mode = 0;
    ino_t inode = 0;
};

Node nodeAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_mode & S_IFMT, st.st_mode & 07777, st.st_ino};
}

} // namespace

class TestLogRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_umask = ::umask(022); }
    void cleanupTestCase() { ::umask(m_umask); }

    void recordToFile();
    void recordsOnlyIntoARegularFile_data();
    void recordsOnlyIntoARegularFile();
    void aFullDiskStopsTheRecording();

private:
    mode_t m_umask = 0;
};

// Record to file…: from its start every line is appended to the file as the saved log has it,
// each line in the file as soon as it is logged; the file's earlier text stays. Stopping ends
// it with a line; a file that does not open is one error line and leaves the recording off.
void TestLogRecorder::recordToFile()
{
    RecorderFixture f;
    QSignalSpy changes(&f.recorder, &LogRecorder::recordingChanged);
    QTemporaryDir dir;
    const QString path = dir.filePath("recorded.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("earlier\r\n");
    file.close();

    f.log.writeLog("> before");
    f.record(path);
    QVERIFY(f.recorder.isRecording());
    QCOMPARE(f.recorder.path(), path);
    QCOMPARE(f.lastLine(), kStamp + "> Recording the log to " + path);
    const qsizetype first = f.log.store().lineCount() - 1;
    f.log.writeLog("> one");
    QCOMPARE(readAll(path), "earlier\r\n" + f.log.store().savedText(first, first + 2));
    f.log.writeLog(QString(QChar(17)) + QChar(0) + "\u20ac", true);
    QCOMPARE(readAll(path), "earlier\r\n" + f.log.store().savedText(first, first + 3));
    f.recorder.setRecording(false);
    QCOMPARE(f.lastLine(), kStamp + "> Recording the log to " + path + " ended");
    f.log.writeLog("> after");
    QCOMPARE(readAll(path), "earlier\r\n" + f.log.store().savedText(first, first + 4));
    QCOMPARE(changes.size(), 2);

    // Cancelled, not opened.
    f.recorder.setRecording(true);
    QVERIFY(!f.recorder.isRecording());
    f.record(dir.path());
    QVERIFY(!f.recorder.isRecording());
    QVERIFY2(f.lastLine().startsWith(kStamp + "!! Log not recorded to " + dir.path() + ": "),
             qPrintable(f.lastLine()));
    for (const QList<QVariant>& change : changes.mid(2)) {
        QCOMPARE(change.first().toBool(), false);
    }
}

// Only a regular file is recorded to, a new one with the rights a save gives (0666 less the
// umask) and an existing one appended to with its rights kept. Anything else chosen as the file
// is refused at once with the reason, and stays as it was: a link is not written through (nor
// is a file made where it points), a named pipe is not waited for (the window would hang until
// some program read it), a device is not written to, and a file that cannot be written is not.
void TestLogRecorder::recordsOnlyIntoARegularFile_data()
{
    QTest::addColumn<QString>("target");  // what is at the chosen name
    QTest::addColumn<QString>("refused"); // the reason; empty: recorded
    QTest::addColumn<int>("mode");        // the file's mode afterwards, when recorded

    // clang-format off
    QTest::newRow("new file")                << "none"     << ""                                       << 0644;
    QTest::newRow("existing file, appended") << "file"     << ""                                       << 0600;
    QTest::newRow("link to a file")          << "link"     << "it is a symbolic link"                  << 0;
    QTest::newRow("link to nothing")         << "dangling" << "it is a symbolic link"                  << 0;
    QTest::newRow("named pipe")              << "pipe"     << "it is a named pipe, not a regular file" << 0;
    QTest::newRow("device (/dev/null)")      << "device"   << "it is a device, not a regular file"     << 0;
    QTest::newRow("folder")                  << "folder"   << "it is a folder"                         << 0;
    QTest::newRow("file not writable")       << "readonly" << "Permission denied"                      << 0;
    // clang-format on
}

void TestLogRecorder::recordsOnlyIntoARegularFile()
{
    QFETCH(QString, target);
    QFETCH(QString, refused);
    QFETCH(int, mode);
    if (target == "readonly" && ::geteuid() == 0)
        QSKIP("root writes a file whatever its mode (the run as an ordinary user has this case)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("recorded.txt");
    const QString pointed = dir.filePath("pointed.txt");
    const QByteArray earlier = "earlier\r\n";
    auto makeFile = [&](const QString& name, int rights) {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(earlier) != earlier.size())
            return false;
        file.close();
        return ::chmod(QFile::encodeName(name).constData(), mode_t(rights)) == 0;
    };
    if (target == "file") {
        QVERIFY(makeFile(path, 0600));
    } else if (target == "readonly") {
        QVERIFY(makeFile(path, 0444));
    } else if (target == "link") {
        QVERIFY(makeFile(pointed, 0644));
        QVERIFY(QFile::link(pointed, path));
    } else if (target == "dangling") {
        QVERIFY(QFile::link(pointed, path));
    } else if (target == "pipe") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    } else if (target == "device") {
        path = "/dev/null";
    } else if (target == "folder") {
        QVERIFY(QDir().mkdir(path));
    }
    const Node before = nodeAt(path);

    RecorderFixture f;
    QSignalSpy changes(&f.recorder, &LogRecorder::recordingChanged);
    bool waited = false;
    {
        // Lets a writer go that waits for the pipe's reader; a window that did has hung.
        PipeReleaser releaser(QFile::encodeName(path), std::chrono::seconds(5));
        f.record(path);
        const bool released = releaser.cancel();
        waited = target == "pipe" && released;
        f.log.writeLog("> one");
        f.recorder.setRecording(false);
        f.log.writeLog("> after");
    }
    QVERIFY2(!waited, "the opening waited for the named pipe's reader");

    const Node after = nodeAt(path);
    if (refused.isEmpty()) {
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.first().first().toBool(), true);
        const qsizetype first = f.log.store().lineCount() - 4;
        QCOMPARE(f.log.store().line(first), kStamp + "> Recording the log to " + path);
        QCOMPARE(readAll(path), (target == "file" ? earlier : QByteArray()) +
                                    f.log.store().savedText(first, first + 3));
        QCOMPARE(after.type, mode_t(S_IFREG));
        QCOMPARE(after.mode, mode_t(mode));
        if (before.exists)
            QCOMPARE(after.inode, before.inode);
    } else {
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toBool(), false);
        const qsizetype line = f.log.store().lineCount() - 3;
        QCOMPARE(f.log.store().line(line),
                 kStamp + "!! Log not recorded to " + path + ": " + refused);
        // What was there is there still, as it was; nothing was made or written behind it.
        QCOMPARE(after.exists, before.exists);
        QCOMPARE(after.type, before.type);
        QCOMPARE(after.inode, before.inode);
        QCOMPARE(after.mode, before.mode);
        if (target == "readonly")
            QCOMPARE(readAll(path), earlier);
        if (target == "link")
            QCOMPARE(readAll(pointed), earlier);
        if (target == "dangling")
            QVERIFY(!QFile::exists(pointed));
        if (target == "folder")
            QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot));
    }
}

// On a disk that fills up, the recording stops with the system's reason: the line about it is
// logged, not recorded; the file holds the start of what was logged up to there and nothing
// else; the log goes on.
void TestLogRecorder::aFullDiskStopsTheRecording()
{
    RecorderFixture f;
    QString why;
    const std::optional<QString> answer = vorel::test::onSmallDisk(
        "64k",
        [&](const QString& folder) {
            const QString path = folder + "/recorded.txt";
            QSignalSpy changes(&f.recorder, &LogRecorder::recordingChanged);
            f.record(path);
            if (!f.recorder.isRecording())
                return "not recording: " + f.lastLine();
            const qsizetype first = f.log.store().lineCount() - 1;
            for (int i = 0; i < 10000 && f.recorder.isRecording(); ++i)
                f.log.writeLog("<< PAPER LOADED PATH1 line " + QString::number(i));
            const qsizetype failed = f.log.store().lineCount() - 1;
            f.log.writeLog("> still logged");
            const QByteArray recorded = readAll(path);
            const QByteArray logged = f.log.store().savedText(first, failed);
            QStringList states;
            for (const QList<QVariant>& change : changes)
                states << (change.first().toBool() ? "on" : "off");
            return f.log.store().line(failed).mid(kStamp.size()).replace(folder, "<folder>") + "|" +
                   states.join(',') + "|" + f.lastLine().mid(kStamp.size()) + "|" +
                   (recorded.size() > 10000 && logged.startsWith(recorded) ? "what was logged"
                                                                           : "other bytes");
        },
        &why);
    if (!answer)
        QSKIP(qPrintable("no small disk here: " + why));
    QCOMPARE(*answer, QString("!! Recording the log to <folder>/recorded.txt stopped: No space "
                              "left on device|on,off|> still logged|what was logged"));
}

QTEST_MAIN(TestLogRecorder)
#include "tst_logrecorder.moc"
