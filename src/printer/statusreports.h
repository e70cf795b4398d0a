#pragma once

namespace vorel {

class Connection;
class EventLog;
class PlatformServices;
class SerialPort;
struct LinkState;

// The receive handler: what the printer sends by itself while no exchange runs is collected
// for about 600 ms and logged as one printer report. The window keeps turning meanwhile.
class StatusReports {
public:
    StatusReports(LinkState& state, SerialPort& port, EventLog& log, PlatformServices& services,
                  Connection& connection)
        : m_state(state), m_port(port), m_log(log), m_services(services), m_connection(connection)
    {
    }

    // The serial port's receive event with its event code.
    void onCommEvent(int code);

private:
    LinkState& m_state;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    Connection& m_connection;
    bool m_collecting = false;
};

} // namespace vorel
