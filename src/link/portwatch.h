#pragma once

#include "link/devicewatch.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

namespace vorel {

class Connection;
class Exchange;
class PortList;
class SerialPort;
class LinkView;

// The port list follows the devices while the program runs. A device that appears is
// probed and listed as the scan lists it; one that vanishes leaves the list; ports that did
// not change are not opened again. The connected device that vanishes ends the link as a
// failing port does, and when that device comes back the link is opened again with the same
// settings, unless the operator chose otherwise meanwhile.
class PortWatch : public QObject {
    Q_OBJECT
public:
    // Runs the list's work as an operator action (no other action starts meanwhile); false
    // when an action is running and the work has to wait.
    using Runner = std::function<bool(const std::function<void()>& work)>;

    PortWatch(SerialPort& port, LinkView& view, Exchange& exchange, PortList& portList,
              Connection& connection);

    void setRunner(Runner runner) { m_runner = std::move(runner); }
    // Checks a reopened link with the printer and gathers its information.
    void setResumer(std::function<void()> resume) { m_resume = std::move(resume); }
    // Starts watching the folders where the port map's devices come and go.
    void start();
    void stop();
    bool isWatching() const { return m_watch.isWatching(); }
    // No change is waiting to be taken up.
    bool settled() const;

    // Brings the list in step with the devices; `changed` names the paths that changed.
    void follow(const QSet<QString>& changed);

private:
    void onChanged(const QSet<QString>& paths);
    void runPending();
    void onLate();

    SerialPort& m_port;
    LinkView& m_view;
    Exchange& m_exchange;
    PortList& m_portList;
    Connection& m_connection;
    DeviceWatch m_watch;
    Runner m_runner;
    std::function<void()> m_resume;
    QSet<QString> m_pending;
    QTimer m_retry;
    // Devices that appeared and refused their first opening, each with the time after which
    // a refusal is final; looked at again when m_late fires.
    QMap<int, QDeadlineTimer> m_notReady;
    QTimer m_late;
    // Fires when the port map numbers a device node it held back for its by-id name.
    QTimer m_named;
};

} // namespace vorel
