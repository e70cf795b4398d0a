#pragma once

// Fixed texts and numbers of the font and logo upload: the download framing, the working-copy
// folder, the dialog and log texts, the pause after sending and the progress bar's place.

namespace vorel::upload {

// Download framing. A font goes out as "<PF><ttf" + length + ">" + data; a logo as
// ESC "<PF>" ESC "<pcx><G" + length + ">" + data ESC. The length is the file's, in bytes.
inline constexpr char16_t kEscape = 27;
inline constexpr char kFontHeader[] = "<PF><ttf";
inline constexpr char kPrinterFileCommand[] = "<PF>";
inline constexpr char kLogoHeader[] = "<pcx><G";
inline constexpr char kHeaderEnd[] = ">";

// The working copies go into this folder beside the program, named after the chosen file
// with the extension of the kind of upload.
inline constexpr char kTempFolder[] = "temp";
// For a program installed in a system folder they go into this folder of the user's cache.
inline constexpr char kUserCopyFolder[] = "vorel/temp";
inline constexpr char kFontExtension[] = ".ttf";
inline constexpr char kLogoExtension[] = ".pcx";

// Open dialog of a double-click: title and filter (description and pattern joined by "|").
inline constexpr char kFontDialogTitle[] = "[Open] Choose a TTF font";
inline constexpr char kLogoDialogTitle[] = "[Open] Choose a PCX logo";
inline constexpr char kFontDialogFilter[] = "TTF Files|*.ttf";
inline constexpr char kLogoDialogFilter[] = "PCX Files|*.pcx";

// Log lines.
inline constexpr char kNotEnoughMemory[] = "!! Not enough free memory space!";
inline constexpr char kNotTtf[] = "!! Dropped file isn't a TTF file!";
inline constexpr char kNotPcx[] = "!! Dropped file isn't a PCX file!";
inline constexpr char kChosenNotTtf[] = "!! Chosen file isn't a TTF file!";
inline constexpr char kChosenNotPcx[] = "!! Chosen file isn't a PCX file!";
// After kNotEnoughMemory when the printer did not answer the last query of its free memory.
inline constexpr char kFreeMemoryUnknown[] =
    "!! The printer did not answer how much free memory it has: Refresh to ask it again.";
// "!! The file " + path + " is empty: nothing to upload!"
inline constexpr char kEmptyFileStart[] = "!! The file ";
inline constexpr char kEmptyFileEnd[] = " is empty: nothing to upload!";
inline constexpr char kFontUploading[] = "> Uploading font (";
inline constexpr char kLogoUploading[] = "> Uploading logo (";
inline constexpr char kUploadingEnd[] = "KiB)...";
inline constexpr char kFontFinished[] = "> Font upload finished!";
inline constexpr char kLogoFinished[] = "> Logo upload finished!";
// In place of the finished line when the frame did not go out whole; the reason follows.
inline constexpr char kFontFailed[] = "!! Font upload failed: ";
inline constexpr char kLogoFailed[] = "!! Logo upload failed: ";
// "!! Can't read the file " + path + "!" when the chosen file does not open or read whole.
inline constexpr char kUnreadableStart[] = "!! Can't read the file ";
inline constexpr char kUnreadableEnd[] = "!";

// The blocking pause between the end of the send and the Refresh, in milliseconds.
inline constexpr int kPauseAfterSendMs = 500;
// A file is read and its working copy written in pieces of this many bytes, the window's
// events running between them.
inline constexpr long long kFilePieceBytes = 1 << 20;

// The progress bar of the send, on the "Fonts && logos" tab between the two frames and the
// three buttons (page coordinates, pixels).
inline constexpr int kFontsTabIndex = 2;
inline constexpr char kProgressBarName[] = "pb_upload";
inline constexpr int kProgressX = 16;
inline constexpr int kProgressY = 118;
inline constexpr int kProgressWidth = 448;
inline constexpr int kProgressHeight = 20;

} // namespace vorel::upload
