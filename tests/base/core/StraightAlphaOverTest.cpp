#include "base/core/StraightAlphaOverRows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The blend written out with plain division, as the formula reads.
uint32_t ReferenceOver(uint32_t d, uint32_t s)
{
    const uint32_t sa = s >> 24, da = d >> 24;
    if (sa == 255 || da == 0)
        return s;
    if (sa == 0)
        return d;
    const uint32_t wa = sa + (sa >> 7), wd = da + (da >> 7), keep = 256 - wa;
    const uint32_t ra = std::min<uint32_t>(255, ((da * keep) >> 8) + wa);
    uint32_t out = ra << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t t = (((d >> shift) & 0xFF) * keep) >> 8;
        const uint32_t n = ((s >> shift) & 0xFF) * wa + t * wd;
        out |= std::min<uint32_t>(255, n / ra) << shift;
    }
    return out;
}

uint32_t Pixel(uint32_t b, uint32_t g, uint32_t r, uint32_t a)
{
    return b | g << 8 | r << 16 | a << 24;
}

TEST(StraightAlphaOver, KnownPixels)
{
    struct TCase
    {
        uint32_t Destination, Colour, Expected;
    };
    const TCase cases[] = {
        {0xFF000000u, 0x80FFFFFFu, 0xFF818181u}, // half white over black: 255 × 129 / 255
        {0xFF102030u, 0xFF405060u, 0xFF405060u}, // opaque colour replaces
        {0x00123456u, 0x40ABCDEFu, 0x40ABCDEFu}, // an empty pixel takes the colour
        {0x80102030u, 0x00FFFFFFu, 0x80102030u}, // alpha 0 leaves the pixel
        // Half green over half red: alpha 63 + 129 = 192, red 126 × 129 /
        // 192 = 84, green 255 × 129 / 192 = 171.
        {0x80FF0000u, 0x8000FF00u, 0xC054AB00u},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StraightOverPixel(c.Destination, c.Colour), c.Expected)
            << std::hex << c.Destination << " " << c.Colour;
}

// Every pair of alphas with colour bytes spread over 0..255, in rows of odd
// length so that the eight- and four-pixel steps and the scalar tail all run, against
// the plain formula; the same rows declared opaque and as a drawing layer
// against their one-pixel forms.
TEST(StraightAlphaOver, RowsGiveTheFormulaBytes)
{
    constexpr size_t kRow = 8 * 4 + 4 + 3;
    std::vector<uint32_t> source(kRow), destination(kRow), expected(kRow), opaque(kRow), opaqueExpected(kRow);
    std::vector<uint32_t> layer(kRow), layerExpected(kRow), opaqueLayer(kRow);
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16 & 0xFF;
    };
    size_t mismatches = 0;
    for (uint32_t sa = 0; sa < 256; ++sa)
        for (uint32_t da = 0; da < 256; ++da) {
            for (size_t i = 0; i < kRow; ++i) {
                // Alternate neighbours keep the four-pixel groups mixed.
                const uint32_t a = i % 5 == 4 ? (sa * 7 + i) & 0xFF : sa;
                const uint32_t b = i % 7 == 6 ? (da * 3 + i) & 0xFF : da;
                source[i] = Pixel(next(), next(), next(), a);
                destination[i] = Pixel(next(), next(), next(), b);
                expected[i] = ReferenceOver(destination[i], source[i]);
                opaqueExpected[i] = StraightOverOpaquePixel(destination[i], source[i]);
                mismatches += StraightOverPixel(destination[i], source[i]) != expected[i];
                // A layer's undrawn pixels leave even empty destinations.
                layerExpected[i] = a == 0 ? destination[i] : expected[i];
            }
            opaque = layer = opaqueLayer = destination;
            StraightOverRow(destination.data(), source.data(), kRow);
            StraightOverRow(opaque.data(), source.data(), kRow, 0, true);
            LayerOverRow(layer.data(), source.data(), kRow, false);
            LayerOverRow(opaqueLayer.data(), source.data(), kRow, true);
            for (size_t i = 0; i < kRow; ++i) {
                mismatches += destination[i] != expected[i];
                mismatches += opaque[i] != opaqueExpected[i];
                mismatches += layer[i] != layerExpected[i];
                mismatches += opaqueLayer[i] != opaqueExpected[i];
            }
            if (mismatches) {
                ADD_FAILURE() << "alphas " << sa << " over " << da;
                return;
            }
        }
    EXPECT_EQ(mismatches, 0u);
}

TEST(StraightAlphaOver, OpaqueSourceRowIgnoresItsAlphaBytes)
{
    std::vector<uint32_t> source = {0x00112233u, 0x10445566u, 0x80778899u, 0x00AABBCCu, 0x01DDEEFFu};
    std::vector<uint32_t> destination(source.size(), 0x80000000u);
    StraightOverRow(destination.data(), source.data(), source.size(), 0xFF000000u);
    for (size_t i = 0; i < source.size(); ++i)
        EXPECT_EQ(destination[i], source[i] | 0xFF000000u);
}

TEST(StraightAlphaOver, CoverageRowsGiveThePixelBytes)
{
    constexpr size_t kRow = 4 * 64 + 1;
    std::vector<uint8_t> coverage(kRow);
    std::vector<uint32_t> destination(kRow), opaque(kRow), expected(kRow), opaqueExpected(kRow);
    uint32_t seed = 11;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16 & 0xFF;
    };
    for (uint32_t alpha : {255u, 254u, 128u, 37u, 1u, 0u})
        for (uint32_t da = 0; da < 256; ++da) {
            const uint32_t colour = Pixel(next(), next(), next(), alpha);
            for (size_t i = 0; i < kRow; ++i) {
                // Runs of no coverage, full coverage and everything between.
                coverage[i] = uint8_t(i < 8 ? 0 : i < 16 ? 255 : (i * 37 + da) & 0xFF);
                destination[i] = Pixel(next(), next(), next(), i % 3 == 2 ? 255 : da);
                expected[i] = CoverageOverPixel(destination[i], colour, coverage[i], false);
                opaqueExpected[i] = CoverageOverPixel(destination[i], colour, coverage[i], true);
            }
            opaque = destination;
            CoverageOverRow(destination.data(), coverage.data(), kRow, colour, false);
            CoverageOverRow(opaque.data(), coverage.data(), kRow, colour, true);
            ASSERT_EQ(destination, expected) << "alpha " << alpha << " over " << da;
            ASSERT_EQ(opaque, opaqueExpected) << "alpha " << alpha << " over " << da;
        }
    // Full coverage of an opaque colour over an opaque pixel is the colour;
    // half coverage of white over black is mid grey.
    EXPECT_EQ(CoverageOverPixel(0xFF000000u, 0xFF123456u, 255, false), 0xFF123456u);
    EXPECT_EQ(CoverageOverPixel(0xFF000000u, 0xFFFFFFFFu, 128, false), 0xFF808080u);
}

} // namespace
