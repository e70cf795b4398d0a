/*
 * Presents the log pane to assistive technology as text and speaks new lines through a tiny
 * widget. A factory registered with Qt matches an object's class name to one of two interfaces.
 * The pane's interface keeps no text of its own: each query is answered from the pane and its
 * store, with positions narrowed to the int offsets Qt uses. On the speaking side, lines gather in
 * two lists until a timer flushes them into one text, which becomes the widget's accessible name.
 * Hiding and showing the widget then raises the notification, whose interface reads that name
 * back.
 */
#include "app/logpaneaccessible.h"

#include "app/logfindbar.h"
#include "app/logpane.h"
#include "app/logpanelayout.h"
#include "app/logpanemotion.h"
#include "log/logconstants.h"
#include "log/logstore.h"

#include <QAccessibleWidget>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace vorel {

namespace {

constexpr char16_t kNullSymbol = 0x2400;
// Lines that come within this time are said together.
constexpr int kGatherMs = 150;
// Said of a flood: this many lines of this many characters, then how many more came.
constexpr qsizetype kSaidLines = 4;
constexpr qsizetype kSaidCharacters = 160;
// How many times an announcement waits kGatherMs for the window to show.
constexpr int kShowTries = 20;

// The announcement as a notification, named by its text.
class AnnouncementAccessible : public QAccessibleWidget {
public:
    explicit AnnouncementAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // Read from the widget at each query, so the name has to be set before the widget is
        // shown.
        return t == QAccessible::Name ? widget()->accessibleName() : QString();
    }
};

