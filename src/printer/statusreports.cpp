#include "printer/statusreports.h"

#include "app/session.h"
#include "link/linkconstants.h"
#include "printer/consoleconstants.h"

namespace vorel {

void StatusReports::onCommEvent(int code)
{
    // While an exchange runs the bytes are its reply; they stay in the port for it.
    if (s.state.exchangeBusy)
        return;
    if (code != link::kEventReceive)
        return;
    // A closed port has nothing to report (an event queued before it was closed).
    if (!s.port.isOpen())
        return;

    // Everything that arrives within about 600 ms is one report. The sleep blocks: nothing
    // else runs meanwhile.
    QString text;
    try {
        for (int read = 0; read < console::kReportReads; ++read) {
            text += s.port.input();
            s.services.sleepMs(console::kReportPauseMs);
        }
    } catch (const CommError& e) {
        s.connection.triage(e.number(), e.message());
        return;
    }
    s.log.writeLog(text, true);
}

} // namespace vorel
