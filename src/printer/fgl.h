#pragma once

// The printer's language as the program speaks it: the commands it sends (each with what it
// asks of the printer), the repeat prefix, the status bytes the printer sends by itself and
// their messages, and the download frames of fonts and logos. Every other part of the
// program takes these from here.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vorel::fgl {

// A command the program sends, brackets included, and what it asks of the printer (the line
// monitor shows it beside the command: "<S7> free memory").
struct Command {
    const char* text;
    const char* purpose;

    QByteArray bytes() const { return QByteArray(text); }
};

// The status request of the search, answered with the ready byte.
inline constexpr Command kStatusProbe{"<S1>", "status probe"};
// Status and firmware: the answer ends in a carriage return; model and revision inside it.
inline constexpr Command kStatusAndFirmware{"<S2>", "status and firmware"};
// The serial number, ending in a carriage return.
inline constexpr Command kSerialNumber{"<SN>", "serial number"};
// The free user memory: eight hexadecimal digits.
inline constexpr Command kFreeMemory{"<S7>", "free memory"};
// The three memory deletions.
inline constexpr Command kDeleteAll{"<DF1>", "delete all fonts and logos"};
inline constexpr Command kDeleteLogos{"<DF5>", "delete all logos"};
inline constexpr Command kDeleteFonts{"<DF10>", "delete all TrueType fonts"};

inline constexpr Command kCommands[] = {
    kStatusProbe, kStatusAndFirmware, kSerialNumber, kFreeMemory,
    kDeleteAll,   kDeleteLogos,       kDeleteFonts,
};

// A sent text holding this (in any letter case) deletes printer memory.
inline constexpr char kDeletePrefix[] = "<DF";

// The repeat command: "<RE" + (count - 1) + ">" runs what follows count times in all.
inline constexpr char kRepeatOpen[] = "<RE";
inline constexpr char kRepeatClose[] = ">";
// The highest repeat count.
inline constexpr int kMaxRepeatCount = 65535;

// What a command asks of the printer, given what stands between its brackets ("S7", "re4",
// in any letter case): "free memory", "repeat 4 more times". Empty for a command the program
// does not know.
QString commandPurpose(QByteArrayView inside);

// Status bytes that the printer sends by itself (one byte each, some of them in pairs).
inline constexpr int kReadyByte = 17;
inline constexpr int kOutOfPaperByte = 16;
inline constexpr int kPoweredOnByte = 18;
inline constexpr int kXoffReceivedByte = 19;

// The message of status bytes the printer sent: one byte with a message ("<< BOCA READY",
// "!! PAPER JAM"), or one of the pairs sent together for one event ("<< LOADING PAPER").
// "<< " marks a report, "!! " a fault. Null for anything else.
QString statusMessage(QByteArrayView bytes);

// The download frames. A font: "<PF><ttf" + length + ">" + data. A logo: ESC "<PF>" ESC
// "<pcx><G" + length + ">" + data + ESC. The length is the data's, in bytes, in decimal.
enum class FrameKind { Font, Logo };
QByteArray frameHead(FrameKind kind, qint64 length);
QByteArray frameTail(FrameKind kind);

// A frame's head recognised at the start of `bytes`.
struct FrameHead {
    FrameKind kind = FrameKind::Font;
    qsizetype headLength = 0; // up to and including the ">" after the length
    qint64 dataLength = 0;
    qint64 totalLength = 0; // head, data and tail
};
std::optional<FrameHead> parseFrameHead(QByteArrayView bytes);

} // namespace vorel::fgl
