#pragma once

#include <QByteArray>
#include <QTimer>

namespace vorel {

class Connection;
class EventLog;
class SerialPort;
struct LinkState;

// The receive handler: what the printer sends by itself while no exchange runs is collected
// for about 600 ms and logged as one printer report. The window keeps turning meanwhile.
class StatusReports {
public:
    StatusReports(LinkState& state, SerialPort& port, EventLog& log, Connection& connection);

    // The serial port's receive event with its event code.
    void onCommEvent(int code);
    // A report is being collected: no operator action starts meanwhile.
    bool collecting() const { return m_collecting; }

private:
    void readOnce();
    void afterPause();

    LinkState& m_state;
    SerialPort& m_port;
    EventLog& m_log;
    Connection& m_connection;
    QTimer m_pause;
    bool m_collecting = false;
    int m_reads = 0;
    QByteArray m_bytes;
};

} // namespace vorel
