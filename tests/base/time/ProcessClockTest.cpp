#include "base/time/ProcessClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TClockReading steppedTime;

TClockReading SteppedSource()
{
    return steppedTime;
}

class ProcessClockTest : public ::testing::Test
{
protected:
    void SetUp() override { SetProcessClockSource(&SteppedSource); }
    void TearDown() override
    {
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
    }
};

} // namespace

TEST_F(ProcessClockTest, ValuesChangeOnlyWhenRefreshed)
{
    steppedTime = TClockReading{46000.5, 1700000000};
    UpdateProcessClock();
    EXPECT_EQ(ProcessClockMs(), 46000LL * 86400000 + 43200000);
    EXPECT_EQ(ProcessClockUnix(), 1700000000);

    steppedTime = TClockReading{46000.75, 1700021600};
    EXPECT_EQ(ProcessClockMs(), 46000LL * 86400000 + 43200000);
    EXPECT_EQ(ProcessClockUnix(), 1700000000);
    // A fresh reading does not touch the stored values.
    EXPECT_EQ(ReadWallClockMs(), 46000LL * 86400000 + 64800000);
    EXPECT_EQ(ProcessClockMs(), 46000LL * 86400000 + 43200000);

    UpdateProcessClock();
    EXPECT_EQ(ProcessClockMs(), 46000LL * 86400000 + 64800000);
    EXPECT_EQ(ProcessClockUnix(), 1700021600);
}

TEST_F(ProcessClockTest, MillisecondsNeverReadZero)
{
    // The epoch of the date-time itself, and less than a millisecond after it.
    for (double t : {0.0, 0.4 / 86400000.0, -0.4 / 86400000.0}) {
        steppedTime = TClockReading{t, 5};
        UpdateProcessClock();
        EXPECT_EQ(ProcessClockMs(), 1) << t;
        EXPECT_EQ(ReadWallClockMs(), 1) << t;
    }
    // Fractions of a millisecond are cut, not rounded.
    EXPECT_EQ(LocalTimeToClockMs(1.9 / 86400000.0), 1);
    EXPECT_EQ(LocalTimeToClockMs(2.9 / 86400000.0), 2);
    EXPECT_EQ(LocalTimeToClockMs(-2.9 / 86400000.0), -2);
    EXPECT_EQ(LocalTimeToClockMs(std::nan("")), 1);
}

TEST_F(ProcessClockTest, TheSystemClockIsUsedWithoutASource)
{
    SetProcessClockSource(nullptr);
    UpdateProcessClock();
    // Any time after 2020-01-01 (43831 days) in both units.
    EXPECT_GT(ProcessClockMs(), 43831LL * 86400000);
    EXPECT_GT(ProcessClockUnix(), 1577836800);
}

TEST_F(ProcessClockTest, MonotonicMillisecondsIgnoreTheLocalClock)
{
    // A source with its own monotonic value: the local time going back an
    // hour does not move it.
    steppedTime = TClockReading{46000.5, 1700000000, 5000};
    UpdateProcessClock();
    EXPECT_EQ(ProcessMonotonicMs(), 5000);
    steppedTime = TClockReading{46000.5 - 1.0 / 24, 1700000000 - 3600, 5250};
    EXPECT_EQ(ReadMonotonicMs(), 5250);
    EXPECT_EQ(ProcessMonotonicMs(), 5000);
    UpdateProcessClock();
    EXPECT_EQ(ProcessMonotonicMs(), 5250);
    EXPECT_EQ(ProcessClockMs(), 46000LL * 86400000 + 43200000 - 3600000);

    // A source without one: the local milliseconds stand for it.
    steppedTime = TClockReading{46000.75, 1700021600};
    UpdateProcessClock();
    EXPECT_EQ(ProcessMonotonicMs(), 46000LL * 86400000 + 64800000);

    // The system's clock counts up and is never 0.
    SetProcessClockSource(nullptr);
    const int64_t first = ReadMonotonicMs();
    EXPECT_GT(first, 0);
    EXPECT_GE(ReadMonotonicMs(), first);
}
