#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <utility>

namespace vorel {

class EventLog;
class PlatformServices;
class LinkView;
class SerialPort;

// Why a device that exists did not open, when the operator can do something about it.
enum class Refusal {
    None,       // it opened, it is missing, or it failed in another way
    NotAllowed, // the user may not open it (not in the group that owns serial devices)
    InUse,      // another program holds it
};

// The refusal behind a failed opening of `device` with `errorNumber` (0: it opened).
Refusal refusalOf(int errorNumber, const QString& device);

// The log line naming a refused port, its device and what to do about it; `holder` (what
// follows the device, as LockCheck::refusal() gives it) replaces the plain "is in use by
// another program" when the locks told more.
QString refusalLine(int port, const QString& device, Refusal why, const QString& holder = {});

// The log line naming a VOREL_PORTS entry that gives no port, and why.
QString unusedEntryLine(const QString& entry, const QString& why);

// The fixed configuration of the serial port and the list of ports that really open.
class PortList {
public:
    PortList(SerialPort& port, EventLog& log, PlatformServices& services, LinkView& view)
        : m_port(port), m_log(log), m_services(services), m_view(view)
    {
    }

    void configureComm();
    // Tries COM1 … COMmaxPort and lists those that open (and, lenient, those giving 8012).
    void scanCommPorts(int maxPort, bool lenient);

    // A device that appeared behind `port`: probed beside the serial port (a link it holds
    // stays as it is), listed and logged as
    // the scan lists one when it opens (or gives 8012 while no port is listed), named when it
    // is refused. True when listed.
    bool listIfItOpens(int port, bool sayRefusal = true);
    // Whether the listed `port`, whose device changed, still opens (probed beside the port).
    bool stillOpens(int port);
    // Hot-plug is off: one line with the reason.
    void sayNotFollowing(const QString& why);
    // Lists `port` and logs it found.
    void listFound(int port);
    // The scans look at these port numbers alone (all of them when empty): a program that
    // holds several links, each on a thread of its own, rescans only its own link's port.
    void scanOnly(QList<int> ports) { m_only = std::move(ports); }

private:
    int probe(int port);
    void pass(int maxPort, bool accept8012);
    // One line for each VOREL_PORTS entry that this scan of COM1 … COMmaxPort does not use.
    void reportUnusedEntries(int maxPort);

    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    LinkView& m_view;
    // Logs the stale lock files the port took over.
    void logLockNotes();

    // The present devices that refused the current scan's probes, by port number, with
    // what their locks said.
    QMap<int, Refusal> m_refused;
    QMap<int, QString> m_holders;
    QList<int> m_only;
};

} // namespace vorel
