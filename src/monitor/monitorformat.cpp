/*
 * Turns recorded rows and raw serial bytes into the strings a person reads. rowTexts() brings the
 * parts together: a plain row goes through hexText(), readableText() and then statusMeaning() or
 * commandsMeaning(), depending on its direction, while a download frame is described by its
 * header, its sizes and the byte range the row covers. What the printer's bytes mean comes from
 * the fgl functions, whose results are reworded or converted here. The functions keep no state
 * between calls, so they need no order.
 */
#include "monitor/monitorformat.h"

#include "printer/fgl.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <array>

namespace vorel {

namespace {

// A sent row's commands are listed up to this many; more show as "…".
constexpr int kMaxListedCommands = 8;

// Time stamps: local time of day with milliseconds.
constexpr char kTimeFormat[] = "HH:mm:ss.zzz";

// Direction column.
constexpr char kSentText[] = "sent";
constexpr char kReceivedText[] = "received";

// Frame rows.
constexpr char kFontFrameMeaning[] = "font download";
constexpr char kLogoFrameMeaning[] = "logo download";

// The names of the control bytes 0-31.
constexpr std::array<const char*, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};
constexpr unsigned char kDel = 0x7f;

// A command is at most this long between its brackets; a longer "<…>" is taken as text.
constexpr qsizetype kMaxCommandLength = 32;

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(QString& text, unsigned char byte)
{
    // The high four bits choose the first digit and the low four the second: 0x3C gives the
    // indexes 3 and 12, so "3C". The unsigned parameter keeps both indexes within 0 to 15, also
    // for bytes from 0x80 up.
    text += QLatin1Char(kHexDigits[byte >> 4]);
    text += QLatin1Char(kHexDigits[byte & 0x0f]);
}

// A status message without its report marker: the row already says "received".
QString withoutReportMarker(QString message)
{
    // A message "<< !! X" becomes "!! X". MonitorModel colours a meaning as a fault only if it
    // starts with "!!", so nothing may be left in front of that.
    static const QLatin1String reportMarker("<< ");
    if (message.startsWith(reportMarker)) {
        message.remove(0, reportMarker.size());
    }
    return message;
}

} // namespace

QString monitorTimeText(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).time().toString(QLatin1String(kTimeFormat));
}

QString directionText(Direction direction)
{
    return QLatin1String(direction == Direction::Sent ? kSentText : kReceivedText);
}

QString linkText(int commPort, int baud)
{
    return QStringLiteral("COM%1 @%2").arg(commPort).arg(baud);
}

QString hexText(QByteArrayView bytes)
{
    QString text;
    // n bytes need 3n - 1 characters, two digits each and n - 1 blanks, so the text never outgrows
    // this.
    text.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char(' ');
        }
        appendHexByte(text, static_cast<unsigned char>(bytes[i]));
    }
    return text;
}

QString readableText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        // char may be signed, and a byte such as 0xE9 would then be negative and pass as
        // printable. Brackets in the data are not escaped: the four characters "[CR]" and the
        // single byte 0D read the same here, and only the hex tells them apart.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < kControlNames.size()) {
            text += QLatin1Char('[');
            text += QLatin1String(kControlNames[byte]);
            text += QLatin1Char(']');
        } else if (byte == kDel) {
            text += QLatin1String("[DEL]");
        } else if (byte > kDel) {
            text += QLatin1Char('[');
            appendHexByte(text, byte);
            text += QLatin1Char(']');
        } else {
            text += QLatin1Char(ch);
        }
    }
    return text;
}

QString statusMeaning(QByteArrayView received)
{
    const QString message = fgl::statusMessage(received);
    return message.isNull() ? QString() : withoutReportMarker(message);
}

QString commandsMeaning(QByteArrayView sent)
{
    QStringList commands;
    bool more = false;
    qsizetype from = 0;
    while (from < sent.size()) {
        const qsizetype open = sent.indexOf('<', from);
        if (open < 0) {
            break;
        }
        const qsizetype close = sent.indexOf('>', open + 1);
        // With no ">" after this "<", no later "<" can be closed either, so the search is over.
        // Each call sees only the bytes it is given: a command whose end lies in another row is
        // not listed.
        if (close < 0) {
            break;
        }
        const QByteArrayView inside = sent.sliced(open + 1, close - open - 1);
        const bool isCommand = !inside.isEmpty() && inside.size() <= kMaxCommandLength &&
                               inside.indexOf('<') < 0 &&
                               std::all_of(inside.begin(), inside.end(),
                                           [](char c) { return c > ' ' && c < char(kDel); });
        // In "a<b<S7>" the first try takes "b<S7" from between the brackets and fails on the inner
        // "<". The search goes on right after the first "<", not after the ">", and so still finds
        // "<S7>".
        if (!isCommand) {
            // A stray "<" in text: the next command may start inside.
            from = open + 1;
            continue;
        }
        // Tested only once a further command is found, so exactly kMaxListedCommands commands are
        // listed without the closing "…".
        if (commands.size() == kMaxListedCommands) {
            more = true;
            break;
        }
        QString shown = QLatin1Char('<') + QString::fromLatin1(inside) + QLatin1Char('>');
        const QString purpose = fgl::commandPurpose(inside);
        if (!purpose.isEmpty()) {
            shown += QLatin1Char(' ') + purpose;
        }
        commands << shown;
        from = close + 1;
    }
    QString meaning = commands.join(QStringLiteral(" · "));
    if (more) {
        meaning += QStringLiteral(" · …");
    }
    return meaning;
}

