#pragma once

class QTimer;

namespace vorel {

class Connection;
class EventLog;
class Exchange;
class PlatformServices;
class PrinterInfo;
class SerialPort;
class WindowView;
struct LinkState;

// The search for a printer over every listed port and baud rate: the Autodetect button, the
// scan itself and the Stop search button.
class Autodetect {
public:
    Autodetect(LinkState& state, SerialPort& port, QTimer& timer1, EventLog& log,
               PlatformServices& services, WindowView& view, Exchange& exchange,
               Connection& connection, PrinterInfo& printerInfo)
        : m_state(state), m_port(port), m_timer(timer1), m_log(log), m_services(services),
          m_view(view), m_exchange(exchange), m_connection(connection), m_printerInfo(printerInfo)
    {
    }

    void start(); // the Autodetect button
    void stop();  // the Stop search button

    // Tries every listed port at every listed rate, the fastest first, until a printer answers
    // the status request with its ready byte. 1: found, the port left open with that pair;
    // 0: nothing answered, the port closed; 2: stopped by the operator, the port closed.
    int autodetectBoca();

private:
    // Timer1 stopped and its flags reset, as the scan leaves them after a find or a stop.
    void resetTimer();
    // The pointer back to the default, if this search still holds the hourglass.
    void releaseHourglass();
    LinkState& m_state;
    SerialPort& m_port;
    QTimer& m_timer;
    EventLog& m_log;
    PlatformServices& m_services;
    WindowView& m_view;
    Exchange& m_exchange;
    Connection& m_connection;
    PrinterInfo& m_printerInfo;
    bool m_hourglass = false; // the hourglass shown by start() is still on
    bool m_scanning = false;  // autodetectBoca is running (possibly after a stop)
};

} // namespace vorel
