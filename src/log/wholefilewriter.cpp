#include "log/wholefilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorel {

namespace {

// Bytes gathered before they are written.
constexpr qsizetype kPieceBytes = qsizetype(64) * 1024;

} // namespace

bool WholeFileWriter::write(QByteArrayView bytes)
{
    if (m_failed) {
        return false;
    }
    m_pending.append(bytes);
    return m_pending.size() < kPieceBytes || writePending();
}

#ifdef Q_OS_UNIX

WholeFileWriter::WholeFileWriter(const QString& path) : m_path(path) {}

// A file not committed is dropped with its temporary file.
WholeFileWriter::~WholeFileWriter()
{
    (void)fail(QString());
}

bool WholeFileWriter::systemFailed(const char* step)
{
    Q_UNUSED(step);
    return fail(qt_error_string(errno));
}

bool WholeFileWriter::open()
{
    const QFileInfo info(m_path);
    if (info.isSymLink()) {
        return fail(QStringLiteral("it is a symbolic link"));
    }
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    m_name = QFile::encodeName(info.fileName());
    m_folder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        return systemFailed("open the folder");
    }
    // A new file beside the old one: made here, never found (a link at its name fails it).
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_temporary = "." + m_name + ".part" + QByteArray::number(::getpid()) + "-" +
                      QByteArray::number(attempt);
        m_fd = ::openat(m_folder, m_temporary.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_fd < 0) {
        m_temporary.clear();
        return systemFailed("create");
    }
    m_pending.reserve(kPieceBytes);
    return true;
}

bool WholeFileWriter::writePending()
{
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const ssize_t written =
            ::write(m_fd, m_pending.constData() + done, size_t(m_pending.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return systemFailed("write");
        }
        done += qsizetype(written);
    }
    m_pending.resize(0);
    return true;
}

bool WholeFileWriter::commit()
{
    if (m_failed || m_fd < 0 || !writePending()) {
        return false;
    }
    if (::fsync(m_fd) != 0) {
        return systemFailed("sync");
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        return systemFailed("close");
    }
    // The rename replaces whatever has that name now, a link included, and never follows it.
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0) {
        return systemFailed("rename");
    }
    m_temporary.clear();
    ::close(m_folder);
    m_folder = -1;
    return true;
}

bool WholeFileWriter::fail(const QString& reason)
{
    if (!m_failed && !reason.isNull()) {
        m_failed = true;
        m_error = reason;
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

#else

WholeFileWriter::WholeFileWriter(const QString& path) : m_file(path) {}

// A file not committed is dropped with its temporary file.
WholeFileWriter::~WholeFileWriter() = default;

bool WholeFileWriter::open()
{
    // QSaveFile would write to a link's target.
    if (QFileInfo(m_file.fileName()).isSymLink()) {
        return fail(QStringLiteral("it is a symbolic link"));
    }
    m_file.setDirectWriteFallback(false);
    // Unbuffered: each write reaches the system at once, and its failure carries the reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail(m_file.errorString());
    }
    m_pending.reserve(kPieceBytes);
    return true;
}

bool WholeFileWriter::writePending()
{
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const qint64 written =
            m_file.write(m_pending.constData() + done, m_pending.size() - done);
        if (written <= 0) {
            return fail(m_file.errorString());
        }
        done += qsizetype(written);
    }
    m_pending.resize(0);
    return true;
}

bool WholeFileWriter::commit()
{
    if (m_failed || !writePending()) {
        return false;
    }
    if (!m_file.commit()) {
        return fail(m_file.errorString());
    }
    return true;
}

bool WholeFileWriter::fail(const QString& reason)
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

#endif

} // namespace vorel
