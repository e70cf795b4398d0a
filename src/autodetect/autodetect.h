#pragma once

namespace vorel {

class Connection;
class EventLog;
class Exchange;
class LinkView;
class PlatformServices;
class PrinterInfo;
class PrinterSession;
class SearchView;
class SerialPort;
struct LinkState;

// The search for a printer over every listed port and baud rate: the Autodetect button, the
// scan itself and the Stop search button.
class Autodetect {
public:
    Autodetect(LinkState& state, SerialPort& port, EventLog& log, PlatformServices& services,
               LinkView& view, SearchView& searchView, Exchange& exchange, Connection& connection,
               PrinterSession& printerSession, PrinterInfo& printerInfo)
        : m_state(state), m_port(port), m_log(log), m_services(services), m_view(view),
          m_searchView(searchView), m_exchange(exchange), m_connection(connection),
          m_printerSession(printerSession), m_printerInfo(printerInfo)
    {
    }

    void start(); // the Autodetect button
    void stop();  // the Stop search button

    // Tries every listed port at every listed rate, the fastest first, until a printer answers
    // the status request with its ready byte. 1: found, the port left open with that pair;
    // 0: nothing answered, the port closed; 2: stopped by the operator, the port closed.
    int autodetectBoca();

    // A search runs: from the Autodetect button until it ends or Stop search is pressed.
    bool searchRunning() const { return m_searchRunning; }

private:
    // The search's flag, with the exchange logging each timeout while it is set.
    void setSearchRunning(bool on);
    // The pointer back to the default, if this search still holds the hourglass.
    void releaseHourglass();
    LinkState& m_state;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    LinkView& m_view;
    SearchView& m_searchView;
    Exchange& m_exchange;
    Connection& m_connection;
    PrinterSession& m_printerSession;
    PrinterInfo& m_printerInfo;
    bool m_searchRunning = false;
    bool m_hourglass = false; // the hourglass shown by start() is still on
    bool m_scanning = false;  // autodetectBoca is running (possibly after a stop)
};

} // namespace vorel
