// Rendering an element's hint: the text measured with the hint skin's font
// and maximum width at the owner form's DPI, framed by the skin's client
// margins over its stretched frame image.
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/framework/popups/HintForm.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qs_test;

namespace {

constexpr TBGRAColor kFrameColour = 0xFFFFFFFF;
constexpr TBGRAColor kTextColour = 0xFF000000;

// Gives all forms one hint skin with known margins, font and maximum width, so that the expected
// image size can be worked out from the measured text.
class HintImageTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        ASSERT_TRUE(EnsureImageLibrary());
        // Text can be measured and drawn from here until TearDown resets the library.
        fonts_.emplace();

        // Every form of the test, the hint forms included, uses the hint skin.
        skin_ = New<THintFormSkin>(true);
        SharedFormSkin() = skin_.get();
        skin_->Font.Spec = u"Arial_14";
        skin_->MaxWidth.Value = 120;
        skin_->TextFormat = TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignTop);
        skin_->TextColor = kTextColour;
        skin_->ClientMargins.Rect = TRectD{4, 3, 4, 3};
        skin_->FrameImage.Value = u"back.png";
        skin_->FrameImageMargins.Rect = TRectD{2, 2, 2, 2};
        skin_->FrameImageMargins.Unscaled = true;
        TOwned<TImage> back = New<TImage>(6, 6, u"back", 0);
        back->Fill(kFrameColour);
        // The key has to match the skin's FrameImage value, or the frame would not be found.
        Library().Images["back.png"] = std::move(back);

        form_ = MakeForm<TForm>(nullptr, u"Main");
        // At 96 DPI the skin's values apply unscaled: margins of 4 and 3, a maximum width of 120.
        form_->Dpi = 96;
        element_ = AddElement(form_);
        element_->SetBounds(TRect{10, 10, 110, 40});
    }
    void TearDown() override
    {
        // The base teardown comes first, while the fonts and the skin still exist;
        // SharedFormSkin() was given only a raw pointer to the skin that skin_ owns.
        FormFixture::TearDown();
        fonts_.reset();
        skin_.reset();
    }

    // The cast is unchecked and relies on the fixture having installed a TFormTestSkinLibrary.
    TFormTestSkinLibrary& Library() { return *static_cast<TFormTestSkinLibrary*>(SkinLibrary); }

    // The text's size measured as the hint is, with the font at the size.
    TPoint TextSize(const UnicodeString& text, const UnicodeString& fontText, int32_t maxWidth)
    {
        TDrawingFont* font = (*fonts_)->GetFontByText(fontText);
        int32_t fitEnd = 0;
        // The height limit is the largest int32_t, so only maxWidth constrains the text. fitEnd is
        // just an output that the tests don't use.
        return font->MeasureAny(text, fitEnd, skin_->TextFormat, maxWidth, 2147483647);
    }

    std::optional<TScopedFontsLibrary> fonts_;
    TOwned<THintFormSkin> skin_;
    TForm* form_ = nullptr;
    TTestElement* element_ = nullptr;
};

} // namespace

