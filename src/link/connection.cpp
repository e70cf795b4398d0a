#include "link/connection.h"

#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/linkview.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"

namespace vorel {

using namespace link;

QString catchAllLine(const QString& message)
{
    return "!! MSCOMM32 error " + message + " catched.";
}

void Connection::openChosenLink()
{
    LinkSettings& ls = m_state.settings;
    ls = m_view.chosenLink();
    m_port.setCommPort(ls.commPort);
    m_port.setSettings(ls);
    m_port.open();
}

void Connection::reportError(int errorNumber, const QString& message)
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

void Connection::closeConnection()
{
    if (!m_port.isOpen())
        return;
    m_port.close();
    m_log.writeLog("> Disconnected from COM" + QString::number(m_port.commPort()), false);
    m_view.setPrinterTabs(false);
    m_view.showNotConnected();
    if (m_closed)
        m_closed();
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
    reportError(kErrRead, QString());
}

} // namespace vorel
