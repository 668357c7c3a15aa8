// The browser element's pure steps, without a display: frame copy by dirty
// rectangles, the four-pixel opaque test, the resize tolerance, view units,
// screen points and the mouse and wheel conversions.
#include "browser/ChromeControl.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

namespace {

// One call of CopyDirtyRects: Rects is what the caller passes, Expected the area that must then
// hold source pixels. The two differ where the call widens an empty list to the whole frame, skips
// empty rectangles or clips at the frame's edge.
struct TCopyCase
{
    const char* Name;
    std::vector<cef_rect_t> Rects;
    // The rectangles whose pixels must arrive; nothing else may change.
    std::vector<cef_rect_t> Expected;
};

// The right and bottom edges are exclusive, so a rectangle of zero width or height holds no pixel.
// An empty list answers false everywhere, which makes the test demand an untouched target.
bool Inside(const std::vector<cef_rect_t>& rects, int x, int y)
{
    for (const cef_rect_t& r : rects)
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return true;
    return false;
}

} // namespace

TEST(ChromeControlSteps, CopiesOnlyTheDirtyRectangles)
{
    // Width and height differ, so a copy that mixed up rows and columns would put pixels in the
    // wrong place. Clipping example: {7, 5, 10, 10} keeps columns 7 and 8 of rows 5 and 6, and
    // {-3, -3, 4, 4} keeps only pixel 0,0.
    constexpr int W = 9;
    constexpr int H = 7;
    // clang-format off
    const std::vector<TCopyCase> cases = {
        {"no rectangles: the whole frame", {}, {{0, 0, W, H}}},
        {"frame-wide band", {{0, 2, W, 3}}, {{0, 2, W, 3}}},
        {"inner block", {{3, 1, 2, 4}}, {{3, 1, 2, 4}}},
        {"two blocks", {{0, 0, 1, 1}, {W - 2, H - 1, 2, 1}}, {{0, 0, 1, 1}, {W - 2, H - 1, 2, 1}}},
        {"empty ones skipped", {{2, 2, 0, 3}, {4, 4, 3, 0}}, {}},
        {"empty beside a real one", {{1, 1, 0, 0}, {5, 0, 1, H}}, {{5, 0, 1, H}}},
        {"reaching past the frame is clipped", {{W - 2, H - 2, 10, 10}, {-3, -3, 4, 4}},
         {{W - 2, H - 2, 2, 2}, {0, 0, 1, 1}}},
    };
    // clang-format on
    for (const TCopyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint32_t> source(W * H);
        // Each pixel gets its own value, 1 to 63 under a full alpha, so one copied from a wrong
        // position is noticed. None of them equals the target's filler.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);
        std::vector<uint32_t> target(W * H, 0xABABABABu);
        CopyDirtyRects(reinterpret_cast<uint8_t*>(target.data()),
                       reinterpret_cast<const uint8_t*>(source.data()), W, H, c.Rects);
        // Checks the whole frame, not just the rectangles, so a stray write outside them fails
        // too.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(target[y * W + x], Inside(c.Expected, x, y) ? source[y * W + x] : 0xABABABABu)
                    << "pixel " << x << "," << y;
    }
}

TEST(ChromeControlSteps, OpaqueTestLooksAtFourPixels)
{
    // Opaque is the answer expected when the pixel at X,Y is the only one with alpha 0; false
    // therefore means that this pixel is among those tested.
    struct TProbe
    {
        int Width, Height, X, Y;
        bool Opaque;
    };
    // clang-format off
    const std::vector<TProbe> probes = {
        // The four tested pixels: centre, bottom-right, top-right, bottom-left.
        {8, 6, 3, 2, false}, {8, 6, 7, 5, false}, {8, 6, 7, 0, false}, {8, 6, 0, 5, false},
        {7, 5, 3, 2, false},
        // The top-left corner and any other pixel are not looked at.
        {8, 6, 0, 0, true}, {8, 6, 4, 3, true}, {8, 6, 1, 5, true},
        {1, 1, 0, 0, false},
    };
    // clang-format on
    for (const TProbe& p : probes) {
        SCOPED_TRACE(std::to_string(p.Width) + "x" + std::to_string(p.Height) + " at " + std::to_string(p.X) +
                     "," + std::to_string(p.Y));
        // The other pixels have alpha 1, the lowest that still counts as opaque, so the answer
        // hangs on the one pixel cleared below. In the 8x6 frame the centre is 3,2 and not 4,3; in
        // the 1x1 frame the tested positions fall together.
        std::vector<TBGRAColor> pixels(p.Width * p.Height, 0x01FFFFFFu);
        pixels[p.Y * p.Width + p.X] = 0x00FFFFFFu; // white with alpha 0
        EXPECT_EQ(IsFrameOpaque(pixels.data(), p.Width, p.Height), p.Opaque);
    }
    // The smallest alpha counts as opaque; an empty frame needs no blending.
    const std::vector<TBGRAColor> faint(4, 0x01000000u);
    EXPECT_TRUE(IsFrameOpaque(faint.data(), 2, 2));
    // The pointer is null here, so the size has to be checked before a pixel is read.
    EXPECT_TRUE(IsFrameOpaque(nullptr, 0, 0));
}

