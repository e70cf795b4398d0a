/*
 * Draws a log store's text as wrapped rows and handles caret, selection, copying, find and
 * scrolling over it. The view's place is m_top, a line and one of its rows: setTop() keeps it in
 * range and paintEvent() draws from there down, while caret and anchor are positions in the log
 * text. Row counts and layouts are made on demand and cached by line number, so a change of font
 * or numbering has to pass through forgetRows() before rows are counted again. The store changes
 * first; then lineAppended(), linesDropped() or logCleared() brings the pane's positions into step
 * and tells assistive technology.
 */
#include "app/logpane.h"

#include "app/logfindbar.h"
#include "app/logpaneaccessible.h"
#include "app/logpanelayout.h"
#include "app/logpanemotion.h"
#include "app/palettecolours.h"
#include "log/logconstants.h"
#include "log/logstore.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <memory>

namespace vorel {

namespace {

// Space between the pane's edge and its text, as a text box leaves.
constexpr int kMargin = 4;
// Past this many measured lines the row cache starts again (only lines near the view are
// measured, so it rarely fills).
constexpr qsizetype kRowCacheLines = 4096;
// The layouts kept: enough for the lines of a tall pane and the line being measured, and
// never more than a few flood lines' worth of characters.
constexpr qsizetype kLayoutCacheLines = 256;
constexpr qsizetype kLayoutCacheCharacters = qsizetype{64} * 1024;
// A line appended is drawn this long after it came (lines that come meanwhile with it).
constexpr int kAppendedPaintMs = 16;
// Rows scrolled by one notch of the wheel.
constexpr int kWheelRows = 3;
// One notch in the units of QWheelEvent::angleDelta(), which are eighths of a degree: 15 degrees
// times 8.
constexpr int kWheelNotch = 120;
constexpr char kNotFound[] = "Not found";
// Of a line, this much is enough to be said.
constexpr qsizetype kAnnouncedPart = 1024;
// A triple click lands within this many pixels of the double click.
constexpr int kTripleClickDistance = 4;

// `from` and `to` are columns within the line, not log positions, and `from` must not lie after
// `to`. Columns 3 to 8 become start 3, length 5.
QTextLayout::FormatRange selectionRange(const QPalette& palette, qsizetype from, qsizetype to)
{
    QTextLayout::FormatRange range;
    range.start = int(from);
    range.length = int(to - from);
    range.format.setBackground(palette.brush(QPalette::Highlight));
    range.format.setForeground(palette.brush(QPalette::HighlightedText));
    return range;
}

// A match of Find: the highlight colour, lighter, under the line's own colour.
QTextLayout::FormatRange matchRange(const QPalette& palette, qsizetype from, qsizetype to)
{
    QTextLayout::FormatRange range;
    range.start = int(from);
    range.length = int(to - from);
    QColor mark = palette.color(QPalette::Highlight);
    mark.setAlphaF(0.35F);
    range.format.setBackground(mark);
    return range;
}

} // namespace

LogPane::LogPane(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Lines wrap at the viewport's width, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogPane::scrollBarMoved);
    installLogPaneAccessibility();
    takeColours();
    m_appendedPaint.setSingleShot(true);
    m_appendedPaint.setInterval(kAppendedPaintMs);
    connect(&m_appendedPaint, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));

    m_announcer = new LogAnnouncer(this);
    m_findBar = new LogFindBar(this);
    // A child widget left alone would appear together with the pane. It has to be hidden
    // explicitly, as isFindOpen() goes by this state.
    m_findBar->hide();
    connect(m_findBar, &LogFindBar::textEdited, this, &LogPane::findTextEdited);
    connect(m_findBar, &LogFindBar::stepRequested, this, &LogPane::findNext);
    connect(m_findBar, &LogFindBar::closeRequested, this, &LogPane::closeFind);
}

LogPane::~LogPane() = default;

// The store is borrowed and never deleted here, so it has to stay alive until another one, or
// null, is shown. Caret, top and caches belong to the former text, which is why the change is
// treated as a clearing.
void LogPane::showStore(const LogStore* store)
{
    m_store = store;
    logCleared();
}

// Without a store this is 0, so the checks for a line count of 0 elsewhere also keep a null
// m_store from being used.
qsizetype LogPane::lineCount() const
{
    return m_store != nullptr ? m_store->lineCount() : 0;
}

qsizetype LogPane::characterCount() const
{
    return m_store != nullptr ? m_store->size() : 0;
}

