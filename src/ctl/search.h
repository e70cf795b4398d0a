#pragma once

#include "link/linkstate.h"
#include "link/serialport.h"

#include <QList>
#include <QString>

#include <functional>

namespace vorel::ctl {

// What the search met on the ports it tried.
struct SearchOutcome {
    QList<LinkSettings> found; // in port order, each with the settings that answered
    QList<int> inUse;          // held by another program
    QList<int> silent;         // no answer at any rate
};

// The autodetection's probes over every given port at once: each port tries the rates, the
// fastest first, until the printer answers the status request with its ready byte. Unlike
// the window's search it does not stop at the first printer: every port is searched to its
// end. `like` lends its port numbering and fixed configuration. Runs the calling thread's
// event loop until every port has finished or `stopped` says so.
SearchOutcome searchPrinters(SerialPort& like, const QList<int>& ports,
                             const QList<qint32>& ratesFastestFirst, const LineSettings& line,
                             int timeoutMs, const std::function<bool()>& stopped);

// The ports the window's scan tries: the devices present, the entries of VOREL_PORTS (a
// Windows name such as COM1 is not seen as present until it opens), and on Windows without
// VOREL_PORTS COM1 to COM16; in increasing order.
QList<int> candidatePorts(const PortMap& map);

// The baud rates the window lists, the fastest first.
QList<qint32> searchRates();

// A port as the ports command shows it.
struct PortReport {
    int port = 0;
    QString device;
    QString byId;   // its name in the by-id folder, when it has one
    QString reason; // why it cannot be used; empty when it opens
};
QList<PortReport> reportPorts(SerialPort& like);

// The process that holds `device` open besides this one: "PID 1234 (name)"; empty when
// none is found.
QString holderOf(const QString& device);

} // namespace vorel::ctl
