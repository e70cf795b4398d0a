#pragma once

// Fixed numbers of the printer search.

namespace vorel::autodetect {

// The status request sent at every attempt, and the ready byte that answers it.
inline constexpr char kProbeCommand[] = "<S1>";
inline constexpr int kReadyByte = 17;
// The probe waits for the ready byte, not for a length.
inline constexpr int kProbeExpectedLength = 0;

// What autodetectBoca returns.
inline constexpr int kResultNoneFound = 0;
inline constexpr int kResultFound = 1;
inline constexpr int kResultStopped = 2;

} // namespace vorel::autodetect