// The store must already hold the new line. The insertion is told first, then the caret and the
// view move, then the line is handed to the announcer; lineAdded() comes last so that its
// receivers find the pane up to date.
void LogPane::lineAppended()
{
    const qsizetype last = lineCount() - 1;
    if (last < 0) {
        return;
    }
    // The new line is drawn a moment later, on its own: a key typed meanwhile is drawn first,
    // without waiting for the pane, and lines that come faster are drawn together.
    const QScopedValueRollback<bool> appending(m_appending, true);
    const auto [start, end] = logLineRange(*m_store, last);
    // While the reader has the caret somewhere in the log, it stays there; at the end of the
    // log, or with the focus elsewhere, it follows the end.
    const bool follow =
        !hasFocus() || (!hasSelection() && m_caret >= logLineEnd(*m_store, last - 1));
    QAccessibleTextInsertEvent inserted(
        this, int(start), textForAssistiveTechnology(m_store->mid(start, end - start)));
    announce(&inserted);
    if (follow) {
        const qsizetype lineEnd = logLineEnd(*m_store, last);
        setCaretAndAnchor(lineEnd, lineEnd);
        setTop(bottom());
    } else {
        // The place in view stays, but the log is longer now: setTop() also renews the scroll
        // bar's range and asks for the repaint.
        setTop(m_top);
    }
    m_announcer->addLine(m_store->mid(start, std::min(m_store->lineLength(last), kAnnouncedPart)));
    emit lineAdded(last);
}

void LogPane::logCleared()
{
    // The text is gone from the store already (and is not kept twice): the event says where
    // it went from.
    QAccessibleTextRemoveEvent removed(this, 0, QString());
    announce(&removed);
    setCaretAndAnchor(0, 0);
    m_top = RowPos{};
    // This has to come before updateScrollBar(), which counts rows through bottom(). After
    // showStore() the new store may already hold lines, and they would be found in the cache under
    // the numbers of the old ones.
    forgetRows();
    updateScrollBar();
    viewport()->update();
}

// linesDropped() calls this last, when caret and anchor already fit the shortened text, because a
// reader may ask for them while it handles an event. Since they were moved there without
// setCaretAndAnchor(), their events are sent from here.
void LogPane::frontDropped(qsizetype characters)
{
    if (characters <= 0) {
        return;
    }
    // The dropped text is gone from the store already: the event says where it went from,
    // and the reader asks for the count and the text again. A selection moved with the text.
    QAccessibleTextRemoveEvent removed(this, 0, QString());
    announce(&removed);
    if (hasSelection()) {
        const auto [from, to] = std::minmax(m_anchor, m_caret);
        QAccessibleTextSelectionEvent selection(this, int(from), int(to));
        selection.setCursorPosition(int(m_caret));
        announce(&selection);
    }
    QAccessibleTextCursorEvent moved(this, int(std::min<qsizetype>(m_caret, INT_MAX)));
    announce(&moved);
}

void LogPane::linesDropped(qsizetype lines, qsizetype characters)
{
    // What stays moved nearer the start; a top, caret or anchor in what went lands in the
    // first line. Rows were measured by line number: they are measured again.
    m_anchor = std::max<qsizetype>(0, m_anchor - characters);
    m_caret = std::max<qsizetype>(0, m_caret - characters);
    m_top = m_top.line > lines ? RowPos{m_top.line - lines, m_top.row} : RowPos{};
    forgetRows();
    setTop(m_top);
    frontDropped(characters);
}

// --- Layout -----------------------------------------------------------------------------

int LogPane::rowHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

// The width lines wrap at, without the margin on both sides: a viewport of 400 pixels leaves 392.
// It is at least 1, so that a pane squeezed to nothing still gives a usable width.
int LogPane::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

// Counts whole rows only: 215 pixels with rows of 16 give (215 - 8) / 16 = 12. It is at least 1,
// so paging and bottom() have something to work with even in a tiny pane.
int LogPane::visibleRows() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight());
}

// The shared pointer keeps a layout alive for its caller even when a later call empties the cache.
// `line` must exist in the store; this is not checked here.
std::shared_ptr<const LogLineLayout> LogPane::layLine(qsizetype line) const
{
    // A line is measured when it comes, drawn, and asked where its caret is: laid out once for
    // all of these while the width stays (a line's text does not change once it is written).
    if (m_layoutsWidth != textWidth()) {
        // The width is part of what a layout depends on but not of its key, so the whole cache
        // goes when it differs.
        forgetLayouts();
        m_layoutsWidth = textWidth();
    }
    const auto found = m_layoutCache.constFind(line);
    if (found != m_layoutCache.constEnd()) {
        return *found;
    }
    ++m_layouts;
    const qsizetype length = m_store->lineLength(line);
    const qsizetype shown = std::min(length, LogLineLayout::kShownLineCharacters);
    m_laidOut += shown;
    const qsizetype start = m_store->lineStart(line);
    // The line's last characters are handed over as well, next to its first ones and its full
    // length. The bound by `length` keeps the start of that part from falling before the line; in
    // a short line the two parts overlap.
    const qsizetype end = std::min(length, LogLineLayout::kShownEndCharacters);
    auto layout = std::make_shared<const LogLineLayout>(m_store->mid(start, shown), length, font(),
                                                        textWidth(), rowHeight(),
                                                        m_store->mid(start + length - end, end));
    // The bounds are tested before the line is added, and the cache is emptied as a whole rather
    // than line by line. With 65000 characters held, a line of 1000 would pass 65536, so the cache
    // starts again with that line alone. A single line is always kept, whatever its length.
    if (m_layoutCache.size() >= kLayoutCacheLines ||
        m_layoutCacheCharacters + shown > kLayoutCacheCharacters) {
        forgetLayouts();
    }
    m_layoutCache.insert(line, layout);
    m_layoutCacheCharacters += shown;
    return layout;
}