// The pane as a text: offsets are positions of the log text (every CR LF included). A "line"
// is a log line with its CR LF, however it wraps on the screen: that is the unit a log is read
// in, and it does not change with the window's width.
class LogPaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogPaneAccessible(LogPane* pane) : QAccessibleWidget(pane, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            // With two base classes the text interface lies at another address than the object
            // itself; without the cast the caller would get a pointer to the wrong base.
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The role given in the constructor is that of an editable text, so the state has to say
        // that this one cannot be edited.
        state.readOnly = true;
        state.editable = false;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // The text is read through the text interface; as a value it would be the whole log.
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? QString() : QAccessibleWidget::text(t);
    }

    // The children: only the scroll bar (the viewport is the text itself, and the find bar
    // is there while it is open).
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        // The list is built anew for each call, so an index holds only until the scroll bar or the
        // find bar shows or hides.
        const QList<QWidget*> widgets = children();
        return index >= 0 && index < widgets.size()
                   ? QAccessible::queryAccessibleInterface(widgets.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr ? int(children().indexOf(child->object())) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QWidget* widget : children()) {
            if (QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(widget);
            }
        }
        return nullptr;
    }

    // --- QAccessibleTextInterface

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // The anchor may lie after the caret, but the range is reported in text order: anchor 50
        // and caret 20 give 20 to 50. Without a selection, or for another index, both stay 0.
        if (selectionIndex == 0 && pane()->hasSelection()) {
            *startOffset = clamp(std::min(pane()->anchorPosition(), pane()->caretPosition()));
            *endOffset = clamp(std::max(pane()->anchorPosition(), pane()->caretPosition()));
        }
    }
    int selectionCount() const override { return pane()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // The pane has one selection, so adding one replaces it.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0) {
            // An empty range at the caret drops the selection and leaves the caret where it is.
            pane()->setSelection(pane()->caretPosition(), pane()->caretPosition());
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0) {
            pane()->setSelection(startOffset, endOffset);
        }
    }

    int cursorPosition() const override { return clamp(pane()->caretPosition()); }
    void setCursorPosition(int position) override { pane()->setSelection(position, position); }

    QString text(int startOffset, int endOffset) const override
    {
        const LogStore* store = pane()->store();
        const qsizetype size = pane()->characterCount();
        const qsizetype from = std::clamp<qsizetype>(startOffset, 0, size);
        // A negative end means the end of the text, and an end before the start gives an empty
        // range. With 100 characters, (90, 500) reads 90 to 100 and (30, 10) reads nothing.
        const qsizetype to = endOffset < 0 ? size : std::clamp<qsizetype>(endOffset, from, size);
        return store != nullptr ? textForAssistiveTechnology(store->mid(from, to - from))
                                : QString();
    }
    int characterCount() const override { return clamp(pane()->characterCount()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override
    {
        const auto [from, to] = pieceAt(offset, boundary);
        *startOffset = clamp(from);
        *endOffset = clamp(to);
        return text(*startOffset, *endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override
    {
        // The position just before this piece lies in the one before it. With lines [0, 10) and
        // [10, 25), offset 12 gives 10, and the piece at 9 is [0, 10). Offsets of -1 tell that
        // there is none.
        const qsizetype at = pieceAt(offset, boundary).first;
        if (at <= 0 || boundary == QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return textAtOffset(int(at - 1), boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override
    {
        // The end is exclusive, so it is already the first position of the next piece: from offset
        // 3 in [0, 10), the piece at 10 is asked for.
        const qsizetype end = pieceAt(offset, boundary).second;
        if (end >= pane()->characterCount() || boundary == QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return textAtOffset(int(end), boundary, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        const QRectF rect = pane()->characterRect(offset);
        // Has to be tested before the mapping, which would turn an empty rectangle into a real
        // place on the screen.
        if (rect.isNull()) {
            return {};
        }
        const QPoint topLeft = pane()->viewport()->mapToGlobal(rect.topLeft().toPoint());
        return {topLeft, rect.size().toSize()};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = pane()->viewport()->mapFromGlobal(point);
        if (!pane()->viewport()->rect().contains(local) || pane()->characterCount() == 0) {
            return -1;
        }
        return clamp(pane()->positionAt(local, true));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The start is asked for last, so that it has the final say when the range does not fit in
        // the view.
        pane()->ensureVisible(endIndex);
        pane()->ensureVisible(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // One run per log line, in the line's colour.
        const LogStore* store = pane()->store();
        // The end of the text is a valid caret position but holds no character, so it gets an
        // empty run too.
        if (store == nullptr || offset < 0 || offset >= pane()->characterCount()) {
            *startOffset = *endOffset = offset;
            return {};
        }
        const qsizetype line = store->lineAt(offset);
        const auto [from, to] = logLineRange(*store, line);
        *startOffset = clamp(from);
        *endOffset = clamp(to);
        const QColor colour = pane()->lineColour(line);
        return QStringLiteral("fg-color:%1,%2,%3;")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue());
    }

private:
    // The cast relies on the factory, which makes this interface only for the pane's class.
    LogPane* pane() const { return static_cast<LogPane*>(widget()); }

    // Positions in the log can outgrow an int: 3000000000 becomes 2147483647 here, where a plain
    // cast would make it negative. Anything below -1 becomes -1.
    static int clamp(qsizetype value) { return int(std::clamp<qsizetype>(value, -1, INT_MAX)); }

    QList<QWidget*> children() const
    {
        QList<QWidget*> widgets;
        for (QWidget* widget : {static_cast<QWidget*>(pane()->verticalScrollBar()),
                                static_cast<QWidget*>(pane()->findBar())}) {
            // Visibility is judged relative to the pane, so a window not yet on the screen does
            // not empty the list. The scroll bar comes first: the find bar has index 1 beside it
            // and 0 alone.
            if (widget != nullptr && widget->isVisibleTo(pane())) {
                widgets.append(widget);
            }
        }
        return widgets;
    }

    // The piece of the text that holds `offset`: [first, second). At the end of the text a
    // line or word is the last one; a character there is empty.
    std::pair<qsizetype, qsizetype> pieceAt(qsizetype offset,
                                            QAccessible::TextBoundaryType boundary) const
    {
        const qsizetype size = pane()->characterCount();
        offset = std::clamp<qsizetype>(offset, 0, size);
        switch (boundary) {
        case QAccessible::CharBoundary:
            return {offset, std::min(offset + 1, size)};
        case QAccessible::WordBoundary:
            if (size == 0) {
                return {0, 0};
            }
            // The end of the text belongs to no word, so the last character is looked up instead:
            // with 40 characters, offset 40 asks for 39. The test for an empty text above keeps
            // this from asking for -1.
            return logWordAt(*pane()->store(), offset == size ? size - 1 : offset);
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
            if (size == 0) {
                return {0, 0};
            }
            return logLineRange(*pane()->store(),
                                pane()->store()->lineAt(offset == size ? size - 1 : offset));
        case QAccessible::NoBoundary:
        default:
            return {0, size};
        }
    }
};

QAccessibleInterface* logPaneFactory(const QString& className, QObject* object)
{
    // Qt passes the meta-object's class name, namespace included. These strings must follow a
    // renaming of the classes, or the factory returns null and the widget loses its own interface.
    if (className == QLatin1String("vorel::LogAnnouncer") && object != nullptr &&
        object->isWidgetType()) {
        return new AnnouncementAccessible(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("vorel::LogPane") && object != nullptr &&
        object->isWidgetType()) {
        return new LogPaneAccessible(static_cast<LogPane*>(object));
    }
    return nullptr;
}

} // namespace

QString textForAssistiveTechnology(QString text)
{
    // Both characters are one UTF-16 unit, so the length stays the same and offsets into the log
    // still fit the text handed out.
    return text.replace(QChar(0), QChar(kNullSymbol));
}

LogAnnouncer::LogAnnouncer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("logAnnouncer"));
    // While shown, the widget lies on its parent's top left corner; it must take neither clicks
    // nor the focus there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    hide();
    m_timer.setSingleShot(true);
    m_timer.setInterval(kGatherMs);
    connect(&m_timer, &QTimer::timeout, this, &LogAnnouncer::flush);
    installLogPaneAccessibility();
}

QString LogAnnouncer::spoken(const QString& line)
{
    QString said;
    const QString message = line.mid(log::kStampLength);
    for (const QChar ch : message) {
        const QString name = LogLineLayout::controlName(ch);
        // The blanks keep a name apart from its neighbours, and simplified() then removes the
        // doubled ones: "OK" followed by byte 0x11 is said as "OK DC1".
        said += name.isEmpty() ? QString(ch) : QLatin1Char(' ') + name + QLatin1Char(' ');
    }
    said = said.simplified();
    // Measured after the control characters are spelled out, so a line full of them is cut by what
    // is spoken, not by its length in the log.
    if (said.size() > kSaidCharacters) {
        said = said.left(kSaidCharacters) + QStringLiteral("\u2026");
    }
    return said;
}

void LogAnnouncer::addLine(const QString& line)
{
    // The two characters right after the stamp decide which list the line goes to.
    QStringList& list =
        line.mid(log::kStampLength, 2) == QLatin1String(log::kErrorMark) ? m_errors : m_others;
    // The limit holds for both lists together, in order of arrival: of seven lines the first four
    // are kept, and the rest, errors or not, are counted as "and 3 more lines".
    if (m_errors.size() + m_others.size() < kSaidLines) {
        list << spoken(line);
    } else {
        ++m_more;
    }
    // A running timer is not started again, as a steady stream of lines would then put off the
    // announcement for as long as it lasts.
    if (!m_timer.isActive()) {
        m_timer.start();
    }
}

void LogAnnouncer::flush()
{
    QStringList said = m_errors + m_others;
    if (m_more > 0) {
        said << QStringLiteral("and %1 more lines").arg(m_more);
    }
    m_errors.clear();
    m_others.clear();
    m_more = 0;
    if (!said.isEmpty()) {
        say(said.join(QStringLiteral(". ")));
    }
}

void LogAnnouncer::say(const QString& text)
{
    m_lastSaid = text;
    // Set before the widget shows, since the notification is read by its name. There is one name,
    // so a text still waiting for the window gives way to this one.
    setAccessibleName(text);
    m_showTries = 0;
    showAnew();
}

void LogAnnouncer::showAnew()
{
    // Shown anew: the screen reader speaks a notification when it shows. Before the window is
    // on the screen and active (the first lines of a run) a screen reader does not take it:
    // it waits for the window a while.
    const bool ready =
        window()->isVisible() && (window()->isActiveWindow() || m_showTries + 1 >= kShowTries);
    if (ready) {
        // The widget stays shown after an announcement, and show() does nothing on a visible
        // widget, so it has to be hidden first.
        hide();
        show();
    } else if (++m_showTries < kShowTries) {
        QTimer::singleShot(kGatherMs, this, &LogAnnouncer::showAnew);
    }
}

void installLogPaneAccessibility()
{
    // The static's initialiser runs at the first call only, so each pane and announcer may call
    // this when it is made.
    static const bool installed = [] {
        QAccessible::installFactory(logPaneFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vorel
