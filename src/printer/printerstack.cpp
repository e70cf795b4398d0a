#include "printer/printerstack.h"

#include "link/linkconstants.h"

#include <exception>
#include <utility>

namespace vorel {

PrinterStack::PrinterStack(LogView& logView, PlatformServices& services, ReportDecoder decode,
                           LinkView& linkView, PrinterView& printerView)
    : log(logView, services, std::move(decode)), exchange(state, port, timer1, log),
      portList(port, log, services, linkView),
      connection(state, port, log, services, linkView, exchange, portList),
      printerInfo(identity, exchange, log, printerView),
      printerSession(state, log, services, linkView, exchange, connection, printerInfo),
      statusReports(exchange, port, log, printerSession),
      console(port, log, services, printerView, exchange, printerSession),
      upload(identity, port, log, services, printerView, exchange, printerSession),
      memory(log, services, exchange, printerSession)
{
    // Timer1 bounds the exchange that waits.
    timer1.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer1, &QTimer::timeout, &m_wiring, [this] { exchange.onTimerTick(); });
    // A device that fails while the link is idle.
    QObject::connect(&port, &SerialPort::portLost, &m_wiring, [this] { connection.onPortLost(); });
    // The printer's identity goes with the link.
    connection.setClosedHandler([this] { identity = PrinterIdentity{}; });
}

PrinterStack::~PrinterStack()
{
    port.setWireTap(nullptr);
}

void PrinterStack::hearReports()
{
    QObject::connect(&port, &SerialPort::commEvent, &m_wiring,
                     [this](int code) { statusReports.onCommEvent(code); });
}

void PrinterStack::runLogged(const std::function<void()>& work)
{
    try {
        work();
    } catch (const CommError& e) {
        // Every step hands its port errors to the triage; one that escapes is still shown,
        // unless the operator ended the wait (the port is closed and that was logged).
        if (e.number() != link::kErrClosedDuringExchange)
            log.writeLog(catchAllLine(e.message()), false);
    } catch (const std::exception& e) {
        // Any other failure ends the step here too: it must not unwind through Qt's
        // delivery of the event that started it, which does not expect it.
        log.writeLog(catchAllLine(QString::fromLocal8Bit(e.what())), false);
    }
}

} // namespace vorel
