/*
 * Turns a chosen path into name parts and checks, and file data into a download frame, keeping no
 * state and touching neither disk nor port.
 */
#include "printer/uploadframes.h"

namespace vorel {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

} // namespace

QString fileBaseName(const QString& path)
{
    qsizetype start = path.size();
    // A path ending in a separator stops here at once and gives an empty name.
    while (start > 0 && !isSeparator(path.at(start - 1)))
        --start;
    const QString last = path.mid(start);
    // The first dot counts, not the last: "a.b.ttf" gives "a", and ".ttf" gives "".
    const qsizetype dot = last.indexOf(u'.');
    return dot < 0 ? last : last.left(dot);
}

bool hasUploadExtension(bool font, const QString& path)
{
    return path.right(4).toLower() ==
           QLatin1String(font ? upload::kFontExtension : upload::kLogoExtension);
}

bool isPlainFileName(const QString& name, bool windowsRules)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(u'/'))
        return false;
    if (!windowsRules)
        return true;
    if (name.contains(u'\\') || name.contains(u':'))
        return false;
    // Trimming makes "con .x.ttf" come out as "CON", so a space before the dot doesn't hide a
    // device name.
    const QString device = name.section(u'.', 0, 0).trimmed().toUpper();
    for (const char* reserved : {"CON", "PRN", "AUX", "NUL"})
        if (device == QLatin1String(reserved))
            return false;
    // The size test must come first, as it keeps at(3) in range; "COM10" and "COM0" pass as
    // ordinary names.
    const bool numbered =
        device.size() == 4 &&
        (device.startsWith(QLatin1String("COM")) || device.startsWith(QLatin1String("LPT"))) &&
        device.at(3) >= u'1' && device.at(3) <= u'9';
    return !numbered;
}

QByteArray fontFrame(const QByteArray& data)
{
    return fgl::frameHead(fgl::FrameKind::Font, data.size()) + data +
           fgl::frameTail(fgl::FrameKind::Font);
}

QByteArray logoFrame(const QByteArray& data)
{
    return fgl::frameHead(fgl::FrameKind::Logo, data.size()) + data +
           fgl::frameTail(fgl::FrameKind::Logo);
}

} // namespace vorel
