#pragma once

#include <QString>
#include <QStringList>

namespace vorel {

// How programs that share a serial device tell each other that it is taken: UUCP lock files
// ("LCK..ttyUSB0" in /run/lock, holding the PID of the holder as text, as a binary number or
// in Qt's form of PID, program and host on lines of their own) and flock on a descriptor of
// the device. A lock whose process lives is never removed or rewritten, whoever wrote it.
namespace portlock {

// The folders where the lock files of serial devices are kept (/run/lock and /var/lock,
// counted once when one leads to the other). Tests put folders of their own in their place;
// an empty list gives the machine's folders back.
QStringList folders();
void setFolders(const QStringList& folders);

// The lock file names ("LCK..ttyUSB0", "LCK..pts_3") by which other programs lock `device`:
// after the node it leads to, and after the path as it is given when that is another name.
QStringList lockNames(const QString& device);

// The PID a lock file holds; 0 when it holds none that can be read.
qint64 pidOfLock(const QByteArray& contents);

// The name of the running process `pid` (/proc/PID/comm); empty when it is not known.
QString programOf(qint64 pid);

} // namespace portlock

// What the lock files and flock of a device say.
struct LockCheck {
    enum class Outcome {
        Free,  // no lock of another holder: the device may be opened
        Held,  // a live process holds it (a lock file or flock)
        Stale, // a lock file of an ended process that this user may not remove
    };
    Outcome outcome = Outcome::Free;
    qint64 pid = 0;  // the holder (0: not known)
    QString program; // its name (empty: not known)
    QString file;    // the lock file that refuses the device (empty for flock)
    // Stale lock files taken over (removed) on the way, each with the PID it held.
    QStringList removed;
    QList<qint64> removedPids;

    bool free() const { return outcome == Outcome::Free; }
    // What follows "COM1 (/dev/ttyUSB0) " in the line that names the refusal: "is in use by
    // minicom (PID 7514)", or which lock file is stale and that removing it frees the port.
    QString refusal() const;
};

// Honours the lock files of `device` in the lock folders: one whose process lives refuses
// the device; one of an ended process is removed where it can be (and named in `removed`),
// else it refuses the device as stale. A lock file that names no process is taken as held.
LockCheck checkLockFiles(const QString& device);

// The process that holds a flock on the device behind `fd` (/proc/locks); 0 when unknown.
qint64 flockHolder(int fd);

// A device taken by this program for as long as it lives: its lock files honoured, a
// descriptor of it holding flock(LOCK_EX), and, where asked for, a lock file of its own
// (written without waiting for the disk: a lock folder is cleared at boot, and the lock
// lives only as long as the process that removes it).
class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes `device`. False when it is refused (check() says by what) or does not open
    // (openError() is the errno of the opening, or ENOTTY for a device that is no serial
    // line when `wantTerminal`).
    bool take(const QString& device, bool writeLockFile, bool wantTerminal = false);
    void release();
    bool taken() const { return m_fd >= 0; }
    const LockCheck& check() const { return m_check; }
    int openError() const { return m_errno; }

private:
    int m_fd = -1;
    QString m_ownFile;
    LockCheck m_check;
    int m_errno = 0;
};

} // namespace vorel
