#include "app/timeoutbox.h"

#include "link/exchange.h"
#include "link/linkconstants.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QValidator>

namespace vorel {

namespace {

// Typing a digit into the timeout box is refused once the box holds this number or more.
constexpr int kTimeoutTypingLimit = 3276;

// Nothing but a number from 0 to 32767, or nothing while edited.
class TimeoutValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return isTimeoutText(input) ? Acceptable : Invalid;
    }
};

} // namespace

TimeoutBox::TimeoutBox(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new TimeoutValidator(this));
    connect(this, &QLineEdit::textChanged, this, &TimeoutBox::onTextChanged);
}

int TimeoutBox::period() const
{
    return text().toInt();
}

void TimeoutBox::onTextChanged()
{
    if (text().isEmpty()) {
        setText(QStringLiteral("0")); // tells the change itself
        return;
    }
    emit periodChanged(period());
}

void TimeoutBox::keyPressEvent(QKeyEvent* event)
{
    // Enter, Tab and Shift+Tab do what they do everywhere; only characters are filtered.
    const int key = event->key();
    const QString typed = event->text();
    const bool passes = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                        key == Qt::Key_Backtab || typed.isEmpty() ||
                        typed.at(0).unicode() == 8; // backspace
    if (!passes) {
        const QChar c = typed.at(0);
        if (c < u'0' || c > u'9' || period() >= kTimeoutTypingLimit)
            return; // dropped
    }
    QLineEdit::keyPressEvent(event);
}

void TimeoutBox::focusOutEvent(QFocusEvent* event)
{
    // Only a move to another control of the window counts: not the window losing activation,
    // nor a pop-up (a context menu, a question box) opening over it.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
        (text().isEmpty() || period() == 0))
        setText(QString::number(link::kDefaultTimeoutMs));
    QLineEdit::focusOutEvent(event);
}

} // namespace vorel
