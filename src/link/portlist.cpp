#include "link/portlist.h"

#include "app/session.h"
#include "link/linkconstants.h"

namespace vorel {

using namespace link;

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
    s.services.setHourglass(false);
}

} // namespace vorel
