/*
 * Draws balloon frames and arrows into small solid-colour buffers and checks where each colour
 * lands. The frame image and the arrow images have one colour each, so the bounding box of a
 * colour stands for the area its image still shows in. The tests cover a frame without margins, an
 * arrow on each of the four sides, and margins that name no side, which must raise before the
 * buffer is touched.
 */
#include "ui/framework/popups/BalloonFrame.h"

#include "base/core/Exceptions.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr TBGRAColor kFrame = 0xFFFF0000;
constexpr TBGRAColor kArrow = 0xFF0000FF;

TOwned<TImage> Solid(int32_t w, int32_t h, TBGRAColor colour)
{
    TOwned<TImage> image = New<TImage>(w, h, u"solid", 0);
    image->Fill(colour);
    return image;
}

// The bounding box of the pixels of one colour; empty when there are none.
TRect BoxOf(const TImage& image, TBGRAColor colour)
{
    // Starts inverted, so the first matching pixel sets all four sides. With no match a 20 x 10
    // image leaves {20, 10, 0, 0}, which the final check turns into an empty rectangle.
    TRect box{image.Width(), image.Height(), 0, 0};
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            if (image.GetPixel(x, y) == colour) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                // Right and Bottom are exclusive: a match at x 19 gives Right 20.
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return IsRectEmpty(box) ? TRect{} : box;
}

} // namespace

TEST(BalloonFrameTest, WithoutMarginsTheFrameCoversTheBuffer)
{
    TOwned<TImage> buffer = Solid(20, 10, 0);
    TOwned<TImage> frame = Solid(3, 3, kFrame);
    DrawBalloonFrame(*buffer, frame.get(), TRect{1, 1, 1, 1}, TRect{}, 5, {});
    EXPECT_EQ(BoxOf(*buffer, kFrame), (TRect{0, 0, 20, 10}));
}

TEST(BalloonFrameTest, ArrowSitsOnTheSideOfThePositiveMargin)
{
    TOwned<TImage> frame = Solid(3, 3, kFrame);
    TOwned<TImage> across = Solid(8, 6, kArrow); // left and right arrows
    TOwned<TImage> along = Solid(6, 8, kArrow);  // top and bottom arrows
    // The images go in the order left, top, right, bottom, like the sides of a TRect.
    const TBalloonArrowImages arrows{across.get(), along.get(), across.get(), along.get()};
    struct TCase
    {
        const char* What;
        TRect Margins;
        TRect Arrow, Frame;
    };
    // Buffer 40 x 30, arrow position 15.
    // clang-format off
    const TCase cases[] = {
        {"left", {7, 0, 0, 0}, {0, 12, 8, 18}, {7, 0, 40, 30}},
        {"top", {0, 7, 0, 0}, {12, 0, 18, 8}, {0, 7, 40, 30}},
        {"right", {0, 0, 7, 0}, {32, 12, 40, 18}, {0, 0, 33, 30}},
        {"bottom", {0, 0, 0, 7}, {12, 22, 18, 30}, {0, 0, 40, 23}},
        {"left is tested first", {7, 7, 0, 0}, {0, 12, 8, 18}, {7, 7, 40, 30}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        TOwned<TImage> buffer = Solid(40, 30, 0);
        // The arrow is centred on position 15: 6 pixels across that axis give 12 to 18. Being 8
        // deep in a margin of 7, it covers one pixel of the frame's edge.
        DrawBalloonFrame(*buffer, frame.get(), TRect{1, 1, 1, 1}, c.Margins, 15, arrows);
        EXPECT_EQ(BoxOf(*buffer, kArrow), c.Arrow) << c.What;
        EXPECT_EQ(BoxOf(*buffer, kFrame), c.Frame) << c.What;
    }
}

TEST(BalloonFrameTest, MarginsWithoutAPositiveSideRaise)
{
    TOwned<TImage> buffer = Solid(20, 10, 0x80102030);
    TOwned<TImage> frame = Solid(3, 3, kFrame);
    try {
        // All-zero margins are accepted, as the first test shows; a negative side with no positive
        // one is not.
        DrawBalloonFrame(*buffer, frame.get(), TRect{}, TRect{0, -1, 0, 0}, 5, {});
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unsupported BalloonArrowRect");
    }
    EXPECT_EQ(BoxOf(*buffer, 0x80102030), (TRect{0, 0, 20, 10})) << "the buffer is left alone";
}
