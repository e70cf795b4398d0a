#include "app/logpanelayout.h"

#include "log/logconstants.h"
#include "monitor/monitorformat.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <optional>

namespace vorel {

namespace {

// A control character stands in the laid-out text as a no-break space made as wide as its
// frame (no font lacks that, and the line does not wrap there).
constexpr char16_t kPlaceholder = 0x200b;
// The names are drawn this much smaller than the text, in a frame this far from them.
constexpr qreal kNameScale = 0.72;
constexpr qreal kNamePadding = 2;
constexpr qreal kFrameGap = 1;
constexpr char16_t kLastC0Control = 0x1f;
constexpr char16_t kDelete = 0x7f;
constexpr char16_t kLastC1Control = 0x9f;
constexpr char16_t kLastLatin1 = 0xff;
constexpr qsizetype kShortName = 3;
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;

// " … and 12345 more characters" after the shown part of a long line, and ", then: " when
// the line's end follows.
QString moreNote(qsizetype more, bool endFollows)
{
    return QStringLiteral(" \u2026 and %1 more characters").arg(more) +
           (endFollows ? QStringLiteral(", then: ") : QString());
}

// The end of a line that shows after the note of a cut: its last characters after its last
// control character, without the blanks they begin with. A report's own count of what it
// left out ("… and 2996000 more bytes") is such an end.
QStringView plainEnd(QStringView end)
{
    qsizetype from = end.size();
    while (from > 0 && LogLineLayout::controlName(end.at(from - 1)).isEmpty()) {
        --from;
    }
    while (from < end.size() && end.at(from).isSpace()) {
        ++from;
    }
    return end.mid(from);
}

// The width of the widest name of up to three letters in `metrics`' font.
qreal widestShortName(const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (char16_t code = 0; code <= kLastC1Control; ++code) {
        const QString name = LogLineLayout::controlName(QChar(code));
        if (!name.isEmpty()) {
            widest = std::max(widest, metrics.horizontalAdvance(name));
        }
        if (code == kLastC0Control) {
            code = kDelete - 1;
        }
    }
    return widest;
}

} // namespace

LogLineLayout::LogLineLayout(QStringView line, qsizetype length, const QFont& font, qreal width,
                             int rowHeight, QStringView end)
    : m_length(length), m_shown(std::min(length, kShownLineCharacters)), m_endStart(length),
      m_endAt(int(m_shown))
{
    m_layout.setFont(font);
    // The names' font is measured at the first control character: most lines have none, and
    // theirs is a font of its own that is then never loaded.
    std::optional<QFontMetricsF> nameMetrics;
    qreal placeholder = 0;
    // Every frame of a name of up to three letters is as wide as the widest of them, so that a
    // run of control characters (a flood of status bytes is one) is one run of the layout.
    qreal shortFrame = 0;
    QList<QTextLayout::FormatRange> formats;
    QString shown;
    shown.reserve(m_shown);
    // The frames alone of what is taken so far are wider than kShownRows rows: what follows
    // cannot show, and is not shaped only to be left out.
    const qreal room = qreal(kShownRows) * width;
    qreal frames = 0;
    for (qsizetype column = 0; column < m_shown; ++column) {
        const QChar ch = line.at(column);
        QString name = controlName(ch);
        if (name.isEmpty()) {
            shown += ch;
            continue;
        }
        if (!nameMetrics) {
            nameMetrics.emplace(nameFont());
            placeholder = QFontMetricsF(font).horizontalAdvance(QChar(kPlaceholder));
            shortFrame = widestShortName(*nameMetrics) + 2 * (kNamePadding + kFrameGap);
        }
        const qreal frame = name.size() <= kShortName ? shortFrame
                                                      : nameMetrics->horizontalAdvance(name) +
                                                            2 * (kNamePadding + kFrameGap);
        frames += frame;
        if (frames > room) {
            m_shown = column;
            break;
        }
        shown += QChar(kPlaceholder);
        if (!formats.isEmpty() && formats.last().start + formats.last().length == column &&
            formats.last().format.fontLetterSpacing() == frame - placeholder) {
            ++formats.last().length;
        } else {
            QTextLayout::FormatRange wide;
            wide.start = int(column);
            wide.length = 1;
            wide.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            wide.format.setFontLetterSpacing(frame - placeholder);
            formats << wide;
        }
        m_controls.append({int(column), std::move(name)});
    }
    // A hanging indent as wide as the stamp; a pane too narrow for it wraps at its edge.
    qreal indent = QFontMetricsF(font).horizontalAdvance(shown.left(log::kStampLength));
    if (indent > width / 2) {
        indent = 0;
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The direction the text would take by itself, found once: left to be found, it is looked
    // for again along the whole text at each place asked of the layout (each frame drawn, the
    // caret), which on a line of thousands of control characters held the window.
    option.setTextDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    // Lays out the text set, up to `rows` rows; false when text was left over.
    const auto layOut = [&](int rows) {
        m_layout.beginLayout();
        bool whole = true;
        for (int row = 0;; ++row) {
            if (row == rows) {
                whole = false;
                break;
            }
            QTextLine textLine = m_layout.createLine();
            if (!textLine.isValid()) {
                break;
            }
            const qreal x = row == 0 ? 0 : indent;
            textLine.setLineWidth(width - x);
            textLine.setPosition(QPointF(x, qreal(row) * rowHeight));
        }
        m_layout.endLayout();
        return whole ||
               m_layout.lineAt(rows - 1).textStart() + m_layout.lineAt(rows - 1).textLength() >=
                   shown.size();
    };
    const auto setText = [&] {
        QList<QTextLayout::FormatRange> all = formats;
        if (m_shown < m_length) {
            // The line's plain end, when it has one past what is shown, follows the note.
            QStringView tail =
                plainEnd(end.right(std::min<qsizetype>(end.size(), kShownEndCharacters)));
            if (tail.size() >= m_length - m_shown) {
                tail = {}; // nothing would be left out but the end itself
            }
            m_endStart = m_length - tail.size();
            // The note is not the line's text: it reads as a remark.
            QTextLayout::FormatRange note;
            note.start = int(m_shown);
            const QString more = moreNote(m_endStart - m_shown, !tail.isEmpty());
            note.length = int(more.size());
            note.format.setFontItalic(true);
            all << note;
            m_endAt = int(m_shown + more.size());
            m_layout.setText(shown + more + tail.toString());
        } else {
            m_layout.setText(shown);
        }
        m_layout.setFormats(all);
    };
    // The line shows at most kShownRows rows: laying out costs the same for every row, and a
    // flood of control characters makes hundreds of rows of frames. A line that needs more
    // shows what fits in them and the note, laid out once more.
    m_layout.setText(shown);
    m_layout.setFormats(formats);
    if (layOut(kShownRows)) {
        if (m_shown < m_length) {
            setText();
            layOut(-1);
        }
        return;
    }
    const QTextLine last = m_layout.lineAt(kShownRows - 1);
    m_shown = std::min<qsizetype>(m_shown, last.textStart() + last.textLength());
    shown.truncate(m_shown);
    while (!formats.isEmpty() && formats.last().start >= m_shown) {
        formats.removeLast();
    }
    if (!formats.isEmpty() && formats.last().start + formats.last().length > m_shown) {
        formats.last().length = int(m_shown) - formats.last().start;
    }
    while (!m_controls.isEmpty() && m_controls.last().column >= m_shown) {
        m_controls.removeLast();
    }
    setText();
    layOut(-1);
}

int LogLineLayout::toLayout(qsizetype column) const
{
    if (column <= m_shown) {
        return int(std::max<qsizetype>(column, 0));
    }
    // A column left out is where the end after the note begins (the note's end when none).
    return m_endAt + int(std::clamp<qsizetype>(column - m_endStart, 0, m_length - m_endStart));
}

qsizetype LogLineLayout::toColumn(int position) const
{
    if (position <= m_shown) {
        return std::max(position, 0);
    }
    // In the note: the first column of the end after it (the line's end when none).
    return m_endStart + std::clamp<qsizetype>(position - m_endAt, 0, m_length - m_endStart);
}

QString LogLineLayout::controlName(QChar ch)
{
    const char16_t code = ch.unicode();
    if (code <= kLastC1Control) {
        // The line monitor's name, without its brackets: "[DC1]", "[85]"; made once for each
        // byte, as a flood of status bytes asks for thousands of them a line.
        static const std::array<QString, kLastC1Control + 1> names = [] {
            std::array<QString, kLastC1Control + 1> made;
            for (char16_t byte = 0; byte <= kLastC1Control; ++byte) {
                if (byte <= kLastC0Control || byte >= kDelete) {
                    const char c = char(byte);
                    const QString name = readableText(QByteArrayView(&c, 1));
                    made[byte] = name.mid(1, name.size() - 2);
                }
            }
            return made;
        }();
        return names[code];
    }
    if (code == kLineSeparator) {
        return QStringLiteral("LS");
    }
    if (code == kParagraphSeparator) {
        return QStringLiteral("PS");
    }
    if (code > kLastLatin1 && ch.category() == QChar::Other_Format) {
        // Invisible, or turning the text's direction: its code.
        return QString::number(code, 16).toUpper();
    }
    return {};
}

QFont LogLineLayout::nameFont() const
{
    QFont small = m_layout.font();
    if (small.pointSizeF() > 0) {
        small.setPointSizeF(small.pointSizeF() * kNameScale);
    } else {
        small.setPixelSize(std::max(1, int(small.pixelSize() * kNameScale)));
    }
    return small;
}

void LogLineLayout::draw(QPainter* painter, QPointF origin,
                         QList<QTextLayout::FormatRange> highlights, qsizetype caret) const
{
    for (QTextLayout::FormatRange& range : highlights) {
        const int from = toLayout(range.start);
        range.length = toLayout(qsizetype(range.start) + range.length) - from;
        range.start = from;
    }
    m_layout.draw(painter, origin, highlights);
    if (!m_controls.isEmpty()) {
        drawNames(painter, origin, highlights);
    }
    if (caret >= 0) {
        m_layout.drawCursor(painter, origin, toLayout(caret));
    }
}

void LogLineLayout::drawNames(QPainter* painter, QPointF origin,
                              const QList<QTextLayout::FormatRange>& highlights) const
{
    const QColor text = painter->pen().color();
    const QFont small = nameFont();
    const QFontMetricsF metrics(small);
    painter->save();
    painter->setFont(small);
    painter->setRenderHint(QPainter::Antialiasing);
    // Row by row, and only the rows in view: a line of thousands of control characters draws
    // the few names that show.
    const qreal bottom = painter->hasClipping() ? painter->clipBoundingRect().bottom()
                                                : qreal(painter->window().bottom());
    const qreal clipTop = painter->hasClipping() ? painter->clipBoundingRect().top() : 0;
    for (int r = 0; r < m_layout.lineCount(); ++r) {
        const QTextLine row = m_layout.lineAt(r);
        const qreal top = origin.y() + row.y();
        if (top + row.height() < clipTop || top > bottom) {
            continue;
        }
        const int rowEnd = row.textStart() + row.textLength();
        auto control =
            std::lower_bound(m_controls.cbegin(), m_controls.cend(), row.textStart(),
                             [](const Control& c, int column) { return c.column < column; });
        for (; control != m_controls.cend() && control->column < rowEnd; ++control) {
            drawName(painter, origin, row, *control, highlights, text, metrics);
        }
    }
    painter->restore();
}

void LogLineLayout::drawName(QPainter* painter, QPointF origin, const QTextLine& row,
                             const Control& control,
                             const QList<QTextLayout::FormatRange>& highlights, const QColor& text,
                             const QFontMetricsF& metrics) const
{
    // On a highlight with a colour of its own (the selection), the name takes that colour.
    QColor colour = text;
    for (const QTextLayout::FormatRange& range : highlights) {
        if (control.column >= range.start && control.column < range.start + range.length &&
            range.format.hasProperty(QTextFormat::ForegroundBrush)) {
            colour = range.format.foreground().color();
        }
    }
    const qreal left = row.cursorToX(control.column);
    const qreal right = row.cursorToX(control.column + 1);
    const qreal height = std::min(metrics.height() + 2, row.height());
    const QRectF frame(origin.x() + left + kFrameGap,
                       origin.y() + row.y() + (row.height() - height) / 2,
                       right - left - 2 * kFrameGap, height);
    QColor edge = colour;
    edge.setAlphaF(0.6F);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->setPen(colour);
    painter->drawText(frame, Qt::AlignCenter, control.name);
}

} // namespace vorel
