#include "autodetect/autodetect.h"

#include "autodetect/portprobe.h"
#include "autodetect/scantimeline.h"
#include "autodetect/searchview.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/linkview.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/eventloop.h"
#include "platform/platformservices.h"
#include "printer/printerinfo.h"
#include "printer/printersession.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

namespace vorel {

namespace {

// What autodetectBoca returns.
constexpr int kResultNoneFound = 0;
constexpr int kResultFound = 1;
constexpr int kResultStopped = 2;

} // namespace

void Autodetect::start()
{
    // One scan at a time: a scan that was stopped may still be waiting for its last probe.
    if (m_scanning)
        return;
    // Asked before the question: while the box is up the window's focus is in the box, and
    // comes back to this button when the box has gone.
    const bool focused = m_searchView.hasSearchFocus(SearchView::SearchButton::Autodetect);
    if (m_port.isOpen()) {
        const QString text = "COM" + QString::number(m_port.commPort()) +
                             " is open, autodetecting a boca will close it." + "\r\n" + "Continue?";
        if (!m_services.question(QStringLiteral("Closing opened commport?"), text))
            return;
        m_connection.closeConnection();
    }

    m_services.setHourglass(true);
    m_hourglass = true;
    m_searchView.showSearching();
    // The keyboard focus goes with the search: to Stop while it runs, back to Autodetect after.
    if (focused)
        m_searchView.giveSearchFocus(SearchView::SearchButton::StopSearch);
    setSearchRunning(true);
    m_log.writeLog(QStringLiteral("> Autodetection started"), false);

    m_scanning = true;
    const int result = autodetectBoca();
    m_scanning = false;

    if (result == kResultFound) {
        const LinkSettings& ls = m_state.settings;
        // The pointer stays busy while the printer's information is read below.
        setSearchRunning(false);
        m_log.writeLog(QStringLiteral("> BOCA found!"), false);
        m_log.writeLog("> Connected on COM" + QString::number(ls.commPort), false);
        m_view.setPrinterTabs(true);
        m_view.showConnected(ls);
        // The lists show the link in use, so that a later Connect uses it too.
        m_view.showChosenLink(ls.commPort, ls.baudRate);
        try {
            m_printerInfo.gatherBocaSettings();
        } catch (const CommError& e) {
            // As after Refresh: the triage reports the error and closes a lost link.
            if (m_printerSession.triage(e.number(), e.message()) == PrinterSession::kVerifyTimedOut)
                m_log.writeLog(timeoutLine(m_state.settings), false);
        }
        releaseHourglass();
    } else if (result == kResultNoneFound) {
        releaseHourglass();
        setSearchRunning(false);
        m_view.showNotConnected();
        m_log.writeLog(QStringLiteral("> No Boca has been found!"), false);
    }
    // Stopped: the Stop button has already put the window back and logged it.
    if (focused)
        m_searchView.giveSearchFocus(SearchView::SearchButton::Autodetect);
}

void Autodetect::stop()
{
    if (!m_searchRunning)
        return; // no search to stop (a late click)
    if (m_search != nullptr)
        stopSearch(*m_search);
    setSearchRunning(false);
    releaseHourglass();
    const bool focused = m_searchView.hasSearchFocus(SearchView::SearchButton::StopSearch);
    m_view.showNotConnected();
    if (focused)
        m_searchView.giveSearchFocus(SearchView::SearchButton::Autodetect);
    m_log.writeLog(QStringLiteral("> Autodetection stopped"), false);
}

struct Autodetect::Search {
    explicit Search(int ports) : timeline(ports) {}
    ScanTimeline timeline;
    QElapsedTimer clock;
    // Last, so that the probes go first: they report into the timeline and read the clock.
    std::vector<std::unique_ptr<PortProbe>> probes;
    qsizetype written = 0; // lines of timeline.linesBy() already in the log
    bool stopped = false;
    bool abandoned = false; // the window closed
    // Opening and closing a port take and let go of its lock files and flock, a few
    // milliseconds each (tens on a busy disk): for every port at once that held the window
    // for most of a tenth of a second. The probes start one per turn of the event loop, and
    // the ports are let go one per turn, the probe's index queued here. Last, since it starts
    // the probes.
    QTimer stepper;
    std::size_t started = 0;
    std::deque<std::size_t> releases;

