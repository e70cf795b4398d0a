#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vorel {

// Everything the program asks of the desktop besides its own window: dialogs, the clock,
// sleeping, the mouse pointer and ending the program. The program uses the Qt implementation;
// tests answer the dialogs from a script and fix the time.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // A modal box with the information icon and one OK button.
    virtual void information(const QString& title, const QString& text) = 0;
    // A modal box with the question icon and the buttons Yes and No; true only for Yes.
    virtual bool question(const QString& title, const QString& text) = 0;
    // The same box for a question whose Yes deletes something: No is its default button, so
    // Enter alone never deletes. Services whose dialogs have no default button (scripted
    // answers) may leave it to question().
    virtual bool questionDefaultNo(const QString& title, const QString& text)
    {
        return question(title, text);
    }
    // A one-line input box with a default answer; an empty text when cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title,
                             const QString& defaultAnswer) = 0;
    // A file-open dialog. The chosen file's path as the system's bytes (a name that is not
    // valid UTF-8 stays the name of its file); empty when cancelled.
    virtual QByteArray openFile(const QString& title, const QString& initialFolder,
                                const QString& filter) = 0;
    // A file-save dialog starting at initialPath (a path, or a name alone, offered in the
    // user's folder); the filter as for openFile. The chosen path, or an empty text when
    // cancelled. The dialog asks before a chosen file that exists is replaced.
    virtual QString saveFile(const QString& title, const QString& initialPath,
                             const QString& filter) = 0;
    // The local date and time.
    virtual QDateTime now() = 0;
    // A blocking sleep: no events run meanwhile.
    virtual void sleepMs(int ms) = 0;
    // A pause of `ms` milliseconds during which the window's events run (painting, keys, the
    // accessibility interface, timers, the serial port's notifications) without spinning.
    // The caller keeps its own meaning: it starts no operator action and writes nothing
    // meanwhile, and it looks afterwards whether the port was closed in the pause.
    virtual void pauseMs(int ms) = 0;
    // The hourglass pointer on (true) or back to the default (false).
    virtual void setHourglass(bool on) = 0;
    // Ends the program at once; the window has already been closed.
    virtual void exitProgram() = 0;
};

// The hourglass pointer for as long as the object lives (an exchange that the operator waits
// for, however it ends).
class BusyPointer {
public:
    explicit BusyPointer(PlatformServices& services) : m_services(services)
    {
        m_services.setHourglass(true);
    }
    ~BusyPointer() { m_services.setHourglass(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    PlatformServices& m_services;
};

} // namespace vorel
