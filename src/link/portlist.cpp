/*
 * Finds out which numbered ports open and keeps the window's list and the log in step with the
 * answer. A scan empties the list, refreshes the port map, probes the numbers in rising order, and
 * only then writes the refusals it gathered on the way. A single device that appears later goes
 * through listIfItOpens instead, which leaves the rest of the list and the gathered refusals
 * alone. Both ways judge a failure with refusalOf and word it with refusalLine.
 */
#include "link/portlist.h"

#include "link/linkconstants.h"
#include "link/linkview.h"
#include "link/portmap.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorel {

using namespace link;

namespace {

// Port configuration applied once at start-up.
constexpr int kOutBufferSizeBytes = 2048;
constexpr int kHandshakingRtsCts = 2; // the handshaking mode number for RTS/CTS flow control
constexpr int kReceiveThresholdChars = 1;

} // namespace

Refusal refusalOf(int errorNumber, const QString& device)
{
    // A device that is gone has nothing the operator could put right, so it counts as no refusal
    // whatever the error number was.
    if (errorNumber == kErrNone || device.isEmpty() || !QFileInfo::exists(device))
        return Refusal::None;
#ifdef Q_OS_UNIX
    // Judged as the opening was: with the effective user's rights.
    const QByteArray path = QFile::encodeName(device);
    // The rights are looked at before the error number, so a device the user may not open reads as
    // NotAllowed even when the error was kErrPortInUse. errno has a meaning only after the call
    // has failed, hence the order of the two tests; any other failure falls through to the error
    // number.
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return Refusal::NotAllowed;
#endif
    return errorNumber == kErrPortInUse ? Refusal::InUse : Refusal::None;
}

QString refusalLine(int port, const QString& device, Refusal why, const QString& holder)
{
    // The device goes in last, so a percent sign in its path is not taken for a placeholder.
    const QString head = QStringLiteral("!! COM%1 (%2) ").arg(port).arg(device);
    switch (why) {
    case Refusal::NotAllowed:
        return head + QStringLiteral(
                          "is not allowed: add your user to the dialout group, then log in again");
    case Refusal::InUse:
        return head + (holder.isEmpty() ? QStringLiteral("is in use by another program") : holder);
    case Refusal::None:
        break;
    }
    return QString();
}

QString unusedEntryLine(const QString& entry, const QString& why)
{
    // Both texts go in with one call, so a "%2" inside the entry stays as it was written.
    return QStringLiteral("!! VOREL_PORTS entry \"%1\" not used: %2").arg(entry, why);
}

void PortList::reportUnusedEntries(int maxPort)
{
    const PortMap& map = m_port.portMap();
    for (const UnusedPortEntry& unused : map.unusedEntries())
        m_log.writeLog(unusedEntryLine(unused.entry, unused.why), false);
    const QMap<int, QString> named = map.namedEntries();
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        // With maxPort 16, an entry for COM20 is told that the wide scan reaches it, while one for
        // COM300 is told that no scan does.
        if (it.key() <= maxPort)
            continue;
        const QString why =
            it.key() > kWideMaxPort
                ? QStringLiteral("no scan reaches COM%1 (the widest ends at COM%2)")
                      .arg(it.key())
                      .arg(kWideMaxPort)
                : QStringLiteral("this scan ends at COM%1 (Shift+Refresh System scans to COM%2)")
                      .arg(maxPort)
                      .arg(kWideMaxPort);
        m_log.writeLog(unusedEntryLine(it.value(), why), false);
    }
}

void PortList::configureComm()
{
    m_port.setOutBufferSize(kOutBufferSizeBytes);
    m_port.setHandshaking(kHandshakingRtsCts);
    m_port.setRThreshold(kReceiveThresholdChars);
    m_port.setRtsEnable(true);
}

void PortList::logLockNotes()
{
    for (const QString& note : m_port.takeLockNotes())
        m_log.writeLog(note, false);
}

