#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Fixed values of the simulated printer: its factory identity, the bytes it answers with, and
// the limits that keep its parser and its threads bounded.
namespace vorel::sim {

// Line and identity defaults of a freshly switched-on printer.
inline constexpr int kDefaultBaudRate = 115200;                      // bits per second
inline constexpr std::uint32_t kDefaultFreeMemoryBytes = 0x00100000; // bytes (1 MiB)
inline constexpr std::string_view kDefaultSerialNumber = "BX123456";
inline constexpr std::string_view kDefaultFirmwareModel = "42";     // exactly 2 characters
inline constexpr std::string_view kDefaultFirmwareRevision = "G10"; // exactly 3 characters

// Layout of the answers.
// <S2>: characters 1-17 are filler, 18-19 the model, 20-22 the revision, then a carriage return.
inline constexpr std::string_view kStatusFiller = "STATUS 0000000000"; // exactly 17 characters
inline constexpr std::size_t kStatusFillerLength = 17;                 // characters
inline constexpr std::size_t kFirmwareModelLength = 2;                 // characters
inline constexpr std::size_t kFirmwareRevisionLength = 3;              // characters
// <SN>: a four-character prefix, so that the serial number starts at character 5.
inline constexpr std::string_view kSerialPrefix = "SN# ";
// <S7>: the free memory as this many upper-case hexadecimal digits, no terminator.
inline constexpr std::size_t kFreeMemoryDigits = 8; // characters

// Single control bytes on the line.
inline constexpr char kReadyByte = 17;      // answer to <S1>, also the "ready" status report
inline constexpr char kNakByte = 21;        // refused or illegal command
inline constexpr char kCarriageReturn = 13; // ends the <S2> and <SN> answers
inline constexpr char kFormFeed = 12;       // prints the ticket like <p>
inline constexpr char kEscape = 27;         // frames logo downloads; otherwise ignored

// Parser limits.
inline constexpr std::size_t kMaxCommandLength = 128; // bytes between '<' and '>'
inline constexpr std::size_t kMaxLengthDigits = 10;   // digits of a download length
inline constexpr std::size_t kMaxStoredDownloadBytes =
    std::size_t{64} * 1024 * 1024;                 // bytes kept per file
inline constexpr std::size_t kMaxRepeatDigits = 9; // digits of an <REn> count

// Threading and pacing.
inline constexpr std::size_t kReadChunkBytes = 4096; // bytes taken per read from the line
inline constexpr int kPacingSliceMs = 10;            // longest wait between two paced reads, ms
inline constexpr int kIdlePollMs = 200;              // poll timeout with nothing to do, ms
inline constexpr unsigned kGarbageSeed = 0x5EEDu;    // seed of the bogus-answer generator

// The program vorel-printer-sim.
inline constexpr std::size_t kMaxShownLineChars = 400; // longer lines are cut, characters

} // namespace vorel::sim
