#pragma once

#include <QDeadlineTimer>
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

// Which device is COMn. With VOREL_PORTS set ("1=/dev/pts/3,2=/dev/ttyUSB0") its paths are
// the devices, each first known by its number there; otherwise the serial devices of the
// machine are numbered COM1, COM2 … in natural name order when first seen (on Windows COMn is
// COMn).
//
// A number belongs to one device for the whole run: a device that goes and comes back gets
// its number again, even under another name, when it has a name in the by-id folder
// (/dev/serial/by-id); a device never seen before takes the lowest number no device holds.
class PortMap {
public:
    // Reads the environment and the devices present again; numbers already given are kept.
    void refresh();
    // The device behind port n: the present one, or with VOREL_PORTS the entry's path while
    // no other number holds it; empty when there is none.
    QString devicePath(int n) const;
    // Whether a device is present behind port n (as the last refresh found).
    bool isPresent(int n) const;
    // The port numbers with a device present, in increasing order.
    QList<int> presentPorts() const;
    // What tells the device that holds port n from every other for the run (its by-id name
    // where it has one); empty when no device ever held n.
    QString identityOf(int n) const;
    // The port number `identity` holds; 0 when none.
    int numberOf(const QString& identity) const;
    // The paths by which a change of the device behind port n shows in a watched folder: the
    // path, the node it leads to and its by-id names.
    QStringList namesOf(int n) const;
    // The VOREL_PORTS entries that give no port at all (no number, no device, a number given
    // again later), in the order they are met.
    QList<UnusedPortEntry> unusedEntries() const;
    // The port numbers that VOREL_PORTS names, with the entry that names each (empty without
    // VOREL_PORTS).
    QMap<int, QString> namedEntries() const;

    // Whether a device node is held back, without a number, while its by-id name may still
    // come; and the milliseconds until the first of them is numbered anyway (-1: none).
    bool holding() const { return !m_held.isEmpty(); }
    qint64 holdLeftMs() const;
    // How long a node waits for its by-id name; tests that look past the wait set 0.
    void setNameWaitMs(int ms) { m_nameWaitMs = ms; }

    // The folder of by-id names; tests put a folder of their own in its place.
    void setByIdFolder(const QString& folder) { m_byIdFolder = folder; }
    const QString& byIdFolder() const { return m_byIdFolder; }
    // The folders in which a device that appears or vanishes leaves a trace.
    QStringList watchFolders() const;

private:
    struct Candidate {
        int preferred = 0; // the number VOREL_PORTS gives it; 0: none
        QString path;
        QString identity;
    };
    void ensureLoaded() const;
    QList<Candidate> candidates() const;
    // Node (canonical path) → by-id link path, read from the by-id folder.
    QMap<QString, QString> byIdLinks() const;
    // Whether a device holds number n for the run.
    bool isHeld(int n) const;
    int lowestFree() const;

    bool m_loaded = false;
    bool m_fromEnvironment = false;
    QString m_byIdFolder = QStringLiteral("/dev/serial/by-id");
    QMap<int, QString> m_entries;    // VOREL_PORTS: number → path
    QMap<int, QString> m_entryTexts; // the entry, as written, that gave each number
    QList<UnusedPortEntry> m_unused;
    QMap<QString, int> m_numbers;         // identity → number, for the run
    QMap<int, QString> m_present;         // number → path of the device present
    QMap<int, QString> m_byIdOf;          // number → by-id link path of the device present
    int m_nameWaitMs = -1;                // -1: link::kDeviceNameWaitMs
    QMap<QString, QDeadlineTimer> m_held; // path → when it is numbered without a by-id name
};

} // namespace vorel