TEST(ChromeControlSteps, ResizeFramesWithinFourPixelsAreTaken)
{
    // Each axis is judged on its own against 300x200: 304x204 is 4 off on both and taken, while
    // 305x200 is 5 off on one and refused.
    struct TSize
    {
        int Width, Height;
        bool Taken;
    };
    // clang-format off
    const std::vector<TSize> frames = {
        {300, 200, true}, {304, 200, true}, {296, 196, true}, {304, 204, true},
        {305, 200, false}, {295, 200, false}, {300, 205, false}, {300, 195, false}, {150, 100, false},
    };
    // clang-format on
    for (const TSize& f : frames)
        EXPECT_EQ(FrameMatchesTarget(300, 200, f.Width, f.Height), f.Taken) << f.Width << "x" << f.Height;
}

TEST(ChromeControlSteps, ViewUnitsRoundUpScreenPointsRoundDown)
{
    // The view announced to the browser: 96-dpi units, rounded up; below 1
    // is announced as 4.
    EXPECT_EQ(ViewExtent(0, 96), 4);
    EXPECT_EQ(ViewExtent(-3, 96), 4);
    // Half a unit rounds up to 1, so the replacement by 4 does not apply; it is for extents that
    // are zero or negative before rounding.
    EXPECT_EQ(ViewExtent(1, 192), 1);
    EXPECT_EQ(ViewExtent(301, 96), 301);
    // 301 * 96 / 144 is 200.67 and becomes 201; 300 divides evenly and stays 200.
    EXPECT_EQ(ViewExtent(301, 144), 201);
    EXPECT_EQ(ViewExtent(300, 144), 200);

    // clang-format off
    struct TPointCase { int Origin, Value, Dpi, Screen; };
    // The scaled value is rounded towards minus infinity before the origin is added: -3 at 144 dpi
    // is -4.5, then -5, giving 95, where cutting off the fraction would give 96. A dpi of 0 counts
    // as 96.
    const std::vector<TPointCase> points = {
        {100, 7, 96, 107}, {100, 7, 144, 110}, {100, 7, 192, 114}, {100, -3, 144, 95}, {100, 7, 0, 107},
        {-50, 10, 120, -38},
    };
    // clang-format on
    for (const TPointCase& p : points)
        EXPECT_EQ(ViewToScreen(p.Origin, p.Value, p.Dpi), p.Screen) << p.Value << " at " << p.Dpi;
}

TEST(ChromeControlSteps, MouseCoordinatesInViewUnits)
{
    struct TMouseCase
    {
        const char* Name;
        TPoint Point;
        bool Mirrored;
        int Dpi;
        TPoint View;
    };
    // Left, top, right and bottom. In the mirrored cases the form is 200 wide, so the target's
    // left edge moves to 200 - 150 = 50 and point 60 lies 10 inside it. At 144 dpi those 10 pixels
    // are 6.67 units, rounded up to 7.
    const TRect target{10, 5, 150, 105};
    // clang-format off
    const std::vector<TMouseCase> cases = {
        {"96 dpi", {15, 7}, false, 96, {5, 2}},
        {"144 dpi rounds up", {15, 7}, false, 144, {4, 2}},
        {"144 dpi exact", {16, 8}, false, 144, {4, 2}},
        {"144 dpi just above", {17, 9}, false, 144, {5, 3}},
        {"right-to-left form, mirrored target", {60, 7}, true, 96, {10, 2}},
        {"right-to-left at 144 dpi", {60, 7}, true, 144, {7, 2}},
    };
    // clang-format on
    for (const TMouseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPoint view = MouseToView(c.Point, target, 200, c.Mirrored, c.Dpi);
        EXPECT_EQ(view.X, c.View.X);
        EXPECT_EQ(view.Y, c.View.Y);
    }
}

