#include "ui/framework/skins/SkinColorShifts.h"

#include <gtest/gtest.h>

namespace {

// Restores the process-wide shifts after a test that changes them.
class SkinColorShiftsTest : public ::testing::Test
{
protected:
    void TearDown() override { SkinColorShifts() = saved_; }

private:
    TSkinColorShifts saved_ = SkinColorShifts();
};

TEST_F(SkinColorShiftsTest, DefaultShiftsClampEachColourByteAndKeepAlpha)
{
    struct TCase
    {
        TBGRAColor (*Transition)(TBGRAColor);
        TBGRAColor Color;
        TBGRAColor Expected;
    };
    const TCase cases[] = {
        {NormalToActiveColor, 0xFF232323, 0xFF0F0F0F},
        {NormalToPressedColor, 0xFF202020, 0xFF000000},     // clamped at 0
        {NormalToPressedDarkColor, 0x80F0F0F0, 0x80FFFFFF}, // clamped at 255, alpha kept
        {NormalToActiveDarkColor, 0x00102030, 0x00293949},  // alpha 0 stays 0
        {NormalToActiveColor, 0xFF0A1464, 0xFF000050},      // bytes shift one by one
        {NormalToPressedDarkColor, 0xFFB0B0B2, 0xFFE2E2E4},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Transition(c.Color), c.Expected) << std::hex << c.Color;
}

TEST_F(SkinColorShiftsTest, TransitionsFollowTheCurrentShifts)
{
    SkinColorShifts().ActiveDarkColorShift = 10;
    SkinColorShifts().PressedDarkColorShift = 1000; // beyond a byte: saturates
    SkinColorShifts().PressedColorShift = 0;
    EXPECT_EQ(NormalToActiveDarkColor(0xFF101010), 0xFF1A1A1Au);
    EXPECT_EQ(NormalToPressedDarkColor(0x40000000), 0x40FFFFFFu);
    EXPECT_EQ(NormalToPressedColor(0xFF123456), 0xFF123456u);
    EXPECT_EQ(NormalToActiveColor(0xFF123456), 0xFF002042u); // untouched shift -20
}

} // namespace
