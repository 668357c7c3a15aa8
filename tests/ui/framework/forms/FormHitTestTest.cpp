#include "ui/framework/forms/FormHitTest.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>

namespace {

THitTestForm Form(int32_t w, int32_t h, int32_t caption, int32_t shadowTop, bool resizable)
{
    return THitTestForm{TPoint{w, h}, caption, shadowTop, resizable};
}

// A w x h frame, opaque inside an inset ring of transparent pixels.
TOwned<TImage> FrameWithTransparentRing(int32_t w, int32_t h, int32_t inset)
{
    TOwned<TImage> image = New<TImage>(w, h, u"frame", 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inside = x >= inset && y >= inset && x < w - inset && y < h - inset;
            *image->PixelAddress(x, y) = inside ? kColorGrey : WithAlpha(kColorGrey, 10);
        }
    return image;
}

} // namespace

TEST(FormHitTestTest, TransparencyThresholdAndOutsidePoints)
{
    TOwned<TImage> image = New<TImage>(3, 1, u"alpha", 0);
    *image->PixelAddress(0, 0) = WithAlpha(kColorRed, 10);
    *image->PixelAddress(1, 0) = WithAlpha(kColorRed, 11);
    *image->PixelAddress(2, 0) = 0;
    EXPECT_TRUE(IsTransparentAt(image.get(), 0, 0));
    EXPECT_FALSE(IsTransparentAt(image.get(), 1, 0));
    EXPECT_TRUE(IsTransparentAt(image.get(), 2, 0));
    EXPECT_TRUE(IsTransparentAt(image.get(), -1, 0));
    EXPECT_TRUE(IsTransparentAt(image.get(), 3, 0));
    EXPECT_TRUE(IsTransparentAt(image.get(), 0, 1));
    EXPECT_TRUE(IsTransparentAt(nullptr, 0, 0));
}

TEST(FormHitTestTest, MapToHitMapKeepsMarginsAndScalesTheMiddle)
{
    // A 20 x 20 map with margins 5 over a 200 x 100 form.
    const TRect margins{5, 5, 5, 5};
    const TPoint map{20, 20};
    const TPoint form{200, 100};
    EXPECT_EQ(MapToHitMap(TPoint{0, 0}, form, margins, map), (TPoint{0, 0}));
    EXPECT_EQ(MapToHitMap(TPoint{4, 4}, form, margins, map), (TPoint{4, 4}));
    EXPECT_EQ(MapToHitMap(TPoint{199, 99}, form, margins, map), (TPoint{19, 19}));
    EXPECT_EQ(MapToHitMap(TPoint{195, 95}, form, margins, map), (TPoint{15, 15}));
    EXPECT_EQ(MapToHitMap(TPoint{100, 50}, form, margins, map), (TPoint{10, 10}));
    EXPECT_EQ(MapToHitMap(TPoint{194, 94}, form, margins, map), (TPoint{14, 14}));
    // A form no larger than its margins still maps (middle of at least 1).
    EXPECT_EQ(MapToHitMap(TPoint{5, 5}, TPoint{10, 10}, margins, map), (TPoint{15, 15}));
}

