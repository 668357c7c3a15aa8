// A process clock that tests step instead of sleeping: after
// SetProcessClockSource(&SteppedClockSource), the clock reads
// kSteppedClockBaseMs + SteppedClockMs(). A fixture sets SteppedClockMs()
// in its SetUp and restores the source (nil) in its TearDown.
#pragma once

#include "base/time/ProcessClock.h"

#include <cstdint>

namespace qs_test {

// A fixed day, in milliseconds since the clock's epoch.
inline constexpr int64_t kSteppedClockBaseMs = 46000LL * 86400000;

// How far past kSteppedClockBaseMs the clock reads.
inline int64_t& SteppedClockMs()
{
    static int64_t ms = 0;
    return ms;
}

inline TClockReading SteppedClockSource()
{
    // Half a millisecond in, so that truncation lands on the intended value.
    return TClockReading{(static_cast<double>(kSteppedClockBaseMs + SteppedClockMs()) + 0.5) / 86400000.0, 0};
}

} // namespace qs_test
