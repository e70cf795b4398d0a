#pragma once

#include "app/recordertap.h"
#include "app/windowview.h"
#include "autodetect/autodetect.h"
#include "link/portwatch.h"
#include "log/logview.h"
#include "monitor/linerecorder.h"
#include "platform/platformservices.h"
#include "printer/consolefiles.h"
#include "printer/printerstack.h"
#include "printer/statusdecode.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace vorel {

// Everything one window works with: the printer's stack (the link's settings, the printer's
// identity, the serial port, the log, the timeout timer and the subsystems), the line monitor's
// record of the port's traffic, the search and the port watch, wired to each other. Owned by the
// window, which it sees only through `view`; each subsystem is handed just the parts it uses.
// The window hands it the operator's actions (runAction); it keeps widgets and focus to itself.
struct Session : PrinterStack {
    using Action = std::function<void()>;
    // What became of an action asked for.
    enum class ActionOutcome {
        Ran,     // it ran (and has ended)
        Waiting, // it runs as soon as what holds actions off has ended
        Refused, // another action is running: it waits for the printer, and this one may not
    };

    Session(WindowView& window, LogView& logPane, PlatformServices& platform);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs an operator action (a click, a key, a drop), one at a time: an exchange never
    // starts inside another. Asked for while another action runs, it is refused; while a
    // printer report is being collected (or something else holds actions off for a moment),
    // or while actions asked for earlier still wait, it waits and runs as soon as that has
    // ended, after those. `stillPossible`, when given, is asked when a waiting action comes
    // to run: false, and it does nothing, as a click on a control that can no longer be used
    // (the link was closed meanwhile). A port error or any other exception that ends the
    // action is logged here, with the catch-all line.
    ActionOutcome runAction(Action action, std::function<bool()> stillPossible = {});
    // Runs `action` as an operator action only if it can run at once; false when it did not.
    bool runActionNow(const Action& action);
    // An action asked for now would wait (nothing runs, but something holds actions off).
    bool actionWouldWait() const;
    // Disconnect ends at once whatever waits for the printer (an action's exchange, a report
    // being collected with no action waiting behind it).
    bool disconnectEndsAWait() const;
    // Actions asked for and not yet run.
    int actionsWaiting() const { return int(m_waiting.size()); }
    // The window closes: the actions that wait will not run.
    void dropWaitingActions()
    {
        m_waiting.clear();
        m_retry.stop();
    }
    // The window's part of every action, wrapped round it (the window keeps the keyboard
    // focus where it was).
    void setActionFrame(std::function<void(const Action&)> frame) { m_frame = std::move(frame); }

    WindowView& view;
    PlatformServices& services;
    // The line monitor's record, from start-up on, of everything the port sends and takes.
    LineRecorder recorder{[this] { return services.now().toMSecsSinceEpoch(); }};
    RecorderTap recorderTap{recorder};
    // The console's files, the window's alone.
    ConsoleFiles consoleFiles{log, services, view};
    // The window is the search's view as well as the link's.
    Autodetect autodetect{state, port,     log,        services,       view,
                          view,  exchange, connection, printerSession, printerInfo};
    // The port list following the devices that come and go, from the end of the start-up on.
    PortWatch portWatch{port, view, exchange, portList, connection};

    // Operator actions in progress (nested ones are refused, so at most one runs).
    int actionDepth = 0;

private:
    struct WaitingAction {
        Action action;
        std::function<bool()> stillPossible;
    };
    void wire();
    // Something other than a running action holds actions off for a moment.
    bool actionsHeldOff() const;
    // Runs the actions that wait, in the order asked, while nothing holds them off.
    void runWaiting();
    void run(const Action& action);

    std::deque<WaitingAction> m_waiting;
    std::function<void(const Action&)> m_frame;
    // Looks again for a moment when waiting actions may run, for a hold that tells nobody
    // when it ends.
    QTimer m_retry;
    // The context of the session's connections, made last and so gone first: no signal of
    // the retry timer reaches a part that is being destroyed.
    QObject m_wiring;
};

} // namespace vorel
