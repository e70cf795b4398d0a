#pragma once

#include "printer/fgl.h"

#include <QByteArray>
#include <QString>

namespace vorel {

// The pure parts of the upload: the base name of a chosen path and the download frames.

namespace upload {
// The extension of a font's and of a logo's file, and of their working copies.
inline constexpr char kFontExtension[] = ".ttf";
inline constexpr char kLogoExtension[] = ".pcx";
} // namespace upload

// The part of the path after its last folder separator ("/", and on Windows "\" too), cut
// before its first "."; the whole part when it has no ".". An empty path gives "".
QString fileBaseName(const QString& path);

// Whether the name of `path` fits an upload of fonts (`font`) or of logos: its last four
// characters, lower-cased, are ".ttf" or ".pcx". A dropped file and a file chosen in the dialog
// are judged alike.
bool hasUploadExtension(bool font, const QString& path);

// Whether `name` can be a working copy's name: one file directly inside a folder. Not empty,
// not "." or "..", no "/"; under Windows' rules (`windowsRules`) also no "\" or ":", and not
// a device's name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, with or
// without an extension: "con.ttf" is the console there too).
bool isPlainFileName(const QString& name, bool windowsRules);
#ifdef Q_OS_WIN
inline constexpr bool kWindowsFileRules = true;
#else
inline constexpr bool kWindowsFileRules = false;
#endif

// The kind of frame of an upload of fonts (`font`) or of logos.
inline fgl::FrameKind frameKindOf(bool font)
{
    return font ? fgl::FrameKind::Font : fgl::FrameKind::Logo;
}

// The whole download frame of a font's or a logo's data (fgl.h has its layout).
QByteArray fontFrame(const QByteArray& data);
QByteArray logoFrame(const QByteArray& data);

} // namespace vorel
