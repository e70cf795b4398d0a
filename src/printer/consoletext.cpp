#include "printer/consoletext.h"

#include "printer/fgl.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace vorel {

namespace {

// A comment runs from this character up to the next carriage return.
constexpr char kCommentMarker = '#';

// The command shown in the Multisending question: whole up to this many characters ...
constexpr int kShownCommandMaxChars = 20;
// ... otherwise this many characters followed by the ellipsis.
constexpr int kShownCommandHeadChars = 17;
constexpr char kEllipsis[] = "...";

// The text of the "> Sent" line: whole up to this many characters, else cut before the last.
constexpr int kSentLineMaxChars = 60;

} // namespace

QString withCrLf(const QString& editorText)
{
    static const QString crLf = QStringLiteral("\r\n");
    QString out;
    out.reserve(editorText.size() + editorText.size() / 8);
    for (qsizetype i = 0; i < editorText.size(); ++i) {
        const QChar c = editorText.at(i);
        if (c == u'\r') {
            if (i + 1 < editorText.size() && editorText.at(i + 1) == u'\n')
                ++i;
            out += crLf;
        } else if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out += crLf;
        } else {
            out += c;
        }
    }
    return out;
}

QString removeComments(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char(kCommentMarker)) {
            out += c;
            ++i;
            continue;
        }
        const qsizetype cr = text.indexOf(u'\r', i);
        if (cr < 0)
            break;
        i = cr; // the carriage return is copied by the next round
    }
    return out;
}

bool containsDeleteCommand(const QString& text)
{
    return text.contains(QLatin1String(fgl::kDeletePrefix), Qt::CaseInsensitive);
}

QString shownCommand(const QString& text)
{
    QString shown = text;
    shown.remove(QStringLiteral("\r\n"));
    if (shown.size() > kShownCommandMaxChars)
        shown = shown.left(kShownCommandHeadChars) + QLatin1String(kEllipsis);
    return shown;
}

std::optional<int> repeatCountOf(const QString& answer)
{
    // Digits 0-9 only, with a point as the decimal mark whatever the locale.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString t = answer.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;

    bool ok = false;
    double value = t.toDouble(&ok); // always read with the C locale
    if (!ok && !std::isinf(value))
        value = 0; // a well-formed number too small to hold: it is zero
    if (value < static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::nullopt;
    if (value > fgl::kMaxRepeatCount)
        value = fgl::kMaxRepeatCount;

    // To the nearest whole number, halves to the even neighbour.
    const double below = std::floor(value);
    const double fraction = value - below;
    double whole = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        whole = below + 1;
    return static_cast<int>(whole);
}

QString repeatPrefix(int count)
{
    return QLatin1String(fgl::kRepeatOpen) + QString::number(qint64(count) - 1) +
           QLatin1String(fgl::kRepeatClose) + QStringLiteral("\r\n");
}

QByteArray consoleBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 256) {
            bytes += static_cast<char>(c.unicode());
            continue;
        }
        // A character beyond U+FFFF (an emoji) is held as two UTF-16 units; it is still one
        // character, and one "?" goes out for it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes += '?';
    }
    return bytes;
}

QString sentLine(const QString& sent, int count)
{
    QString shown = sent;
    shown.remove(QStringLiteral("\r\n"));
    if (shown.size() > kSentLineMaxChars) {
        // A character beyond U+FFFF is not cut in two.
        qsizetype keep = kSentLineMaxChars - 1;
        if (shown.at(keep - 1).isHighSurrogate())
            --keep;
        shown = shown.left(keep) + QChar(0x2026);
    }
    QString line = QStringLiteral("> Sent ") + shown;
    if (count > 0)
        line += QStringLiteral(" %1 times").arg(count);
    return line;
}

QString consoleTextOfFile(const QByteArray& bytes)
{
    // One character a byte, then every line break as the editor's own.
    QString text = QString::fromLatin1(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace vorel
