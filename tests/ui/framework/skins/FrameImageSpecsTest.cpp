/*
 * Skin radii, colours and an edge or band width are turned into the text that describes a frame
 * image, together with the margins that go with it. The tests pin that text and those margins at
 * several DPIs, since ScaleAt supplies the scaling the builders call back into. The last two tests
 * cover what is done to skin records around this: storing built margins and copying an image
 * value, both of which must drop cached results.
 */
#include "ui/framework/skins/FrameImageSpecs.h"
#include "ui/framework/forms/FormScaling.h"

#include "base/text/Utf.h"
#include "tests/base/RaisedMessage.h"

#include <gtest/gtest.h>

namespace {

// The DPI is captured by value, so the returned function stays valid after this call ends.
TFrameScale ScaleAt(int32_t dpi)
{
    return [dpi](int32_t mode, double value) { return ScaleValueAt(dpi, mode, value); };
}

// The four sides of the rectangle carry radii here, not coordinates.
TSkinRect Radii(double l, double t, double r, double b)
{
    TSkinRect rect;
    rect.Rect = TRectD{l, t, r, b};
    return rect;
}

TSkinSize Size(double value)
{
    TSkinSize size;
    size.Value = value;
    return size;
}

constexpr TBGRAColor kFill = 0xFF112233;
constexpr TBGRAColor kEdge = 0x80ABCDEF;

} // namespace

// Four equal radii give one RRECT. Different left and right radii give a transparent IMAGE with
// one part for each side: for 2 and 5 without an edge the image measures 2 * 5 + 3 = 13, and the
// parts meet at 3, one past the left radius. A negative radius leaves its side out, with a margin
// of 0, and the other part covers the whole width.
TEST(FrameImageSpecsTest, HorizontalFrames)
{
    struct TCase
    {
        TRectD Radii;
        double Edge;
        int32_t Dpi;
        const char* Text;
        TRect Margins;
    };
    const TCase cases[] = {
        {{4, 4, 4, 4}, 0, 96, "RRECT:11,11,4,FF112233,80ABCDEF,0", {4, 4, 4, 4}},
        {{0, 0, 0, 0}, 0, 96, "RRECT:1,1,0,FF112233,80ABCDEF,0", {0, 0, 0, 0}},
        {{0, 0, 0, 0}, 2, 144, "RRECT:7,7,0,FF112233,80ABCDEF,3", {0, 0, 0, 0}},
        {{4, 4, 4, 4}, 1, 192, "RRECT:23,23,8,FF112233,80ABCDEF,2", {8, 8, 8, 8}},
        {{6, 0, 6, 0},
         1,
         96,
         "IMAGE:00000000,17,17;LEFTRRECT:7,6,FF112233,80ABCDEF,1;RIGHTRRECT:7,6,FF112233,80ABCDEF,1",
         {7, 7, 7, 7}},
        {{2, 0, 5, 0},
         0,
         96,
         "IMAGE:00000000,13,13;LEFTRRECT:3,2,FF112233,80ABCDEF,0;RIGHTRRECT:3,5,FF112233,80ABCDEF,0",
         {2, 5, 5, 5}},
        {{6, 0, -1, 0}, 1, 96, "IMAGE:00000000,17,17;LEFTRRECT:17,6,FF112233,80ABCDEF,1", {7, 7, 0, 7}},
        {{-2, 0, 4, 0}, 1, 96, "IMAGE:00000000,13,13;RIGHTRRECT:0,4,FF112233,80ABCDEF,1", {0, 5, 5, 5}},
    };
    for (const TCase& c : cases) {
        TSkinRect radii = Radii(c.Radii.Left, c.Radii.Top, c.Radii.Right, c.Radii.Bottom);
        const TFrameImageSpec spec = BuildFrameImageSpec(ScaleAt(c.Dpi), kFill, kEdge, radii, Size(c.Edge));
        EXPECT_EQ(StrToUtf8(spec.Text), c.Text);
        EXPECT_EQ(spec.Margins, c.Margins) << c.Text;
    }
}

TEST(FrameImageSpecsTest, HorizontalFrameRejectsMixedRadii)
{
    // Only vertical radii: nothing to build, the empty text goes on.
    EXPECT_TRUE(BuildFrameImageSpec(ScaleAt(96), kFill, kEdge, Radii(0, 5, 0, 0), Size(1)).Text.empty());
    // A vertical radius next to horizontal ones raises unless all four are equal, and the message
    // lists all four values.
    EXPECT_EQ(qs_test::RaisedMessage(
                  [] { BuildFrameImageSpec(ScaleAt(96), kFill, kEdge, Radii(6, 2, 6, 0), Size(1)); }),
              "Skin parameter is not valid, 6,2,6,0");
}

