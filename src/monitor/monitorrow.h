#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace vorel {

// One row of the line monitor: a run of bytes in one direction on one port, or (the whole or
// a part of) a font or logo download frame.
enum class Direction : quint8 { Sent, Received };
enum class FrameKind : quint8 { None, Font, Logo };

struct MonitorRow {
    qint64 timeMs = 0; // the clock when the first byte was recorded
    qint64 lastMs = 0; // ... and the latest
    int commPort = 0;
    int baud = 0;
    Direction direction = Direction::Sent;

    // Frame rows: the frame's kind and whole length (header and trailer included), where in
    // the frame this row's first byte lies (0 for the row that holds the header), the length
    // of the header, and whether the frame ended on this row before all of it went out.
    FrameKind frame = FrameKind::None;
    qint64 frameLength = 0;
    qint64 frameOffset = 0;
    qsizetype headerLength = 0;
    bool frameCut = false;

    // The bytes the row stands for, and those of them kept. They differ only for a frame
    // longer than the monitor's bound, which keeps its first bytes.
    qint64 length = 0;
    QByteArray bytes;
};

} // namespace vorel
