/*
 * Steps an index through the sent texts: older() sets the editor's text aside and moves down,
 * newer() moves up and finally hands that text back, and add() ends the stepping.
 */
#include "printer/consolehistory.h"

namespace vorel {

void ConsoleHistory::add(const QString& text)
{
    m_shown = -1;
    m_kept.clear();
    if (text.isEmpty() || (!m_texts.isEmpty() && m_texts.constLast() == text))
        return;
    m_texts.append(text);
    if (m_texts.size() > kMaxTexts)
        m_texts.removeFirst();
}

std::optional<QString> ConsoleHistory::older(const QString& current)
{
    if (m_texts.isEmpty() || m_shown == 0)
        return std::nullopt;
    // With three texts the index starts at 3, so the decrement below returns entry 2, the newest.
    if (m_shown < 0) {
        m_kept = current;
        m_shown = m_texts.size();
    }
    return m_texts.at(--m_shown);
}

std::optional<QString> ConsoleHistory::newer()
{
    if (m_shown < 0)
        return std::nullopt;
    if (++m_shown < m_texts.size())
        return m_texts.at(m_shown);
    m_shown = -1;
    return std::exchange(m_kept, QString());
}

} // namespace vorel
