// The straight-alpha blend, the pixel operations, image-to-image drawing and
// the whole-image operations.
#include "tests/ui/gfx/ImageTestSupport.h"

#include <gtest/gtest.h>

namespace {

TBGRAColor Blend(TBGRAColor d, TBGRAColor s)
{
    BlendPixel(&d, s);
    return d;
}

TBGRAColor BlendOpacity(TBGRAColor d, TBGRAColor s, uint8_t opacity)
{
    BlendPixelOpacity(&d, s, opacity);
    return d;
}

// In the first row the source alpha 128 becomes the weight 129. The black destination keeps 255 ×
// 127 shr 8 = 126 of its alpha, and 126 + 129 = 255 is the divisor of the colour.
TEST(BlendPixel, ExactIntegerSteps)
{
    struct TCase
    {
        TBGRAColor Destination, Source, Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {kColorBlack, 0x80FFFFFF, 0xFF818181},  // wa 129, ra 255, 32895 div 255
        {0x00123456, 0x10ABCDEF, 0x10ABCDEF},   // empty destination: replaced, alpha too
        {0x80123456, 0xFFABCDEF, 0xFFABCDEF},   // opaque source: replaced
        {0x80123456, 0x00ABCDEF, 0x80123456},   // transparent source: nothing
        {0x80000000, 0x80FF0000, 0xC0AB0000},   // two halves: ra 63 + 129 = 192, 32895 div 192
    };
    // clang-format on
    for (const TCase& c : cases)
        EXPECT_EQ(Blend(c.Destination, c.Source), c.Expected) << std::hex << c.Destination << " " << c.Source;
}

TEST(BlendPixel, OpacityScalesTheSourceAlpha)
{
    // Opacity 255 counts as 256, so 128 × 256 shr 8 = 128 leaves the source alpha as it was.
    EXPECT_EQ(BlendOpacity(kColorBlack, 0x80FFFFFF, 255), Blend(kColorBlack, 0x80FFFFFF));
    EXPECT_EQ(BlendOpacity(0xFF102030, kColorWhite, 0), 0xFF102030u);
    // An empty destination is replaced even by a source scaled down to alpha 0, so the white
    // colour bytes arrive. Over the opaque destination above, the same source changes nothing.
    EXPECT_EQ(BlendOpacity(0x00102030, kColorWhite, 0), 0x00FFFFFFu);
    // 128 and above use Opacity + 1: 255 × 129 shr 8 = 128.
    EXPECT_EQ(BlendOpacity(kColorBlack, kColorWhite, 128), Blend(kColorBlack, 0x80FFFFFF));
    // Below 128 the opacity itself: 255 × 100 shr 8 = 99.
    EXPECT_EQ(BlendOpacity(kColorBlack, kColorWhite, 100), Blend(kColorBlack, 0x63FFFFFF));
}

TEST(PixelOps, Table)
{
    // The tint is a global, so it must be set before the PixelTint rows run. The last of those has
    // no blue in its destination or source, yet expects blue 0x81.
    ImageTintColor = 0xFF0000FF;
    // Rows of one operation differ in the alpha that decides the result. InvertPixel acts at
    // source alpha 0xFF but not at 0xFE, and the inverted mask turns 0xFF under 0x40 into 255 - 64
    // = 0xBF.
    struct TCase
    {
        TPixelOp Op;
        TBGRAColor Destination, Source, Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {OpaqueBlendPixel, 0x00102030, 0x00FFFFFF, 0xFF102030},
        {InvertPixel, 0x80102030, 0xFF000000, 0x80EFDFCF},
        {InvertPixel, 0x80102030, 0xFE000000, 0x80102030},
        {PixelLighten, 0x10FF0280, 0x00010401, 0xFFFD00FF},
        {PixelInvertAlphaMask, 0xFF102030, 0x40000000, 0xBF102030},
        {PixelInvertAlphaMask, 0x80102030, 0x40000000, 0x5F102030},
        {PixelInvertAlphaMask, 0x00102030, 0x40000000, 0x00102030},
        {MaskPixelAlpha, 0xFF102030, 0x00FFFFFF, 0},
        {MaskPixelAlpha, 0xC0102030, 0x40FFFFFF, 0x40102030},
        {PixelCopyAlphaMask, 0x00102030, 0x40000000, 0x00102030},
        {PixelCopyAlphaMask, 0xFF102030, 0x40000000, 0x40102030},
        {PixelCopyAlphaMask, 0x80102030, 0x00000000, 0x00102030},
        {PixelCopyAlphaMask, 0x80102030, 0xFF000000, 0x80102030},
        {PixelCopyAlphaMask, 0x80102030, 0x80000000, 0x40102030},
        {PixelTint, 0x80102030, 0xFF000000, 0x80102030},
        {PixelTint, 0x80102030, 0x00000000, 0},
        {PixelTint, 0xFF000000, 0x80003300, 0x33000081},
        {SetPixelAlpha, 0xFF102030, 0x12345678, 0x12102030},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // The operation writes through its pointer, so it gets a copy and the failure message can
        // still print the row's destination.
        TBGRAColor d = c.Destination;
        c.Op(&d, c.Source);
        EXPECT_EQ(d, c.Expected) << std::hex << c.Destination << " " << c.Source;
    }
    // Each colour byte is clamped by itself and the alpha stays. Adding 20 takes 0xF0 to 255, 5 to
    // 25 and 16 to 36. The second call starts from these results, so subtracting 30 gives 225, 0
    // and 6, and the red cut off by the first clamp does not come back.
    TBGRAColor p = 0x80F00510;
    AddToPixel(&p, 20);
    EXPECT_EQ(p, 0x80FF1924u);
    AddToPixel(&p, -30);
    EXPECT_EQ(p, 0x80E10006u);
    // At alpha 128 the colours 255, 64 and 32 become 128, 32 and 16. Alpha 0 clears the colour
    // bytes too, and alpha 255 leaves the pixel unchanged.
    EXPECT_EQ(PremultiplyPixel(0x80FF4020), 0x80802010u);
    EXPECT_EQ(PremultiplyPixel(0x00FF4020), 0u);
    EXPECT_EQ(PremultiplyPixel(0xFFFF4020), 0xFFFF4020u);
}

TEST(DrawImage, NegativePositionCopiesTheInnerPart)
{
    TOwned<TImage> source = PatternImage(10, 10);
    TOwned<TImage> target = New<TImage>(5, 5, u"", 0);
    // With the source's corner at (-3, -3), target pixel (0, 0) shows source pixel (3, 3) and the
    // last one, (4, 4), shows (7, 7).
    target->DrawImage(TPoint{-3, -3}, source.get());
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(target->GetPixel(x, y), PatternPixel(x + 3, y + 3));
}

TEST(DrawImage, RespectsTheClipAndIgnoresNil)
{
    TOwned<TImage> source = PatternImage(4, 4);
    TOwned<TImage> target = New<TImage>(6, 6, u"", 0);
    // Right and bottom are exclusive, so only (2, 2) and (3, 2) may be written. With the source
    // placed at (1, 1) they show its pixels (1, 1) and (2, 1).
    target->SetClipRect(TRect{2, 2, 4, 3});
    target->DrawImage(TPoint{1, 1}, source.get());
    target->DrawImage(TPoint{0, 0}, nullptr);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(target->GetPixel(x, y),
                      (y == 2 && (x == 2 || x == 3)) ? PatternPixel(x - 1, y - 1) : 0u);
}

TEST(DrawImage, MirroredDestinationPlacesAtTheMirroredX)
{
    TOwned<TImage> source = PatternImage(10, 1);
    TOwned<TImage> target = New<TImage>(100, 1, u"", 0);
    target->SetMirrored(true);
    const TRect clip = target->ClipRect();
    // The left edge becomes 100 - 2 - 10 = 88, so the ten pixels cover x = 88..97. The checks at
    // 87 and 98 catch a shift by one to either side.
    target->DrawImageMode(TPoint{2, 0}, source.get(), 1);
    // Drawing must leave the target's mirrored state and clip as the caller set them.
    EXPECT_TRUE(target->Mirrored());
    EXPECT_EQ(target->ClipRect(), clip);
    EXPECT_EQ(target->GetPixel(87, 0), 0u);
    EXPECT_EQ(target->GetPixel(88, 0), PatternPixel(0, 0)); // not flipped
    EXPECT_EQ(target->GetPixel(97, 0), PatternPixel(9, 0));
    EXPECT_EQ(target->GetPixel(98, 0), 0u);
}

TEST(DrawImage, ModesApplyTheirOperation)
{
    TOwned<TImage> source = New<TImage>(1, 1, u"", 0);
    *source->PixelAddress(0, 0) = 0x80FFFFFF;
    // Over opaque black, modes 0 and 9 copy the source with its alpha and mode 1 blends it. Mode 6
    // keeps the black and ends with the alpha 0x80.
    struct TCase
    {
        int32_t Mode;
        TBGRAColor Expected;
    };
    for (const TCase c :
         {TCase{0, 0x80FFFFFF}, TCase{9, 0x80FFFFFF}, TCase{1, 0xFF818181}, TCase{6, 0x80000000}}) {
        // Each mode gets a fresh black target, since the earlier result would otherwise be its
        // destination.
        TOwned<TImage> target = New<TImage>(1, 1, u"", 0);
        target->Fill(kColorBlack);
        target->DrawImageMode(TPoint{0, 0}, source.get(), c.Mode);
        EXPECT_EQ(target->GetPixel(0, 0), c.Expected) << c.Mode;
    }
}

TEST(DrawImage, OpXYGetsDestinationCoordinates)
{
    TOwned<TImage> source = PatternImage(3, 3);
    TOwned<TImage> target = New<TImage>(4, 4, u"", 0);
    int calls = 0;
    // The callback has no captures, so the counter has to travel through the user pointer. It
    // stores the coordinates it gets as blue and green, which lets the pixel itself show them.
    target->DrawImageOpXY(
        TPoint{2, 1}, source.get(),
        [](TBGRAColor* d, TBGRAColor, int32_t x, int32_t y, void* user) {
            *d = MakeColor(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 1);
            ++*static_cast<int*>(user);
        },
        &calls);
    // Placed at (2, 1), the 3 × 3 source overlaps the 4 × 4 target in columns 2..3 and rows 1..3,
    // so there are 2 × 3 = 6 calls and none for the part cut off.
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(target->GetPixel(3, 3), MakeColor(3, 3, 0, 1));
    EXPECT_EQ(target->GetPixel(1, 1), 0u);
}

TEST(WholeImage, Adjustments)
{
    TOwned<TImage> image = New<TImage>(2, 1, u"", 0);
    auto set = [&](TBGRAColor a, TBGRAColor b) {
        *image->PixelAddress(0, 0) = a;
        *image->PixelAddress(1, 0) = b;
    };
    auto px = [&](int x) { return image->GetPixel(x, 0); };

    set(0x80FF0000, 0x80000000);
    image->Desaturate(0.5); // k = 128 (127.5 to even); grey of pure red = 76
    // Blue and green rise from 0 to 128 × 76 div 255 = 38, while red falls to (32385 + 9728) div
    // 255 = 165. The alpha is not touched.
    EXPECT_EQ(px(0), MakeColor(38, 38, (255 * 127 + 128 * 76) / 255, 0x80));
    image->Desaturate(1);
    EXPECT_EQ(ColorByte(px(0), 0), ColorByte(px(0), 2));

    set(0xFF102030, 0x10F0F0F0);
    // An amount beyond the byte range must stop at 0 instead of wrapping round, and both alphas
    // stay.
    image->AddBrightness(-300);
    EXPECT_EQ(px(0), 0xFF000000u);
    EXPECT_EQ(px(1), 0x10000000u);

    set(0x80102030, 0xFF102030);
    // 128 × 1.5 = 192 fits, while 255 × 1.5 is held at 255.
    image->MultiplyAlpha(1.5);
    EXPECT_EQ(ColorAlpha(px(0)), 192);
    EXPECT_EQ(ColorAlpha(px(1)), 255);
    // The second argument is the share of the old alpha that remains: 0.5 brings 192 halfway to 0,
    // giving 96, and the 0 in the next call sets 200 outright.
    image->SetAlphaTowards(0, 0.5);
    EXPECT_EQ(ColorAlpha(px(0)), 96);
    image->SetAlphaTowards(200, 0);
    EXPECT_EQ(ColorAlpha(px(1)), 200);

    set(0x12345678, 0x00000000);
    // From here each step works on the result of the one before, so their order matters. The
    // replacement matches the second pixel, which is wholly zero, and leaves the first alone.
    image->ReplaceColor(0, kColorRed);
    image->Invert();
    EXPECT_EQ(px(0), 0x12CBA987u);
    EXPECT_EQ(px(1), 0xFF00FFFFu);
    image->SwapRedBlue();
    EXPECT_EQ(px(0), 0x1287A9CBu);
    // The green byte 0xA9 is copied into the alpha and also stays in green.
    image->GreenToAlpha();
    EXPECT_EQ(px(0), 0xA987A9CBu);
}

TEST(WholeImage, AverageOpaqueColor)
{
    TOwned<TImage> image = New<TImage>(3, 1, u"", 0);
    *image->PixelAddress(0, 0) = 0xFF100000;
    *image->PixelAddress(1, 0) = 0x01300006;
    *image->PixelAddress(2, 0) = 0x00FFFFFF;
    // Pixels of any alpha above 0 count equally, so red is (0x10 + 0x30) / 2 = 0x20 and blue (0 +
    // 6) / 2 = 3. The average goes only into the transparent pixel, whose alpha stays 0.
    image->AverageOpaqueColor();
    EXPECT_EQ(image->GetPixel(2, 0), 0x00200003u);
    EXPECT_EQ(image->GetPixel(0, 0), 0xFF100000u);

    // Without a transparent pixel there is nothing to fill, so the image must stay as it is.
    TOwned<TImage> opaque = PatternImage(3, 2);
    opaque->AverageOpaqueColor();
    for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(opaque->GetPixel(x, 1), PatternPixel(x, 1));
}

TEST(Copies, RotateFlipMirrorCropPremultiply)
{
    TOwned<TImage> source = PatternImage(3, 2);
    // The target starts empty because each copy below gives it the size it needs, whatever the
    // call before left.
    TOwned<TImage> out = New<TImage>(0, 0, u"", 0);
    out->RotateFrom(source.get());
    ASSERT_EQ(out->Width(), 2);
    ASSERT_EQ(out->Height(), 3);
    // Turned clockwise: the source's bottom-left corner comes to the top left.
    EXPECT_EQ(out->GetPixel(0, 0), PatternPixel(0, 1));
    // The source's top-right corner ends at the bottom right, which tells the clockwise turn from
    // a plain swap of x and y.
    EXPECT_EQ(out->GetPixel(1, 2), PatternPixel(2, 0));

    // The flip reverses both axes, so the last source pixel comes first. The two mirror calls
    // after it reverse one axis each.
    out->FlipFrom(source.get());
    EXPECT_EQ(out->GetPixel(0, 0), PatternPixel(2, 1));
    out->MirrorHorizontalFrom(source.get());
    EXPECT_EQ(out->GetPixel(0, 1), PatternPixel(2, 1));
    out->MirrorVerticalFrom(source.get());
    EXPECT_EQ(out->GetPixel(2, 0), PatternPixel(2, 1));
    out->CropFrom(source.get(), TRect{1, 1, 3, 2});
    ASSERT_EQ(out->Width(), 2);
    EXPECT_EQ(out->GetPixel(1, 0), PatternPixel(2, 1));

    *source->PixelAddress(0, 0) = 0x80FF4020;
    // The target is still the 2 × 1 crop here. The premultiplied copy makes it 3 × 2, and a change
    // of size resets the clip to the whole image.
    out->SetClipRect(TRect{0, 0, 1, 1});
    out->PremultiplyFrom(source.get());
    EXPECT_EQ(out->GetPixel(0, 0), 0x80802010u);
    EXPECT_EQ(out->ClipRect(), (TRect{0, 0, 3, 2}));
    out->SetClipRect(TRect{0, 0, 1, 1});
    out->PremultiplyFrom(source.get());
    EXPECT_EQ(out->ClipRect(), (TRect{0, 0, 1, 1})); // same size: clip kept
}

TEST(Copies, ForEachPixelInRectIsClipped)
{
    TOwned<TImage> image = New<TImage>(4, 4, u"", 0);
    image->SetClipRect(TRect{1, 0, 4, 2});
    // The rectangle and the clip share x = 1..2 in row 1 only. The callback adds x to the value,
    // so each of the two pixels also proves which coordinate it was given.
    image->ForEachPixelInRect(
        TRect{0, 1, 3, 4},
        [](TBGRAColor* p, TBGRAColor v, int32_t x, int32_t, void*) { *p = v + static_cast<uint32_t>(x); },
        0xFF000000, nullptr);
    EXPECT_EQ(image->GetPixel(0, 1), 0u);
    EXPECT_EQ(image->GetPixel(1, 1), 0xFF000001u);
    EXPECT_EQ(image->GetPixel(2, 1), 0xFF000002u);
    EXPECT_EQ(image->GetPixel(3, 1), 0u);
    EXPECT_EQ(image->GetPixel(1, 2), 0u);
}

} // namespace

