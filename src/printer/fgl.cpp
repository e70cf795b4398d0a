/*
 * Translates between the printer's byte sequences and what the program shows or sends. Commands
 * and status bytes are looked up in fixed tables, and an unknown input gives an empty text.
 * Download frames are built by frameHead and frameTail and recognised by parseFrameHead, which
 * takes its opening bytes and tail size from the same constants and helpers, so the two directions
 * agree. The functions keep no state between calls.
 */
#include "printer/fgl.h"

#include <array>

namespace vorel::fgl {

namespace {

constexpr char kEscape = 27;
constexpr char kFontHead[] = "<PF><ttf";
constexpr char kPrinterFile[] = "<PF>";
constexpr char kLogoHead[] = "<pcx><G";
constexpr char kLengthEnd = '>';
// A frame's length has at most this many digits.
constexpr qsizetype kMaxLengthDigits = 12;

// Single status bytes with a message have codes below this.
constexpr int kStatusTableSizeCodes = 32;

// The message of each single status byte, indexed by its code; null where the byte has none.
constexpr std::array<const char*, kStatusTableSizeCodes> kStatusMessages = {
    nullptr,                          // 0
    nullptr,                          // 1
    nullptr,                          // 2
    "!! PAPER JAM PATH1",             // 3
    "!! PAPER JAM PATH2",             // 4
    "<< TEST BUTTON TICKET ACK",      // 5
    "<< TICKET ACK",                  // 6
    "!! WRONG FILE ID DURING UPDATE", // 7
    "!! INVALID CHECKSUM",            // 8
    "<< VALID CHECKSUM",              // 9
    "!! OUT OF PAPER PATH1",          // 10
    "!! OUT OF PAPER PATH2",          // 11
    "<< PAPER LOADED PATH1",          // 12
    "<< PAPER LOADED PATH2",          // 13
    nullptr,                          // 14
    "!! LOW PAPER",                   // 15
    "!! OUT OF PAPER",                // 16
    "<< BOCA READY",                  // 17
    "<< BOCA POWERED ON",             // 18
    "<< X-OFF RECEIVED",              // 19
    "!! BAD FLASH MEMORY",            // 20
    "!! NAK - ILLEGAL COMMAND?",      // 21
    nullptr,                          // 22
    nullptr,                          // 23
    "!! PAPER JAM",                   // 24
    "!! ILLEGAL DATA (BAD SYNTAX?)",  // 25
    "!! POWERUP PROBLEM",             // 26
    nullptr,                          // 27
    "!! DOWNLOADING ERROR (LOGO?)",   // 28
    "!! CUTTER JAM",                  // 29
    "!! CUTTER JAM ON PATH1",         // 30
    "!! CUTTER JAM ON PATH2",         // 31
};

// Two bytes that the printer sends together for one event; the first entry that matches.
struct StatusPair {
    int first;
    int second;
    const char* message;
};
// Order within a pair matters: 18 then 16 is paper loading, while 16 then 18 matches nothing.
constexpr StatusPair kStatusPairs[] = {
    {kPoweredOnByte, kOutOfPaperByte, "<< LOADING PAPER"},
    {kOutOfPaperByte, kXoffReceivedByte, "!! PAPER REMOVED!"},
};

// Built in one place because frameHead writes these 13 bytes and parseFrameHead compares against
// them.
QByteArray logoHeadText()
{
    return kEscape + QByteArray(kPrinterFile) + kEscape + QByteArray(kLogoHead);
}

// The decimal length at the start of `bytes`, ended by ">": its value and the length of the
// digits and ">" together.
std::optional<std::pair<qint64, qsizetype>> lengthField(QByteArrayView bytes)
{
    qint64 value = 0;
    qsizetype digits = 0;
    // The loop may take a thirteenth digit, which is how a length that is too long is noticed and
    // refused below. Thirteen decimal digits still fit in a qint64, so the sum cannot overflow.
    while (digits < bytes.size() && digits <= kMaxLengthDigits && bytes[digits] >= '0' &&
           bytes[digits] <= '9') {
        value = value * 10 + (bytes[digits] - '0');
        ++digits;
    }
    // Refuses a field without digits, one that is too long, and one whose ">" is absent or has not
    // arrived yet. The size test comes before the access to the byte after the digits.
    if (digits == 0 || digits > kMaxLengthDigits || digits >= bytes.size() ||
        bytes[digits] != kLengthEnd)
        return std::nullopt;
    // For "120>" this gives the value 120 and the length 4.
    return std::pair{value, digits + 1};
}

} // namespace

QString commandPurpose(QByteArrayView inside)
{
    for (const Command& known : kCommands) {
        const QByteArrayView text(known.text);
        // The table holds commands with their brackets, so the first and last characters are cut
        // off: "<S7>" is compared as "S7".
        if (inside.compare(text.sliced(1, text.size() - 2), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(known.purpose);
    }
    const QByteArrayView repeat = QByteArrayView(kRepeatOpen).sliced(1);
    // At least one character must follow "RE". For "re4" the rest is "4", giving "repeat 4 more
    // times"; the number is shown as sent, one less than the total count.
    if (inside.size() > repeat.size() &&
        inside.first(repeat.size()).compare(repeat, Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qint64 times = inside.sliced(repeat.size()).toLongLong(&ok);
        // A rest that is no whole number, or a negative one, falls through to the empty result.
        if (ok && times >= 0)
            return QStringLiteral("repeat %1 more times").arg(times);
    }
    return {};
}

QString statusMessage(QByteArrayView bytes)
{
    if (bytes.size() == 1) {
        // Going through unsigned char keeps bytes from 128 up positive; a negative code would pass
        // the size test and index before the table.
        const int code = static_cast<unsigned char>(bytes[0]);
        const char* message = code < kStatusTableSizeCodes ? kStatusMessages[code] : nullptr;
        return message ? QString::fromLatin1(message) : QString();
    }
    if (bytes.size() == 2) {
        const int first = static_cast<unsigned char>(bytes[0]);
        const int second = static_cast<unsigned char>(bytes[1]);
        for (const StatusPair& pair : kStatusPairs)
            if (first == pair.first && second == pair.second)
                return QString::fromLatin1(pair.message);
    }
    return {};
}

QByteArray frameHead(FrameKind kind, qint64 length)
{
    QByteArray head = kind == FrameKind::Font ? QByteArray(kFontHead) : logoHeadText();
    head += QByteArray::number(length);
    head += kLengthEnd;
    return head;
}

QByteArray frameTail(FrameKind kind)
{
    // A font frame ends with its data, whereas a logo frame is closed by one more escape byte.
    return kind == FrameKind::Font ? QByteArray() : QByteArray(1, kEscape);
}

std::optional<FrameHead> parseFrameHead(QByteArrayView bytes)
{
    for (const FrameKind kind : {FrameKind::Font, FrameKind::Logo}) {
        const QByteArray start = kind == FrameKind::Font ? QByteArray(kFontHead) : logoHeadText();
        // The two openings differ in their first byte, "<" against escape, so at most one kind can
        // match and a bad length ends the search at once.
        if (!bytes.startsWith(start))
            continue;
        const auto field = lengthField(bytes.sliced(start.size()));
        if (!field)
            return std::nullopt;
        const qsizetype head = start.size() + field->second;
        // The total comes from the announced length, not from the bytes at hand, so it may exceed
        // the size of the input. A font head "<PF><ttf120>" has 8 + 4 = 12 bytes and a total of
        // 132; a logo of the same length has 13 + 4 = 17 and a total of 138 with its tail.
        return FrameHead{kind, head, field->first, head + field->first + frameTail(kind).size()};
    }
    return std::nullopt;
}

} // namespace vorel::fgl
