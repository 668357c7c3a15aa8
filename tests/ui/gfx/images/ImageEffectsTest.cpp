// The glow effect and its blend.
#include "tests/ui/gfx/ImageTestSupport.h"

#include "ui/gfx/images/ImageEffects.h"

#include <gtest/gtest.h>

namespace {

TEST(Glow, KernelOfRadiusOne)
{
    const TGlowKernel k = MakeGlowKernel(1);
    EXPECT_EQ(k.At(0, 0), 384);
    EXPECT_EQ(k.At(1, 0), 256);
    EXPECT_EQ(k.At(0, 1), 256);
    EXPECT_EQ(k.At(1, 1), 203);
    EXPECT_EQ(k.Sum, 1099);
    EXPECT_EQ(k.Norm, 31527);
}

TEST(Glow, BlendColorOver)
{
    struct TCase
    {
        TBGRAColor Top, Bottom, Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {0xFF102030, 0x80FFFFFF, 0xFF102030},  // opaque top wins
        {0x00102030, 0x00FFFFFF, 0x00102030},  // both empty
        {0x80FF0000, 0x800000FF, 0xC0AA0055},  // d = 192: (255 × 64 + 0) div 192, (255 × 128) div 192
        {0x00FF0000, 0x800000FF, 0x800000FF},  // transparent top over half bottom
    };
    // clang-format on
    for (const TCase& c : cases)
        EXPECT_EQ(BlendColorOver(c.Top, c.Bottom), c.Expected) << std::hex << c.Top << " " << c.Bottom;
}

TEST(Glow, HaloAroundAnOpaqueSource)
{
    TOwned<TImage> source = New<TImage>(5, 5, u"", 0);
    *source->PixelAddress(1, 1) = kColorRed;
    *source->PixelAddress(4, 4) = 0x32FFFFFF; // alpha 50: adds nothing
    TOwned<TImage> glow = New<TImage>(9, 9, u"", 0);
    glow->Fill(0x12345678);
    EXPECT_TRUE(CreateGlowImage(source.get(), glow.get(), TPoint{2, 2}, 1, 0xFF00FF00));
    // The opaque pixel stays as it is.
    EXPECT_EQ(glow->GetPixel(3, 3), kColorRed);
    // Beside it: 256 × 255 div 16 = 4080; 255 × 4080 div 31527 = 33.
    EXPECT_EQ(glow->GetPixel(4, 3), 0x2100FF00u);
    // Diagonal: 203 × 255 div 16 = 3235; 255 × 3235 div 31527 = 26.
    EXPECT_EQ(glow->GetPixel(2, 2), 0x1A00FF00u);
    // Next to the faint pixel only: a transparent pixel in the halo colour.
    EXPECT_EQ(glow->GetPixel(7, 7), 0x0000FF00u);
    EXPECT_EQ(glow->GetPixel(0, 0), 0x0000FF00u);
    // The faint pixel itself over an empty halo.
    EXPECT_EQ(glow->GetPixel(6, 6), 0x32FFFFFFu);
}

TEST(Glow, ColourAlphaScalesTheHalo)
{
    TOwned<TImage> source = New<TImage>(1, 1, u"", 0);
    *source->PixelAddress(0, 0) = 0x80FFFFFF;
    TOwned<TImage> glow = New<TImage>(3, 1, u"", 0);
    CreateGlowImage(source.get(), glow.get(), TPoint{1, 0}, 1, 0x80000000);
    // 256 × 128 div 16 = 2048; 128 × 2048 div 31527 = 8.
    EXPECT_EQ(glow->GetPixel(0, 0), 0x08000000u);
    // Under the source: halo 384 × 128 div 16 = 3072 → 12; the source over it.
    EXPECT_EQ(glow->GetPixel(1, 0), BlendColorOver(0x80FFFFFF, 0x0C000000));
}

} // namespace
