// Labels on a shown form of the test application, with DejaVu Sans
// registered in a fonts library of the test's own: hits on the drawn text
// only, mouse events through the form's GTK handlers, the auto-size modes,
// shrinking the font, the cut hint, colours and the automation class.
#include "ui/widgets/text/Label.h"

#include "base/text/NumberUtil.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/GdkEventOwned.h"
#include "tests/ui/gfx/FontTestSupport.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// The font's name and its size, joined by an underscore. The tests build other sizes the same way,
// such as "DejaVu Sans_28".
constexpr char16_t kFont[] = u"DejaVu Sans_14";
constexpr TTextDrawFormat kSingleLeft = TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignLeft);
constexpr TTextDrawFormat kSingleRight = TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignRight);
// The form's window on the screen.
constexpr int32_t kFormLeft = 100;
constexpr int32_t kFormTop = 50;

std::string PointText(const TPoint& p)
{
    return std::to_string(p.X) + "," + std::to_string(p.Y);
}

// Records the label events it is bound to.
class TLabelEvents
{
public:
    // The label's events point at this recorder, so it must outlive every event the label raises.
    // Binding another recorder replaces this one.
    void Bind(TBaseLabel* label)
    {
        label->OnMouseDown = TNotifyEvent(this, &TLabelEvents::MouseDown);
        label->OnClick = TNotifyEvent(this, &TLabelEvents::Click);
        label->OnClickAt = TClickAtEvent(this, &TLabelEvents::ClickAt);
    }
    void MouseDown(TObject* sender) { Log.push_back(Name(sender) + " down"); }
    void Click(TObject* sender) { Log.push_back(Name(sender) + " click"); }
    void ClickAt(TObject* sender, const TPoint& point)
    {
        Log.push_back(Name(sender) + " clickat " + PointText(point));
    }

    std::vector<std::string> Log;

private:
    static std::string Name(TObject* sender) { return sender ? sender->ClassName() : "nil"; }
};

class LabelTest : public FormFixture
{
protected:
    // The fonts library is built and filled before the form fixture starts, so labels made later
    // can find the test font in it.
    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        ASSERT_FALSE(FontFileBytes(kDejaVuSansPath).empty()) << "fonts-dejavu-core is not installed";
        fonts_.emplace();
        const std::string& regular = FontFileBytes(kDejaVuSansPath);
        ASSERT_TRUE((*fonts_)->AddCustomFont(u"DejaVu Sans", TFontStyle{}, regular.data(), regular.size()));
        FormFixture::SetUp();
        form_ = MakeForm<TForm>(nullptr, u"Main");
        // Fixes the scale, so that size 14 in a font spec is measured as size 14 whatever the
        // screen. The DPI test changes it on purpose.
        form_->Dpi = 96;
        // Only a showing form takes input and paints; its window is at
        // (100, 50), 400 x 300.
        form_->ShowNormal();
        // Tells the form its place directly instead of waiting for a window manager. Button() adds
        // the same offsets, so the two must agree.
        form_->WindowMoved(TPoint{kFormLeft, kFormTop}, TPoint{kFormLeft + 400, kFormTop + 300});
    }
    void TearDown() override
    {
        // The form goes first, because its labels use fonts that belong to the library reset
        // below.
        FormFixture::TearDown();
        fonts_.reset();
    }

    // A label with its own skin: the test font, the format and black text.
    TLabel* MakeLabel(const TRect& bounds, TTextDrawFormat format = kSingleLeft,
                      const UnicodeString& font = kFont)
    {
        // Ownership is given up here, so the label outlives this function. Tests that make one
        // label per case free it themselves.
        TLabel* label = New<TLabel>(form_).release();
        TLabelSkin* skin = label->LabelSkin();
        skin->Font.Spec = font;
        skin->TextFormat = format;
        skin->TextColor = 0xFF000000u;
        // The skin's fields were written directly, so the label has to be told before it measures
        // or draws with them.
        label->SkinChanged();
        label->SetBounds(bounds);
        return label;
    }

    TDrawingFont* Font(const UnicodeString& text = kFont) { return (*fonts_)->GetFontByText(text); }
    int32_t TextWidth(const UnicodeString& text, const UnicodeString& font = kFont)
    {
        int32_t fitEnd = 0;
        // The limit is the largest int32_t, so no text is cut while measuring. The position where
        // the text stopped fitting is required by the call but not used.
        return Font(font)->MeasureWidth(text, 2147483647, fitEnd);
    }

    void Paint()
    {
        // Forces a full paint even if nothing has asked for one. Painting clears the flag, so a
        // test that finds it set afterwards knows that something has asked for a new paint.
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
    }

    void Button(GdkEventType type, guint button, const TPoint& at)
    {
        TGdkEventOwned e(gdk_event_new(type));
        e->button.button = button;
        // The form is given screen coordinates and has to take its own position off again: the
        // form point (22, 40) is sent as (122, 90).
        e->button.x_root = at.X + kFormLeft;
        e->button.y_root = at.Y + kFormTop;
        // The second argument tells a press from a release; any type but a release counts as a
        // press.
        form_->HandleButton(&e->button, type != GDK_BUTTON_RELEASE);
    }
    void Press(const TPoint& at, guint button = 1) { Button(GDK_BUTTON_PRESS, button, at); }
    void Release(const TPoint& at, guint button = 1) { Button(GDK_BUTTON_RELEASE, button, at); }

    // Optional so that SetUp and TearDown decide when the library exists, rather than the
    // fixture's constructor and destructor.
    std::optional<TScopedFontsLibrary> fonts_;
    TForm* form_ = nullptr;
};

} // namespace

