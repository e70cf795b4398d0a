#include "platform/files.h"
#include "support/testbytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using vorel::SafeFileWriter;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Makes what the table's `target` column names at `path`; an empty text when it is there.
QString makeTarget(const QString& target, int mode, const QByteArray& path)
{
    if (target == "none") {
        return {};
    }
    if (target == "file") {
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::WriteOnly) || file.write("the earlier file\n") < 0)
            return "no file";
        file.close();
        return ::chmod(path.constData(), mode_t(mode)) == 0 ? QString() : "no chmod";
    }
    if (target == "pipe") {
        return ::mkfifo(path.constData(), 0644) == 0 ? QString() : "no pipe";
    }
    if (target == "device") {
        // The same device as /dev/null, made here: nothing of the host is touched.
        return ::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? QString()
                                                                             : "no device";
    }
    if (target == "folder") {
        return ::mkdir(path.constData(), 0755) == 0 ? QString() : "no folder";
    }
    if (target == "socket") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof address.sun_path)
            return "socket path too long";
        qstrcpy(address.sun_path, path.constData());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound ? QString() : "no socket";
    }
    return "unknown target " + target;
}

struct Node {
    bool exists = false;
    mode_t type = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

Node nodeAt(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return {};
    return {true, st.st_mode & S_IFMT, st.st_mode & 07777, st.st_ino, st.st_uid, st.st_gid};
}

} // namespace

