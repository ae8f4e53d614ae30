// How long the window's thread is held at a time while something runs on it.
#ifndef WINDOWSTALL_H
#define WINDOWSTALL_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// The window thread's longest stall while `run` runs, in milliseconds: the largest gap between
// turns of a 10 ms timer on it, the start and the end of `run` counting as turns.
inline double longestStallMs(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    tick.start();
    run();
    longest = qMax(longest, clock.nsecsElapsed() - last);
    return longest / 1e6;
}

#endif // WINDOWSTALL_H