    void startProbes()
    {
        for (auto& probe : probes)
            probe->setReleasedByCaller(true);
        stepper.setInterval(0);
        QObject::connect(&stepper, &QTimer::timeout, &stepper, [this] { step(); });
        step();
    }
    // The port of probe `i` is let go on a later turn.
    void release(std::size_t i)
    {
        releases.push_back(i);
        if (!stepper.isActive())
            stepper.start();
    }
    void step()
    {
        if (started < probes.size())
            probes[started++]->start();
        else if (!releases.empty()) {
            probes[releases.front()]->release();
            releases.pop_front();
        }
        if (started < probes.size() || !releases.empty())
            stepper.start();
        else
            stepper.stop();
    }
    // Every probe ends now, nothing more reported; the ports still open are let go one per
    // turn (the search waits for them before it ends).
    void endProbes()
    {
        started = probes.size();
        for (std::size_t i = 0; i < probes.size(); ++i) {
            probes[i]->halt();
            if (probes[i]->holdsPort() &&
                std::find(releases.begin(), releases.end(), i) == releases.end())
                release(i);
        }
    }
    // The window closes: every port is let go at once.
    void abandonProbes()
    {
        abandoned = true;
        stepper.stop();
        started = probes.size();
        releases.clear();
        for (auto& probe : probes)
            probe->stop();
    }
    bool settled() const { return started >= probes.size() && releases.empty(); }
};

void Autodetect::abandon()
{
    if (m_search == nullptr)
        return;
    m_search->abandonProbes();
    setSearchRunning(false);
    releaseHourglass();
}

int Autodetect::autodetectBoca()
{
    LinkState& st = m_state;
    const QList<int> ports = m_view.listedPorts();
    if (ports.isEmpty())
        return kResultNoneFound;
    if (!m_searchRunning) {
        // Stopped before the first attempt, which is not tried.
        LinkSettings first = m_view.chosenLink();
        first.commPort = ports.first();
        const QList<qint32> rates = m_view.listedBaudRates();
        if (!rates.isEmpty())
            first.baudRate = rates.last();
        st.settings = first;
        m_port.close();
        m_exchange.resetTimer();
        return kResultStopped;
    }

    Search search(int(ports.size()));
    search.clock.start();
    const PortProbe::Inputs inputs{
        [this]() -> LineSettings { return m_view.chosenLink(); },
        [this] { return m_state.commTimeout; },
        [&search] { return search.clock.elapsed(); },
    };
    for (qsizetype i = 0; i < ports.size(); ++i) {
        QList<qint32> rates = m_view.listedBaudRates();
        std::reverse(rates.begin(), rates.end());
        if (rates.isEmpty())
            search.timeline.finish(int(i));
        search.probes.push_back(std::make_unique<PortProbe>(
            ports[i], rates, m_port, inputs,
            [&search, i](const ScanTimeline::Attempt& attempt, bool last) {
                search.timeline.record(int(i), attempt);
                if (last) {
                    search.timeline.finish(int(i));
                    if (search.probes[std::size_t(i)]->holdsPort())
                        search.release(std::size_t(i));
                }
            }));
    }

    struct Current {
        Search*& slot;
        Current(Search*& s, Search* search) : slot(s) { slot = search; }
        ~Current() { slot = nullptr; }
    } current(m_search, &search);

    search.startProbes();

    // The lines of the one-by-one search come at its pace: a timer for the next one due.
    QTimer due;
    due.setSingleShot(true);
    due.setTimerType(Qt::PreciseTimer);
    while (m_searchRunning && !search.abandoned &&
           search.timeline.outcome() == ScanTimeline::Outcome::Pending) {
        const qint64 now = search.clock.elapsed();
        writeLinesBy(search, now);
        const qint64 next = search.timeline.nextLineAfter(now);
        if (next != ScanTimeline::kEnd)
            due.start(int(qMin<qint64>(next - now, std::numeric_limits<int>::max())));
        else
            due.stop();
        turnEventLoop(EventTurn::UntilEvent);
    }
    due.stop();
    // Stopped: the Stop button has ended the probes (or, should the flag go some other way,
    // they end here).
    if (!search.abandoned && !search.stopped &&
        search.timeline.outcome() == ScanTimeline::Outcome::Pending)
        stopSearch(search);
    search.endProbes();
    // The search has decided (or was stopped): the lines the one-by-one search writes before
    // its outcome go into the log a slice per turn, and the ports are let go one per turn.
    if (!search.stopped && search.timeline.outcome() != ScanTimeline::Outcome::Pending)
        writeRemainingLines(search);
    while (!search.abandoned && !search.settled())
        turnEventLoop(EventTurn::UntilEvent);
    m_exchange.resetTimer();
    if (search.abandoned)
        return kResultStopped;

    switch (search.timeline.outcome()) {
    case ScanTimeline::Outcome::Found: {
        const LinkSettings found = search.timeline.answer().pair;
        st.settings = found;
        // The probe has let the port go: the window's port opens it with the same settings.
        try {
            m_port.setCommPort(found.commPort);
            m_port.setSettings(found);
            m_port.open();
        } catch (const CommError& e) {
            m_port.close();
            if (e.number() == link::kErrPortInUse)
                m_log.writeLog(
                    "!! COM" + QString::number(found.commPort) + " already opened. Skip.", false);
            return search.stopped ? kResultStopped : kResultNoneFound;
        }
        return kResultFound;
    }
    case ScanTimeline::Outcome::NoneFound:
        if (const ScanTimeline::Attempt* last = search.timeline.lastAttempt())
            st.settings = last->pair;
        return kResultNoneFound;
    case ScanTimeline::Outcome::Pending:
        break;
    }
    return kResultStopped;
}

void Autodetect::writeLinesBy(Search& search, qint64 t)
{
    const QList<ScanTimeline::Attempt> lines = search.timeline.linesBy(t);
    writeLines(search, lines, lines.size());
}

void Autodetect::writeLines(Search& search, const QList<ScanTimeline::Attempt>& lines,
                            qsizetype upTo)
{
    for (qsizetype i = search.written; i < upTo; ++i) {
        const ScanTimeline::Attempt& a = lines[i];
        if (a.kind == ScanTimeline::Kind::Timeout)
            m_log.writeLog(timeoutLine(a.pair), false);
        else
            m_log.writeLog("!! COM" + QString::number(a.pair.commPort) + " already opened. Skip.",
                           false);
    }
    search.written = qMax(search.written, upTo);
}

void Autodetect::writeRemainingLines(Search& search)
{
    // A search over many ports decides with the lines of most of them still to come (the
    // one-by-one search would still be on its first port): over a hundred at once held the
    // window for tens of milliseconds.
    constexpr qsizetype kLinesPerTurn = 8;
    while (!search.abandoned) {
        const QList<ScanTimeline::Attempt> lines = search.timeline.linesBy(ScanTimeline::kEnd);
        if (search.written >= lines.size())
            return;
        writeLines(search, lines, qMin(lines.size(), search.written + kLinesPerTurn));
        if (search.written < lines.size())
            turnEventLoop(EventTurn::Pending);
    }
}

void Autodetect::stopSearch(Search& search)
{
    search.stopped = true;
    if (search.timeline.outcome() != ScanTimeline::Outcome::Pending) {
        // The search had decided before the Stop came: its lines are all in, and the result
        // follows the stop.
        writeLinesBy(search, ScanTimeline::kEnd);
        return;
    }
    const qint64 now = search.clock.elapsed();
    search.endProbes();
    writeLinesBy(search, now);
    const ScanTimeline::Position at = search.timeline.positionAt(now);
    if (const ScanTimeline::Attempt* attempt = search.timeline.attemptAt(at))
        m_state.settings = attempt->pair;
    else if (at.port >= 0)
        m_state.settings = search.probes[std::size_t(at.port)]->current();
}

void Autodetect::setSearchRunning(bool on)
{
    m_searchRunning = on;
    m_exchange.setTimeoutsLogged(on);
}

void Autodetect::releaseHourglass()
{
    if (!m_hourglass)
        return;
    m_hourglass = false;
    m_services.setHourglass(false);
}

} // namespace vorel
