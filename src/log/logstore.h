#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace vorel {

// The lines of the log, held once and compactly: the whole log text as one byte array, one
// byte per character (every character the printer sends is a byte, and the program's own
// messages are Latin-1), with a table of where each line starts. A line that holds a
// character beyond Latin-1 (a file or device name can) keeps its exact text beside the array;
// in the array it stands as Latin-1 with '?' for those characters, so that positions stay
// the same in both.
//
// Positions count characters of the log text from 0; the text of line i starts at
// lineStart(i) and ends with CR LF.
class LogStore {
public:
    // Appends one line, given without its CR LF.
    void append(QStringView line);
    void clear();

    qsizetype lineCount() const { return qsizetype(m_starts.size()); }
    // The characters of the log text, every CR LF included.
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }

    qsizetype lineStart(qsizetype line) const { return qsizetype(m_starts[std::size_t(line)]); }
    // The length of a line without its CR LF.
    qsizetype lineLength(qsizetype line) const;
    // The text of a line without its CR LF.
    QString line(qsizetype line) const;
    // The line that holds a position (a position in a line's CR LF belongs to that line).
    qsizetype lineAt(qsizetype position) const;

    // The whole log text, exactly as the lines were appended, each ending with CR LF.
    QString text() const { return mid(0, size()); }
    // `length` characters of the log text from `position`.
    QString mid(qsizetype position, qsizetype length) const;
    // Lines `first` up to `end` (not included) as a saved log holds them: in UTF-8, each line
    // as the pane shows it (logLineForDisplay) followed by CR LF, so that a line of the file
    // is always one line of the log.
    QByteArray savedText(qsizetype first, qsizetype end) const;
    QByteArray savedText() const { return savedText(0, lineCount()); }

    // Puts `line` (given without its CR LF) in place of the first `lines` lines, 0 < lines <
    // lineCount(). What stays moves to the front of the same array: no new room is taken.
    void replaceFirstLines(qsizetype lines, QStringView line);

    // The bytes the store holds (array and tables, as allocated).
    qsizetype memoryBytes() const;

private:
    // The exact text of the line, when it has characters beyond Latin-1; null otherwise.
    const QString* wideLine(qsizetype line) const;

    QByteArray m_bytes;
    std::vector<qint64> m_starts;
    // Lines with characters beyond Latin-1, by line number, in increasing order.
    std::vector<std::pair<qsizetype, QString>> m_wide;
};

// The text that the log pane shows for a line, and a saved log holds: control characters
// 0-31 as their control pictures (a CR as U+240D) and DEL as U+2421, and the characters that
// Unicode counts as line breaks of their own (next line U+0085, line and paragraph separator
// U+2028 and U+2029) as the symbol for a new line U+2424, so that each log line stays one
// line on screen and in a file; every other character as it is. One character for each
// character of the line.
QString logLineForDisplay(QStringView line);

} // namespace vorel
