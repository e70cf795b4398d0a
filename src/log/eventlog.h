#pragma once

#include <QString>

#include <functional>

class QPlainTextEdit;
class QTextCursor;
class QTextDocument;
class QTextEdit;
class QTime;
class QWidget;

namespace vorel {

class PlatformServices;

// The decoding step of the log: turns the text handed to writeLog into the message that the
// line shows (the session hands the printer's status decoding).
using ReportDecoder = std::function<QString(const QString& text, bool isPrinterReport)>;

// One log line: " [HH:MM:SS] " + message + CR LF.
QString formatLogLine(const QTime& time, const QString& message);

// The event log shown in the log pane: every part of the program reports through writeLog.
// The pane is read-only; the text is only ever appended to (or emptied by Clear) and the
// caret is left just before the final line feed, so the last line is in view. The pane shows
// control characters of a message as their Unicode control pictures (a CR as U+240D), so each
// log line stays one line on screen; text() keeps the characters themselves. In a QTextEdit
// pane a line too long for the pane wraps with its continuation indented under the message,
// past the time stamp (a plain-text pane has no indentation and wraps at its left edge).
class EventLog {
public:
    // Without a decoder every message is logged as it is given.
    EventLog(QTextEdit& view, PlatformServices& services, ReportDecoder decode = {});
    EventLog(QPlainTextEdit& view, PlatformServices& services, ReportDecoder decode = {});

    void writeLog(const QString& text, bool isPrinterReport = false);
    // The whole log text, exactly as the lines were written (CR LF line ends).
    const QString& text() const { return m_text; }
    // The Clear button: asks, and empties the log on Yes.
    void askAndClear();

private:
    void init();
    QTextDocument* document() const;
    void showCaret(const QTextCursor& cursor);
    void clearView();

    QWidget& m_view;
    QTextEdit* m_richView = nullptr;
    QPlainTextEdit* m_plainView = nullptr;
    PlatformServices& m_services;
    ReportDecoder m_decode;
    QString m_text;
};

} // namespace vorel