TEST_F(LabelTest, OnlyTheDrawnTextIsHitAndNeverBeforeTheFirstPaint)
{
    TLabel* label = MakeLabel(TRect{20, 20, 320, 60}, kSingleLeft | TextDrawBit(tdfAlignVCenter));
    label->SetText(u"Hello");
    TLabelEvents events;
    events.Bind(label);
    // Two pixels in from the left edge and halfway between 20 and 60, so it falls on the
    // vertically centred line.
    const TPoint onText{22, 40};

    EXPECT_TRUE(IsRectEmpty(label->TextRect));
    Press(onText);
    Release(onText);
    EXPECT_TRUE(events.Log.empty()) << "a label never painted has no text to hit";

    Paint();
    const int32_t width = TextWidth(u"Hello");
    EXPECT_EQ(label->TextRect.Left, 20);
    // The rectangle ends where the text does, not at the right bound of 320.
    EXPECT_EQ(label->TextRect.Right, 20 + width);
    EXPECT_GT(label->TextRect.Top, 20) << "centred vertically in the bounds";
    EXPECT_LT(label->TextRect.Bottom, 60);

    Press(onText);
    Release(onText);
    EXPECT_EQ(events.Log, (std::vector<std::string>{"TLabel down", "TLabel click"}));

    // Inside the bounds but right of the text: the form gets the press.
    events.Log.clear();
    const TPoint besideText{20 + width + 5, 40};
    Press(besideText);
    Release(besideText);
    EXPECT_TRUE(events.Log.empty());
    EXPECT_FALSE(label->IsFocused()) << "a label never takes the focus";
}

TEST_F(LabelTest, OnARightToLeftFormTheHitAreaIsTheMirroredText)
{
    form_->SetRightToLeft(true);
    TLabel* label = MakeLabel(TRect{20, 20, 320, 60});
    // If the label were not mirrored, the expectations below would be checking the wrong side.
    ASSERT_TRUE(label->IsMirrored());
    label->SetText(u"Mirrored");
    TLabelEvents events;
    events.Bind(label);
    Paint();
    // Drawn at the mirror image of the text rect: 400 - right .. 400 - left.
    const TRect text = label->TextRect;
    // TextRect keeps the unmirrored coordinates. With a left edge of 20, the first pixels of the
    // text would be hit near x = 400 - 20 - 2 = 378, while x = 22 must miss.
    const TPoint mirrored{400 - text.Left - 2, text.Top + 3};
    const TPoint unmirrored{text.Left + 2, text.Top + 3};
    Press(unmirrored);
    Release(unmirrored);
    EXPECT_TRUE(events.Log.empty());
    Press(mirrored);
    Release(mirrored);
    EXPECT_EQ(events.Log, (std::vector<std::string>{"TLabel down", "TLabel click"}));
}

