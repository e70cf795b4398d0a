/*
 * Decides whether a serial device may be opened, and holds it against other programs once it is.
 * DeviceLock::take drives the rest: checkLockFiles tries each name from lockNames in each lock
 * folder, reads the PID, and either refuses, clears a dead process's file or goes on. Only then is
 * an own lock file written, the device opened and flock asked for, with flockHolder naming a
 * rival. The LockCheck left behind says why a device was refused, and refusal() turns it into
 * words. The folder list set by setFolders is shared by the whole process.
 */
#include "link/portlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cstring>

namespace vorel {

namespace {

QStringList& folderOverride()
{
    static QStringList folders;
    return folders;
}

// "LCK.." and the device's name below /dev, its slashes made underscores.
QString lockNameOf(const QString& path)
{
    // "/dev/pts/3" loses its first five characters and becomes "LCK..pts_3"; a path outside /dev
    // keeps its leading slash as an underscore, so "/tmp/x" gives "LCK.._tmp_x".
    QString name = path;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace('/', '_');
    return QStringLiteral("LCK..") + name;
}

#ifdef Q_OS_UNIX
// Signal 0 delivers nothing and only tests that the process exists. The check for a positive PID
// comes first because kill takes 0 and negative numbers as process groups.
bool alive(qint64 pid)
{
    // Another user's process answers EPERM: it lives.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
#endif

} // namespace

namespace portlock {

QStringList folders()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    QStringList out;
    QStringList seen;
    for (const QString& folder : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")}) {
        // Links are resolved only to compare, and a folder that does not exist gives an empty path
        // and is left out. Where /var/lock leads to /run/lock, only "/run/lock" is returned.
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue;
        seen << real;
        out << folder;
    }
    return out;
}

void setFolders(const QStringList& folders)
{
    folderOverride() = folders;
}

QStringList lockNames(const QString& device)
{
    QStringList names;
    // The node's own name goes first because take() writes its lock file under the first name. A
    // link /dev/mydev to /dev/ttyUSB0 gives "LCK..ttyUSB0", then "LCK..mydev"; for a device that
    // does not exist only the given name is left.
    const QString node = QFileInfo(device).canonicalFilePath();
    if (!node.isEmpty())
        names << lockNameOf(node);
    const QString given = lockNameOf(QFileInfo(device).absoluteFilePath());
    if (!names.contains(given))
        names << given;
    return names;
}

qint64 pidOfLock(const QByteArray& contents)
{
    // The text form: digits after blanks, up to the end of the first line (minicom writes
    // "%10d\n", Qt the PID on the first of its lines).
    const qsizetype end = contents.indexOf('\n');
    // Text is tried before binary, so the four bytes "123\n" are PID 123 and not a machine
    // integer. Empty contents fail both forms and give 0.
    const QByteArray first = contents.left(end < 0 ? contents.size() : end).trimmed();
    bool ok = false;
    const qint64 pid = first.toLongLong(&ok);
    if (ok && pid > 0)
        return pid;
    // The binary form: the PID as the machine's int, four bytes and nothing else.
    if (contents.size() == qsizetype(sizeof(qint32))) {
        qint32 binary = 0;
        std::memcpy(&binary, contents.constData(), sizeof binary);
        if (binary > 0)
            return binary;
    }
    return 0;
}

QString programOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

} // namespace portlock

QString LockCheck::refusal() const
{
    // Free leaves the switch and gives an empty string. The held cases run from the most that is
    // known to the least; the last one serves a flock whose holder was not found, since no file is
    // set then.
    switch (outcome) {
    case Outcome::Free:
        break;
    case Outcome::Held:
        if (pid > 0 && !program.isEmpty())
            return QStringLiteral("is in use by %1 (PID %2)").arg(program).arg(pid);
        if (pid > 0)
            return QStringLiteral("is in use by another program (PID %1)").arg(pid);
        if (!file.isEmpty())
            return QStringLiteral("is locked by %1, which names no process").arg(file);
        return QStringLiteral("is in use by another program");
    case Outcome::Stale:
        return QStringLiteral("is locked by %1, a stale lock of PID %2 that this user may not "
                              "remove: removing it frees the port")
            .arg(file)
            .arg(pid);
    }
    return QString();
}

// The first lock that refuses the device ends the search, so a refusal can still carry files in
// `removed` that were cleared before it.
LockCheck checkLockFiles(const QString& device)
{
    LockCheck check;
#ifdef Q_OS_UNIX
    const QStringList names = portlock::lockNames(device);
    for (const QString& folder : portlock::folders()) {
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue; // none (or none this user may read, which no program could honour)
            const qint64 pid = portlock::pidOfLock(file.read(256));
            file.close();
            // An empty file lands here too: its maker may have created it and not yet written its
            // PID, so it must not be removed.
            if (pid == 0) {
                check.outcome = LockCheck::Outcome::Held;
                check.file = path;
                return check;
            }
            if (alive(pid)) {
                check.outcome = LockCheck::Outcome::Held;
                check.pid = pid;
                check.program = portlock::programOf(pid);
                check.file = path;
                return check;
            }
            // Its process ended: the lock is taken over where this user may remove it.
            if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) {
                // A file that has vanished in the meantime (ENOENT) counts as removed as well,
                // since it no longer stands in the way.
                check.removed << path;
                check.removedPids << pid;
                continue;
            }
            check.outcome = LockCheck::Outcome::Stale;
            check.pid = pid;
            check.file = path;
            return check;
        }
    }
