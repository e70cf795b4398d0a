#include "link/portlist.h"

#include "app/session.h"
#include "link/linkconstants.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorel {

using namespace link;

Refusal refusalOf(int errorNumber, const QString& device)
{
    if (errorNumber == kErrNone || device.isEmpty() || !QFileInfo::exists(device))
        return Refusal::None;
#ifdef Q_OS_UNIX
    // Judged as the opening was: with the effective user's rights.
    const QByteArray path = QFile::encodeName(device);
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return Refusal::NotAllowed;
#endif
    return errorNumber == kErrPortInUse ? Refusal::InUse : Refusal::None;
}

QString refusalLine(int port, const QString& device, Refusal why)
{
    const QString head = QStringLiteral("!! COM%1 (%2) ").arg(port).arg(device);
    switch (why) {
    case Refusal::NotAllowed:
        return head + QStringLiteral(
                          "is not allowed: add your user to the dialout group, then log in again");
    case Refusal::InUse:
        return head + QStringLiteral("is in use by another program");
    case Refusal::None:
        break;
    }
    return QString();
}

void PortList::configureComm()
{
    s.port.setOutBufferSize(kOutBufferSizeBytes);
    s.port.setHandshaking(kHandshakingRtsCts);
    s.port.setRThreshold(kReceiveThresholdChars);
    s.port.setRtsEnable(true);
}

int PortList::probe(int port)
{
    int outcome = kErrNone;
    try {
        s.port.setCommPort(port);
        s.port.open();
    } catch (const CommError& e) {
        outcome = e.number();
    }
    s.port.close();
    const Refusal why = refusalOf(outcome, s.port.portMap().devicePath(port));
    if (why != Refusal::None)
        m_refused.insert(port, why);
    return outcome;
}

void PortList::pass(int maxPort, bool accept8012)
{
    for (int i = 1; i <= maxPort; ++i) {
        const int outcome = probe(i);
        if (outcome == kErrNone || (outcome == kErrDeviceNotOpen && accept8012)) {
            const QString name = QStringLiteral("COM%1").arg(i);
            s.ui.cb_commport->addItem(name, i);
            s.ui.cb_commport->setItemData(s.ui.cb_commport->count() - 1,
                                          s.port.portMap().devicePath(i), Qt::ToolTipRole);
            s.log.writeLog("< " + name + " found!", false);
        }
    }
}

void PortList::scanCommPorts(int maxPort, bool lenient)
{
    s.ui.cb_commport->clear();
    s.services.setHourglass(true);
    s.port.portMap().refresh();
    m_refused.clear();

    pass(maxPort, lenient);
    s.ui.btn_connect->setEnabled(true);
    s.ui.btn_autoDetect->setEnabled(true);
    if (s.ui.cb_commport->count() == 0 && !lenient) {
        pass(maxPort, true);
        s.ui.btn_connect->setEnabled(true);
        s.ui.btn_autoDetect->setEnabled(true);
    }
    if (s.ui.cb_commport->count() == 0) {
        s.ui.btn_connect->setEnabled(false);
        s.ui.btn_autoDetect->setEnabled(false);
        s.log.writeLog(QStringLiteral("!! No commport found on your machine!"), false);
    } else {
        s.ui.cb_commport->setCurrentIndex(0);
    }
    // A port left out because the user may not open it, or because another program holds
    // it, is named after the scan's own lines, with what to do about it.
    for (auto it = m_refused.cbegin(); it != m_refused.cend(); ++it)
        s.log.writeLog(refusalLine(it.key(), s.port.portMap().devicePath(it.key()), it.value()),
                       false);
    s.services.setHourglass(false);
}

} // namespace vorel
