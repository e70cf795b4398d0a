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

QString fontFrame(const QString& data)
{
    QString frame;
    frame.reserve(data.size() + 32);
    frame += QLatin1String(kFontHeader);
    frame += QString::number(data.size());
    frame += QLatin1String(kHeaderEnd);
    frame += data;
    return frame;
}

QString logoFrame(const QString& data)
{
    QString frame;
    frame.reserve(data.size() + 32);
    frame += QChar(kEscape);
    frame += QLatin1String(kPrinterFileCommand);
    frame += QChar(kEscape);
    frame += QLatin1String(kLogoHeader);
    frame += QString::number(data.size());
    frame += QLatin1String(kHeaderEnd);
    frame += data;
    frame += QChar(kEscape);
    return frame;
}

} // namespace vorel
