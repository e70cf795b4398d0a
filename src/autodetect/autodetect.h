#pragma once

#include <QtGlobal>

class QTimer;

namespace vorel {

class Connection;
class EventLog;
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
               PlatformServices& services, WindowView& view, Connection& connection,
               PrinterInfo& printerInfo)
        : m_state(state), m_port(port), m_timer(timer1), m_log(log), m_services(services),
          m_view(view), m_connection(connection), m_printerInfo(printerInfo)
    {
    }

    void start(); // the Autodetect button
    void stop();  // the Stop search button

    // Tries every listed port at every listed rate, the fastest first, until a printer answers
    // the status request with its ready byte. 1: found, the port left open with that pair;
    // 0: nothing answered, the port closed; 2: stopped by the operator, the port closed.
    // All ports are tried at once, each by a probe of its own; the result and the log are
    // those of trying them one after another in list order (see ScanTimeline).
    int autodetectBoca();

private:
    struct Search;
    // The log lines that the one-by-one search has written by `t` ms, not written yet.
    void writeLinesBy(Search& search, qint64 t);
    // The Stop button during a search: every probe ends now, the log gets what the one-by-one
    // search had written by now, and the link settings name the pair it was trying.
    void stopSearch(Search& search);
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
    Connection& m_connection;
    PrinterInfo& m_printerInfo;
    bool m_hourglass = false; // the hourglass shown by start() is still on
    bool m_scanning = false;  // autodetectBoca is running (possibly after a stop)
    Search* m_search = nullptr; // the probes of the running scan
};

} // namespace vorel
