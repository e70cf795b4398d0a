#include "link/portwatch.h"

#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/linkview.h"
#include "link/portlist.h"
#include "link/serialport.h"

#include <QList>

namespace vorel {

namespace {

bool named(const QSet<QString>& changed, const QStringList& names)
{
    for (const QString& name : names)
        if (changed.contains(name))
            return true;
    return false;
}

} // namespace

PortWatch::PortWatch(SerialPort& port, LinkView& view, Exchange& exchange, PortList& portList,
                     Connection& connection)
    : m_port(port), m_view(view), m_exchange(exchange), m_portList(portList),
      m_connection(connection)
{
    connect(&m_watch, &DeviceWatch::changed, this, &PortWatch::onChanged);
    m_retry.setSingleShot(true);
    m_retry.setInterval(link::kDeviceBusyRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &PortWatch::runPending);
    m_late.setSingleShot(true);
    m_late.setTimerType(Qt::PreciseTimer);
    connect(&m_late, &QTimer::timeout, this, &PortWatch::onLate);
    m_named.setSingleShot(true);
    m_named.setTimerType(Qt::PreciseTimer);
    connect(&m_named, &QTimer::timeout, this, [this] {
        m_pending.insert(QString());
        runPending();
    });
}

void PortWatch::start()
{
    if (!m_watch.watch(m_port.portMap().watchFolders()))
        m_portList.sayNotFollowing(m_watch.whyNotWatching());
}

void PortWatch::stop()
{
    m_watch.stop();
    m_retry.stop();
    m_late.stop();
    m_named.stop();
    m_pending.clear();
    m_notReady.clear();
}

bool PortWatch::settled() const
{
    return m_pending.isEmpty() && m_watch.settled() && m_notReady.isEmpty() &&
           !m_port.portMap().holding();
}

void PortWatch::onLate()
{
    // The devices that refused their first opening are looked at again.
    if (m_notReady.isEmpty())
        return;
    for (auto it = m_notReady.cbegin(); it != m_notReady.cend(); ++it) {
        const QStringList names = m_port.portMap().namesOf(it.key());
        m_pending.unite(QSet<QString>(names.cbegin(), names.cend()));
    }
    if (m_pending.isEmpty())
        m_pending.insert(QString());
    runPending();
}

void PortWatch::onChanged(const QSet<QString>& paths)
{
    m_pending.unite(paths);
    runPending();
}

void PortWatch::runPending()
{
    if (m_pending.isEmpty())
        return;
    // While an exchange waits (or an operator action runs, which the runner tells) the list
    // and the port are theirs.
    bool ran = false;
    if (!m_exchange.waiting()) {
        const auto work = [this] { follow(std::exchange(m_pending, {})); };
        if (m_runner)
            ran = m_runner(work);
        else {
            work();
            ran = true;
        }
    }
    if (!ran)
        m_retry.start();
}

void PortWatch::follow(const QSet<QString>& changed)
{
    PortMap& map = m_port.portMap();
    const QList<int> listedBefore = m_view.listedPorts();
    const QList<int> presentBefore = map.presentPorts();
    // Names of the listed devices as they were, to tell which of them changed.
    QHash<int, QStringList> namesBefore;
    for (const int n : listedBefore)
        namesBefore.insert(n, map.namesOf(n));
    map.refresh();

    LostLink& lost = m_connection.lostLink();
    const int lostPort = lost.pending ? map.numberOf(lost.identity) : 0;
    if (lost.pending && (!map.isPresent(lostPort) || named(changed, map.namesOf(lostPort)) ||
                         named(changed, namesBefore.value(lostPort))))
        lost.seenGone = true;

    const int openPort = m_port.isOpen() ? m_port.commPort() : 0;
    bool listChanged = false;
    for (const int n : listedBefore) {
        // Still there and not made again meanwhile: nothing to do.
        const bool gone = !map.isPresent(n);
        const bool remade = !gone && n != openPort && named(changed, namesBefore.value(n));
        if (!gone && !remade)
            continue;
        if (n == openPort) {
            // The connected device: the link ends as one whose port failed.
            m_port.markLost(QStringLiteral("COM%1 vanished").arg(n));
            continue;
        }
        // Made again, or its rights changed: it stays listed, without a line, while it
        // opens.
        if (!gone && m_portList.stillOpens(n))
            continue;
        m_view.removePort(n);
        listChanged = true;
    }

    // The lost link's device is back and nothing else holds the port: it is opened again.
    const bool reconnect =
        lost.pending && lost.seenGone && openPort == 0 && map.isPresent(lostPort);
    const QList<int> listed = m_view.listedPorts();
    for (const int n : map.presentPorts()) {
        if (listed.contains(n) || n == openPort || (reconnect && n == lostPort))
            continue;
        // A device present before that did not change is not opened again.
        if (presentBefore.contains(n) && !named(changed, map.namesOf(n)) && !m_notReady.contains(n))
            continue;
        // A device the system is still setting up (its rights, its name) may refuse the
        // first opening: it is tried again a little later, and only then said refused.
        const auto late = m_notReady.constFind(n);
        const bool lastTry = late != m_notReady.cend() && late->remainingTime() == 0;
        if (m_portList.listIfItOpens(n, lastTry)) {
            listChanged = true;
            m_notReady.remove(n);
        } else if (lastTry) {
            m_notReady.remove(n);
        } else if (!m_notReady.contains(n)) {
            m_notReady.insert(n, QDeadlineTimer(link::kDeviceLateMs, Qt::PreciseTimer));
        }
    }
    qint64 nextLook = -1;
    for (auto it = m_notReady.begin(); it != m_notReady.end();) {
        if (!map.isPresent(it.key()) || m_view.listedPorts().contains(it.key())) {
            it = m_notReady.erase(QMap<int, QDeadlineTimer>::const_iterator(it));
            continue;
        }
        const qint64 left = it->remainingTime();
        nextLook = nextLook < 0 ? left : qMin(nextLook, left);
        ++it;
    }
    if (nextLook >= 0 && !m_late.isActive())
        m_late.start(int(qMax<qint64>(1, nextLook)));
    // A node held back for its by-id name is numbered when the name comes (the watch sees
    // it) or, at the latest, when this fires.
    const qint64 named = map.holdLeftMs();
    if (named >= 0)
        m_named.start(int(qMax<qint64>(1, named)));
    if (reconnect) {
        if (m_connection.reopenLost(lostPort)) {
            if (!m_view.listedPorts().contains(lostPort))
                m_portList.listFound(lostPort);
            m_view.showChosenLink(lostPort, lost.settings.baudRate);
            if (m_resume)
                m_resume();
            return;
        }
        // It does not open as the link: it is a device that appeared (unless its locks
        // refused it, which the failed reconnect has said).
        if (m_port.lockRefusal().free() && !m_view.listedPorts().contains(lostPort) &&
            m_portList.listIfItOpens(lostPort))
            listChanged = true;
    }
    // Connect and Autodetect follow the list.
    if (listChanged && !m_port.isOpen()) {
        m_view.showNotConnected();
        if (listedBefore.isEmpty() && !m_view.listedPorts().isEmpty())
            m_view.selectFirstPort();
    }
}

} // namespace vorel
