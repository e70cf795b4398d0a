#pragma once

#include "autodetect/scantimeline.h"
#include "link/linkstate.h"
#include "link/serialport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

namespace vorel {

// The search on one port: the status request at each rate in turn, the fastest first, each
// bounded by its own timer, on a serial port of its own (not the window's). The port stays
// open from one rate to the next; only its line settings change. It reports every attempt as
// it ends and tells which was its last: an answer, the port held by another program, or the
// last rate.
class PortProbe : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        // The parity, data and stop bits chosen now (read at every attempt).
        std::function<LineSettings()> lineSettings;
        // The timeout of one attempt in milliseconds, read at every attempt.
        std::function<int()> timeoutMs;
        // Milliseconds since the search started.
        std::function<qint64()> elapsedMs;
    };
    using Report = std::function<void(const ScanTimeline::Attempt& attempt, bool last)>;

    // `like` lends its port numbering, fixed configuration and line monitor.
    PortProbe(int commPort, QList<qint32> ratesFastestFirst, SerialPort& like, Inputs inputs,
              Report report);
    ~PortProbe() override;
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;

    // The first attempt; nothing at all when no rate is listed.
    void start();
    // Ends at once: timer stopped, port closed, nothing more reported.
    void stop();
    // Ends at once as stop() does, but the port stays open until release(): closing a port
    // lets go of its lock files, a few milliseconds each, which a caller with many probes
    // spreads over turns of the event loop.
    void halt();
    void release();
    bool holdsPort() const { return m_port.isOpen(); }
    // The port is left open after the last attempt too (an answer, or a timeout at the last
    // rate), for release(). Off unless set.
    void setReleasedByCaller(bool on) { m_releasedByCaller = on; }
    bool running() const { return m_running; }
    // The pair being tried (or last tried).
    const LinkSettings& current() const { return m_current.pair; }

private:
    void begin();
    void onReceive();
    void onTimeout();
    void onLost();
    void end(ScanTimeline::Kind kind);

    int m_commPort;
    QList<qint32> m_rates;
    Inputs m_inputs;
    Report m_report;
    SerialPort m_port;
    QTimer m_timer;
    qsizetype m_next = 0; // index in m_rates of the next rate
    ScanTimeline::Attempt m_current;
    QByteArray m_reply;
    bool m_running = false; // an attempt is under way
    bool m_stopped = false; // stop() or halt() was called: no further attempt
    bool m_releasedByCaller = false;
};

} // namespace vorel
