#pragma once

// Fixed numbers and texts of the line monitor: how much it keeps, how runs of bytes become
// rows, how the rate is measured, and the texts of its rows and of a saved record.

#include <QtGlobal>

namespace vorel::monitor {

// The traffic kept, in bytes: past this the oldest rows go and the top row counts them.
inline constexpr qint64 kMaxKeptBytes = qint64{16} * 1024 * 1024;

// A run of bytes in one direction on one port at one baud rate is one row, until the line was
// quiet for longer than this (so two reports a second apart are two rows, while the bytes of
// one report window of the receive handler stay together) ...
inline constexpr qint64 kRunGapMs = 500;
// ... or until the row holds this many bytes (a steady stream becomes rows of this size, which
// the bound can drop one by one). Download frames are not cut by either rule.
inline constexpr qsizetype kMaxRunBytes = 1024;

// The current rate counts the bytes of the last kRateBuckets slices of kRateBucketMs.
inline constexpr qint64 kRateBucketMs = 250;
inline constexpr int kRateBuckets = 8;

// The window shows the hex and the text of a row's first this many bytes, then "…" (more than
// a column shows; the whole row is in its tool tip and in a saved record).
inline constexpr qsizetype kShownBytes = 32;

// A sent row's commands are listed up to this many; more show as "…".
inline constexpr int kMaxListedCommands = 8;

// Time stamps: local time of day with milliseconds.
inline constexpr char kTimeFormat[] = "HH:mm:ss.zzz";

// Direction column.
inline constexpr char kSentText[] = "sent";
inline constexpr char kReceivedText[] = "received";

// Frame rows. The whole frame's bytes follow a frame row in a saved record, this many a line.
inline constexpr char kFontFrameMeaning[] = "font download";
inline constexpr char kLogoFrameMeaning[] = "logo download";
inline constexpr int kSavedBytesPerLine = 32;

// Lines of a saved record.
inline constexpr char kSavedTitle[] = "Vorel line monitor";
inline constexpr char kSavedLineEnd[] = "\r\n";
inline constexpr char kSavedIndent[] = "    ";

} // namespace vorel::monitor
