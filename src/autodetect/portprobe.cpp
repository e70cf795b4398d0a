#include "autodetect/portprobe.h"

#include "link/linkconstants.h"
#include "printer/fgl.h"

#include <utility>

namespace vorel {

PortProbe::PortProbe(int commPort, QList<qint32> ratesFastestFirst, SerialPort& like, Inputs inputs,
                     Report report)
    : m_commPort(commPort), m_rates(std::move(ratesFastestFirst)), m_inputs(std::move(inputs)),
      m_report(std::move(report))
{
    m_port.portMap() = like.portMap();
    m_port.setOutBufferSize(like.outBufferSize());
    m_port.setHandshaking(like.handshaking());
    m_port.setRtsEnable(like.rtsEnable());
    m_port.setWireTap(like.wireTap());
    // Every arrival is looked at: the ready byte ends the attempt.
    m_port.setRThreshold(1);
    connect(&m_port, &SerialPort::commEvent, this, &PortProbe::onReceive);
    connect(&m_port, &SerialPort::portLost, this, &PortProbe::onLost);
    m_timer.setSingleShot(true);
    // A coarse timer may run late by a twentieth of its period at every rate.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PortProbe::onTimeout);
}

PortProbe::~PortProbe()
{
    stop();
}

void PortProbe::start()
{
    m_next = 0;
    m_stopped = false;
    if (!m_rates.isEmpty())
        begin();
}

void PortProbe::stop()
{
    halt();
    release();
}

void PortProbe::halt()
{
    m_stopped = true;
    m_running = false;
    m_timer.stop();
}

void PortProbe::release()
{
    m_port.close();
}

void PortProbe::begin()
{
    m_current = {};
    static_cast<LineSettings&>(m_current.pair) = m_inputs.lineSettings();
    m_current.pair.commPort = m_commPort;
    m_current.pair.baudRate = m_rates.at(m_next);
    m_reply.clear();
    m_running = true;
    try {
        // A probe that has not gone out whole (a printer holding the line) must not go out at
        // the next rate: closing the port drops it, and the attempt opens the port afresh.
        if (m_port.isOpen() && m_port.bytesInTransit() > 0)
            m_port.close();
        if (m_port.isOpen()) {
            // What came after the last attempt's timeout belongs to that rate, not this one.
            (void)m_port.input();
            m_port.setSettings(m_current.pair);
        } else {
            m_port.setCommPort(m_commPort);
            m_port.setSettings(m_current.pair);
            m_port.open();
        }
        m_port.write(fgl::kStatusProbe.bytes());
        const int timeout = m_inputs.timeoutMs();
        m_timer.start(timeout > 0 ? timeout : link::kDefaultTimeoutMs);
    } catch (const CommError& e) {
        m_timer.stop();
        m_port.close();
        end(e.number() == link::kErrPortInUse ? ScanTimeline::Kind::InUse
                                              : ScanTimeline::Kind::Failed);
    }
}

void PortProbe::onReceive()
{
    if (!m_running)
        return;
    try {
        m_reply += m_port.input();
    } catch (const CommError&) {
        onLost();
        return;
    }
    // Other status bytes are no answer: the attempt waits on for the ready byte.
    if (!m_reply.contains(static_cast<char>(fgl::kReadyByte)))
        return;
    m_timer.stop();
    // The window's own port takes the link over once the search has decided: the port is let
    // go as after every last attempt.
    end(ScanTimeline::Kind::Answer);
}

void PortProbe::onTimeout()
{
    if (m_running)
        end(ScanTimeline::Kind::Timeout);
}

void PortProbe::onLost()
{
    if (!m_running)
        return;
    m_timer.stop();
    m_port.close();
    end(ScanTimeline::Kind::Failed);
}

void PortProbe::end(ScanTimeline::Kind kind)
{
    m_running = false;
    m_current.kind = kind;
    m_current.endMs = m_inputs.elapsedMs();
    ++m_next;
    const bool last = kind == ScanTimeline::Kind::Answer || kind == ScanTimeline::Kind::InUse ||
                      m_next >= m_rates.size();
    if (last && !m_releasedByCaller)
        m_port.close();
    m_report(m_current, last);
    if (!last && !m_stopped)
        begin();
}

} // namespace vorel
