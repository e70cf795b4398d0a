#pragma once

#include "platform/platformservices.h"
#include "autodetect/autodetect.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkstate.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "link/windowview.h"
#include "log/eventlog.h"
#include "printer/console.h"
#include "printer/memorycommands.h"
#include "printer/printerinfo.h"
#include "printer/statusdecode.h"
#include "printer/statusreports.h"
#include "printer/upload.h"

#include <QTimer>

class QTextEdit;

namespace vorel {

// Everything one window works with: the platform services, the shared link state, the
// serial port, the log, the timeout timer and the subsystems that act on them. Owned by the
// window, which it sees only through `view`; each subsystem is handed just the parts it uses.
struct Session {
    Session(WindowView& window, QTextEdit& logPane, PlatformServices& platform)
        : view(window), services(platform), log(logPane, platform, decodeReport)
    {
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    WindowView& view;
    PlatformServices& services;
    LinkState state;
    SerialPort port;
    EventLog log;
    QTimer timer1;

    Exchange exchange{state, port, timer1, log};
    PortList portList{port, log, services, view};
    PrinterInfo printerInfo{state, exchange, log, view};
    Connection connection{state, port, log, services, view, exchange, portList, printerInfo};
    StatusReports statusReports{state, port, log, services, connection};
    Console console{port, log, services, view, exchange, connection};
    Upload upload{state, port, log, services, view, exchange, connection};
    MemoryCommands memory{log, services, exchange, connection};
    Autodetect autodetect{state, port, timer1, log, services, view, exchange, connection,
                          printerInfo};

    // Operator actions in progress (a click, a key, a drop); while one runs, another that
    // would start an exchange is refused.
    int actionDepth = 0;
};

} // namespace vorel
