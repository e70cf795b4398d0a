#include "printer/memorycommands.h"

#include "app/session.h"
#include "printer/memoryconstants.h"

namespace vorel {

using namespace memory;

void MemoryCommands::run(const Row& row)
{
    const QString text = QLatin1String(row.firstLine) + QLatin1String(kQuestionLineBreak) +
                         QLatin1String(row.secondLine);
    // Yes deletes: Enter alone must not.
    if (!s.services.questionDefaultNo(QLatin1String(row.title), text))
        return;
    const BusyPointer busy(s.services);
    // Nothing is trapped here: the buttons work only while the tab is enabled, that is while
    // the port is open. The printer's answer, if any, is not waited for.
    s.exchange.sendAndReceive(QLatin1String(row.command), 0, 0);
    s.log.writeLog(QLatin1String(row.logLine), false);
    s.connection.refresh();
}

void MemoryCommands::deleteUserFonts()
{
    run({kFontsTitle, kFontsFirstLine, kFontsSecondLine, kFontsCommand, kFontsLogLine});
}

void MemoryCommands::deleteUserLogos()
{
    run({kLogosTitle, kLogosFirstLine, kLogosSecondLine, kLogosCommand, kLogosLogLine});
}

void MemoryCommands::clearMemory()
{
    run({kClearTitle, kClearFirstLine, kClearSecondLine, kClearCommand, kClearLogLine});
}

} // namespace vorel
