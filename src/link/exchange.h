#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>

class QTimer;

namespace vorel {

class EventLog;
class SerialPort;
struct LinkState;

// What one exchange brought: the bytes the printer sent, or that Timer1 ran out first. A
// timeout is told by its kind, never by its bytes: a printer may send any bytes at all.
class Reply {
public:
    static Reply answered(QByteArray bytes) { return Reply(false, std::move(bytes)); }
    static Reply timeout() { return Reply(true, {}); }

    bool timedOut() const { return m_timedOut; }
    // What the printer sent (empty after a timeout: a partial reply is dropped).
    const QByteArray& bytes() const { return m_bytes; }

private:
    Reply(bool timedOut, QByteArray bytes) : m_timedOut(timedOut), m_bytes(std::move(bytes)) {}
    bool m_timedOut;
    QByteArray m_bytes;
};

// The one way to talk to the printer: writes a command and collects the reply until a length
// or a terminating character is met (or not at all), bounded by one period of Timer1. While
// it waits the window's events run nested; between steps the thread sleeps in the event loop.
// Also the handler of Timer1.
//
// However an exchange ends (a reply, the timeout, the port closed by Disconnect or Quit, a
// port error, a lost device, any exception), it leaves Timer1 stopped and the exchange no
// longer busy, so that the next exchange gets one whole period and status reports are heard
// again.
class Exchange {
public:
    Exchange(LinkState& state, SerialPort& port, QTimer& timer1, EventLog& log);

    // The reply, or a timeout when Timer1 fired first. When the port is closed while the
    // exchange waits (the operator's Disconnect or Quit) it raises kErrClosedDuringExchange;
    // other port errors pass to the caller as raised.
    Reply sendAndReceive(const QByteArray& text, int terminatorCode, int expectedLength);
    // An exchange is waiting (possibly several levels deep).
    bool waiting() const { return m_depth > 0; }
    // A send-only exchange is writing its text.
    bool sending() const { return m_sending > 0; }

    // Tick of Timer1.
    void onTimerTick();

    // An exchange has started and not yet ended. While it is set, what the printer sends is
    // left in the port for the exchange.
    bool busy() const { return m_busy; }
    // At start-up the port counts as busy: nothing it hears is a printer report until the
    // first exchange has returned.
    void startBusy() { m_busy = true; }
    // Timer1 runs for the exchange under way, and whether it has fired.
    bool timerArmed() const { return m_timerArmed; }
    bool timedOut() const { return m_timedOut; }
    // When Timer1 last fired, the text had not left the machine because CTS was low.
    bool timedOutOnLowCts() const { return m_timedOutOnLowCts; }
    // Timer1 stopped and its flags reset, so that the next exchange gets a full period.
    void resetTimer();
    // While a search runs, each tick of Timer1 logs the timeout of the link being tried.
    void setTimeoutsLogged(bool on) { m_timeoutsLogged = on; }
    // Where the bytes go that the printer sends during an exchange but that are no part of
    // its reply: what arrives while a text is sent without waiting for an answer, and what
    // follows a fixed-length answer other than its line end. Without a handler they are
    // dropped.
    void setReportHandler(std::function<void(const QByteArray&)> handler)
    {
        m_reports = std::move(handler);
    }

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
    void ensureOpenWhileWaiting() const;
    void waitUntilWritten(const Send& send, bool untilSent);
    // After the system's queue has emptied: until the line's transmitter is empty too, where
    // the driver tells.
    void waitForTransmitter(const Send& send);
    qint64 lineTimeMs(qint64 chars) const;
    // Takes the line end (CR, LF) that may follow a complete fixed-length answer, also when it
    // comes a moment later; any other byte behind the answer is the printer's report.
    void takeRestOfAnswer(QByteArray rest);
    void report(const QByteArray& bytes);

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
    bool m_timedOutOnLowCts = false;
    std::function<void(const QByteArray&)> m_reports;
};

// The text that a timeout box may hold: empty, or digits whose value is at most 32767.
bool isTimeoutText(const QString& text);

} // namespace vorel
