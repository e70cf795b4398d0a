#pragma once

#include "app/platformservices.h"
#include "app/recordertap.h"
#include "autodetect/autodetect.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkstate.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "monitor/linerecorder.h"
#include "printer/console.h"
#include "printer/memorycommands.h"
#include "printer/printerinfo.h"
#include "printer/statusdecode.h"
#include "printer/statusreports.h"
#include "printer/upload.h"

#include "ui_mainwindow.h"

#include <QTimer>

class QWidget;

namespace vorel {

// Everything one window works with: its controls, the platform services, the shared link
// state, the serial port and the line monitor's record of its traffic, the log, the timeout
// timer and the subsystems that act on them. Owned by the window; every subsystem is handed
// the session and reaches the others here.
struct Session {
    Session(Ui::frm_main& form, QWidget& win, PlatformServices& platform)
        : ui(form), window(win), services(platform), log(*form.txt_log, platform, decodeReport)
    {
        port.setWireTap(&recorderTap);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Ui::frm_main& ui;
    QWidget& window;
    PlatformServices& services;
    LinkState state;
    // The line monitor's record, from start-up on, of everything the port sends and takes;
    // it outlives the port, which still reports its closing when it goes.
    LineRecorder recorder{[this] { return services.now().toMSecsSinceEpoch(); }};
    RecorderTap recorderTap{recorder};
    SerialPort port;
    EventLog log;
    QTimer timer1;

    Exchange exchange{*this};
    PortList portList{*this};
    Connection connection{*this};
    PrinterInfo printerInfo{*this};
    StatusReports statusReports{*this};
    Console console{*this};
    Upload upload{*this};
    MemoryCommands memory{*this};
    Autodetect autodetect{*this};

    // Operator actions in progress (a click, a key, a drop); while one runs, another that
    // would start an exchange is refused.
    int actionDepth = 0;
};

} // namespace vorel
