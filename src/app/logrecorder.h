#pragma once

#include "platform/files.h"

#include <QObject>
#include <QString>

namespace vorel {

class EventLog;
class LogPane;
class PlatformServices;

// "Record to file…": from the moment it starts, every line of the log is appended to a file as
// it is written, in the form a saved log has (UTF-8, control characters as their pictures,
// CR LF), and handed to the system at once, line by line, so that what was logged is in the
// file even when the program ends abruptly. It goes on until it is stopped or the program
// ends; a write that fails (a full disk, a device gone) stops it with an error line. Only a
// regular file is recorded to (an existing one is appended to): a symbolic link, a named pipe,
// a device or a folder chosen as the file is refused with an error line, at once.
class LogRecorder : public QObject {
    Q_OBJECT

public:
    LogRecorder(EventLog& log, LogPane& pane, PlatformServices& services,
                QObject* parent = nullptr);
    ~LogRecorder() override;

    // The check: on asks for the file (none chosen: not on) and starts; off stops.
    void setRecording(bool on);
    bool isRecording() const { return m_file.isOpen(); }
    QString path() const { return m_path; }

signals:
    // Recording started or ended, by the operator or by a failure.
    void recordingChanged(bool on);

private:
    void start(const QString& path);
    void stop(const QString& line);
    void lineAdded(qsizetype line);

    EventLog& m_log;
    PlatformServices& m_services;
    AppendFile m_file;
    QString m_path;
};

} // namespace vorel
