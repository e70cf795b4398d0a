#pragma once

#include <QByteArray>
#include <QTimer>

#include <functional>
#include <utility>

namespace vorel {

class EventLog;
class Exchange;
class PrinterSession;
class SerialPort;

// The receive handler: what the printer sends by itself while no exchange runs is collected
// for about 600 ms and logged as one printer report. The window keeps turning meanwhile.
class StatusReports {
public:
    StatusReports(Exchange& exchange, SerialPort& port, EventLog& log,
                  PrinterSession& printerSession);

    // The serial port's receive event with its event code.
    void onCommEvent(int code);
    // A report is being collected: operator actions wait meanwhile.
    bool collecting() const { return m_collecting; }
    // Run each time a report has ended (logged, or cut short by a port error), before the
    // event loop turns again: what came after it has not started the next report yet.
    void setReportEnded(std::function<void()> ended) { m_ended = std::move(ended); }
    // Bytes the printer sent during an exchange that are no part of its reply: they are (the
    // start of) a report.
    void take(const QByteArray& bytes);

    // A report line shows at most this many of the bytes; the rest are counted:
    // "… and N more bytes".
    static constexpr qsizetype kShownBytes = 4096;

private:
    void start();
    void add(const QByteArray& bytes);
    void readOnce();
    void afterPause();
    void logReport();
    void ended() const;

    Exchange& m_exchange;
    SerialPort& m_port;
    EventLog& m_log;
    PrinterSession& m_printerSession;
    QTimer m_pause;
    bool m_collecting = false;
    int m_reads = 0;
    QByteArray m_bytes; // the first kShownBytes of the report
    qint64 m_more = 0;  // the bytes after those
    std::function<void()> m_ended;
};

} // namespace vorel
