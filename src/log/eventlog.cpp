#include "log/eventlog.h"

#include "app/platformservices.h"
#include "log/logconstants.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

#include <utility>

namespace vorel {

namespace {

using namespace vorel::log;

// The pane shows the log one text line per log line. A CR or LF inside a message would
// start a new visible line, and other control bytes would show as nothing or as a missing
// glyph, so every control character 0-31 and DEL show as their control picture
// (byte 16 as U+2410 "DLE" symbol, a CR as U+240D). The log text itself keeps the bytes.
QString forDisplay(QStringView message)
{
    QString shown;
    shown.reserve(message.size());
    for (const QChar ch : message) {
        const char16_t code = ch.unicode();
        if (code <= kLastC0Control) {
            shown += QChar(char16_t(kControlPicturesBase + code));
        } else if (code == kDelete) {
            shown += QChar(kDeletePicture);
        } else {
            shown += ch;
        }
    }
    return shown;
}

} // namespace

QString formatLogLine(const QTime& time, const QString& message)
{
    return QLatin1String(kStampOpen) + time.toString(QLatin1String(kStampFormat)) +
           QLatin1String(kStampClose) + message + QLatin1String(kLineEnd);
}

EventLog::EventLog(QPlainTextEdit& view, PlatformServices& services, ReportDecoder decode)
    : m_view(view), m_services(services), m_decode(std::move(decode))
{
    // The log starts empty; the pane only ever grows by appending, so an undo history would
    // keep a second copy of every line.
    m_view.clear();
    m_view.setReadOnly(true);
    m_view.document()->setUndoRedoEnabled(false);
}

void EventLog::writeLog(const QString& text, bool isPrinterReport)
{
    const QString message = m_decode ? m_decode(text, isPrinterReport) : text;
    const QString line = formatLogLine(m_services.now().time(), message);
    m_text += line;

    // The pane's document holds each log line as one block and ends with an empty block
    // standing for the final line feed. The new line goes into that empty block and a new
    // empty block follows; earlier blocks are not touched, so a line costs the same however
    // long the log has grown.
    QTextCursor cursor(m_view.document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(forDisplay(QStringView(line).chopped(qsizetype(sizeof kLineEnd) - 1)));
    cursor.insertBlock();
    cursor.endEditBlock();

    // The caret just before the final line feed: the end of the line just written.
    cursor.movePosition(QTextCursor::PreviousCharacter);
    m_view.setTextCursor(cursor);
    m_view.ensureCursorVisible();
}

void EventLog::askAndClear()
{
    if (!m_services.question(QLatin1String(kClearTitle), QLatin1String(kClearText))) {
        return;
    }
    m_text.clear();
    m_view.clear(); // keeps the undo stack off
}

} // namespace vorel
