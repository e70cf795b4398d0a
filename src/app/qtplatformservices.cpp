#include "app/qtplatformservices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include "platform/pause.h"

#include <cstdio>
#include <cstdlib>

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

} // namespace

void QtPlatformServices::information(const QString& title, const QString& text)
{
    QMessageBox::information(m_parent, title, text, QMessageBox::Ok);
}

bool QtPlatformServices::question(const QString& title, const QString& text)
{
    return QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtPlatformServices::questionDefaultNo(const QString& title, const QString& text)
{
    return QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtPlatformServices::inputBox(const QString& prompt, const QString& title,
                                     const QString& defaultAnswer)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultAnswer, &ok);
    return ok ? answer : QString();
}

QString QtPlatformServices::openFile(const QString& title, const QString& initialFolder,
                                     const QString& filter)
{
    return QFileDialog::getOpenFileName(m_parent, title, initialFolder, qtFilter(filter));
}

QString QtPlatformServices::saveFile(const QString& title, const QString& initialPath,
                                     const QString& filter)
{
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
