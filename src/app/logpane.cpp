#include "app/logpane.h"

#include "app/logpaneaccessible.h"
#include "app/palettecolours.h"
#include "log/logconstants.h"
#include "log/logstore.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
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
// Rows scrolled by one notch of the wheel.
constexpr int kWheelRows = 3;
constexpr int kWheelNotch = 120;
constexpr char kFindName[] = "Find in log";
constexpr char kFindPlaceholder[] = "Find";
constexpr char kNotFound[] = "Not found";
// A triple click lands within this many pixels of the double click.
constexpr int kTripleClickDistance = 4;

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

// The boundaries of the word or run that holds column `column` of `text`.
std::pair<qsizetype, qsizetype> wordIn(const QString& text, qsizetype column)
{
    if (text.isEmpty()) {
        return {0, 0};
    }
    column = std::clamp<qsizetype>(column, 0, text.size() - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(column);
    qsizetype start = column;
    if (!finder.isAtBoundary()) {
        start = finder.toPreviousBoundary();
    }
    finder.setPosition(column);
    const qsizetype end = finder.toNextBoundary();
    return {std::max<qsizetype>(start, 0), end < 0 ? text.size() : end};
}

bool startsWord(const QTextBoundaryFinder& finder)
{
    return finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem);
}

} // namespace

LogPane::LogPane(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogPane::scrollBarMoved);
    installLogPaneAccessibility();
    takeColours();

    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    m_findBar->setAutoFillBackground(true);
    m_findBar->setAccessibleName(QLatin1String(kFindPlaceholder));
    m_findEdit = new QLineEdit(m_findBar);
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findEdit->setPlaceholderText(QLatin1String(kFindPlaceholder));
    m_findEdit->setAccessibleName(QLatin1String(kFindName));
    m_findEdit->installEventFilter(this);
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setObjectName(QStringLiteral("findStatus"));
    auto* row = new QHBoxLayout(m_findBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_findEdit, 1);
    row->addWidget(m_findStatus);
    m_findBar->hide();
    connect(m_findEdit, &QLineEdit::textEdited, this, &LogPane::findTextEdited);
}

LogPane::~LogPane() = default;

void LogPane::showStore(const LogStore* store)
{
    m_store = store;
    logCleared();
}

qsizetype LogPane::lineCount() const
{
    return m_store != nullptr ? m_store->lineCount() : 0;
}

qsizetype LogPane::characterCount() const
{
    return m_store != nullptr ? m_store->size() : 0;
}

void LogPane::lineAppended()
{
    const qsizetype last = lineCount() - 1;
    if (last >= 0) {
        const auto [start, end] = lineRange(last);
        QAccessibleTextInsertEvent inserted(this, int(start), m_store->mid(start, end - start));
        announce(&inserted);
    }
    // The caret to the end of the new line, and the view to the end of the log.
    setCaretAndAnchor(lineEnd(last), lineEnd(last));
    setTop(bottom());
}

void LogPane::logCleared()
{
    // The text is gone from the store already (and is not kept twice): the event says where
    // it went from.
    QAccessibleTextRemoveEvent removed(this, 0, QString());
    announce(&removed);
    setCaretAndAnchor(0, 0);
    m_top = RowPos{};
    forgetRows();
    updateScrollBar();
    viewport()->update();
}

void LogPane::frontDropped(qsizetype characters)
{
    if (characters <= 0) {
        return;
    }
    // The dropped text is gone from the store already: the event says where it went from,
    // and the reader asks for the count and the text again.
    QAccessibleTextRemoveEvent removed(this, 0, QString());
    announce(&removed);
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

qsizetype LogPane::lineEnd(qsizetype line) const
{
    return line < 0 ? 0 : m_store->lineStart(line) + m_store->lineLength(line);
}

// --- Layout -----------------------------------------------------------------------------

int LogPane::rowHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int LogPane::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

int LogPane::visibleRows() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight());
}