void LogPane::forgetLayouts() const
{
    m_layoutCache.clear();
    m_layoutCacheCharacters = 0;
}

// Row counts are kept apart from the layouts because they are small: 4096 of them against 256
// layouts. Scrolling over lines measured before thus needs no new layout. The width is checked on
// each call, so a resize cannot bring back old counts.
int LogPane::rowsOf(qsizetype line) const
{
    if (m_rowsWidth != textWidth()) {
        m_rows.clear();
        m_rowsWidth = textWidth();
    }
    const auto found = m_rows.constFind(line);
    if (found != m_rows.constEnd()) {
        return *found;
    }
    if (m_rows.size() >= kRowCacheLines) {
        m_rows.clear();
    }
    // Every line counts as at least one row, an empty one too; bottom() and offset() rely on it to
    // make progress.
    const int rows = std::max(1, layLine(line)->rowCount());
    m_rows.insert(line, rows);
    return rows;
}

void LogPane::forgetRows()
{
    m_rows.clear();
    // No text width is negative, so -1 matches none and the next rowsOf() takes the current width
    // afresh.
    m_rowsWidth = -1;
    forgetLayouts();
}

// --- Scrolling --------------------------------------------------------------------------

// The top of the view when the last row of the log is the last row in view.
LogPane::RowPos LogPane::bottom() const
{
    const int wanted = visibleRows();
    int rows = 0;
    for (qsizetype line = lineCount() - 1; line >= 0; --line) {
        const int lineRows = rowsOf(line);
        // Counts upwards from the last line until the view is full. With 10 rows wanted and lines
        // of 5, 4 and 3 rows at the end, 3 + 4 = 7 is too few and 7 + 5 = 12 is enough: the top is
        // row 2 of the 5-row line, which leaves 3 + 4 + 3 = 10 rows in view.
        if (rows + lineRows >= wanted) {
            return RowPos{line, rows + lineRows - wanted};
        }
        rows += lineRows;
    }
    // The whole log is shorter than the view, or empty: it starts at its first row.
    return RowPos{};
}

// Moves by wrapped rows, down for a positive count and up for a negative one, and stops at the
// first or last row of the log. Rows within a line are taken in one step. From row 1 of a 4-row
// line, 5 rows down: 2 reach its last row, 1 enters the next line, and 2 remain to be used from
// there. The log must not be empty, as rowsOf() is asked at once.
LogPane::RowPos LogPane::offset(RowPos from, int rows) const
{
    RowPos at = from;
    while (rows > 0) {
        const int lineRows = rowsOf(at.line);
        if (at.row + 1 < lineRows) {
            const int step = std::min(lineRows - 1 - at.row, rows);
            at.row += step;
            rows -= step;
        } else if (at.line + 1 < lineCount()) {
            at = RowPos{at.line + 1, 0};
            --rows;
        } else {
            break;
        }
    }
    while (rows < 0) {
        if (at.row > 0) {
            const int step = std::min(at.row, -rows);
            at.row -= step;
            rows += step;
        } else if (at.line > 0) {
            --at.line;
            // Going up, a line is entered at its last row.
            at.row = rowsOf(at.line) - 1;
            ++rows;
        } else {
            break;
        }
    }
    return at;
}

// Every scroll ends here. A place past bottom() is pulled back so that no empty space opens under
// the log's end, and the scroll bar follows. Calling it with the unchanged m_top is meaningful: it
// applies the limit again after the log or the viewport has changed.
void LogPane::setTop(RowPos top)
{
    const RowPos last = bottom();
    if (before(last, top)) {
        top = last;
    }
    if (top.line < 0 || lineCount() == 0) {
        top = RowPos{};
    }
    m_top = top;
    updateScrollBar();
    repaintView();
}

void LogPane::repaintView()
{
    if (!m_appending) {
        viewport()->update();
    } else if (!m_appendedPaint.isActive()) {
        // A timer already running is not started again. Otherwise lines coming faster than its
        // interval would keep putting the drawing off.
        m_appendedPaint.start();
    }
}

void LogPane::scrollRows(int rows)
{
    if (lineCount() > 0) {
        setTop(offset(m_top, rows));
    }
}