TEST(ChromeControlSteps, MouseFlagsButtonsAndWheel)
{
    EXPECT_EQ(MouseEventFlags(0, mbNone), 0u);
    EXPECT_EQ(MouseEventFlags(ssShift, mbNone), 2u);
    EXPECT_EQ(MouseEventFlags(ssCtrl, mbNone), 4u);
    EXPECT_EQ(MouseEventFlags(ssAlt, mbNone), 8u);
    EXPECT_EQ(MouseEventFlags(ssSuper, mbNone), 0u) << "the super key has no flag";
    EXPECT_EQ(MouseEventFlags(0, mbLeft), 16u);
    EXPECT_EQ(MouseEventFlags(0, mbMiddle), 32u);
    EXPECT_EQ(MouseEventFlags(0, mbRight), 64u);
    // Modifiers and button are separate bits, so their sum is the same as their combination.
    EXPECT_EQ(MouseEventFlags(ssShift | ssCtrl | ssAlt, mbRight), 2u + 4u + 8u + 64u);

    // Starts as a value other than the one expected first, so a call that answers true without
    // writing the result fails.
    cef_mouse_button_type_t type = MBT_MIDDLE;
    ASSERT_TRUE(MapMouseButton(mbLeft, type));
    EXPECT_EQ(type, 0);
    ASSERT_TRUE(MapMouseButton(mbRight, type));
    EXPECT_EQ(type, 2);
    ASSERT_TRUE(MapMouseButton(mbMiddle, type));
    EXPECT_EQ(type, 1);
    EXPECT_FALSE(MapMouseButton(mbNone, type));
    EXPECT_FALSE(MapMouseButton(static_cast<TMouseButton>(8), type));

    struct TWheel
    {
        bool Horizontal;
        int Delta, X, Y;
    };
    // One wheel step is 40 units with the sign turned round, so -3 gives 120. Horizontal picks the
    // axis and the other one stays 0.
    for (const TWheel& w : {TWheel{false, 1, 0, -40}, TWheel{false, -3, 0, 120}, TWheel{true, -2, 80, 0},
                            TWheel{true, 1, -40, 0}}) {
        const TPoint d = WheelDeltas(w.Horizontal, w.Delta);
        EXPECT_EQ(d.X, w.X) << w.Horizontal << " " << w.Delta;
        EXPECT_EQ(d.Y, w.Y) << w.Horizontal << " " << w.Delta;
    }
}

namespace {

// The reference: a premultiplied source over a straight-alpha destination in
// floating point, the result straight, each byte rounded.
TBGRAColor ReferenceOver(TBGRAColor d, TBGRAColor s)
{
    // Alpha is taken as 0 to 1. What the source leaves uncovered, 1 - sa, lets the destination
    // through in proportion to its own alpha.
    const double sa = (s >> 24) / 255.0;
    const double da = (d >> 24) / 255.0;
    const double oa = sa + da * (1 - sa);
    // Both pixels are fully transparent; without this return the colour division below would
    // divide by zero.
    if (oa <= 0)
        return 0;
    uint32_t out = static_cast<uint32_t>(std::lround(oa * 255)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const double sc = ((s >> shift) & 0xFF) / 255.0;
        const double dc = ((d >> shift) & 0xFF) / 255.0;
        // The source colour already carries its alpha, so only the destination is multiplied by
        // one; dividing by oa makes the result straight again. 0x80404040 over opaque black gives
        // 0xFF404040.
        const double c = (sc + dc * da * (1 - sa)) / oa;
        // The cap keeps a source colour larger than its alpha from spilling into the next byte.
        out |= static_cast<uint32_t>(std::min<long>(std::lround(c * 255), 255)) << shift;
    }
    return out;
}

} // namespace

