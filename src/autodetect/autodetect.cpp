#include "autodetect/autodetect.h"

#include "autodetect/autodetectconstants.h"
#include "autodetect/searchview.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/linkview.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "printer/printerinfo.h"
#include "printer/printersession.h"

namespace vorel {

using namespace autodetect;

void Autodetect::start()
{
    // One scan at a time: a scan that was stopped may still be waiting for its last probe.
    if (m_scanning)
        return;
    // Asked before the question: while the box is up the window's focus is in the box, and
    // comes back to this button when the box has gone.
    const bool focused = m_searchView.hasSearchFocus(SearchView::SearchButton::Autodetect);
    if (m_port.isOpen()) {
        const QString text = "COM" + QString::number(m_port.commPort()) +
                             " is open, autodetecting a boca will close it." + "\r\n" + "Continue?";
        if (!m_services.question(QStringLiteral("Closing opened commport?"), text))
            return;
        m_connection.closeConnection();
    }

    m_services.setHourglass(true);
    m_hourglass = true;
    m_searchView.showSearching();
    // The keyboard focus goes with the search: to Stop while it runs, back to Autodetect after.
    if (focused)
        m_searchView.giveSearchFocus(SearchView::SearchButton::StopSearch);
    setSearchRunning(true);
    m_log.writeLog(QStringLiteral("> Autodetection started"), false);

    m_scanning = true;
    const int result = autodetectBoca();
    m_scanning = false;

    if (result == kResultFound) {
        const LinkSettings& ls = m_state.settings;
        // The pointer stays busy while the printer's information is read below.
        setSearchRunning(false);
        m_log.writeLog(QStringLiteral("> BOCA found!"), false);
        m_log.writeLog("> Connected on COM" + QString::number(ls.commPort), false);
        m_view.setPrinterTabs(true);
        m_view.showConnected(ls);
        // The lists show the link in use, so that a later Connect uses it too.
        m_view.showChosenLink(ls.commPort, ls.baudRate);
        try {
            m_printerInfo.gatherBocaSettings();
        } catch (const CommError& e) {
            // As after Refresh: the triage reports the error and closes a lost link.
            if (m_printerSession.triage(e.number(), e.message()) == PrinterSession::kVerifyTimedOut)
                m_log.writeLog(timeoutLine(m_state.settings), false);
        }
        releaseHourglass();
    } else if (result == kResultNoneFound) {
        releaseHourglass();
        setSearchRunning(false);
        m_view.showNotConnected();
        m_log.writeLog(QStringLiteral("> No Boca has been found!"), false);
    }
    // Stopped: the Stop button has already put the window back and logged it.
    if (focused)
        m_searchView.giveSearchFocus(SearchView::SearchButton::Autodetect);
}

void Autodetect::stop()
{
    if (!m_searchRunning)
        return; // no search to stop (a late click)
    setSearchRunning(false);
    releaseHourglass();
    const bool focused = m_searchView.hasSearchFocus(SearchView::SearchButton::StopSearch);
    m_view.showNotConnected();
    if (focused)
        m_searchView.giveSearchFocus(SearchView::SearchButton::Autodetect);
    m_log.writeLog(QStringLiteral("> Autodetection stopped"), false);
}

int Autodetect::autodetectBoca()
{
    LinkSettings& ls = m_state.settings;
    const QByteArray probe(kProbeCommand);

    const QList<int> ports = m_view.listedPorts();
    for (const int port : ports) {
        const QList<qint32> rates = m_view.listedBaudRates();
        for (qsizetype j = rates.size() - 1; j >= 0; --j) {
            // The line settings as the operator has them now, at this port and rate.
            ls = m_view.chosenLink();
            ls.commPort = port;
            ls.baudRate = rates[j];

            if (!m_searchRunning) {
                m_port.close();
                m_exchange.resetTimer();
                return kResultStopped;
            }

            // Each attempt meets only its own errors: nothing is carried over from the last.
            try {
                m_port.setCommPort(ls.commPort);
                m_port.setSettings(ls);
                m_port.open();
                const Reply reply =
                    m_exchange.sendAndReceive(probe, kReadyByte, kProbeExpectedLength);
                if (!reply.timedOut()) {
                    m_exchange.resetTimer();
                    return kResultFound;
                }
                m_port.close();
            } catch (const CommError& e) {
                // A probe that failed half way leaves the port open and Timer1 running: the
                // next attempt starts from a closed port and a full period.
                m_port.close();
                m_exchange.resetTimer();
                if (e.number() == link::kErrPortInUse) {
                    m_log.writeLog(
                        "!! COM" + QString::number(ls.commPort) + " already opened. Skip.", false);
                    break;
                }
            }
        }
    }
    return kResultNoneFound;
}

void Autodetect::setSearchRunning(bool on)
{
    m_searchRunning = on;
    m_exchange.setTimeoutsLogged(on);
}

void Autodetect::releaseHourglass()
{
    if (!m_hourglass)
        return;
    m_hourglass = false;
    m_services.setHourglass(false);
}

} // namespace vorel
