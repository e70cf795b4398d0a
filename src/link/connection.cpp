/*
 * Opens and closes the serial link and keeps the log, the window and the stored settings in step
 * with it. Port errors come together in reportError; a read or write error there stores the link
 * in m_lost, closes it and scans the ports again. That stored link is what reopenLost later uses,
 * perhaps under another port number. Changes of the waiting state go through setPending, so the
 * window hears of each.
 */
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
    // The operator's choice replaces a reconnect that was due.
    setPending(false);
    LinkSettings& ls = m_state.settings;
    // The settings are stored before the port is tried, so they hold the operator's choice even
    // when opening fails.
    ls = m_view.chosenLink();
    m_port.setCommPort(ls.commPort);
    m_port.setSettings(ls);
    try {
        m_port.open();
    } catch (const CommError&) {
        logLockNotes();
        throw;
    }
    logLockNotes();
}

void Connection::logLockNotes()
{
    for (const QString& note : m_port.takeLockNotes())
        m_log.writeLog(note, false);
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
        // What holds it, when its locks tell.
        if (!m_port.lockRefusal().free())
            m_log.writeLog(QStringLiteral("!! COM%1 (%2) %3")
                               .arg(n, m_port.devicePath(), m_port.lockRefusal().refusal()),
                           false);
        return;
    case kErrRead:
    case kErrWrite:
        m_log.writeLog("!! Error reading from COM" + n, false);
        // This must come before the close: rememberLost keeps nothing once the port is no longer
        // open.
        rememberLost();
        closeConnection();
        // With the link already closed, refreshSystem scans without asking the operator.
        refreshSystem(kDefaultMaxPort, false);
        // The rescan shows whether the device went.
        if (m_lost.pending &&
            !m_port.portMap().isPresent(m_port.portMap().numberOf(m_lost.identity)))
            m_lost.seenGone = true;
        return;
    default:
        m_log.writeLog(catchAllLine(message), false);
        return;
    }
}

void Connection::rememberLost()
{
    // An unset search check counts as no search running.
    if (!m_port.isOpen() || m_making || (m_searching && m_searching()))
        return;
    LostLink lost;
    lost.identity = m_port.portMap().identityOf(m_port.commPort());
    static_cast<LineSettings&>(lost.settings) = m_port.settings();
    lost.settings.commPort = m_port.commPort();
    // The whole record is replaced, so seenGone starts as false again. It is stored before
    // setPending, which reads the port number from it.
    m_lost = lost;
    // Without an identity the device could not be recognised on its return, so no reconnect is
    // due.
    setPending(!lost.identity.isEmpty());
}

void Connection::setPending(bool pending)
{
    m_lost.pending = pending;
    m_view.showWaitingFor(pending ? m_lost.settings.commPort : 0);
}

bool Connection::reopenLost(int port)
{
    setPending(false);
    // setPending clears only the flag, so the lost settings are still there to copy. A link lost
    // on COM3 whose device returns as COM5 keeps its line settings and takes the new number.
    LinkSettings ls = m_lost.settings;
    ls.commPort = port;
    try {
        m_port.setCommPort(port);
        m_port.setSettings(ls);
        m_port.open();
    } catch (const CommError& e) {
        m_port.close();
        logLockNotes();
        m_log.writeLog(
            QStringLiteral("!! Reconnect on COM%1 failed: %2").arg(port).arg(e.message()), false);
        return false;
    }
    logLockNotes();
    // Reached only when the port has opened; a failed try leaves the link's settings and the count
    // as they were.
    m_state.settings = ls;
    ++m_reconnects;
    return true;
}

void Connection::closeConnection()
{
    // A second call does nothing, so the log line and the handler come once for each link closed.
    if (!m_port.isOpen())
        return;
    m_port.close();
    m_log.writeLog("> Disconnected from COM" + QString::number(m_port.commPort()), false);
    m_view.setPrinterTabs(false);
    m_view.showNotConnected();
    // Comes last, so the handler finds the port closed and the window up to date.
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
    // Alt overrides the other two keys: Shift with Ctrl gives the wide, lenient scan, but with Alt
    // added it is the default one.
    const bool alt = (modifiers & kAltBit) != 0;
    const int maxPort = !alt && (modifiers & kShiftBit) != 0 ? kWideMaxPort : kDefaultMaxPort;
    const bool lenient = !alt && (modifiers & kCtrlBit) != 0;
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
