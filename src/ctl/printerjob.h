#pragma once

#include "ctl/printercontext.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

namespace vorel::ctl {

enum class Command { Ports, Find, Info, Send, Upload, Delete, Watch };
enum class DeleteWhat { Fonts, Logos, All };

// A file to upload: its path as the system's bytes, and whether it goes as a font.
struct UploadFile {
    QByteArray path;
    QString name; // as shown
    bool font = false;
};

// What one printer is to do, and with which link.
struct Job {
    Command command = Command::Info;
    PortMap ports;
    LinkSettings link;
    int timeoutMs = 0;
    QString text;   // send: the console's text
    int repeat = 1; // send: how many times
    QList<UploadFile> files;
    DeleteWhat what = DeleteWhat::Fonts;
    // The folder beside which the working copies go: the program's, read once by the main
    // thread (the application's path is not to be read by several threads at once).
    QString programFolder;
};

// How one printer's work ended.
struct JobResult {
    bool ok = false;
    bool interrupted = false;
    QString error;      // the log's line that tells why, when not ok
    QJsonObject fields; // the command's own JSON fields besides the common ones
    QString summary;    // one line for a person, without the port
    QString serial;
    QString firmware;
    qint64 freeKib = -1; // -1: not read
};

// What a printer's thread hands to the main thread while it works. Called on the printer's
// thread; each must pass what it gets on to the main thread's event loop.
struct JobEvents {
    std::function<void(const LogLine& line)> line;
    std::function<void(const QString& file, qint64 done, qint64 total)> progress;
    std::function<void(const JobResult& result)> finished;
};

// One printer's work on a thread of its own: its own event loop, port, Timer1 and state, so
// that the nested waits of its exchanges end in their own order whatever the other printers
// do.
class PrinterJob : public QThread {
public:
    PrinterJob(Job job, JobEvents events);
    ~PrinterJob() override;

    // Ends the work as the window's Disconnect does: the port closed, a waiting exchange
    // ended, nothing more sent. May be called from any thread.
    void interrupt();

protected:
    void run() override;

private:
    JobResult work(PrinterContext& ctx);
    bool connect(PrinterContext& ctx, JobResult& result);
    void info(PrinterContext& ctx, JobResult& result);
    void send(PrinterContext& ctx, JobResult& result);
    void upload(PrinterContext& ctx, JobResult& result);
    void remove(PrinterContext& ctx, JobResult& result);
    void watch(PrinterContext& ctx, JobResult& result);
    bool stopped() const { return m_stop.load(); }
    void takeIdentity(PrinterContext& ctx, JobResult& result) const;

    Job m_job;
    JobEvents m_events;
    std::atomic<bool> m_stop{false};
    // Lives in the printer's thread; what is posted to it runs inside that thread's waits.
    QObject m_inbox;
    PrinterContext* m_ctx = nullptr; // only touched on the printer's thread
};

} // namespace vorel::ctl
