#pragma once

namespace vorel {

class EventLog;
class Exchange;
class PlatformServices;
class PrinterSession;
class SerialPort;

// The receive handler: what the printer sends by itself while no exchange runs is collected
// for about 600 ms and logged as one printer report.
class StatusReports {
public:
    StatusReports(Exchange& exchange, SerialPort& port, EventLog& log, PlatformServices& services,
                  PrinterSession& printerSession)
        : m_exchange(exchange), m_port(port), m_log(log), m_services(services),
          m_printerSession(printerSession)
    {
    }

    // The serial port's receive event with its event code.
    void onCommEvent(int code);

private:
    Exchange& m_exchange;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    PrinterSession& m_printerSession;
};

} // namespace vorel
