#include "log/eventlog.h"

#include "app/platformservices.h"
#include "log/logconstants.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTime>

#include <array>
#include <iterator>

namespace vorel {

namespace {

using namespace vorel::log;

// The message of each single status byte, indexed by its code; null where the printer's
// byte has no message (it is then logged as the raw character).
constexpr std::array<const char*, kStatusTableSizeCodes> kStatusMessages = {
    nullptr,                          // 0
    nullptr,                          // 1
    nullptr,                          // 2
    "!! PAPER JAM PATH1",             // 3
    "!! PAPER JAM PATH2",             // 4
    "<< TEST BUTTON TICKET ACK",      // 5
    "<< TICKET ACK",                  // 6
    "!! WRONG FILE ID DURING UPDATE", // 7
    "!! INVALID CHECKSUM",            // 8
    "<< VALID CHECKSUM",              // 9
    "!! OUT OF PAPER PATH1",          // 10
    "!! OUT OF PAPER PATH2",          // 11
    "<< PAPER LOADED PATH1",          // 12
    "<< PAPER LOADED PATH2",          // 13
    nullptr,                          // 14
    "!! LOW PAPER",                   // 15
    "!! OUT OF PAPER",                // 16
    "<< BOCA READY",                  // 17
    "<< BOCA POWERED ON",             // 18
    "<< X-OFF RECEIVED",              // 19
    "!! BAD FLASH MEMORY",            // 20
    "!! NAK - ILLEGAL COMMAND?",      // 21
    nullptr,                          // 22
    nullptr,                          // 23
    "!! PAPER JAM",                   // 24
    "!! ILLEGAL DATA (BAD SYNTAX?)",  // 25
    "!! POWERUP PROBLEM",             // 26
    nullptr,                          // 27
    "!! DOWNLOADING ERROR (LOGO?)",   // 28
    "!! CUTTER JAM",                  // 29
    "!! CUTTER JAM ON PATH1",         // 30
    "!! CUTTER JAM ON PATH2",         // 31
};

// Two bytes that the printer sends together for one event. The entries are tried in this
// order, each on the text as the previous one left it.
struct StatusPair {
    char16_t first;
    char16_t second;
    const char* message;
};

constexpr StatusPair kStatusPairs[] = {
    {kPoweredOnByte, kOutOfPaperByte, "<< LOADING PAPER"},
    {kOutOfPaperByte, kXoffReceivedByte, "!! PAPER REMOVED!"},
};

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

QString decodeReport(const QString& text, bool isPrinterReport)
{
    if (text.size() == 1 && isPrinterReport) {
        const int code = text.at(0).unicode();
        const char* message = code < kStatusTableSizeCodes ? kStatusMessages[code] : nullptr;
        const QString decoded = message ? QString::fromLatin1(message) : text;
        return decoded + QLatin1String(" (") + QString::number(code) + QLatin1Char(')');
    }
    if (text.size() == 2) {
        QString decoded = text;
        for (const StatusPair& pair : kStatusPairs) {
            if (decoded.size() == 2 && decoded.at(0) == QChar(pair.first) &&
                decoded.at(1) == QChar(pair.second)) {
                decoded = QString::fromLatin1(pair.message);
            }
        }
        return decoded;
    }
    return text;
}

QString formatLogLine(const QTime& time, const QString& message)
{
    return QLatin1String(kStampOpen) + time.toString(QLatin1String(kStampFormat)) +
           QLatin1String(kStampClose) + message + QLatin1String(kLineEnd);
}

EventLog::EventLog(QTextEdit& view, PlatformServices& services)
    : m_view(view), m_richView(&view), m_services(services)
{
    m_richView->setAcceptRichText(false);
    init();
}

EventLog::EventLog(QPlainTextEdit& view, PlatformServices& services)
    : m_view(view), m_plainView(&view), m_services(services)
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
    const QString message = decodeReport(text, isPrinterReport);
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
