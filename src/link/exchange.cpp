#include "link/exchange.h"

#include "app/session.h"
#include "link/linkconstants.h"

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

Exchange::Exchange(Session& session) : s(session) {}

void Exchange::armTimer()
{
    // A period of 0 means no timer; a wait started then (the box is being edited) gets the
    // period that the box takes back when it loses the focus.
    const int period = s.state.commTimeout > 0 ? s.state.commTimeout : kDefaultTimeoutMs;
    s.timer1.start(period);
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
    if (!s.port.isOpen())
        throw CommError(kErrClosedDuringSend,
                        QStringLiteral("disconnected after %1 of %2 bytes")
                            .arg(qMax<qint64>(0, s.port.handedOn() - send.handedAtStart))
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
        return untilSent ? s.port.bytesInTransit() : s.port.bytesToWrite();
    };
    QTimer look;
    look.setInterval(kDrainPollMs);
    while (true) {
        ensureOpen(send);
        s.port.checkLost(); // a failed port never takes the rest
        if (pending() == 0)
            return;
        if (untilSent && s.port.bytesToWrite() == 0 && !look.isActive())
            look.start();
        sleepUntilEvent();
    }
}

QString Exchange::sendAndReceive(const QString& text, int terminatorCode, int expectedLength)
{
    LinkState& st = s.state;
    if (!st.timerArmed) {
        st.timerArmed = true;
        armTimer();
        st.timedOut = false;
    }
    st.exchangeBusy = true;

    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(m_depth);

    QString reply;
    if (expectedLength != 0) {
        s.port.write(text);
        for (;;) {
            pumpOnce();
            reply += s.port.input();
            if (reply.size() == expectedLength || st.timedOut)
                break;
            sleepUntilEvent();
        }
    } else {
        const bool untilTerminator = terminatorCode != 0;
        const QChar terminator(static_cast<char16_t>(terminatorCode));
        const Send send{text.size(), s.port.handedOn()};
        struct Sending {
            int& n;
            bool on;
            Sending(int& count, bool counted) : n(count), on(counted) { n += on ? 1 : 0; }
            ~Sending() { n -= on ? 1 : 0; }
        } sending(m_sending, !untilTerminator);
        const qsizetype pieces = text.size() / kPieceSizeChars;
        for (qsizetype k = 0; k <= pieces; ++k) {
            const QString piece = text.mid(k * kPieceSizeChars, kPieceSizeChars);
            if (!piece.isEmpty()) {
                waitUntilWritten(send, false);
                s.port.write(piece);
            }
            if (untilTerminator) {
                for (;;) {
                    pumpOnce();
                    ensureOpen(send);
                    reply += s.port.input();
                    if (st.timedOut || reply.contains(terminator))
                        break;
                    sleepUntilEvent();
                }
            } else {
                pumpOnce();
                ensureOpen(send);
                reply += s.port.input();
            }
        }
        // The text has gone out whole before the exchange returns.
        waitUntilWritten(send, !untilTerminator);
    }

    st.exchangeBusy = false;
    if (st.timedOut)
        return QString::fromLatin1(kTimeoutReply);
    st.timerArmed = false;
    s.timer1.stop();
    return reply;
}

void Exchange::onTimerTick()
{
    LinkState& st = s.state;
    st.timerArmed = false;
    s.timer1.stop();
    st.timedOut = true;
    if (st.searchRunning)
        s.log.writeLog(timeoutLine(st.settings), false);
}

void Exchange::onTimeoutTextChanged()
{
    QString text = s.ui.txt_timeout->text();
    if (text.isEmpty()) {
        s.ui.txt_timeout->setText(QStringLiteral("0")); // runs this handler again
        text = s.ui.txt_timeout->text();
    }
    s.state.commTimeout = text.toInt();
    // A waiting exchange keeps the period it started with; the next one gets the new one.
    if (!s.timer1.isActive())
        s.timer1.setInterval(s.state.commTimeout);
}

bool Exchange::acceptTimeoutKey(const QString& keyText) const
{
    if (keyText.isEmpty())
        return true; // not a character key
    const QChar c = keyText.at(0);
    if (c.unicode() == 8)
        return true; // backspace
    if (c < '0' || c > '9')
        return false;
    return s.ui.txt_timeout->text().toInt() < kTimeoutTypingLimit;
}

void Exchange::onTimeoutFocusLost()
{
    const QString text = s.ui.txt_timeout->text();
    if (text.isEmpty() || text.toInt() == 0)
        s.ui.txt_timeout->setText(QString::number(kDefaultTimeoutMs));
}

} // namespace vorel
