#include "link/exchange.h"

#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/serialport.h"
#include "log/eventlog.h"

#include <QCoreApplication>
#include <QTimer>

namespace vorel {

using namespace link;

bool isTimeoutText(const QString& text)
{
    for (const QChar c : text)
        if (c < '0' || c > '9')
            return false;
    // Leading zeros are digits like any other; only the value is bounded.
    qint64 value = 0;
    for (const QChar c : text) {
        value = value * 10 + (c.unicode() - '0');
        if (value > kMaxTimeoutMs)
            return false;
    }
    return true;
}

Exchange::Exchange(LinkState& state, SerialPort& port, QTimer& timer1, EventLog& log)
    : m_state(state), m_port(port), m_timer(timer1), m_log(log)
{
}

void Exchange::armTimer()
{
    // A period of 0 means no timer; a wait started then (the box is being edited) gets the
    // period that the box takes back when it loses the focus.
    const int period = m_state.commTimeout > 0 ? m_state.commTimeout : kDefaultTimeoutMs;
    m_timer.start(period);
}

void Exchange::pumpOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Exchange::sleepUntilEvent()
{
    // Blocks until something happens (data, Timer1, the operator) and runs it.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Exchange::ensureOpen(const Send& send) const
{
    // The operator's Disconnect (or Quit) closed the port while the text was going out.
    if (!m_port.isOpen())
        throw CommError(kErrClosedDuringSend,
                        QStringLiteral("disconnected after %1 of %2 bytes")
                            .arg(qMax<qint64>(0, m_port.handedOn() - send.handedAtStart))
                            .arg(send.size));
}

void Exchange::waitUntilWritten(const Send& send, bool untilSent)
{
    // The next piece goes out once the port has handed the earlier ones to the operating
    // system; at the end of a text the wait lasts until the system has sent it on the line
    // (nothing signals that, so a short timer looks again). A printer may hold the line for
    // as long as it prints or waits for paper: the wait ends only when the bytes are taken,
    // the port fails or the port is closed. Timer1 bounds replies, not how long a send takes.
    const auto pending = [&] {
        return untilSent ? m_port.bytesInTransit() : m_port.bytesToWrite();
    };
    QTimer look;
    look.setInterval(kDrainPollMs);
    while (true) {
        ensureOpen(send);
        m_port.checkLost(); // a failed port never takes the rest
        if (pending() == 0)
            return;
        if (untilSent && m_port.bytesToWrite() == 0 && !look.isActive())
            look.start();
        sleepUntilEvent();
    }
}

QByteArray Exchange::sendAndReceive(const QByteArray& text, int terminatorCode,
                                   int expectedLength)
{
    if (!m_timerArmed) {
        m_timerArmed = true;
        armTimer();
        m_timedOut = false;
    }
    m_busy = true;

    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(m_depth);

    QByteArray reply;
    if (expectedLength != 0) {
        m_port.write(text);
        for (;;) {
            pumpOnce();
            reply += m_port.input();
            if (reply.size() == expectedLength || m_timedOut)
                break;
            sleepUntilEvent();
        }
    } else {
        const bool untilTerminator = terminatorCode != 0;
        const char terminator = static_cast<char>(terminatorCode);
        const Send send{text.size(), m_port.handedOn()};
        struct Sending {
            int& n;
            bool on;
            Sending(int& count, bool counted) : n(count), on(counted) { n += on ? 1 : 0; }
            ~Sending() { n -= on ? 1 : 0; }
        } sending(m_sending, !untilTerminator);
        const qsizetype pieces = text.size() / kPieceSizeChars;
        for (qsizetype k = 0; k <= pieces; ++k) {
            const QByteArray piece = text.mid(k * kPieceSizeChars, kPieceSizeChars);
            if (!piece.isEmpty()) {
                waitUntilWritten(send, false);
                m_port.write(piece);
            }
            if (untilTerminator) {
                for (;;) {
                    pumpOnce();
                    ensureOpen(send);
                    reply += m_port.input();
                    if (m_timedOut || reply.contains(terminator))
                        break;
                    sleepUntilEvent();
                }
            } else {
                pumpOnce();
                ensureOpen(send);
                reply += m_port.input();
            }
        }
        // The text has gone out whole before the exchange returns.
        waitUntilWritten(send, !untilTerminator);
    }

    m_busy = false;
    if (m_timedOut)
        return QByteArray(kTimeoutReply);
    m_timerArmed = false;
    m_timer.stop();
    return reply;
}

void Exchange::onTimerTick()
{
    m_timerArmed = false;
    m_timer.stop();
    m_timedOut = true;
    if (m_timeoutsLogged)
        m_log.writeLog(timeoutLine(m_state.settings), false);
}

void Exchange::resetTimer()
{
    m_timedOut = false;
    m_timer.stop();
    m_timerArmed = false;
}

} // namespace vorel
