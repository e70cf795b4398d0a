// A serial port shared with other programs: their lock files in each form (a live holder
// refuses the port and is named, an ended one is taken over or named as stale, and nothing of
// theirs is removed or rewritten), their flock on the device, a device that is no serial line,
// and the program's own locks let go when it is ended by a signal.
#include "app/quitsignals.h"
#include "link/linkconstants.h"
#include "link/lockfiles.h"
#include "link/portlock.h"
#include "link/serialport.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

QStringList listed(WindowFixture& f)
{
    return f.win().entries(Control::Port);
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// While it lives the process works with the rights of another user (nobody) when it runs as
// root: a lock file root left in a sticky lock folder is then another user's. Otherwise it
// makes the lock folder read-only, so that a lock file there cannot be removed either.
class NotTheLocksOwner {
public:
    explicit NotTheLocksOwner(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        if (m_wasRoot) {
            ::chmod(m_folder.constData(), 01777);
            if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0)
                qFatal("could not become nobody");
        } else {
            ::chmod(m_folder.constData(), 0555);
        }
    }
    ~NotTheLocksOwner()
    {
        if (m_wasRoot && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become root again");
        ::chmod(m_folder.constData(), 0700);
    }
    NotTheLocksOwner(const NotTheLocksOwner&) = delete;
    NotTheLocksOwner& operator=(const NotTheLocksOwner&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    const bool m_wasRoot = ::geteuid() == 0;
    QByteArray m_folder;
};

// Lets everyone open the printers' devices (for a test that runs as nobody).
void openToAll(WindowFixture& f, int printers)
{
    ::chmod(QFile::encodeName(f.folder()).constData(), 0755);
    for (int i = 0; i < printers; ++i)
        ::chmod(QFile::encodeName(f.printer(i).devicePath()).constData(), 0666);
}

} // namespace

class PortLockTest : public QObject {
    Q_OBJECT

private slots:
    // The start-up scan against a lock file of the printer's device. A live holder, whatever
    // the form of its PID, refuses the port and is named, and its lock stays as it was; the
    // lock of an ended process is removed (and said) and the port listed, unless this user
    // may not remove it: then the line names the stale file.
    void lockFilesAtTheScan_data()
    {
        QTest::addColumn<QString>("holder"); // live, ended, ended-other-user, none
        QTest::addColumn<int>("form");
        QTest::newRow("live PID, UUCP text") << "live" << int(LockForm::Text);
        QTest::newRow("live PID, binary") << "live" << int(LockForm::Binary);
        QTest::newRow("live PID, Qt's form") << "live" << int(LockForm::Qt);
        QTest::newRow("ended PID, removable") << "ended" << int(LockForm::Text);
        QTest::newRow("ended PID, Qt's form, removable") << "ended" << int(LockForm::Qt);
        QTest::newRow("ended PID of another user") << "ended-other-user" << int(LockForm::Text);
        QTest::newRow("no PID at all") << "none" << int(LockForm::Text);
    }
    void lockFilesAtTheScan()
    {
        QFETCH(QString, holder);
        QFETCH(int, form);
        const LockFolder locks;
        const OtherProgram other;
        WindowFixture f(1);
        const QString device = f.printer().devicePath();
        const QString lockFile = locks.lockFileOf(device);
        const qint64 pid = holder == "live" ? other.pid() : endedPid();
        const QByteArray contents =
            holder == "none" ? QByteArray("\n") : lockContents(pid, LockForm(form));
        QVERIFY(locks.lock(device, contents));
        const QString head = "!! COM1 (" + f.printer().linkPath() + ") ";

        QStringList lines;
        if (holder == "ended-other-user") {
            openToAll(f, 1);
            const NotTheLocksOwner notOwner(locks.path());
            f.startUp();
            lines = f.messagesFrom(1);
        } else {
            f.startUp();
            lines = f.messagesFrom(1);
        }
        QStringList expected;
        if (holder == "live")
            expected << head + QStringLiteral("is in use by sleep (PID %1)").arg(pid);
        else if (holder == "ended")
            expected << QStringLiteral("> COM1: the stale lock %1 of PID %2, which has ended, "
                                       "was removed")
                            .arg(lockFile)
                            .arg(pid)
                     << "< COM1 found!";
        else if (holder == "none")
            expected << head +
                            QStringLiteral("is locked by %1, which names no process").arg(lockFile);
        else
            expected << head + QStringLiteral("is locked by %1, a stale lock of PID %2 that this "
                                              "user may not remove: removing it frees the port")
                                   .arg(lockFile)
                                   .arg(pid);
        if (holder != "ended")
            expected.prepend("!! No commport found on your machine!");
        QCOMPARE(lines, expected);
        QCOMPARE(listed(f), holder == "ended" ? QStringList{"COM1"} : QStringList());
        // Only an ended process's lock is removed, and only where this user may.
        if (holder == "ended") {
            QVERIFY(!QFileInfo::exists(lockFile));
        } else {
            QCOMPARE(contentsOf(lockFile), contents);
        }
        // The probe left no lock of its own behind.
        QCOMPARE(QDir(locks.path()).entryList(QDir::Files).size(), holder == "ended" ? 0 : 1);
    }

    // Connect to a listed port that another program took meanwhile: the usual line, then
    // who holds it; its lock stays. The lock of an ended process is taken over.
    void lockFilesAtConnect_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("live holder") << true;
        QTest::newRow("ended holder") << false;
    }
    void lockFilesAtConnect()
    {
        QFETCH(bool, live);
        const LockFolder locks;
        const OtherProgram other;
        WindowFixture f(1);
        f.startUp();
        const QString device = f.printer().devicePath();
        const qint64 pid = live ? other.pid() : endedPid();
        const QByteArray contents = lockContents(pid, LockForm::Text);
        QVERIFY(locks.lock(device, contents));
        const int before = f.messageCount();
        QCOMPARE(f.connectTo(1), !live);
        const QString lockFile = locks.lockFileOf(device);
        if (live) {
            QCOMPARE(f.messagesFrom(before),
                     QStringList({"!! COM1 already open!",
                                  QStringLiteral("!! COM1 (%1) is in use by sleep (PID %2)")
                                      .arg(f.printer().linkPath())
                                      .arg(pid)}));
            QCOMPARE(contentsOf(lockFile), contents);
            QCOMPARE(f.printer().commands(), QStringList());
        } else {
            QCOMPARE(f.messagesFrom(before).first(),
                     QStringLiteral("> COM1: the stale lock %1 of PID %2, which has ended, was "
                                    "removed")
                         .arg(lockFile)
                         .arg(pid));
            // The link is locked by the device's own name while it is open, with this PID.
            QCOMPARE(portlock::pidOfLock(contentsOf(lockFile)), QCoreApplication::applicationPid());
            f.win().press(Control::Disconnect);
            QVERIFY(!QFileInfo::exists(lockFile));
        }
    }

    // A program that holds the device with flock (as tio and picocom do) refuses it, named;
    // the program's own open link holds flock too, so that they see it taken.
    void flockIsHonoured()
    {
        const LockFolder locks;
        WindowFixture f(2);
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("--nonblock"), f.printer(0).devicePath(),
                      QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        // Until flock holds the lock, as the system's list of locks shows it.
        const QByteArray taken = QFile::encodeName(f.printer(0).devicePath());
        QVERIFY(WindowFixture::waitFor([&] {
            const int fd = ::open(taken.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const qint64 pid = fd >= 0 ? flockHolder(fd) : 0;
            if (fd >= 0)
                ::close(fd);
            return pid == holder.processId();
        }));
        f.startUp();
        QCOMPARE(
            f.messagesFrom(1),
            QStringList({"< COM2 found!", QStringLiteral("!! COM1 (%1) is in use by flock (PID %2)")
                                              .arg(f.printer(0).linkPath())
                                              .arg(holder.processId())}));
        holder.kill();
        holder.waitForFinished();

        QVERIFY(f.connectTo(2));
        // The flock shows among the system's locks, held by this process on the device.
        struct stat node {};
        QVERIFY(::stat(QFile::encodeName(f.printer(1).devicePath()).constData(), &node) == 0);
        QFile system(QStringLiteral("/proc/locks"));
        QVERIFY(system.open(QIODevice::ReadOnly));
        const QByteArray inode = ':' + QByteArray::number(quint64(node.st_ino)) + ' ';
        const QByteArray mine = " FLOCK  ADVISORY  WRITE " +
                                QByteArray::number(QCoreApplication::applicationPid()) + ' ';
        bool held = false;
        for (const QByteArray& line : system.readAll().split('\n'))
            held = held || (line.contains(mine) && line.contains(inode));
        QVERIFY(held);
        // Root opens a device another holds exclusively; its flock is refused all the same.
        if (::geteuid() == 0) {
            QProcess taker;
            taker.start(
                QStringLiteral("flock"),
                {QStringLiteral("--nonblock"), f.printer(1).devicePath(), QStringLiteral("true")});
            QVERIFY(taker.waitForFinished());
            QCOMPARE(taker.exitCode(), 1);
        }
    }

    // A device that exists but is no serial line does not open, and is not taken for one
    // that another program holds: not listed, no line of its own, and Connect gives no
    // "already open".
    void notASerialLine_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("/dev/null") << "/dev/null";
        QTest::newRow("a plain file") << "plain";
    }
    void notASerialLine()
    {
        QFETCH(QString, device);
        const LockFolder locks;
        WindowFixture f(1);
        if (device == "plain") {
            device = QDir(f.folder()).filePath("plain");
            QFile file(device);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        f.setPorts("1=" + f.printer().linkPath() + ",2=" + device);
        f.startUp();
        QCOMPARE(f.messagesFrom(1), QStringList{"< COM1 found!"});
        SerialPort port;
        port.setCommPort(2);
        int number = link::kErrNone;
        try {
            port.open();
        } catch (const CommError& e) {
            number = e.number();
        }
        QVERIFY(!port.isOpen());
        QCOMPARE(number, link::kErrOther);
        QCOMPARE(QDir(locks.path()).entryList(QDir::Files), QStringList());
    }

    // Ended by a signal, the program closes every port it holds (the link and a search's
    // probe alike) and so removes its locks; the signal's handler only wakes the event loop.
    void signalClosesEveryPort_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void signalClosesEveryPort()
    {
        QFETCH(int, signal);
        const LockFolder locks;
        WindowFixture f(2);
        f.startUp();
        QVERIFY(f.connectTo(1));
        SerialPort probe;
        probe.portMap() = f.s().port.portMap();
        probe.setCommPort(2);
        probe.open();
        // Each link's node is locked in the test's folder, the link's own name by the serial
        // device in the machine's.
        QStringList held;
        for (int i = 0; i < 2; ++i)
            held << locks.lockFileOf(f.printer(i).devicePath())
                 << "/var/lock/" + portlock::lockNames(f.printer(i).linkPath()).last();
        for (const QString& file : held)
            QVERIFY(QFileInfo::exists(file));
        int quitWith = 0;
        const QuitOnSignals quit([&](int s) {
            SerialPort::closeEveryPort();
            quitWith = s;
        });
        ::raise(signal);
        QVERIFY(WindowFixture::waitFor([&] { return quitWith != 0; }));
        QCOMPARE(quitWith, signal);
        QVERIFY(!f.s().port.isOpen());
        QVERIFY(!probe.isOpen());
        for (const QString& file : held)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    }
};

QTEST_MAIN(PortLockTest)
#include "tst_portlock.moc"
