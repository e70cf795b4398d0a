#pragma once

#include "link/serialport.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QProgressBar;

namespace vorel {

struct Session;

enum class UploadKind { Font, Logo };

// Writes `bytes` as `fileName` directly inside `folder`, which must be a real folder (not a
// link, not a plain file). The file is written new and renamed over the name, so a link of
// that name is replaced and never written through. False when there is no copy.
bool writeIntoRealFolder(const QString& folder, const QString& fileName, const QByteArray& bytes);

// Font and logo upload: a file dropped on (or chosen from) its picture goes into the
// printer's user memory when it fits, with a working copy in the temp folder beside the
// program; the send shows its progress in a bar on the "Fonts && logos" tab.
class Upload {
public:
    explicit Upload(Session& session);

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

    // The bar that shows the bytes of a frame handed to the operating system.
    QProgressBar* progressBar() const;

private:
    void uploadFile(UploadKind kind, const QString& path);
    void writeWorkingCopy(const QString& fileName, const QByteArray& bytes) const;
    // Writes the frame in one send-only exchange, with the progress bar following it; the
    // error that stopped it when it did not go out whole.
    std::optional<CommError> send(const QString& frame);

    Session& s;
    QString m_programFolder;
    QPointer<QProgressBar> m_progress;
};

} // namespace vorel
