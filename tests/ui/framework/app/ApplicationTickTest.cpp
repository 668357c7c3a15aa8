/*
 * Checks the timing helpers behind the tick without an application, on a clock that moves when a
 * test adds to it. A TTickTiming refreshes the process clock, decides whether the pass runs and
 * stamps the time, and separately compares successive clock readings to find jumps. The interval
 * functions and the image animation read the process clock but do not refresh it. Tests of those
 * must therefore call UpdateProcessClock after a step, while Tick does so itself.
 */
#include "ui/framework/app/ApplicationTick.h"

#include "base/time/ProcessClock.h"
#include "tests/ui/framework/SteppedClock.h"
#include "ui/gfx/images/MultiFrameImages.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using qs_test::kSteppedClockBaseMs;
using qs_test::SteppedClockMs;
using qs_test::SteppedClockSource;

class ApplicationTickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SteppedClockMs() = 1000;
        SetProcessClockSource(&SteppedClockSource);
        UpdateProcessClock();
    }
    // A null source ends the use of the stepped clock, and the update replaces the last stepped
    // reading that would otherwise stay in the process clock.
    void TearDown() override
    {
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
    }
};

TEST_F(ApplicationTickTest, GuardRunsThePassAtMostEverySixteenMs)
{
    TTickTiming timing;
    int passes = 0;
    auto pass = [&] { ++passes; };
    EXPECT_TRUE(timing.Tick(false, pass));
    SteppedClockMs() += 5;
    EXPECT_FALSE(timing.Tick(false, pass));
    EXPECT_EQ(passes, 1);
    // The refused tick still refreshed the clock.
    EXPECT_EQ(ProcessClockMs(), kSteppedClockBaseMs + 1005);
    EXPECT_TRUE(timing.Tick(true, pass));
    EXPECT_EQ(passes, 2);
    // The wait counts from the forced pass at 1005, not from the first at 1000. At 1020 the tick
    // is 15 ms on and refused, at 1021 it runs.
    SteppedClockMs() += 15;
    EXPECT_FALSE(timing.Tick(false, pass));
    SteppedClockMs() += 1;
    EXPECT_TRUE(timing.Tick(false, pass));
    EXPECT_EQ(passes, 3);
}

TEST_F(ApplicationTickTest, RaisingPassStillStampsTheTick)
{
    TTickTiming timing;
    EXPECT_THROW(timing.Tick(true, [] { throw std::runtime_error("pass"); }), std::runtime_error);
    // The stamp is set even though the pass raised. Otherwise a pass that keeps failing would be
    // tried again on each tick without the 16 ms pause.
    EXPECT_EQ(timing.LastTickTime(), kSteppedClockBaseMs + 1000);
    int passes = 0;
    EXPECT_FALSE(timing.Tick(false, [&] { ++passes; }));
    EXPECT_EQ(passes, 0);
}

TEST_F(ApplicationTickTest, ForwardJumpsOfFiveMinutesAreReported)
{
    TTickTiming timing;
    EXPECT_EQ(timing.CheckClockJump(kSteppedClockBaseMs), std::nullopt); // first reading only recorded
    EXPECT_EQ(timing.CheckClockJump(kSteppedClockBaseMs + 300000), 300000);
    // Each reading becomes the new reference, even one that reports nothing. This one is 299999 ms
    // after the previous, one short of the limit. The step back to the base is silent too, but the
    // last line is then measured from it and gives 300001.
    EXPECT_EQ(timing.CheckClockJump(kSteppedClockBaseMs + 599999), std::nullopt);
    EXPECT_EQ(timing.CheckClockJump(kSteppedClockBaseMs), std::nullopt); // backward
    EXPECT_EQ(timing.CheckClockJump(kSteppedClockBaseMs + 300001), 300001);
}

TEST_F(ApplicationTickTest, IntervalTests)
{
    SteppedClockMs() = 5000;
    UpdateProcessClock();
    const int64_t now = ProcessClockMs();
    // A stamp of 0 means that nothing has happened yet, and the two functions read it in opposite
    // ways: the interval counts as passed, yet there is no event to measure a time since. For
    // other stamps they agree, and exactly 100 ms is enough.
    EXPECT_TRUE(IntervalPassed(0, 100));
    EXPECT_FALSE(TimeSince(0, 100));
    EXPECT_TRUE(IntervalPassed(now - 100, 100));
    EXPECT_FALSE(IntervalPassed(now - 99, 100));
    EXPECT_TRUE(TimeSince(now - 100, 100));
    EXPECT_FALSE(TimeSince(now - 99, 100));
    int64_t stamp = now - 99;
    // The stamp is left alone while the interval still runs, or repeated asking would push its end
    // away. Once it has passed, the stamp becomes the current time.
    EXPECT_FALSE(IntervalPassedRestart(stamp, 100));
    EXPECT_EQ(stamp, now - 99);
    stamp = now - 100;
    EXPECT_TRUE(IntervalPassedRestart(stamp, 100));
    EXPECT_EQ(stamp, now);
}

// Counts its frames; draws nothing.
class TCountingAnimation : public TMultiFrameImage
{
    QS_CLASS(TCountingAnimation, TMultiFrameImage)
    TCountingAnimation() : TMultiFrameImage(4, 4, u"counting", 0) {}
    bool NextFrame() override
    {
        // Wraps at 3 to match the FrameCount set by the test, giving 0, 1, 2 and 0 again.
        FrameIndex = (FrameIndex + 1) % 3;
        return true;
    }
};

TEST_F(ApplicationTickTest, AnimationAdvancesWhenTheFrameDurationHasPassed)
{
    TOwned<TCountingAnimation> image = New<TCountingAnimation>();
    image->FrameCount = 3;
    image->FrameDuration = 100;
    // The first call starts the animation: it stamps the time and reports a change, but stays on
    // frame 0 so that this frame gets its full 100 ms. After 99 ms nothing happens, and at 100 ms
    // frame 1 follows.
    EXPECT_TRUE(AdvanceImageAnimation(image.get())); // frame 0 at the first tick
    EXPECT_EQ(image->FrameIndex, 0);
    EXPECT_EQ(image->LastFrameTime, kSteppedClockBaseMs + 1000);
    SteppedClockMs() += 99;
    UpdateProcessClock();
    EXPECT_FALSE(AdvanceImageAnimation(image.get()));
    EXPECT_EQ(image->FrameIndex, 0);
    SteppedClockMs() += 1;
    UpdateProcessClock();
    EXPECT_TRUE(AdvanceImageAnimation(image.get()));
    EXPECT_EQ(image->FrameIndex, 1);
    EXPECT_FALSE(AdvanceImageAnimation(nullptr));
}

} // namespace
