#include "printer/memorycommands.h"

#include "link/exchange.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "printer/fgl.h"
#include "printer/printersession.h"

namespace vorel {

namespace {

// A two-line question is joined by carriage return and line feed.
constexpr char kQuestionLineBreak[] = "\r\n";

// Clear memory: every user font and logo.
constexpr char kClearTitle[] = "Clear all memory?";
constexpr char kClearFirstLine[] = "This will delete all fonts and logos in Boca's memory!";
constexpr char kClearSecondLine[] = "Clear memory?";
constexpr char kClearLogLine[] = "> Memory cleared!";

// Delete all user fonts.
constexpr char kFontsTitle[] = "Delete all TTF fonts?";
constexpr char kFontsFirstLine[] = "This will delete all TrueType fonts in Boca's memory!";
constexpr char kFontsSecondLine[] = "Delete all TrueType Fonts?";
constexpr char kFontsLogLine[] = "> All TTF fonts were deleted!";

// Delete all user logos.
constexpr char kLogosTitle[] = "Delete all logos?";
constexpr char kLogosFirstLine[] = "This will delete all logos in Boca's memory!";
constexpr char kLogosSecondLine[] = "Delete all logos?";
constexpr char kLogosLogLine[] = "> All logos were deleted!";

} // namespace

void MemoryCommands::run(const Row& row)
{
    const QString text = QLatin1String(row.firstLine) + QLatin1String(kQuestionLineBreak) +
                         QLatin1String(row.secondLine);
    // Yes deletes: Enter alone must not.
    if (!m_services.questionDefaultNo(QLatin1String(row.title), text))
        return;
    const BusyPointer busy(m_services);
    // Nothing is trapped here: the buttons work only while the tab is enabled, that is while
    // the port is open. The printer's answer, if any, is not waited for.
    m_exchange.sendAndReceive(QByteArray(row.command), 0, 0);
    m_log.writeLog(QLatin1String(row.logLine), false);
    m_printerSession.refresh();
}

void MemoryCommands::deleteUserFonts()
{
    run({kFontsTitle, kFontsFirstLine, kFontsSecondLine, fgl::kDeleteFonts.text, kFontsLogLine});
}

void MemoryCommands::deleteUserLogos()
{
    run({kLogosTitle, kLogosFirstLine, kLogosSecondLine, fgl::kDeleteLogos.text, kLogosLogLine});
}

void MemoryCommands::clearMemory()
{
    run({kClearTitle, kClearFirstLine, kClearSecondLine, fgl::kDeleteAll.text, kClearLogLine});
}

} // namespace vorel
