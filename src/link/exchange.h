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
};

// The text that a timeout box may hold: empty, or digits whose value is at most 32767.
bool isTimeoutText(const QString& text);

} // namespace vorel
