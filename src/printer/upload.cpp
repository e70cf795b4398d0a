#include "printer/upload.h"

#include "link/exchange.h"
#include "log/eventlog.h"
#include "platform/eventloop.h"
#include "platform/files.h"
#include "platform/platformservices.h"
#include "printer/printeridentity.h"
#include "printer/printerinfo.h"
#include "printer/printersession.h"
#include "printer/printerview.h"
#include "printer/uploadframes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorel {

using namespace upload;

namespace {

// The working copies go into this folder beside the program, named after the chosen file
// with the extension of the kind of upload.
constexpr char kTempFolder[] = "temp";
// For a program installed in a system folder they go into this folder of the user's cache.
constexpr char kUserCopyFolder[] = "vorel/temp";

// Open dialog of a double-click: title and filter (description and pattern joined by "|").
constexpr char kFontDialogTitle[] = "[Open] Choose a TTF font";
constexpr char kLogoDialogTitle[] = "[Open] Choose a PCX logo";
constexpr char kFontDialogFilter[] = "TTF Files|*.ttf";
constexpr char kLogoDialogFilter[] = "PCX Files|*.pcx";

// Log lines.
constexpr char kNotEnoughMemory[] = "!! Not enough free memory space!";
constexpr char kNotTtf[] = "!! Dropped file isn't a TTF file!";
constexpr char kNotPcx[] = "!! Dropped file isn't a PCX file!";
constexpr char kChosenNotTtf[] = "!! Chosen file isn't a TTF file!";
constexpr char kChosenNotPcx[] = "!! Chosen file isn't a PCX file!";
// After kNotEnoughMemory when the printer did not answer the last query of its free memory.
constexpr char kFreeMemoryUnknown[] =
    "!! The printer did not answer how much free memory it has: Refresh to ask it again.";
// "!! The file " + path + " is empty: nothing to upload!"
constexpr char kEmptyFileStart[] = "!! The file ";
constexpr char kEmptyFileEnd[] = " is empty: nothing to upload!";
constexpr char kFontUploading[] = "> Uploading font (";
constexpr char kLogoUploading[] = "> Uploading logo (";
constexpr char kUploadingEnd[] = "KiB)...";
constexpr char kFontFinished[] = "> Font upload finished!";
constexpr char kLogoFinished[] = "> Logo upload finished!";
// In place of the finished line when the frame did not go out whole; the reason follows.
constexpr char kFontFailed[] = "!! Font upload failed: ";
constexpr char kLogoFailed[] = "!! Logo upload failed: ";
// "!! Can't read the file " + path + "!" when the chosen file does not open or read whole.
constexpr char kUnreadableStart[] = "!! Can't read the file ";
constexpr char kUnreadableEnd[] = "!";

// The blocking pause between the end of the send and the Refresh, in milliseconds.
constexpr int kPauseAfterSendMs = 500;
// A file is read and its working copy written in pieces of this many bytes, the window's
// events running between them.
constexpr long long kFilePieceBytes = 1 << 20;

} // namespace

bool writeIntoRealFolder(const QString& folder, const QString& fileName, QByteArrayView bytes,
                         const std::function<void()>& betweenPieces)
{
    // One name directly inside the folder, nothing that climbs out of it or names a device.
    if (!isPlainFileName(fileName, kWindowsFileRules))
        return false;
    SafeFileWriter copy(QDir(folder).filePath(fileName), SafeFileWriter::Purpose::PrivateCopy);
    bool ok = copy.open();
    // In pieces, the event loop turning between them.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const qsizetype piece = qMin<qsizetype>(bytes.size() - done, kFilePieceBytes);
        ok = copy.write(bytes.sliced(done, piece));
        done += piece;
        if (ok && done < bytes.size() && betweenPieces)
            betweenPieces();
    }
    return ok && copy.commit();
}

bool isSystemFolder(const QString& folder)
{
    const QFileInfo info(folder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    for (const char* system : {"/usr", "/opt"}) {
        const QLatin1String prefix(system);
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/')))
            return true;
    }
#ifdef Q_OS_UNIX
    // Judged with the rights the copy would be written with.
    const QByteArray name = QFile::encodeName(path);
    return ::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) != 0;
#else
    return !info.isDir() || !info.isWritable();
#endif
}

QString userCopyFolder()
{
#ifdef Q_OS_WIN
    // The user's local application data (…\AppData\Local\cache\vorel\temp).
    const QString windowsCache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!windowsCache.isEmpty())
        return QDir(windowsCache).filePath(QLatin1String(kUserCopyFolder));
