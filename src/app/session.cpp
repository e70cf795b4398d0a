#include "app/session.h"

#include <utility>

namespace vorel {

namespace {

// How soon waiting actions look again when what holds them off does not say when it ends
// (an exchange that runs outside an action, as the check after a port error in a report).
constexpr int kActionRetryMs = 20;

} // namespace

Session::Session(WindowView& window, LogView& logPane, PlatformServices& platform)
    : PrinterStack(logPane, platform, decodeReport, window, window), view(window),
      services(platform)
{
    wire();
}

Session::~Session() = default;

void Session::wire()
{
    port.setWireTap(&recorderTap);
    hearReports();
    // The actions held off while a report was collected run when it has ended, before what
    // came after it makes the next one.
    statusReports.setReportEnded([this] { runWaiting(); });
    m_retry.setSingleShot(true);
    m_retry.setInterval(kActionRetryMs);
    QObject::connect(&m_retry, &QTimer::timeout, &m_wiring, [this] { runWaiting(); });

    // The list follows the devices between the operator's actions, never inside one, nor
    // while one waits to run; the port watch tries again later.
    portWatch.setRunner([this](const std::function<void()>& work) {
        return !autodetect.searchRunning() && runActionNow(work);
    });
    portWatch.setResumer([this] { printerSession.resumeLink(); });
    // A link an attempt of the search opened is not one to come back to.
    connection.setSearchCheck([this] { return autodetect.searchRunning(); });
}

bool Session::actionsHeldOff() const
{
    // A report is being collected, or an exchange waits that no action started (the check of
    // the link after a port error in a report).
    return statusReports.collecting() || exchange.waiting();
}

bool Session::actionWouldWait() const
{
    return actionDepth == 0 && (!m_waiting.empty() || actionsHeldOff());
}

bool Session::disconnectEndsAWait() const
{
    return actionDepth > 0 || exchange.waiting() ||
           (statusReports.collecting() && m_waiting.empty());
}

Session::ActionOutcome Session::runAction(Action action, std::function<bool()> stillPossible)
{
    // Another action waits for the printer (this one came from the events it lets run).
    if (actionDepth > 0)
        return ActionOutcome::Refused;
    // In line behind those asked for earlier; while one runs no other is asked for (it would
    // be refused), so this one has run once the line is empty.
    m_waiting.push_back({std::move(action), std::move(stillPossible)});
    runWaiting();
    return m_waiting.empty() ? ActionOutcome::Ran : ActionOutcome::Waiting;
}

bool Session::runActionNow(const Action& action)
{
    if (actionDepth > 0 || actionWouldWait())
        return false;
    run(action);
    runWaiting();
    return true;
}

void Session::runWaiting()
{
    while (!m_waiting.empty() && actionDepth == 0 && !actionsHeldOff()) {
        WaitingAction next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (next.stillPossible && !next.stillPossible())
            continue;
        run(next.action);
    }
    if (!m_waiting.empty() && actionDepth == 0 && !m_retry.isActive())
        m_retry.start();
}

void Session::run(const Action& action)
{
    const auto guarded = [this, &action] {
        // The action is over however it ends, an exception included.
        struct Running {
            int& depth;
            explicit Running(int& d) : depth(d) { ++depth; }
            ~Running() { --depth; }
            Running(const Running&) = delete;
            Running& operator=(const Running&) = delete;
        } running(actionDepth);
        runLogged(action);
    };
    if (m_frame)
        m_frame(guarded);
    else
        guarded();
}

} // namespace vorel
