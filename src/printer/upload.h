#pragma once

#include "link/serialport.h"

#include <QByteArray>
#include <QByteArrayView>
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
// link, not a plain file). The file is written new and renamed over the name, so a link of
// that name is replaced and never written through. False when there is no copy. A long file
// is written in pieces with `betweenPieces` run after each.
bool writeIntoRealFolder(const QString& folder, const QString& fileName, QByteArrayView bytes,
                         const std::function<void()>& betweenPieces = {});

// Font and logo upload: a file dropped on (or chosen from) its picture goes into the
// printer's user memory when it fits, with a working copy in the temp folder beside the
// program; the window shows the progress of the send.
class Upload {
public:
    Upload(PrinterIdentity& identity, SerialPort& port, EventLog& log, PlatformServices& services,
           PrinterView& view, Exchange& exchange, PrinterSession& printerSession)
        : m_identity(identity), m_port(port), m_log(log), m_services(services), m_view(view),
          m_exchange(exchange), m_printerSession(printerSession)
    {
    }

    // Files dropped on the font or the logo picture (local paths, in drop order).
    void dropped(UploadKind target, const QStringList& paths);
    // A double-click on the font or the logo picture: choose a file and upload it.
    void browse(UploadKind target);

    // Uploads the file at `path` as a font or as a logo, whatever its extension.
    void uploadFont(const QString& path);
    void uploadLogo(const QString& path);

    // The folder beside which the program keeps its temp folder and where the dialog opens;
    // the program's own folder unless set (an empty text puts that back).
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }
    QString programFolder() const;

private:
    void uploadFile(UploadKind kind, const QString& path);
    void writeWorkingCopy(const QString& fileName, QByteArrayView bytes) const;
    // Writes the frame in one send-only exchange, with the progress following it; the
    // error that stopped it when it did not go out whole.
    std::optional<CommError> send(const QByteArray& frame);

    PrinterIdentity& m_identity;
    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    PrinterView& m_view;
    Exchange& m_exchange;
    PrinterSession& m_printerSession;
    QString m_programFolder;
};

} // namespace vorel
