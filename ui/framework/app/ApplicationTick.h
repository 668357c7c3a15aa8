// The timing of the application tick: the interval tests against the process
// clock, the 16 ms guard that keeps repeated ticks cheap, and the check that
// notices the wall clock jumping forward (a suspend, a clock change).
#pragma once

#include <cstdint>
#include <optional>

// True when the stamp is 0 or at least interval ms have passed since it.
bool IntervalPassed(int64_t stamp, int64_t interval);
// IntervalPassed; when True the stamp becomes now.
bool IntervalPassedRestart(int64_t& stamp, int64_t interval);
// False when the stamp is 0, else whether interval ms have passed since it.
bool TimeSince(int64_t stamp, int64_t interval);

class TMultiFrameImage;

// Shows the next frame of an animated image when its frame duration has
// passed since the last change (at once for the first frame). Answers whether
// a frame was shown.
bool AdvanceImageAnimation(TMultiFrameImage* image);

constexpr int64_t kTickInterval = 16;
// How long the tick timer's expiry may wait for another wake-up of the loop
// (the browser pump's step, a pool): an idle program wakes once for both.
constexpr int64_t kTickSlack = 4;
constexpr int64_t kClockJumpThreshold = 300000;

class TTickTiming
{
public:
    // Refreshes the process clock; then, when forced or when the interval
    // has passed since the last pass, runs the pass. The last tick time
    // becomes now afterwards, also when the pass raises. Answers whether the
    // pass ran.
    template <class TPass> bool Tick(bool forced, TPass&& pass)
    {
        if (!BeginTick(forced))
            return false;
        struct TFinish
        {
            TTickTiming& Timing;
            ~TFinish() { Timing.EndTick(); }
        } finish{*this};
        pass();
        return true;
    }
    // The forward jump of the wall clock since the previous call, when it is
    // at least the threshold; the first call only records the time.
    std::optional<int64_t> CheckClockJump(int64_t wallClockMs);
    int64_t LastTickTime() const { return lastTick_; }

private:
    bool BeginTick(bool forced);
    void EndTick();
    int64_t lastTick_ = 0;
    int64_t lastTimerTime_ = 0;
};