TEST(ChromeControlSteps, FramesBlendAsPremultipliedOverTheBuffer)
{
    // Destination is straight alpha, Source premultiplied. For example 0x80000040 over 0x80FF0000
    // gives alpha 192 and 85 for both red and blue, 0xC0550055.
    struct TBlendCase
    {
        TBGRAColor Destination, Source;
    };
    // clang-format off
    const std::vector<TBlendCase> cases = {
        {0xFF000000u, 0x80404040u}, {0xFFFFFFFFu, 0x80404040u}, {0xFF336699u, 0x00000000u},
        {0xFF336699u, 0xFF102030u}, {0xFF336699u, 0x40102030u}, {0xFF808080u, 0x01010000u},
        // Translucent and empty buffer pixels (the form's transparent parts).
        {0x00000000u, 0x80404040u}, {0x80FF0000u, 0x80000040u}, {0x10FFFFFFu, 0xC0302010u},
        {0x80FF0000u, 0x00000000u}, {0x00000000u, 0x00000000u},
    };
    // clang-format on
    for (const TBlendCase& c : cases) {
        const TBGRAColor got = BlendFramePixel(c.Destination, c.Source);
        const TBGRAColor want = ReferenceOver(c.Destination, c.Source);
        // Alpha is compared like the colours; the tolerance of 1 leaves room for a different
        // rounding than the reference's.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 1)
                << std::hex << c.Source << " over " << c.Destination << " byte " << std::dec << shift / 8;
    }
    // Straight-alpha blending would darken a half-covered white page pixel
    // (0x80808080 premultiplied) over white; the page's own colour stays.
    EXPECT_EQ(BlendFramePixel(0xFFFFFFFFu, 0x80808080u), 0xFFFFFFFFu);
}

TEST(ChromeControlSteps, BlendFrameClipsToTheTarget)
{
    TOwned<TImage> target = New<TImage>(4, 3, u"target", 0);
    target->Fill(0xFF000000u);
    TOwned<TImage> frame = New<TImage>(3, 2, u"frame", 0);
    frame->Fill(0xFF0000FFu);
    *frame->PixelAddress(0, 0) = 0; // transparent: the target stays
    // At 2,2 only the frame's first two pixels of its first row fall inside the 4x3 target. The
    // first is transparent, so 3,2 is the only pixel that changes.
    BlendFrame(target.get(), TPoint{2, 2}, frame.get());
    // clang-format off
    const TBGRAColor expected[3][4] = {
        {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u},
        {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u},
        {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF0000FFu},
    };
    // clang-format on
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target->GetPixel(x, y), expected[y][x]) << x << "," << y;
}

TEST(ChromeControlSteps, WholeRowsBlendLikeSinglePixels)
{
    // Rows long enough for the four-pixel steps, with a translucent buffer
    // pixel inside one step and a tail of three.
    constexpr int W = 15;
    TOwned<TImage> target = New<TImage>(W, 2, u"target", 0);
    TOwned<TImage> frame = New<TImage>(W, 2, u"frame", 0);
    std::vector<TBGRAColor> before;
    // Row 1 also has a translucent target pixel at x 12, in the tail. The other target colours
    // stay within 24 bits, at most 0xD29A62 for x 14, so they cannot disturb the full alpha.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t a = static_cast<uint32_t>((x * 37 + y * 91) % 256);
            // Scaling by the alpha keeps the colour at or below it, as premultiplied pixels
            // require. For x 3 in row 0 the alpha is 111 and the colour 51 * 111 / 255 = 22.
            const uint32_t c = a * static_cast<uint32_t>(x * 17 % 256) / 255;
            *frame->PixelAddress(x, y) = (a << 24) | (c << 16) | ((a / 2) << 8) | c;
            *target->PixelAddress(x, y) =
                (x == 5 || (y == 1 && x == 12)) ? 0x80FF2040u : 0xFF000000u | (x * 0x0F0B07u);
            // BlendFrame overwrites the target in place, so the reference needs the old pixels
            // saved first, row after row to match the index y * W + x.
            before.push_back(target->GetPixel(x, y));
        }
    BlendFrame(target.get(), TPoint{0, 0}, frame.get());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < W; ++x) {
            // The frame is read again after the blend, which relies on BlendFrame leaving its
            // source unchanged.
            const TBGRAColor want = ReferenceOver(before[y * W + x], frame->GetPixel(x, y));
            const TBGRAColor got = target->GetPixel(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF),
                            1)
                    << x << "," << y << " byte " << shift / 8;
        }
}
