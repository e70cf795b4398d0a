#include "app/logrecorder.h"

#include "app/logpane.h"
#include "log/eventlog.h"
#include "log/logconstants.h"
#include "platform/platformservices.h"

#include <QDateTime>

namespace vorel {

namespace {

constexpr char kRecordTitle[] = "Record log to file";
constexpr char kRecordStarted[] = "> Recording the log to ";
constexpr char kRecordEnded[] = "> Recording the log to %1 ended";
constexpr char kRecordFailed[] = "!! Recording the log to %1 stopped: %2";
constexpr char kNotOpened[] = "!! Log not recorded to %1: %2";

} // namespace

LogRecorder::LogRecorder(EventLog& log, LogPane& pane, PlatformServices& services, QObject* parent)
    : QObject(parent), m_log(log), m_services(services)
{
    connect(&pane, &LogPane::lineAdded, this, &LogRecorder::lineAdded);
}

LogRecorder::~LogRecorder() = default;

void LogRecorder::setRecording(bool on)
{
    if (on == isRecording()) {
        return;
    }
    if (!on) {
        stop(QString::fromLatin1(kRecordEnded).arg(m_path));
        return;
    }
    const QString name = m_services.now().toString(QLatin1String(log::kLogFileNameFormat));
    const QString path =
        m_services.saveFile(QLatin1String(kRecordTitle), name, QLatin1String(log::kLogFileFilter));
    if (!path.isEmpty()) {
        start(path);
    }
    emit recordingChanged(isRecording());
}

void LogRecorder::start(const QString& path)
{
    m_path = path;
    // Appended to, as a capture is: an earlier recording in the same file stays. Only a
    // regular file is: a link is not written through, a pipe not waited for, a device not
    // written to.
    if (!m_file.open(path)) {
        m_log.writeLog(QString::fromLatin1(kNotOpened).arg(path, m_file.errorString()));
        return;
    }
    // The first line recorded says where it goes.
    m_log.writeLog(QLatin1String(kRecordStarted) + path);
}

void LogRecorder::stop(const QString& line)
{
    // The last line recorded says that it ends (or, when the file failed, it is logged only).
    m_log.writeLog(line);
    m_file.close();
    emit recordingChanged(false);
}

void LogRecorder::lineAdded(qsizetype line)
{
    if (!isRecording()) {
        return;
    }
    const QByteArray bytes = m_log.store().savedText(line, line + 1);
    if (!m_file.write(bytes)) {
        const QString error = m_file.errorString();
        // Closed before the line is written: the line about the failure is not recorded.
        m_file.close();
        m_log.writeLog(QString::fromLatin1(kRecordFailed).arg(m_path, error));
        emit recordingChanged(false);
    }
}

} // namespace vorel
