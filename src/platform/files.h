#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#ifndef Q_OS_UNIX
#include <QFile>
#include <QSaveFile>
#endif

class QFile;

namespace vorel {

// Writes a file the program makes: the saved log, the line monitor's record, the working copy
// of an upload. Nothing is ever written through a symbolic link, and nothing the program
// writes is more readable than what it replaces or was made from.
//
// The bytes go to a new file with a short temporary name beside the target, which takes the
// target's place on commit: a failure at any step leaves an earlier file of that name as it
// was, and nothing of the new one. Only a regular file is replaced: a device, a named pipe, a
// socket or a folder at the name is refused with the reason, and stays as it was. The bytes are
// gathered and written in large pieces; a write that the system cuts short goes on with the
// rest until the system refuses, so that a failure names the system's own reason ("No space
// left on device").
class SafeFileWriter {
public:
    enum class Purpose {
        // A file the operator chose. A symbolic link at the name is refused. A file that is
        // replaced keeps its permissions (and, where the system lets the program keep them,
        // its owner and group; a group that cannot be kept loses its rights). A new file gets
        // the usual rights (0666 less the umask). The file is synced before it takes the
        // place. When the folder cannot be written but the file can, the file is written in
        // place, as an editor does: that is not whole-or-nothing (a failure part-way leaves
        // the file holding only a part), and errorString() says so.
        Save,
        // A working copy: for its owner alone (0600) whatever was there before. The folder
        // must be a real folder (not a link to one), opened once; a symbolic link at the
        // name is replaced by the copy, never followed. Never written in place, not synced.
        PrivateCopy,
    };

    explicit SafeFileWriter(const QString& path, Purpose purpose = Purpose::Save);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    bool open();
    bool write(QByteArrayView bytes);
    // Writes what is gathered and puts the file in place.
    bool commit();
    // Why the step that failed did.
    QString errorString() const { return m_error; }
    // Whether the file is written in place (Save, a folder that cannot be written).
    bool writesInPlace() const { return m_inPlace; }

private:
    bool writePending();
    bool writeOut(QByteArrayView bytes);
    bool fail(const QString& reason);

    QString m_path;
    Purpose m_purpose;
#ifdef Q_OS_UNIX
    bool systemFailed();
    bool openInPlace();
    bool keepRightsOf(const QByteArray& name);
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
    bool m_inPlace = false;
    bool m_truncated = false;
};

// Opens `path` (the system's bytes of it) for reading when it is a regular file, and only
// then. A name that is a device is not opened at all (opening some devices does something: a
// serial line raises its control lines); the opening never waits and never makes a terminal
// the program's own, and what was opened is checked, so a named pipe or a device put at the
// name meanwhile is refused.
bool openRegularFile(QFile& file, const QByteArray& path);

// A file the program appends to as it goes, line by line for as long as a record runs. An
// existing regular file is appended to as it is (its rights stay); a missing one is made with
// the rights a save gives a new file (0666 less the umask). Nothing else is opened, nor written
// through: a symbolic link at the name, a named pipe, a device, a socket or a folder is refused
// with the reason a save gives ("it is a named pipe, not a regular file"), at once (a pipe is
// not waited for) and without opening what is behind the name. Each write is handed to the
// system at once, whole: one that the system cuts short goes on with the rest until the system
// refuses, so that a failure names the system's own reason ("No space left on device").
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool open(const QString& path);
    bool isOpen() const;
    bool write(QByteArrayView bytes);
    void close();
    // Why the step that failed did.
    QString errorString() const { return m_error; }

private:
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    QFile m_file;
#endif
    QString m_error;
};

// Makes `folder` and the folders above it that are missing, each for its owner alone; an
// existing folder stays as it is.
void makePrivateFolders(const QString& folder);

} // namespace vorel
