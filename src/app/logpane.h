#pragma once

#include "log/logview.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QTimer>

#include <memory>
#include <utility>

class QAccessibleEvent;
class QLineEdit;
class QMenu;
class QTextLayout;

namespace vorel {

class LogAnnouncer;
class LogFindBar;
class LogLineLayout;

// The log pane: shows the lines of the log's store, laying out only the lines in view. A line
// too long for the pane wraps, its continuation indented by the width of the time stamp, under
// the message. Control characters show as their short names in small frames (LogLineLayout); error
// lines ("!!") are red and printer reports ("<<") blue, both taken from the palette so that they
// read on it. It behaves as a read-only text view: text is selected with the mouse (a double click
// takes a word, a triple click a line, Shift+click extends) or with Shift and the arrow, Home, End
// and page keys, the caret moves by words with Ctrl+Left/Right and to the ends with Ctrl+Home/End,
// and Ctrl+C copies exactly as the log holds it (CR LF line ends, control characters as they
// are). The arrows, the page keys, Home and End scroll. Ctrl+F opens a find bar under the
// text; F3 and Shift+F3 go to the next and previous match, Escape closes it. The context menu
// copies, selects all and offers "Save log as…". Assistive technology reads the whole text,
// by character, word and log line, and hears of every line added and every text removed.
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
    // The first `characters` of the log text were dropped (whole lines, from the front): tells
    // assistive technology that text went from the start. Only that: the view and the caret
    // are the drop's own business.
    void frontDropped(qsizetype characters);

    const LogStore* store() const { return m_store; }
    // The characters of the log text (every CR LF included).
    qsizetype characterCount() const;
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
    // Where the character at `position` is drawn, in viewport coordinates (a CR LF: a narrow
    // rectangle at the end of its line); null when the log is empty.
    QRectF characterRect(qsizetype position) const;
    // The position nearest to a point of the viewport (where a click puts the caret), or, with
    // `characterUnder`, the position of the character the point is on.
    qsizetype positionAt(QPoint point, bool characterUnder = false) const;
    // Scrolls the least that brings `position` into view.
    void ensureVisible(qsizetype position);

    // The colour a line is drawn in.
    QColor lineColour(qsizetype line) const;

    // Find: the bar under the text, its text, and the next or previous match from the
    // selection (wrapping round the log), which it selects. Matches ignore case; false when
    // there is none.
    void openFind();
    void closeFind();
    bool isFindOpen() const;
    LogFindBar* findBar() const { return m_findBar; }
    LogAnnouncer* announcer() const { return m_announcer; }
    QLineEdit* findEdit() const;
    bool findNext(bool backwards = false);
    // The matches drawn highlighted in line `line` (those of the find bar's text while it is
    // open): [start, end) in the line.
    QList<std::pair<qsizetype, qsizetype>> matchesIn(qsizetype line) const;
    // Lines laid out so far (they are laid out only to be drawn, hit or measured).
    qint64 layoutsDone() const { return m_layouts; }
    // Characters of the log laid out so far (a long line only up to the part that is shown).
    qint64 charactersLaidOut() const { return m_laidOut; }

    // The context menu: Copy, Select All, Save log as….
    QMenu* createContextMenu(QWidget* parent);

signals:
    // "Save log as…" was chosen.
    void saveRequested();
    // Line `line` was added to the log (told after the pane has taken it in).
    void lineAdded(qsizetype line);

protected:
    // Tells assistive technology what changed (the text, the caret, the selection).
    virtual void announce(QAccessibleEvent* event);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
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
    std::shared_ptr<const LogLineLayout> layLine(qsizetype line) const;
    void forgetLayouts() const;
    int rowsOf(qsizetype line) const;
    void forgetRows();

    RowPos bottom() const;
    RowPos offset(RowPos from, int rows) const;
    void setTop(RowPos top);
    void scrollRows(int rows);
    void updateScrollBar();
    // Asks for the view to be drawn again: at once, or, for a line appended, a moment later.
    void repaintView();
    void scrollBarMoved(int value);
    // The one place the caret and the anchor change: repaints and tells assistive technology.
    void setCaretAndAnchor(qsizetype anchor, qsizetype caret);
    bool handleFindKey(QKeyEvent* event);
    void takeColours();
    // Offers the selection to the X11 primary selection (middle-button paste).
    void offerSelection() const;
    void layoutFindBar();
    void findTextEdited();
    void moveCaret(qsizetype position, bool keepAnchor);

    const LogStore* m_store = nullptr;
    RowPos m_top;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_dragging = false;
    bool m_appending = false;
    QTimer m_appendedPaint;
    bool m_settingScrollBar = false;
    int m_wheelRemainder = 0;
    // Rows of the lines measured at m_rowsWidth; dropped when the width or font changes, and
    // when it grows past a few thousand lines.
    mutable QHash<qsizetype, int> m_rows;
    mutable int m_rowsWidth = -1;
    // The lines laid out lately, at m_layoutsWidth; dropped with the rows, and when they
    // grow past a bound.
    mutable QHash<qsizetype, std::shared_ptr<const LogLineLayout>> m_layoutCache;
    mutable qsizetype m_layoutCacheCharacters = 0;
    mutable int m_layoutsWidth = -1;
    mutable qint64 m_layouts = 0;
    mutable qint64 m_laidOut = 0;
    // A triple click: a press soon after a double click, near it.
    QElapsedTimer m_doubleClicked;
    QPoint m_doubleClickPoint;

    // The error and report colours, from the palette.
    QColor m_errorColour;
    QColor m_reportColour;

    LogFindBar* m_findBar = nullptr;
    LogAnnouncer* m_announcer = nullptr;
};

} // namespace vorel
