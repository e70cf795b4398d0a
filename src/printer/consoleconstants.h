#pragma once

// Fixed texts and numbers of the command console and of the status-report handler.

namespace vorel::console {

// A comment runs from this character up to the next carriage return.
inline constexpr char kCommentMarker = '#';
// A sent text holding this (in any letter case) deletes printer memory: Refresh follows.
inline constexpr char kDeleteMarker[] = "<DF";

// The printer's repeat command: "<RE" + (count - 1) + ">" and a line break.
inline constexpr char kRepeatOpen[] = "<RE";
inline constexpr char kRepeatClose[] = ">";
// The highest repeat count; a larger answer is taken as this.
inline constexpr int kMaxRepeatCount = 65535;

// The command shown in the Multisending question: whole up to this many characters ...
inline constexpr int kShownCommandMaxChars = 20;
// ... otherwise this many characters followed by the ellipsis.
inline constexpr int kShownCommandHeadChars = 17;
inline constexpr char kEllipsis[] = "...";

// Log lines.
inline constexpr char kNothingToSend[] = "!! Nothing to send!";
inline constexpr char kNotANumber[] = "!! Value entered isn't a number!";
inline constexpr char kCountBelowOne[] = "!! Value entered must be at least 1!";
inline constexpr char kSendingCommand[] = "> Sending command ";
inline constexpr char kSendingTimes[] = "times...";

// The Multisending question.
inline constexpr char kAskPromptHead[] = "How many times you would like the current command";
inline constexpr char kAskPromptTail[] = "to be sent?";
inline constexpr char kAskTitle[] = "Sending how many times the current command?";
inline constexpr char kAskDefault[] = "2";

// The status-report handler collects for kReportReads reads, sleeping kReportPauseMs after
// each one: about 600 ms in all.
inline constexpr int kReportReads = 6;
inline constexpr int kReportPauseMs = 100;

} // namespace vorel::console