int PortList::probe(int port)
{
    // The port is closed while the list is made: each device is opened on its own, as a
    // device that appears is.
    int outcome = kErrNone;
    // A CommError becomes an outcome like any other, so one bad port does not end the scan; other
    // exceptions pass through.
    try {
        m_port.setCommPort(port);
        outcome = m_port.probeOnly(port);
    } catch (const CommError& e) {
        outcome = e.number();
    }
    logLockNotes();
    const Refusal why = refusalOf(outcome, m_port.portMap().devicePath(port));
    if (why != Refusal::None) {
        // The holder's text is stored now because the refusal lines are written only after all
        // ports have been probed. A second pass over the same port replaces both values.
        m_refused.insert(port, why);
        m_holders.insert(port, m_port.lockRefusal().refusal());
    }
    return outcome;
}

void PortList::pass(int maxPort, bool accept8012)
{
    for (int i = 1; i <= maxPort; ++i) {
        if (!m_only.isEmpty() && !m_only.contains(i))
            continue;
        const int outcome = probe(i);
        // A port listed on 8012 may also stand in m_refused, and is then both listed and named as
        // refused.
        if (outcome == kErrNone || (outcome == kErrDeviceNotOpen && accept8012))
            listFound(i);
    }
}

void PortList::listFound(int port)
{
    m_view.addPort(port, m_port.portMap().devicePath(port));
    m_log.writeLog(QStringLiteral("< COM%1 found!").arg(port), false);
}

void PortList::sayNotFollowing(const QString& why)
{
    m_log.writeLog(QStringLiteral("!! Devices plugged in or out are not followed (%1): "
                                  "Refresh System lists them")
                       .arg(why),
                   false);
}

bool PortList::stillOpens(int port)
{
    const int outcome = m_port.probeOnly(port);
    logLockNotes();
    return outcome == kErrNone;
}

bool PortList::listIfItOpens(int port, bool sayRefusal)
{
    // Opened beside the port, which may hold a link meanwhile.
    const int outcome = m_port.probeOnly(port);
    logLockNotes();
    const QString device = m_port.portMap().devicePath(port);
    // 8012 is enough only while the list is empty: of two such devices that appear in turn, the
    // first is listed and the second is not.
    if (outcome == kErrNone || (outcome == kErrDeviceNotOpen && m_view.listedPorts().isEmpty())) {
        listFound(port);
        return true;
    }
    const Refusal why = refusalOf(outcome, device);
    if (why != Refusal::None && sayRefusal)
        m_log.writeLog(refusalLine(port, device, why, m_port.lockRefusal().refusal()), false);
    return false;
}

void PortList::scanCommPorts(int maxPort, bool lenient)
{
    m_view.clearPorts();
    m_services.setHourglass(true);
    // Must come before the passes, which look up device paths in this map.
    m_port.portMap().refresh();
    m_refused.clear();
    m_holders.clear();

    pass(maxPort, lenient);
    // The strict pass found nothing, so every number is tried again with 8012 accepted. As the
    // list is still empty, no port can be entered twice.
    if (m_view.listedPorts().isEmpty() && !lenient)
        pass(maxPort, true);
    // Connect and Autodetect follow the list: usable exactly when it names a port.
    m_view.showNotConnected();
    if (m_view.listedPorts().isEmpty())
        m_log.writeLog(QStringLiteral("!! No commport found on your machine!"), false);
    else
        m_view.selectFirstPort();
    reportUnusedEntries(maxPort);
    // A port left out because the user may not open it, or because another program holds
    // it, is named after the scan's own lines, with what to do about it.
    for (auto it = m_refused.cbegin(); it != m_refused.cend(); ++it)
        m_log.writeLog(refusalLine(it.key(), m_port.portMap().devicePath(it.key()), it.value(),
                                   m_holders.value(it.key())),
                       false);
    m_services.setHourglass(false);
}

} // namespace vorel
