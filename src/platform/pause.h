#pragma once

#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace vorel {

// Waits `ms` milliseconds in a nested event loop: the thread sleeps until an event comes,
// runs it and sleeps again; the pause ends at its time, not before and (save for an event
// that runs long) not much after.
inline void pauseWithEvents(int ms)
{
    if (ms <= 0)
        return;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A nested handler may run past the end; the loop is left as soon as control is back.
    while (!deadline.hasExpired()) {
        end.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
}

} // namespace vorel
