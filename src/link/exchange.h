#pragma once

#include <QByteArray>
#include <QString>

class QTimer;

namespace vorel {

class EventLog;
class SerialPort;
struct LinkState;

// The one way to talk to the printer: writes a command and collects the reply until a length
// or a terminating character is met (or not at all), bounded by one period of Timer1. While
// it waits the window's events run nested; between steps the thread sleeps in the event loop.
// Also the handler of Timer1.
class Exchange {
public:
    Exchange(LinkState& state, SerialPort& port, QTimer& timer1, EventLog& log);

    // The reply, or kTimeoutReply when Timer1 fired first.
    QByteArray sendAndReceive(const QByteArray& text, int terminatorCode, int expectedLength);
    // An exchange is waiting (possibly several levels deep).
    bool waiting() const { return m_depth > 0; }
    // A send-only exchange is writing its text; the operator may end it with Disconnect,
    // after which it raises kErrClosedDuringSend ("disconnected after N of M bytes").
    bool sending() const { return m_sending > 0; }

    // Tick of Timer1.
    void onTimerTick();

    // An exchange has started and not yet returned a reply (it stays set when an error ended
    // it). While it is set, what the printer sends is left in the port for the exchange.
    bool busy() const { return m_busy; }
    // At start-up the port counts as busy: nothing it hears is a printer report until the
    // first exchange has returned.
    void startBusy() { m_busy = true; }
    // Timer1 runs for the exchange under way, and whether it has fired.
    bool timerArmed() const { return m_timerArmed; }
    bool timedOut() const { return m_timedOut; }
    // Timer1 stopped and its flags reset, so that the next exchange gets a full period.
    void resetTimer();
    // While a search runs, each tick of Timer1 logs the timeout of the link being tried.
    void setTimeoutsLogged(bool on) { m_timeoutsLogged = on; }

private:
    void armTimer();
    void pumpOnce();
    void sleepUntilEvent();
    // The text of one exchange: its length, and the port's count of bytes handed on when it
    // began.
    struct Send {
        qsizetype size = 0;
        qint64 handedAtStart = 0;
    };
    void ensureOpen(const Send& send) const;
    void waitUntilWritten(const Send& send, bool untilSent);

    LinkState& m_state;
    SerialPort& m_port;
    QTimer& m_timer;
    EventLog& m_log;
    int m_depth = 0;
    int m_sending = 0;
    bool m_busy = false;
    bool m_timerArmed = false;
    bool m_timedOut = false;
    bool m_timeoutsLogged = false;
};

// The text that a timeout box may hold: empty, or digits whose value is at most 32767.
bool isTimeoutText(const QString& text);

} // namespace vorel
