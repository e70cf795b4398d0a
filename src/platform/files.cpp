#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorel {

namespace {

// Bytes gathered before they are written.
constexpr qsizetype kPieceBytes = qsizetype(64) * 1024;

// Said after the reason when a file written in place failed part-way.
constexpr char kPartWritten[] = " (written in place: the file now holds only a part)";

} // namespace

bool SafeFileWriter::write(QByteArrayView bytes)
{
    if (m_failed) {
        return false;
    }
    // A large run goes out as it is, without a copy of it gathered first.
    if (m_pending.size() + bytes.size() >= kPieceBytes) {
        return writePending() && writeOut(bytes);
    }
    m_pending.append(bytes);
    return true;
}

bool SafeFileWriter::writePending()
{
    const bool ok = writeOut(m_pending);
    m_pending.resize(0);
    return ok;
}

#ifdef Q_OS_UNIX

namespace {

// ".vorel-1a2b3c4d.part": short, so that a target whose name is as long as the system allows
// but for a few bytes saves too.
QByteArray temporaryName()
{
    return ".vorel-" +
           QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') +
           ".part";
}

QString notRegular(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return QStringLiteral("it is a symbolic link");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("it is a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("it is a named pipe, not a regular file");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("it is a device, not a regular file");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("it is a socket, not a regular file");
    }
    return QStringLiteral("it is not a regular file");
}

} // namespace

SafeFileWriter::SafeFileWriter(const QString& path, Purpose purpose)
    : m_path(path), m_purpose(purpose)
{
}

// A file not committed is dropped with its temporary file (one written in place stays as far
// as it got).
SafeFileWriter::~SafeFileWriter()
{
    (void)fail(QString());
}

bool SafeFileWriter::systemFailed()
{
    return fail(qt_error_string(errno));
}

bool SafeFileWriter::open()
{
    const bool save = m_purpose == Purpose::Save;
    const QFileInfo info(m_path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    m_name = QFile::encodeName(info.fileName());
    // The folder is opened once, and the file is looked at, made and renamed relative to it.
    // A working copy's folder must be a real one: a link in its place is not followed.
    m_folder =
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (save ? 0 : O_NOFOLLOW));
    if (m_folder < 0) {
        return systemFailed();
    }
    struct stat target {};
    const bool exists = ::fstatat(m_folder, m_name.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        return systemFailed();
    }
    const bool regular = exists && S_ISREG(target.st_mode);
    if (exists && !regular && (save || !S_ISLNK(target.st_mode))) {
        return fail(notRegular(target.st_mode));
    }
    // A new file beside the old one: made here, never found (a link at its name fails it).
    // It starts for its owner alone when it is to take the rights of a file it replaces, so
    // that nobody opens it meanwhile with rights the replaced file did not give.
    const mode_t made = save && !regular ? 0666 : S_IRUSR | S_IWUSR;
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_temporary = temporaryName();
        m_fd = ::openat(m_folder, m_temporary.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, made);
        if (m_fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_fd < 0) {
        const int why = errno;
        m_temporary.clear();
        // A folder that cannot be written over a file that can: the file is written in place.
        if (save && regular && (why == EACCES || why == EPERM) && openInPlace()) {
            m_pending.reserve(kPieceBytes);
            return true;
        }
        if (m_failed) {
            return false;
        }
        errno = why;
        return systemFailed();
    }
    if (save && regular && !keepRightsOf(m_name)) {
        return false;
    }
    m_pending.reserve(kPieceBytes);
    return true;
}

