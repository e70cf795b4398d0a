#include "ctl/printerjob.h"

#include "monitor/monitorformat.h"
#include "platform/eventloop.h"
#include "printer/consoletext.h"
#include "printer/printerinfo.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>

#include <utility>

namespace vorel::ctl {

namespace {

// After a send the printer's answer is what arrives until the line has been quiet this long:
// the time the window collects a report for (six reads, 100 ms apart).
constexpr int kAnswerQuietMs = 600;
#ifdef Q_OS_WIN
constexpr int kWindowsWakeMs = 5;
#endif
// A progress bar is redrawn at most this often.
constexpr int kProgressEveryMs = 50;

// Waits for events of this thread for up to `ms` milliseconds.
void waitEvents(int ms)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(qMax(1, ms));
    turnEventLoop(EventTurn::UntilEvent);
}

// "1024 KiB", or "unknown" when the printer did not tell.
QString freeText(const JobResult& result)
{
    return result.freeKib >= 0 ? QString::number(result.freeKib) + QStringLiteral(" KiB")
                               : QStringLiteral("unknown");
}

} // namespace

PrinterJob::PrinterJob(Job job, JobEvents events)
    : m_job(std::move(job)), m_events(std::move(events))
{
    m_inbox.moveToThread(this);
}

PrinterJob::~PrinterJob()
{
    interrupt();
    wait();
}

void PrinterJob::interrupt()
{
    if (m_stop.exchange(true))
        return;
    QMetaObject::invokeMethod(
        &m_inbox,
        [this] {
            if (m_ctx != nullptr && m_ctx->port.isOpen())
                m_ctx->connection.closeConnection();
        },
        Qt::QueuedConnection);
}

void PrinterJob::run()
{
    JobResult result;
    {
        PrinterContext ctx(m_job.ports, m_job.link, m_job.timeoutMs);
#ifdef Q_OS_WIN
        // The Win32 device learns that a read or a write has ended through an event
        // notifier whose news a console program's event loop takes only once it wakes for
        // something else (seen under Wine): a short timer wakes it.
        QTimer wake;
        wake.start(kWindowsWakeMs);
#endif
        ctx.sink.out = m_events.line;
        ctx.upload.setProgramFolder(m_job.programFolder);
        m_ctx = &ctx;
        // What was posted before the context was there: the stop asked for meanwhile is
        // seen by the steps themselves.
        result = work(ctx);
        if (ctx.port.isOpen())
            ctx.connection.closeConnection();
        m_ctx = nullptr;
    }
    // The port is closed and its lock gone before the result is told.
    if (m_stop.load() && !result.ok)
        result.interrupted = true;
    m_events.finished(result);
}

void PrinterJob::takeIdentity(PrinterContext& ctx, JobResult& result) const
{
    // The captions as the window shows them, without the reply's closing carriage return.
    result.serial = ctx.view.serial.trimmed();
    result.firmware = ctx.view.firmware.trimmed();
    // Unknown when the printer did not answer the last time it was asked.
    result.freeKib =
        ctx.port.isOpen() && ctx.identity.freeMemory ? kibFigure(*ctx.identity.freeMemory) : -1;
}

bool PrinterJob::connect(PrinterContext& ctx, JobResult& result)
{
    if (stopped())
        return false;
    ctx.runLogged([&] { ctx.printerSession.connectPort(); });
    if (!ctx.port.isOpen()) {
        result.error =
            ctx.sink.lastError.isEmpty() ? QStringLiteral("!! No answer") : ctx.sink.lastError;
        return false;
    }
    takeIdentity(ctx, result);
    return true;
}

JobResult PrinterJob::work(PrinterContext& ctx)
{
    JobResult result;
    if (!connect(ctx, result))
        return result;
    switch (m_job.command) {
    case Command::Info:
        info(ctx, result);
        break;
    case Command::Send:
        send(ctx, result);
        break;
    case Command::Upload:
        upload(ctx, result);
        break;
    case Command::Delete:
        remove(ctx, result);
        break;
    case Command::Watch:
        watch(ctx, result);
        break;
    case Command::Ports:
    case Command::Find:
        result.ok = true;
        break;
    }
    if (!result.ok && result.error.isEmpty())
        result.error = ctx.sink.lastError;
    return result;
}

void PrinterJob::info(PrinterContext& /*ctx*/, JobResult& result)
{
    result.ok = true;
    result.summary =
        QStringLiteral("serial %1, firmware %2, free %3")
            .arg(result.serial, result.firmware,
                 result.freeKib >= 0 ? QString::number(result.freeKib) + QStringLiteral(" KiB")
                                     : QStringLiteral("unknown"));
}

