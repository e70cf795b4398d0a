#pragma once

#include <QString>

namespace vorel {

class EventLog;
class Exchange;
class PlatformServices;
class PortList;
class PrinterInfo;
class SerialPort;
class WindowView;
struct LinkState;

// Opening and closing the link and keeping the window in step with it: Connect, the error
// triage of the serial port, Disconnect, Refresh and Refresh System.
// The log line of a port error that has no line of its own.
QString catchAllLine(const QString& message);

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

private:
    // Asks the printer for its status; false when it did not answer (the link is closed).
    bool verify();
    void reportOnly(int errorNumber, const QString& message);

    LinkState& m_state;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    WindowView& m_view;
    Exchange& m_exchange;
    PortList& m_portList;
    PrinterInfo& m_printerInfo;
};

} // namespace vorel