// The rules of every file the program writes, as a table of saves: what is at the name
// (nothing, a regular file of some mode, a pipe, a device, a socket, a folder), whether the
// folder may be written, and whose the file is. Permissions do not hold root back, so some
// cases exist only for an ordinary user and some (a device node, a file of another user) only
// for root; the test runs as both (ctest runs it a second time as nobody when it runs as root).
class TestFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_umask = ::umask(022); }
    void cleanupTestCase() { ::umask(m_umask); }

    void saves_data()
    {
        QTest::addColumn<bool>("copy");      // PrivateCopy, else Save
        QTest::addColumn<QString>("target"); // what is at the name before
        QTest::addColumn<int>("mode");       // its mode, for a file
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("othersFile"); // the file is nobody's (root only)
        QTest::addColumn<QString>("who");     // "any", "root" or "user": who the case exists for
        QTest::addColumn<int>("name");        // bytes of the file's name
        QTest::addColumn<QString>("refused"); // empty: written
        QTest::addColumn<int>("savedMode");
        QTest::addColumn<bool>("inPlace");

        auto save = [](const char* row) { return &(QTest::newRow(row) << false); };
        auto copy = [](const char* row) { return &(QTest::newRow(row) << true); };
        // clang-format off
        *save("new file")                  << "none"   << 0     << true  << false << "any"  << 8   << "" << 0644 << false;
        *save("over a 0600 file")          << "file"   << 0600  << true  << false << "any"  << 8   << "" << 0600 << false;
        *save("over a 0640 file")          << "file"   << 0640  << true  << false << "any"  << 8   << "" << 0640 << false;
        *save("over a read-only file")     << "file"   << 0444  << true  << false << "any"  << 8   << "" << 0444 << false;
        *save("250-byte name")             << "file"   << 0644  << true  << false << "any"  << 250 << "" << 0644 << false;
        *save("over a named pipe")         << "pipe"   << 0     << true  << false << "any"  << 8   << "it is a named pipe, not a regular file" << 0 << false;
        *save("over a socket")             << "socket" << 0     << true  << false << "any"  << 8   << "it is a socket, not a regular file" << 0 << false;
        *save("over a folder")             << "folder" << 0     << true  << false << "any"  << 8   << "it is a folder" << 0 << false;
        *save("over a device")             << "device" << 0     << true  << false << "root" << 8   << "it is a device, not a regular file" << 0 << false;
        *save("over another user's file")  << "file"   << 0640  << true  << true  << "root" << 8   << "" << 0640 << false;
        *save("folder read-only, file writable")  << "file" << 0640 << false << false << "user" << 8 << "" << 0640 << true;
        *save("folder read-only, file read-only") << "file" << 0444 << false << false << "user" << 8 << "Permission denied" << 0 << false;
        *save("folder read-only, no file") << "none"   << 0     << false << false << "user" << 8   << "Permission denied" << 0 << false;
        *save("folder read-only, as root") << "file"   << 0640  << false << false << "root" << 8   << "" << 0640 << false;
        *copy("copy: new")                 << "none"   << 0     << true  << false << "any"  << 8   << "" << 0600 << false;
        *copy("copy: over a 0644 copy")    << "file"   << 0644  << true  << false << "any"  << 8   << "" << 0600 << false;
        *copy("copy: over a named pipe")   << "pipe"   << 0     << true  << false << "any"  << 8   << "it is a named pipe, not a regular file" << 0 << false;
        *copy("copy: folder read-only, file writable") << "file" << 0644 << false << false << "user" << 8 << "Permission denied" << 0 << false;
        // clang-format on
    }

    void saves()
    {
        QFETCH(bool, copy);
        QFETCH(QString, target);
        QFETCH(int, mode);
        QFETCH(bool, folderWritable);
        QFETCH(bool, othersFile);
        QFETCH(QString, who);
        QFETCH(int, name);
        QFETCH(QString, refused);
        QFETCH(int, savedMode);
        QFETCH(bool, inPlace);
        const bool root = ::geteuid() == 0;
        if (who == "user" && root)
            QSKIP("root writes into a folder whatever its mode: this case cannot exist for root");
        if (who == "root" && !root)
            QSKIP("only root makes a device node, gives a file to another user or writes into "
                  "a read-only folder");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("folder");
        QVERIFY(QDir().mkdir(folder));
        const QString fileName = QString(name - 4, QLatin1Char('n')) + ".txt";
        const QString path = QDir(folder).filePath(fileName);
        const QByteArray systemPath = QFile::encodeName(path);
        const QString made = makeTarget(target, mode, systemPath);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        if (othersFile)
            QVERIFY(::chown(systemPath.constData(), kNobody, kNogroup) == 0);
        const Node before = nodeAt(systemPath);
        const QByteArray folderPath = QFile::encodeName(folder);
        if (!folderWritable)
            QVERIFY(::chmod(folderPath.constData(), 0555) == 0);

        SafeFileWriter writer(path, copy ? SafeFileWriter::Purpose::PrivateCopy
                                         : SafeFileWriter::Purpose::Save);
        const QByteArray contents = vorel::test::everyByte(200000);
        const bool written = writer.open() && writer.write(contents) && writer.commit();
        ::chmod(folderPath.constData(), 0755);

        const Node after = nodeAt(systemPath);
        if (refused.isEmpty()) {
            QVERIFY2(written, qPrintable(writer.errorString()));
            QCOMPARE(vorel::test::readAll(path), contents);
            QCOMPARE(after.type, mode_t(S_IFREG));
            QCOMPARE(after.mode, mode_t(savedMode));
            QCOMPARE(writer.writesInPlace(), inPlace);
            // In place is the same file; otherwise a new one took the name.
            if (before.exists)
                QCOMPARE(after.inode == before.inode, inPlace);
            if (othersFile) {
                QCOMPARE(after.owner, kNobody);
                QCOMPARE(after.group, kNogroup);
            }
        } else {
            QVERIFY(!written);
            QVERIFY2(writer.errorString().contains(refused), qPrintable(writer.errorString()));
            // What was there is there still, as it was.
            QCOMPARE(after.exists, before.exists);
            QCOMPARE(after.type, before.type);
            QCOMPARE(after.inode, before.inode);
            QCOMPARE(after.mode, before.mode);
            if (target == "file")
                QCOMPARE(vorel::test::readAll(path), QByteArray("the earlier file\n"));
        }
        // Nothing is left beside it.
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(left, before.exists || refused.isEmpty() ? QStringList{fileName} : QStringList{});
    }

private:
    mode_t m_umask = 0;
};

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