namespace {

// The division-free forms against plain division, over their whole range.
TEST(PixelArithmetic, DivisionFreeFormsAreExact)
{
    // The range covers the largest product of two bytes, 255 × 255 = 65025.
    for (uint32_t x = 0; x < 65535; ++x)
        ASSERT_EQ(DivBy255(x), x / 255) << x;
    // Odd divisors meet every 16-bit numerator, even ones every seventh. The product needs 64
    // bits: for divisor 1 the reciprocal must be at least 2 to the 24th, and times 65535 that
    // overflows 32 bits.
    for (uint32_t d = 1; d < 256; ++d)
        for (uint32_t n = 0; n < 65536; n += (d & 1) ? 1 : 7)
            ASSERT_EQ((uint64_t{n} * kOverReciprocals.Values[d]) >> 24, n / d) << n << " / " << d;
}

// The blend against its definition with plain divisions, on a grid of
// colours and alphas.
TEST(PixelArithmetic, BlendMatchesTheIntegerSteps)
{
    auto reference = [](TBGRAColor d, TBGRAColor s) {
        const uint32_t sa = s >> 24, da = d >> 24;
        // This test comes before the one for a transparent source, so an empty destination takes
        // the source even at alpha 0.
        if (sa == 255 || da == 0)
            return s;
        if (sa == 0)
            return d;
        // Adding the top bit maps alpha 0..255 to the weights 0..256, so that full alpha is
        // exactly one after the shift by 8. Alpha 127 stays 127 and 128 becomes 129.
        const uint32_t wa = sa + (sa >> 7), wd = da + (da >> 7);
        uint32_t t[4];
        for (int c = 0; c < 4; ++c)
            t[c] = (ColorByte(d, c) * (256 - wa)) >> 8;
        const uint32_t ra = std::min<uint32_t>(t[3] + wa, 255);
        uint32_t out[3];
        for (int c = 0; c < 3; ++c) {
            // The source colour is weighted by its own alpha, the destination's already reduced
            // colour by the destination's alpha.
            const uint32_t n = ColorByte(s, c) * wa + t[c] * wd;
            // When n shr 8 is below ra, n is less than 256 × ra and the quotient fits a byte.
            // Otherwise it is held at 255.
            out[c] = (n >> 8) < ra ? n / ra : 255;
        }
        return MakeColor(out[0], out[1], out[2], ra);
    };
    // The steps 3, 5 and 17 all divide 255, so both ends of each range are among the values tried.
    for (uint32_t sa = 0; sa < 256; sa += 3)
        for (uint32_t da = 0; da < 256; da += 5)
            for (uint32_t c = 0; c < 256; c += 17) {
                const TBGRAColor s = MakeColor(c, 255 - c, c / 2, sa);
                const TBGRAColor d = MakeColor(255 - c, c, 200, da);
                TBGRAColor got = d;
                BlendPixel(&got, s);
                ASSERT_EQ(got, reference(d, s)) << std::hex << d << " " << s;
            }
}

} // namespace
