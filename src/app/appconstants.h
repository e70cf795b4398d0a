#pragma once

namespace vorel::app {

inline constexpr char kAppVersion[] = "1.0b";

// Opens the line monitor from anywhere in the main window.
inline constexpr char kLineMonitorKey[] = "Ctrl+Shift+M";

} // namespace vorel::app
