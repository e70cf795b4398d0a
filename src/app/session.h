#pragma once

#include "app/recordertap.h"
#include "app/windowview.h"
#include "autodetect/autodetect.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkstate.h"
#include "link/portlist.h"
#include "link/portwatch.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "log/logview.h"
#include "monitor/linerecorder.h"
#include "platform/platformservices.h"
#include "printer/console.h"
#include "printer/consolefiles.h"
#include "printer/memorycommands.h"
#include "printer/printeridentity.h"
#include "printer/printerinfo.h"
#include "printer/printersession.h"
#include "printer/statusdecode.h"
#include "printer/statusreports.h"
#include "printer/upload.h"

#include <QTimer>

namespace vorel {

// Everything one window works with: the platform services, the link's settings, the
// printer's identity, the serial port and the line monitor's record of its traffic, the log, the
// timeout timer and the subsystems that act on them. Owned by the window, which it sees only
// through `view`; each subsystem is handed just the parts it uses.
struct Session {
    Session(WindowView& window, LogView& logPane, PlatformServices& platform)
        : view(window), services(platform), log(logPane, platform, decodeReport)
    {
        port.setWireTap(&recorderTap);
        // The printer's identity goes with the link.
        connection.setClosedHandler([this] { identity = PrinterIdentity{}; });
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    WindowView& view;
    PlatformServices& services;
    LinkState state;
    PrinterIdentity identity;
    // The line monitor's record, from start-up on, of everything the port sends and takes;
    // it outlives the port, which still reports its closing when it goes.
    LineRecorder recorder{[this] { return services.now().toMSecsSinceEpoch(); }};
    RecorderTap recorderTap{recorder};
    SerialPort port;
    EventLog log;
    QTimer timer1;

    Exchange exchange{state, port, timer1, log};
    PortList portList{port, log, services, view};
    Connection connection{state, port, log, services, view, exchange, portList};
    PrinterInfo printerInfo{identity, exchange, log, view};
    PrinterSession printerSession{state, log, services, view, exchange, connection, printerInfo};
    StatusReports statusReports{exchange, port, log, printerSession};
    Console console{port, log, services, view, exchange, printerSession};
    ConsoleFiles consoleFiles{log, services, view};
    Upload upload{identity, port, log, services, view, exchange, printerSession};
    MemoryCommands memory{log, services, exchange, printerSession};
    // The window is the search's view as well as the link's.
    Autodetect autodetect{state,    port,       log,            services,   view, view,
                          exchange, connection, printerSession, printerInfo};
    // The port list following the devices that come and go, from the end of the start-up on.
    PortWatch portWatch{port, view, exchange, portList, connection};

    // Operator actions in progress (a click, a key, a drop); while one runs, another that
    // would start an exchange is refused.
    int actionDepth = 0;
};

} // namespace vorel
