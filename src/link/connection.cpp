#include "link/connection.h"

#include "app/bocatabs.h"
#include "app/session.h"
#include "link/linkconstants.h"

namespace vorel {

using namespace link;

QString catchAllLine(const QString& message)
{
    return "!! MSCOMM32 error " + message + " catched.";
}

void Connection::connectPort()
{
    LinkSettings& ls = s.state.settings;
    int error = kErrNone;
    QString message;
    try {
        ls.commPort = s.ui.cb_commport->currentData().toInt();
        ls.baudRate = s.ui.cb_baudrate->currentText();
        ls.parityBit = s.ui.cb_paritybit->currentText();
        ls.dataBit = s.ui.cb_databit->currentText();
        ls.stopBit = s.ui.cb_stopbit->currentText();
        s.port.setCommPort(ls.commPort);
        s.port.setSettings(settingsText(ls));
        s.port.open();
    } catch (const CommError& e) {
        error = e.number();
        message = e.message();
    }
    // The verification and the printer's information are waited for.
    const BusyPointer busy(s.services);
    if (triage(error, message) == kVerifyTimedOut)
        s.log.writeLog(timeoutLine(ls), false);
}

int Connection::triage(int errorNumber, const QString& message)
{
    try {
        return handleCommResult(errorNumber, message);
    } catch (const CommError& inner) {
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
    const QString reply = s.exchange.sendAndReceive(QStringLiteral("<S2>"), 13, 0);
    if (reply == QLatin1String(kTimeoutReply)) {
        closeConnection();
        return false;
    }
    const LinkSettings& ls = s.state.settings;
    setBocaTabs(s.ui, QStringLiteral("on"));
    s.log.writeLog("> Connected on COM" + QString::number(ls.commPort), false);
    s.printerInfo.gatherBocaSettings();
    s.ui.lbl_commSettings->setText(linkDescription(ls));
    s.ui.lbl_connectionStatus->setText(QStringLiteral("Connected"));
    s.ui.btn_connect->setEnabled(false);
    s.ui.btn_disconnect->setEnabled(true);
    s.ui.btn_refreshinfo->setEnabled(true);
    return true;
}

void Connection::reportOnly(int errorNumber, const QString& message)
{
    const QString n = QString::number(s.port.commPort());
    switch (errorNumber) {
    case kErrNoSuchPort:
        s.log.writeLog("!! Non existing COM" + n + "!", false);
        return;
    case kErrPortInUse:
        s.log.writeLog("!! COM" + n + " already open!", false);
        return;
    case kErrRead:
    case kErrWrite:
        s.log.writeLog("!! Error reading from COM" + n, false);
        closeConnection();
        refreshSystem(kDefaultMaxPort, false);
        return;
    default:
        s.log.writeLog(catchAllLine(message), false);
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
    if (!s.port.isOpen())
        return;
    s.port.close();
    s.log.writeLog("> Disconnected from COM" + QString::number(s.port.commPort()), false);
    setBocaTabs(s.ui, QStringLiteral("off"));
    s.ui.lbl_commSettings->clear();
    s.ui.lbl_bocaSerialNumber->clear();
    s.ui.lbl_bocaFreeMemory->clear();
    s.ui.lbl_connectionStatus->setText(QStringLiteral("Not connected"));
    s.ui.lbl_bocaFirmware->clear();
    s.ui.btn_connect->setEnabled(true);
    s.ui.btn_disconnect->setEnabled(false);
    s.ui.btn_autoDetect->setEnabled(true);
    s.ui.btn_refreshinfo->setEnabled(false);
    s.state.firmwareModel.clear();
    s.state.firmwareRevision.clear();
    s.state.freeMemory = 0;
}

void Connection::refresh()
{
    int error = kErrNone;
    QString message;
    try {
        s.printerInfo.gatherBocaSettings();
    } catch (const CommError& e) {
        error = e.number();
        message = e.message();
    }
    if (triage(error, message) == kVerifyTimedOut)
        s.log.writeLog(timeoutLine(s.state.settings), false);
}

void Connection::refreshSystem(int maxPort, bool lenient)
{
    if (s.port.isOpen()) {
        const QString text = "This will end the connection on COM" +
                             QString::number(s.port.commPort()) + "." + "\r\n" + "Continue?";
        if (!s.services.question(QStringLiteral("Warning!"), text))
            return;
    }
    closeConnection();
    s.log.writeLog(QStringLiteral("> Refreshing commport list..."), false);
    s.portList.scanCommPorts(maxPort, lenient);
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
    if (s.exchange.waiting() || !s.port.isOpen())
        return;
    triage(kErrRead, QString());
}

} // namespace vorel