TEST_F(HintImageTest, TextRendersAtTheOwnerFormsDpiWithinTheMarginsAndFrame)
{
    // No descenders: they may reach below the measured lines.
    element_->Hint = u"Checks the local files and downloads all that is missed";
    struct TCase
    {
        int32_t Dpi;
        const char16_t* FontText;
        int32_t MaxWidth, MarginX, MarginY;
    };
    // Doubling the DPI doubles the font size, the maximum width and both margins: 14 to 28, 120 to
    // 240, 4 to 8 and 3 to 6. The 96 row must stay first, because the 192 row compares its height
    // with the one recorded there.
    const TCase cases[] = {{96, u"Arial_14", 120, 4, 3}, {192, u"Arial_28", 240, 8, 6}};
    int32_t heightAt96 = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dpi);
        form_->Dpi = c.Dpi;
        const TPoint text = TextSize(element_->Hint, c.FontText, c.MaxWidth);
        TDrawingFont* font = (*fonts_)->GetFontByText(c.FontText);
        ASSERT_GT(text.X, 0);
        EXPECT_LE(text.X, c.MaxWidth) << "wrapped at the skin's maximum width";
        // Two line heights or more prove that the text wrapped, so the width limit was really put
        // to use.
        EXPECT_GE(text.Y, 2 * font->LineHeight()) << "more than one line";

        TOwned<TImage> image(element_->CreateHintImage(skin_.get()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Width(), text.X + 2 * c.MarginX);
        EXPECT_EQ(image->Height(), text.Y + 2 * c.MarginY);
        // The second image must be more than one and a half times as high: after 40 at 96 DPI, 60
        // would still fail. Exact doubling is not required, as the lines may break differently at
        // the larger size.
        if (c.Dpi == 96)
            heightAt96 = image->Height();
        else
            EXPECT_GT(image->Height(), heightAt96 * 3 / 2) << "the font follows the form's DPI";

        // The frame fills the margins; the text is drawn inside them only.
        bool textInside = false;
        bool textOutside = false;
        for (int32_t y = 0; y < image->Height(); ++y)
            for (int32_t x = 0; x < image->Width(); ++x) {
                // Half-open on both axes: with a margin of 4 and a width of 100, x runs from 4 to
                // 95.
                const bool inside = x >= c.MarginX && x < image->Width() - c.MarginX && y >= c.MarginY &&
                                    y < image->Height() - c.MarginY;
                // The low byte is 0xFF in the white frame and 0 in the black text, so a smoothed
                // glyph edge counts as text once it is darker than the middle.
                const bool dark = (image->GetPixel(x, y) & 0xFF) < 0x80;
                (inside ? textInside : textOutside) |= dark;
            }
        EXPECT_TRUE(textInside);
        EXPECT_FALSE(textOutside);
        EXPECT_EQ(image->GetPixel(0, 0), kFrameColour);
        // The frame image is only 6 x 6, so its colour at the far right edge shows that it was
        // stretched over the whole hint.
        EXPECT_EQ(image->GetPixel(image->Width() - 1, image->Height() / 2), kFrameColour);
    }
}

TEST_F(HintImageTest, NoImageWithoutAHintText)
{
    element_->Hint = u"enabled";
    // Hint stays set while DisabledHint is empty, so a null result proves that the disabled text
    // is chosen with no fallback to Hint.
    element_->DisabledHint.clear();
    element_->Enabled = false;
    EXPECT_EQ(element_->CreateHintImage(skin_.get()), nullptr)
        << "a disabled element shows its disabled hint";

    element_->Enabled = true;
    element_->Hint.clear();
    EXPECT_EQ(element_->CreateHintImage(skin_.get()), nullptr);
    EXPECT_TRUE(Library().Requests.empty()) << "nothing is built for an empty hint";
}

TEST_F(HintImageTest, HintFormShowsTheRenderedHintOfAnElement)
{
    TOwned<THintForm> hint = New<THintForm>(kSharedFormSkin, form_);
    // SetUp gives the element no hint, so there is nothing to render and the form refuses to show.
    EXPECT_FALSE(hint->ShowForElement(element_, TPoint{100, 100})) << "no hint text";

    element_->Hint = u"Play";
    ASSERT_TRUE(hint->ShowForElement(element_, TPoint{100, 100}));
    ASSERT_TRUE(hint->HintImage);
    const TPoint text = TextSize(u"Play", u"Arial_14", 120);
    // The window keeps the pointer's x and starts 20 below it. Its size is the text plus both
    // margins, 2 * 4 = 8 across and 2 * 3 = 6 down.
    EXPECT_EQ(hint->GetWindowRect(), (TRect{100, 120, 100 + text.X + 8, 120 + text.Y + 6}));
}
