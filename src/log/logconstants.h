#pragma once

// Fixed texts and numbers of the event log: the line stamp, the Clear question, and how
// control characters show in the log pane.

#include <QChar>
#include <QtGlobal>

namespace vorel::log {

// A line is " [" + stamp + "] " + message + CR LF; the stamp is the local time on the 24-hour
// clock, each field two digits with a leading zero.
inline constexpr char kStampFormat[] = "HH:mm:ss";
inline constexpr char kStampOpen[] = " [";
inline constexpr char kStampClose[] = "] ";
inline constexpr char kLineEnd[] = "\r\n";

// The Clear button's question; its two lines are joined by CR LF.
inline constexpr char kClearTitle[] = "Clearing previous output?";
inline constexpr char kClearText[] = "This will clear all the previous output (log).\r\n"
                                     "You sure want to do that?";

// In the log pane (not in the log text) each control character 0-31 shows as its Unicode
// control picture, U+2400 + code, and DEL (127) as U+2421.
inline constexpr char16_t kLastC0Control = 0x1f;
inline constexpr char16_t kDelete = 0x7f;
inline constexpr char16_t kControlPicturesBase = 0x2400;
inline constexpr char16_t kDeletePicture = 0x2421;
// Next line, line separator and paragraph separator show as the symbol for a new line.
inline constexpr char16_t kNextLine = 0x85;
inline constexpr char16_t kLineSeparator = 0x2028;
inline constexpr char16_t kParagraphSeparator = 0x2029;
inline constexpr char16_t kNewLinePicture = 0x2424;

} // namespace vorel::log

namespace vorel::log {

// The highest character code that the log's store holds as one byte.
inline constexpr char16_t kLastLatin1 = 0xff;
// Characters of a line's stamp, " [HH:MM:SS] ", before its message.
inline constexpr int kStampLength = 12;
// Messages that start with these are errors and printer reports (the pane gives them colours).
inline constexpr char kErrorMark[] = "!!";
inline constexpr char kReportMark[] = "<<";

// "Save log as...": the dialog's title and filter, and the default file name, made of the
// local date and time.
inline constexpr char kSaveTitle[] = "Save log as";
inline constexpr char kSaveFilter[] = "Text files|*.txt|All files|*";
inline constexpr char kSaveNameFormat[] = "'vorel-log-'yyyy-MM-dd-HHmm'.txt'";
inline constexpr char kSaveFailed[] = "!! Log not saved to ";
// Lines of the log written to a file at a time.
inline constexpr qsizetype kSaveLinesAtATime = 4096;

// The log keeps the latest 64 MiB of its text. Past that, its oldest lines are dropped, an
// eighth of the bound at a time (so that a drop is rare and a line costs the same however
// long the program runs), and the first line says how many went: " [HH:MM:SS] " +
// kDroppedOpen + count (in groups of three digits: 120,000) + kDroppedLines.
inline constexpr qsizetype kMaxLogCharacters = qsizetype(64) * 1024 * 1024;
inline constexpr qsizetype kDropFraction = 8;
inline constexpr char16_t kDroppedOpen[] = u"\u2026 ";
inline constexpr char kDroppedLines[] = " older lines dropped";
inline constexpr char kDroppedLine[] = " older line dropped";

} // namespace vorel::log