// Here the second colour fills the lower part instead of drawing an edge. With radius 5 and band
// 30 the image measures 30 + 5 + 3 = 38, and the margins are one more than the radius or band: 6
// at the sides and bottom, 31 at the top.
TEST(FrameImageSpecsTest, VerticalFrames)
{
    struct TCase
    {
        TRectD Radii;
        double Band;
        int32_t Dpi;
        const char* Text;
        TRect Margins;
    };
    const TCase cases[] = {
        {{5, 5, 5, 5},
         30,
         96,
         "IMAGE:00000000,38,38;UPRRECT:30,5,FF112233;BOTTOMRRECT:30,5,80ABCDEF",
         {6, 31, 6, 6}},
        {{5, 5, 5, 5},
         30,
         144,
         "IMAGE:00000000,56,56;UPRRECT:45,8,FF112233;BOTTOMRRECT:45,8,80ABCDEF",
         {9, 46, 9, 9}}, // 7.5 rounds to 8
        {{0, 8, 0, 3},
         4,
         96,
         "IMAGE:00000000,14,14;UPRRECT:4,8,FF112233;BOTTOMRRECT:4,3,80ABCDEF",
         {9, 8, 9, 4}}, // no +1 on the top margin here
        {{0, 0, 0, 0},
         0,
         96,
         "IMAGE:00000000,3,3;UPRRECT:0,0,FF112233;BOTTOMRRECT:0,0,80ABCDEF",
         {1, 1, 1, 1}},
    };
    for (const TCase& c : cases) {
        TSkinRect radii = Radii(c.Radii.Left, c.Radii.Top, c.Radii.Right, c.Radii.Bottom);
        const TFrameImageSpec spec =
            BuildFrameImageVerticalSpec(ScaleAt(c.Dpi), kFill, kEdge, radii, Size(c.Band));
        EXPECT_EQ(StrToUtf8(spec.Text), c.Text);
        EXPECT_EQ(spec.Margins, c.Margins) << c.Text;
    }
    // Left and right radii may not differ from each other while vertical ones are set.
    EXPECT_EQ(qs_test::RaisedMessage([] {
                  BuildFrameImageVerticalSpec(ScaleAt(96), kFill, kEdge, Radii(3, 5, 0, 5), Size(30));
              }),
              "Skin parameter is not valid, 3,5,0,5");
}

// Built margins are already in pixels of the target DPI, so the record has to be marked unscaled;
// otherwise the scale would be applied a second time. The old rounding mode and the cached
// rectangle belong to the replaced value and go with it.
TEST(FrameImageSpecsTest, BuiltMarginsAreUnscaledPixels)
{
    TSkinRect target = Radii(1.5, 2, 3, 4);
    target.RoundMode = rmUp;
    target.CachedDpi = 144;
    target.CachedRect = TRect{1, 1, 1, 1};
    StoreBuiltFrameMargins(target, TRect{7, 31, 7, 6});
    EXPECT_EQ(StrToUtf8(RectDToText(target.Rect)), "7,31,7,6");
    EXPECT_EQ(target.RoundMode, 0);
    EXPECT_TRUE(target.Unscaled);
    EXPECT_EQ(target.CachedDpi, -1);
    EXPECT_EQ(target.CachedRect, TRect{});
}

TEST(FrameImageSpecsTest, CopySkinImageValueAddsTheTransformerAndDropsTheCache)
{
    TSkinImage value;
    value.Value = u"frame.png";
    value.ScaleMode = 2;
    value.RoundMode = 3;
    value.CachedDpi = 96;
    value.CachedImage = reinterpret_cast<TImage*>(&value); // any non-nil marker; never dereferenced
    // The marker is no real image, so this works only because the copy forgets the pointer without
    // freeing it.
    CopySkinImageValue(value);
    EXPECT_EQ(StrToUtf8(value.Value), "frame.png|WINDOWSBITSTRANSFORMER");
    EXPECT_EQ(value.ScaleMode, 2);
    EXPECT_EQ(value.RoundMode, 3);
    EXPECT_EQ(value.CachedDpi, -1);
    EXPECT_EQ(value.CachedImage, nullptr);

    // An empty value gets no transformer appended and stays empty, but its cache is reset all the
    // same.
    TSkinImage empty;
    empty.CachedDpi = 120;
    CopySkinImageValue(empty);
    EXPECT_TRUE(empty.Value.empty());
    EXPECT_EQ(empty.CachedDpi, -1);
}
