#pragma once

#include "monitor/monitorrow.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vorel {

// The texts of the line monitor's rows, the same in the window and in a saved record.

// "HH:mm:ss.zzz", local time, of a clock reading in milliseconds since the epoch.
QString monitorTimeText(qint64 msSinceEpoch);
QString directionText(Direction direction);
// "COM1 @115200".
QString linkText(int commPort, int baud);
// Two upper-case hex digits a byte, separated by blanks: "3C 53 37 3E 0D".
QString hexText(QByteArrayView bytes);
// Printable ASCII as itself; control bytes as their names in brackets ("[CR]", "[ESC]",
// "[NUL]", "[DEL]"), bytes from 128 up as their hex value ("[E9]").
QString readableText(QByteArrayView bytes);

// What received bytes mean, from the printer's status messages (fgl.h): one byte is a status
// report ("BOCA READY", "!! PAPER JAM"), two bytes may be one of the known pairs ("LOADING
// PAPER"). The row already says "received", so the log's "<< " is left off; "!! " stays, it
// marks a fault. Empty when the bytes mean nothing as a report.
QString statusMeaning(QByteArrayView received);

// The FGL commands in sent bytes, each with its purpose where the program knows it:
// "<S7> free memory", "<RE4> repeat 4 more times · <XY>". Empty when there is none.
QString commandsMeaning(QByteArrayView sent);

// A download frame recognised at the start of a write: "<PF><ttf" L ">" data for a font,
// ESC "<PF>" ESC "<pcx><G" L ">" data ESC for a logo (L: the data's length in decimal).
struct FrameHeader {
    FrameKind kind = FrameKind::None;
    qsizetype headerLength = 0; // up to and including the ">" after L
    qint64 dataLength = 0;      // L
    qint64 totalLength = 0;     // header, data and (logo) the closing ESC
};
std::optional<FrameHeader> parseFrameHeader(QByteArrayView bytes);

// The columns of a row as the window shows them and a saved record writes them.
struct RowTexts {
    QString time;
    QString direction;
    QString link;
    QString hex;
    QString text;
    QString meaning;
};
// With shownBytes given, the hex and the text of a plain row stop after that many bytes and
// end in " …" when the row has more.
RowTexts rowTexts(const MonitorRow& row, qsizetype shownBytes = -1);

// The top row's text once the bound (keptBound bytes) dropped the oldest rows.
QString droppedText(qint64 droppedBytes, qint64 keptBound);

} // namespace vorel
