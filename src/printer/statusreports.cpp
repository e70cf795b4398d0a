#include "printer/statusreports.h"

#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "printer/consoleconstants.h"
#include "printer/printersession.h"

namespace vorel {

void StatusReports::onCommEvent(int code)
{
    // While an exchange runs the bytes are its reply; they stay in the port for it.
    if (m_exchange.busy())
        return;
    if (code != link::kEventReceive)
        return;
    // A closed port has nothing to report (an event queued before it was closed).
    if (!m_port.isOpen())
        return;

    // Everything that arrives within about 600 ms is one report. The sleep blocks: nothing
    // else runs meanwhile.
    QByteArray bytes;
    try {
        for (int read = 0; read < console::kReportReads; ++read) {
            bytes += m_port.input();
            m_services.sleepMs(console::kReportPauseMs);
        }
    } catch (const CommError& e) {
        m_printerSession.triage(e.number(), e.message());
        return;
    }
    m_log.writeLog(QString::fromLatin1(bytes), true);
}

} // namespace vorel
