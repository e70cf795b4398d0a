#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vorel {

// The program ended by a signal (SIGTERM at log-out or from kill, SIGHUP when its terminal
// goes, SIGINT from Ctrl+C) ends as Quit ends it: `quit` runs in the event loop, with the
// signal's number. The handler itself only writes the number into a pipe that the event loop
// watches. While it lives it holds those three signals; afterwards they do what they did.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    void onSignal();

    std::function<void(int)> m_quit;
    QSocketNotifier* m_notifier = nullptr;
};

// Run before the application object is made: when the window system cannot be reached (no
// display), the program says so in one line on its error output and ends with status 1,
// instead of aborting. noDisplayCheckDone() ends the watch once the application is made.
void checkForDisplay();
void noDisplayCheckDone();

} // namespace vorel
