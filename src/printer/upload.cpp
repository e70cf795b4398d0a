#include "printer/upload.h"

#include "app/session.h"
#include "printer/printerinfo.h"
#include "printer/uploadconstants.h"
#include "printer/uploadframes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSaveFile>

#include <limits>

namespace vorel {

using namespace upload;

Upload::Upload(Session& session) : s(session)
{
    QWidget* page = s.ui.SSTab1 != nullptr ? s.ui.SSTab1->widget(kFontsTabIndex) : nullptr;
    if (page == nullptr)
        return;
    m_progress = new QProgressBar(page);
    m_progress->setObjectName(QLatin1String(kProgressBarName));
    m_progress->setGeometry(kProgressX, kProgressY, kProgressWidth, kProgressHeight);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->hide();
}

QString Upload::programFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

QProgressBar* Upload::progressBar() const
{
    return m_progress.data();
}

void Upload::dropped(UploadKind target, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const QString& path = paths.first();
    const QString extension = path.right(4).toLower();
    if (target == UploadKind::Font) {
        if (extension == QLatin1String(kFontExtension))
            uploadFont(path);
        else
            s.log.writeLog(QLatin1String(kNotTtf), false);
    } else {
        if (extension == QLatin1String(kLogoExtension))
            uploadLogo(path);
        else
            s.log.writeLog(QLatin1String(kNotPcx), false);
    }
}

void Upload::browse(UploadKind target)
{
    const bool font = target == UploadKind::Font;
    const QString chosen = s.services.openFile(
        QLatin1String(font ? kFontDialogTitle : kLogoDialogTitle), programFolder(),
        QLatin1String(font ? kFontDialogFilter : kLogoDialogFilter));
    if (chosen.isEmpty())
        return; // cancelled: nothing is read, sent or logged
    if (font)
        uploadFont(chosen);
    else
        uploadLogo(chosen);
}

void Upload::uploadFont(const QString& path)
{
    uploadFile(UploadKind::Font, path);
}

void Upload::uploadLogo(const QString& path)
{
    uploadFile(UploadKind::Logo, path);
}

void Upload::writeWorkingCopy(const QString& fileName, const QByteArray& bytes) const
{
    // A failure anywhere here (no temp folder, a read-only program folder) only costs the copy.
    const QDir program(programFolder());
    const QString folder = program.filePath(QLatin1String(kTempFolder));
    const QString copyPath = QDir(folder).filePath(fileName);
    // The copy goes directly into the temp folder, whatever the chosen name held.
    if (QFileInfo(copyPath).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return;
    // Written beside the old copy and renamed over it: an earlier, longer file of the same
    // name is replaced whole, and left as it was when the write fails.
    QSaveFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly))
        return;
    if (copy.write(bytes) != bytes.size()) {
        copy.cancelWriting();
        return;
    }
    copy.commit();
}

QString Upload::send(const QString& frame)
{
    // The bar counts the bytes handed to the operating system; a frame too long for the bar's
    // whole numbers is counted in coarser steps.
    const qint64 scale = 1 + qint64(frame.size()) / std::numeric_limits<int>::max();
    const int maximum = int(qint64(frame.size()) / scale);
    QMetaObject::Connection counting;
    qint64 written = 0;
    if (m_progress) {
        m_progress->setRange(0, qMax(maximum, 1));
        m_progress->setValue(0);
        m_progress->show();
        QProgressBar* bar = m_progress;
        counting = QObject::connect(
            &s.port, &SerialPort::bytesWritten, bar, [bar, &written, scale](qint64 bytes) {
                written += bytes;
                bar->setValue(int(qMin(written / scale, qint64(bar->maximum()))));
            });
    }
    QString failure;
    try {
        s.exchange.sendAndReceive(frame, 0, 0); // what arrives meanwhile is not looked at
        if (m_progress)
            m_progress->setValue(m_progress->maximum()); // the whole frame has gone out
    } catch (const CommError& e) {
        // The upload goes on with its next step; the Refresh meets the failed port.
        failure = e.message();
    }
    QObject::disconnect(counting);
    return failure;
}

void Upload::uploadFile(UploadKind kind, const QString& path)
{
    const bool font = kind == UploadKind::Font;
    const QString baseName = fileBaseName(path);
    const QString unreadable =
        QLatin1String(kUnreadableStart) + path + QLatin1String(kUnreadableEnd);
    // An existing temp folder is used; one that cannot be made only costs the copy.
    QDir(programFolder()).mkdir(QLatin1String(kTempFolder));

    // Only a regular file is read: a folder, a device or a pipe is not an upload.
    const QFileInfo info(path);
    QFile file(path);
    if (path.isEmpty() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
        s.log.writeLog(unreadable, false);
        return;
    }
    const qint64 length = file.size();
    if (length > s.state.freeMemory) {
        s.log.writeLog(QLatin1String(kNotEnoughMemory), false);
        return; // nothing copied, nothing sent; an earlier copy stays as it was
    }
    const QByteArray bytes = file.readAll();
    const bool readWhole = bytes.size() == length && file.error() == QFileDevice::NoError;
    file.close();
    if (!readWhole) {
        s.log.writeLog(unreadable, false);
        return;
    }
    writeWorkingCopy(baseName + QLatin1String(font ? kFontExtension : kLogoExtension), bytes);

    const QString data = QString::fromLatin1(bytes);
    const QString frame = font ? fontFrame(data) : logoFrame(data);

    s.services.setHourglass(true);
    s.log.writeLog(QLatin1String(font ? kFontUploading : kLogoUploading) +
                       QString::number(kibFigure(length)) + QLatin1String(kUploadingEnd),
                   false);
    // A frame that did not go out whole is not reported as finished.
    const QString failure = send(frame);
    if (font) {
        s.log.writeLog(failure.isEmpty() ? QLatin1String(kFontFinished)
                                         : QLatin1String(kFontFailed) + failure,
                       false);
        s.services.setHourglass(false);
    } else {
        s.services.setHourglass(false);
        s.log.writeLog(failure.isEmpty() ? QLatin1String(kLogoFinished)
                                         : QLatin1String(kLogoFailed) + failure,
                       false);
    }

    s.services.sleepMs(kPauseAfterSendMs); // blocking: no events meanwhile
    s.connection.refresh();

    if (m_progress) {
        m_progress->hide();
        m_progress->setValue(0);
    }
}

} // namespace vorel
