#include "app/qtplatformservices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

#include "platform/eventloop.h"

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace vorel {

namespace {

// The filter comes as descriptions and patterns joined by "|" ("TTF Files|*.ttf");
// the Qt dialog wants "TTF Files (*.ttf)", several joined by ";;".
QString qtFilter(const QString& filter)
{
    QStringList qtFilters;
    const QStringList parts = filter.split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        qtFilters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return qtFilters.isEmpty() ? filter : qtFilters.join(";;");
}

// Whether something exists at the system path `path` (a link counts as itself).
bool namesAFile(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
#else
    return QFileInfo::exists(QFile::decodeName(path));
#endif
}

} // namespace

QByteArray localFilePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
        // A file on another host keeps the form Qt gives it ("//host/path"). On Windows names are
        // Unicode already and the URL's path has a drive ("/C:/…"): Qt's own form is the name.
#ifdef Q_OS_WIN
    return QFile::encodeName(url.toLocalFile());
#else
    if (!url.host().isEmpty())
        return QFile::encodeName(url.toLocalFile());
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
#endif
}

QByteArray systemPathOf(const QString& path)
{
    QByteArray plain = QFile::encodeName(path);
    if (path.isEmpty() || !path.contains(QChar::ReplacementCharacter))
        return plain;
#ifdef Q_OS_UNIX
    if (namesAFile(plain))
        return plain;
    const QFileInfo shown(path);
    const QByteArray folder = systemPathOf(shown.absolutePath());
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr)
        return plain;
    QByteArray found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (QFile::decodeName(name) == shown.fileName()) {
            found = name;
            ++matches;
        }
    }
    ::closedir(dir);
    if (matches != 1)
        return plain;
    return folder.endsWith('/') ? folder + found : folder + '/' + found;
#else
    return plain;
#endif
}

void QtPlatformServices::information(const QString& title, const QString& text)
{
    // The box QMessageBox::information builds, in its order; its text is laid out while the
    // icon theme may still be read, and its icons are looked up after.
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, m_parent);
    beforeIcons();
    box.setIcon(QMessageBox::Information);
    box.addButton(QMessageBox::Ok);
    box.exec();
}

bool QtPlatformServices::question(const QString& title, const QString& text)
{
    beforeIcons();
    return QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtPlatformServices::questionDefaultNo(const QString& title, const QString& text)
{
    beforeIcons();
    return QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtPlatformServices::inputBox(const QString& prompt, const QString& title,
                                     const QString& defaultAnswer)
{
    beforeIcons();
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultAnswer, &ok);
    return ok ? answer : QString();
}

QByteArray QtPlatformServices::openFile(const QString& title, const QString& initialFolder,
                                        const QString& filter)
{
    beforeIcons();
    const QUrl chosen = QFileDialog::getOpenFileUrl(
        m_parent, title, QUrl::fromLocalFile(initialFolder), qtFilter(filter), nullptr, {},
        QStringList{QStringLiteral("file")});
    if (chosen.isEmpty())
        return {};
    // A desktop's own dialog hands over the name's bytes in the URL; Qt's dialog shows them
    // as text, and the file is found again by that text.
    QByteArray path = localFilePath(chosen);
    if (namesAFile(path))
        return path;
    return systemPathOf(chosen.toLocalFile());
}

QString QtPlatformServices::saveFile(const QString& title, const QString& initialPath,
                                     const QString& filter)
{
    beforeIcons();
    // Over the window it was asked from (the line monitor has a Save of its own); a name
    // alone is offered in the user's folder.
    QWidget* active = QApplication::activeWindow();
    return QFileDialog::getSaveFileName(active != nullptr ? active : m_parent, title,
                                        QDir::home().filePath(initialPath), qtFilter(filter));
}

QDateTime QtPlatformServices::now()
{
    return QDateTime::currentDateTime();
}

void QtPlatformServices::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms > 0 ? ms : 0));
}

void QtPlatformServices::pauseMs(int ms)
{
    pauseWithEvents(ms);
}

void QtPlatformServices::setHourglass(bool on)
{
    // Nested operations each show and restore the pointer; only the outermost restore counts.
    if (on) {
        if (m_hourglassDepth++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_hourglassDepth > 0 && --m_hourglassDepth == 0) {
        QApplication::restoreOverrideCursor();
    }
}

void QtPlatformServices::exitProgram()
{
    // Quit may be chosen while an operation waits inside the event loop; the program ends
    // here without returning to it. The port has been closed by the window's close event and
    // nothing is kept between runs.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace vorel
