#pragma once

#include "platform/eventloop.h"
#include "platform/platformservices.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>

namespace vorel::test {

// Platform services for tests: a clock that stands where the test sets it, dialogs answered
// from scripts given in advance, and a record of everything the code under test asked for.
class FakePlatform : public PlatformServices {
public:
    // What now() returns.
    QDateTime clock = QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0));
    // Answers of question(), used in order; No once the list is used up.
    QList<bool> questionAnswers;
    // Answers of inputBox() and openFile(), used in order; empty (cancelled) once used up.
    QStringList inputAnswers;
    QStringList openFileAnswers;
    // Answers of openFile() given as the system's bytes of a path, used before openFileAnswers.
    QList<QByteArray> openFileSystemAnswers;
    // Answers of saveFile(), used in order; empty (cancelled) once used up.
    QStringList saveFileAnswers;

    // Every box shown, as "title|text" (inputBox: "title|prompt|default answer";
    // openFile: "title|initial folder|filter"; saveFile: "title|initial path|filter").
    QStringList questionsAsked;
    // For each question, in the same order: whether No was its default button.
    QList<bool> questionDefaultsNo;
    QStringList informations;
    QStringList inputsAsked;
    QStringList openFilesAsked;
    // saveFile: "title|initial path|filter".
    QStringList saveFilesAsked;
    // Run inside every dialog (question, input box, file dialog) before it is answered, as the
    // operator's time in front of it: a test can let a window take the focus meanwhile.
    std::function<void()> whileAsking;
    // Every sleep asked for, in milliseconds.
    QList<int> sleeps;
    // Every pause asked for (the window's events run meanwhile), in milliseconds.
    QList<int> pauses;
    // Run once at the start of every pause, inside it: what the operator does meanwhile.
    std::function<void()> whilePausing;
    bool exited = false;
    // +1 for each hourglass on, -1 for each back to default.
    int hourglassDepth = 0;

    void information(const QString& title, const QString& text) override
    {
        informations << title + '|' + text;
    }
    bool question(const QString& title, const QString& text) override
    {
        questionsAsked << title + '|' + text;
        questionDefaultsNo << m_nextDefaultNo;
        m_nextDefaultNo = false;
        if (whileAsking)
            whileAsking();
        return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
    }
    // The same box with No as its default: recorded, then asked through question(), so that
    // a platform built on this one sees every question there.
    bool questionDefaultNo(const QString& title, const QString& text) override
    {
        m_nextDefaultNo = true;
        return question(title, text);
    }
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override
    {
        inputsAsked << title + '|' + prompt + '|' + defaultAnswer;
        if (whileAsking)
            whileAsking();
        return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
    }
    QByteArray openFile(const QString& title, const QString& initialFolder,
                        const QString& filter) override
    {
        openFilesAsked << title + '|' + initialFolder + '|' + filter;
        if (whileAsking)
            whileAsking();
        if (!openFileSystemAnswers.isEmpty())
            return openFileSystemAnswers.takeFirst();
        return openFileAnswers.isEmpty() ? QByteArray()
                                         : QFile::encodeName(openFileAnswers.takeFirst());
    }
    QString saveFile(const QString& title, const QString& initialPath,
                     const QString& filter) override
    {
        saveFilesAsked << title + '|' + initialPath + '|' + filter;
        if (whileAsking)
            whileAsking();
        return saveFileAnswers.isEmpty() ? QString() : saveFileAnswers.takeFirst();
    }
    QDateTime now() override { return clock; }
    // A real sleep, so that code which waits on the clock of the operating system still does.
    void sleepMs(int ms) override
    {
        sleeps << ms;
        if (ms > 0) {
            QThread::msleep(ulong(ms));
        }
    }
    // A real pause with the event loop turning, as the program's own.
    void pauseMs(int ms) override
    {
        pauses << ms;
        if (whilePausing)
            QTimer::singleShot(0, whilePausing);
        pauseWithEvents(ms);
    }
    void setHourglass(bool on) override { hourglassDepth += on ? 1 : -1; }
    void exitProgram() override { exited = true; }

private:
    bool m_nextDefaultNo = false;
};

} // namespace vorel::test