void PrinterJob::send(PrinterContext& ctx, JobResult& result)
{
    // The console's Send, or its Multisending with the count as the answer to its question:
    // line breaks as CR LF, the comments removed, the repeat command in front, a Refresh when
    // the text deletes printer memory, its port errors to the triage.
    ctx.view.console = m_job.text;
    ctx.services.answer = QString::number(m_job.repeat);
    const QString errorBefore = ctx.sink.lastError;
    QString text = withCrLf(m_job.text);
    if (m_job.repeat > 1)
        text = repeatPrefix(m_job.repeat) + text;
    const qint64 size = consoleBytes(removeComments(text)).size();
    ctx.tap.reset();
    ctx.runLogged([&] {
        if (m_job.repeat > 1)
            ctx.console.multiSend();
        else
            ctx.console.send();
    });
    const qint64 handed = ctx.tap.sentBytes;
    // The answer: what the printer sends until the line has been quiet a while (the bytes
    // of a Refresh after a deletion included, as the line monitor would show them).
    QDeadlineTimer quiet(kAnswerQuietMs);
    qsizetype heard = ctx.tap.answer.size();
    while (!quiet.hasExpired() && ctx.port.isOpen() && !stopped()) {
        waitEvents(int(qMax<qint64>(1, quiet.remainingTime())));
        ctx.runLogged([&] { (void)ctx.port.input(); });
        if (ctx.tap.answer.size() != heard) {
            heard = ctx.tap.answer.size();
            quiet.setRemainingTime(kAnswerQuietMs);
        }
    }
    const QByteArray answer = ctx.tap.answer;
    result.fields.insert(QStringLiteral("bytes"), double(handed));
    result.fields.insert(QStringLiteral("answer"), readableText(answer));
    takeIdentity(ctx, result);
    result.ok = ctx.port.isOpen() && handed >= size && ctx.sink.lastError == errorBefore;
    if (!result.ok && ctx.sink.lastError == errorBefore)
        result.error =
            stopped() ? QStringLiteral("!! Interrupted after %1 of %2 bytes").arg(handed).arg(size)
                      : QStringLiteral("!! Sent %1 of %2 bytes").arg(handed).arg(size);
    result.summary = QStringLiteral("sent %1 bytes, answer: %2")
                         .arg(handed)
                         .arg(answer.isEmpty() ? QStringLiteral("(none)") : readableText(answer));
}

void PrinterJob::upload(PrinterContext& ctx, JobResult& result)
{
    QJsonArray done;
    qint64 bytes = 0;
    QString current;
    qint64 frameSent = 0;
    qint64 frameTotal = 0;
    QElapsedTimer shown;
    ctx.view.progress = [&](qint64 sent, qint64 total) {
        frameSent = sent;
        frameTotal = total;
        if (sent < total && shown.isValid() && shown.elapsed() < kProgressEveryMs)
            return;
        shown.start();
        if (m_events.progress)
            m_events.progress(current, sent, total);
    };
    result.ok = true;
    for (const UploadFile& file : m_job.files) {
        if (stopped() || !ctx.port.isOpen()) {
            result.ok = false;
            break;
        }
        current = file.name;
        shown.invalidate();
        frameSent = frameTotal = 0;
        const QString errorBefore = ctx.sink.lastError;
        ctx.sink.finished = false;
        ctx.runLogged(
            [&] { ctx.upload.upload(file.font ? UploadKind::Font : UploadKind::Logo, file.path); });
        // The upload logs its end: finished when the frame went out whole; otherwise each
        // failure (the file, the memory, the port) has a line of its own.
        const bool whole = ctx.sink.finished;
        const bool failed =
            !whole || ctx.sink.lastError != errorBefore || !ctx.port.isOpen() || stopped();
        if (whole)
            done.append(file.name);
        if (failed) {
            result.ok = false;
            if (ctx.sink.lastError != errorBefore)
                result.error = ctx.sink.lastError;
            else if (whole)
                result.error =
                    QStringLiteral("!! Interrupted after %1 was uploaded").arg(file.name);
            else
                result.error = QStringLiteral("!! %1 not uploaded").arg(file.name);
            if (!whole) {
                result.fields.insert(QStringLiteral("failed_file"), file.name);
                if (frameTotal > 0 && frameSent < frameTotal)
                    result.fields.insert(
                        QStringLiteral("cut"),
                        QStringLiteral("%1 of %2 bytes").arg(frameSent).arg(frameTotal));
            } else {
                bytes += frameTotal;
            }
            break;
        }
        bytes += frameTotal;
    }
    ctx.view.progress = nullptr;
    takeIdentity(ctx, result);
    result.fields.insert(QStringLiteral("bytes"), double(bytes));
    result.fields.insert(QStringLiteral("uploaded"), done);
    QStringList names;
    for (const auto& name : std::as_const(done))
        names << name.toString();
    if (result.ok)
        result.summary = QStringLiteral("uploaded %1 (%2 bytes), free %3")
                             .arg(names.join(QLatin1String(", ")))
                             .arg(bytes)
                             .arg(freeText(result));
}

void PrinterJob::remove(PrinterContext& ctx, JobResult& result)
{
    // The command line has confirmed already: the memory command's question is answered Yes.
    ctx.services.confirmed = true;
    const QString errorBefore = ctx.sink.lastError;
    ctx.runLogged([&] {
        try {
            switch (m_job.what) {
            case DeleteWhat::Fonts:
                ctx.memory.deleteUserFonts();
                break;
            case DeleteWhat::Logos:
                ctx.memory.deleteUserLogos();
                break;
            case DeleteWhat::All:
                ctx.memory.clearMemory();
                break;
            }
        } catch (const CommError& e) {
            ctx.printerSession.triage(e.number(), e.message());
        }
    });
    takeIdentity(ctx, result);
    result.ok = ctx.port.isOpen() && ctx.sink.lastError == errorBefore && !stopped();
    result.summary = QStringLiteral("deleted, free %1").arg(freeText(result));
}

void PrinterJob::watch(PrinterContext& ctx, JobResult& result)
{
    // The printer's reports are logged as the window logs them, until the program is
    // interrupted or the port fails.
    ctx.hearReports();
    ctx.port.raiseReceiveIfWaiting();
    while (!stopped() && ctx.port.isOpen())
        turnEventLoop(EventTurn::UntilEvent);
    // Interrupted is how a watch ends.
    result.ok = stopped();
    if (!result.ok)
        result.error = ctx.sink.lastError;
}

} // namespace vorel::ctl
