/*
 * Moves FGL text between disk files and the console's editor. Opening goes from the file dialog
 * through a regular-file check and a bounded read to the editor, and saving goes from the editor
 * through CR LF conversion and byte encoding to a file writer. Both directions share the last path
 * used, which changes after a success and gives the next dialog its starting point. A cancelled
 * dialog ends the operation silently, while a failure is logged and leaves the editor as it was.
 */
#include "printer/consolefiles.h"

#include "log/eventlog.h"
#include "platform/files.h"
#include "platform/platformservices.h"
#include "printer/consoletext.h"
#include "printer/printerview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vorel {

namespace {

constexpr char kOpenTitle[] = "Open FGL file";
constexpr char kSaveTitle[] = "Save FGL file as";
constexpr char kFilter[] = "FGL files|*.fgl;*.txt|All files|*";
constexpr char kSuggestedName[] = "commands.fgl";

QString bytesText(qint64 bytes)
{
    return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

void ConsoleFiles::open()
{
    const QString folder =
        m_lastPath.isEmpty() ? QDir::homePath() : QFileInfo(m_lastPath).absolutePath();
    // The raw file name is kept for opening the file; the decoded path serves for the log, the
    // failure check and the next dialog.
    const QByteArray chosen =
        m_services.openFile(QLatin1String(kOpenTitle), folder, QLatin1String(kFilter));
    if (chosen.isEmpty())
        return;
    const QString path = QFile::decodeName(chosen);
    QFile file;
    // Only a regular file is opened: opening a device (a serial line) would do something.
    if (!openRegularFile(file, chosen)) {
        const QFileInfo info(path);
        // Existence is tested first, since a missing path is not a file either and would get the
        // wrong reason.
        const QString why = !info.exists()   ? QStringLiteral("no such file")
                            : !info.isFile() ? QStringLiteral("not a file")
                                             : QStringLiteral("it cannot be read");
        m_log.writeLog("!! Could not open " + path + ": " + why, false);
        return;
    }
    // Read up to the bound and one byte beyond, whatever size the file claims.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // The extra byte tells the cases apart: a file of exactly 1048576 bytes is opened, one of
    // 1048577 is refused.
    if (bytes.size() > kMaxFileBytes) {
        m_log.writeLog("!! " + path + " is larger than 1 MiB: not opened", false);
        return;
    }
    // Checked before the editor is touched, so a read that broke off midway cannot replace its
    // text with a fragment.
    if (file.error() != QFileDevice::NoError) {
        m_log.writeLog("!! Could not open " + path + ": " + file.errorString(), false);
        return;
    }
    m_lastPath = path;
    m_view.setConsoleText(consoleTextOfFile(bytes));
    // The size is that of the bytes read, before line breaks are folded: "A", CR LF, "B" counts as
    // 4 bytes though the editor receives 3 characters.
    m_log.writeLog("> Opened " + path + " (" + bytesText(bytes.size()) + ")", false);
}

void ConsoleFiles::saveAs()
{
    const QString suggested = m_lastPath.isEmpty() ? QLatin1String(kSuggestedName) : m_lastPath;
    const QString path =
        m_services.saveFile(QLatin1String(kSaveTitle), suggested, QLatin1String(kFilter));
    if (path.isEmpty())
        return;
    const QString text = withCrLf(m_view.consoleText());
    const QByteArray bytes = consoleBytes(text);
    SafeFileWriter writer(path);
    // The steps run in this order and the first failure skips the rest, so commit is reached after
    // a complete write.
    if (!writer.open() || !writer.write(bytes) || !writer.commit()) {
        m_log.writeLog("!! Could not save " + path + ": " + writer.errorString(), false);
        return;
    }
    m_lastPath = path;
    m_log.writeLog("> Saved " + path + " (" + bytesText(bytes.size()) + ")", false);
    // A character that is no byte went out as "?", as a send would have sent it.
    const qsizetype lost = bytes.count('?') - text.count(u'?');
    if (lost > 0)
        m_log.writeLog(QStringLiteral("!! %1 character(s) beyond U+00FF saved as \"?\"").arg(lost),
                       false);
}

} // namespace vorel
