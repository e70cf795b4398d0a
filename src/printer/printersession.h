#pragma once

#include <QString>

namespace vorel {

class Connection;
class EventLog;
class Exchange;
class LinkView;
class PlatformServices;
class PrinterInfo;
struct LinkState;

// The printer over the link: Connect (the port opened, then the printer asked for its status
// and its information gathered), Refresh, and the triage of serial-port errors, which checks
// the link again with the printer when the port is usable.
class PrinterSession {
public:
    // What handleCommResult returns when the link verification timed out.
    static constexpr int kVerifyTimedOut = 9999;

    PrinterSession(LinkState& state, EventLog& log, PlatformServices& services, LinkView& view,
                   Exchange& exchange, Connection& connection, PrinterInfo& printerInfo)
        : m_state(state), m_log(log), m_services(services), m_view(view), m_exchange(exchange),
          m_connection(connection), m_printerInfo(printerInfo)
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
    // The Refresh button (also run by the program after memory changes).
    void refresh();
    // A lost link opened again on its device's return: verified and the printer's information
    // gathered as Connect does, logged as "> Reconnected on COMn".
    void resumeLink();

private:
    // Asks the printer for its status; false when it did not answer (the link is closed).
    bool verify();
    // The timeout line of a link that did not answer, and why when the line knows.
    void logTimeout();

    LinkState& m_state;
    EventLog& m_log;
    PlatformServices& m_services;
    LinkView& m_view;
    Exchange& m_exchange;
    Connection& m_connection;
    PrinterInfo& m_printerInfo;
    bool m_reconnecting = false;
};

} // namespace vorel
