#pragma once

namespace vorel {

struct Session;

// The search for a printer over every listed port and baud rate.
class Autodetect {
public:
    explicit Autodetect(Session& session) : s(session) {}

    void start(); // the Autodetect button
    void stop();  // the Stop search button

private:
    Session& s;
};

} // namespace vorel
