// Gauges on a form of the skinned test application with the named gauge
// skin: the fill width and its rounding, the kept position, the short bar
// with both end caps, the shine's frames on the stepped clock (also across
// the wrap of the 32-bit milliseconds) and the element-only repaint.
#include "ui/widgets/controls/Gauges.h"

#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qs_test;

namespace {

constexpr int32_t kFrameMs = 45;

class GaugeTest : public SkinnedFormFixture
{
protected:
    TAnimatedGauge* MakeGauge(const TRect& bounds)
    {
        TAnimatedGauge* gauge = New<TAnimatedGauge>(form_, siGauge).release();
        gauge->SetBounds(bounds);
        return gauge;
    }

    void FullPaint()
    {
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
    }

    std::vector<TBGRAColor> Pixels(const TRect& r) { return RectPixels(form_->GetBuffer(), r); }

    // Sets the stepped clock so that its low 32 bits of milliseconds are
    // low32 (the fixed day of the stepped source is far above 2^32).
    void ClockLow32(uint32_t low32)
    {
        SteppedClockMs() = 0;
        UpdateProcessClock();
        const uint32_t base = static_cast<uint32_t>(ProcessClockMs());
        SteppedClockMs() = static_cast<int64_t>(static_cast<uint32_t>(low32 - base));
        UpdateProcessClock();
        ASSERT_EQ(static_cast<uint32_t>(ProcessClockMs()), low32);
    }
};

} // namespace

