#include "link/exchange.h"

#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/eventloop.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace vorel {

using namespace link;

namespace {

// How often the end of a send-only exchange looks whether the system's output queue has
// been sent on the line.
constexpr int kDrainPollMs = 5;

// Once the system's queue is empty, the transmitter (a UART's FIFO and shift register, a USB
// adapter's chip) may still hold bytes. The wait for it to empty lasts at most as long as the
// line takes to send this many characters, the most any of them holds here, plus the time a
// USB adapter takes to report its state.
constexpr int kTransmitterHoldsChars = 512;
constexpr int kTransmitterReportMs = 100;

// After a complete fixed-length answer, what follows it on the line is taken until the line
// has been quiet for this long (or for four character times on a slow line), at most for
// kAnswerRestMaxMs.
constexpr int kAnswerQuietMs = 20;
constexpr int kAnswerRestMaxMs = 200;

} // namespace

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
    turnEventLoop(EventTurn::Pending);
}

void Exchange::sleepUntilEvent()
{
    // Blocks until something happens (data, Timer1, the operator) and runs it.
    turnEventLoop(EventTurn::UntilEvent);
}

void Exchange::ensureOpenWhileWaiting() const
{
    // The operator's Disconnect (or Quit) closed the port while the answer was awaited.
    if (!m_port.isOpen())
        throw CommError(kErrClosedDuringExchange,
                        QStringLiteral("disconnected while waiting for the printer"));
}

void Exchange::ensureOpen(const Send& send) const
{
    // The operator's Disconnect (or Quit) closed the port while the text was going out.
    if (!m_port.isOpen())
        throw CommError(kErrClosedDuringExchange,
                        QStringLiteral("disconnected after %1 of %2 bytes")
                            .arg(qMax<qint64>(0, m_port.handedOn() - send.handedAtStart))
                            .arg(send.size));
}

void Exchange::waitUntilWritten(const Send& send, bool untilSent)
{
    // The next piece goes out once the port has handed the earlier ones to the operating
    // system; at the end of a text the wait lasts until the system has sent it on the line
    // and the line's transmitter has let go of it (nothing signals that, so a short timer looks
    // again). A printer may hold the line for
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
        if (pending() == 0) {
            if (untilSent)
                waitForTransmitter(send);
            return;
        }
        if (untilSent && m_port.bytesToWrite() == 0 && !look.isActive())
            look.start();
        sleepUntilEvent();
    }
}

// How long the line takes to send `chars` characters with its settings: a start bit, the data
// bits, the parity bit and the stop bits (1.5 counted as 2) each.
qint64 Exchange::lineTimeMs(qint64 chars) const
{
    const LineSettings line = m_port.settings();
    const qint64 rate = qMax<qint64>(1, line.baudRate);
    const int bits = 1 + int(line.dataBits) + (line.parity == SerialDevice::NoParity ? 0 : 1) +
                     (line.stopBits == SerialDevice::OneStop ? 1 : 2);
    return (chars * bits * 1000 + rate - 1) / rate;
}

void Exchange::waitForTransmitter(const Send& send)
{
    // "Finished" means the bytes have left the machine. Where the driver tells what its
    // transmitter holds, the wait lasts until it says it is empty; the event loop runs
    // meanwhile and a short timer looks again. A driver that never says so (it answers but
    // does not track it) ends the wait at its bound and is asked no more; where the driver
    // does not tell at all, the system's empty queue is the end. A close or a failed port
    // ends the wait as it ends the send.
    QDeadlineTimer bound(lineTimeMs(kTransmitterHoldsChars) + kTransmitterReportMs);
    QTimer look;
    look.setInterval(kDrainPollMs);
    while (m_port.transmitter() == SerialPort::Transmitter::Sending) {
        if (bound.hasExpired()) {
            m_port.transmitterNeverEmptied();
            return;
        }
        if (!look.isActive())
            look.start();
        sleepUntilEvent();
        ensureOpen(send);
        m_port.checkLost();
    }
}

void Exchange::report(const QByteArray& bytes)
{
    if (!bytes.isEmpty() && m_reports)
        m_reports(bytes);
}

