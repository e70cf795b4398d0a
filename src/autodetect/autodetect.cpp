#include "autodetect/autodetect.h"

#include "app/bocatabs.h"
#include "app/session.h"
#include "autodetect/autodetectconstants.h"
#include "link/linkconstants.h"

#include <QSignalBlocker>

namespace vorel {

using namespace autodetect;

void Autodetect::start()
{
    // One scan at a time: a scan that was stopped may still be waiting for its last probe.
    if (m_scanning)
        return;
    // Asked before the question: while the box is up the window's focus is in the box, and
    // comes back to this button when the box has gone.
    const bool focused = s.window.focusWidget() == s.ui.btn_autoDetect;
    if (s.port.isOpen()) {
        const QString text = "COM" + QString::number(s.port.commPort()) +
                             " is open, autodetecting a boca will close it." + "\r\n" + "Continue?";
        if (!s.services.question(QStringLiteral("Closing opened commport?"), text))
            return;
        s.connection.closeConnection();
    }

    s.services.setHourglass(true);
    m_hourglass = true;
    s.ui.btn_stopSearch->show();
    // The keyboard focus goes with the search: to Stop while it runs, back to Autodetect after.
    if (focused)
        s.ui.btn_stopSearch->setFocus();
    s.ui.btn_connect->setEnabled(false);
    s.ui.btn_refreshsystem->setEnabled(false);
    s.ui.btn_autoDetect->setEnabled(false);
    s.state.searchRunning = true;
    s.log.writeLog(QStringLiteral("> Autodetection started"), false);

    m_scanning = true;
    const int result = autodetectBoca();
    m_scanning = false;

    if (result == kResultFound) {
        const LinkSettings& ls = s.state.settings;
        // The pointer stays busy while the printer's information is read below.
        s.state.searchRunning = false;
        s.ui.btn_stopSearch->hide();
        s.log.writeLog(QStringLiteral("> BOCA found!"), false);
        s.log.writeLog("> Connected on COM" + QString::number(ls.commPort), false);
        setBocaTabs(s.ui, QStringLiteral("on"));
        s.ui.lbl_commSettings->setText(linkDescription(ls));
        s.ui.lbl_connectionStatus->setText(QStringLiteral("Connected"));
        s.ui.btn_connect->setEnabled(false);
        s.ui.btn_disconnect->setEnabled(true);
        s.ui.btn_refreshsystem->setEnabled(true);
        s.ui.btn_autoDetect->setEnabled(true);
        s.ui.btn_refreshinfo->setEnabled(true);
        showFoundLink();
        try {
            s.printerInfo.gatherBocaSettings();
        } catch (const CommError& e) {
            // As after Refresh: the triage reports the error and closes a lost link.
            if (s.connection.triage(e.number(), e.message()) == Connection::kVerifyTimedOut)
                s.log.writeLog(timeoutLine(s.state.settings), false);
        }
        releaseHourglass();
    } else if (result == kResultNoneFound) {
        releaseHourglass();
        s.state.searchRunning = false;
        showIdleButtons();
        s.log.writeLog(QStringLiteral("> No Boca has been found!"), false);
    }
    // Stopped: the Stop button has already put the window back and logged it.
    if (focused && s.ui.btn_autoDetect->isEnabled())
        s.ui.btn_autoDetect->setFocus();
}

void Autodetect::stop()
{
    if (!s.state.searchRunning)
        return; // no search to stop (a late click)
    s.state.searchRunning = false;
    releaseHourglass();
    const bool focused = s.window.focusWidget() == s.ui.btn_stopSearch;
    showIdleButtons();
    if (focused)
        s.ui.btn_autoDetect->setFocus();
    s.log.writeLog(QStringLiteral("> Autodetection stopped"), false);
}

int Autodetect::autodetectBoca()
{
    LinkState& st = s.state;
    LinkSettings& ls = st.settings;
    const QString probe = QString::fromLatin1(kProbeCommand);
    const QString timeoutReply = QString::fromLatin1(link::kTimeoutReply);

    const int portCount = s.ui.cb_commport->count();
    for (int i = 0; i < portCount; ++i) {
        const int baudCount = s.ui.cb_baudrate->count();
        for (int j = baudCount - 1; j >= 0; --j) {
            ls.commPort = s.ui.cb_commport->itemData(i).toInt();
            ls.baudRate = QString::number(s.ui.cb_baudrate->itemData(j).toInt());
            ls.parityBit = s.ui.cb_paritybit->currentText();
            ls.dataBit = s.ui.cb_databit->currentText();
            ls.stopBit = s.ui.cb_stopbit->currentText();

            if (!st.searchRunning) {
                s.port.close();
                resetTimer();
                return kResultStopped;
            }

            // Each attempt meets only its own errors: nothing is carried over from the last.
            try {
                s.port.setCommPort(ls.commPort);
                s.port.setSettings(settingsText(ls));
                s.port.open();
                const QString reply =
                    s.exchange.sendAndReceive(probe, kReadyByte, kProbeExpectedLength);
                if (reply != timeoutReply) {
                    resetTimer();
                    return kResultFound;
                }
                s.port.close();
            } catch (const CommError& e) {
                // A probe that failed half way leaves the port open and Timer1 running: the
                // next attempt starts from a closed port and a full period.
                s.port.close();
                resetTimer();
                if (e.number() == link::kErrPortInUse) {
                    s.log.writeLog(
                        "!! COM" + QString::number(ls.commPort) + " already opened. Skip.", false);
                    break;
                }
            }
        }
    }
    return kResultNoneFound;
}

void Autodetect::showFoundLink()
{
    // The lists show the link in use, so that a later Connect uses it too. Only the shown
    // entries change: nothing that listens to the lists runs.
    const LinkSettings& ls = s.state.settings;
    const int port = s.ui.cb_commport->findData(ls.commPort);
    const int baud = s.ui.cb_baudrate->findData(ls.baudRate.toInt());
    const QSignalBlocker portBlocker(s.ui.cb_commport);
    const QSignalBlocker baudBlocker(s.ui.cb_baudrate);
    if (port >= 0)
        s.ui.cb_commport->setCurrentIndex(port);
    if (baud >= 0)
        s.ui.cb_baudrate->setCurrentIndex(baud);
}

void Autodetect::resetTimer()
{
    s.state.timedOut = false;
    s.timer1.stop();
    s.state.timerArmed = false;
}

void Autodetect::releaseHourglass()
{
    if (!m_hourglass)
        return;
    m_hourglass = false;
    s.services.setHourglass(false);
}

void Autodetect::showIdleButtons()
{
    s.ui.btn_stopSearch->hide();
    s.ui.btn_connect->setEnabled(true);
    s.ui.btn_refreshsystem->setEnabled(true);
    s.ui.btn_autoDetect->setEnabled(true);
}

} // namespace vorel