void LogPane::layLine(QTextLayout& layout, qsizetype line) const
{
    ++m_layouts;
    const QString shown = logLineForDisplay(m_store->line(line));
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    // A hanging indent as wide as the stamp; a pane too narrow for it wraps at its edge.
    const qreal width = textWidth();
    qreal indent = QFontMetricsF(font()).horizontalAdvance(shown.left(log::kStampLength));
    if (indent > width / 2) {
        indent = 0;
    }
    const int height = rowHeight();
    layout.beginLayout();
    for (int row = 0;; ++row) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) {
            break;
        }
        const qreal x = row == 0 ? 0 : indent;
        textLine.setLineWidth(width - x);
        textLine.setPosition(QPointF(x, qreal(row) * height));
    }
    layout.endLayout();
}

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
    QTextLayout layout;
    layLine(layout, line);
    const int rows = std::max(1, layout.lineCount());
    m_rows.insert(line, rows);
    return rows;
}

void LogPane::forgetRows()
{
    m_rows.clear();
    m_rowsWidth = -1;
}

// --- Scrolling --------------------------------------------------------------------------

// The top of the view when the last row of the log is the last row in view.
LogPane::RowPos LogPane::bottom() const
{
    const int wanted = visibleRows();
    int rows = 0;
    for (qsizetype line = lineCount() - 1; line >= 0; --line) {
        const int lineRows = rowsOf(line);
        if (rows + lineRows >= wanted) {
            return RowPos{line, rows + lineRows - wanted};
        }
        rows += lineRows;
    }
    return RowPos{};
}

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
            at.row = rowsOf(at.line) - 1;
            ++rows;
        } else {
            break;
        }
    }
    return at;
}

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
    viewport()->update();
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
    setTop(atEnd ? bottom() : RowPos{m_top.line, 0});
}

void LogPane::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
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
    QTextLayout layout;
    layLine(layout, line);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine row = layout.lineAt(i);
        rects << QRectF(kMargin + row.x(), top + row.y(), row.naturalTextWidth(), rowHeight());
    }
    return rects;
}

QColor LogPane::lineColour(qsizetype line) const
{
    const QString mark = m_store->mid(m_store->lineStart(line) + log::kStampLength,
                                      std::min<qsizetype>(2, m_store->lineLength(line) -
                                                                 log::kStampLength));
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
    qreal top = kMargin - qreal(m_top.row) * rowHeight();
    for (qsizetype line = m_top.line; line < lineCount() && top < height; ++line) {
        QTextLayout layout;
        layLine(layout, line);
        const qsizetype start = m_store->lineStart(line);
        const qsizetype end = start + m_store->lineLength(line);
        QList<QTextLayout::FormatRange> selections;
        for (const auto& [from, to] : matchesIn(line)) {
            selections << matchRange(palette(), from, to);
        }
        if (selFrom < end && selTo > start) {
            selections << selectionRange(palette(), std::max(selFrom, start) - start,
                                         std::min(selTo, end) - start);
        }
        const QPointF origin(kMargin, top);
        painter.setPen(lineColour(line));
        layout.draw(&painter, origin, selections);
        if (hasFocus() && m_caret >= start && m_caret <= end) {
            layout.drawCursor(&painter, origin, int(m_caret - start));
        }
        top += qreal(layout.lineCount()) * rowHeight();
    }
}

// --- Caret, selection, copy -------------------------------------------------------------

qsizetype LogPane::positionAt(QPoint point) const
{
    if (lineCount() == 0) {
        return 0;
    }
    const int height = rowHeight();
    qreal top = kMargin - qreal(m_top.row) * height;
    if (point.y() < top) {
        return m_store->lineStart(m_top.line);
    }
    for (qsizetype line = m_top.line; line < lineCount(); ++line) {
        const int rows = rowsOf(line);
        if (point.y() < top + qreal(rows) * height) {
            QTextLayout layout;
            layLine(layout, line);
            const int row = std::clamp(int((point.y() - top) / height), 0, layout.lineCount() - 1);
            const int column = layout.lineAt(row).xToCursor(point.x() - kMargin);
            return m_store->lineStart(line) + column;
        }
        top += qreal(rows) * height;
    }
    return lineEnd(lineCount() - 1);
}

