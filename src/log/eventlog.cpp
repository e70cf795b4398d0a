#include "log/eventlog.h"

#include "platform/platformservices.h"
#include "log/logconstants.h"
#include "log/logview.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

#include <utility>

namespace vorel {

using namespace vorel::log;

QString formatLogLine(const QTime& time, const QString& message)
{
    return QLatin1String(kStampOpen) + time.toString(QLatin1String(kStampFormat)) +
           QLatin1String(kStampClose) + message + QLatin1String(kLineEnd);
}

bool saveLogFile(const LogStore& store, const QString& path, QString* error)
{
    // QSaveFile would write to the link's target; a log file is never written through a link.
    if (QFileInfo(path).isSymLink()) {
        *error = QStringLiteral("it is a symbolic link");
        return false;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = store.toBytes();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false; // the temporary file goes; the file at path is as it was
    }
    return true;
}

EventLog::EventLog(LogView& view, PlatformServices& services, ReportDecoder decode)
    : m_view(view), m_services(services), m_decode(std::move(decode))
{
    m_view.showStore(&m_store);
}

EventLog::~EventLog()
{
    m_view.showStore(nullptr);
}

void EventLog::writeLog(const QString& text, bool isPrinterReport)
{
    const QString message = m_decode ? m_decode(text, isPrinterReport) : text;
    const QString line = formatLogLine(m_services.now().time(), message);
    m_store.append(QStringView(line).chopped(qsizetype(sizeof kLineEnd) - 1));
    m_view.lineAppended();
}

void EventLog::askAndClear()
{
    if (!m_services.questionDefaultNo(QLatin1String(kClearTitle),
                                      QLatin1String(kClearText))) {
        return;
    }
    m_store.clear();
    m_view.logCleared();
}

void EventLog::askAndSave()
{
    const QString name = m_services.now().toString(QLatin1String(kSaveNameFormat));
    const QString path =
        m_services.saveFile(QLatin1String(kSaveTitle), name, QLatin1String(kSaveFilter));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!saveLogFile(m_store, path, &error)) {
        writeLog(QLatin1String(kSaveFailed) + path + QLatin1String(": ") + error);
    }
}

} // namespace vorel
