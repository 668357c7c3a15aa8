// Pixel scaling through the sampling objects the program makes.
#include "CanvoraTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns the object through the library's own destroy entry. unique_ptr skips the deleter for a
// null pointer, so a failed create calls nothing here.
struct TSamplingDeleter
{
    void operator()(CanvoraSamplingOptions* s) const { Canvora().CanvoraSamplingOptionsDestroy(s); }
};
using TSampling = std::unique_ptr<CanvoraSamplingOptions, TSamplingDeleter>;

TSampling Normal(int32_t filter, int32_t mipmap)
{
    return TSampling(Canvora().CanvoraSamplingOptionsNormalCreate(filter, mipmap));
}

TSampling Cubic(int32_t kind)
{
    return TSampling(Canvora().CanvoraSamplingOptionsCubicCreate(kind));
}

TPicture Blank(int32_t width, int32_t height)
{
    // Each byte starts as 0x77, so a pixel the scaler skipped reads 0x77777777, which is neither
    // opaque nor red and fails the colour and alpha checks of the tests below.
    return {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0x77)};
}

bool Scale(TPicture& src, TPicture& dst, const TSampling& sampling)
{
    const CanvoraPixmap s = MakePixmap(src), d = MakePixmap(dst);
    return Canvora().CanvoraPixmapScalePixels(&s, &d, sampling.get()) != 0;
}

TEST(CanvoraScale, NearestDoublingRepeatsEveryPixel)
{
    TPicture src = MakePattern(3, 2, true), dst = Blank(6, 4);
    ASSERT_TRUE(Scale(src, dst, Normal(0, 0)));
    // Integer division maps two target columns and two rows onto one source pixel: (5, 3) must
    // equal source pixel (2, 1).
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            ASSERT_EQ(dst.At(x, y), src.At(x / 2, y / 2)) << x << "," << y;
}

// An opaque red pixel beside a transparent black one: whatever the filter,
// every visible result pixel is pure red, only its alpha falls.
TEST(CanvoraScale, TransparentNeighboursNeverDarkenEdges)
{
    TPicture src{2, 2, std::vector<uint8_t>(16)};
    // Both rows are alike, so partial alpha can come only from blending across the columns.
    src.Set(0, 0, 0xFFFF0000);
    src.Set(0, 1, 0xFFFF0000);
    src.Set(1, 0, 0x00000000);
    src.Set(1, 1, 0x00000000);
    struct TCase
    {
        const char* Name;
        TSampling Sampling;
        int32_t Width, Height;
    };
    TCase cases[] = {{"linear up", Normal(1, 0), 9, 3},   {"linear mip up", Normal(1, 1), 7, 2},
                     {"mitchell up", Cubic(0), 8, 5},     {"catmull-rom up", Cubic(1), 11, 4},
                     {"linear down", Normal(1, 2), 1, 1}, {"linear stretch", Normal(1, 2), 5, 1}};
    // Taken by reference because a case holds a unique_ptr and cannot be copied.
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPicture dst = Blank(c.Width, c.Height);
        ASSERT_TRUE(Scale(src, dst, c.Sampling));
        bool sawPartial = false;
        for (int32_t y = 0; y < dst.Height; ++y)
            for (int32_t x = 0; x < dst.Width; ++x) {
                const uint32_t p = dst.At(x, y);
                // A fully transparent pixel shows no colour, so its colour bits are not checked.
                // Elsewhere colour must be weighted by alpha: a plain average of 0xFFFF0000 and 0
                // would leave red near 0x80 and fail.
                if ((p >> 24) != 0) {
                    EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u) << std::hex << p << " at " << x << "," << y;
                }
                sawPartial = sawPartial || ((p >> 24) > 0 && (p >> 24) < 255);
            }
        // Without this, a filter that merely picked the nearest pixel would pass with nothing but
        // full and zero alpha.
        EXPECT_TRUE(sawPartial) << "the edge was not blended";
    }
}

TEST(CanvoraScale, ShrinkingWithAMipmapModeAveragesEverySourcePixel)
{
    // Two white columns in every eight, right where a two-tap filter samples:
    // shrunk eight times, a widened filter gives dark grey (a quarter
    // white), two taps would give white.
    TPicture src{16, 2, std::vector<uint8_t>(16 * 2 * 4)};
    // Columns 3, 4, 11 and 12 are white. Target pixel 0 covers columns 0 to 7 and its centre falls
    // between columns 3 and 4.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 16; ++x)
            src.Set(x, y, x % 8 == 3 || x % 8 == 4 ? 0xFFFFFFFF : 0xFF000000);
    struct TCase
    {
        TSampling Sampling;
        double Expected;
    };
    // Averaging eight columns gives 2 * 255 / 8, about 64. The tolerance of 40 accepts 24 to 104
    // there and 215 upwards for the two-tap case, so one outcome cannot pass for the other.
    TCase cases[] = {{Normal(1, 2), 64.0}, {Normal(1, 1), 64.0}, {Cubic(0), 64.0}, {Normal(1, 0), 255.0}};
    for (TCase& c : cases) {
        TPicture dst = Blank(2, 1);
        ASSERT_TRUE(Scale(src, dst, c.Sampling));
        for (int32_t x = 0; x < 2; ++x) {
            const uint32_t p = dst.At(x, 0);
            EXPECT_EQ(p >> 24, 255u);
            EXPECT_NEAR(double(p & 0xFF), c.Expected, 40.0) << "expected " << c.Expected;
        }
    }
}

TEST(CanvoraScale, OpaqueFormatGivesOpaquePixels)
{
    TPicture src = MakePattern(4, 4, true), dst = Blank(8, 8);
    // The target starts with alpha 0x77, so 255 everywhere shows that the scaler wrote the alpha
    // itself.
    const CanvoraPixmap s = MakePixmap(src, kCanvoraFormatOpaque), d = MakePixmap(dst, kCanvoraFormatOpaque);
    TSampling linear = Normal(1, 0);
    ASSERT_EQ(Canvora().CanvoraPixmapScalePixels(&s, &d, linear.get()), 1);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(dst.At(x, y) >> 24, 255u);
}

TEST(CanvoraScale, BadDescriptorsAnswerFalseAndLeaveTheTargetAlone)
{
    TPicture src = MakePattern(4, 4, true), dst = Blank(2, 2);
    const TPicture untouched = dst;
    const CanvoraPixmap good = MakePixmap(src), target = MakePixmap(dst);
    // Each copy differs from the good descriptor in one field, so a refusal can be put down to
    // that field alone.
    CanvoraPixmap noPixels = good, noWidth = good, badFormat = good, tooWide = good;
    noPixels.Pixels = nullptr;
    noWidth.Width = 0;
    badFormat.Format = 1;
    tooWide.Width = kCanvoraMaxSide + 1;
    TSampling linear = Normal(1, 0);
    for (const CanvoraPixmap* bad : {&noPixels, &noWidth, &badFormat, &tooWide}) {
        EXPECT_EQ(Canvora().CanvoraPixmapScalePixels(bad, &target, linear.get()), 0);
        EXPECT_EQ(Canvora().CanvoraPixmapScalePixels(&good, bad, linear.get()), 0);
    }
    EXPECT_EQ(Canvora().CanvoraPixmapScalePixels(nullptr, &target, linear.get()), 0);
    EXPECT_EQ(Canvora().CanvoraPixmapScalePixels(&good, &target, nullptr), 0);
    EXPECT_EQ(dst.Pixels, untouched.Pixels);
}

} // namespace
