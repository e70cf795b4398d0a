/*
 * Lays out a text field and a status label in one row and turns the field's keys into signals. The
 * bar installs itself as the field's event filter, so it sees each key before the field does. A
 * key can pass through twice: as a ShortcutOverride, where accepting it keeps it from window
 * shortcuts, and then as the KeyPress that emits the signal.
 */
#include "app/logfindbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace vorel {

namespace {

constexpr char kFindName[] = "Find in log";
constexpr char kFindPlaceholder[] = "Find";

bool isEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

LogFindBar::LogFindBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    setAccessibleName(QLatin1String(kFindPlaceholder));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("findEdit"));
    m_edit->setPlaceholderText(QLatin1String(kFindPlaceholder));
    m_edit->setAccessibleName(QLatin1String(kFindName));
    m_edit->installEventFilter(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("findStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_edit, 1);
    row->addWidget(m_status);
    // QLineEdit emits textEdited for typing but not for setText(), so text put in by code is not
    // reported as the operator's.
    connect(m_edit, &QLineEdit::textEdited, this, &LogFindBar::textEdited);
}

QString LogFindBar::text() const
{
    return m_edit->text();
}

void LogFindBar::setText(const QString& text)
{
    m_edit->setText(text);
}

void LogFindBar::focusText()
{
    m_edit->selectAll();
    m_edit->setFocus(Qt::ShortcutFocusReason);
}

QString LogFindBar::status() const
{
    return m_status->text();
}

void LogFindBar::setStatus(const QString& status)
{
    m_status->setText(status);
}

bool LogFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key) || key->matches(QKeySequence::FindNext) ||
            key->matches(QKeySequence::FindPrevious)) {
            // Shift counts only together with Enter; for the F3 keys the matched sequence already
            // gives the direction. Shift+Enter thus emits true, plain Enter false.
            emit stepRequested(key->matches(QKeySequence::FindPrevious) ||
                               (isEnter(key) && key->modifiers().testFlag(Qt::ShiftModifier)));
            return true;
        }
        if (key->matches(QKeySequence::Find)) {
            m_edit->selectAll();
            return true;
        }
        if (key->matches(QKeySequence::Cancel)) {
            emit closeRequested();
            return true;
        }
    }
    // The window's Escape and Enter are not the find bar's: it takes them first.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Cancel) || isEnter(key) ||
            key->matches(QKeySequence::FindNext) || key->matches(QKeySequence::FindPrevious)) {
            // Accepting the override makes Qt send the key on as an ordinary KeyPress, which the
            // branch above then handles.
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vorel
