#include "printer/statusreports.h"

#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "printer/printersession.h"

#include <utility>

namespace vorel {

namespace {

// The status-report handler collects for kReportReads reads, sleeping kReportPauseMs after
// each one: about 600 ms in all.
constexpr int kReportReads = 6;
constexpr int kReportPauseMs = 100;

} // namespace

StatusReports::StatusReports(Exchange& exchange, SerialPort& port, EventLog& log,
                             PrinterSession& printerSession)
    : m_exchange(exchange), m_port(port), m_log(log), m_printerSession(printerSession)
{
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    m_pause.setInterval(kReportPauseMs);
    QObject::connect(&m_pause, &QTimer::timeout, &m_pause, [this] { afterPause(); });
    m_exchange.setReportHandler([this](const QByteArray& bytes) { take(bytes); });
}

void StatusReports::take(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (!m_collecting)
        start();
    add(bytes);
}

void StatusReports::start()
{
    m_collecting = true;
    m_reads = 0;
    m_bytes.clear();
    m_more = 0;
    readOnce();
}

void StatusReports::add(const QByteArray& bytes)
{
    // However fast the printer sends, a report holds what its line shows and a count.
    const qsizetype room = qMax<qsizetype>(0, kShownBytes - m_bytes.size());
    m_bytes += bytes.left(room);
    m_more += bytes.size() - qMin(room, bytes.size());
}

void StatusReports::logReport()
{
    QString line = QString::fromLatin1(std::exchange(m_bytes, QByteArray()));
    if (m_more > 0)
        line += QStringLiteral("… and ") + QString::number(m_more) + QStringLiteral(" more bytes");
    m_more = 0;
    m_log.writeLog(line, true);
}

void StatusReports::onCommEvent(int code)
{
    // While an exchange runs the bytes are its reply; they stay in the port for it.
    if (m_exchange.busy())
        return;
    if (code != link::kEventReceive)
        return;
    // A closed port has nothing to report (an event queued before it was closed).
    if (!m_port.isOpen())
        return;
    // A report is being collected: what arrives now is read into it.
    if (m_collecting)
        return;

    // Everything that arrives within about 600 ms is one report: six reads, 100 ms apart, the
    // report logged 100 ms after the last. The handler does not wait: the window paints and
    // answers meanwhile (Disconnect and Quit get through), but nothing is written and no
    // other operator action starts until the report is logged.
    start();
}

void StatusReports::readOnce()
{
    // Bytes that arrive while an exchange runs are its reply, not this report's.
    if (!m_exchange.busy()) {
        try {
            add(m_port.input());
        } catch (const CommError& e) {
            m_collecting = false;
            m_bytes.clear();
            m_more = 0;
            m_printerSession.triage(e.number(), e.message());
            ended();
            return;
        }
    }
    ++m_reads;
    m_pause.start();
}

void StatusReports::afterPause()
{
    if (!m_port.isOpen()) {
        // Closed by the operator meanwhile: what came is still the printer's report.
        m_collecting = false;
        if (!m_bytes.isEmpty())
            logReport();
        m_bytes.clear();
        ended();
        return;
    }
    if (m_reads < kReportReads) {
        readOnce();
        return;
    }
    m_collecting = false;
    logReport();
    // Bytes that came in the last pause, after the last read, raised no event of their own
    // (the port tells of new bytes once, and this report was taking them): they make the
    // next report, as they would had their event waited.
    m_port.raiseReceiveIfWaiting();
    ended();
}

void StatusReports::ended() const
{
    if (m_ended)
        m_ended();
}

} // namespace vorel
