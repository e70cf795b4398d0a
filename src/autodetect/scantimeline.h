#pragma once

#include "link/linkstate.h"

#include <QList>
#include <QtGlobal>

#include <limits>
#include <vector>

namespace vorel {

// The search over every listed port runs all ports at once, but reports as if it had tried
// them one after another: the first port in list order through its rates, then the next, and
// so on. The timeline keeps what each port's probe has met, in the order it met it, and
// answers what that one-by-one search would have seen.
//
// The one-by-one search spends on each attempt the time the side-by-side probe of that port
// spent on it: an attempt of port k that ended e ms after the start of the search ends, one by
// one, at (the time every earlier port took until it finished) + e. An attempt is known only
// once every earlier port has finished, and then its one-by-one end is never before its real
// end. At elapsed time t the one-by-one search has logged exactly the lines of the attempts
// whose one-by-one end is at most t, and is trying the first attempt whose end is later.
class ScanTimeline {
public:
    enum class Kind {
        Timeout, // no ready byte within the timeout: "!! Timeout on COMn @ratebps"
        InUse,   // the port is held by another program: "!! COMn already opened. Skip."
        Failed,  // any other error: no line, the next rate is tried
        Answer,  // the ready byte came: the search has found its printer
    };
    struct Attempt {
        LinkSettings pair; // the port and the line settings tried
        Kind kind = Kind::Timeout;
        qint64 endMs = 0; // since the search started
    };
    // Where the one-by-one search stands: the attempt it is on (or ended with), and its pair.
    struct Position {
        int port = -1;   // index in list order; -1 when nothing is known yet
        int attempt = 0; // index in that port's attempts (may be one not yet recorded)
    };
    enum class Outcome { Pending, Found, NoneFound };

    static constexpr qint64 kEnd = std::numeric_limits<qint64>::max();

    explicit ScanTimeline(int ports);

    // What port `port` (index in list order) met; attempts come in the order of its rates.
    // A port is finished after an answer, after being in use, or after its last rate.
    void record(int port, const Attempt& attempt);
    void finish(int port);
    bool finished(int port) const;

    // Found once some port has answered and every earlier port has finished without an
    // answer; none found once every port has finished without one.
    Outcome outcome() const;
    // The answering attempt (valid when found).
    const Attempt& answer() const;

    // The attempts with a log line that the one-by-one search has logged by time `t`, in its
    // order; by kEnd, all it logs before its outcome.
    QList<Attempt> linesBy(qint64 t) const;
    // The attempt the one-by-one search is on at time `t`.
    Position positionAt(qint64 t) const;
    // The next moment after `t` at which a known attempt's line is due (kEnd when none).
    qint64 nextLineAfter(qint64 t) const;
    // The recorded attempt at a position; null for one not recorded yet (still running).
    const Attempt* attemptAt(const Position& position) const;
    // The last attempt recorded in list order (the last port's last attempt), if any.
    const Attempt* lastAttempt() const;

    static bool hasLine(Kind kind) { return kind == Kind::Timeout || kind == Kind::InUse; }

private:
    struct Port {
        std::vector<Attempt> attempts;
        bool finished = false;
    };
    // Calls `visit(port, attempt, oneByOneEnd)` for every known attempt in one-by-one order,
    // up to and including an answer that decides the search; stops early when `visit` returns
    // false.
    template <typename Visit> void walk(Visit visit) const;

    std::vector<Port> m_ports;
};

} // namespace vorel
