/*
 * Turns results that came in side by side into what a search going port after port would have met,
 * and when. Attempts enter through record() and a port closes with an answer, a port in use, or
 * finish(). The questions about a time go through walk(), which alone adds up the time of earlier
 * ports; outcome() and answer() need no times and read the ports directly. No clock is kept here:
 * `t` must be on the scale of `endMs`.
 */
#include "autodetect/scantimeline.h"

#include <algorithm>

namespace vorel {

ScanTimeline::ScanTimeline(int ports) : m_ports(static_cast<std::size_t>(qMax(0, ports))) {}

void ScanTimeline::record(int port, const Attempt& attempt)
{
    Port& p = m_ports.at(static_cast<std::size_t>(port));
    // Nothing is added after an answer, so an answer stays the port's last attempt. outcome() and
    // answer() count on that: they look only at back().
    if (p.finished)
        return;
    p.attempts.push_back(attempt);
    if (attempt.kind == Kind::Answer || attempt.kind == Kind::InUse)
        p.finished = true;
}

void ScanTimeline::finish(int port)
{
    m_ports.at(static_cast<std::size_t>(port)).finished = true;
}

bool ScanTimeline::finished(int port) const
{
    return m_ports.at(static_cast<std::size_t>(port)).finished;
}

template <typename Visit> void ScanTimeline::walk(Visit visit) const
{
    // Time taken by the earlier ports. If port 0 finished with attempts ending at 2000 and 4000,
    // an attempt of port 1 with endMs 1500 is visited with the end 4000 + 1500 = 5500.
    qint64 offset = 0;
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        const Port& p = m_ports[i];
        for (std::size_t j = 0; j < p.attempts.size(); ++j) {
            const Attempt& a = p.attempts[j];
            if (!visit(int(i), int(j), a, offset + a.endMs) || a.kind == Kind::Answer)
                return;
        }
        // How long this port will take is not known yet, so no later port's attempt can be given a
        // time.
        if (!p.finished)
            return;
        // The next port starts, one by one, when this one has taken all its time.
        if (!p.attempts.empty())
            offset += p.attempts.back().endMs;
    }
}

ScanTimeline::Outcome ScanTimeline::outcome() const
{
    for (const Port& p : m_ports) {
        if (!p.attempts.empty() && p.attempts.back().kind == Kind::Answer)
            return Outcome::Found;
        if (!p.finished)
            return Outcome::Pending;
    }
    return Outcome::NoneFound;
}

const ScanTimeline::Attempt& ScanTimeline::answer() const
{
    for (const Port& p : m_ports)
        if (!p.attempts.empty() && p.attempts.back().kind == Kind::Answer)
            return p.attempts.back();
    static const Attempt none;
    return none;
}

QList<ScanTimeline::Attempt> ScanTimeline::linesBy(qint64 t) const
{
    QList<Attempt> lines;
    walk([&](int, int, const Attempt& a, qint64 end) {
        if (end > t)
            return false;
        if (hasLine(a.kind))
            lines << a;
        return true;
    });
    return lines;
}

ScanTimeline::Position ScanTimeline::positionAt(qint64 t) const
{
    Position at;
    bool inside = false;
    bool answered = false;
    walk([&](int port, int attempt, const Attempt& a, qint64 end) {
        at = {port, attempt};
        // An attempt ending exactly at `t` is over: with ends at 2000 and 4000, t = 2000 gives
        // attempt 1.
        inside = end > t;
        answered = a.kind == Kind::Answer;
        return !inside;
    });
    if (inside || answered)
        return at;
    // Every known attempt has ended by t: the search is on the next one, still running on
    // the first port that has not finished (or it has ended, on its last attempt).
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        const Port& p = m_ports[i];
        if (!p.finished)
            return {int(i), int(p.attempts.size())};
    }
    // Every port has finished: the last attempt visited, or port -1 if there was none.
    return at;
}

qint64 ScanTimeline::nextLineAfter(qint64 t) const
{
    qint64 next = kEnd;
    walk([&](int, int, const Attempt& a, qint64 end) {
        if (end > t && hasLine(a.kind)) {
            next = end;
            return false;
        }
        return true;
    });
    return next;
}

const ScanTimeline::Attempt* ScanTimeline::attemptAt(const Position& position) const
{
    if (position.port < 0 || position.port >= int(m_ports.size()))
        return nullptr;
    const Port& p = m_ports[static_cast<std::size_t>(position.port)];
    if (position.attempt < 0 || position.attempt >= int(p.attempts.size()))
        return nullptr;
    return &p.attempts[static_cast<std::size_t>(position.attempt)];
}

const ScanTimeline::Attempt* ScanTimeline::lastAttempt() const
{
    // Last by place in the list, not by time: an earlier port may have recorded something since.
    const auto it = std::find_if(m_ports.rbegin(), m_ports.rend(),
                                 [](const Port& p) { return !p.attempts.empty(); });
    return it == m_ports.rend() ? nullptr : &it->attempts.back();
}

} // namespace vorel