#endif
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(cache).filePath(QLatin1String(kUserCopyFolder));
}

QString Upload::programFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

QString Upload::copyFolder() const
{
    const QString program = programFolder();
    return isSystemFolder(program) ? userCopyFolder()
                                   : QDir(program).filePath(QLatin1String(kTempFolder));
}

QString Upload::dialogFolder() const
{
    QString program = programFolder();
    if (!isSystemFolder(program))
        return program;
    return m_lastDialogFolder.isEmpty() ? QDir::homePath() : m_lastDialogFolder;
}

void Upload::dropped(UploadKind target, const QList<QByteArray>& paths)
{
    if (paths.isEmpty())
        return;
    const QByteArray& path = paths.first();
    const bool font = target == UploadKind::Font;
    if (hasUploadExtension(font, QFile::decodeName(path)))
        upload(target, path);
    else
        m_log.writeLog(QLatin1String(font ? kNotTtf : kNotPcx), false);
}

void Upload::dropped(UploadKind target, const QStringList& paths)
{
    QList<QByteArray> systemPaths;
    for (const QString& path : paths)
        systemPaths << QFile::encodeName(path);
    dropped(target, systemPaths);
}

void Upload::browse(UploadKind target)
{
    const bool font = target == UploadKind::Font;
    const QByteArray chosen = m_services.openFile(
        QLatin1String(font ? kFontDialogTitle : kLogoDialogTitle), dialogFolder(),
        QLatin1String(font ? kFontDialogFilter : kLogoDialogFilter));
    if (chosen.isEmpty())
        return; // cancelled: nothing is read, sent or logged
    const QString name = QFile::decodeName(chosen);
    m_lastDialogFolder = QFileInfo(name).absolutePath();
    // A name typed into the dialog passes no filter: it is judged by its extension too.
    if (!hasUploadExtension(font, name)) {
        m_log.writeLog(QLatin1String(font ? kChosenNotTtf : kChosenNotPcx), false);
        return;
    }
    upload(target, chosen);
}

void Upload::uploadFont(const QString& path)
{
    upload(UploadKind::Font, QFile::encodeName(path));
}

void Upload::uploadLogo(const QString& path)
{
    upload(UploadKind::Logo, QFile::encodeName(path));
}

void Upload::writeWorkingCopy(const QString& folder, const QString& fileName,
                              QByteArrayView bytes) const
{
    // A failure anywhere here (no temp folder, a read-only program folder, a temp that is a
    // link or a plain file) only costs the copy.
    // The window's timers and painting run between the pieces; the operator's input and the
    // port's notifications wait, as they would for one long step.
    writeIntoRealFolder(folder, fileName, bytes, [] { turnEventLoop(EventTurn::WithoutInput); });
}

QString Upload::runningWarning() const
{
    if (!m_sending)
        return {};
    return *m_sending == UploadKind::Font
               ? QStringLiteral("A font upload is running. The printer will take what comes "
                                "next as font data: switch it off and on before using it again.")
               : QStringLiteral("A logo upload is running. The printer will take what comes "
                                "next as logo data: switch it off and on before using it again.");
}

std::optional<CommError> Upload::send(UploadKind kind, const QByteArray& frame)
{
    m_sending = kind;
    const auto sent = qScopeGuard([this] { m_sending.reset(); });
    // The progress counts the bytes handed to the operating system.
    const qint64 total = frame.size();
    qint64 written = 0;
    m_view.showSendProgress(0, total);
    // The counting ends with this function, however it ends: the connection goes with its
    // context object, which is made after `written` and so goes before it.
    QObject counting;
    QObject::connect(&m_port, &SerialPort::bytesWritten, &counting,
                     [this, &written, total](qint64 bytes) { // clazy:exclude=lambda-in-connect
                         written += bytes;
                         m_view.showSendProgress(qMin(written, total), total);
                     });
    std::optional<CommError> failure;
    try {
        m_exchange.sendAndReceive(frame, 0, 0); // what arrives meanwhile is not looked at
        m_view.showSendProgress(total, total);  // the whole frame has gone out
    } catch (const CommError& e) {
        failure = e;
    }
    return failure;
}

