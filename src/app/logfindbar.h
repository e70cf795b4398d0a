#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace vorel {

// The log's find bar: a line for the text to find and a status beside it ("3 of 7", "Not
// found"). It only takes the keys: Enter and F3 ask for the next match, Shift+Enter and
// Shift+F3 for the previous one, Ctrl+F selects the text again, Escape asks to close. The pane
// that holds it does the finding, and places it.
class LogFindBar : public QWidget {
    Q_OBJECT

public:
    explicit LogFindBar(QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    // Selects the whole text and takes the focus into it.
    void focusText();
    QString status() const;
    void setStatus(const QString& status);

signals:
    // The operator changed the text.
    void textEdited(const QString& text);
    // Enter, F3 (next) or Shift+Enter, Shift+F3 (previous).
    void stepRequested(bool backwards);
    // Escape.
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace vorel