void LogPane::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    m_settingScrollBar = true;
    // The greatest value is the line at the top when the end is in view, not the last line of the
    // log.
    bar->setRange(0, int(std::min<qsizetype>(bottom().line, INT_MAX)));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    bar->setValue(int(std::min<qsizetype>(m_top.line, INT_MAX)));
    m_settingScrollBar = false;
}

void LogPane::scrollBarMoved(int value)
{
    if (m_settingScrollBar || lineCount() == 0) {
        return;
    }
    // The bar moves by lines; its end is the end of the log, however its last line wraps.
    setTop(value >= verticalScrollBar()->maximum() ? bottom() : RowPos{value, 0});
}

void LogPane::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutFindBar();
    const bool atEnd = !before(m_top, bottom());
    forgetRows();
    // A row number counted at the old width may stand for other text at the new one, so a view
    // that is not at the end starts at the first row of its top line.
    setTop(atEnd ? bottom() : RowPos{m_top.line, 0});
}

void LogPane::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The caches notice a new width by themselves but not a new font, so they are emptied
        // here.
        forgetRows();
        setTop(m_top);
    }
    if (event->type() == QEvent::PaletteChange) {
        takeColours();
        viewport()->update();
    }
}

void LogPane::takeColours()
{
    const MarkColours marks = markColours(palette());
    m_errorColour = marks.error;
    m_reportColour = marks.report;
}

QList<QRectF> LogPane::rowRects(qsizetype line) const
{
    QList<QRectF> rects;
    if (line < 0 || line >= lineCount()) {
        return rects;
    }
    // The line's top: the rows between the top of the view and the line.
    qreal top = kMargin - qreal(m_top.row) * rowHeight();
    for (qsizetype l = m_top.line; l < line; ++l) {
        top += qreal(rowsOf(l)) * rowHeight();
    }
    for (qsizetype l = line; l < m_top.line; ++l) {
        top -= qreal(rowsOf(l)) * rowHeight();
    }
    const std::shared_ptr<const LogLineLayout> layout = layLine(line);
    for (int i = 0; i < layout->rowCount(); ++i) {
        const QTextLine row = layout->layout().lineAt(i);
        rects << QRectF(kMargin + row.x(), top + row.y(), row.naturalTextWidth(), rowHeight());
    }
    return rects;
}

QColor LogPane::lineColour(qsizetype line) const
{
    // Only the two characters right behind the time stamp count, so the same signs further on in a
    // message do not colour the line.
    const QString mark =
        m_store->mid(m_store->lineStart(line) + log::kStampLength,
                     std::min<qsizetype>(2, m_store->lineLength(line) - log::kStampLength));
    if (mark == QLatin1String(log::kErrorMark)) {
        return m_errorColour;
    }
    if (mark == QLatin1String(log::kReportMark)) {
        return m_reportColour;
    }
    return palette().color(QPalette::Text);
}

void LogPane::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (lineCount() == 0) {
        return;
    }
    const qsizetype selFrom = std::min(m_anchor, m_caret);
    const qsizetype selTo = std::max(m_anchor, m_caret);
    const int height = viewport()->height();
    // A view that begins inside a wrapped line draws that line from above the viewport's edge: at
    // row 2, with rows of 16 pixels, from 4 - 32 = -28. The loop ends at the first line that would
    // start below the viewport.
    qreal top = kMargin - qreal(m_top.row) * rowHeight();
    for (qsizetype line = m_top.line; line < lineCount() && top < height; ++line) {
        const std::shared_ptr<const LogLineLayout> layout = layLine(line);
        const qsizetype start = m_store->lineStart(line);
        const qsizetype end = start + m_store->lineLength(line);
        QList<QTextLayout::FormatRange> selections;
        const QString wanted = isFindOpen() ? m_findBar->text() : QString();
        // The search is limited to the part of a long line that is shown, so painting does not go
        // through the rest of it.
        for (const auto& [from, to] :
             logMatchesIn(*m_store, line, wanted, LogLineLayout::kShownLineCharacters)) {
            selections << matchRange(palette(), from, to);
        }
        // The selection is cut to this line and turned into columns: for a line from 100 to 140, a
        // selection from 120 to 200 gives columns 20 to 40. One that merely touches the line's
        // start or end adds nothing.
        if (selFrom < end && selTo > start) {
            selections << selectionRange(palette(), std::max(selFrom, start) - start,
                                         std::min(selTo, end) - start);
        }
        const QPointF origin(kMargin, top);
        painter.setPen(lineColour(line));
        // The caret's column is passed only while the pane has the focus and the caret is in this
        // line, the place behind its last character included. Otherwise it is -1, which is no
        // column.
        layout->draw(&painter, origin, selections,
                     hasFocus() && m_caret >= start && m_caret <= end ? m_caret - start : -1);
        top += qreal(layout->rowCount()) * rowHeight();
    }
}

