#pragma once

#include "log/logconstants.h"
#include "log/logstore.h"

#include <QString>

#include <functional>

class QTime;

namespace vorel {

class LogView;
class PlatformServices;

// The decoding step of the log: turns the text handed to writeLog into the message that the
// line shows (the session hands the printer's status decoding).
using ReportDecoder = std::function<QString(const QString& text, bool isPrinterReport)>;

// One log line: " [HH:MM:SS] " + message + CR LF.
QString formatLogLine(const QTime& time, const QString& message);

// Writes the log to `path` as savedText() gives it, through a temporary file that replaces it
// whole: a failed write leaves what was there, and nothing of the new file. A path that is a
// symbolic link is refused. On failure, `error` tells why, in the system's words.
bool saveLogFile(const LogStore& store, const QString& path, QString* error);

// The event log: every part of the program reports through writeLog. The lines are held once,
// in a LogStore; the pane (a LogView) shows them from there. The text is appended to, emptied
// by Clear, and bounded: past `keptCharacters` characters the oldest lines go, and the first
// line then says how many went, " [HH:MM:SS] … 120000 older lines dropped". After each line
// the pane's caret is at the end of that line and the line in view.
class EventLog {
public:
    // Without a decoder every message is logged as it is given.
    EventLog(LogView& view, PlatformServices& services, ReportDecoder decode = {},
             qsizetype keptCharacters = log::kMaxLogCharacters);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void writeLog(const QString& text, bool isPrinterReport = false);
    // The whole log text, exactly as the lines were written (CR LF line ends), built from the
    // store.
    QString text() const { return m_store.text(); }
    const LogStore& store() const { return m_store; }
    // The Clear button: asks, and empties the log on Yes.
    void askAndClear();
    // "Save log as…": asks for a file (a name with the date and time offered) and writes the
    // log there; a failure is logged as one error line.
    void askAndSave();

private:
    void dropOldestLines();

    LogView& m_view;
    PlatformServices& m_services;
    ReportDecoder m_decode;
    qsizetype m_keptCharacters;
    LogStore m_store;
    // Lines dropped since the log started or was cleared; while some were, the first line
    // says so.
    qint64 m_droppedLines = 0;
};

} // namespace vorel