#else
    Q_UNUSED(device);
#endif
    return check;
}

qint64 flockHolder(int fd)
{
#ifdef Q_OS_LINUX
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    // Built to match the kernel's form: device numbers in hexadecimal with at least two digits,
    // the inode in decimal. Major 0, minor 25 and inode 5 give "00:19:5".
    const QString inode = QStringLiteral("%1:%2:%3")
                              .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(quint64(st.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 7514 00:19:5 0 EOF"; a waiter's line has "->" after the id.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // Once blanks are collapsed, field 1 is the kind, 4 the PID and 5 the inode. A waiter's
        // "->" moves FLOCK to field 2, so that line is passed over and only holders match.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        if (QString::fromLatin1(fields.at(5)) == inode) {
            const qint64 pid = fields.at(4).toLongLong();
            if (pid > 0 && pid != ::getpid())
                return pid;
        }
    }
#else
    Q_UNUSED(fd);
#endif
    return 0;
}

bool DeviceLock::take(const QString& device, bool writeLockFile, bool wantTerminal)
{
    // A lock file left from an earlier take would carry this process's live PID, and the check
    // below would refuse the device because of it.
    release();
    m_errno = 0;
    m_check = checkLockFiles(device);
    if (!m_check.free())
        return false;
#ifdef Q_OS_UNIX
    if (writeLockFile) {
        const QStringList folders = portlock::folders();
        const QStringList names = portlock::lockNames(device);
        if (!folders.isEmpty() && !names.isEmpty()) {
            const QString path = QDir(folders.first()).filePath(names.first());
            const QByteArray name = QFile::encodeName(path);
            // O_EXCL makes creation fail when the file exists, so of two programs that both found
            // the device free only one gets the name.
            int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST) {
                // Made a moment ago by another program: it is looked at once more.
                m_check = checkLockFiles(device);
                if (!m_check.free())
                    return false;
                fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            }
            if (fd >= 0) {
                char text[16];
                // PID 7514 becomes six blanks, four digits and a newline; even a ten-digit PID
                // fits the buffer with its closing null.
                const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
                const bool written = ::write(fd, text, size_t(length)) == length;
                ::close(fd);
                // A file without its full PID is removed again, as others could read it as a lock
                // that names no process. The device is then opened without a lock file.
                if (written)
                    m_ownFile = path;
                else
                    ::unlink(name.constData());
            } else if (errno == EEXIST) {
                m_check.outcome = LockCheck::Outcome::Held;
                m_check.file = path;
                return false;
            }
            // A lock folder this user may not write to: other programs cannot lock there
            // either, and the device is opened without.
        }
    }
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the line from becoming
    // the controlling terminal, and O_CLOEXEC keeps the descriptor, and the flock with it, out of
    // programs started later.
    m_fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        // Saved before release(), whose own system calls may overwrite errno.
        m_errno = errno;
        release();
        return false;
    }
    if (wantTerminal) {
        termios tio{};
        if (::tcgetattr(m_fd, &tio) != 0) {
            m_errno = errno;
            release();
            return false;
        }
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        if (why == EWOULDBLOCK) {
            m_check.outcome = LockCheck::Outcome::Held;
            // The holder is looked up while m_fd is still open, because flockHolder finds the
            // inode through it; release() then closes it and removes the lock file just written.
            m_check.pid = flockHolder(m_fd);
            m_check.program = m_check.pid > 0 ? portlock::programOf(m_check.pid) : QString();
            release();
            return false;
        }
        // A device that takes no flock (some do not) is used without.
    }
    return true;
#else
    Q_UNUSED(device);
    Q_UNUSED(writeLockFile);
    Q_UNUSED(wantTerminal);
    return true;
#endif
}

// May be called at any time, also twice: both members are reset. m_check and m_errno are left
// alone, so the reason for a failed take() can still be read. The device is closed, which drops
// its flock, before the lock file goes.
void DeviceLock::release()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_ownFile.isEmpty())
        ::unlink(QFile::encodeName(m_ownFile).constData());
#endif
    m_ownFile.clear();
}

} // namespace vorel
