// The rounded-corner mask: the corner image's pixels made from a frame
// image, the image they are written into, and a dialog form masking its
// painted corners with it.
#include "ui/widgets/panels/CornerMask.h"
#include "base/core/Exceptions.h"
#include "tests/ui/widgets/DialogFormFixture.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>

namespace qs_test {
namespace {

TEST(CornerSpecPixelTest, RulesAsAPixelTable)
{
    struct TCase
    {
        const char* Name;
        TBGRAColor Pixel;
        TBGRAColor Reference;
        TBGRAColor Mask;
        TBGRAColor Expected;
    };
    // Grey reference against a black mask colour: dist = 3 x 128 = 384.
    const TCase cases[] = {
        {"equal to the reference keeps the window pixel", 0xFF808080, 0xFF808080, 0xFF000000, 0xFFFFFFFF},
        {"equal transparent reference also keeps it", 0x00000000, 0x00000000, 0xFF000000, 0xFFFFFFFF},
        {"alpha 0 clears the window pixel", 0x00404040, 0xFF808080, 0xFF000000, 0x00000000},
        // d = 192: round(255 / 2) = 128 (halves to even); alpha stays the
        // smaller 100, green takes the former alpha.
        {"partial alpha below the ratio", 0x64404040, 0xFF808080, 0xFF000000, 0x64406440},
        {"partial alpha above the ratio", 0xC8404040, 0xFF808080, 0xFF000000, 0x8040C840},
        {"partial alpha never reaches 255", 0xFE000000, 0xFF808080, 0xFF000000, 0xFE00FE00},
        // Mask 102030 against 808080: dist 288, round(255 x 192 / 288) = 170.
        {"opaque: mask colour at the ratio, green 255", 0xFF404040, 0xFF808080, 0xFF102030, 0xAA10FF30},
        {"opaque at the mask colour: at most 254", 0xFF000000, 0xFF808080, 0xFF000000, 0xFE00FF00},
        {"opaque, alpha differs from reference only", 0xFF808080, 0x80808080, 0xFF000000, 0x0000FF00},
        // The mask colour equals the reference (dist = 0): the largest
        // ratio for a differing pixel, none for an equal one.
        {"dist 0, differing opaque pixel", 0xFF404040, 0xFF808080, 0xFF808080, 0xFE80FF80},
        {"dist 0, same colour other alpha", 0x80808080, 0xFF808080, 0xFF808080, 0x00808080},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CornerSpecPixel(c.Pixel, c.Reference, c.Mask), c.Expected)
            << std::hex << CornerSpecPixel(c.Pixel, c.Reference, c.Mask);
    }
}

// A 40 x 30 frame: opaque grey with each outer corner pixel transparent.
TOwned<TImage> MakeFrame()
{
    TOwned<TImage> frame = New<TImage>(40, 30, u"Frame", 0);
    frame->Fill(0xFF808080);
    for (TPoint p : {TPoint{0, 0}, TPoint{39, 0}, TPoint{0, 29}, TPoint{39, 29}})
        *frame->PixelAddress(p.X, p.Y) = 0;
    *frame->PixelAddress(12, 12) = 0xFF404040; // outside every square
    return frame;
}

TEST(BuildCornerSpecTest, RewritesOnlyTheFourSquares)
{
    TOwned<TImage> frame = MakeFrame();
    TOwned<TImage> spec = TImage::CreateCopy(frame.get(), u"Spec");
    BuildCornerSpec(spec.get(), 10, 0xFF000000);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool inSquare = (x <= 10 || x >= 29) && (y <= 10 || y >= 19);
            const bool outerCorner = (x == 0 || x == 39) && (y == 0 || y == 29);
            TBGRAColor expected = frame->GetPixel(x, y);
            if (outerCorner)
                expected = 0;
            else if (inSquare)
                expected = kColorWhite;
            ASSERT_EQ(spec->GetPixel(x, y), expected);
        }
    }
}

TEST(BuildCornerSpecTest, MaskColourWithAlphaZeroLeavesAPlainCopy)
{
    TOwned<TImage> frame = MakeFrame();
    TOwned<TImage> spec = TImage::CreateCopy(frame.get(), u"Spec");
    BuildCornerSpec(spec.get(), 10, 0x00FFFFFF);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(spec->GetPixel(x, y), frame->GetPixel(x, y)) << x << "," << y;
}

TEST(BuildCornerSpecTest, ImageSmallerThanTheSquaresIsLeftAlone)
{
    TOwned<TImage> small = New<TImage>(8, 8, u"Small", 0);
    small->Fill(0x80102030);
    BuildCornerSpec(small.get(), 10, 0xFF000000);
    EXPECT_EQ(small->GetPixel(0, 0), 0x80102030u);
    EXPECT_EQ(small->GetPixel(7, 7), 0x80102030u);
}

