#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

namespace vorel {

// Writes a file whole or not at all: the bytes go to a temporary file beside it, which takes
// its place on commit; a failure at any step leaves an earlier file of that name as it was,
// and nothing of the new one. A path that is a symbolic link is refused; one put there after
// that look is replaced by the renamed file, never written through (on Unix the temporary
// file is made new, without following a link, and renamed within the folder opened once). The bytes are gathered and written in large pieces; a write that
// the system cuts short goes on with the rest until the system refuses, so that a failure
// names the system's own reason ("No space left on device"), not "Unknown error".
class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString& path);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    bool open();
    bool write(QByteArrayView bytes);
    // Writes what is gathered and puts the file in place.
    bool commit();
    // Why the step that failed did.
    QString errorString() const { return m_error; }

private:
    bool writePending();
    bool fail(const QString& reason);

#ifdef Q_OS_UNIX
    bool systemFailed(const char* step);
    QString m_path;
    int m_folder = -1;
    int m_fd = -1;
    QByteArray m_name;
    QByteArray m_temporary;
#else
    QSaveFile m_file;
#endif
    QByteArray m_pending;
    QString m_error;
    bool m_failed = false;
};

} // namespace vorel
