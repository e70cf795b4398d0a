/*
 * Works out caret moves, word ranges and matches from a const log store, keeping no state between
 * calls. The caret functions share one path: an empty log is answered first, the position is
 * clamped, then split into a line and a column, and the line's start is added back to the result.
 * A column at or past the line's length is at the line's end or in its CR LF, so the word
 * functions treat it apart from the text. Searches take one line's text at a time, so no match
 * spans two lines.
 */
#include "app/logpanemotion.h"

#include "log/logstore.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vorel {

namespace {

// The boundaries of the word or run that holds column `column` of `text`.
std::pair<qsizetype, qsizetype> wordIn(const QString& text, qsizetype column)
{
    if (text.isEmpty()) {
        return {0, 0};
    }
    // The end of the text counts as its last character. The empty text has to be gone by now, as
    // the upper bound would be -1.
    column = std::clamp<qsizetype>(column, 0, text.size() - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(column);
    qsizetype start = column;
    // On a boundary the word starts at the column itself; stepping back would give the word
    // before. In "ab cd", column 1 gives 0 to 2, and column 2, the space, gives 2 to 3.
    if (!finder.isAtBoundary()) {
        start = finder.toPreviousBoundary();
    }
    // The step back may have moved the finder, so the end is sought from the column again.
    finder.setPosition(column);
    const qsizetype end = finder.toNextBoundary();
    return {std::max<qsizetype>(start, 0), end < 0 ? text.size() : end};
}

// Reads the finder's current position, so it has to be asked before the finder moves on.
bool startsWord(const QTextBoundaryFinder& finder)
{
    return finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem);
}

qsizetype clampPosition(const LogStore& store, qsizetype position)
{
    return std::clamp<qsizetype>(position, 0, store.size());
}

} // namespace

std::pair<qsizetype, qsizetype> logLineRange(const LogStore& store, qsizetype line)
{
    if (line < 0 || line >= store.lineCount()) {
        return {store.size(), store.size()};
    }
    const qsizetype start = store.lineStart(line);
    // The last line has no next start to end at, so it runs to the end of the text.
    return {start, line + 1 < store.lineCount() ? store.lineStart(line + 1) : store.size()};
}

qsizetype logLineEnd(const LogStore& store, qsizetype line)
{
    return line < 0 || line >= store.lineCount() ? 0
                                                 : store.lineStart(line) + store.lineLength(line);
}

std::pair<qsizetype, qsizetype> logWordAt(const LogStore& store, qsizetype position)
{
    if (store.lineCount() == 0) {
        return {0, 0};
    }
    position = clampPosition(store, position);
    const qsizetype line = store.lineAt(position);
    const qsizetype start = store.lineStart(line);
    const qsizetype length = store.lineLength(line);
    // At the line's end or inside its CR LF the piece is the line end alone, empty when nothing
    // follows the line's text.
    if (position - start >= length) {
        return {start + length, logLineRange(store, line).second};
    }
    const auto [from, to] = wordIn(store.line(line), position - start);
    return {start + from, start + to};
}

qsizetype nextWordStart(const LogStore& store, qsizetype position)
{
    if (store.lineCount() == 0) {
        return 0;
    }
    position = clampPosition(store, position);
    const qsizetype line = store.lineAt(position);
    const qsizetype start = store.lineStart(line);
    const qsizetype length = store.lineLength(line);
    if (position - start >= length) {
        // From the end of a line to the start of the next.
        return logLineRange(store, line).second;
    }
    const QString text = store.line(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position - start);
    // The finder moves before the first test, so a word starting at the position itself is passed
    // over. In "ab cd" from column 0, boundary 2 is a space and is skipped, and 3 is returned;
    // from 3 the line's end, 5, is.
    for (qsizetype at = finder.toNextBoundary(); at >= 0 && at < length;
         at = finder.toNextBoundary()) {
        if (startsWord(finder) && !text.at(at).isSpace()) {
            return start + at;
        }
    }
    return start + length;
}