// --- Caret, selection, copy -------------------------------------------------------------

qsizetype LogPane::positionAt(QPoint point, bool characterUnder) const
{
    if (lineCount() == 0) {
        return 0;
    }
    const int height = rowHeight();
    qreal top = kMargin - qreal(m_top.row) * height;
    // Above the text, in the margin, the answer is the start of the line at the top.
    if (point.y() < top) {
        return m_store->lineStart(m_top.line);
    }
    for (qsizetype line = m_top.line; line < lineCount(); ++line) {
        const int rows = rowsOf(line);
        if (point.y() < top + qreal(rows) * height) {
            const std::shared_ptr<const LogLineLayout> layout = layLine(line);
            // The row is held within the layout's rows. xToCursor() then answers in the layout's
            // own text, and toColumn() turns that into a column of the log line, which need not be
            // the same number.
            const int row = std::clamp(int((point.y() - top) / height), 0, layout->rowCount() - 1);
            return m_store->lineStart(line) +
                   layout->toColumn(layout->layout().lineAt(row).xToCursor(
                       point.x() - kMargin, characterUnder ? QTextLine::CursorOnCharacter
                                                           : QTextLine::CursorBetweenCharacters));
        }
        top += qreal(rows) * height;
    }
    // Below the last line the answer is the end of the log's last line.
    return logLineEnd(*m_store, lineCount() - 1);
}

// Both ends are held within the text: with 100 characters, 90 and 130 become 90 and 100. The
// anchor may lie after the caret; it is the caret's end that is scrolled into view.
void LogPane::setSelection(qsizetype anchor, qsizetype caret)
{
    const qsizetype size = characterCount();
    setCaretAndAnchor(std::clamp<qsizetype>(anchor, 0, size),
                      std::clamp<qsizetype>(caret, 0, size));
    ensureVisible(m_caret);
}

void LogPane::selectAll()
{
    if (m_store == nullptr) {
        return;
    }
    // The caret goes to the end without ensureVisible(), so the reader's place in the view does
    // not jump.
    setCaretAndAnchor(0, m_store->size());
}

QString LogPane::selectedText() const
{
    if (m_store == nullptr) {
        return {};
    }
    const qsizetype from = std::min(m_anchor, m_caret);
    return m_store->mid(from, std::max(m_anchor, m_caret) - from);
}

