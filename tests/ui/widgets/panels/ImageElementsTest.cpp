// Image elements and effects on a form of the skinned test application:
// where a centred image lands, the SVG rendered once per size, the hint
// button's balloon, the lights that follow moving targets and stop after
// their passes, and the circles that start outside every target.
#include "ui/widgets/panels/ImageElements.h"

#include "tests/ui/gfx/FontTestSupport.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/images/VectorImages.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// Opaque and plain, so an effect drawn over a target shows up as soon as one pixel differs from
// this value.
constexpr TBGRAColor kGrey = 0xFF404040u;

class ImageElementsTest : public SkinnedFormFixture
{
protected:
    // Tests change element fields directly, so a full repaint is forced before the buffer is read.
    // The result is the form's own buffer and not a copy: read what you need before the next
    // paint.
    TImage* Paint()
    {
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        return form_->GetBuffer();
    }

    // Reads the buffer as the last paint left it and paints nothing itself, so call Paint() first
    // or the pixels are stale.
    std::vector<TBGRAColor> Pixels(const TRect& r) { return RectPixels(form_->GetBuffer(), r); }

    // The image is released from its owning pointer; each caller gives it to an element and sets
    // OwnsImage there.
    static TImage* Solid(int32_t w, int32_t h, TBGRAColor colour)
    {
        TImage* image = New<TImage>(w, h, u"solid", 0).release();
        image->Fill(colour);
        return image;
    }

    // An opaque element that effects can target.
    TImageElement* Target(const TRect& bounds)
    {
        TImageElement* e = New<TImageElement>(form_).release();
        // The image has exactly the size of the bounds, so every pixel of an untouched target is
        // kGrey.
        e->Image = Solid(RectWidth(bounds), RectHeight(bounds), kGrey);
        e->OwnsImage = true;
        e->SetBounds(bounds);
        return e;
    }
};

// A 10 x 10 document: red left half, blue right half.
CanvoraSVGDOM* Halves()
{
    // The colours meet at x = 5 with no gap, so a stretched rendering changes from red to blue at
    // half its width.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                            "<rect width=\"5\" height=\"10\" fill=\"#FF0000\"/>"
                            "<rect x=\"5\" width=\"5\" height=\"10\" fill=\"#0000FF\"/></svg>";
    return CanvoraEntries.CanvoraSVGDOMCreateFromMemory(svg.data(), svg.size());
}

} // namespace

