/*
 * Keeps a shared snapshot of local, Unix and monotonic time, taken from a replaceable source.
 * UpdateProcessClock refreshes the three values from one reading; the Process getters return them,
 * and the Read functions ask the source directly.
 */
#include "base/time/ProcessClock.h"

#include "base/system/ProcessUtil.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace {

// Written by the main thread; services on other threads may read them.
std::atomic<TClockSource> clockSource{nullptr};
// 0 means that no update has run yet, which EnsureUpdated relies on.
std::atomic<int64_t> clockMs{0};
std::atomic<int64_t> clockUnix{0};
std::atomic<int64_t> clockMonotonic{0};

int64_t SystemMonotonicMs()
{
    // One added: the clock may start at 0 at boot.
    return MonotonicMilliseconds() + 1;
}

TClockReading ReadSource()
{
    // Loaded once, so the null test and the call use the same pointer even if it is replaced
    // meanwhile.
    TClockSource source = clockSource.load();
    if (source)
        return source();
    return TClockReading{Now(), GetUnixTime(), SystemMonotonicMs()};
}

int64_t MonotonicMsOf(const TClockReading& reading)
{
    return reading.MonotonicMs != 0 ? reading.MonotonicMs : LocalTimeToClockMs(reading.LocalTime);
}

void EnsureUpdated()
{
    // LocalTimeToClockMs does not return 0, so one update is enough to end this state.
    if (clockMs.load(std::memory_order_relaxed) == 0)
        UpdateProcessClock();
}

} // namespace

void SetProcessClockSource(TClockSource source)
{
    clockSource.store(source);
}

int64_t LocalTimeToClockMs(TDateTime localTime)
{
    double ms = std::trunc(localTime * 86400000.0);
    // Converting NaN or a double too large for int64_t is undefined, so such values become 0 and
    // then 1.
    int64_t value = std::isfinite(ms) && std::fabs(ms) < 9.0e18 ? static_cast<int64_t>(ms) : 0;
    return value == 0 ? 1 : value;
}

void UpdateProcessClock()
{
    TClockReading reading = ReadSource();
    clockUnix.store(reading.UnixTime, std::memory_order_relaxed);
    clockMonotonic.store(MonotonicMsOf(reading), std::memory_order_relaxed);
    clockMs.store(LocalTimeToClockMs(reading.LocalTime), std::memory_order_relaxed);
}

int64_t ReadWallClockMs()
{
    return LocalTimeToClockMs(ReadSource().LocalTime);
}

int64_t ReadUnixTime()
{
    return ReadSource().UnixTime;
}

int64_t ReadMonotonicMs()
{
    return MonotonicMsOf(ReadSource());
}

int64_t ProcessMonotonicMs()
{
    EnsureUpdated();
    return clockMonotonic.load(std::memory_order_relaxed);
}

int64_t ProcessClockMs()
{
    EnsureUpdated();
    return clockMs.load(std::memory_order_relaxed);
}

int64_t ProcessClockUnix()
{
    EnsureUpdated();
    return clockUnix.load(std::memory_order_relaxed);
}