TEST_F(LabelTest, ReleasesRaiseClickOnlyForAPressThatBeganOnTheLabel)
{
    TLabel* label = MakeLabel(TRect{20, 20, 320, 60});
    label->SetText(u"Clickable text");
    Paint();
    // The top of the text is known only after the paint above; before it, TextRect is empty.
    const TPoint onText{25, label->TextRect.Top + 2};
    const TPoint elsewhere{380, 280};

    struct TCase
    {
        const char* Name;
        TPoint PressAt;
        guint Button;
        bool ClickAtOnLeft;
        std::vector<std::string> Log;
    };
    // The point is reported in the form's coordinates, not the label's: x is 25, although the
    // label starts at 20. It is the place of the release, as the right-button case with its press
    // elsewhere shows.
    const std::string at = PointText(onText);
    // A left click needs its press on the label, with or without ClickAtOnLeft; the flag only adds
    // a clickat after the click. A right-button release gives its clickat wherever the press
    // began. OnMouseDown comes from the left button only.
    const TCase cases[] = {
        {"left on the label", onText, 1, false, {"TLabel down", "TLabel click"}},
        {"left begun elsewhere", elsewhere, 1, false, {}},
        {"left with ClickAtOnLeft", onText, 1, true, {"TLabel down", "TLabel click", "TLabel clickat " + at}},
        {"left begun elsewhere with ClickAtOnLeft", elsewhere, 1, true, {}},
        {"right on the label", onText, 3, false, {"TLabel clickat " + at}},
        {"right begun elsewhere", elsewhere, 3, false, {"TLabel clickat " + at}},
        {"middle on the label", onText, 2, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLabelEvents events;
        events.Bind(label);
        label->ClickAtOnLeft = c.ClickAtOnLeft;
        Press(c.PressAt, c.Button);
        // The release is on the text in each case, so only the place of the press and the button
        // make the difference.
        Release(onText, c.Button);
        EXPECT_EQ(events.Log, c.Log);
    }

    // Unset events are simply not called.
    label->OnMouseDown = nullptr;
    // The recorders bound in the loop no longer exist, so the handlers have to be cleared before
    // the next press.
    label->OnClick = nullptr;
    label->OnClickAt = nullptr;
    Press(onText);
    Release(onText);
    Press(onText, 3);
    Release(onText, 3);
}

TEST_F(LabelTest, AutoSizeModesSetWidthAndHeightFromTheText)
{
    const UnicodeString text = u"Auto-sized text";
    const int32_t width = TextWidth(text);
    const int32_t height = Font()->TextHeight();
    struct TCase
    {
        const char* Name;
        int32_t Mode;
        TTextDrawFormat Format;
        TRect Expected;
    };
    // The label starts at 50 .. 150 by 10 .. 90. For a text 120 wide, left alignment gives 50 ..
    // 170 and right alignment 30 .. 150. Height is counted down from the top edge at 10, and a
    // dimension the mode does not name keeps its size.
    const TCase cases[] = {
        {"none", kLabelAutoSizeNone, kSingleLeft, TRect{50, 10, 150, 90}},
        {"both, left edge kept", kLabelAutoSizeBoth, kSingleLeft, TRect{50, 10, 50 + width, 10 + height}},
        {"both, right-aligned keeps the right edge", kLabelAutoSizeBoth, kSingleRight,
         TRect{150 - width, 10, 150, 10 + height}},
        {"width only", kLabelAutoSizeWidth, kSingleLeft, TRect{50, 10, 50 + width, 90}},
        {"width only, right-aligned", kLabelAutoSizeWidth, kSingleRight, TRect{150 - width, 10, 150, 90}},
        {"height only", kLabelAutoSizeHeight, kSingleLeft, TRect{50, 10, 150, 10 + height}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLabel* label = MakeLabel(TRect{50, 10, 150, 90}, c.Format);
        // The mode is set while the text is still empty, so the final bounds come from SetText.
        label->SetAutoSizeMode(c.Mode);
        label->SetText(text);
        EXPECT_EQ(label->Bounds, c.Expected);
        Free(label);
    }
}

TEST_F(LabelTest, RightAlignedLabelKeepsItsRightEdgeAsItsTextChanges)
{
    TLabel* label = MakeLabel(TRect{100, 10, 300, 40}, kSingleRight);
    label->SetAutoSizeMode(kLabelAutoSizeBoth);
    // The text first grows and then shrinks, so the left edge has to move both ways. A text 40
    // wide would put it at 260.
    for (const char16_t* text : {u"a", u"a much longer text", u"mid"}) {
        label->SetText(text);
        EXPECT_EQ(label->Bounds.Right, 300) << StrToUtf8(UnicodeString(text));
        EXPECT_EQ(label->GetWidth(), TextWidth(text)) << StrToUtf8(UnicodeString(text));
    }
}

TEST_F(LabelTest, WidthWithHysteresisGrowsByAtLeastTheMinimumAndKeepsSmallShrinks)
{
    TLabel* label = MakeLabel(TRect{10, 10, 11, 40});
    const int32_t mm = TextWidth(u"MM");
    // The sums below use the width of "MM" as the smallest step, so they hold only while the label
    // uses the same one.
    ASSERT_EQ(label->GetMinTextWidth(), mm);
    label->SetAutoSizeMode(kLabelAutoSizeWidthHysteresis);

    // From 1 pixel to a text narrower than the minimum width: 1 + "MM".
    label->SetText(u"i");
    ASSERT_LT(TextWidth(u"i"), mm);
    // The growth is raised to the minimum. With "MM" 24 wide and "i" 4 wide, 3 more pixels would
    // do, but the label goes from 1 to 25.
    EXPECT_EQ(label->GetWidth(), 1 + mm);

    // A text much wider than the label: exactly its width.
    const UnicodeString wide = u"a fairly long text here";
    label->SetText(wide);
    const int32_t wideWidth = TextWidth(wide);
    // The growth needed is already more than one "MM", so nothing is added to it.
    EXPECT_EQ(label->GetWidth(), wideWidth);

    // A text a little wider still: at least one "MM" more.
    label->SetText(wide + u".");
    EXPECT_EQ(label->GetWidth(), wideWidth + mm);

    // Shrinking by less than two "MM" widths keeps the width...
    const int32_t kept = label->GetWidth();
    UnicodeString shorter = wide;
    // Cuts characters until the text is at most 2 pixels above the limit. With a kept width of 200
    // and "MM" 24 wide, the limit is 200 - 48 = 152 and the text must end at 153 or 154.
    while (TextWidth(shorter) > kept - 2 * mm + 2)
        shorter.pop_back();
    // Whether a cut lands in that narrow range depends on the glyph widths. With another font or
    // text this check may stop the test before the real expectation is reached.
    ASSERT_GT(TextWidth(shorter), kept - 2 * mm);
    label->SetText(shorter);
    EXPECT_EQ(label->GetWidth(), kept);

    // ...shrinking by more takes the text's width.
    label->SetText(u"short");
    // Past the limit the width is taken exactly, with no reserve left over.
    EXPECT_EQ(label->GetWidth(), TextWidth(u"short"));
    EXPECT_EQ(label->Bounds.Left, 10);
}

TEST_F(LabelTest, ShrinkToFitLowersTheFontUntilTheTextFitsAndEndsAtSizeOne)
{
    struct TCase
    {
        const char* Name;
        const char16_t* Text;
        TRect Bounds;
    };
    const TCase cases[] = {
        {"fits after shrinking", u"Shrinking text", TRect{0, 0, 80, 40}},
        {"never fits", u"This text can never fit into four pixels", TRect{0, 0, 4, 40}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLabel* label = MakeLabel(c.Bounds);
        label->ShrinkFontToFit = true;
        label->SetText(c.Text);
        TDrawingFont* font = label->GetFont();
        ASSERT_NE(font, nullptr);
        const uint16_t size = font->Params().Size;
        EXPECT_LT(size, 14);
        // The bounds start at 0, so Right is also the width. If even size 1 is too wide, shrinking
        // must stop there instead of going on to 0.
        if (TextWidth(c.Text, u"DejaVu Sans_1") > c.Bounds.Right) {
            EXPECT_EQ(size, 1);
        } else {
            // The first size that fits: one point larger does not.
            EXPECT_LE(label->MeasureText(0).X, c.Bounds.Right);
            // Shows that the size was lowered no further than needed: if the label settled on 9,
            // the same text at 10 must be wider than 80.
            EXPECT_GT(TextWidth(c.Text, u"DejaVu Sans_" + IntToStr(size + 1)), c.Bounds.Right);
        }
        // Widening the label drops the shrunk font.
        label->SetBounds(TRect{0, 0, 390, 40});
        // Both texts fit into 390 pixels at size 14. A fit that went on from the shrunk size
        // instead of the skin's font would stay too small.
        EXPECT_EQ(label->GetFont()->Params().Size, 14);
        Free(label);
    }
}

TEST_F(LabelTest, TheSameTextAgainNeitherResizesNorRepaints)
{
    TLabel* label = MakeLabel(TRect{10, 10, 200, 40});
    label->SetAutoSizeMode(kLabelAutoSizeWidth);
    label->SetText(u"Same");
    Paint();
    // The flag has to be clear here, or the check after the repeated text would say nothing.
    ASSERT_FALSE(form_->NeedsFullPaint);
    const TRect bounds = label->Bounds;
    // A hand-set width that an auto-size pass would undo.
    label->Bounds.Right += 30;
    // Bounds was changed directly, without SetBounds, so no sizing has run since. The extra 30
    // pixels survive only if an equal text is dropped before any sizing.
    label->SetText(u"Same");
    EXPECT_FALSE(form_->NeedsFullPaint);
    EXPECT_EQ(label->Bounds.Right, bounds.Right + 30);

    label->SetText(u"Other");
    EXPECT_TRUE(form_->NeedsFullPaint);
    // A different text runs the sizing again, and the width set by hand is lost.
    EXPECT_EQ(label->GetWidth(), TextWidth(u"Other"));
}

TEST_F(LabelTest, HintWhenCutHoldsTheWholeTextOnlyWhileItDoesNotFit)
{
    const UnicodeString text = u"A text that is cut";
    const int32_t width = TextWidth(text);
    // Half of the text's width, so the text is cut from the start.
    TLabel* label = MakeLabel(TRect{10, 10, 10 + width / 2, 40});
    label->HintWhenCut = true;
    label->SetText(text);
    EXPECT_EQ(label->Hint, text);

    // A width exactly equal to the text's counts as fitting, and the hint is emptied again.
    label->SetBounds(TRect{10, 10, 10 + width, 40});
    EXPECT_EQ(label->Hint, u"") << "the whole text fits";

    label->SetText(text + u" and longer");
    EXPECT_EQ(label->Hint, text + u" and longer");

    // Without the flag the hint is the user's own.
    TLabel* plain = MakeLabel(TRect{10, 50, 20, 80});
    // The text is cut at first and fits later, so both changes would overwrite this hint if the
    // label managed it.
    plain->Hint = u"own hint";
    plain->SetText(text);
    plain->SetBounds(TRect{10, 50, 400, 80});
    EXPECT_EQ(plain->Hint, u"own hint");
}

TEST_F(LabelTest, DisabledTextTakesTheDisabledColourWhenItIsSet)
{
    struct TCase
    {
        const char* Name;
        bool Enabled;
        // A colour with a zero alpha byte counts as not set. 0x0000FF00 has a green part but no
        // alpha, so the normal text colour is expected.
        TBGRAColor DisabledColour;
        TBGRAColor Expected;
    };
    const TCase cases[] = {
        {"enabled", true, kColorGreen, kColorRed},
        {"disabled", false, kColorGreen, kColorGreen},
        {"disabled without a disabled colour", false, 0x0000FF00u, kColorRed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // At size 40 the strokes are wide enough to have pixels of the pure text colour; thin
        // strokes may be nothing but blended edges.
        TLabel* label = MakeLabel(TRect{10, 10, 300, 80}, kSingleLeft, u"DejaVu Sans_40");
        // The colours are written after MakeLabel has reported the skin, with no second report.
        // The paint below has to read them from the skin.
        label->LabelSkin()->TextColor = kColorRed;
        label->LabelSkin()->DisabledTextColor = c.DisabledColour;
        label->LabelSkin()->BackgroundColor = kColorBlue;
        label->SetText(u"Colour");
        label->SetEnabled(c.Enabled);
        Paint();
        TImage* buffer = form_->Buffer.get();
        // The background fills the bounds; glyph cores have the text colour.
        EXPECT_EQ(buffer->GetPixel(299, 79), kColorBlue);
        // The one of the two text colours that must not appear: green when red is expected, and
        // red otherwise.
        const TBGRAColor other = c.Expected == kColorRed ? kColorGreen : kColorRed;
        int32_t textPixels = 0, otherPixels = 0;
        for (int32_t y = label->TextRect.Top; y < label->TextRect.Bottom; ++y)
            for (int32_t x = label->TextRect.Left; x < label->TextRect.Right; ++x) {
                // Each comparison adds 0 or 1. It is exact, so edge pixels blended with the blue
                // background count for neither colour.
                textPixels += buffer->GetPixel(x, y) == c.Expected;
                otherPixels += buffer->GetPixel(x, y) == other;
            }
        EXPECT_GT(textPixels, 20);
        EXPECT_EQ(otherPixels, 0);
        Free(label);
    }
}

TEST_F(LabelTest, UnderlineOnHoverRepaintsWhenThePointerComesAndGoes)
{
    TLabel* label = MakeLabel(TRect{10, 10, 200, 40});
    label->UnderlineOnHover = true;
    label->SetText(u"Link");
    Paint();
    // A copy is needed because the next paint draws into the same buffer.
    TOwned<TImage> plain = TImage::CreateCopy(form_->Buffer.get(), u"plain");
    const TPoint onText{12, label->TextRect.Top + 3};

    // Takes the point in the form's own coordinates, so the window offsets that Button() adds are
    // left out.
    form_->HandleMouseMove(onText, mbNone);
    ASSERT_TRUE(label->IsMouseOver());
    EXPECT_TRUE(form_->NeedsFullPaint) << "the hover asks for a repaint";
    // Called directly rather than through Paint(), which would set the flag itself. The underline
    // has to appear through the repaint the hover asked for, and the flag is clear again for the
    // check after the pointer leaves.
    form_->PaintBuffer();
    int32_t changed = 0;
    for (int32_t y = 10; y < 40; ++y)
        for (int32_t x = 10; x < 200; ++x)
            if (form_->Buffer->GetPixel(x, y) != plain->GetPixel(x, y))
                ++changed;
    EXPECT_GT(changed, 0) << "the underline is drawn";

    form_->HandleMouseMove(TPoint{380, 280}, mbNone);
    EXPECT_FALSE(label->IsMouseOver());
    EXPECT_TRUE(form_->NeedsFullPaint);
}

TEST_F(LabelTest, ALabelWithoutAFontMeasuresOneLineHighAndDrawsNothing)
{
    // An empty spec leaves the label without a font, so measuring and drawing must do without one.
    TLabel* label = MakeLabel(TRect{10, 10, 200, 40}, kSingleLeft, u"");
    // Makes the label check whether its text fits, which has to work without a font too.
    label->HintWhenCut = true;
    label->SetAutoSizeMode(kLabelAutoSizeBoth);
    label->SetText(u"No font");
    EXPECT_EQ(label->MeasureText(0), (TPoint{0, 1}));
    EXPECT_EQ(label->GetMinTextWidth(), 2);
    // Both dimensions come from the measured size (0, 1): right is 10 + 0 and bottom is 10 + 1.
    EXPECT_EQ(label->Bounds, (TRect{10, 10, 10, 11}));
    Paint();
    EXPECT_TRUE(IsRectEmpty(label->TextRect));
}

TEST_F(LabelTest, TextSizeAndFitWidthFollowTheFormsDpi)
{
    const UnicodeString text = u"Measured";
    TLabel* label = MakeLabel(TRect{10, 10, 20, 40});
    label->FitWidthToText(text);
    // One pixel more than the measured text. The call also sets the text, as the next check shows.
    EXPECT_EQ(label->GetWidth(), TextWidth(text) + 1);
    EXPECT_EQ(label->GetText(), text);

    // Twice 96, so the label's font goes from size 14 to 28.
    form_->ApplyDPI(192, false);
    const int32_t pixels = TextWidth(text, u"DejaVu Sans_28");
    const TPointD size = label->GetTextSize(1000);
    // The answer is in units of 96 DPI, so pixels are halved. An odd width such as 151 gives 75.5,
    // which is why the size is a floating-point one.
    EXPECT_DOUBLE_EQ(size.X, pixels / 2.0);
    EXPECT_DOUBLE_EQ(size.Y, Font(u"DejaVu Sans_28")->TextHeight() / 2.0);
}

TEST_F(LabelTest, LabelsAnswerTheirOwnAutomationClassWithConsecutiveIds)
{
    TLabel* first = MakeLabel(TRect{10, 10, 100, 40});
    TLabel* second = MakeLabel(TRect{10, 50, 100, 80});
    second->Name = u"second";
    TIntf<IElementAutomation> a = first->GetAutomation();
    TIntf<IElementAutomation> b = second->GetAutomation();
    // The cast gives null for an object of another class. The pointers own nothing, so a and b
    // must stay alive while they are used.
    auto* objectA = dynamic_cast<TBaseLabelAutomation*>(a.Get());
    auto* objectB = dynamic_cast<TBaseLabelAutomation*>(b.Get());
    ASSERT_NE(objectA, nullptr);
    ASSERT_NE(objectB, nullptr);
    // Only the step between the two ids is checked, so the ids given out before this test do not
    // matter.
    EXPECT_EQ(objectB->AutomationId(), objectA->AutomationId() + 1);
    EXPECT_EQ(objectB->GetName(), u"second");
    EXPECT_EQ(objectA->Element(), first);
    EXPECT_EQ(first->GetDisplayText(), first->GetText());
}
