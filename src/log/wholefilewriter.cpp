#include "log/wholefilewriter.h"

#include <QFileInfo>

namespace vorel {

namespace {

// Bytes gathered before they are written.
constexpr qsizetype kPieceBytes = qsizetype(64) * 1024;

} // namespace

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

bool WholeFileWriter::write(QByteArrayView bytes)
{
    if (m_failed) {
        return false;
    }
    m_pending.append(bytes);
    return m_pending.size() < kPieceBytes || writePending();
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

} // namespace vorel
