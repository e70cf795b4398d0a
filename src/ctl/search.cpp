/*
 * Finds printers on serial ports and tells why a port cannot be used. candidatePorts makes the
 * list of port numbers that reportPorts walks and that a caller can hand to searchPrinters along
 * with searchRates. The search runs one PortProbe per port, all at once on the calling thread's
 * event loop, and their callbacks write into a shared vector of states. reportPorts instead tries
 * the ports one after another and asks holderOf who has a busy one.
 */
#include "ctl/search.h"

#include "autodetect/portprobe.h"
#include "link/linkconstants.h"
#include "link/portlist.h"
#include "platform/eventloop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#include <memory>
#include <vector>

namespace vorel::ctl {

QList<int> candidatePorts(const PortMap& map)
{
    QList<int> ports = map.presentPorts();
    const QMap<int, QString> named = map.namedEntries();
    // A named entry counts only when it has a device path, and a number already present is not
    // added twice: present 1 and 4 with usable entries 2 and 4 give 1, 2, 4.
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        if (!ports.contains(it.key()) && !map.devicePath(it.key()).isEmpty())
            ports << it.key();
#ifdef Q_OS_WIN
    if (named.isEmpty())
        for (int n = 1; n <= link::kDefaultMaxPort; ++n)
            if (!ports.contains(n))
                ports << n;
#endif
    std::sort(ports.begin(), ports.end());
    return ports;
}

QList<qint32> searchRates()
{
    return {link::kLineSpeeds.rbegin(), link::kLineSpeeds.rend()};
}

SearchOutcome searchPrinters(SerialPort& like, const QList<int>& ports,
                             const QList<qint32>& ratesFastestFirst, const LineSettings& line,
                             int timeoutMs, const std::function<bool()>& stopped)
{
    struct PortState {
        bool finished = false;
        ScanTimeline::Attempt last;
    };
    // Sized once and not resized afterwards, so slot i stays with ports[i] and the callbacks can
    // write to it throughout the search.
    std::vector<PortState> states(std::size_t(ports.size()));
    QElapsedTimer clock;
    clock.start();
    // The inputs read the clock through a reference; it is declared before the probes so that it
    // outlives them.
    const PortProbe::Inputs inputs{
        [line] { return line; },
        [timeoutMs] { return timeoutMs; },
        [&clock] { return clock.elapsed(); },
    };
    std::vector<std::unique_ptr<PortProbe>> probes;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        probes.push_back(std::make_unique<PortProbe>(
            ports[i], ratesFastestFirst, like, inputs,
            [&states, i](const ScanTimeline::Attempt& attempt, bool last) {
                PortState& state = states[std::size_t(i)];
                state.last = attempt;
                // Once set, finished stays set, whatever a later report says.
                state.finished = state.finished || last;
            }));
        if (ratesFastestFirst.isEmpty())
            states[std::size_t(i)].finished = true;
    }
    for (auto& probe : probes)
        probe->start();
    const auto allFinished = [&] {
        for (const PortState& state : states)
            if (!state.finished)
                return false;
        return true;
    };
    // The stop is looked at now and then even when no probe has anything to report.
    QTimer look;
    look.start(50);
    // An empty port list ends the loop before its first turn. With an empty `stopped`, only the
    // probes can end it.
    while (!allFinished() && !(stopped && stopped()))
        turnEventLoop(EventTurn::UntilEvent);
    for (auto& probe : probes)
        probe->stop();

    SearchOutcome outcome;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const PortState& state = states[std::size_t(i)];
        // Only a finished port is judged by its last attempt. One cut short by the stop goes to
        // silent, so each port lands in exactly one list.
        if (state.finished && state.last.kind == ScanTimeline::Kind::Answer)
            outcome.found << state.last.pair;
        else if (state.finished && state.last.kind == ScanTimeline::Kind::InUse)
            outcome.inUse << ports[i];
        else
            outcome.silent << ports[i];
    }
    return outcome;
}

// Looks through the open descriptors that /proc lists for the other processes. A process whose fd
// folder this user may not read shows no entries and is passed over, so an empty result does not
// prove that nobody holds the device.
QString holderOf(const QString& device)
{
#ifdef Q_OS_LINUX
    // The links in /proc name the device node itself, so a by-id link has to be resolved before
    // comparing. A device that is gone gives an empty path.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const qint64 self = QCoreApplication::applicationPid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number || id == self)
            continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
            if (fd.symLinkTarget() != target)
                continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            QString name;
            // The process may have ended meanwhile; then the PID stands alone.
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromLocal8Bit(comm.readAll()).trimmed();
            return name.isEmpty() ? QStringLiteral("PID %1").arg(id)
                                  : QStringLiteral("PID %1 (%2)").arg(id).arg(name);
        }
    }
#else
    Q_UNUSED(device);
#endif
    return {};
}

QList<PortReport> reportPorts(SerialPort& like)
{
    PortMap& map = like.portMap();
    QList<PortReport> reports;
    for (const int n : candidatePorts(map)) {
        PortReport report;
        report.port = n;
        report.device = map.devicePath(n);
        for (const QString& name : map.namesOf(n))
            if (name.startsWith(map.byIdFolder() + QLatin1Char('/')))
                report.byId = QFileInfo(name).fileName();
        const int outcome = like.probeOnly(n);
        // A name the system does not know (COM9 on a machine with two ports) is no port.
        if (outcome == link::kErrNoSuchPort && !map.isPresent(n))
            continue;
        switch (refusalOf(outcome, report.device)) {
        case Refusal::InUse: {
            const QString holder = holderOf(report.device);
            report.reason = holder.isEmpty() ? QStringLiteral("in use by another program")
                                             : QStringLiteral("in use by ") + holder;
            break;
        }
        case Refusal::NotAllowed:
            report.reason = QStringLiteral(
                "no permission: add your user to the dialout group, then log in again");
            break;
        // None also covers errors that refusalOf puts in no other class. They need a reason here,
        // because an empty one means that the port opens.
        case Refusal::None:
            if (outcome != link::kErrNone)
                report.reason = QStringLiteral("does not open (error %1)").arg(outcome);
            break;
        }
        reports << report;
    }
    return reports;
}

} // namespace vorel::ctl