// Without a selection the clipboard keeps what it holds.
void LogPane::copy() const
{
    if (hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

// All the accessibility events sent by this class pass through here, so an override sees each of
// them. They live on the caller's stack and may not be kept after the call.
void LogPane::announce(QAccessibleEvent* event)
{
    QAccessible::updateAccessibility(event);
}

void LogPane::setCaretAndAnchor(qsizetype anchor, qsizetype caret)
{
    const bool caretMoved = caret != m_caret;
    // The ends are compared in order, so swapping anchor and caret, 5 and 9 for 9 and 5, is no
    // change of selection, only of the caret. A bare caret that moves has no selection before or
    // after, and none is told.
    const bool selectionChanged = std::minmax(anchor, caret) != std::minmax(m_anchor, m_caret) &&
                                  (anchor != caret || m_anchor != m_caret);
    // Both are stored before any event is sent, so that a reader asking back during the event gets
    // the new values.
    m_anchor = anchor;
    m_caret = caret;
    repaintView();
    if (selectionChanged) {
        const auto [from, to] = std::minmax(m_anchor, m_caret);
        QAccessibleTextSelectionEvent selection(this, int(from), int(to));
        selection.setCursorPosition(int(m_caret));
        announce(&selection);
    }
    if (caretMoved) {
        QAccessibleTextCursorEvent moved(this, int(m_caret));
        announce(&moved);
    }
}

// Without `keepAnchor` the anchor goes along and the selection ends; with it the selection reaches
// from the old anchor to the new caret.
void LogPane::moveCaret(qsizetype position, bool keepAnchor)
{
    const qsizetype caret = std::clamp<qsizetype>(position, 0, characterCount());
    setCaretAndAnchor(keepAnchor ? m_anchor : caret, caret);
    ensureVisible(m_caret);
}

void LogPane::ensureVisible(qsizetype position)
{
    if (lineCount() == 0) {
        return;
    }
    const qsizetype line = m_store->lineAt(std::clamp<qsizetype>(position, 0, m_store->size()));
    const std::shared_ptr<const LogLineLayout> layout = layLine(line);
    const qsizetype column =
        std::clamp<qsizetype>(position - m_store->lineStart(line), 0, m_store->lineLength(line));
    const QTextLine row = layout->layout().lineForTextPosition(layout->toLayout(column));
    const RowPos at{line, row.isValid() ? row.lineNumber() : 0};
    // A position above the view becomes its first row. One below becomes its last: with 10 rows
    // visible, the top is set 9 rows above it. A position already in view moves nothing.
    if (before(at, m_top)) {
        setTop(at);
    } else if (before(offset(m_top, visibleRows() - 1), at)) {
        setTop(offset(at, -(visibleRows() - 1)));
    }
}

// Takes the height from rowRects() and the x from the layout, where columns first have to be
// translated with toLayout(). A position outside the text is held at its start or end.
QRectF LogPane::characterRect(qsizetype position) const
{
    if (lineCount() == 0) {
        return {};
    }
    const qsizetype line = m_store->lineAt(std::clamp<qsizetype>(position, 0, m_store->size()));
    const QList<QRectF> rows = rowRects(line);
    const std::shared_ptr<const LogLineLayout> layout = layLine(line);
    const qsizetype length = m_store->lineLength(line);
    const qsizetype column = std::clamp<qsizetype>(position - m_store->lineStart(line), 0, length);
    const QTextLine row = layout->layout().lineForTextPosition(layout->toLayout(column));
    if (!row.isValid() || rows.isEmpty()) {
        return {};
    }
    const QRectF rowRect = rows.value(row.lineNumber(), rows.last());
    const qreal x = row.cursorToX(layout->toLayout(column));
    // The line end has no width of its own: the width of a space marks it.
    const qreal width = column < length ? row.cursorToX(layout->toLayout(column + 1)) - x
                                        : QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    // The layout's x counts from the text's edge, hence the margin. The width is at least 1, so
    // the rectangle is never empty where two neighbouring cursor places share one x.
    return {kMargin + x, rowRect.top(), std::max<qreal>(width, 1), rowRect.height()};
}

// --- Keyboard and mouse -----------------------------------------------------------------

void LogPane::keyPressEvent(QKeyEvent* event)
{
    // The find keys come first, so that Escape closes an open bar instead of going on to the
    // window.
    if (handleFindKey(event)) {
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const qsizetype size = characterCount();
    const int page = visibleRows();
    // Stands in when no store is shown, so the lookups below need no null check of their own.
    const LogStore empty;
    const LogStore& store = m_store != nullptr ? *m_store : empty;
    const qsizetype line = store.lineAt(m_caret);
    // Line and page keys move by log lines, however these wrap. A page is as many log lines as the
    // view has rows: with 20 rows, 20 lines.
    const auto byLines = [&](qsizetype lines, bool extend) {
        moveCaret(otherLine(store, m_caret, lines), extend);
    };
    // The caret keys of a read-only text view.
    const struct {
        QKeySequence::StandardKey key;
        bool extend;
        std::function<void()> move;
    } caretKeys[] = {
        {QKeySequence::MoveToNextWord, false,
         [&] { moveCaret(nextWordStart(store, m_caret), false); }},
        {QKeySequence::MoveToPreviousWord, false,
         [&] { moveCaret(previousWordStart(store, m_caret), false); }},
        {QKeySequence::SelectNextWord, true,
         [&] { moveCaret(nextWordStart(store, m_caret), true); }},
        {QKeySequence::SelectPreviousWord, true,
         [&] { moveCaret(previousWordStart(store, m_caret), true); }},
        {QKeySequence::MoveToStartOfDocument, false, [&] { moveCaret(0, false); }},
        {QKeySequence::MoveToEndOfDocument, false, [&] { moveCaret(size, false); }},
        {QKeySequence::SelectStartOfDocument, true, [&] { moveCaret(0, true); }},
        {QKeySequence::SelectEndOfDocument, true, [&] { moveCaret(size, true); }},
        {QKeySequence::SelectStartOfLine, true,
         [&] { moveCaret(logLineRange(store, line).first, true); }},
        {QKeySequence::SelectEndOfLine, true, [&] { moveCaret(logLineEnd(store, line), true); }},
        {QKeySequence::SelectNextChar, true,
         [&] { moveCaret(nextCharacter(store, m_caret, 1), true); }},
        {QKeySequence::SelectPreviousChar, true,
         [&] { moveCaret(nextCharacter(store, m_caret, -1), true); }},
        {QKeySequence::SelectNextLine, true, [&] { byLines(1, true); }},
        {QKeySequence::SelectPreviousLine, true, [&] { byLines(-1, true); }},
        {QKeySequence::SelectNextPage, true, [&] { byLines(page, true); }},
        {QKeySequence::SelectPreviousPage, true, [&] { byLines(-page, true); }},
        // Without Shift the caret moves as in a read-only text, and a screen reader reads
        // where it goes.
        {QKeySequence::MoveToNextLine, false, [&] { byLines(1, false); }},
        {QKeySequence::MoveToPreviousLine, false, [&] { byLines(-1, false); }},
        {QKeySequence::MoveToNextPage, false, [&] { byLines(page, false); }},
        {QKeySequence::MoveToPreviousPage, false, [&] { byLines(-page, false); }},
        {QKeySequence::MoveToStartOfLine, false,
         [&] { moveCaret(logLineRange(store, line).first, false); }},
        {QKeySequence::MoveToEndOfLine, false, [&] { moveCaret(logLineEnd(store, line), false); }},
        {QKeySequence::MoveToNextChar, false,
         [&] { moveCaret(nextCharacter(store, m_caret, 1), false); }},
        {QKeySequence::MoveToPreviousChar, false,
         [&] { moveCaret(nextCharacter(store, m_caret, -1), false); }},
    };
    // The first entry that matches the platform's binding runs, and the key is used up. The moves
    // refer to locals of this call and are not kept.
    for (const auto& caretKey : caretKeys) {
        if (event->matches(caretKey.key)) {
            caretKey.move();
            return;
        }
    }
    // Typing changes nothing; Tab, Escape and the rest go on to the window.
    event->ignore();
}

// Returns true when the key has been used, which ends keyPressEvent().
bool LogPane::handleFindKey(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return true;
    }
    if (event->matches(QKeySequence::FindNext) || event->matches(QKeySequence::FindPrevious)) {
        // With no text to look for, the find-next keys open the bar, or focus it when it is open,
        // instead of searching.
        if (!isFindOpen() || m_findBar->text().isEmpty()) {
            openFind();
        } else {
            findNext(event->matches(QKeySequence::FindPrevious));
        }
        return true;
    }
    if (event->matches(QKeySequence::Cancel) && isFindOpen()) {
        closeFind();
        return true;
    }
    return false;
}

void LogPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // Qt has no event for a triple click: the third press arrives as an ordinary one. It counts as
    // the third when it follows the double click in time and place; the timer is then made
    // invalid, so a fourth press is a plain click again.
    if (m_doubleClicked.isValid() &&
        m_doubleClicked.elapsed() < QApplication::doubleClickInterval() &&
        (point - m_doubleClickPoint).manhattanLength() <= kTripleClickDistance) {
        // A triple click: the whole line.
        m_doubleClicked.invalidate();
        if (lineCount() > 0) {
            const qsizetype line = m_store->lineAt(positionAt(point));
            setSelection(m_store->lineStart(line), logLineEnd(*m_store, line));
            offerSelection();
        }
        return;
    }
    m_dragging = true;
    // With Shift the old anchor stays, so the click extends the selection.
    moveCaret(positionAt(point), event->modifiers().testFlag(Qt::ShiftModifier));
}

void LogPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    m_doubleClicked.start();
    m_doubleClickPoint = point;
    if (m_store == nullptr) {
        return;
    }
    const auto [from, to] = logWordAt(*m_store, positionAt(point));
    // The word stays selected while the button is still down: mouse moves are ignored, and the
    // release does not offer the selection a second time.
    m_dragging = false;
    setSelection(from, to);
    offerSelection();
}

