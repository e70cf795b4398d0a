#include "link/exchange.h"

#include "app/session.h"
#include "link/linkconstants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

void Exchange::waitUntilWritten(bool untilSent)
{
    // The next piece goes out once the port has handed the earlier ones to the operating
    // system; at the end of a text the wait lasts until the system has sent it on the line
    // (nothing signals that, so a short timer looks again). A line stopped for ever by flow
    // control is given up some time after the timeout.
    const auto pending = [&] {
        return untilSent ? s.port.bytesInTransit() : s.port.bytesToWrite();
    };
    QElapsedTimer sinceTimeout;
    QTimer wake;
    wake.setSingleShot(true);
    QTimer look;
    look.setInterval(kDrainPollMs);
    qint64 left = pending();
    while (left > 0) {
        s.port.checkLost(); // a failed port never takes the rest
        if (untilSent && s.port.bytesToWrite() == 0 && !look.isActive())
            look.start();
        if (s.state.timedOut) {
            if (!sinceTimeout.isValid()) {
                sinceTimeout.start();
                wake.start(kStalledWriteGraceMs);
            }
            if (sinceTimeout.elapsed() >= kStalledWriteGraceMs) {
                // The rest of the text is dropped, and that is an error of the exchange: the
                // caller must not take the text for sent.
                s.port.discardOutput();
                throw CommError(kErrOther,
                                QStringLiteral("COM%1 took nothing for %2 ms; the rest of the "
                                               "text was not sent")
                                    .arg(s.port.commPort())
                                    .arg(kStalledWriteGraceMs));
            }
        }
        sleepUntilEvent();
        if (!s.port.isOpen())
            return;
        const qint64 now = pending();
        if (now < left && sinceTimeout.isValid()) {
            sinceTimeout.restart();
            wake.start(kStalledWriteGraceMs);
        }
        left = now;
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
        const qsizetype pieces = text.size() / kPieceSizeChars;
        for (qsizetype k = 0; k <= pieces; ++k) {
            const QString piece = text.mid(k * kPieceSizeChars, kPieceSizeChars);
            if (!piece.isEmpty()) {
                waitUntilWritten(false);
                s.port.write(piece);
            }
            if (untilTerminator) {
                for (;;) {
                    pumpOnce();
                    reply += s.port.input();
                    if (st.timedOut || reply.contains(terminator))
                        break;
                    sleepUntilEvent();
                }
            } else {
                pumpOnce();
                reply += s.port.input();
            }
        }
        // The text has gone out whole before the exchange returns.
        waitUntilWritten(!untilTerminator);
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