std::optional<FrameHeader> parseFrameHeader(QByteArrayView bytes)
{
    // The fgl result is copied into the monitor's own type, so callers need not know fgl. A kind
    // other than Font becomes Logo.
    const std::optional<fgl::FrameHead> head = fgl::parseFrameHead(bytes);
    if (!head)
        return std::nullopt;
    return FrameHeader{head->kind == fgl::FrameKind::Font ? FrameKind::Font : FrameKind::Logo,
                       head->headLength, head->dataLength, head->totalLength};
}

RowTexts rowTexts(const MonitorRow& row, qsizetype shownBytes)
{
    RowTexts texts;
    texts.time = monitorTimeText(row.timeMs);
    texts.direction = directionText(row.direction);
    texts.link = linkText(row.commPort, row.baud);

    if (row.frame == FrameKind::None) {
        // A negative shownBytes means no limit. Only plain rows are shortened by it; a frame row
        // shows its header at most, whatever the limit.
        const bool cut = shownBytes >= 0 && row.bytes.size() > shownBytes;
        const QByteArrayView shown =
            cut ? QByteArrayView(row.bytes).first(shownBytes) : QByteArrayView(row.bytes);
        texts.hex = hexText(shown);
        texts.text = readableText(shown);
        if (cut) {
            texts.hex += QStringLiteral(" …");
            texts.text += QStringLiteral(" …");
        }
        // The meaning is taken from all the row's bytes, not from the shortened part: a command
        // beyond the shown bytes is still listed.
        texts.meaning = row.direction == Direction::Received ? statusMeaning(row.bytes)
                                                             : commandsMeaning(row.bytes);
        return texts;
    }

    // A frame: its header and length instead of all its bytes.
    const QByteArray tail =
        fgl::frameTail(row.frame == FrameKind::Font ? fgl::FrameKind::Font : fgl::FrameKind::Logo);
    // The row has no data length of its own, so it is worked out from the rest: a frame of 1021
    // bytes with a 20-byte header and a one-byte tail has 1000 bytes of data. It describes the
    // whole frame, also when this row holds just its first piece.
    const qint64 dataLength = row.frameLength - row.headerLength - tail.size();
    if (row.frameOffset == 0) {
        // Fewer bytes than the header may have been kept, and first() must not be asked for more
        // than there are.
        const QByteArrayView header = QByteArrayView(row.bytes).first(
            std::min<qsizetype>(row.headerLength, row.bytes.size()));
        texts.hex = hexText(header);
        if (row.length > row.headerLength) {
            texts.hex += QStringLiteral(" …");
        }
        texts.text = readableText(header) + QStringLiteral(" + %1 bytes").arg(dataLength);
        if (!tail.isEmpty()) {
            texts.text += QStringLiteral(" + ") + readableText(tail);
        }
    } else {
        texts.hex = QStringLiteral("…");
        texts.text = QStringLiteral("… %1 more bytes of the frame").arg(row.length);
    }
    texts.meaning =
        QLatin1String(row.frame == FrameKind::Font ? kFontFrameMeaning : kLogoFrameMeaning);
    // Only a row that starts the frame and covers all of it gets the plain size; a piece gets its
    // range instead.
    if (row.frameOffset == 0 && row.length == row.frameLength) {
        texts.meaning += QStringLiteral(", %1 bytes").arg(row.frameLength);
    } else {
        // The range counts from 1 and includes its last byte: offset 2048 and length 2048 in a
        // frame of 5000 give "bytes 2049-4096 of 5000".
        texts.meaning += QStringLiteral(", bytes %1-%2 of %3")
                             .arg(row.frameOffset + 1)
                             .arg(row.frameOffset + row.length)
                             .arg(row.frameLength);
    }
    if (row.frameCut) {
        texts.meaning += QStringLiteral(", cut: the rest never went out");
    }
    // The range above counts what went over the line; this tells the reader that the record holds
    // less of it.
    if (row.bytes.size() < row.length) {
        texts.meaning += QStringLiteral(", first %1 bytes kept").arg(row.bytes.size());
    }
    return texts;
}

QString droppedText(qint64 droppedBytes, qint64 keptBound)
{
    return QStringLiteral("%1 older bytes dropped (the monitor keeps the latest %2 bytes)")
        .arg(droppedBytes)
        .arg(keptBound);
}

} // namespace vorel
