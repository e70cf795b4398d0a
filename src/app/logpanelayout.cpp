#include "app/logpanelayout.h"

#include "log/logconstants.h"
#include "log/logstore.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace vorel {

namespace {

// " … and 12345 more characters" after the shown part of a long line.
QString moreNote(qsizetype more)
{
    return QStringLiteral(" \u2026 and %1 more characters").arg(more);
}

} // namespace

LogLineLayout::LogLineLayout(QStringView line, qsizetype length, const QFont& font, qreal width,
                             int rowHeight)
    : m_length(length), m_shown(std::min(length, kShownLineCharacters))
{
    QString shown = logLineForDisplay(line.left(m_shown));
    if (m_shown < m_length) {
        shown += moreNote(m_length - m_shown);
    }
    m_layout.setText(shown);
    m_layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    if (m_shown < m_length) {
        // The note is not the line's text: it reads as a remark.
        QTextLayout::FormatRange note;
        note.start = int(m_shown);
        note.length = int(shown.size() - m_shown);
        note.format.setFontItalic(true);
        m_layout.setFormats({note});
    }

    // A hanging indent as wide as the stamp; a pane too narrow for it wraps at its edge.
    qreal indent = QFontMetricsF(font).horizontalAdvance(shown.left(log::kStampLength));
    if (indent > width / 2) {
        indent = 0;
    }
    m_layout.beginLayout();
    for (int row = 0;; ++row) {
        QTextLine textLine = m_layout.createLine();
        if (!textLine.isValid()) {
            break;
        }
        const qreal x = row == 0 ? 0 : indent;
        textLine.setLineWidth(width - x);
        textLine.setPosition(QPointF(x, qreal(row) * rowHeight));
    }
    m_layout.endLayout();
}

int LogLineLayout::toLayout(qsizetype column) const
{
    if (column <= m_shown) {
        return int(std::max<qsizetype>(column, 0));
    }
    return int(m_layout.text().size());
}

qsizetype LogLineLayout::toColumn(int position) const
{
    // In the note: the end of the line.
    return position <= m_shown ? std::max(position, 0) : m_length;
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
    if (caret >= 0) {
        m_layout.drawCursor(painter, origin, toLayout(caret));
    }
}

} // namespace vorel