TEST(FormHitTestTest, HitMapColours)
{
    const THitTestForm resizable = Form(100, 100, 30, 10, true);
    const THitTestForm fixed = Form(100, 100, 30, 10, false);
    struct TCase
    {
        TBGRAColor Pixel;
        TPoint Point;
        bool Resizable;
        int32_t Expected;
    };
    const TCase cases[] = {
        {0xFFFF0000, {50, 5}, true, hcCaption}, // red: caption above the caption height, shadow or not
        {0xFFFF0000, {50, 40}, true, hcClient},
        {0xFFFFFFFF, {50, 5}, true, hcClient}, // white: the shadow band is no caption
        {0xFFFFFFFF, {50, 20}, true, hcCaption},
        {0x00FFFF00, {10, 50}, true, hcLeft}, // alpha ignored
        {0x40FFFF00, {90, 50}, true, hcRight},
        {0xFFFFFF00, {50, 50}, true, hcLeft}, // the middle line counts as left
        {0xFFFF00FF, {10, 50}, true, hcTop},
        {0xFFFF00FF, {10, 51}, true, hcBottom},
        {0xFF00FFFF, {0, 0}, true, hcTopLeft},
        {0xFF00FFFF, {99, 0}, true, hcTopRight},
        {0xFF00FFFF, {0, 99}, true, hcBottomLeft},
        {0xFF00FFFF, {99, 99}, true, hcBottomRight},
        {0xFF123456, {50, 50}, true, hcNowhere},
        {0xFF000000, {50, 50}, true, hcNowhere},
        {0xFFFFFF00, {10, 50}, false, hcClient}, // fixed or maximized: edges are client
        {0xFFFFFF00, {10, 20}, false, hcCaption},
        {0xFF000000, {10, 50}, false, hcNowhere},
        {0x00000000, {10, 20}, false, hcCaption},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HitMapColorCode(c.Pixel, c.Point, c.Resizable ? resizable : fixed), c.Expected)
            << std::hex << c.Pixel << std::dec << " at " << c.Point.X << "," << c.Point.Y;
}

TEST(FormHitTestTest, EdgesWithoutFrameImage)
{
    const THitTestForm form = Form(100, 80, 20, 0, true);
    struct TCase
    {
        TPoint Point;
        bool Resizable;
        int32_t Expected;
    };
    const TCase cases[] = {
        {{-1, 10}, true, hcNowhere}, {{100, 10}, true, hcNowhere}, {{2, 40}, true, hcLeft},
        {{97, 40}, true, hcRight},   {{2, 2}, true, hcTop}, // later tests overwrite earlier ones
        {{97, 78}, true, hcBottom},  {{50, 10}, true, hcCaption},  {{50, 40}, true, hcClient},
        {{2, 40}, false, hcClient},  {{2, 10}, false, hcCaption},
    };
    for (const TCase& c : cases) {
        THitTestForm f = form;
        f.Resizable = c.Resizable;
        EXPECT_EQ(EdgeHitCode(c.Point, f, 3, 15, nullptr), c.Expected) << c.Point.X << "," << c.Point.Y;
    }
    // A border below 1 gives no edges.
    EXPECT_EQ(EdgeHitCode(TPoint{0, 40}, form, 0, 15, nullptr), hcClient);
}

TEST(FormHitTestTest, CornersLookForTransparencyInTheFrame)
{
    // A 40 x 40 frame (transparent outer 2 pixels) drawn over a 100 x 80 form.
    TOwned<TImage> frame = FrameWithTransparentRing(40, 40, 2);
    const THitTestForm form = Form(100, 80, 0, 0, true);
    struct TCase
    {
        TPoint Point;
        int32_t Expected;
    };
    const TCase cases[] = {
        {{2, 2}, hcTopLeft},   {{4, 2}, hcTopLeft}, // transparency within 3 pixels up or left
        {{1, 1}, hcNowhere},                        // the corner pixel itself is transparent
        {{10, 10}, hcNowhere},                      // opaque and farther than the border
        {{97, 2}, hcTopRight}, {{2, 77}, hcBottomLeft}, {{97, 77}, hcBottomRight},
        {{14, 40}, hcClient},  {{50, 2}, hcTop}, // outside the corner zones
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EdgeHitCode(c.Point, form, 3, 15, frame.get()), c.Expected)
            << c.Point.X << "," << c.Point.Y;

    // The frame pixel's alpha decides: 10 is transparent.
    EXPECT_EQ(FindOpaqueEdge(frame.get(), 1, -1, 5, -1, hcTopLeft, 3), hcNowhere);
    EXPECT_EQ(FindOpaqueEdge(frame.get(), 2, -1, 5, -1, hcTopLeft, 3), hcTopLeft);
    EXPECT_EQ(FindOpaqueEdge(frame.get(), 4, -1, 5, -1, hcTopLeft, 3), hcTopLeft); // 3 pixels away
    EXPECT_EQ(FindOpaqueEdge(frame.get(), 5, -1, 5, -1, hcTopLeft, 3), hcNowhere); // 4 pixels away
}
