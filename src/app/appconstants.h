#pragma once

namespace vorel::app {

inline constexpr char kAppVersion[] = "1.0b";

// Modifier bits of the Refresh System mouse-up.
inline constexpr int kShiftBit = 1;
inline constexpr int kCtrlBit = 2;
inline constexpr int kAltBit = 4;

// Opens the line monitor from anywhere in the main window.
inline constexpr char kLineMonitorKey[] = "Ctrl+Shift+M";

} // namespace vorel::app