// The frame of the file's `length` bytes, read straight into its place: the frame is the
// only copy of the file. A large file is read in pieces with the event loop turning between
// them. Nothing when the file is not `length` bytes long or does not read.
static std::optional<QByteArray> readFrame(QFile& file, qint64 length, bool font)
{
    const QByteArray head = fgl::frameHead(frameKindOf(font), length);
    const QByteArray tail = fgl::frameTail(frameKindOf(font));
    if (length < 0 || length > std::numeric_limits<qsizetype>::max() - head.size() - tail.size())
        return std::nullopt;
    QByteArray frame(head.size() + qsizetype(length) + tail.size(), Qt::Uninitialized);
    std::copy(head.cbegin(), head.cend(), frame.begin());
    std::copy(tail.cbegin(), tail.cend(), frame.end() - tail.size());
    char* const data = frame.data() + head.size();
    qint64 done = 0;
    while (done < length) {
        const qint64 n = file.read(data + done, qMin<qint64>(kFilePieceBytes, length - done));
        if (n <= 0)
            return std::nullopt; // shorter than its size said, or failing
        done += n;
        turnEventLoop(EventTurn::WithoutInput);
    }
    // A file that grew meanwhile is not the file that was measured.
    char more = 0;
    if (file.read(&more, 1) != 0 || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return frame;
}

void Upload::upload(UploadKind kind, const QByteArray& systemPath)
{
    const bool font = kind == UploadKind::Font;
    // The name as text, for the log and the copy's name; the file itself is opened by the
    // system's bytes of its path.
    const QString path = QFile::decodeName(systemPath);
    const QString baseName = fileBaseName(path);
    const QString unreadable =
        QLatin1String(kUnreadableStart) + path + QLatin1String(kUnreadableEnd);
    // An existing temp folder is used; one that cannot be made only costs the copy. The
    // user's copy folder and those above it are made for the user alone.
    const QString copies = copyFolder();
    if (isSystemFolder(programFolder()))
        makePrivateFolders(copies);
    else
        QDir(programFolder()).mkdir(QLatin1String(kTempFolder));

    // Only a regular file is read: a folder, a device or a pipe is not an upload.
    QFile file;
    if (!openRegularFile(file, systemPath)) {
        m_log.writeLog(unreadable, false);
        return;
    }
    const qint64 length = file.size();
    // An empty file is no font and no logo: the printer would take the next bytes as its data.
    if (length == 0) {
        m_log.writeLog(QLatin1String(kEmptyFileStart) + path + QLatin1String(kEmptyFileEnd), false);
        return;
    }
    // A free memory the printer did not tell is none: nothing is sent on a guess.
    if (!m_identity.freeMemory || length > *m_identity.freeMemory) {
        m_log.writeLog(QLatin1String(kNotEnoughMemory), false);
        if (!m_identity.freeMemory)
            m_log.writeLog(QLatin1String(kFreeMemoryUnknown), false);
        return; // nothing copied, nothing sent; an earlier copy stays as it was
    }
    const std::optional<QByteArray> read = readFrame(file, length, font);
    file.close();
    if (!read) {
        m_log.writeLog(unreadable, false);
        return;
    }
    const QByteArray& frame = *read;
    const qsizetype headSize = fgl::frameHead(frameKindOf(font), length).size();
    writeWorkingCopy(copies, baseName + QLatin1String(font ? kFontExtension : kLogoExtension),
                     QByteArrayView(frame).sliced(headSize, qsizetype(length)));

    m_services.setHourglass(true);
    m_log.writeLog(QLatin1String(font ? kFontUploading : kLogoUploading) +
                       QString::number(kibFigure(length)) + QLatin1String(kUploadingEnd),
                   false);
    // A frame that did not go out whole is not reported as finished.
    const std::optional<CommError> failure = send(kind, frame);
    const QString failed = failure ? failure->message() : QString();
    if (font) {
        m_log.writeLog(
            !failure ? QLatin1String(kFontFinished) : QLatin1String(kFontFailed) + failed, false);
        m_services.setHourglass(false);
    } else {
        m_services.setHourglass(false);
        m_log.writeLog(
            !failure ? QLatin1String(kLogoFinished) : QLatin1String(kLogoFailed) + failed, false);
    }

    if (!failure) {
        // The printer takes its time to store the download before it is asked again. The
        // window keeps turning meanwhile, with the hourglass (the action still holds off every
        // other one, and nothing is written); a Disconnect or Quit in the pause ends the
        // upload there.
        {
            const BusyPointer busy(m_services);
            m_services.pauseMs(kPauseAfterSendMs);
        }
        if (m_port.isOpen())
            m_printerSession.refresh();
    } else if (m_port.isOpen()) {
        // The port failed under the frame: nothing more is written after half a download;
        // the triage reports the failure and closes the link. A port closed by Disconnect or
        // Quit needs nothing more.
        m_printerSession.triage(failure->number(), failure->message());
    }

    m_view.hideSendProgress();
}

} // namespace vorel