TEST_F(GaugeTest, FillWidthRoundsHalvesToEvenAndFollowsTheStoredValues)
{
    // The named skin has no progress margins: the inner width is the width.
    TAnimatedGauge* gauge = MakeGauge(TRect{10, 10, 211, 30});
    ASSERT_EQ(RectWidth(gauge->GetInnerRect()), 201);
    struct Case
    {
        const char* Name;
        double Min, Max, Position;
        double StoredPosition;
        int32_t Fill;
    };
    // clang-format off
    const Case cases[] = {
        {"half of 201 rounds to even", 0, 100, 50, 50, 100},
        {"above the range is clamped", 0, 100, 150, 100, 201},
        {"below the range is clamped", 0, 100, -5, 0, 0},
        {"a quarter rounds to nearest", 0, 100, 25, 25, 50},
        {"an empty range draws nothing", 40, 40, 40, 40, 0},
        {"a reversed range clamps to Max last", 100, 0, 100, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        gauge->Min = c.Min;
        gauge->Max = c.Max;
        gauge->Position = c.Min;
        gauge->SetPosition(c.Position);
        EXPECT_EQ(gauge->Position, c.StoredPosition) << c.Name;
        EXPECT_EQ(gauge->GetFillWidth(), c.Fill) << c.Name;
    }

    gauge->Min = 0;
    gauge->Max = std::nan("");
    EXPECT_EQ(gauge->GetFillWidth(), 0) << "NaN fails the range test";

    // A maximum set below the position keeps it: the fill is then wider than
    // the inner rect.
    gauge->SetMin(0);
    gauge->SetMax(100);
    gauge->SetPosition(80);
    gauge->SetMax(40);
    EXPECT_EQ(gauge->Position, 80);
    EXPECT_EQ(gauge->GetFillWidth(), 402);
}

TEST_F(GaugeTest, AShortBarKeepsBothEndCapsCutAtItsWidth)
{
    // Two gauges on one row; the short one shows only its first 2 pixels,
    // which must be those of a full bar (the rounded left cap), not a squeezed
    // bar's.
    TAnimatedGauge* full = MakeGauge(TRect{10, 10, 110, 30});
    TAnimatedGauge* shortBar = MakeGauge(TRect{10, 50, 110, 70});
    for (TAnimatedGauge* g : {full, shortBar}) {
        g->SetMin(0);
        g->SetMax(100);
    }
    full->SetPosition(100);
    shortBar->SetPosition(2);
    ASSERT_EQ(shortBar->GetFillWidth(), 2);
    FullPaint();
    const std::vector<TBGRAColor> fullCap = Pixels(TRect{10, 10, 12, 30});
    const std::vector<TBGRAColor> shortCap = Pixels(TRect{10, 50, 12, 70});
    EXPECT_EQ(shortCap, fullCap);
    // Beyond the fill only the background shows: the same as an empty gauge.
    shortBar->SetPosition(0);
    const std::vector<TBGRAColor> before = Pixels(TRect{12, 50, 20, 70});
    FullPaint();
    EXPECT_EQ(Pixels(TRect{12, 50, 20, 70}), before);
    EXPECT_NE(Pixels(TRect{10, 50, 12, 70}), shortCap) << "the cap is drawn only with a fill";
}

TEST_F(GaugeTest, OneShinePassTakes112FramesOf45Milliseconds)
{
    TAnimatedGauge* gauge = MakeGauge(TRect{0, 0, 300, 20});
    EXPECT_EQ(gauge->GetShineFrameCount(300), 112);
    const int64_t frames = gauge->GetShineFrameCount(300);
    SteppedClockMs() = 0;
    UpdateProcessClock();
    const int64_t start = SteppedClockMs();
    // Frame numbers are counted from the clock's own frame; find the first
    // frame boundary so that every step below is exactly one frame.
    const uint32_t base = static_cast<uint32_t>(ProcessClockMs());
    const int64_t toBoundary = (kFrameMs - base % kFrameMs) % kFrameMs;
    std::vector<uint32_t> offsets;
    for (int64_t i = 0; i <= 2 * frames; ++i) {
        SteppedClockMs() = start + toBoundary + i * kFrameMs;
        UpdateProcessClock();
        offsets.push_back(gauge->AdvanceFrame(frames));
    }
    // The first call starts at 0 (the clock's frame is far past 112).
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_EQ(offsets[111], 111u);
    EXPECT_EQ(offsets[112], 0u) << "the pass restarts after 112 x 45 = 5,040 ms";
    EXPECT_EQ(offsets[113], 1u);
    EXPECT_EQ(offsets[224], 0u);
    // Within one frame the offset stays.
    SteppedClockMs() += kFrameMs - 1;
    UpdateProcessClock();
    EXPECT_EQ(gauge->AdvanceFrame(frames), 0u);
}

TEST_F(GaugeTest, FramesKeepSteppingAcrossTheWrapOfTheMilliseconds)
{
    TAnimatedGauge* gauge = MakeGauge(TRect{0, 0, 300, 20});
    gauge->Animated = true;
    const int64_t frames = gauge->GetShineFrameCount(300);
    // Start a few frames before the low 32 bits of the clock wrap.
    ClockLow32(0xFFFFFFFFu - 5 * kFrameMs);
    std::vector<uint32_t> offsets;
    int32_t repaintsAsked = 0;
    for (int32_t i = 0; i < 12; ++i) {
        gauge->RepaintMode = kRepaintNone;
        gauge->Tick();
        if (gauge->RepaintMode == kRepaintElement)
            ++repaintsAsked;
        offsets.push_back(gauge->AdvanceFrame(frames));
        SteppedClockMs() += kFrameMs;
        UpdateProcessClock();
    }
    for (uint32_t o : offsets)
        EXPECT_LT(o, static_cast<uint32_t>(frames));
    // After the wrap the frames go on one by one.
    const size_t n = offsets.size();
    EXPECT_EQ(offsets[n - 1], offsets[n - 2] + 1);
    EXPECT_EQ(offsets[n - 2], offsets[n - 3] + 1);
    // Every tick after the first saw a new frame and asked for an
    // element-only repaint, the wrap included.
    EXPECT_GE(repaintsAsked, 11);
}

TEST_F(GaugeTest, AnElementOnlyRepaintLeavesNoTraceOfThePreviousShine)
{
    const TRect bounds{20, 20, 320, 40};
    TAnimatedGauge* gauge = MakeGauge(bounds);
    gauge->SetMin(0);
    gauge->SetMax(100);
    gauge->SetPosition(100);
    gauge->Animated = true;
    // A full paint with the shine 30 frames in (120 px past its lead-in),
    // then the clock moves on 20 frames.
    FullPaint();
    SteppedClockMs() += 30 * kFrameMs;
    UpdateProcessClock();
    FullPaint();
    const std::vector<TBGRAColor> first = Pixels(bounds);
    gauge->Animated = false;
    FullPaint();
    EXPECT_NE(Pixels(bounds), first) << "the shine shows";
    gauge->Animated = true;
    FullPaint();
    ASSERT_EQ(Pixels(bounds), first);
    SteppedClockMs() += 20 * kFrameMs;
    UpdateProcessClock();
    gauge->Tick();
    ASSERT_EQ(gauge->RepaintMode, kRepaintElement);
    form_->PaintBuffer();
    const std::vector<TBGRAColor> partial = Pixels(bounds);
    EXPECT_NE(partial, first) << "the shine moved";

    // The same frame painted in full from nothing: no difference anywhere.
    FullPaint();
    EXPECT_EQ(Pixels(bounds), partial);
}

TEST_F(GaugeTest, ClicksAndAutomation)
{
    TAnimatedGauge* gauge = MakeGauge(TRect{20, 20, 120, 40});
    int32_t clicks = 0;
    struct TCounter : TObject
    {
        int32_t* Count = nullptr;
        void Clicked(TObject*) { ++*Count; }
    } counter;
    counter.Count = &clicks;
    gauge->OnClick = TNotifyEvent(&counter, &TCounter::Clicked);
    Click(TPoint{50, 30});
    Click(TPoint{200, 30});
    Button(TPoint{50, 30}, true, 3);
    Button(TPoint{50, 30}, false, 3);
    EXPECT_EQ(clicks, 1) << "only a left press on the gauge";

    TIntf<IElementAutomation> automation = gauge->GetAutomation();
    auto* object = dynamic_cast<TGaugeAutomation*>(automation.Get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Element(), gauge);
}

TEST_F(GaugeTest, AFrameIntervalOrStepBelowOneMeansNoTickingAndNoShine)
{
    auto* skin = dynamic_cast<TAnimatedGaugeSkin*>(SkinLibrary->GetSkin(siGauge));
    ASSERT_NE(skin, nullptr);
    struct Case
    {
        const char* Name;
        int32_t FrameInterval;
        double ShineStep;
    };
    // clang-format off
    const Case cases[] = {
        {"frame interval 0", 0, 4},
        {"negative frame interval", -45, 4},
        {"shine step 0", 45, 0},
    };
    // clang-format on
    const TRect bounds{20, 20, 320, 40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        skin->FrameInterval = c.FrameInterval;
        skin->ShineStep.Value = c.ShineStep;
        skin->ShineStep.CachedDpi = -1;
        TAnimatedGauge* gauge = MakeGauge(bounds);
        gauge->SetMin(0);
        gauge->SetMax(100);
        gauge->SetPosition(100);
        FullPaint();
        const std::vector<TBGRAColor> still = Pixels(bounds);
        gauge->Animated = true;
        for (int32_t frame = 1; frame <= 40; frame += 13) {
            SteppedClockMs() += 13 * kFrameMs;
            UpdateProcessClock();
            gauge->RepaintMode = kRepaintNone;
            gauge->Tick();
            EXPECT_EQ(gauge->RepaintMode, kRepaintNone);
            FullPaint();
            EXPECT_EQ(Pixels(bounds), still) << "frame " << frame;
        }
        Free(gauge);
    }
}
