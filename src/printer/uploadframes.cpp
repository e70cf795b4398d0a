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

QByteArray fontFrame(const QByteArray& data)
{
    QByteArray frame;
    frame.reserve(data.size() + 32);
    frame += kFontHeader;
    frame += QByteArray::number(data.size());
    frame += kHeaderEnd;
    frame += data;
    return frame;
}

QByteArray logoFrame(const QByteArray& data)
{
    const char escape = static_cast<char>(kEscape);
    QByteArray frame;
    frame.reserve(data.size() + 32);
    frame += escape;
    frame += kPrinterFileCommand;
    frame += escape;
    frame += kLogoHeader;
    frame += QByteArray::number(data.size());
    frame += kHeaderEnd;
    frame += data;
    frame += escape;
    return frame;
}

} // namespace vorel
