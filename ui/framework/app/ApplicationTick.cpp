/*
 * Answers whether time spans have elapsed, with zero marking a stamp that was never set, and
 * frames each application tick with a clock refresh and a finishing stamp.
 */
#include "ui/framework/app/ApplicationTick.h"

#include "base/time/ProcessClock.h"
#include "ui/gfx/images/MultiFrameImages.h"

bool IntervalPassed(int64_t stamp, int64_t interval)
{
    return stamp == 0 || ProcessClockMs() - stamp >= interval;
}

bool IntervalPassedRestart(int64_t& stamp, int64_t interval)
{
    if (!IntervalPassed(stamp, interval))
        return false;
    stamp = ProcessClockMs();
    return true;
}

bool TimeSince(int64_t stamp, int64_t interval)
{
    return stamp != 0 && ProcessClockMs() - stamp >= interval;
}

bool AdvanceImageAnimation(TMultiFrameImage* image)
{
    if (!image || !IntervalPassedRestart(image->LastFrameTime, image->FrameDuration))
        return false;
    return image->NextFrame();
}

bool TTickTiming::BeginTick(bool forced)
{
    UpdateProcessClock();
    return forced || lastTick_ == 0 || ProcessClockMs() - lastTick_ >= kTickInterval;
}

void TTickTiming::EndTick()
{
    lastTick_ = ProcessClockMs();
}

// The new time is stored before the test, so one jump is reported once. From 1000000 to 1300000
// answers 300000; a smaller step or a backward one answers nothing.
std::optional<int64_t> TTickTiming::CheckClockJump(int64_t wallClockMs)
{
    const int64_t previous = lastTimerTime_;
    lastTimerTime_ = wallClockMs;
    if (previous != 0 && wallClockMs - previous >= kClockJumpThreshold)
        return wallClockMs - previous;
    return std::nullopt;
}
