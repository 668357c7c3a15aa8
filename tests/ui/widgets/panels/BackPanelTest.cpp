// Background panels on a form of the skinned test application: the solid
// colour, the plain-panel fallback, the centred image that starts outside
// the panel, and the cached stretched copy.
#include "ui/widgets/panels/BackPanel.h"

#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qs_test;

namespace {

class BackPanelTest : public SkinnedFormFixture
{
protected:
    TImage* Buffer()
    {
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        return form_->GetBuffer();
    }

    std::vector<TBGRAColor> Pixels(const TRect& r) { return RectPixels(Buffer(), r); }

    // An opaque image: red in its left half, blue in its right half.
    TOwned<TImage> HalvesImage(int32_t width, int32_t height)
    {
        TOwned<TImage> image = New<TImage>(width, height, u"halves", 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                image->GetPixels()[y * width + x] = x < width / 2 ? kColorRed : kColorBlue;
        return image;
    }
};

} // namespace

TEST_F(BackPanelTest, BackColourFillsTheBoundsAndColourZeroDrawsLikeAPlainPanel)
{
    const TRect bounds{30, 40, 90, 70};
    TBackPanel* panel = New<TBackPanel>(form_).release();
    panel->SetBounds(bounds);
    panel->BackColor = 0xFF606060u;
    const TImage* buffer = Buffer();
    for (const TPoint p : {TPoint{30, 40}, TPoint{89, 69}, TPoint{60, 55}})
        EXPECT_EQ(buffer->GetPixel(p.X, p.Y), 0xFF606060u) << p.X << "," << p.Y;
    EXPECT_NE(buffer->GetPixel(29, 40), 0xFF606060u);
    EXPECT_NE(buffer->GetPixel(90, 69), 0xFF606060u);

    // Colour 0 and no image: the panel's own skin drawing.
    panel->BackColor = 0;
    panel->PanelSkin()->Color = kColorGreen;
    const std::vector<TBGRAColor> back = Pixels(bounds);
    Free(panel);
    TPanel* plain = New<TPanel>(form_).release();
    plain->SetBounds(bounds);
    plain->PanelSkin()->Color = kColorGreen;
    EXPECT_EQ(Pixels(bounds), back);
    EXPECT_EQ(back.front(), kColorGreen);
}

TEST_F(BackPanelTest, ACentredImageLargerThanThePanelStartsAtNegativeOffsets)
{
    TOwned<TImage> image = HalvesImage(60, 60);
    struct TCase
    {
        const char* Name;
        bool AlignRight;
        // Image columns drawn at buffer columns 0 and 15.
        TBGRAColor At0;
        TBGRAColor At15;
    };
    // Centred: the image starts at x = (20 - 60) / 2 = -20, so buffer
    // column 0 shows image column 20 (red) and column 15 image column 35
    // (blue). Flush right: it starts at 20 - 60 = -40, columns 40 and 55.
    const TCase cases[] = {
        {"centred", false, kColorRed, kColorBlue},
        {"flush right", true, kColorBlue, kColorBlue},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBackPanel* panel = New<TBackPanel>(form_).release();
        panel->SetBounds(TRect{0, 0, 20, 20});
        panel->BackImage = image.get();
        panel->Centered = true;
        panel->AlignRight = c.AlignRight;
        const TImage* buffer = Buffer();
        EXPECT_EQ(buffer->GetPixel(0, 0), c.At0);
        EXPECT_EQ(buffer->GetPixel(15, 10), c.At15);
        Free(panel);
    }
}

TEST_F(BackPanelTest, AStretchedPanelRebuildsItsCachedCopyOncePerNewSize)
{
    TOwned<TImage> image = HalvesImage(10, 10);
    TBackPanel* panel = New<TBackPanel>(form_).release();
    panel->SetBounds(TRect{10, 10, 50, 30});
    panel->BackImage = image.get();
    panel->StretchCached = true;
    panel->Opaque = true;
    const TImage* buffer = Buffer();
    ASSERT_TRUE(panel->ScaledImage);
    EXPECT_EQ(panel->ScaledImage->Width(), 40);
    EXPECT_EQ(panel->ScaledImage->Height(), 20);
    EXPECT_EQ(buffer->GetPixel(10, 10), kColorRed);
    EXPECT_EQ(buffer->GetPixel(49, 29), kColorBlue);

    // A mark in the cached copy survives a paint at the same size...
    const TImage* cached = panel->ScaledImage.get();
    panel->ScaledImage->GetPixels()[0] = kColorGreen;
    buffer = Buffer();
    EXPECT_EQ(panel->ScaledImage.get(), cached);
    EXPECT_EQ(buffer->GetPixel(10, 10), kColorGreen);

    // ...and a new size scales the image again.
    panel->SetBounds(TRect{10, 10, 70, 40});
    buffer = Buffer();
    EXPECT_EQ(panel->ScaledImage->Width(), 60);
    EXPECT_EQ(panel->ScaledImage->Height(), 30);
    EXPECT_EQ(buffer->GetPixel(10, 10), kColorRed);
    EXPECT_EQ(buffer->GetPixel(69, 39), kColorBlue);
}
