// The process clock: the "now" that the user interface and the services
// compare their time-outs against, in wall-clock milliseconds and in Unix
// seconds. Both values are read from the time source by UpdateProcessClock
// only (the application calls it on every tick), so everything handled in
// one tick sees the same time; tests install a stepped source instead of
// sleeping.
//
// Distances between two moments (time-outs, send intervals, rate limits) are
// measured on the monotonic milliseconds, which never go back when the user
// or the end of summer time sets the local clock; the local and Unix times
// are for values that are shown, sent or stored.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>

// One reading of the time source: the local date-time, the Unix seconds and
// the monotonic milliseconds (0: the source keeps none, and the local
// date-time's milliseconds stand for them, as tests that step only the local
// time expect).
struct TClockReading
{
    TDateTime LocalTime = 0;
    int64_t UnixTime = 0;
    int64_t MonotonicMs = 0;
};

// Where the clock takes its time; nil means the system clock (Now,
// GetUnixTime and CLOCK_MONOTONIC).
using TClockSource = TClockReading (*)();

// Replaces the time source (nil: the system clock). The stored values keep
// what they hold until the next UpdateProcessClock.
void SetProcessClockSource(TClockSource source);

// The local date-time in days times 86,400,000, truncated; 0 becomes 1, so
// a reading never looks like an unset stamp.
int64_t LocalTimeToClockMs(TDateTime localTime);

// Reads the time source and stores both values.
void UpdateProcessClock();
// A fresh reading of the time source in milliseconds (0 becomes 1); the
// stored values stay as they are.
int64_t ReadWallClockMs();
// A fresh reading of the time source in Unix seconds; the stored values stay
// as they are. Any thread.
int64_t ReadUnixTime();
// A fresh reading of the monotonic milliseconds (never 0); the stored values
// stay as they are. Any thread.
int64_t ReadMonotonicMs();

// The stored values; the first call of the run refreshes them when nobody
// has yet. The milliseconds are never 0.
int64_t ProcessClockMs();
int64_t ProcessClockUnix();
int64_t ProcessMonotonicMs();
