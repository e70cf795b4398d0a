#include "link/connection.h"

#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "link/windowview.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "printer/printerinfo.h"

namespace vorel {

using namespace link;

QString catchAllLine(const QString& message)
{
    return "!! MSCOMM32 error " + message + " catched.";
}

void Connection::connectPort()
{
    LinkSettings& ls = m_state.settings;
    int error = kErrNone;
    QString message;
    try {
        ls = m_view.chosenLink();
        m_port.setCommPort(ls.commPort);
        m_port.setSettings(ls);
        m_port.open();
    } catch (const CommError& e) {
        error = e.number();
        message = e.message();
    }
    // The verification and the printer's information are waited for; the operator may end
    // the wait with Disconnect.
    const BusyPointer busy(m_services);
    if (error == kErrNone && m_port.isOpen())
        m_view.showLinkOpening();
    if (triage(error, message) == kVerifyTimedOut)
        m_log.writeLog(timeoutLine(ls), false);
}

int Connection::triage(int errorNumber, const QString& message)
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
            reportOnly(again.number(), again.message());
            return kErrNone;
        }
    }
}

bool Connection::verify()
{
    const Reply reply = m_exchange.sendAndReceive(QByteArrayLiteral("<S2>"), 13, 0);
    if (reply.timedOut()) {
        closeConnection();
        return false;
    }
    const LinkSettings& ls = m_state.settings;
    m_view.setPrinterTabs(true);
    m_log.writeLog("> Connected on COM" + QString::number(ls.commPort), false);
    m_printerInfo.gatherBocaSettings();
    m_view.showConnected(ls);
    return true;
}

void Connection::reportOnly(int errorNumber, const QString& message)
{
    const QString n = QString::number(m_port.commPort());
    switch (errorNumber) {
    case kErrClosedDuringExchange:
        return; // the operator closed the port; closeConnection has said so
    case kErrNoSuchPort:
        m_log.writeLog("!! Non existing COM" + n + "!", false);
        return;
    case kErrPortInUse:
        m_log.writeLog("!! COM" + n + " already open!", false);
        return;
    case kErrRead:
    case kErrWrite:
        m_log.writeLog("!! Error reading from COM" + n, false);
        closeConnection();
        refreshSystem(kDefaultMaxPort, false);
        return;
    default:
        m_log.writeLog(catchAllLine(message), false);
        return;
    }
}

int Connection::handleCommResult(int errorNumber, const QString& message)
{
    if (errorNumber == kErrNone || errorNumber == kErrDeviceNotOpen)
        return verify() ? kErrNone : kVerifyTimedOut;
    reportOnly(errorNumber, message);
    return kErrNone;
}

void Connection::closeConnection()
{
    if (!m_port.isOpen())
        return;
    m_port.close();
    m_log.writeLog("> Disconnected from COM" + QString::number(m_port.commPort()), false);
    m_view.setPrinterTabs(false);
    m_view.showNotConnected();
    m_state.firmwareModel.clear();
    m_state.firmwareRevision.clear();
    m_state.freeMemory = 0;
}

void Connection::refresh()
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
        m_log.writeLog(timeoutLine(m_state.settings), false);
}

void Connection::refreshSystem(int maxPort, bool lenient)
{
    if (m_port.isOpen()) {
        const QString text = "This will end the connection on COM" +
                             QString::number(m_port.commPort()) + "." + "\r\n" + "Continue?";
        if (!m_services.question(QStringLiteral("Warning!"), text))
            return;
    }
    closeConnection();
    m_log.writeLog(QStringLiteral("> Refreshing commport list..."), false);
    m_portList.scanCommPorts(maxPort, lenient);
}

void Connection::refreshSystemMouseUp(int modifiers)
{
    const bool alt = modifiers & 4;
    const int maxPort = !alt && (modifiers & 1) ? kWideMaxPort : kDefaultMaxPort;
    const bool lenient = !alt && (modifiers & 2);
    refreshSystem(maxPort, lenient);
}

void Connection::onPortLost()
{
    // A waiting exchange meets the failure itself on its next read and hands it on.
    if (m_exchange.waiting() || !m_port.isOpen())
        return;
    triage(kErrRead, QString());
}

} // namespace vorel