void LogPane::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // Each move event outside the viewport scrolls by one row. The scroll comes before
    // positionAt(), so the caret is looked up in the view as it is after scrolling.
    if (point.y() < 0) {
        scrollRows(-1);
    } else if (point.y() >= viewport()->height()) {
        scrollRows(1);
    }
    setCaretAndAnchor(m_anchor, positionAt(point));
}

void LogPane::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that ends a drag offers the selection; a double or triple click has offered
    // its own already.
    if (event->button() != Qt::LeftButton || !m_dragging) {
        return;
    }
    m_dragging = false;
    offerSelection();
}

void LogPane::offerSelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void LogPane::wheelEvent(QWheelEvent* event)
{
    // Fine wheels and touchpads send less than a notch at a time, so the rest is carried over.
    // Three deltas of 50 add up to 150: one notch, 3 rows up, and 30 left. Division rounds towards
    // zero, so scrolling down works alike, with a negative rest.
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= notches * kWheelNotch;
    scrollRows(-notches * kWheelRows);
    event->accept();
}

// What is enabled is decided when the menu is made, so a fresh one is needed each time. It belongs
// to `parent` unless the caller deletes it first.
QMenu* LogPane::createContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copyAction = menu->addAction(tr("&Copy"), this, &LogPane::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* selectAction = menu->addAction(tr("Select &All"), this, &LogPane::selectAll);
    selectAction->setShortcut(QKeySequence::SelectAll);
    selectAction->setEnabled(lineCount() > 0);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Save log as\u2026"), this, &LogPane::saveRequested);
    return menu;
}

void LogPane::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is deleted as soon as exec() returns, rather than staying a child of the pane until
    // the pane goes.
    const std::unique_ptr<QMenu> menu(createContextMenu(this));
    menu->exec(event->globalPos());
}

// --- Find -------------------------------------------------------------------------------

