#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vorel {

// Orders device names as a person would: a run of digits counts by its value, so ttyS2 comes
// before ttyS10; leading zeros do not change the value. Of names that differ only in leading
// zeros the one with fewer comes first (ttyS1 before ttyS01), so the order is total and a
// port's number does not depend on the order in which the system lists its devices.
bool naturalLess(const QString& a, const QString& b);

// An entry of VOREL_PORTS that gives no port: the entry as written, and why.
struct UnusedPortEntry {
    QString entry;
    QString why;
    bool operator==(const UnusedPortEntry&) const = default;
};

// Which device is COMn. With VOREL_PORTS set ("1=/dev/pts/3,2=/dev/ttyUSB0") exactly those
// numbers exist; otherwise COM1, COM2 … are the serial devices of the machine in natural name
// order (on Windows COMn is COMn).
class PortMap {
public:
    // Reads the environment and the machine's devices again.
    void refresh();
    // The device behind port n; empty when there is none.
    QString devicePath(int n) const;
    // The VOREL_PORTS entries that give no port at all (no number, no device, a number given
    // again later), in the order they are met.
    QList<UnusedPortEntry> unusedEntries() const;
    // The port numbers that VOREL_PORTS names, with the entry that names each (empty without
    // VOREL_PORTS).
    QMap<int, QString> namedEntries() const;

private:
    bool m_fromEnvironment = false;
    QStringList m_devices; // index n - 1
    QMap<int, QString> m_mapped;
    QMap<int, QString> m_entries; // the entry that gave each mapped port
    QList<UnusedPortEntry> m_unused;
    bool m_loaded = false;
};

} // namespace vorel
