#include "ctl/printercontext.h"

#include "link/linkconstants.h"
#include "log/logstore.h"
#include "platform/eventloop.h"
#include "printer/statusdecode.h"

#include <QThread>

namespace vorel::ctl {

void CtlPlatform::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(qMax(0, ms)));
}

void CtlPlatform::pauseMs(int ms)
{
    pauseWithEvents(ms);
}

QString LineSink::decode(const QString& text, bool isPrinterReport)
{
    m_pending = {};
    m_pending.message = decodeReport(text, isPrinterReport);
    m_pending.report = isPrinterReport;
    if (isPrinterReport)
        m_pending.reportBytes = text.toLatin1();
    return m_pending.message;
}

void LineSink::lineAppended()
{
    ++lines;
    LogLine line = std::move(m_pending);
    m_pending = {};
    if (m_store != nullptr && m_store->lineCount() > 0)
        line.stamped = m_store->line(m_store->lineCount() - 1);
    if (line.message.startsWith(QLatin1String("!! ")))
        lastError = line.message;
    else if (line.message.startsWith(QLatin1String("> ")) &&
             line.message.endsWith(QLatin1String(" upload finished!")))
        finished = true;
    if (out)
        out(line);
}

PrinterContext::PrinterContext(const PortMap& ports, const LinkSettings& link, int timeoutMs)
    : PrinterStack(
          sink, services,
          [this](const QString& text, bool report) { return sink.decode(text, report); }, view,
          view)
{
    view.link = link;
    port.portMap() = ports;
    port.setWireTap(&tap);
    // A rescan after a failed port looks at this printer's port alone: the other printers'
    // ports are open in other threads and are not probed under them.
    portList.scanOnly({link.commPort});
    portList.configureComm();
    state.commTimeout = timeoutMs > 0 ? timeoutMs : link::kDefaultTimeoutMs;
    timer1.setInterval(state.commTimeout);
    // As at the window's start-up: nothing the port hears is a report before the first
    // exchange has returned.
    exchange.startBusy();
}

} // namespace vorel::ctl