void Exchange::takeRestOfAnswer(QByteArray rest)
{
    // The printer may end its answer with a line end, in the same write or a few milliseconds
    // later: four character times of ten bits or more at the line's rate, and never less than
    // kAnswerQuietMs. A CR, a LF or CR LF is taken; the first other byte and all after it are
    // the printer's report, and the wait ends there as it does after a whole line end.
    const qint32 rate = qMax<qint32>(1, m_port.settings().baudRate);
    const int quietMs = qMax(kAnswerQuietMs, int(4 * 11 * 1000 / rate) + 1);
    QDeadlineTimer limit(kAnswerRestMaxMs);
    QDeadlineTimer quiet(quietMs);
    QTimer wake;
    wake.setSingleShot(true);
    bool tookCr = false;
    for (;;) {
        qsizetype taken = 0;
        bool ended = false;
        while (taken < rest.size() && !ended) {
            const char c = rest.at(taken);
            if (c == '\r' && !tookCr) {
                tookCr = true;
                ++taken;
            } else {
                taken += c == '\n' ? 1 : 0;
                ended = true;
            }
        }
        if (ended) {
            report(rest.mid(taken));
            return;
        }
        if (quiet.hasExpired() || limit.hasExpired())
            return;
        wake.start(int(qMax<qint64>(1, quiet.remainingTime())));
        sleepUntilEvent();
        ensureOpenWhileWaiting();
        rest = m_port.input();
        if (!rest.isEmpty())
            quiet.setRemainingTime(quietMs);
    }
}

Reply Exchange::sendAndReceive(const QByteArray& text, int terminatorCode, int expectedLength)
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
    // An exchange left by an exception (the port closed or failed) ends as a normal one does:
    // Timer1 stopped, nothing armed, status reports heard again.
    struct EndOnException {
        Exchange& exchange;
        bool normal = false;
        ~EndOnException()
        {
            if (normal)
                return;
            exchange.m_busy = false;
            exchange.m_timerArmed = false;
            exchange.m_timer.stop();
        }
    } end{*this};
    // A port that is not open (or has failed) before the exchange begins is an error of its
    // own, not an operator's Disconnect.
    m_port.checkLost();

    // However the exchange ends, what the printer sent that it did not take is heard by the
    // status reports.
    struct HearRest {
        SerialPort& port;
        ~HearRest() { port.raiseReceiveIfWaiting(); }
    } hearRest{m_port};

    QByteArray reply;
    if (expectedLength != 0) {
        m_port.write(text);
        for (;;) {
            pumpOnce();
            ensureOpenWhileWaiting();
            reply += m_port.input();
            if (m_timedOut)
                break;
            if (reply.size() >= expectedLength) {
                // The answer is complete; the time limit was for it. The line end the printer
                // sends behind it belongs to it; anything else is a report.
                m_timerArmed = false;
                m_timer.stop();
                takeRestOfAnswer(reply.mid(expectedLength));
                reply.truncate(expectedLength);
                break;
            }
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
        // Until the text has gone out whole, a close drops what the system holds of it.
        struct UnderWay {
            SerialPort& port;
            explicit UnderWay(SerialPort& p) : port(p) { port.setSendUnderWay(true); }
            void end() { port.setSendUnderWay(false); }
            ~UnderWay() { end(); }
        } underWay(m_port);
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
                    ensureOpenWhileWaiting();
                    reply += m_port.input();
                    if (m_timedOut || reply.contains(terminator))
                        break;
                    sleepUntilEvent();
                }
            } else {
                pumpOnce();
                ensureOpen(send);
                // Nobody waits for an answer: what the printer says meanwhile (the answer to a
                // query the operator typed, a status byte) is its report. The callers of this
                // mode do not use the reply.
                const QByteArray heard = m_port.input();
                report(heard);
                reply += heard;
            }
        }
        // The text has gone out whole before the exchange returns; what arrives meanwhile
        // waits in the port and is heard as a report once the exchange has ended.
        waitUntilWritten(send, !untilTerminator);
        underWay.end();
    }

    end.normal = true;
    m_busy = false;
    if (m_timedOut)
        return Reply::timeout();
    m_timerArmed = false;
    m_timer.stop();
    return Reply::answered(reply);
}

void Exchange::onTimerTick()
{
    m_timerArmed = false;
    m_timer.stop();
    m_timedOut = true;
    m_timedOutOnLowCts = m_port.outputHeldByLowCts();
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
