// Bitmaps drawn on canvases: scaled source rectangles and nine-patches.
#include "CanvoraTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Draws bitmaps onto canvases over small in-memory pictures and holds the pixels that come out to
// references worked out separately: an integer blend, a cairo scaling and a coordinate mapping for
// nine-patches. The target picture is itself the canvas's memory, so tests read it directly, and
// one that needs the old content copies it before drawing. Bitmaps refer to the source picture in
// the same way, which means the source must outlive them. Where canvas and bitmap sit in an inner
// block, both are destroyed before the target is read.
TBitmapPtr MakeBitmap(TPicture& picture, uint8_t format = kCanvoraFormatBGRA)
{
    const CanvoraPixmap pixmap = MakePixmap(picture, format);
    return TBitmapPtr(Canvora().CanvoraBitmapCreate(&pixmap, 1));
}

// The program's own straight-alpha blend of one pixel, exact integer steps:
// the reference the library's "over" is held to.
void ProgramBlendPixel(uint32_t& d, uint32_t s)
{
    // Alpha is the top byte. An opaque source or an invisible target takes the source whole,
    // hidden colour included, so the division further down never meets a zero alpha.
    const uint32_t sa = s >> 24, da = d >> 24;
    if (sa == 255 || da == 0) {
        d = s;
        return;
    }
    if (sa == 0)
        return;
    // Adding the top bit stretches 255 to 256, so that a shift by 8 can stand for the division:
    // 127 stays 127, 128 becomes 129, and an opaque target weighs 256.
    const uint32_t wa = sa + (sa >> 7), wd = da + (da >> 7);
    uint32_t t[4];
    for (int c = 0; c < 4; ++c)
        t[c] = ((d >> (8 * c) & 0xFF) * (256 - wa)) >> 8;
    // Half-transparent red 0x80FF0000 over opaque black: wa is 129, t[3] is 255 * 127 >> 8 = 126,
    // and the sum is exactly 255.
    const uint32_t ra = std::min<uint32_t>(255, t[3] + wa);
    uint32_t out = ra << 24;
    for (int c = 0; c < 3; ++c) {
        // The sum is a premultiplied colour times 256, so dividing by the new alpha makes it
        // straight again. In the red over black example n is 255 * 129 = 32895, and 32895 / 255
        // gives 129.
        const uint32_t n = (s >> (8 * c) & 0xFF) * wa + t[c] * wd;
        // When n >> 8 reaches ra the quotient would be 256 or more and spill into the next
        // channel, so it is held at 255.
        out |= ((n >> 8) < ra ? n / ra : 255) << (8 * c);
    }
    d = out;
}

int ChannelDifference(uint32_t a, uint32_t b)
{
    // Alpha counts as a channel like the colours, and the result is the worst single difference,
    // not a sum.
    int worst = 0;
    for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(int(a >> (8 * c) & 0xFF) - int(b >> (8 * c) & 0xFF)));
    return worst;
}

// Translucent pixels drawn unscaled over a background with every kind of
// alpha and over an opaque one: the program's blend, exactly, the part
// outside the canvas cut off. At whole-pixel positions nearest and linear
// sampling read the pixels themselves; cubic sampling goes through the
// resampler on premultiplied colours, which rounds the colours of a source
// alpha a to within 255 / 2a.
TEST(CanvoraBitmapRect, UnscaledTranslucentBlendsLikeTheProgram)
{
    TPicture source = MakePattern(16, 16, true);
    for (int32_t y = 0; y < 16; ++y) // alpha from 0 to 255 across the rows
        for (int32_t x = 0; x < 16; ++x)
            source.Set(x, y, (source.At(x, y) & 0xFFFFFF) | uint32_t(y * 17) << 24);
    for (bool opaque : {false, true})
        for (int32_t filter : {0, 1, 2}) {
            TPicture target = MakePattern(20, 20, !opaque);
            // The canvas writes straight into target, so the blend's input has to be kept apart.
            const TPicture before = target;
            {
                TCanvasPtr canvas = MakeCanvas(target);
                TBitmapPtr bitmap = MakeBitmap(source);
                TSamplingPtr sampling(filter < 2 ? Canvora().CanvoraSamplingOptionsNormalCreate(filter, 0)
                                                 : Canvora().CanvoraSamplingOptionsCubicCreate(1));
                // Both rectangles are 16 by 16, so nothing is scaled. The target ends at 20, which
                // cuts off source columns 14 and 15 and row 15.
                const CanvoraRect src{0, 0, 16, 16}, dst{6, 5, 22, 21};
                Canvora().CanvoraCanvasDrawBitmapRect(canvas.get(), bitmap.get(), &src, &dst, sampling.get(),
                                                      nullptr, 0);
            }
            for (int32_t y = 0; y < 20; ++y)
                for (int32_t x = 0; x < 20; ++x) {
                    uint32_t expected = before.At(x, y);
                    const bool drawn = x >= 6 && y >= 5;
                    if (drawn)
                        ProgramBlendPixel(expected, source.At(x - 6, y - 5));
                    if (expected >> 24 == 0 && target.At(x, y) >> 24 == 0)
                        continue; // invisible either way
                    const uint32_t sa = drawn ? source.At(x - 6, y - 5) >> 24 : 255;
                    // Cubic, for example: source alpha 17 allows 255 / 34 + 1 = 8 levels, alpha
                    // 238 only the minimum of 2. Alpha 0 allows 1, since the target should hardly
                    // change there.
                    const int limit = filter < 2 ? 0 : sa > 0 ? std::max<int>(2, int(255 / (2 * sa)) + 1) : 1;
                    const int d = ChannelDifference(target.At(x, y), expected);
                    EXPECT_LE(d, limit) << opaque << filter << ": " << x << "," << y << " " << std::hex
                                        << target.At(x, y) << " " << expected;
                }
            // This corner lies outside dst and must keep its exact bytes. The loop would let a
            // changed colour under alpha 0 pass.
            EXPECT_EQ(target.At(0, 0), before.At(0, 0));
        }
}

