#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorel {

// The text handling of the command console, free of the window and the port.

// The editor's text with a carriage return and a line feed at every line break (a line feed,
// a lone carriage return, a carriage return with its line feed, or a paragraph or line
// separator of a selection).
QString withCrLf(const QString& editorText);

// Drops every "#" comment: from the "#" up to, not including, the next carriage return (which
// stays, and so does the line feed after it); with no carriage return after it, to the end.
QString removeComments(const QString& text);

// The text holds the delete command "<DF" in any letter case.
bool containsDeleteCommand(const QString& text);

// The command as the Multisending question shows it: every CR LF pair removed, and past 20
// characters its first 17 followed by "...".
QString shownCommand(const QString& text);

// The repeat count of a Multisending answer, or nothing when the answer is not a number.
// A decimal number with optional sign, fraction and exponent and surrounding blanks, read the
// same in every locale; below the smallest 32-bit integer it is not a number; above 65535 it
// is 65535; it is rounded to a whole number, halves to the even neighbour.
std::optional<int> repeatCountOf(const QString& answer);

// The bytes that go out for the text: one a character, its code as the byte (a no-break
// space is the byte A0); a character above U+00FF goes out as one "?", an emoji (a character
// beyond U+FFFF, two UTF-16 units) too.
QByteArray consoleBytes(const QString& text);

// "<RE" + (count - 1) + ">" + CR LF.
QString repeatPrefix(int count);

// The log line of a text that went out: "> Sent <S7>", and for a repeated send the count,
// "> Sent <S7> 5 times". The text is shown on one line (its CR LF pairs removed) and past 60
// characters cut to its first 59 and "…".
QString sentLine(const QString& sent, int count = 0);

// The text of a console file: each byte one character of its code (a byte A0 is a no-break
// space), the line breaks as the editor keeps them (CR LF, a lone CR or LF: one break).
QString consoleTextOfFile(const QByteArray& bytes);

} // namespace vorel
