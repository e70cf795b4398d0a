#pragma once

namespace vorel {

struct Session;

// The fixed configuration of the serial port and the list of ports that really open.
class PortList {
public:
    explicit PortList(Session& session) : s(session) {}

    void configureComm();
    // Tries COM1 … COMmaxPort and lists those that open (and, lenient, those giving 8012).
    void scanCommPorts(int maxPort, bool lenient);

private:
    int probe(int port);
    void pass(int maxPort, bool accept8012);

    Session& s;
};

} // namespace vorel
