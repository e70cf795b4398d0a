#pragma once

#include "log/logview.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QRectF>

class QMenu;
class QTextLayout;

namespace vorel {

// The log pane: shows the lines of the log's store, laying out only the lines in view. A line
// too long for the pane wraps, its continuation indented by the width of the time stamp, under
// the message. Control characters show as their control pictures; error lines ("!!") are dark
// red and printer reports ("<<") blue. Text is selected with the mouse or with Shift and the
// arrow, Home, End and page keys, and copied with Ctrl+C exactly as the log holds it (CR LF
// line ends, control characters as they are). The arrows, the page keys, Home and End scroll.
// The context menu copies, selects all and offers "Save log as…".
//
// Positions count characters of the log text from 0, as LogStore does. The view scrolls by
// the rows of the wrapped lines; the scroll bar moves by log lines.
class LogPane : public QAbstractScrollArea, public LogView {
    Q_OBJECT

public:
    explicit LogPane(QWidget* parent = nullptr);
    ~LogPane() override;

    void showStore(const LogStore* store) override;
    void lineAppended() override;
    void logCleared() override;
    void linesDropped(qsizetype lines, qsizetype characters) override;

    qsizetype caretPosition() const { return m_caret; }
    qsizetype anchorPosition() const { return m_anchor; }
    bool hasSelection() const { return m_anchor != m_caret; }
    // Selects from `anchor` to `caret` and brings the caret into view.
    void setSelection(qsizetype anchor, qsizetype caret);
    void selectAll();
    // The selected part of the log text, exactly as held.
    QString selectedText() const;
    void copy() const;

    // Where a line is drawn, in viewport coordinates (above or below the viewport when the
    // line is not in view): one rectangle for each of its rows, as wide as the row's text.
    QList<QRectF> rowRects(qsizetype line) const;
    // The colour a line is drawn in.
    QColor lineColour(qsizetype line) const;
    // Lines laid out so far (they are laid out only to be drawn, hit or measured).
    qint64 layoutsDone() const { return m_layouts; }

    // The context menu: Copy, Select All, Save log as….
    QMenu* createContextMenu(QWidget* parent);

signals:
    // "Save log as…" was chosen.
    void saveRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // A place in the view: a log line and one of its rows.
    struct RowPos {
        qsizetype line = 0;
        int row = 0;
    };
    static bool before(RowPos a, RowPos b)
    {
        return a.line < b.line || (a.line == b.line && a.row < b.row);
    }

    qsizetype lineCount() const;
    int rowHeight() const;
    int textWidth() const;
    int visibleRows() const;
    void layLine(QTextLayout& layout, qsizetype line) const;
    int rowsOf(qsizetype line) const;
    void forgetRows();

    RowPos bottom() const;
    RowPos offset(RowPos from, int rows) const;
    void setTop(RowPos top);
    void scrollRows(int rows);
    void updateScrollBar();
    void scrollBarMoved(int value);
    qsizetype positionAt(QPoint point) const;
    qsizetype lineEnd(qsizetype line) const;
    void moveCaret(qsizetype position, bool keepAnchor);
    void moveCaretByChar(int step, bool keepAnchor);
    void moveCaretByLines(int lines, bool keepAnchor);
    void ensureCaretVisible();

    const LogStore* m_store = nullptr;
    RowPos m_top;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_dragging = false;
    bool m_settingScrollBar = false;
    int m_wheelRemainder = 0;
    // Rows of the lines measured at m_rowsWidth; dropped when the width or font changes, and
    // when it grows past a few thousand lines.
    mutable QHash<qsizetype, int> m_rows;
    mutable int m_rowsWidth = -1;
    mutable qint64 m_layouts = 0;
};

} // namespace vorel