// The new file takes the owner, group and permission bits of the one it replaces as far as
// the system lets it; a group that cannot be kept gets no rights. Set-id bits are not kept.
bool SafeFileWriter::keepRightsOf(const QByteArray& name)
{
    struct stat target {};
    struct stat made {};
    if (::fstatat(m_folder, name.constData(), &target, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(m_fd, &made) != 0) {
        return systemFailed();
    }
    mode_t mode = target.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    if (made.st_uid != target.st_uid || made.st_gid != target.st_gid) {
        if (::fchown(m_fd, target.st_uid, target.st_gid) != 0) {
            (void)::fchown(m_fd, uid_t(-1), target.st_gid);
        }
        if (::fstat(m_fd, &made) != 0) {
            return systemFailed();
        }
        if (made.st_gid != target.st_gid) {
            mode &= ~mode_t(S_IRWXG);
        }
    }
    if (::fchmod(m_fd, mode) != 0) {
        return systemFailed();
    }
    return true;
}

namespace {

// Opens `name` (relative to `folder`) with `flags` when it is a regular file, and only then;
// a symbolic link at the name is followed only with `followLinks`. Where the system can open a name
// without opening the file behind it (O_PATH), what is there is looked at first, so that a device
// is never opened (opening a serial line raises its control lines) and a named pipe never waited
// for; what was opened is checked again all the same. -1 with `refused` saying why for what is
// not a regular file; -1 with errno set (and `refused` left empty) when the system says no.
int openRegularAt(int folder, const char* name, int flags, QString* refused,
                  bool followLinks = false)
{
    flags |= O_NOCTTY | O_CLOEXEC;
    const int noFollow = followLinks ? 0 : O_NOFOLLOW;
    struct stat opened {};
    int fd = -1;
#ifdef O_PATH
    const int found = ::openat(folder, name, O_PATH | noFollow | O_CLOEXEC);
    if (found < 0) {
        return -1;
    }
    if (::fstat(found, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(found);
        *refused = notRegular(opened.st_mode);
        return -1;
    }
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", found);
    fd = ::open(proc, flags);
    const int why = errno;
    ::close(found);
    if (fd < 0 && why != ENOENT) {
        errno = why;
        return -1;
    }
#endif
    if (fd < 0) {
        // No /proc: the name is opened, without waiting for a pipe's reader, then checked.
        fd = ::openat(folder, name, flags | noFollow | O_NONBLOCK);
        if (fd < 0) {
            return -1;
        }
    }
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        *refused = notRegular(opened.st_mode);
        return -1;
    }
    const int set = ::fcntl(fd, F_GETFL);
    if (set >= 0 && (set & O_NONBLOCK) != 0) {
        ::fcntl(fd, F_SETFL, set & ~O_NONBLOCK);
    }
    return fd;
}

} // namespace

// Opens the target itself for writing; what is at the name is checked before anything is
// written.
bool SafeFileWriter::openInPlace()
{
    QString refused;
    m_fd = openRegularAt(m_folder, m_name.constData(), O_WRONLY, &refused);
    if (m_fd < 0) {
        return refused.isEmpty() ? false : fail(refused);
    }
    m_inPlace = true;
    if (::ftruncate(m_fd, 0) != 0) {
        return systemFailed();
    }
    m_truncated = true;
    return true;
}

bool SafeFileWriter::writeOut(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return systemFailed();
        }
        done += qsizetype(written);
    }
    return true;
}

bool SafeFileWriter::commit()
{
    if (m_failed || m_fd < 0 || !writePending()) {
        return false;
    }
    if (m_purpose == Purpose::Save && ::fsync(m_fd) != 0) {
        return systemFailed();
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        return systemFailed();
    }
    // The rename replaces whatever has that name now, a link included, and never follows it.
    if (!m_inPlace &&
        ::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0) {
        return systemFailed();
    }
    m_temporary.clear();
    ::close(m_folder);
    m_folder = -1;
    return true;
}

bool SafeFileWriter::fail(const QString& reason)
{
    if (!m_failed && !reason.isNull()) {
        m_failed = true;
        m_error = m_truncated ? reason + QLatin1String(kPartWritten) : reason;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder >= 0) {
        if (!m_temporary.isEmpty()) {
            ::unlinkat(m_folder, m_temporary.constData(), 0);
            m_temporary.clear();
        }
        ::close(m_folder);
        m_folder = -1;
    }
    return false;
}