// A dialog with all four corners rounded and a frame image the test picks.
class TRoundedDialog : public TDialogForm
{
    QS_CLASS(TRoundedDialog, TDialogForm)
    using TDialogForm::TDialogForm;

    TImage* Frame = nullptr;
    uint32_t GetRoundedCorners() override { return rcTopLeft | rcTopRight | rcBottomLeft | rcBottomRight; }
    TImage* GetFrameImage() override { return Frame; }
};

class CornerMaskFormTest : public DialogFormFixture
{
};

TEST_F(CornerMaskFormTest, PaintMasksTheCornersAndRebuildsOnlyForANewFrame)
{
    TOwned<TImage> first = MakeFrame();
    TOwned<TImage> second = MakeFrame();
    second->Fill(0xFF202020);
    TRoundedDialog* dialog = MakeDialog<TRoundedDialog>(200, 100);
    SkinOf(dialog)->CornerMaskColor = 0xFF000000;
    // A shadow state paints without a window on the screen.
    dialog->SetFormState(fsShadowActVisible);
    Resize(dialog, 200, 100);
    ASSERT_EQ(dialog->Buffer->Width(), 200);

    // Without a frame image nothing is masked.
    dialog->PaintBuffer();
    EXPECT_EQ(dialog->CornersSpecImage.get(), nullptr);

    dialog->Frame = first.get();
    dialog->Invalidate();
    dialog->PaintBuffer();
    ASSERT_NE(dialog->CornersSpecImage.get(), nullptr);
    EXPECT_EQ(dialog->CornersSpecImage->Name, u"CornersSpecImage");
    EXPECT_EQ(dialog->CornersSourceImage, first.get());
    TImage* built = dialog->CornersSpecImage.get();
    // The outer corner pixels of the window are cleared; a pixel inside the
    // squares that matched the reference keeps what was painted.
    TImage* buffer = dialog->Buffer.get();
    for (TPoint p : {TPoint{0, 0}, TPoint{199, 0}, TPoint{0, 99}, TPoint{199, 99}})
        EXPECT_EQ(buffer->GetPixel(p.X, p.Y), 0u) << p.X << "," << p.Y;
    EXPECT_NE(ColorAlpha(buffer->GetPixel(5, 5)), 0);

    // Another paint with the same frame keeps the corner image object.
    dialog->Invalidate();
    dialog->PaintBuffer();
    EXPECT_EQ(dialog->CornersSpecImage.get(), built);

    // A new frame image gives a new corner image built from it.
    dialog->Frame = second.get();
    dialog->Invalidate();
    dialog->PaintBuffer();
    EXPECT_EQ(dialog->CornersSourceImage, second.get());
    EXPECT_EQ(dialog->CornersSpecImage->GetPixel(20, 15), 0xFF202020u);
    EXPECT_EQ(dialog->CornersSpecImage->GetPixel(0, 0), kColorWhite) << "no transparent pixel in the second";
}

// An image whose pixels cannot be read while Raise is set: drawing it
// raises.
class TRaisingImage : public TImage
{
    QS_CLASS(TRaisingImage, TImage)
    using TImage::TImage;

    bool Raise = true;
    TBGRAColor* GetPixels() const override
    {
        if (Raise)
            throw Exception(u"pixels unavailable");
        return TImage::GetPixels();
    }
};

TEST_F(CornerMaskFormTest, ADrawThatRaisesLeavesTheClipAndTintAsTheyWere)
{
    TOwned<TImage> frame = MakeFrame();
    TRoundedDialog* dialog = MakeDialog<TRoundedDialog>(200, 100);
    dialog->SetFormState(fsShadowActVisible);
    Resize(dialog, 200, 100);
    dialog->Frame = frame.get();
    // The corner image is already built from this frame; drawing it raises.
    auto* raising = New<TRaisingImage>(40, 30, u"CornersSpecImage", 0).release();
    dialog->CornersSpecImage.reset(raising);
    dialog->CornersSourceImage = frame.get();

    TImage* buffer = dialog->Buffer.get();
    buffer->Fill(0xFF000000);
    const TRect clip{30, 20, 170, 80};
    buffer->SetClipToRect(clip);
    const TBGRAColor savedTint = ImageTintColor;
    ImageTintColor = 0x12345678;
    EXPECT_THROW(dialog->AfterDrawChildren(), Exception);
    EXPECT_EQ(buffer->ClipRect(), clip);
    EXPECT_EQ(ImageTintColor, 0x12345678u);

    // What is drawn next lands inside the caller's clip, not in a corner.
    TOwned<TImage> white = New<TImage>(200, 100, u"White", 0);
    white->Fill(0xFFFFFFFF);
    buffer->DrawImage(TPoint{0, 0}, white.get());
    EXPECT_EQ(buffer->GetPixel(100, 50), 0xFFFFFFFFu);
    EXPECT_EQ(buffer->GetPixel(195, 95), 0xFF000000u);
    ImageTintColor = savedTint;
    raising->Raise = false;
}

} // namespace
} // namespace qs_test
