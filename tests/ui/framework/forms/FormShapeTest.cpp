// The window shape made from a back buffer's alpha: which pixels are inside,
// how runs merge into rectangles, and when no shape is needed.
#include "ui/framework/forms/FormShape.h"
#include "ui/gfx/images/Images.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An image from rows of characters: '#' opaque, 'h' alpha 128 (inside, the
// threshold), 'l' alpha 127 (outside), '.' transparent.
TOwned<TImage> ImageOf(const std::vector<std::string>& rows)
{
    // The first row sets the width, so the other rows must be at least as long or the character
    // lookup runs past their end.
    const auto height = static_cast<int32_t>(rows.size());
    const auto width = static_cast<int32_t>(rows.empty() ? 0 : rows[0].size());
    TOwned<TImage> image = New<TImage>(width, height, u"shape", 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            const uint32_t alpha = c == '#' ? 255 : c == 'h' ? 128 : c == 'l' ? 127 : 0;
            *image->PixelAddress(x, y) = WithAlpha(0x3366CC, alpha);
        }
    return image;
}

// The region drawn back as rows of '#' (inside) and '.' (outside).
std::vector<std::string> RowsOf(cairo_region_t* region, int32_t width, int32_t height)
{
    // Asking point by point makes the result independent of how the region is cut into rectangles;
    // the test checks that number separately.
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height; ++y) {
        std::string row;
        for (int32_t x = 0; x < width; ++x)
            row += cairo_region_contains_point(region, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

struct TShapeCase
{
    const char* Name;
    std::vector<std::string> Image;
    std::vector<std::string> Inside;
    int Rectangles; // equal rows merged
    // Whether the image's outermost pixels reach the threshold; a hole further in does not change
    // the answer.
    bool RingOpaque;
};

TEST(FormShapeTest, RegionHoldsThePixelsAtOrAboveTheThreshold)
{
    // The rounded corners give five rectangles for six rows because the two full rows in the
    // middle merge. In the threshold case the middle row is split by its hole, so three rows give
    // 1 + 2 + 1 = 4.
    const TShapeCase cases[] = {
        {"rounded corners",
         {"..####..", ".######.", "########", "########", ".######.", "..####.."},
         {"..####..", ".######.", "########", "########", ".######.", "..####.."},
         5,
         false},
        {"threshold and a hole",
         {"lh####hl", "###..###", "########"},
         {".######.", "###..###", "########"},
         4,
         false},
        {"opaque", {"####", "####"}, {"####", "####"}, 1, true},
        {"transparent inside an opaque ring", {"####", "#..#", "####"}, {"####", "#..#", "####"}, 4, true},
        {"all transparent", {"...", "..."}, {"...", "..."}, 0, false},
    };
    for (const TShapeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TImage> image = ImageOf(c.Image);
        cairo_region_t* region = BuildAlphaRegion(image.get(), kShapeAlphaThreshold);
        EXPECT_EQ(RowsOf(region, image->Width(), image->Height()), c.Inside);
        EXPECT_EQ(cairo_region_num_rectangles(region), c.Rectangles);
        // BuildAlphaRegion hands the region over to its caller, which has to destroy it.
        cairo_region_destroy(region);
        EXPECT_EQ(OuterRingOpaque(image.get(), kShapeAlphaThreshold), c.RingOpaque);
    }
}

TEST(FormShapeTest, EmptyImageHasAnEmptyRegionAndNeedsNoShape)
{
    TOwned<TImage> image = New<TImage>(0, 0, u"shape", 0);
    cairo_region_t* region = BuildAlphaRegion(image.get(), kShapeAlphaThreshold);
    EXPECT_TRUE(cairo_region_is_empty(region));
    cairo_region_destroy(region);
    // With no pixels there is none below the threshold, so an empty image answers like an opaque
    // one although its region is empty.
    EXPECT_TRUE(OuterRingOpaque(image.get(), kShapeAlphaThreshold));
}

} // namespace
