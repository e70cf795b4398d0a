#pragma once

namespace vorel {

struct Session;

// The receive handler: what the printer sends by itself while no exchange runs is collected
// for about 600 ms and logged as one printer report.
class StatusReports {
public:
    explicit StatusReports(Session& session) : s(session) {}

    // The serial port's receive event with its event code.
    void onCommEvent(int code);

private:
    Session& s;
};

} // namespace vorel
