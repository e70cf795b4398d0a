#pragma once

#include "link/linkstate.h"

#include <QString>

#include <functional>

namespace vorel {

class EventLog;
class Exchange;
class LinkView;
class PlatformServices;
class PortList;
class SerialPort;

// The log line of a port error that has no line of its own.
QString catchAllLine(const QString& message);

// The link that ended because its device failed or vanished, kept so that the same device
// can be connected again when it comes back.
struct LostLink {
    bool pending = false;  // a reconnect is due when the device comes back
    bool seenGone = false; // the device has been seen absent (or changing) since
    QString identity;      // the device, as the port map tells it
    LinkSettings settings; // the link as it was, port number included
};

// The port side of the link: opening the chosen link, closing it and keeping the window in
// step, the log lines of the serial port's errors, Refresh System and a port lost while idle.
// What is said to the printer over the link is not its business.
class Connection {
public:
    Connection(LinkState& state, SerialPort& port, EventLog& log, PlatformServices& services,
               LinkView& view, Exchange& exchange, PortList& portList)
        : m_state(state), m_port(port), m_log(log), m_services(services), m_view(view),
          m_exchange(exchange), m_portList(portList)
    {
    }

    // Opens the port with the operator's choice of port and line settings, which become the
    // link's settings. Errors of the serial port pass to the caller.
    void openChosenLink();
    // Logs a port error (other than none and 8012) as the operator reads it; a read or write
    // error also closes the link and lists the ports again.
    void reportError(int errorNumber, const QString& message);
    void closeConnection();
    // Run at the end of every close that closed an open link.
    void setClosedHandler(std::function<void()> handler) { m_closed = std::move(handler); }
    void refreshSystem(int maxPort, bool lenient);
    // Release of a mouse button on Refresh System; modifiers: kShiftBit, kCtrlBit, kAltBit.
    void refreshSystemMouseUp(int modifiers);
    // The device failed while the link was idle.
    void onPortLost();

    // The link lost with its device, while a reconnect is due or was last due.
    LostLink& lostLink() { return m_lost; }
    // The operator chose otherwise (Connect, Disconnect, Autodetect): no reconnect.
    void cancelReconnect() { setPending(false); }
    // Opens the lost link's port again as `port` with the link's settings, which become the
    // link's settings; true when it opened. Ends the reconnect that was due either way.
    bool reopenLost(int port);
    // Reconnects tried during the run.
    int reconnects() const { return m_reconnects; }
    // While a link is being made (checked with the printer, or tried by the search) its loss
    // is not kept for a reconnect: only a link that was up comes back.
    void setMakingLink(bool making) { m_making = making; }
    void setSearchCheck(std::function<bool()> searching) { m_searching = std::move(searching); }

private:
    // Keeps the open link to be connected again when its device comes back.
    void rememberLost();
    // A reconnect is due, or no longer; the window says whether it waits.
    void setPending(bool pending);
    // Logs the stale lock files the port took over.
    void logLockNotes();

    LinkState& m_state;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    LinkView& m_view;
    Exchange& m_exchange;
    PortList& m_portList;
    std::function<void()> m_closed;
    std::function<bool()> m_searching;
    LostLink m_lost;
    bool m_making = false;
    int m_reconnects = 0;
};

} // namespace vorel
