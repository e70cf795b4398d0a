/*
 * Turns the traffic of a serial line into a bounded list of rows, with byte totals and a recent
 * rate for each direction. Sent and received chunks meet in record(), which cuts sent bytes into
 * frames where a header is recognised and gathers the rest into runs. Both paths store through
 * appendToLast(), which drops the oldest rows to stay within the bound. A frame may span many
 * calls, so its progress is held in m_frame between them.
 */
#include "monitor/linerecorder.h"

#include "monitor/monitorformat.h"

#include <algorithm>

namespace vorel {

using namespace vorel::monitor;

LineRecorder::LineRecorder(Clock clock, qint64 keptBound)
    : m_clock(std::move(clock)), m_keptBound(keptBound)
{
}

void LineRecorder::recordSent(QByteArrayView bytes, int commPort, int baud)
{
    record(Direction::Sent, bytes, commPort, baud);
}

void LineRecorder::recordReceived(QByteArrayView bytes, int commPort, int baud)
{
    record(Direction::Received, bytes, commPort, baud);
}

void LineRecorder::recordClosed(int commPort)
{
    // A frame under way on another port is left alone; only one on the closed port is marked as
    // cut.
    if (m_frame && m_frame->commPort == commPort) {
        endFrame(true);
    }
    m_runBroken = true;
    ++m_revision;
}

void LineRecorder::recordOutputDiscarded(int commPort)
{
    recordClosed(commPort);
}

void LineRecorder::clear()
{
    // Ids go on from where they were, so a row id from before the clear is never given to a new
    // row. A frame under way stays in m_frame, and its remaining bytes open a new row at their
    // offset.
    m_firstId = endId();
    m_rows.clear();
    m_keptBytes = 0;
    m_droppedBytes = 0;
    m_sentBytes = 0;
    m_receivedBytes = 0;
    m_rate = {};
    ++m_revision;
}

void LineRecorder::record(Direction direction, QByteArrayView bytes, int commPort, int baud)
{
    if (bytes.isEmpty()) {
        return;
    }
    const qint64 now = m_clock();
    (direction == Direction::Sent ? m_sentBytes : m_receivedBytes) += bytes.size();
    countRate(direction, bytes.size(), now);

    // The rest of a frame is expected on the same port at the same speed; a chunk in either
    // direction that differs ends it as cut.
    if (m_frame && (m_frame->commPort != commPort || m_frame->baud != baud)) {
        endFrame(true);
    }
    QByteArrayView rest = bytes;
    if (direction == Direction::Sent) {
        while (!rest.isEmpty()) {
            if (m_frame) {
                const qsizetype n =
                    qsizetype(std::min<qint64>(m_frame->totalLength - m_frame->done, rest.size()));
                appendFrameBytes(rest.first(n), now);
                rest = rest.sliced(n);
                continue;
            }
            // A header is looked for only at the start of a chunk or right after a completed
            // frame; without one, all that remains becomes a run.
            const std::optional<FrameHeader> header = parseFrameHeader(rest);
            if (!header) {
                break;
            }
            // endId() is taken before startRow(), so it is the id of the row about to be added.
            // The header bytes stay in `rest` and are stored by the next pass as part of the
            // frame.
            m_frame = PendingFrame{
                commPort, baud, header->kind, header->totalLength, 0, header->headerLength,
                endId()};
            MonitorRow& row = startRow(direction, commPort, baud, now);
            row.frame = header->kind;
            row.frameLength = header->totalLength;
            row.headerLength = header->headerLength;
        }
    }
    appendRun(direction, rest, commPort, baud, now);
    ++m_revision;
}

void LineRecorder::endFrame(bool cut)
{
    // The frame's row may already have been dropped or cleared, so its id is checked before it
    // becomes an index.
    if (cut && m_frame->rowId >= m_firstId && m_frame->rowId < endId()) {
        m_rows[static_cast<size_t>(m_frame->rowId - m_firstId)].frameCut = true;
    }
    m_frame.reset();
}

void LineRecorder::appendFrameBytes(QByteArrayView bytes, qint64 now)
{
    // Received bytes can come between two pieces of a frame. If 600 of 1000 bytes were sent before
    // a reply, the other 400 go to a new row with frameOffset 600.
    const bool intoLastRow = !m_rows.empty() && m_frame->rowId == endId() - 1;
    if (!intoLastRow) {
        MonitorRow& row = startRow(Direction::Sent, m_frame->commPort, m_frame->baud, now);
        row.frame = m_frame->kind;
        row.frameLength = m_frame->totalLength;
        row.frameOffset = m_frame->done;
        row.headerLength = m_frame->headerLength;
        m_frame->rowId = endId() - 1;
    }
    appendToLast(bytes, now);
    m_frame->done += bytes.size();
    if (m_frame->done == m_frame->totalLength) {
        m_frame.reset();
        m_runBroken = true;
    }
}

void LineRecorder::appendRun(Direction direction, QByteArrayView bytes, int commPort, int baud,
                             qint64 now)
{
    while (!bytes.isEmpty()) {
        bool merge = false;
        if (!m_rows.empty() && !m_runBroken) {
            const MonitorRow& last = m_rows.back();
            const qint64 quiet = now - last.lastMs;
            // A clock that went backwards gives a negative `quiet` and starts a new row.
            merge = last.frame == FrameKind::None && last.direction == direction &&
                    last.commPort == commPort && last.baud == baud && quiet >= 0 &&
                    quiet <= kRunGapMs && last.length < kMaxRunBytes;
        }
        if (!merge) {
            startRow(direction, commPort, baud, now);
        }
        // With room for 10 more bytes in the last row, a chunk of 25 puts 10 there and 15 in a new
        // row.
        const auto room = qsizetype(kMaxRunBytes - m_rows.back().length);
        const qsizetype n = std::min(room, bytes.size());
        appendToLast(bytes.first(n), now);
        bytes = bytes.sliced(n);
    }
}

MonitorRow& LineRecorder::startRow(Direction direction, int commPort, int baud, qint64 now)
{
    if (!m_rows.empty()) {
        // A row is complete once the next one starts: give back what its growth reserved.
        m_rows.back().bytes.squeeze();
    }
    MonitorRow& row = m_rows.emplace_back();
    row.timeMs = now;
    row.lastMs = now;
    row.commPort = commPort;
    row.baud = baud;
    row.direction = direction;
    m_runBroken = false;
    return row;
}

void LineRecorder::appendToLast(QByteArrayView bytes, qint64 now)
{
    while (m_keptBytes + bytes.size() > m_keptBound && m_rows.size() > 1) {
        // Only the row's kept bytes are dropped now: what did not fit (the end of a frame
        // longer than the bound) was counted as dropped when it came.
        const MonitorRow& oldest = m_rows.front();
        m_keptBytes -= oldest.bytes.size();
        m_droppedBytes += oldest.bytes.size();
        m_rows.pop_front();
        ++m_firstId;
    }
    MonitorRow& row = m_rows.back();
    // Only the last row is left if the bound is still exceeded, and it keeps just its first bytes.
    // With a bound of 100 and 90 held, 30 more bytes store 10 and count 20 as dropped, while
    // `length` grows by 30.
    const qsizetype kept =
        qsizetype(std::clamp<qint64>(m_keptBound - m_keptBytes, 0, bytes.size()));
    row.bytes.append(bytes.first(kept));
    row.length += bytes.size();
    row.lastMs = now;
    m_keptBytes += kept;
    m_droppedBytes += bytes.size() - kept;
}

void LineRecorder::countRate(Direction direction, qsizetype bytes, qint64 now)
{
    const qint64 number = now / kRateBucketMs;
    RateBucket& bucket = m_rate[static_cast<size_t>(number % kRateBuckets)];
    // Slots are reused in a circle, so one still holding an older slice is reset before counting.
    if (bucket.number != number) {
        bucket = RateBucket{number, 0, 0};
    }
    (direction == Direction::Sent ? bucket.sent : bucket.received) += bytes;
}

double LineRecorder::rate(Direction direction) const
{
    const qint64 now = m_clock();
    const qint64 number = now / kRateBucketMs;
    const qint64 oldest = number - kRateBuckets + 1;
    qint64 bytes = 0;
    for (const RateBucket& bucket : m_rate) {
        // Slots not written to lately still hold old slices; their numbers keep them out of the
        // sum.
        if (bucket.number >= oldest && bucket.number <= number) {
            bytes += direction == Direction::Sent ? bucket.sent : bucket.received;
        }
    }
    // The current slice has only partly gone by.
    const qint64 spanMs = now - oldest * kRateBucketMs;
    return spanMs > 0 ? double(bytes) * 1000.0 / double(spanMs) : 0.0;
}

} // namespace vorel
