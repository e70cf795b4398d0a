#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vorel {

class LogStore;

// Where the caret of the log pane goes, as functions of the log's text alone (no widget).
// Positions count characters of the log text from 0, every CR LF included, as LogStore does;
// a position in a line's CR LF belongs to that line. An empty log has only position 0.

// The text of log line `line`, with its CR LF: [first, second). A line that is not there is
// the empty range at the end.
std::pair<qsizetype, qsizetype> logLineRange(const LogStore& store, qsizetype line);
// Where line `line` ends, before its CR LF (0 for a line before the first).
qsizetype logLineEnd(const LogStore& store, qsizetype line);

// The word, or run of spaces or punctuation, that holds `position`: [first, second). A
// line's CR LF is a piece of its own.
std::pair<qsizetype, qsizetype> logWordAt(const LogStore& store, qsizetype position);
// Where Ctrl+Right and Ctrl+Left take the caret: the start of the next word (or the end of
// the line, and from there the start of the next line), and of the word before it (from the
// start of a line, the last word of the line before).
qsizetype nextWordStart(const LogStore& store, qsizetype position);
qsizetype previousWordStart(const LogStore& store, qsizetype position);
// One character on (`step` 1) or back (-1): the CR LF between two lines is one step.
qsizetype nextCharacter(const LogStore& store, qsizetype position, int step);
// `lines` log lines down (or up, when negative) at the same column, or as near it as the
// line is long; past the last line the end of the log, before the first its start.
qsizetype otherLine(const LogStore& store, qsizetype position, qsizetype lines);

// Find, ignoring case, within lines (a match never takes a line end):
// The matches in line `line` (in its first `columns` characters, when that is not negative):
// [start, end) in the line.
QList<std::pair<qsizetype, qsizetype>> logMatchesIn(const LogStore& store, qsizetype line,
                                                    const QString& wanted, qsizetype columns = -1);
// The first match at or after `from`, or (backwards) the last one that ends at or before it,
// round the log once; its start.
std::optional<qsizetype> findInLog(const LogStore& store, const QString& wanted, qsizetype from,
                                   bool backwards);
// How many matches the log holds, and how many of them start before `position`.
struct MatchCount {
    qsizetype total = 0;
    qsizetype before = 0;
};
MatchCount countMatches(const LogStore& store, const QString& wanted, qsizetype position);

} // namespace vorel
