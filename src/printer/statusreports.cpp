#include "printer/statusreports.h"

#include "link/connection.h"
#include "link/linkstate.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "link/linkconstants.h"
#include "printer/consoleconstants.h"

namespace vorel {

void StatusReports::onCommEvent(int code)
{
    // While an exchange runs the bytes are its reply; they stay in the port for it.
    if (m_state.exchangeBusy)
        return;
    if (code != link::kEventReceive)
        return;
    // A closed port has nothing to report (an event queued before it was closed).
    if (!m_port.isOpen())
        return;
    // A report is being collected: what arrives now is read into it.
    if (m_collecting)
        return;

    // Everything that arrives within about 600 ms is one report. The window's events run
    // during the pauses (it paints and answers keys; Disconnect and Quit get through), but
    // nothing is written and no other operator action starts meanwhile.
    struct Collecting {
        bool& on;
        explicit Collecting(bool& flag) : on(flag) { on = true; }
        ~Collecting() { on = false; }
    } collecting(m_collecting);
    QByteArray bytes;
    try {
        for (int read = 0; read < console::kReportReads; ++read) {
            bytes += m_port.input();
            m_services.pauseMs(console::kReportPauseMs);
            if (!m_port.isOpen())
                break; // closed by the operator in the pause: what came is still the printer's
        }
    } catch (const CommError& e) {
        m_connection.triage(e.number(), e.message());
        return;
    }
    if (!m_port.isOpen()) {
        if (!bytes.isEmpty())
            m_log.writeLog(QString::fromLatin1(bytes), true);
        return;
    }
    m_log.writeLog(QString::fromLatin1(bytes), true);
    // Bytes that came in the last pause, after the last read, raised no event of their own
    // (the port tells of new bytes once, and this report was taking them): they make the
    // next report, as they would had their event waited.
    m_port.raiseReceiveIfWaiting();
}

} // namespace vorel
