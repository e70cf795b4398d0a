#pragma once

// Fixed texts and numbers of the event log that its pane reads too: the line's end, the
// stamp's length and the marks of errors and reports, and the bound of the log.

#include <QtGlobal>

namespace vorel::log {

// A line is " [" + stamp + "] " + message + CR LF.
inline constexpr char kLineEnd[] = "\r\n";
// Characters of a line's stamp, " [HH:MM:SS] ", before its message.
inline constexpr int kStampLength = 12;
// Messages that start with these are errors and printer reports (the pane gives them colours).
inline constexpr char kErrorMark[] = "!!";
inline constexpr char kReportMark[] = "<<";

// The log keeps the latest 64 MiB of its text (eventlog.cpp says how the oldest lines go).
inline constexpr qsizetype kMaxLogCharacters = qsizetype(64) * 1024 * 1024;

} // namespace vorel::log
