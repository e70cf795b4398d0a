#include "app/logpane.h"

#include "log/logconstants.h"
#include "log/logstore.h"

#include <QApplication>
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
// Error lines and printer reports.
constexpr QRgb kErrorColour = 0x8b0000;  // dark red
constexpr QRgb kReportColour = 0x00539c; // blue

QTextLayout::FormatRange selectionRange(const QPalette& palette, qsizetype from, qsizetype to)
{
    QTextLayout::FormatRange range;
    range.start = int(from);
    range.length = int(to - from);
    range.format.setBackground(palette.brush(QPalette::Highlight));
    range.format.setForeground(palette.brush(QPalette::HighlightedText));
    return range;
}

} // namespace

LogPane::LogPane(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogPane::scrollBarMoved);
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

void LogPane::lineAppended()
{
    // The caret to the end of the new line, and the view to the end of the log.
    const qsizetype last = lineCount() - 1;
    m_anchor = m_caret = lineEnd(last);
    setTop(bottom());
}

void LogPane::logCleared()
{
    m_anchor = m_caret = 0;
    m_top = RowPos{};
    forgetRows();
    updateScrollBar();
    viewport()->update();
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
        return QColor(kErrorColour);
    }
    if (mark == QLatin1String(log::kReportMark)) {
        return QColor(kReportColour);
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
    const qsizetype size = m_store != nullptr ? m_store->size() : 0;
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    moveCaret(caret, true);
}

void LogPane::selectAll()
{
    if (m_store == nullptr) {
        return;
    }
    m_anchor = 0;
    m_caret = m_store->size();
    viewport()->update();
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

void LogPane::moveCaret(qsizetype position, bool keepAnchor)
{
    const qsizetype size = m_store != nullptr ? m_store->size() : 0;
    m_caret = std::clamp<qsizetype>(position, 0, size);
    if (!keepAnchor) {
        m_anchor = m_caret;
    }
    ensureCaretVisible();
    viewport()->update();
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
    if (lineCount() == 0) {
        return;
    }
    const qsizetype line = m_store->lineAt(m_caret);
    QTextLayout layout;
    layLine(layout, line);
    const qsizetype column = std::min(m_caret - m_store->lineStart(line), m_store->lineLength(line));
    const QTextLine row = layout.lineForTextPosition(int(column));
    const RowPos caret{line, row.isValid() ? row.lineNumber() : 0};
    if (before(caret, m_top)) {
        setTop(caret);
    } else if (before(offset(m_top, visibleRows() - 1), caret)) {
        setTop(offset(caret, -(visibleRows() - 1)));
    }
}

// --- Keyboard and mouse -----------------------------------------------------------------

void LogPane::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    const int page = visibleRows();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        if (shift) {
            moveCaretByLines(step, true);
        } else {
            scrollRows(step);
        }
        return;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int step = event->key() == Qt::Key_PageUp ? -page : page;
        if (shift) {
            moveCaretByLines(step, true);
        } else {
            scrollRows(step);
        }
        return;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = event->key() == Qt::Key_Home;
        if (!shift) {
            setTop(home ? RowPos{} : bottom());
        } else if (control || lineCount() == 0) {
            moveCaret(home ? 0 : (m_store != nullptr ? m_store->size() : 0), true);
        } else {
            const qsizetype line = m_store->lineAt(m_caret);
            moveCaret(home ? m_store->lineStart(line) : lineEnd(line), true);
        }
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (shift) {
            moveCaretByChar(event->key() == Qt::Key_Left ? -1 : 1, true);
        }
        return;
    default:
        // Typing changes nothing; Tab, Escape and the rest go on to the window.
        event->ignore();
        return;
    }
}

void LogPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = true;
    moveCaret(positionAt(event->position().toPoint()),
              event->modifiers().testFlag(Qt::ShiftModifier));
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
    m_caret = positionAt(point);
    viewport()->update();
}

void LogPane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        return;
    }
    m_dragging = false;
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
