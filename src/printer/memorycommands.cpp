#include "printer/memorycommands.h"

#include "link/exchange.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "printer/memoryconstants.h"
#include "printer/printersession.h"

namespace vorel {

using namespace memory;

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
