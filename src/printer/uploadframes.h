#pragma once

#include <QString>

namespace vorel {

// The pure parts of the upload: the base name of a chosen path and the download frames.
// Texts hold one character per byte (codes 0-255).

// The part of the path after its last folder separator ("/", and on Windows "\" too), cut
// before its first "."; the whole part when it has no ".". An empty path gives "".
QString fileBaseName(const QString& path);

// "<PF><ttf" + length + ">" + data.
QString fontFrame(const QString& data);
// ESC "<PF>" ESC "<pcx><G" + length + ">" + data + ESC.
QString logoFrame(const QString& data);

} // namespace vorel
