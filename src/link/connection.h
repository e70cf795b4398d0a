#pragma once

#include <QString>

#include <functional>

namespace vorel {

class EventLog;
class Exchange;
class LinkView;
class PlatformServices;
class PortList;
class SerialPort;
struct LinkState;

// The log line of a port error that has no line of its own.
QString catchAllLine(const QString& message);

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
    // Release of a mouse button on Refresh System; modifiers: Shift 1, Ctrl 2, Alt 4.
    void refreshSystemMouseUp(int modifiers);
    // The device failed while the link was idle.
    void onPortLost();

private:
    LinkState& m_state;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    LinkView& m_view;
    Exchange& m_exchange;
    PortList& m_portList;
    std::function<void()> m_closed;
};

} // namespace vorel
