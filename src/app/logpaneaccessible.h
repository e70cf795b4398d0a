#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace vorel {

// Makes assistive technology see every log pane as a read-only multi-line text (its whole
// text, ranges, caret and selection, boundaries, character geometry). Once per program; the
// pane calls it when it is made.
void installLogPaneAccessibility();

// The log's text as assistive technology is given it: the same characters, but for NUL, which
// the accessibility bus cannot carry in a text (the text would end there), as the symbol for
// null U+2400.
QString textForAssistiveTechnology(QString text);

// What a screen reader says of new log lines and of the find bar's results, wherever the focus
// is: an invisible notification whose name is the text, shown anew for each announcement (the
// accessibility bus has no announcement of its own that the screen readers of this time
// speak). Lines that come together are said together, a little later, errors first, without
// their time stamps, control characters by their names, and only so much of a flood.
class LogAnnouncer : public QWidget {
    Q_OBJECT

public:
    explicit LogAnnouncer(QWidget* parent);

    // A log line (as the log holds it, with its stamp) to be said soon.
    void addLine(const QString& line);
    // Said at once, before what waits.
    void say(const QString& text);
    // The text said last (for tests).
    QString lastSaid() const { return m_lastSaid; }

    // The spoken form of a line: without its stamp, control characters as names.
    static QString spoken(const QString& line);

private:
    void flush();
    void showAnew();

    QStringList m_errors;
    QStringList m_others;
    qsizetype m_more = 0;
    QTimer m_timer;
    QString m_lastSaid;
    int m_showTries = 0;
};

} // namespace vorel
