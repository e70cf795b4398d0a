#include "printer/uploadframes.h"

#include "printer/uploadconstants.h"

namespace vorel {

using namespace upload;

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
    while (start > 0 && !isSeparator(path.at(start - 1)))
        --start;
    const QString last = path.mid(start);
    const qsizetype dot = last.indexOf(u'.');
    return dot < 0 ? last : last.left(dot);
}

bool hasUploadExtension(bool font, const QString& path)
{
    return path.right(4).toLower() == QLatin1String(font ? kFontExtension : kLogoExtension);
}

QByteArray frameHead(bool font, qint64 length)
{
    const char escape = static_cast<char>(kEscape);
    QByteArray head;
    if (font) {
        head += kFontHeader;
    } else {
        head += escape;
        head += kPrinterFileCommand;
        head += escape;
        head += kLogoHeader;
    }
    head += QByteArray::number(length);
    head += kHeaderEnd;
    return head;
}

QByteArray frameTail(bool font)
{
    return font ? QByteArray() : QByteArray(1, static_cast<char>(kEscape));
}

QByteArray fontFrame(const QByteArray& data)
{
    return frameHead(true, data.size()) + data + frameTail(true);
}

QByteArray logoFrame(const QByteArray& data)
{
    return frameHead(false, data.size()) + data + frameTail(false);
}

} // namespace vorel
