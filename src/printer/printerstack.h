#pragma once

#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkstate.h"
#include "link/linkview.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "log/logview.h"
#include "platform/platformservices.h"
#include "printer/console.h"
#include "printer/memorycommands.h"
#include "printer/printeridentity.h"
#include "printer/printerinfo.h"
#include "printer/printersession.h"
#include "printer/printerview.h"
#include "printer/statusreports.h"
#include "printer/upload.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace vorel {

// Everything one printer is worked with: the link's state, the printer's identity, the serial
// port, the log, the timeout timer (Timer1) and the subsystems that act on them, wired to each
// other. The window's session and vorelctl's context for one printer are each built on one; the
// views, the log's pane and the platform services are theirs and outlive it. A wire tap set on
// the port is its owner's too: the port no longer reports to it once this is destroyed.
struct PrinterStack {
    PrinterStack(LogView& logView, PlatformServices& services, ReportDecoder decode,
                 LinkView& linkView, PrinterView& printerView);
    ~PrinterStack();
    PrinterStack(const PrinterStack&) = delete;
    PrinterStack& operator=(const PrinterStack&) = delete;

    // What the printer sends by itself goes to the status reports; until this is called it is
    // left in the port.
    void hearReports();
    // Runs `work` to its end: a port error or any other exception that ends it is logged with
    // the catch-all line, save the end of an exchange by a close (Disconnect, Quit), which
    // was logged as it happened.
    void runLogged(const std::function<void()>& work);

    LinkState state;
    PrinterIdentity identity;
    SerialPort port;
    EventLog log;
    QTimer timer1;

    Exchange exchange;
    PortList portList;
    Connection connection;
    PrinterInfo printerInfo;
    PrinterSession printerSession;
    StatusReports statusReports;
    Console console;
    Upload upload;
    MemoryCommands memory;

private:
    // The context of the stack's connections, made last and so gone first: no signal of the
    // port or the timer reaches a subsystem that is being destroyed.
    QObject m_wiring;
};

} // namespace vorel
