#pragma once

#include <QLineEdit>

namespace vorel {

// The communication timeout box: it holds a number of milliseconds from 0 to 32767 and owns
// every rule of its editing. Typed characters other than digits are dropped, and a digit is
// taken only while the box holds less than 3276; a paste or an insertion that would make the
// text something else is refused. Emptied, it shows 0. Left for another control of the
// window while empty or 0, it takes back the default period.
class TimeoutBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TimeoutBox(QWidget* parent = nullptr);

    // The period the box shows (0 while it holds 0).
    int period() const;

signals:
    // The text changed, by typing or by the program; `ms` is the period it shows now.
    void periodChanged(int ms);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onTextChanged();
};

} // namespace vorel
