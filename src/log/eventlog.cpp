#include "log/eventlog.h"

#include "platform/platformservices.h"
#include "log/logconstants.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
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

EventLog::EventLog(QTextEdit& view, PlatformServices& services, ReportDecoder decode)
    : m_view(view), m_richView(&view), m_services(services), m_decode(std::move(decode))
{
    m_richView->setAcceptRichText(false);
    init();
}

EventLog::EventLog(QPlainTextEdit& view, PlatformServices& services, ReportDecoder decode)
    : m_view(view), m_plainView(&view), m_services(services), m_decode(std::move(decode))
{
    init();
}

void EventLog::init()
{
    // The log starts empty; the pane only ever grows by appending, so an undo history would
    // keep a second copy of every line.
    clearView();
    if (m_richView != nullptr)
        m_richView->setReadOnly(true);
    else
        m_plainView->setReadOnly(true);
}

QTextDocument* EventLog::document() const
{
    return m_richView != nullptr ? m_richView->document() : m_plainView->document();
}

void EventLog::showCaret(const QTextCursor& cursor)
{
    if (m_richView != nullptr) {
        m_richView->setTextCursor(cursor);
        m_richView->ensureCursorVisible();
    } else {
        m_plainView->setTextCursor(cursor);
        m_plainView->ensureCursorVisible();
    }
}

void EventLog::clearView()
{
    if (m_richView != nullptr)
        m_richView->clear();
    else
        m_plainView->clear();
    document()->setUndoRedoEnabled(false);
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
    const QString shown = forDisplay(QStringView(line).chopped(qsizetype(sizeof kLineEnd) - 1));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // A hanging indent as wide as the time stamp: wrapped parts of the line start under the
    // message, never where a new line would.
    const qsizetype stampLength = shown.size() - message.size();
    const qreal indent =
        QFontMetricsF(m_view.font()).horizontalAdvance(shown.left(stampLength));
    QTextBlockFormat format = cursor.blockFormat();
    if (format.leftMargin() != indent || format.textIndent() != -indent) {
        format.setLeftMargin(indent);
        format.setTextIndent(-indent);
        cursor.setBlockFormat(format);
    }
    cursor.insertText(shown);
    cursor.insertBlock();
    cursor.endEditBlock();

    // The caret just before the final line feed: the end of the line just written.
    cursor.movePosition(QTextCursor::PreviousCharacter);
    showCaret(cursor);
}

void EventLog::askAndClear()
{
    if (!m_services.questionDefaultNo(QLatin1String(kClearTitle),
                                     QLatin1String(kClearText))) {
        return;
    }
    m_text.clear();
    clearView();
}

} // namespace vorel
