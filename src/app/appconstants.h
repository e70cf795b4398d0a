#pragma once

namespace vorel::app {

inline constexpr char kAppVersion[] = "1.0b";

// Opens the line monitor from anywhere in the main window.
inline constexpr char kLineMonitorKey[] = "Ctrl+Shift+M";

// The progress bar of an upload's send, on the "Fonts && logos" tab between the two frames
// and the three buttons (page coordinates, pixels).
inline constexpr int kFontsTabIndex = 2;
inline constexpr char kProgressBarName[] = "pb_upload";
inline constexpr int kProgressX = 16;
inline constexpr int kProgressY = 118;
inline constexpr int kProgressWidth = 448;
inline constexpr int kProgressHeight = 20;

} // namespace vorel::app
