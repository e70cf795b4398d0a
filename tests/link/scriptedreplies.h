#pragma once

#include "sim/simprinter.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

namespace vorel::test {

// Makes a simulated printer answer the next commands with given bytes instead of its own
// replies: the printer is kept silent and, as each new command arrives, the next scripted
// answer is sent (a null QByteArray: no answer to that command). The watch runs on the event
// loop, so it answers while the program waits inside an exchange.
class ScriptedReplies {
public:
    ScriptedReplies(sim::SimPrinter& printer, QList<QByteArray> replies)
        : m_printer(printer), m_replies(std::move(replies)), m_seen(int(printer.commands().size()))
    {
        m_printer.setSilent(true);
        QObject::connect(&m_watch, &QTimer::timeout, [this] { poll(); });
        m_watch.start(1);
    }
    ~ScriptedReplies() { m_printer.setSilent(false); }
    // After the first scripted answer, `bytes` follow in a write of their own `ms` later, sent
    // from the event loop as the answer is (a thread of the test's own, on a saturated
    // machine, may send them much later than asked).
    void thenSend(const QByteArray& bytes, int ms)
    {
        m_then = bytes;
        m_thenMs = ms;
    }
    ScriptedReplies(const ScriptedReplies&) = delete;
    ScriptedReplies& operator=(const ScriptedReplies&) = delete;

private:
    void poll()
    {
        const int now = int(m_printer.commands().size());
        for (; m_seen < now; ++m_seen, ++m_next) {
            if (m_next < m_replies.size() && !m_replies[m_next].isNull())
                m_printer.sendStatus(m_replies[m_next]);
            if (m_next == 0 && !m_then.isEmpty())
                QTimer::singleShot(m_thenMs, [this] { m_printer.sendStatus(m_then); });
        }
    }

    sim::SimPrinter& m_printer;
    QList<QByteArray> m_replies;
    int m_seen;
    int m_next = 0;
    QTimer m_watch;
    QByteArray m_then;
    int m_thenMs = 0;
};

} // namespace vorel::test