void LogPane::setSelection(qsizetype anchor, qsizetype caret)
{
    const qsizetype size = characterCount();
    setCaretAndAnchor(std::clamp<qsizetype>(anchor, 0, size), std::clamp<qsizetype>(caret, 0, size));
    ensureVisible(m_caret);
}

void LogPane::selectAll()
{
    if (m_store == nullptr) {
        return;
    }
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

void LogPane::copy() const
{
    if (hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

void LogPane::announce(QAccessibleEvent* event)
{
    QAccessible::updateAccessibility(event);
}

void LogPane::setCaretAndAnchor(qsizetype anchor, qsizetype caret)
{
    const bool caretMoved = caret != m_caret;
    const bool selectionChanged =
        std::minmax(anchor, caret) != std::minmax(m_anchor, m_caret) &&
        (anchor != caret || m_anchor != m_caret);
    m_anchor = anchor;
    m_caret = caret;
    viewport()->update();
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

void LogPane::moveCaret(qsizetype position, bool keepAnchor)
{
    const qsizetype caret = std::clamp<qsizetype>(position, 0, characterCount());
    setCaretAndAnchor(keepAnchor ? m_anchor : caret, caret);
    ensureVisible(m_caret);
}

void LogPane::moveCaretByChar(int step, bool keepAnchor)
{
    if (lineCount() == 0) {
        return;
    }
    const qsizetype line = m_store->lineAt(m_caret);
    const qsizetype column = m_caret - m_store->lineStart(line);
    // The CR LF between two lines is one step.
    if (step > 0 && column >= m_store->lineLength(line)) {
        moveCaret(line + 1 < lineCount() ? m_store->lineStart(line + 1) : m_store->size(),
                  keepAnchor);
    } else if (step < 0 && column == 0) {
        moveCaret(line > 0 ? lineEnd(line - 1) : 0, keepAnchor);
    } else if (step < 0 && column > m_store->lineLength(line)) {
        moveCaret(lineEnd(line), keepAnchor);
    } else {
        moveCaret(m_caret + step, keepAnchor);
    }
}

void LogPane::moveCaretByLines(int lines, bool keepAnchor)
{
    if (lineCount() == 0) {
        return;
    }
    const qsizetype line = m_store->lineAt(m_caret);
    const qsizetype column = m_caret - m_store->lineStart(line);
    const qsizetype target = line + lines;
    if (target >= lineCount()) {
        moveCaret(m_store->size(), keepAnchor);
    } else if (target < 0) {
        moveCaret(0, keepAnchor);
    } else {
        moveCaret(m_store->lineStart(target) + std::min(column, m_store->lineLength(target)),
                  keepAnchor);
    }
}

void LogPane::ensureCaretVisible()
{
    ensureVisible(m_caret);
}

void LogPane::ensureVisible(qsizetype position)
{
    if (lineCount() == 0) {
        return;
    }
    const qsizetype line = m_store->lineAt(std::clamp<qsizetype>(position, 0, m_store->size()));
    QTextLayout layout;
    layLine(layout, line);
    const qsizetype column =
        std::clamp<qsizetype>(position - m_store->lineStart(line), 0, m_store->lineLength(line));
    const QTextLine row = layout.lineForTextPosition(int(column));
    const RowPos at{line, row.isValid() ? row.lineNumber() : 0};
    if (before(at, m_top)) {
        setTop(at);
    } else if (before(offset(m_top, visibleRows() - 1), at)) {
        setTop(offset(at, -(visibleRows() - 1)));
    }
}

QRectF LogPane::characterRect(qsizetype position) const
{
    if (lineCount() == 0) {
        return {};
    }
    const qsizetype line = m_store->lineAt(std::clamp<qsizetype>(position, 0, m_store->size()));
    const QList<QRectF> rows = rowRects(line);
    QTextLayout layout;
    layLine(layout, line);
    const qsizetype length = m_store->lineLength(line);
    const qsizetype column = std::clamp<qsizetype>(position - m_store->lineStart(line), 0, length);
    const QTextLine row = layout.lineForTextPosition(int(column));
    if (!row.isValid() || rows.isEmpty()) {
        return {};
    }
    const QRectF rowRect = rows.value(row.lineNumber(), rows.last());
    const qreal x = row.cursorToX(int(column));
    // The line end has no width of its own: the width of a space marks it.
    const qreal width = column < length ? row.cursorToX(int(column) + 1) - x
                                        : QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    return {kMargin + x, rowRect.top(), std::max<qreal>(width, 1), rowRect.height()};
}

std::pair<qsizetype, qsizetype> LogPane::lineRange(qsizetype line) const
{
    if (line < 0 || line >= lineCount()) {
        return {characterCount(), characterCount()};
    }
    const qsizetype start = m_store->lineStart(line);
    return {start, line + 1 < lineCount() ? m_store->lineStart(line + 1) : m_store->size()};
}

std::pair<qsizetype, qsizetype> LogPane::wordAt(qsizetype position) const
{
    if (lineCount() == 0) {
        return {0, 0};
    }
    const qsizetype line = m_store->lineAt(std::clamp<qsizetype>(position, 0, m_store->size()));
    const qsizetype start = m_store->lineStart(line);
    const qsizetype length = m_store->lineLength(line);
    if (position - start >= length) {
        return {start + length, lineRange(line).second};
    }
    const auto [from, to] = wordIn(m_store->line(line), position - start);
    return {start + from, start + to};
}

qsizetype LogPane::nextWordStart(qsizetype position) const
{
    if (lineCount() == 0) {
        return 0;
    }
    position = std::clamp<qsizetype>(position, 0, m_store->size());
    const qsizetype line = m_store->lineAt(position);
    const qsizetype start = m_store->lineStart(line);
    const qsizetype length = m_store->lineLength(line);
    if (position - start >= length) {
        // From the end of a line to the start of the next.
        return lineRange(line).second;
    }
    const QString text = m_store->line(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position - start);
    for (qsizetype at = finder.toNextBoundary(); at >= 0 && at < length;
         at = finder.toNextBoundary()) {
        if (startsWord(finder) && !text.at(at).isSpace()) {
            return start + at;
        }
    }
    return start + length;
}

qsizetype LogPane::previousWordStart(qsizetype position) const
{
    if (lineCount() == 0) {
        return 0;
    }
    position = std::clamp<qsizetype>(position, 0, m_store->size());
    qsizetype line = m_store->lineAt(position);
    qsizetype column = std::min(position - m_store->lineStart(line), m_store->lineLength(line));
    if (column == 0) {
        if (line == 0) {
            return 0;
        }
        // From the start of a line to the last word of the line before.
        --line;
        column = m_store->lineLength(line);
    }
    const qsizetype start = m_store->lineStart(line);
    const QString text = m_store->line(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(column);
    for (qsizetype at = finder.toPreviousBoundary(); at > 0; at = finder.toPreviousBoundary()) {
        if (startsWord(finder) && !text.at(at).isSpace()) {
            return start + at;
        }
    }
    return start;
}

// --- Keyboard and mouse -----------------------------------------------------------------

void LogPane::keyPressEvent(QKeyEvent* event)
{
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
    const qsizetype line = lineCount() > 0 ? m_store->lineAt(m_caret) : 0;
    // The caret keys of a read-only text view.
    const struct {
        QKeySequence::StandardKey key;
        bool extend;
        std::function<void()> move;
    } caretKeys[] = {
        {QKeySequence::MoveToNextWord, false, [&] { moveCaret(nextWordStart(m_caret), false); }},
        {QKeySequence::MoveToPreviousWord, false,
         [&] { moveCaret(previousWordStart(m_caret), false); }},
        {QKeySequence::SelectNextWord, true, [&] { moveCaret(nextWordStart(m_caret), true); }},
        {QKeySequence::SelectPreviousWord, true,
         [&] { moveCaret(previousWordStart(m_caret), true); }},
        {QKeySequence::MoveToStartOfDocument, false, [&] { moveCaret(0, false); }},
        {QKeySequence::MoveToEndOfDocument, false, [&] { moveCaret(size, false); }},
        {QKeySequence::SelectStartOfDocument, true, [&] { moveCaret(0, true); }},
        {QKeySequence::SelectEndOfDocument, true, [&] { moveCaret(size, true); }},
        {QKeySequence::SelectStartOfLine, true,
         [&] { moveCaret(lineCount() > 0 ? m_store->lineStart(line) : 0, true); }},
        {QKeySequence::SelectEndOfLine, true, [&] { moveCaret(lineEnd(line), true); }},
        {QKeySequence::SelectNextChar, true, [&] { moveCaretByChar(1, true); }},
        {QKeySequence::SelectPreviousChar, true, [&] { moveCaretByChar(-1, true); }},
        {QKeySequence::SelectNextLine, true, [&] { moveCaretByLines(1, true); }},
        {QKeySequence::SelectPreviousLine, true, [&] { moveCaretByLines(-1, true); }},
        {QKeySequence::SelectNextPage, true, [&] { moveCaretByLines(page, true); }},
        {QKeySequence::SelectPreviousPage, true, [&] { moveCaretByLines(-page, true); }},
        // Without Shift the arrows, the page keys, Home and End only scroll.
        {QKeySequence::MoveToNextLine, false, [&] { scrollRows(1); }},
        {QKeySequence::MoveToPreviousLine, false, [&] { scrollRows(-1); }},
        {QKeySequence::MoveToNextPage, false, [&] { scrollRows(page); }},
        {QKeySequence::MoveToPreviousPage, false, [&] { scrollRows(-page); }},
        {QKeySequence::MoveToStartOfLine, false, [&] { setTop(RowPos{}); }},
        {QKeySequence::MoveToEndOfLine, false, [&] { setTop(bottom()); }},
        {QKeySequence::MoveToNextChar, false, [] {}},
        {QKeySequence::MoveToPreviousChar, false, [] {}},
    };
    for (const auto& caretKey : caretKeys) {
        if (event->matches(caretKey.key)) {
            caretKey.move();
            return;
        }
    }
    // Typing changes nothing; Tab, Escape and the rest go on to the window.
    event->ignore();
}

bool LogPane::handleFindKey(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return true;
    }
    if (event->matches(QKeySequence::FindNext) || event->matches(QKeySequence::FindPrevious)) {
        if (!isFindOpen() || m_findEdit->text().isEmpty()) {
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

bool LogPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_findEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        if (key->matches(QKeySequence::Find)) {
            m_findEdit->selectAll();
            return true;
        }
        return handleFindKey(key);
    }
    // The window's Escape and Enter are not the find bar's: it takes them first.
    if (watched == m_findEdit && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Cancel) || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter || key->matches(QKeySequence::FindNext) ||
            key->matches(QKeySequence::FindPrevious)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LogPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    if (m_doubleClicked.isValid() &&
        m_doubleClicked.elapsed() < QApplication::doubleClickInterval() &&
        (point - m_doubleClickPoint).manhattanLength() <= kTripleClickDistance) {
        // A triple click: the whole line.
        m_doubleClicked.invalidate();
        if (lineCount() > 0) {
            const qsizetype line = m_store->lineAt(positionAt(point));
            setSelection(m_store->lineStart(line), lineEnd(line));
            offerSelection();
        }
        return;
    }
    m_dragging = true;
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
    const auto [from, to] = wordAt(positionAt(point));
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
    if (point.y() < 0) {
        scrollRows(-1);
    } else if (point.y() >= viewport()->height()) {
        scrollRows(1);
    }
    setCaretAndAnchor(m_anchor, positionAt(point));
}

void LogPane::mouseReleaseEvent(QMouseEvent* event)
{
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
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= notches * kWheelNotch;
    scrollRows(-notches * kWheelRows);
    event->accept();
}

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
    const std::unique_ptr<QMenu> menu(createContextMenu(this));
    menu->exec(event->globalPos());
}

// --- Find -------------------------------------------------------------------------------

void LogPane::openFind()
{
    if (!isFindOpen()) {
        // The clear button when the bar is first opened: its icon costs the start-up a theme
        // look-up and a decoding.
        m_findEdit->setClearButtonEnabled(true);
        m_findBar->show();
        layoutFindBar();
        m_findStatus->clear();
        // The view keeps its end in view if it showed it.
        setTop(m_top);
        if (hasSelection() && selectedText().indexOf(QLatin1Char('\n')) < 0) {
            m_findEdit->setText(selectedText());
        }
    }
    m_findEdit->selectAll();
    m_findEdit->setFocus(Qt::ShortcutFocusReason);
    viewport()->update();
}

void LogPane::closeFind()
{
    if (!isFindOpen()) {
        return;
    }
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
    setViewportMargins(0, 0, 0, height);
    m_findBar->setGeometry(inside.left(), inside.bottom() + 1 - height, inside.width(), height);
}

QList<std::pair<qsizetype, qsizetype>> LogPane::matchesIn(qsizetype line) const
{
    QList<std::pair<qsizetype, qsizetype>> matches;
    const QString wanted = isFindOpen() ? m_findEdit->text() : QString();
    if (wanted.isEmpty() || line < 0 || line >= lineCount()) {
        return matches;
    }
    const QString text = m_store->line(line);
    for (qsizetype at = text.indexOf(wanted, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(wanted, at + wanted.size(), Qt::CaseInsensitive)) {
        matches.append({at, at + wanted.size()});
    }
    return matches;
}

bool LogPane::findNext(bool backwards)
{
    const QString wanted = m_findEdit->text();
    if (wanted.isEmpty() || lineCount() == 0) {
        return false;
    }
    // Forwards from the end of the selection, backwards from its start; round the log once.
    const qsizetype from = backwards ? std::min(m_anchor, m_caret) : std::max(m_anchor, m_caret);
    const qsizetype lines = lineCount();
    const qsizetype first = m_store->lineAt(std::min(from, m_store->size()));
    for (qsizetype step = 0; step <= lines; ++step) {
        const qsizetype line = backwards ? (first - step % lines + lines) % lines
                                         : (first + step) % lines;
        const QString text = m_store->line(line);
        const qsizetype start = m_store->lineStart(line);
        qsizetype at = -1;
        if (!backwards) {
            const qsizetype column = step == 0 ? std::max<qsizetype>(0, from - start) : 0;
            at = column <= text.size() ? text.indexOf(wanted, column, Qt::CaseInsensitive) : -1;
        } else {
            // The last match that ends at or before `from` on the first line.
            const qsizetype limit = step == 0 ? from - start - wanted.size() : text.size();
            at = limit >= 0 ? text.lastIndexOf(wanted, limit, Qt::CaseInsensitive) : -1;
        }
        if (at >= 0) {
            m_findStatus->clear();
            setSelection(start + at, start + at + wanted.size());
            return true;
        }
    }
    m_findStatus->setText(QLatin1String(kNotFound));
    viewport()->update();
    return false;
}

void LogPane::findTextEdited()
{
    // Typing refines the match where it is: the search starts again at the selection's start.
    if (hasSelection()) {
        const qsizetype start = std::min(m_anchor, m_caret);
        setCaretAndAnchor(start, start);
    }
    if (m_findEdit->text().isEmpty()) {
        m_findStatus->clear();
        viewport()->update();
        return;
    }
    findNext(false);
}

void LogPane::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogPane::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace vorel
