#include "printer/printersession.h"

#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/linkview.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "printer/fgl.h"
#include "printer/printerinfo.h"

#include <QScopeGuard>

namespace vorel {

using namespace link;

void PrinterSession::connectPort()
{
    int error = kErrNone;
    QString message;
    try {
        m_connection.openChosenLink();
    } catch (const CommError& e) {
        error = e.number();
        message = e.message();
    }
    // The verification and the printer's information are waited for; the operator may end
    // the wait with Disconnect.
    const BusyPointer busy(m_services);
    if (error == kErrNone)
        m_view.showLinkOpening();
    m_connection.setMakingLink(true);
    const auto made = qScopeGuard([this] { m_connection.setMakingLink(false); });
    if (triage(error, message) == kVerifyTimedOut)
        logTimeout();
}

void PrinterSession::resumeLink()
{
    // As after Connect: the operator may end the wait with Disconnect.
    const BusyPointer busy(m_services);
    m_view.showLinkOpening();
    m_reconnecting = true;
    m_connection.setMakingLink(true);
    const auto made = qScopeGuard([this] {
        m_reconnecting = false;
        m_connection.setMakingLink(false);
    });
    // The printer that does not answer the check is said to have refused the reconnect.
    if (triage(kErrNone) == kVerifyTimedOut)
        m_log.writeLog(QStringLiteral("!! Reconnect on COM%1 failed: no answer at %2bps")
                           .arg(m_state.settings.commPort)
                           .arg(m_state.settings.baudRate),
                       false);
}

int PrinterSession::triage(int errorNumber, const QString& message)
{
    // A wait ended by the operator (Disconnect, Quit) ends the whole operation: the port is
    // closed already and nothing more is verified, shown or logged.
    try {
        return handleCommResult(errorNumber, message);
    } catch (const CommError& inner) {
        if (inner.number() == kErrClosedDuringExchange)
            return kErrNone;
        try {
            return handleCommResult(inner.number(), inner.message());
        } catch (const CommError& again) {
            m_connection.reportError(again.number(), again.message());
            return kErrNone;
        }
    }
}

void PrinterSession::logTimeout()
{
    m_log.writeLog(timeoutLine(m_state.settings), false);
    // Under RTS/CTS flow control a far end that holds CTS low gets nothing at all: the timeout
    // alone would not say so.
    if (m_exchange.timedOutOnLowCts())
        m_log.writeLog(ctsLowLine(m_state.settings), false);
}

bool PrinterSession::verify()
{
    const Reply reply = m_exchange.sendAndReceive(fgl::kStatusAndFirmware.bytes(), 13, 0);
    if (reply.timedOut()) {
        m_connection.closeConnection();
        return false;
    }
    const LinkSettings& ls = m_state.settings;
    m_view.setPrinterTabs(true);
    m_log.writeLog((m_reconnecting ? "> Reconnected on COM" : "> Connected on COM") +
                       QString::number(ls.commPort),
                   false);
    m_printerInfo.gatherBocaSettings();
    m_view.showConnected(ls);
    return true;
}

int PrinterSession::handleCommResult(int errorNumber, const QString& message)
{
    if (errorNumber == kErrNone || errorNumber == kErrDeviceNotOpen)
        return verify() ? kErrNone : kVerifyTimedOut;
    m_connection.reportError(errorNumber, message);
    return kErrNone;
}

void PrinterSession::refresh()
{
    const BusyPointer busy(m_services);
    int error = kErrNone;
    QString message;
    try {
        m_printerInfo.gatherBocaSettings();
    } catch (const CommError& e) {
        error = e.number();
        message = e.message();
    }
    if (triage(error, message) == kVerifyTimedOut)
        logTimeout();
}

} // namespace vorel
