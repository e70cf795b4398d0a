#pragma once

// The printer's status bytes: the codes that the status table covers and the bytes that the
// pair table looks for.

namespace vorel::status {

// Status bytes (character codes 0-255, one character per received byte) that come in pairs.
inline constexpr char16_t kOutOfPaperByte = 16;
inline constexpr char16_t kXoffReceivedByte = 19;
inline constexpr char16_t kPoweredOnByte = 18;

// Single status bytes with a table message have codes below this; every code from here up
// is logged as the raw character.
inline constexpr int kStatusTableSizeCodes = 32;

} // namespace vorel::status
