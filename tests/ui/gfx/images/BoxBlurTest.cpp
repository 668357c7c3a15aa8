// The box blur against a plain (2R + 1)² mean of the non-transparent pixels,
// on images small enough that the ring of rows is cut to the image's height
// and the radius to its larger side.
#include "ui/gfx/images/BoxBlur.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Every fifth pixel transparent (with colour bytes), the others of any alpha.
TOwned<TImage> Noise(int32_t w, int32_t h)
{
    TOwned<TImage> image = New<TImage>(w, h, u"noise", 0);
    uint32_t state = 99;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            // The alpha of a visible pixel is 1 plus a remainder below 255, so it lies in 1..255
            // and no pixel becomes transparent by chance. Row 0 is transparent at x = 0, 5, 10 and
            // row 1 at x = 3, 8, 13.
            const uint32_t alpha = (x + 2 * y) % 5 == 0 ? 0 : 1 + (state >> 24) % 255;
            *image->PixelAddress(x, y) = ((state >> 4) & 0x00FFFFFF) | (alpha << 24);
        }
    return image;
}

std::vector<TBGRAColor> Pixels(const TImage* image)
{
    return {image->GetPixels(), image->GetPixels() + image->Width() * image->Height()};
}

// Sums the whole square anew for each pixel. It reads from the untouched source and writes to a
// copy, so pixels already blurred never feed later means, and pixels outside the rectangle keep
// their value.
std::vector<TBGRAColor> Reference(const std::vector<TBGRAColor>& source, int32_t w, int32_t h,
                                  const TRect& rect, int32_t radius)
{
    std::vector<TBGRAColor> out = source;
    for (int32_t y = std::max(rect.Top, 0); y < std::min(rect.Bottom, h); ++y)
        for (int32_t x = std::max(rect.Left, 0); x < std::min(rect.Right, w); ++x) {
            uint32_t b = 0, g = 0, r = 0, n = 0;
            // The square is cut at the image's edges, not at the rectangle's, so neighbours
            // outside the rectangle still count towards the mean.
            for (int32_t v = std::max(y - radius, 0); v <= std::min(y + radius, h - 1); ++v)
                for (int32_t u = std::max(x - radius, 0); u <= std::min(x + radius, w - 1); ++u) {
                    const TBGRAColor c = source[static_cast<size_t>(v * w + u)];
                    if (ColorAlpha(c) != 0) {
                        b += ColorByte(c, 0);
                        g += ColorByte(c, 1);
                        r += ColorByte(c, 2);
                        ++n;
                    }
                }
            // A square without a visible pixel keeps the source colour, which also avoids dividing
            // by zero. Otherwise only the colour is averaged: the pixel keeps its own alpha, even
            // when that is 0.
            if (n > 0)
                out[static_cast<size_t>(y * w + x)] =
                    MakeColor(b / n, g / n, r / n, ColorAlpha(source[y * w + x]));
        }
    return out;
}

TEST(BoxBlur, EqualsThePlainMeanOfTheSquare)
{
    const struct
    {
        const char* Name;
        int32_t Width, Height, Radius;
        TRect Rect;
    } cases[] = {
        {"ring cut to a short image", 40, 10, 12, {3, 0, 37, 10}},
        {"one row", 30, 1, 6, {0, 0, 30, 1}},
        {"one column", 1, 30, 6, {0, 0, 1, 30}},
        {"radius beyond both sides", 12, 9, 500, {2, 2, 10, 8}},
        {"rect partly outside", 30, 20, 4, {-5, 15, 10, 40}},
        {"square of 4096 pixels", 80, 70, 31, {10, 10, 70, 60}},
        {"square of 4225 pixels (divided)", 80, 70, 32, {10, 10, 70, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TImage> image = Noise(c.Width, c.Height);
        // The expected pixels have to be taken first, because the blur works in place.
        const std::vector<TBGRAColor> expected =
            Reference(Pixels(image.get()), c.Width, c.Height, c.Rect, c.Radius);
        BoxBlurRect(image.get(), c.Rect, c.Radius);
        EXPECT_EQ(Pixels(image.get()), expected);
    }
}

TEST(BoxBlur, NoRadiusOrNoAreaChangesNothing)
{
    TOwned<TImage> image = Noise(20, 20);
    const std::vector<TBGRAColor> before = Pixels(image.get());
    // The calls below cover a zero and a negative radius, a rectangle starting at x = 25 beyond
    // the 20 pixel width, one of zero width, and a null image.
    TBoxBlur blur;
    blur.Blur(image.get(), TRect{0, 0, 20, 20}, 0);
    blur.Blur(image.get(), TRect{0, 0, 20, 20}, -3);
    blur.Blur(image.get(), TRect{25, 0, 40, 20}, 5);
    blur.Blur(image.get(), TRect{5, 5, 5, 15}, 5);
    blur.Blur(nullptr, TRect{0, 0, 20, 20}, 5);
    EXPECT_EQ(Pixels(image.get()), before);
}

TEST(BoxBlur, ReusedScratchGivesTheSameResult)
{
    // The larger image and radius go first, so that whatever the object keeps from that run is
    // stale when the smaller image is blurred.
    TBoxBlur blur;
    TOwned<TImage> big = Noise(60, 50);
    blur.Blur(big.get(), TRect{0, 0, 60, 50}, 9);
    TOwned<TImage> small = Noise(20, 15);
    const std::vector<TBGRAColor> expected = Reference(Pixels(small.get()), 20, 15, TRect{2, 3, 18, 12}, 3);
    blur.Blur(small.get(), TRect{2, 3, 18, 12}, 3);
    EXPECT_EQ(Pixels(small.get()), expected);
}

} // namespace