qsizetype previousWordStart(const LogStore& store, qsizetype position)
{
    if (store.lineCount() == 0) {
        return 0;
    }
    position = clampPosition(store, position);
    qsizetype line = store.lineAt(position);
    // A position inside the CR LF counts as the end of the line's text.
    qsizetype column = std::min(position - store.lineStart(line), store.lineLength(line));
    if (column == 0) {
        if (line == 0) {
            return 0;
        }
        // From the start of a line to the last word of the line before.
        --line;
        column = store.lineLength(line);
    }
    const qsizetype start = store.lineStart(line);
    const QString text = store.line(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(column);
    // Column 0 ends the loop untested: the line's start is the answer even when the line is empty
    // or begins with spaces.
    for (qsizetype at = finder.toPreviousBoundary(); at > 0; at = finder.toPreviousBoundary()) {
        if (startsWord(finder) && !text.at(at).isSpace()) {
            return start + at;
        }
    }
    return start;
}

qsizetype nextCharacter(const LogStore& store, qsizetype position, int step)
{
    if (store.lineCount() == 0) {
        return 0;
    }
    position = clampPosition(store, position);
    const qsizetype line = store.lineAt(position);
    const qsizetype column = position - store.lineStart(line);
    const qsizetype length = store.lineLength(line);
    // With "ab" and its CR LF at 0 to 3, a step on from 2 or 3 gives 4, and a step back from 4 or
    // 3 gives 2.
    if (step > 0 && column >= length) {
        return logLineRange(store, line).second;
    }
    if (step < 0 && column == 0) {
        return line > 0 ? logLineEnd(store, line - 1) : 0;
    }
    if (step < 0 && column > length) {
        return logLineEnd(store, line);
    }
    return clampPosition(store, position + step);
}

qsizetype otherLine(const LogStore& store, qsizetype position, qsizetype lines)
{
    if (store.lineCount() == 0) {
        return 0;
    }
    position = clampPosition(store, position);
    const qsizetype line = store.lineAt(position);
    const qsizetype column = position - store.lineStart(line);
    const qsizetype target = line + lines;
    if (target >= store.lineCount()) {
        return store.size();
    }
    if (target < 0) {
        return 0;
    }
    // The column comes from the position alone: column 10 becomes 4 on a line of 4 characters, and
    // a later call starts from that 4.
    return store.lineStart(target) + std::min(column, store.lineLength(target));
}

QList<std::pair<qsizetype, qsizetype>> logMatchesIn(const LogStore& store, qsizetype line,
                                                    const QString& wanted, qsizetype columns)
{
    QList<std::pair<qsizetype, qsizetype>> matches;
    // An empty text would match without moving the loop below forward, which would then never end.
    if (wanted.isEmpty() || line < 0 || line >= store.lineCount()) {
        return matches;
    }
    const QString text =
        columns < 0 ? store.line(line)
                    : store.mid(store.lineStart(line), std::min(columns, store.lineLength(line)));
    // The search resumes after each match, so matches do not overlap: "aa" in "aaaa" gives 0 to 2
    // and 2 to 4.
    for (qsizetype at = text.indexOf(wanted, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(wanted, at + wanted.size(), Qt::CaseInsensitive)) {
        matches.append({at, at + wanted.size()});
    }
    return matches;
}

std::optional<qsizetype> findInLog(const LogStore& store, const QString& wanted, qsizetype from,
                                   bool backwards)
{
    const qsizetype lines = store.lineCount();
    if (wanted.isEmpty() || lines == 0) {
        return std::nullopt;
    }
    from = clampPosition(store, from);
    const qsizetype first = store.lineAt(from);
    // One step more than there are lines: the first line comes up again at the end, searched whole
    // this time, for matches on the other side of `from`.
    for (qsizetype step = 0; step <= lines; ++step) {
        const qsizetype line =
            backwards ? (first - step % lines + lines) % lines : (first + step) % lines;
        const QString text = store.line(line);
        const qsizetype start = store.lineStart(line);
        qsizetype at = -1;
        if (!backwards) {
            const qsizetype column = step == 0 ? std::max<qsizetype>(0, from - start) : 0;
            at = column <= text.size() ? text.indexOf(wanted, column, Qt::CaseInsensitive) : -1;
        } else {
            // The last match that ends at or before `from` on the first line.
            const qsizetype limit = step == 0 ? from - start - wanted.size() : text.size();
            // With `from` at column 5 and 3 characters wanted, the limit is 2, the latest start
            // that still ends by 5. A negative limit means no room, and lastIndexOf would count it
            // from the end of the text.
            at = limit >= 0 ? text.lastIndexOf(wanted, limit, Qt::CaseInsensitive) : -1;
        }
        if (at >= 0) {
            return start + at;
        }
    }
    return std::nullopt;
}

MatchCount countMatches(const LogStore& store, const QString& wanted, qsizetype position)
{
    MatchCount count;
    if (wanted.isEmpty()) {
        return count;
    }
    for (qsizetype line = 0; line < store.lineCount(); ++line) {
        const qsizetype start = store.lineStart(line);
        for (const auto& [from, to] : logMatchesIn(store, line, wanted)) {
            ++count.total;
            // A match starting exactly at `position` is not counted here, so its number in the log
            // is `before` + 1: with starts 4, 10 and 20 and position 10, `before` is 1 and `total`
            // 3.
            if (start + from < position) {
                ++count.before;
            }
        }
    }
    return count;
}

} // namespace vorel
