#pragma once

// Fixed texts of the three memory buttons: each question's title and two lines, the FGL
// command that is sent, and the line logged after it.

namespace vorel::memory {

// A two-line question is joined by carriage return and line feed.
inline constexpr char kQuestionLineBreak[] = "\r\n";

// Clear memory: every user font and logo.
inline constexpr char kClearTitle[] = "Clear all memory?";
inline constexpr char kClearFirstLine[] = "This will delete all fonts and logos in Boca's memory!";
inline constexpr char kClearSecondLine[] = "Clear memory?";
inline constexpr char kClearCommand[] = "<DF1>";
inline constexpr char kClearLogLine[] = "> Memory cleared!";

// Delete all user fonts.
inline constexpr char kFontsTitle[] = "Delete all TTF fonts?";
inline constexpr char kFontsFirstLine[] = "This will delete all TrueType fonts in Boca's memory!";
inline constexpr char kFontsSecondLine[] = "Delete all TrueType Fonts?";
inline constexpr char kFontsCommand[] = "<DF10>";
inline constexpr char kFontsLogLine[] = "> All TTF fonts were deleted!";

// Delete all user logos.
inline constexpr char kLogosTitle[] = "Delete all logos?";
inline constexpr char kLogosFirstLine[] = "This will delete all logos in Boca's memory!";
inline constexpr char kLogosSecondLine[] = "Delete all logos?";
inline constexpr char kLogosCommand[] = "<DF5>";
inline constexpr char kLogosLogLine[] = "> All logos were deleted!";

} // namespace vorel::memory
