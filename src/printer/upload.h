#pragma once

#include "link/serialport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vorel {

class PrinterSession;
class EventLog;
class Exchange;
class PlatformServices;
class PrinterView;
struct PrinterIdentity;

enum class UploadKind { Font, Logo };

// Writes `bytes` as `fileName` directly inside `folder`, which must be a real folder (not a
// link, not a plain file), as a working copy (SafeFileWriter::Purpose::PrivateCopy): for its
// owner alone, written new and renamed over the name, so a link of that name is replaced and
// never written through; a device or a pipe of that name is left alone. False when there is
// no copy. A long file is written in pieces with `betweenPieces` run after each.
bool writeIntoRealFolder(const QString& folder, const QString& fileName, QByteArrayView bytes,
                         const std::function<void()>& betweenPieces = {});

// Whether `folder` is a system folder, where the program keeps nothing of its own: a folder
// under /usr or /opt (once links are resolved), or one the user may not write into.
bool isSystemFolder(const QString& folder);

// The user's own folder for the working copies: $XDG_CACHE_HOME/vorel/temp, or
// ~/.cache/vorel/temp when that is not set to an absolute path.
QString userCopyFolder();

// Font and logo upload: a file dropped on (or chosen from) its picture goes into the
// printer's user memory when it fits, with a working copy in the temp folder beside the
// program (in the user's cache folder for an installed program); the window shows the
// progress of the send.
class Upload {
public:
    Upload(PrinterIdentity& identity, SerialPort& port, EventLog& log, PlatformServices& services,
           PrinterView& view, Exchange& exchange, PrinterSession& printerSession)
        : m_identity(identity), m_port(port), m_log(log), m_services(services), m_view(view),
          m_exchange(exchange), m_printerSession(printerSession)
    {
    }

    // Files dropped on the font or the logo picture, in drop order, as the system's bytes of
    // their paths (a name that is not valid UTF-8 stays the name of its file).
    void dropped(UploadKind target, const QList<QByteArray>& paths);
    void dropped(UploadKind target, const QStringList& paths);
    // A double-click on the font or the logo picture: choose a file and upload it.
    void browse(UploadKind target);

    // Uploads the file at `path` as a font or as a logo, whatever its extension.
    void uploadFont(const QString& path);
    void uploadLogo(const QString& path);
    // The same for a path given as the system's bytes.
    void upload(UploadKind kind, const QByteArray& path);

    // While a frame goes out: what the operator must know before ending the link (the printer
    // takes whatever comes next as the rest of the download). Empty otherwise.
    QString runningWarning() const;

    // The folder beside which the program keeps its temp folder and where the dialog opens;
    // the program's own folder unless set (an empty text puts that back).
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }
    QString programFolder() const;
    // Where the working copies go: temp in the program's folder, or the user's copy folder
    // when the program's folder is a system folder.
    QString copyFolder() const;
    // Where the file dialog starts: the program's folder; for a program in a system folder
    // the home folder, then the folder of the last file chosen in the run.
    QString dialogFolder() const;

private:
    void writeWorkingCopy(const QString& folder, const QString& fileName,
                          QByteArrayView bytes) const;
    // Writes the frame in one send-only exchange, with the progress following it; the
    // error that stopped it when it did not go out whole.
    std::optional<CommError> send(UploadKind kind, const QByteArray& frame);

    PrinterIdentity& m_identity;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    PrinterView& m_view;
    Exchange& m_exchange;
    PrinterSession& m_printerSession;
    QString m_programFolder;
    QString m_lastDialogFolder;
    std::optional<UploadKind> m_sending; // the kind of the frame going out
};

} // namespace vorel
