#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace vorel {

// How a wait turns the event loop.
enum class EventTurn {
    // Runs the events that are waiting and returns at once.
    Pending,
    // Sleeps until an event comes (data, a timer, the operator), runs it and returns.
    UntilEvent,
    // Runs the waiting events save the operator's input and the sockets' notifications, and
    // returns at once: the window repaints, but no click or arriving byte runs inside.
    WithoutInput,
};

// The one way the program's waits turn the event loop once.
inline void turnEventLoop(EventTurn turn)
{
    switch (turn) {
    case EventTurn::Pending:
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    case EventTurn::UntilEvent:
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    case EventTurn::WithoutInput:
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
        return;
    }
}

// Waits `ms` milliseconds turning the event loop: the thread sleeps until an event comes,
// runs it and sleeps again; the pause ends at its time, not before and (save for an event
// that runs long) not much after.
inline void pauseWithEvents(int ms)
{
    if (ms <= 0)
        return;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    // A nested handler may run past the end; the pause is left as soon as control is back.
    while (!deadline.hasExpired()) {
        end.start(int(qMax<qint64>(1, deadline.remainingTime())));
        turnEventLoop(EventTurn::UntilEvent);
    }
}

} // namespace vorel
