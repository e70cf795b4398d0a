#pragma once

namespace vorel {

struct Session;

// The search for a printer over every listed port and baud rate: the Autodetect button, the
// scan itself and the Stop search button.
class Autodetect {
public:
    explicit Autodetect(Session& session) : s(session) {}

    void start(); // the Autodetect button
    void stop();  // the Stop search button

    // Tries every listed port at every listed rate, the fastest first, until a printer answers
    // the status request with its ready byte. 1: found, the port left open with that pair;
    // 0: nothing answered, the port closed; 2: stopped by the operator, the port closed.
    int autodetectBoca();

private:
    // The port and baud-rate lists show the pair that answered.
    void showFoundLink();
    // Timer1 stopped and its flags reset, as the scan leaves them after a find or a stop.
    void resetTimer();
    // The pointer back to the default, if this search still holds the hourglass.
    void releaseHourglass();
    // Connect, Refresh System and Autodetect usable again, the Stop button hidden.
    void showIdleButtons();

    Session& s;
    bool m_hourglass = false; // the hourglass shown by start() is still on
    bool m_scanning = false;  // autodetectBoca is running (possibly after a stop)
};

} // namespace vorel