bool openRegularFile(QFile& file, const QByteArray& path)
{
    if (path.isEmpty()) {
        return false;
    }
    // A file chosen through a link is read: the link is the operator's own way to it.
    QString refused;
    const int fd = openRegularAt(AT_FDCWD, path.constData(), O_RDONLY, &refused, true);
    if (fd < 0) {
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

AppendFile::~AppendFile()
{
    close();
}

bool AppendFile::open(const QString& path)
{
    close();
    m_error.clear();
    const QByteArray name = QFile::encodeName(path);
    constexpr int kAppend = O_WRONLY | O_APPEND;
    QString refused;
    // A new file is made here, never found (O_EXCL: a link at the name, even to nothing, is
    // there already); one that is there is opened only when it is a regular file. A name that
    // comes or goes between the two is looked at again.
    for (int attempt = 0; attempt < 8 && m_fd < 0 && refused.isEmpty(); ++attempt) {
        m_fd = ::open(name.constData(),
                      kAppend | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (m_fd >= 0 || errno != EEXIST) {
            break;
        }
        m_fd = openRegularAt(AT_FDCWD, name.constData(), kAppend, &refused);
        if (m_fd < 0 && errno != ENOENT) {
            break;
        }
    }
    if (m_fd < 0) {
        m_error = refused.isEmpty() ? qt_error_string(errno) : refused;
        return false;
    }
    return true;
}

bool AppendFile::isOpen() const
{
    return m_fd >= 0;
}

bool AppendFile::write(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t written = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            m_error = qt_error_string(written < 0 ? errno : EIO);
            return false;
        }
        done += qsizetype(written);
    }
    return m_fd >= 0;
}

void AppendFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void makePrivateFolders(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    qsizetype from = 1;
    while (from <= clean.size()) {
        qsizetype end = clean.indexOf(QLatin1Char('/'), from);
        if (end < 0) {
            end = clean.size();
        }
        const QByteArray part = QFile::encodeName(clean.left(end));
        ::mkdir(part.constData(), S_IRWXU); // an existing folder stays as it is
        from = end + 1;
    }
}

#else

SafeFileWriter::SafeFileWriter(const QString& path, Purpose purpose)
    : m_path(path), m_purpose(purpose), m_file(path)
{
}

// A file not committed is dropped with its temporary file.
SafeFileWriter::~SafeFileWriter() = default;

bool SafeFileWriter::open()
{
    const bool save = m_purpose == Purpose::Save;
    const QFileInfo info(m_path);
    if (!save) {
        const QFileInfo folder(info.absolutePath());
        if (folder.isSymLink() || !folder.isDir()) {
            return fail(QStringLiteral("the folder is not a real folder"));
        }
    }
    // QSaveFile would write to a link's target.
    if (info.isSymLink()) {
        if (save) {
            return fail(QStringLiteral("it is a symbolic link"));
        }
        QFile::remove(m_path);
    } else if (info.exists() && !info.isFile()) {
        return fail(QStringLiteral("it is not a regular file"));
    }
    // A save into a folder that cannot be written goes into the file itself, as on Unix.
    m_file.setDirectWriteFallback(save);
    // Unbuffered: each write reaches the system at once, and its failure carries the reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail(m_file.errorString());
    }
    if (!save) {
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_pending.reserve(kPieceBytes);
    return true;
}

bool SafeFileWriter::writeOut(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = m_file.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return fail(m_file.errorString());
        }
        done += qsizetype(written);
    }
    return true;
}

bool SafeFileWriter::commit()
{
    if (m_failed || !writePending()) {
        return false;
    }
    if (!m_file.commit()) {
        return fail(m_file.errorString());
    }
    return true;
}

bool SafeFileWriter::fail(const QString& reason)
{
    if (!m_failed) {
        m_failed = true;
        m_error = reason;
    }
    if (m_file.isOpen()) {
        m_file.cancelWriting();
        (void)m_file.commit(); // refused after the cancel: the temporary file goes
    }
    return false;
}

bool openRegularFile(QFile& file, const QByteArray& path)
{
    if (path.isEmpty()) {
        return false;
    }
    file.setFileName(QFile::decodeName(path));
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

AppendFile::~AppendFile() = default;

bool AppendFile::open(const QString& path)
{
    close();
    m_error.clear();
    const QFileInfo info(path);
    if (info.isSymLink()) {
        m_error = QStringLiteral("it is a symbolic link");
        return false;
    }
    if (info.exists() && !info.isFile()) {
        m_error = info.isDir() ? QStringLiteral("it is a folder")
                               : QStringLiteral("it is not a regular file");
        return false;
    }
    m_file.setFileName(path);
    // Unbuffered: each write reaches the system at once, and its failure carries the reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool AppendFile::isOpen() const
{
    return m_file.isOpen();
}

bool AppendFile::write(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (m_file.isOpen() && done < bytes.size()) {
        const qint64 written = m_file.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            m_error = m_file.errorString();
            return false;
        }
        done += qsizetype(written);
    }
    return m_file.isOpen();
}

void AppendFile::close()
{
    m_file.close();
}

void makePrivateFolders(const QString& folder)
{
    QDir().mkpath(folder);
}

#endif

} // namespace vorel
