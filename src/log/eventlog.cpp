#include "log/eventlog.h"

#include "log/logconstants.h"
#include "log/logview.h"
#include "platform/files.h"
#include "platform/platformservices.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <utility>

namespace vorel {

using namespace vorel::log;

namespace {

// A line is " [" + stamp + "] " + message + CR LF; the stamp is the local time on the 24-hour
// clock, each field two digits with a leading zero.
constexpr char kStampFormat[] = "HH:mm:ss";
constexpr char kStampOpen[] = " [";
constexpr char kStampClose[] = "] ";

// The Clear button's question; its two lines are joined by CR LF.
constexpr char kClearTitle[] = "Clearing previous output?";
constexpr char kClearText[] = "This will clear all the previous output (log).\r\n"
                              "You sure want to do that?";

// "Save log as...": the dialog's title (its filter and default name are every log file's).
constexpr char kSaveTitle[] = "Save log as";
constexpr char kSaveFailed[] = "!! Log not saved to ";
// Lines of the log written to a file at a time.
constexpr qsizetype kSaveLinesAtATime = 4096;

// Past kMaxLogCharacters the oldest lines are dropped, an eighth of the bound at a time (so
// that a drop is rare and a line costs the same however long the program runs), and the first
// line says how many went: " [HH:MM:SS] " + kDroppedOpen + count (plain digits: 120000) +
// kDroppedLines.
constexpr qsizetype kDropFraction = 8;
constexpr char16_t kDroppedOpen[] = u"\u2026 ";
constexpr char kDroppedLines[] = " older lines dropped";
constexpr char kDroppedLine[] = " older line dropped";

} // namespace

QString formatLogLine(const QTime& time, const QString& message)
{
    return QLatin1String(kStampOpen) + time.toString(QLatin1String(kStampFormat)) +
           QLatin1String(kStampClose) + message + QLatin1String(kLineEnd);
}

bool saveLogFile(const LogStore& store, const QString& path, QString* error)
{
    SafeFileWriter file(path);
    bool ok = file.open();
    for (qsizetype line = 0; ok && line < store.lineCount(); line += kSaveLinesAtATime) {
        ok = file.write(
            store.savedText(line, std::min(line + kSaveLinesAtATime, store.lineCount())));
    }
    if (!ok || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

namespace {

// "… 120000 older lines dropped": the count in plain digits, as every number in the log.
QString droppedNote(qint64 lines)
{
    return QString::fromUtf16(kDroppedOpen) + QString::number(lines) +
           QLatin1String(lines == 1 ? kDroppedLine : kDroppedLines);
}

} // namespace

EventLog::EventLog(LogView& view, PlatformServices& services, ReportDecoder decode,
                   qsizetype keptCharacters)
    : m_view(view), m_services(services), m_decode(std::move(decode)),
      m_keptCharacters(keptCharacters)
{
    m_view.showStore(&m_store);
}

EventLog::~EventLog()
{
    m_view.showStore(nullptr);
}

void EventLog::writeLog(const QString& text, bool isPrinterReport)
{
    const QString message = m_decode ? m_decode(text, isPrinterReport) : text;
    const QString line = formatLogLine(m_services.now().time(), message);
    m_store.append(QStringView(line).chopped(qsizetype(sizeof kLineEnd) - 1));
    if (m_store.size() > m_keptCharacters) {
        dropOldestLines();
    }
    m_view.lineAppended();
}

void EventLog::dropOldestLines()
{
    // Down to seven eighths of the bound at once; the line just written always stays.
    const qsizetype cut = m_store.size() - (m_keptCharacters - m_keptCharacters / kDropFraction);
    const qsizetype lines = std::min(m_store.lineAt(cut - 1) + 1, m_store.lineCount() - 1);
    const qsizetype older = lines - (m_droppedLines > 0 ? 1 : 0); // the old note goes too
    if (older <= 0) {
        return;
    }
    m_droppedLines += older;
    const QString note = formatLogLine(m_services.now().time(), droppedNote(m_droppedLines));
    const qsizetype before = m_store.size();
    m_store.replaceFirstLines(lines, QStringView(note).chopped(qsizetype(sizeof kLineEnd) - 1));
    m_view.linesDropped(lines - 1, before - m_store.size());
}

void EventLog::askAndClear()
{
    if (!m_services.questionDefaultNo(QLatin1String(kClearTitle), QLatin1String(kClearText))) {
        return;
    }
    m_store.clear();
    m_droppedLines = 0;
    m_view.logCleared();
}

void EventLog::askAndSave()
{
    const QString name = m_services.now().toString(QLatin1String(kLogFileNameFormat));
    const QString path =
        m_services.saveFile(QLatin1String(kSaveTitle), name, QLatin1String(kLogFileFilter));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!saveLogFile(m_store, path, &error)) {
        writeLog(QLatin1String(kSaveFailed) + path + QLatin1String(": ") + error);
    }
}

} // namespace vorel
