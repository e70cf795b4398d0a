#pragma once

#include "monitor/monitorrow.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <deque>
#include <functional>
#include <optional>

namespace vorel {

namespace monitor {

// The traffic kept, in bytes: past this the oldest rows go and the top row counts them.
inline constexpr qint64 kMaxKeptBytes = qint64{16} * 1024 * 1024;

// A run of bytes in one direction on one port at one baud rate is one row, until the line was
// quiet for longer than this (so two reports a second apart are two rows, while the bytes of
// one report window of the receive handler stay together) ...
inline constexpr qint64 kRunGapMs = 500;
// ... or until the row holds this many bytes (a steady stream becomes rows of this size, which
// the bound can drop one by one). Download frames are not cut by either rule.
inline constexpr qsizetype kMaxRunBytes = 1024;

// The current rate counts the bytes of the last kRateBuckets slices of kRateBucketMs.
inline constexpr qint64 kRateBucketMs = 250;
inline constexpr int kRateBuckets = 8;

} // namespace monitor

// The line monitor's record: every byte the program writes to a serial port and every byte it
// reads from one, in order, as rows (see the numbers above for what makes a row), without any
// widget. The serial layer calls it as it writes and reads; the recorder only copies the bytes
// it is shown and never feeds anything back, so what goes on the wire and when is the same
// with or without it. It keeps at most keptBound bytes of traffic: past that the oldest rows
// go and droppedBytes() counts their bytes.
//
// Download frames. A sent write that begins with a font or logo header starts a frame row; the
// header's length field says how many bytes the frame has, and the following writes on the
// same port and baud rate count into the frame until all of them went out. The serial layer
// writes a frame in pieces of 2048 bytes, and bytes read between two pieces are recorded in
// between: the frame's row then ends there and the next piece continues the frame in a row of
// its own, so the rows stay in the order the bytes went. A frame ends early ("cut") when the
// port is closed or its unsent output is discarded, or when bytes go to or come from another
// port or baud rate (the program has one serial port: its link was changed). Until then every
// byte written to that port counts as the frame's, whatever it looks like.
//
// For the window's thread only, like the serial port it records.
class LineRecorder {
public:
    // The clock: milliseconds since the epoch (the row time stamps and the rate).
    using Clock = std::function<qint64()>;

    explicit LineRecorder(Clock clock, qint64 keptBound = monitor::kMaxKeptBytes);

    // Bytes handed to the system for the port, and bytes taken from it.
    void recordSent(QByteArrayView bytes, int commPort, int baud);
    void recordReceived(QByteArrayView bytes, int commPort, int baud);
    // The port was closed, or what it still had to send was thrown away: a frame going out on
    // it ends cut, and the next bytes start a new row.
    void recordClosed(int commPort);
    void recordOutputDiscarded(int commPort);

    // Forgets every row and zeroes the counters; a frame still going out goes on counting.
    void clear();

    // Rows are numbered in the order they were started, from 0, and a number is never used
    // twice (not after a drop or a clear either). The rows held are firstId() to endId() - 1;
    // only the last of them can still grow.
    quint64 firstId() const { return m_firstId; }
    quint64 endId() const { return m_firstId + m_rows.size(); }
    const MonitorRow& row(quint64 id) const { return m_rows[static_cast<size_t>(id - m_firstId)]; }
    // The recorder's clock, read now.
    qint64 now() const { return m_clock(); }
    // Goes up with every change of the rows or the counters.
    quint64 revision() const { return m_revision; }

    qint64 keptBound() const { return m_keptBound; }
    qint64 keptBytes() const { return m_keptBytes; }
    qint64 droppedBytes() const { return m_droppedBytes; }
    qint64 sentBytes() const { return m_sentBytes; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    // Bytes per second over the last two seconds of the clock.
    double sentRate() const { return rate(Direction::Sent); }
    double receivedRate() const { return rate(Direction::Received); }

private:
    struct PendingFrame {
        int commPort = 0;
        int baud = 0;
        FrameKind kind = FrameKind::None;
        qint64 totalLength = 0;
        qint64 done = 0;
        qsizetype headerLength = 0;
        quint64 rowId = 0; // the row the last piece went into
    };
    struct RateBucket {
        qint64 number = -1; // clock / kRateBucketMs
        qint64 sent = 0;
        qint64 received = 0;
    };

    void record(Direction direction, QByteArrayView bytes, int commPort, int baud);
    void endFrame(bool cut);
    // Frame bytes into the frame's row, or a new row continuing it.
    void appendFrameBytes(QByteArrayView bytes, qint64 now);
    // A run of plain bytes, merged into the last row where the rules allow.
    void appendRun(Direction direction, QByteArrayView bytes, int commPort, int baud, qint64 now);
    MonitorRow& startRow(Direction direction, int commPort, int baud, qint64 now);
    // Adds bytes to the last row, first dropping the oldest rows as the bound asks; what does
    // not fit even then (a frame longer than the bound) is counted but not kept.
    void appendToLast(QByteArrayView bytes, qint64 now);
    void countRate(Direction direction, qsizetype bytes, qint64 now);
    double rate(Direction direction) const;

    Clock m_clock;
    qint64 m_keptBound;
    std::deque<MonitorRow> m_rows;
    quint64 m_firstId = 0;
    quint64 m_revision = 0;
    qint64 m_keptBytes = 0;
    qint64 m_droppedBytes = 0;
    qint64 m_sentBytes = 0;
    qint64 m_receivedBytes = 0;
    bool m_runBroken = false; // the next bytes start a new row
    std::optional<PendingFrame> m_frame;
    std::array<RateBucket, monitor::kRateBuckets> m_rate{};
};

} // namespace vorel
