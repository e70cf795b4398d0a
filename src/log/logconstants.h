#pragma once

// Fixed texts and numbers of the event log that its pane reads too: the line's end, the
// stamp's length and the marks of errors and reports, the bound of the log, and the name and
// filter a file of the log is offered with.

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

// A file the log is saved or recorded to: the dialog's filter, and the default name, made of
// the local date and time.
inline constexpr char kLogFileFilter[] = "Text files|*.txt|All files|*";
inline constexpr char kLogFileNameFormat[] = "'vorel-log-'yyyy-MM-dd-HHmm'.txt'";

} // namespace vorel::log
