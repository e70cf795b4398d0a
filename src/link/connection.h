#pragma once

#include "link/linkstate.h"

#include <QString>

namespace vorel {

class EventLog;
class Exchange;
class PlatformServices;
class PortList;
class PrinterInfo;
class SerialPort;
class WindowView;

// Opening and closing the link and keeping the window in step with it: Connect, the error
// triage of the serial port, Disconnect, Refresh and Refresh System.
// The log line of a port error that has no line of its own.
QString catchAllLine(const QString& message);

// The link that ended because its device failed or vanished, kept so that the same device
// can be connected again when it comes back.
struct LostLink {
    bool pending = false;   // a reconnect is due when the device comes back
    bool seenGone = false;  // the device has been seen absent (or changing) since
    QString identity;       // the device, as the port map tells it
    LinkSettings settings;  // the link as it was, port number included
};

class Connection {
public:
    // What handleCommResult returns when the link verification timed out.
    static constexpr int kVerifyTimedOut = 9999;

    Connection(LinkState& state, SerialPort& port, EventLog& log, PlatformServices& services,
               WindowView& view, Exchange& exchange, PortList& portList, PrinterInfo& printerInfo)
        : m_state(state), m_port(port), m_log(log), m_services(services), m_view(view),
          m_exchange(exchange), m_portList(portList), m_printerInfo(printerInfo)
    {
    }

    // The Connect button.
    void connectPort();
    // The single triage of serial-port error numbers; kVerifyTimedOut exactly when the
    // verification timed out. Errors raised while verifying pass to the caller.
    int handleCommResult(int errorNumber, const QString& message = {});
    // The triage as every caller runs it: an error raised inside it runs it once more with
    // that error; one more error is reported without a further verification.
    int triage(int errorNumber, const QString& message = {});
    void closeConnection();
    // The Refresh button (also run by the program after memory changes).
    void refresh();
    void refreshSystem(int maxPort, bool lenient);
    // Release of a mouse button on Refresh System; modifiers: Shift 1, Ctrl 2, Alt 4.
    void refreshSystemMouseUp(int modifiers);
    // The device failed while the link was idle.
    void onPortLost();

    // The link lost with its device, while a reconnect is due or was last due.
    LostLink& lostLink() { return m_lost; }
    // The operator chose otherwise (Connect, Disconnect, Autodetect): no reconnect.
    void cancelReconnect() { m_lost.pending = false; }
    // Opens the lost link's port again as `port` with the link's settings; true when it
    // opened. Ends the reconnect that was due either way.
    bool reopenLost(int port);
    // Verifies the reopened link and gathers the printer's information as Connect does,
    // logging "> Reconnected on COMn".
    void resumeLink();
    // Reconnects tried during the run.
    int reconnects() const { return m_reconnects; }

private:
    // Asks the printer for its status; false when it did not answer (the link is closed).
    bool verify();
    void reportOnly(int errorNumber, const QString& message);
    // Keeps the open link to be connected again when its device comes back.
    void rememberLost();

    LinkState& m_state;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    WindowView& m_view;
    Exchange& m_exchange;
    PortList& m_portList;
    PrinterInfo& m_printerInfo;
    LostLink m_lost;
    bool m_connecting = false;
    bool m_reconnecting = false;
    int m_reconnects = 0;
};

} // namespace vorel
