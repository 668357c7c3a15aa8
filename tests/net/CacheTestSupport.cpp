#include "CacheTestSupport.h"

namespace qs_test {

namespace {

constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a date-time
constexpr double kSecondsPerDay = 86400.0;
int64_t steppedTime = 0;

TClockReading SteppedReading()
{
    return TClockReading{kUnixEpochDays + static_cast<double>(steppedTime) / kSecondsPerDay, steppedTime};
}

} // namespace

TSteppedClock::TSteppedClock(int64_t unixTime)
{
    steppedTime = unixTime;
    SetProcessClockSource(&SteppedReading);
    UpdateProcessClock();
}

TSteppedClock::~TSteppedClock()
{
    SetProcessClockSource(nullptr);
    UpdateProcessClock();
}

void TSteppedClock::Set(int64_t unixTime)
{
    steppedTime = unixTime;
    UpdateProcessClock();
}

int64_t TSteppedClock::Now() const
{
    return steppedTime;
}

} // namespace qs_test
