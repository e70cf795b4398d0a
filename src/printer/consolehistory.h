#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vorel {

// The texts sent from the console during the run, the newest last, brought back into the
// editor one by one: older() steps back, newer() forward, and past the newest the text that
// was in the editor when the stepping began comes back. Nothing is kept between runs.
class ConsoleHistory {
public:
    // A text sent. The same text as the newest is kept once; the oldest go past kMaxTexts.
    // The next older() starts again from the newest.
    void add(const QString& text);
    // The text before the one shown (the newest when none is shown, `current` being kept to
    // come back to); nothing when there is none before it.
    std::optional<QString> older(const QString& current);
    // The text after the one shown, or the one kept when the newest was shown; nothing when
    // no text of the history is shown.
    std::optional<QString> newer();
    qsizetype size() const { return m_texts.size(); }

    static constexpr qsizetype kMaxTexts = 100;

private:
    QStringList m_texts;
    qsizetype m_shown = -1; // the text of the history in the editor; -1 for none
    QString m_kept;         // what the editor held before the stepping began
};

} // namespace vorel