TEST(CanvoraBitmapRect, NearestEnlargementRepeatsPixels)
{
    TPicture source = MakePattern(5, 4, false);
    source.Set(2, 1, 0x00123456u); // transparent: leaves the target alone
    TPicture target = Filled(17, 13, 0xFF808080u);
    {
        TCanvasPtr canvas = MakeCanvas(target);
        TBitmapPtr bitmap = MakeBitmap(source);
        TSamplingPtr sampling(Canvora().CanvoraSamplingOptionsNormalCreate(0, 0));
        // 5 by 4 pixels become 15 by 12, three times as large each way. Row 0 and columns 0 and 16
        // stay free as a border, while the bottom edge meets the end of the target.
        const CanvoraRect src{0, 0, 5, 4}, dst{1, 1, 16, 13};
        Canvora().CanvoraCanvasDrawBitmapRect(canvas.get(), bitmap.get(), &src, &dst, sampling.get(), nullptr,
                                              0);
    }
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 17; ++x) {
            uint32_t expected = 0xFF808080u;
            if (x >= 1 && x < 16 && y >= 1) {
                // Integer division undoes the enlargement: target columns 1 to 3 read source
                // column 0, columns 4 to 6 read column 1.
                const uint32_t s = source.At((x - 1) / 3, (y - 1) / 3);
                expected = (s >> 24) ? s : expected;
            }
            ASSERT_EQ(target.At(x, y), expected) << x << "," << y;
        }
}

// Linear enlargement matches cairo filtering the premultiplied source.
TEST(CanvoraBitmapRect, LinearEnlargementMatchesCairo)
{
    TPicture source = MakeGradient(8, 6);
    TPicture target = Filled(32, 24, 0);
    {
        TCanvasPtr canvas = MakeCanvas(target);
        TBitmapPtr bitmap = MakeBitmap(source);
        TSamplingPtr sampling(Canvora().CanvoraSamplingOptionsNormalCreate(1, 0));
        const CanvoraRect src{0, 0, 8, 6}, dst{0, 0, 32, 24};
        Canvora().CanvoraCanvasDrawBitmapRect(canvas.get(), bitmap.get(), &src, &dst, sampling.get(), nullptr,
                                              0);
    }
    // The surface borrows the source's bytes, 8 pixels of 4 bytes making the stride of 32. Cairo
    // takes them as premultiplied and nothing is converted here, so the comparison relies on
    // opaque pixels, for which both forms are equal.
    cairo_surface_t* in =
        cairo_image_surface_create_for_data(source.Pixels.data(), CAIRO_FORMAT_ARGB32, 8, 6, 32);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 24);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, 4, 4);
    cairo_set_source_surface(cr, in, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Samples beyond the border repeat the edge pixel. With cairo's default they would mix with
    // transparency, and the outermost target pixels would fade.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Pending drawing must reach the memory before the bytes are read.
    cairo_surface_flush(out);
    const uint8_t* data = cairo_image_surface_get_data(out);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            uint32_t expected;
            std::memcpy(&expected, data + y * cairo_image_surface_get_stride(out) + x * 4, 4);
            ASSERT_LE(ChannelDifference(target.At(x, y), expected), 1) << x << "," << y;
        }
    // data points into this surface, so it can go only after the comparison.
    cairo_surface_destroy(out);
    cairo_surface_destroy(in);
}

// A bitmap refers to the caller's pixels: changes after it was made show.
TEST(CanvoraBitmapRect, BitmapRefersToThePixels)
{
    TPicture source = Filled(2, 2, 0xFF0000FFu);
    TPicture target = Filled(2, 2, 0);
    TBitmapPtr bitmap = MakeBitmap(source);
    source.Set(1, 1, 0xFF00FF00u);
    TCanvasPtr canvas = MakeCanvas(target);
    const CanvoraRect r{0, 0, 2, 2};
    // Source and target rectangle are the same, so each pixel maps to itself. Neither sampling nor
    // paint is given, and the bitmap must still be drawn.
    Canvora().CanvoraCanvasDrawBitmapRect(canvas.get(), bitmap.get(), &r, &r, nullptr, nullptr, 0);
    EXPECT_EQ(target.At(1, 1), 0xFF00FF00u);
    EXPECT_EQ(target.At(0, 0), 0xFF0000FFu);
}