void LogPane::openFind()
{
    if (!isFindOpen()) {
        // The clear button when the bar is first opened: its icon costs the start-up a theme
        // look-up and a decoding.
        m_findBar->edit()->setClearButtonEnabled(true);
        // Shown before layoutFindBar(), which makes room only for a bar that isFindOpen() reports.
        m_findBar->show();
        layoutFindBar();
        m_findBar->setStatus(QString());
        // The view keeps its end in view if it showed it.
        setTop(m_top);
        // A selection within one line becomes the text to look for; one that spans a line end is
        // left out. If the bar is open already, its text stays.
        if (hasSelection() && selectedText().indexOf(QLatin1Char('\n')) < 0) {
            m_findBar->setText(selectedText());
        }
    }
    m_findBar->focusText();
    // Said also where a screen reader does not follow the focus into the bar.
    m_announcer->say(m_findBar->edit()->accessibleName());
    viewport()->update();
}

void LogPane::closeFind()
{
    if (!isFindOpen()) {
        return;
    }
    // Asked before hiding, because a hidden widget loses the focus. The pane takes it back only if
    // the bar had it.
    const bool hadFocus = m_findBar->isAncestorOf(QApplication::focusWidget());
    m_findBar->hide();
    layoutFindBar();
    setTop(m_top);
    if (hadFocus) {
        setFocus(Qt::OtherFocusReason);
    }
    viewport()->update();
}

bool LogPane::isFindOpen() const
{
    // Not the same as isVisible(): the bar also counts as open while the window itself is not
    // shown.
    return !m_findBar->isHidden();
}

void LogPane::layoutFindBar()
{
    if (!isFindOpen()) {
        setViewportMargins(0, 0, 0, 0);
        return;
    }
    const int height = m_findBar->sizeHint().height();
    const QRect inside = contentsRect();
    // The margin takes the bar's height from the viewport, so the text ends above the bar and
    // visibleRows() gets smaller.
    setViewportMargins(0, 0, 0, height);
    // Beside the scroll bar, which keeps the whole height: the bar's status is not under it.
    const int scrollBar =
        verticalScrollBar()->isVisibleTo(this) ? verticalScrollBar()->sizeHint().width() : 0;
    // QRect::bottom() is the last pixel inside, hence the 1: in a height of 300 from 0 it is 299,
    // and a bar of 30 starts at 270.
    m_findBar->setGeometry(inside.left(), inside.bottom() + 1 - height, inside.width() - scrollBar,
                           height);
}

QLineEdit* LogPane::findEdit() const
{
    return m_findBar->edit();
}

QList<std::pair<qsizetype, qsizetype>> LogPane::matchesIn(qsizetype line) const
{
    if (m_store == nullptr || !isFindOpen()) {
        return {};
    }
    // Passes no limit on the characters searched, unlike paintEvent().
    return logMatchesIn(*m_store, line, m_findBar->text());
}

bool LogPane::findNext(bool backwards)
{
    const QString wanted = m_findBar->text();
    if (wanted.isEmpty() || lineCount() == 0) {
        return false;
    }
    // Forwards from the end of the selection, backwards from its start; round the log once.
    const qsizetype from = backwards ? std::min(m_anchor, m_caret) : std::max(m_anchor, m_caret);
    const std::optional<qsizetype> at = findInLog(*m_store, wanted, from, backwards);
    if (!at) {
        m_findBar->setStatus(QLatin1String(kNotFound));
        m_announcer->say(QLatin1String(kNotFound));
        viewport()->update();
        return false;
    }
    // `before` counts the matches ahead of this one: 2 before and 5 in all read "3 of 5".
    const MatchCount count = countMatches(*m_store, wanted, *at);
    const QString which = QStringLiteral("%1 of %2").arg(count.before + 1).arg(count.total);
    m_findBar->setStatus(which);
    setSelection(*at, *at + wanted.size());
    const qsizetype line = m_store->lineAt(*at);
    const auto [start, end] = logLineRange(*m_store, line);
    // One substitution: a line may hold "%1" itself.
    m_announcer->say(QStringLiteral("Line %1: %2. %3")
                         .arg(QString::number(line + 1),
                              LogAnnouncer::spoken(m_store->mid(
                                  start, std::min<qsizetype>(end - start - 2, kAnnouncedPart))),
                              which));
    return true;
}

void LogPane::findTextEdited()
{
    // Typing refines the match where it is: the search starts again at the selection's start.
    if (hasSelection()) {
        // If "ab" was found at 10 to 12 and a "c" is typed, the search starts at 10 again, not at
        // 12, and so can keep the same place for "abc".
        const qsizetype start = std::min(m_anchor, m_caret);
        setCaretAndAnchor(start, start);
    }
    if (m_findBar->text().isEmpty()) {
        m_findBar->setStatus(QString());
        viewport()->update();
        return;
    }
    findNext(false);
}

void LogPane::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only with the focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void LogPane::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace vorel
