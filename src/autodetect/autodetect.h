#pragma once

#include "autodetect/scantimeline.h"

#include <QList>
#include <QtGlobal>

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
    // The window closes: a search under way ends at once, its ports closed, nothing logged.
    void abandon();

    // Tries every listed port at every listed rate, the fastest first, until a printer answers
    // the status request with its ready byte. 1: found, the port left open with that pair;
    // 0: nothing answered, the port closed; 2: stopped by the operator, the port closed.
    // All ports are tried at once, each by a probe of its own; the result and the log are
    // those of trying them one after another in list order (see ScanTimeline).
    int autodetectBoca();

    // A search runs: from the Autodetect button until it ends or Stop search is pressed.
    bool searchRunning() const { return m_searchRunning; }

private:
    struct Search;
    // The log lines that the one-by-one search has written by `t` ms, not written yet.
    void writeLinesBy(Search& search, qint64 t);
    // The lines of `lines` from the first not written yet up to index `upTo`.
    void writeLines(Search& search, const QList<ScanTimeline::Attempt>& lines, qsizetype upTo);
    // Once the search has decided: every line it writes before its outcome, a few per turn of
    // the event loop.
    void writeRemainingLines(Search& search);
    // The Stop button during a search: every probe ends now, the log gets what the one-by-one
    // search had written by now, and the link settings name the pair it was trying.
    void stopSearch(Search& search);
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
    bool m_hourglass = false;   // the hourglass shown by start() is still on
    bool m_scanning = false;    // autodetectBoca is running (possibly after a stop)
    Search* m_search = nullptr; // the probes of the running scan
};

} // namespace vorel