// The nearest source pixel of a nine-patch's drawn coordinate v: the fixed
// parts keep their size, or shrink in proportion when drawn is smaller.
int32_t NineSource(int32_t v, int32_t drawn, int32_t size, int32_t first, int32_t second)
{
    // Width of the fixed part at the far end: size 9 with second 6 leaves 3.
    const int32_t fixed2 = size - second;
    if (first + fixed2 > drawn) {
        // Both fixed parts share what room there is, and the centre vanishes. With 3 + 3 pixels
        // drawn in 4, d1 is 2 and v = 0, 1, 2, 3 read source pixels 0, 2, 6, 8.
        const double d1 = double(first) * drawn / (first + fixed2);
        const double c = v + 0.5;
        return c < d1 ? int32_t(c * first / d1) : second + int32_t((c - d1) * fixed2 / (drawn - d1));
    }
    if (v < first)
        return v;
    // Counted back from the end: for 13 drawn, v = 10 reads source pixel 9 - 3 = 6.
    if (v >= drawn - fixed2)
        return size - (drawn - v);
    // Only the centre is stretched, sampled at pixel centres. For 13 drawn, v = 3 gives 3 +
    // int(0.5 * 3 / 7) = 3 and v = 9 gives 3 + int(6.5 * 3 / 7) = 5. The divisor is at least 1,
    // because v lies between the two fixed parts.
    return first + int32_t((v - first + 0.5) * (second - first) / (drawn - first - fixed2));
}

TEST(CanvoraBitmapNine, CornersEdgesAndCentre)
{
    // Every pixel a colour of its own, like a fine checkerboard.
    TPicture source = Filled(9, 9, 0);
    // Red tells the column and green the row, so a pixel fetched from the wrong place cannot pass
    // for the right one.
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x)
            source.Set(x, y,
                       0xFF000000u | uint32_t(x * 28) << 16 | uint32_t(y * 28) << 8 |
                           uint32_t((x + y) % 2 * 255));
    const CanvoraIRect centre{3, 3, 6, 6};
    struct TCase
    {
        const char* Name;
        int32_t Width, Height;
    } cases[] = {{"same size", 9, 9}, {"stretched", 13, 17}, {"shrunk", 4, 4}, {"wide and low", 20, 4}};
    for (const TCase& test : cases) {
        // One pixel of margin on each side shows any drawing outside dst.
        TPicture target = Filled(test.Width + 2, test.Height + 2, 0x01020304u);
        {
            TCanvasPtr canvas = MakeCanvas(target);
            TBitmapPtr bitmap = MakeBitmap(source);
            const CanvoraRect dst{1, 1, float(1 + test.Width), float(1 + test.Height)};
            Canvora().CanvoraCanvasDrawBitmapNine(canvas.get(), bitmap.get(), &centre, &dst, 0, nullptr);
        }
        for (int32_t y = 0; y < target.Height; ++y)
            for (int32_t x = 0; x < target.Width; ++x) {
                const bool inside = x >= 1 && y >= 1 && x <= test.Width && y <= test.Height;
                // Each axis is mapped by itself, which is what the wide and low case checks: its
                // width stretches while its height shrinks.
                const uint32_t expected = inside ? source.At(NineSource(x - 1, test.Width, 9, 3, 6),
                                                             NineSource(y - 1, test.Height, 9, 3, 6))
                                                 : 0x01020304u;
                ASSERT_EQ(target.At(x, y), expected) << test.Name << ": " << x << "," << y;
            }
    }
}

TEST(CanvoraBitmapNine, FilteredStretchKeepsCornersExact)
{
    TPicture source = MakePattern(12, 12, false);
    TPicture target = Filled(40, 30, 0);
    {
        TCanvasPtr canvas = MakeCanvas(target);
        TBitmapPtr bitmap = MakeBitmap(source);
        const CanvoraIRect centre{4, 4, 8, 8};
        const CanvoraRect dst{0, 0, 40, 30};
        // The filter argument is 1 here, not 0 as in the test above, so stretched parts are
        // interpolated while corners keep their scale of 1.
        Canvora().CanvoraCanvasDrawBitmapNine(canvas.get(), bitmap.get(), &centre, &dst, 1, nullptr);
    }
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_LE(ChannelDifference(target.At(x, y), source.At(x, y)), 1) << x << "," << y;
            // The far corner: 36 is 40 - 4 and 26 is 30 - 4, matching source pixels from 8 on.
            EXPECT_LE(ChannelDifference(target.At(36 + x, 26 + y), source.At(8 + x, 8 + y)), 1)
                << x << "," << y;
        }
    // The target began transparent, so a seam between the nine parts would show as alpha below
    // 255.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(target.At(x, y) >> 24, 255u) << x << "," << y;
}

} // namespace
