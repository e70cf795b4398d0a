#pragma once

#include "link/linkstate.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace vorel {

// What the link needs of the window, and all it may touch of it: the looks of the link and
// the port list. The window implements it; the link sees no widget.
class LinkView {
public:
    virtual ~LinkView() = default;

    // The looks of the link: captions, the link's buttons and the Stop search button.
    // Connected shows `link` as its description.
    virtual void showConnected(const LinkSettings& link) = 0;
    // Not connected: captions emptied; Connect and Autodetect usable when ports are listed.
    virtual void showNotConnected() = 0;
    // A lost link may come back on `port`: while not connected, the status names the port
    // waited for; 0 when none is waited for any more.
    virtual void showWaitingFor(int port) = 0;
    // The port is open and the printer's answer awaited: Disconnect is usable (it ends the
    // wait), Connect and Autodetect are not.
    virtual void showLinkOpening() = 0;
    // The tabs that need a printer: on, or off with the Connection tab brought to the front.
    virtual void setPrinterTabs(bool on) = 0;

    // The port list, in increasing port order: emptied, entries added in their place and
    // taken out; each entry shows "COMn" and names its device.
    virtual void clearPorts() = 0;
    virtual void addPort(int port, const QString& device) = 0;
    virtual void removePort(int port) = 0;
    virtual void selectFirstPort() = 0;
    // The port numbers and the baud rates listed, in list order.
    virtual QList<int> listedPorts() const = 0;
    virtual QList<qint32> listedBaudRates() const = 0;
    // The lists show `port` and `baudRate` (when listed) without telling anyone.
    virtual void showChosenLink(int port, qint32 baudRate) = 0;

    // The operator's choice of port (0 when none is listed) and line settings.
    virtual LinkSettings chosenLink() const = 0;
};

} // namespace vorel
