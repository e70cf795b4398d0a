#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

class QFontMetricsF;
class QPainter;

namespace vorel {

// How the log pane lays out one log line. Only the first kShownLineCharacters characters of
// a line, and of those no more than fill kShownRows rows, are laid out and drawn; a longer
// line goes on with a note of how many more it holds, then its plain end (its last characters
// after its last control character: a report's count of the bytes it left out), so
// that however long a line grows (a printer that floods the port), laying it out costs the
// same. The rows after the first hang under the message, indented by the width of the time
// stamp.
//
// Control characters (the bytes 0-31 and 127-159, the line and paragraph separators, and the
// invisible formatting characters beyond Latin-1) are drawn as their short names in a small
// frame, DC1, CR, DEL, 85, as the line monitor names them, in any font: a font need not have
// pictures for them.
//
// Columns count characters of the line (without its CR LF) from 0; the layout has positions
// of its own, which are the same up to the bound. A column beyond the bound is drawn at the
// end of the note.
class LogLineLayout {
public:
    static constexpr qsizetype kShownLineCharacters = 8192;
    // Nor more than this many rows of them.
    static constexpr int kShownRows = 48;
    // At most this many of the line's last characters show after the note.
    static constexpr qsizetype kShownEndCharacters = 64;

    // `line` is the start of the line (at least its first kShownLineCharacters characters),
    // `length` the whole line's length; `width` the room for the text, `rowHeight` the
    // distance between rows; `end` the line's last characters (at most kShownEndCharacters
    // of them are used), for a line longer than can show.
    LogLineLayout(QStringView line, qsizetype length, const QFont& font, qreal width, int rowHeight,
                  QStringView end = {});

    const QTextLayout& layout() const { return m_layout; }
    int rowCount() const { return m_layout.lineCount(); }
    // The characters laid out (the shown part of the line, and the note).
    qsizetype laidOut() const { return m_layout.text().size(); }
    // The layout's position for a column of the line, and the column at a layout position.
    int toLayout(qsizetype column) const;
    qsizetype toColumn(int position) const;

    // Draws the line at `origin` with `highlights` (in columns of the line) under it, and the
    // caret at column `caret` unless it is negative.
    void draw(QPainter* painter, QPointF origin, QList<QTextLayout::FormatRange> highlights,
              qsizetype caret) const;

    // The short name a character is drawn as, or none when it is drawn as itself.
    static QString controlName(QChar ch);

private:
    struct Control {
        int column;
        QString name;
    };
    QFont nameFont() const;
    void drawNames(QPainter* painter, QPointF origin,
                   const QList<QTextLayout::FormatRange>& highlights) const;
    void drawName(QPainter* painter, QPointF origin, const QTextLine& row, const Control& control,
                  const QList<QTextLayout::FormatRange>& highlights, const QColor& text,
                  const QFontMetricsF& metrics) const;

    QTextLayout m_layout;
    QList<Control> m_controls;
    qsizetype m_length = 0;
    qsizetype m_shown = 0;
    // The column where the end shown after the note begins (the length when none), and its
    // layout position.
    qsizetype m_endStart = 0;
    int m_endAt = 0;
};

} // namespace vorel
