#pragma once

#include "link/linkstate.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace vorel {

// What the link, the printer operations and the autodetection need of the window, and all
// they may touch of it. The window implements it; none of them sees a widget.
class WindowView {
public:
    virtual ~WindowView() = default;

    // The three looks of the link: captions, the link's buttons and the Stop search button.
    // Connected shows `link` as its description.
    virtual void showConnected(const LinkSettings& link) = 0;
    // Not connected: captions emptied; Connect and Autodetect usable when ports are listed.
    virtual void showNotConnected() = 0;
    // The port is open and the printer's answer awaited: Disconnect is usable (it ends the
    // wait), Connect and Autodetect are not.
    virtual void showLinkOpening() = 0;
    // A search runs: only Stop search of the link's buttons is usable.
    virtual void showSearching() = 0;
    // The tabs that need a printer: on, or off with the Connection tab brought to the front.
    virtual void setPrinterTabs(bool on) = 0;

    // The port list: emptied, then filled in scan order; each entry shows "COMn" and names
    // its device.
    virtual void clearPorts() = 0;
    virtual void addPort(int port, const QString& device) = 0;
    virtual void selectFirstPort() = 0;
    // The port numbers and the baud rates listed, in list order.
    virtual QList<int> listedPorts() const = 0;
    virtual QList<qint32> listedBaudRates() const = 0;
    // The lists show `port` and `baudRate` (when listed) without telling anyone.
    virtual void showChosenLink(int port, qint32 baudRate) = 0;

    // The operator's choice of port (0 when none is listed) and line settings.
    virtual LinkSettings chosenLink() const = 0;

    // The console's editor: its whole text and its selection as typed (line breaks as the
    // editor keeps them), and selecting all of it.
    virtual QString consoleText() const = 0;
    virtual QString consoleSelection() const = 0;
    virtual void selectAllConsole() = 0;

    // The printer's information as read.
    virtual void showSerialNumber(const QString& text) = 0;
    virtual void showFirmware(const QString& text) = 0;
    virtual void showFreeMemory(const QString& text) = 0;

    // The progress of a long send: `done` of `total` bytes handed on; hidden when it ends.
    virtual void showSendProgress(qint64 done, qint64 total) = 0;
    virtual void hideSendProgress() = 0;

    // The keyboard focus on the search's two buttons: it goes with the search.
    enum class SearchButton { Autodetect, StopSearch };
    virtual bool hasSearchFocus(SearchButton button) const = 0;
    virtual void giveSearchFocus(SearchButton button) = 0;
};

} // namespace vorel