TEST_F(ImageElementsTest, CentredImagesLandHalfAPixelLeftAndUp)
{
    struct Case
    {
        const char* Name;
        // The expected origins fit the midpoint of the bounds rounded down, minus half the image
        // size, rounded down again. Height 5 in 40..61: the midpoint 50.5 becomes 50, and 50 - 2.5
        // = 47.5 gives 47, where exact centring would give 48. Width 15 in 100..110: 105 - 7.5
        // gives 97, left of the element's own edge.
        TRect Bounds;
        TPoint ImageSize;
        bool CenterX, CenterY;
        TPoint Expected; // the image's top-left
    };
    // clang-format off
    const Case cases[] = {
        {"odd width 7 in 20 from x 0", {0, 40, 20, 60}, {7, 3}, true, false, {6, 40}},
        {"even width 8 in 20", {0, 40, 20, 60}, {8, 3}, true, false, {6, 40}},
        {"odd height 5 in 21 from y 40", {30, 40, 50, 61}, {3, 5}, false, true, {30, 47}},
        {"both", {30, 40, 51, 61}, {7, 5}, true, true, {36, 47}},
        {"neither: top-left", {30, 40, 51, 61}, {7, 5}, false, false, {30, 40}},
        {"wider than the element", {100, 40, 110, 50}, {15, 3}, true, false, {97, 40}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TImageElement* e = New<TImageElement>(form_).release();
        e->Image = Solid(c.ImageSize.X, c.ImageSize.Y, kColorRed);
        e->OwnsImage = true;
        e->CenterX = c.CenterX;
        e->CenterY = c.CenterY;
        e->SetBounds(c.Bounds);
        const TImage* buffer = Paint();
        EXPECT_EQ(buffer->GetPixel(c.Expected.X, c.Expected.Y), kColorRed);
        // The last pixel lies at origin + size - 1, as the right and bottom edges are exclusive.
        EXPECT_EQ(buffer->GetPixel(c.Expected.X + c.ImageSize.X - 1, c.Expected.Y + c.ImageSize.Y - 1),
                  kColorRed);
        // Two red corners alone would also fit a larger or stretched image. The neighbours to the
        // left, above and to the right must not be red, which pins the origin and the width.
        EXPECT_NE(buffer->GetPixel(c.Expected.X - 1, c.Expected.Y), kColorRed);
        EXPECT_NE(buffer->GetPixel(c.Expected.X, c.Expected.Y - 1), kColorRed);
        EXPECT_NE(buffer->GetPixel(c.Expected.X + c.ImageSize.X, c.Expected.Y), kColorRed);
        // Removed before the next case, so each paint shows one element only.
        Free(e);
    }
}

TEST_F(ImageElementsTest, ARasterIsStretchedAndAnSvgRenderedOncePerSize)
{
    TScaledImageElement* raster = New<TScaledImageElement>(form_).release();
    raster->Image = Solid(2, 2, kColorBlue);
    raster->OwnsImage = true;
    raster->SetBounds(TRect{200, 10, 240, 30});
    // The bottom right pixel of the 40 x 20 bounds, which a 2 x 2 image reaches only when
    // stretched.
    EXPECT_EQ(Paint()->GetPixel(239, 29), kColorBlue);
    // Checked after a paint, since drawing is what fills the cache for an SVG; a raster leaves it
    // null.
    EXPECT_EQ(raster->SvgCache, nullptr);

    TScaledImageElement* e = New<TScaledImageElement>(form_).release();
    TImageWithSvg* svg = New<TImageWithSvg>(10, 10, u"svg", 0).release();
    svg->SetSvg(Halves());
    ASSERT_NE(svg->SvgDocument(), nullptr);
    e->Image = svg;
    e->OwnsImage = true;
    e->SetBounds(TRect{10, 10, 50, 30});
    const TImage* buffer = Paint();
    // The colours meet at x = 10 + 40 / 2 = 30, so columns 12 and 47 are well clear of the blended
    // edge.
    EXPECT_EQ(buffer->GetPixel(12, 20), kColorRed) << "left half, stretched to 40 x 20";
    EXPECT_EQ(buffer->GetPixel(47, 20), kColorBlue);
    ASSERT_NE(e->SvgCache, nullptr);
    EXPECT_EQ(e->SvgCache->Width(), 40);
    EXPECT_EQ(e->SvgCache->Height(), 20);

    // The cache is drawn as it is at the same size: marked pixels show.
    e->SvgCache->Fill(kColorGreen);
    // Red here would mean that the document was rendered again although the size had not changed.
    EXPECT_EQ(Paint()->GetPixel(12, 20), kColorGreen);

    // A new size renders again.
    e->SetBounds(TRect{10, 10, 70, 40});
    buffer = Paint();
    // Row 35 lies below the old bottom edge of 30, so it can only be painted by the larger
    // rendering. Red instead of green also shows that the marked cache is gone.
    EXPECT_EQ(buffer->GetPixel(12, 35), kColorRed);
    EXPECT_EQ(buffer->GetPixel(67, 35), kColorBlue);
    EXPECT_EQ(e->SvgCache->Width(), 60);
    EXPECT_EQ(e->SvgCache->Height(), 30);
}

namespace {

// A named HTML label skin the balloon's labels wear.
constexpr TSkinId kHtmlLabelSkin = static_cast<TSkinId>(157);

// The balloon's skin with a font, arrows and a frame of known sizes.
class HintButtonTest : public ImageElementsTest
{
protected:
    // The base fixture goes first because the code below uses its form. A fatal assertion here
    // keeps the test body from running, so a missing font or skin is reported as such and not as a
    // balloon failure.
    void SetUp() override
    {
        ImageElementsTest::SetUp();
        ASSERT_FALSE(FontFileBytes(kDejaVuSansPath).empty()) << "fonts-dejavu-core is not installed";
        const std::string& regular = FontFileBytes(kDejaVuSansPath);
        FontsLibrary->AddCustomFont(u"DejaVu Sans", TFontStyle{}, regular.data(), regular.size());
        auto* skin = dynamic_cast<TAdviceFormSkin*>(SkinLibrary->GetSkin(siAdviceForm));
        ASSERT_NE(skin, nullptr);
        skin->LeftArrowImage.Value = u"IMAGE:FF000000,10,20;";
        skin->RightArrowImage.Value = u"IMAGE:FF000000,10,20;";
        skin->TopArrowImage.Value = u"IMAGE:FF000000,20,10;";
        skin->BottomArrowImage.Value = u"IMAGE:FF000000,20,10;";
        skin->FrameImage.Value = u"IMAGE:FFFFFFFF,12,12;";
        skin->ShadowMargins.Rect = TRectD{0, 0, 0, 0};
        skin->Font.Spec = u"DejaVu Sans_12";
        auto* labelSkin = dynamic_cast<THtmlLabelSkin*>(SkinLibrary->GetSkin(kHtmlLabelSkin));
        ASSERT_NE(labelSkin, nullptr);
        labelSkin->Font.Spec = u"DejaVu Sans_12";
        labelSkin->BoldFont.Spec = u"DejaVu Sans_12";
        skin->HtmlLabelSkinId = kHtmlLabelSkin;
        form_->SetFormState(fsVisible);
        form_->ApplyDPI(96, false);
        form_->SetActive(true);
    }
};

} // namespace

TEST_F(HintButtonTest, AHintButtonShowsItsBalloonBelowOnAMoveAndHidesItWhenTheHoverEnds)
{
    const TRect bounds{150, 130, 250, 160};
    THintButton* button = New<THintButton>(form_).release();
    button->SetBounds(bounds);
    Move(TPoint{200, 145});
    EXPECT_FALSE(button->IsAdviceShown()) << "no text, no balloon";

    button->SetAdviceText(u"Play now");
    Move(TPoint{201, 145});
    ASSERT_TRUE(button->IsAdviceShown());
    TAdviceForm* advice = button->Advice;
    EXPECT_GT(advice->ArrowInsets.Top, 0) << "the arrow on top: below the button";
    // Only the vertical position is compared, so the x of 0 passed to FormToScreen does not
    // matter. The button's bottom edge is converted because the window rectangle is in screen
    // coordinates.
    EXPECT_EQ(advice->GetWindowRect().Top, form_->FormToScreen(TPoint{0, bounds.Bottom}).Y);
    Move(TPoint{202, 146});
    EXPECT_EQ(button->Advice, advice) << "the same text does not reopen";

    // Outside the button's bounds, which ends the hover.
    Move(TPoint{20, 20});
    EXPECT_FALSE(button->IsAdviceShown());
}

TEST_F(ImageElementsTest, TheLightsFollowMovingTargetsAndStopAfterTwoPasses)
{
    TImageElement* a = Target(TRect{50, 50, 100, 70});
    TImageElement* b = Target(TRect{100, 50, 150, 70});
    TAnimLightsEffect* lights = New<TAnimLightsEffect>(form_).release();
    // The targets are set before Start(), which takes the light's starting position from them.
    lights->SetTargets(TVisualElementDynArray{a, b});
    lights->Start();
    ASSERT_TRUE(lights->GetVisible());
    EXPECT_EQ(lights->LightPos, (TPoint{150, 50})) << "from the targets' right edge";
    lights->Tick();
    lights->Tick();
    // Two ticks of 5 pixels to the left: 150 - 10 = 140.
    EXPECT_EQ(lights->LightPos, (TPoint{140, 50}));
    // The light shows over the targets only where they are.
    Paint();
    // The strip from the light's left edge to the targets' right edge, 10 x 20 = 200 pixels, all
    // grey if no light were drawn.
    EXPECT_NE(Pixels(TRect{140, 50, 150, 70}), std::vector<TBGRAColor>(200, kGrey));

    // The targets move; the light keeps its place on them.
    a->MoveBy(7, 20);
    b->MoveBy(7, 20);
    Paint();
    // Read after a paint: the light has shifted by the same 7 and 20 as its targets, from 140, 50
    // to 147, 70.
    EXPECT_EQ(lights->LightPos, (TPoint{147, 70}));

    // Band image: 50 + 20 / 2 = 60 wide; a pass ends once the light is past
    // the left edge by its width: x < 57 - 60, from 147 after the two ticks
    // in steps of 5 (31 more ticks), then from 157 (33 ticks).
    int32_t ticks = 2;
    // The cap on ticks makes an effect that never stops fail the test instead of hanging it.
    while (lights->GetVisible() && ticks < 1000) {
        lights->Tick();
        ++ticks;
        // After 30 more ticks x = 147 - 150 = -3, which equals the limit but is not below it, so
        // the pass is still running. The next tick reaches -8 and ends it.
        if (ticks == 32) {
            EXPECT_EQ(lights->PassCount, 0);
        }
        if (ticks == 33) {
            EXPECT_EQ(lights->PassCount, 1);
            EXPECT_EQ(lights->LightPos, (TPoint{157, 70})) << "the second pass starts over";
        }
    }
    EXPECT_EQ(lights->PassCount, 2);
    EXPECT_EQ(ticks, 33 + 33);
}

TEST_F(ImageElementsTest, LightsWithOneLineDrawAtFullStrength)
{
    TImageElement* a = Target(TRect{50, 50, 100, 70});
    TAnimLightsEffect* lights = New<TAnimLightsEffect>(form_).release();
    lights->LineCount = 1;
    lights->BandWidth = 2;
    lights->SetTargets(TVisualElementDynArray{a});
    lights->Start();
    // Builds the image without a paint, so the line count and band width must be set before this
    // call.
    lights->EnsureLightImage();
    const TImage* image = lights->LightImage.get();
    // Band width 2 plus half the target height of 20.
    ASSERT_EQ(image->Width(), 2 + 10);
    int32_t strongest = 0;
    for (int32_t x = 0; x < image->Width(); ++x)
        strongest = std::max<int32_t>(strongest, ColorAlpha(image->GetPixel(x, 0)));
    // The peak alpha along the top row must equal MaxAlpha exactly: a single line is not dimmed.
    EXPECT_EQ(strongest, lights->MaxAlpha);
}

TEST_F(ImageElementsTest, CirclesStartedOutsideEveryTargetDrawNothingAndStopAfter20Ticks)
{
    const TRect bounds{50, 50, 150, 90};
    TImageElement* a = Target(bounds);
    // The comma operator runs Paint() before Pixels(), so the reference shows the target as
    // painted before the effect exists.
    const std::vector<TBGRAColor> plain = (Paint(), Pixels(bounds));
    TAnimCirclesEffect* circles = New<TAnimCirclesEffect>(form_).release();
    circles->SetTargets(TVisualElementDynArray{a});

    // The pointer is placed first because Start() takes the circles' centre from its position.
    PointerAt(TPoint{300, 250});
    circles->Start();
    EXPECT_EQ(circles->Center, (TPoint{300, 250}));
    int32_t ticks = 0;
    while (circles->GetVisible() && ticks < 100) {
        // Painting before each tick also covers the radius the effect starts with.
        Paint();
        EXPECT_EQ(Pixels(bounds), plain) << "radius " << circles->Radius;
        circles->Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 20);

    // Started over the target, the same disc shows.
    PointerAt(TPoint{100, 70});
    // The same effect object is started again after it has run out, now with its centre inside the
    // target.
    circles->Start();
    circles->Tick();
    Paint();
    EXPECT_NE(Pixels(bounds), plain);
    EXPECT_EQ(form_->GetBuffer()->GetPixel(160, 70), 0u) << "only over the target";
}

TEST_F(ImageElementsTest, ImageElementsAnswerTheirAutomationClass)
{
    TImageElement* e = New<TImageElement>(form_).release();
    TIntf<IElementAutomation> automation = e->GetAutomation();
    // The cast gives null for any other automation class. The raw pointer is borrowed from the
    // interface held above, so it must not outlive it.
    auto* object = dynamic_cast<TImageElementAutomation*>(automation.Get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Element(), e);
}
