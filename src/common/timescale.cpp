/*
 * Scales millisecond durations by one of two process-wide factors, for waits or for limits; only
 * the wait factor starts from the environment. Both are atomic, so threads may read and set them
 * without a lock.
 */
#include "timescale.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cmath>

namespace {
double initialFactor()
{
    bool ok = false;
    const double f = qEnvironmentVariable("PLEXA_TIME_SCALE").toDouble(&ok);
    return (ok && f > 0.0) ? f : 1.0;
}

std::atomic<double>& storedFactor(TimeScale::Kind kind)
{
    // Initialised on the first call, so a later change to the environment variable has no effect.
    static std::atomic<double> wait{initialFactor()};
    static std::atomic<double> limit{1.0};
    return kind == TimeScale::Limit ? limit : wait;
}
} // namespace

double TimeScale::factor(Kind kind)
{
    return storedFactor(kind).load();
}

void TimeScale::setFactor(double factor, Kind kind)
{
    storedFactor(kind).store(factor > 0.0 ? factor : 1.0);
}

namespace {
std::atomic<int> g_waitFloor{0};

int scaled(int milliseconds, double f)
{
    if (milliseconds <= 0 || f == 1.0)
        return milliseconds;
    const double scaled = std::ceil(milliseconds * f);
    // Capped before the cast: converting a double beyond int's range is undefined.
    if (scaled >= 2147483647.0)
        return 2147483647;
    return qMax(1, int(scaled));
}
} // namespace

int TimeScale::ms(int milliseconds, Kind kind)
{
    const int shrunk = scaled(milliseconds, factor(kind));
    if (kind != Wait)
        return shrunk;
    // The floor lifts a shrunk wait, but not past the time asked for: at factor 0.25 and floor 50,
    // 100 gives 50 and 20 stays 20.
    return qMax(shrunk, qMin(milliseconds, g_waitFloor.load()));
}

void TimeScale::setWaitFloor(int milliseconds)
{
    g_waitFloor.store(qMax(0, milliseconds));
}

int TimeScale::waitFloor()
{
    return g_waitFloor.load();
}

int TimeScale::pauseMs(int milliseconds)
{
    return scaled(milliseconds, factor(Wait));
}
