// Advice balloons of dialog controls on the real skin library: the default
// balloon skin is given arrow images and a font here, the owner form is
// shown with its window at (100, 50) and the single monitor's work area is
// (0, 0, 1280, 1000) unless a test installs its own.
#include "ui/widgets/dialogs/AdviceForm.h"
#include "tests/ui/gfx/FontTestSupport.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qs_test;

namespace {

// The arrow images: left and right ones 10 x 20, top and bottom ones 20 x 10.
constexpr int32_t kArrowDepth = 10;
constexpr int32_t kArrowLength = 20;
constexpr int32_t kMargin = 5;
// Limits the text, not the window. With a side arrow the window may reach 200 + 2 * 5 + 10 = 220
// pixels.
constexpr int32_t kMaxWidth = 200;
constexpr TBGRAColor kColour = 0xFF112233;
// A named HTML label skin the balloon's labels wear.
constexpr TSkinId kHtmlLabelSkin = static_cast<TSkinId>(157);

// One monitor whose work area the test chooses.
class TWorkAreaMonitor : public TMonitorSource
{
public:
    // The source is installed by address through SetMonitorSource, so a test must put the
    // fixture's own source back before this object goes out of scope.
    explicit TWorkAreaMonitor(const TRect& area) : area_(area) {}
    // The one rect fills both places of the entry, so nothing is cut off the monitor for the work
    // area.
    std::vector<TMonitorInfo> GetMonitors() override { return {TMonitorInfo{area_, area_}}; }

private:
    TRect area_;
};

class AdviceFormTest : public SkinnedFormFixture
{
protected:
    // The base set-up has to run first, because the font library, the skin library and form_ are
    // used right after it. A failed ASSERT here ends the set-up, and the test body is then not
    // run.
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        ASSERT_FALSE(FontFileBytes(kDejaVuSansPath).empty()) << "fonts-dejavu-core is not installed";
        const std::string& regular = FontFileBytes(kDejaVuSansPath);
        FontsLibrary->AddCustomFont(u"DejaVu Sans", TFontStyle{}, regular.data(), regular.size());
        // Proves that the name and size resolve before the skins are given the same text as their
        // font.
        ASSERT_NE(FontsLibrary->GetFontByText(u"DejaVu Sans_12"), nullptr);
        skin_ = dynamic_cast<TAdviceFormSkin*>(SkinLibrary->GetSkin(siAdviceForm));
        ASSERT_NE(skin_, nullptr);
        skin_->LeftArrowImage.Value = u"IMAGE:FF000000,10,20;";
        skin_->RightArrowImage.Value = u"IMAGE:FF000000,10,20;";
        skin_->TopArrowImage.Value = u"IMAGE:FF000000,20,10;";
        skin_->BottomArrowImage.Value = u"IMAGE:FF000000,20,10;";
        skin_->FrameImage.Value = u"IMAGE:FFFFFFFF,12,12;";
        // With no shadow, the window's edges meet the control's edges exactly, which the position
        // checks rely on. One test sets larger margins to break this.
        skin_->ShadowMargins.Rect = TRectD{0, 0, 0, 0};
        skin_->TextMargins.Rect = TRectD{kMargin, kMargin, kMargin, kMargin};
        skin_->MaxWidth.Value = kMaxWidth;
        skin_->Font.Spec = u"DejaVu Sans_12";
        skin_->TextColor = kColour;
        auto* labelSkin = dynamic_cast<THtmlLabelSkin*>(SkinLibrary->GetSkin(kHtmlLabelSkin));
        ASSERT_NE(labelSkin, nullptr);
        labelSkin->Font.Spec = u"DejaVu Sans_12";
        labelSkin->BoldFont.Spec = u"DejaVu Sans_12";
        skin_->HtmlLabelSkinId = kHtmlLabelSkin;
        // A window of its own: the work area comes from the monitors.
        form_->SetFormState(fsVisible);
        // At 96 dpi the skin's sizes are pixels, so a margin of 5 is 5 in the expected values.
        form_->ApplyDPI(96, false);
        // A balloon is visible while its owner is active, so the form must be active before a test
        // shows advice.
        form_->SetActive(true);
    }

    // The bounds are in the form's coordinates. release() gives up the smart pointer, so the
    // button outlives this function; tests that need it gone call Free.
    TButton* AddControl(const TRect& bounds)
    {
        TButton* control = New<TButton>(form_).release();
        control->SetBounds(bounds);
        return control;
    }

    // The anchor on the screen.
    TRect Screen(const TRect& r) { return form_->FormRectToScreen(r); }

    TAdviceFormSkin* skin_ = nullptr;
};

TEST_F(AdviceFormTest, ACentredControlGetsItsBalloonOnTheRightWithTheLeftArrowAtItsCentre)
{
    const TRect bounds{150, 130, 250, 160};
    TButton* control = AddControl(bounds);
    // Rows enough for the arrow to point anywhere along the control.
    control->ShowAdviceText(u"Check this setting before you go on, and check the other one as well, since "
                            u"both of them change what happens next",
                            -1);
    TAdviceForm* advice = control->Advice;
    ASSERT_NE(advice, nullptr);
    EXPECT_TRUE(advice->IsShowing());
    EXPECT_EQ(advice->TextColor, kColour);

    // With the window at (100, 50) the control covers 250..350 by 180..210 on the screen. The
    // balloon must therefore start at x = 350 and its tip must be at y = 195.
    const TRect a = Screen(bounds);
    const TRect window = advice->GetWindowRect();
    EXPECT_EQ(window.Left, a.Right);
    // The one inset that is not zero tells the arrow's side. It is a pixel less than the arrow's
    // depth, 9 for 10, although the window's width below counts the full 10.
    EXPECT_EQ(advice->ArrowInsets, (TRect{kArrowDepth - 1, 0, 0, 0}));
    // The tip points at the control's vertical centre, as does the window.
    EXPECT_EQ(window.Top + advice->ArrowPos, (a.Top + a.Bottom) / 2);
    // Half of an odd height is rounded down, hence the tolerance of one pixel.
    EXPECT_NEAR(window.Top + RectHeight(window) / 2, (a.Top + a.Bottom) / 2, 1);
    EXPECT_EQ(RectWidth(window), advice->TextSize.X + 2 * kMargin + kArrowDepth);
    EXPECT_EQ(RectHeight(window), advice->TextSize.Y + 2 * kMargin);

    // The frame and the arrow are drawn.
    advice->PaintBuffer();
    // Guards the pixel read below, which uses the tip's position as a row of the buffer.
    ASSERT_LT(advice->ArrowPos, advice->Buffer->Height());
    // Column 2 lies in the 10-pixel strip of the left arrow, outside the frame.
    EXPECT_NE(ColorAlpha(advice->Buffer->GetPixel(2, advice->ArrowPos)), 0);
}

TEST_F(AdviceFormTest, TheSideFollowsTheRoomAndTheAskedSide)
{
    struct TCase
    {
        const char* Name;
        TPoint WindowAt; // the owner form's window
        TRect Bounds;
        // -1 asks for no side. An asked side is a wish: in the last case the control ends at y =
        // 700 + 299 = 999 of 1000, so the balloon goes above although below was asked. In the
        // first case it ends at x = 880 + 395 = 1275 of 1280, which leaves no room on the right.
        int32_t Side;
        TRect Insets;
    };
    // clang-format off
    const TCase cases[] = {
        {"right edge: left of it", {880, 50}, {340, 130, 395, 160}, -1, {0, 0, kArrowDepth - 1, 0}},
        {"asked above", {100, 50}, {150, 130, 250, 160}, kAdviceAbove, {0, 0, 0, kArrowDepth - 1}},
        {"asked below", {100, 50}, {150, 130, 250, 160}, kAdviceBelow, {0, kArrowDepth - 1, 0, 0}},
        {"asked left", {100, 50}, {150, 130, 250, 160}, kAdviceLeft, {0, 0, kArrowDepth - 1, 0}},
        {"above at the bottom edge", {100, 700}, {150, 270, 250, 299}, kAdviceBelow, {0, 0, 0, kArrowDepth - 1}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The anchor is worked out from the window's place, so the form is told of the move before
        // the advice is shown. The second point is the lower right corner.
        form_->WindowMoved(c.WindowAt, TPoint{c.WindowAt.X + kFormWidth, c.WindowAt.Y + kFormHeight});
        TButton* control = AddControl(c.Bounds);
        control->ShowAdviceText(u"Advice", c.Side);
        ASSERT_NE(control->Advice, nullptr);
        const TRect window = control->Advice->GetWindowRect();
        const TRect a = Screen(c.Bounds);
        EXPECT_EQ(control->Advice->ArrowInsets, c.Insets);
        // The arrow sits on the side that faces the control, so an inset on the right means a
        // balloon to the left of it, and so on for the other sides.
        if (c.Insets.Right > 0) {
            EXPECT_EQ(window.Right, a.Left);
        }
        if (c.Insets.Bottom > 0) {
            EXPECT_EQ(window.Bottom, a.Top);
        }
        if (c.Insets.Top > 0) {
            EXPECT_EQ(window.Top, a.Bottom);
        }
        EXPECT_GE(window.Left, 0);
        EXPECT_LE(window.Right, 1280);
        // Destroying the control closes its balloon, so nothing of this case follows the form when
        // the next one moves it.
        Free(control);
    }
}

TEST_F(AdviceFormTest, NoFittingSidePutsTheBalloonAtTheWorkAreaTopLeftWithoutAnArrow)
{
    // The control below leaves 20 pixels free on each side of this area. Beside it a balloon needs
    // 10 for the arrow and 2 * 5 for the margins before any text, so no side can hold it.
    TWorkAreaMonitor small(TRect{0, 0, 300, 200});
    SetMonitorSource(&small);
    // With the window at the origin, form and screen coordinates are the same.
    form_->WindowMoved(TPoint{0, 0}, TPoint{kFormWidth, kFormHeight});
    TButton* control = AddControl(TRect{20, 20, 280, 180});
    control->ShowAdviceText(u"Advice that has nowhere to go", -1);
    TAdviceForm* advice = control->Advice;
    ASSERT_NE(advice, nullptr);
    // The area less the room for the right arrow on the left and the bottom
    // arrow at the top.
    EXPECT_EQ(advice->Left, kArrowDepth);
    EXPECT_EQ(advice->Top, kArrowDepth);
    EXPECT_EQ(advice->ArrowInsets, TRect{});
    // Without an arrow nothing is drawn.
    advice->Buffer->Fill(0);
    // The buffer was cleared just before, so a middle pixel that is still 0 shows that Draw left
    // it alone.
    advice->Draw();
    EXPECT_EQ(advice->Buffer->GetPixel(RectWidth(advice->Bounds) / 2, RectHeight(advice->Bounds) / 2), 0u);
    // Has to happen before small is destroyed at the end of the test.
    SetMonitorSource(&environment_.Monitors);
}

TEST_F(AdviceFormTest, ALongTextWrapsAtTheMaximumWidthAndGrowsInHeightOnly)
{
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    control->ShowAdviceText(u"Short", -1);
    // Copied now, because the next call with another text may replace the balloon.
    const TRect shortRect = control->Advice->GetWindowRect();
    control->ShowAdviceText(
        u"A much longer advice text that cannot fit on one row of the balloon and has to wrap "
        u"over several rows of words",
        -1);
    const TRect longRect = control->Advice->GetWindowRect();
    EXPECT_LE(control->Advice->TextSize.X, kMaxWidth);
    // The lower bound shows that the rows are filled towards the maximum and not broken early.
    EXPECT_GT(control->Advice->TextSize.X, kMaxWidth / 2);
    EXPECT_LE(RectWidth(longRect), kMaxWidth + 2 * kMargin + kArrowDepth);
    // Taking the two margins off the short balloon's height leaves one row, so the long text must
    // take at least three.
    EXPECT_GE(RectHeight(longRect), 3 * (RectHeight(shortRect) - 2 * kMargin));
}

TEST_F(AdviceFormTest, TheArrowTipKeepsAnArrowsSizeFromTheCorner)
{
    // A narrow control at the left edge of the screen with the balloon
    // below it: the balloon is held inside the work area, which would put
    // the tip closer to its left corner than an arrow's width.
    form_->WindowMoved(TPoint{0, 50}, TPoint{kFormWidth, 50 + kFormHeight});
    TButton* control = AddControl(TRect{0, 100, 30, 130});
    control->ShowAdviceText(u"A balloon wider than its control", kAdviceBelow);
    TAdviceForm* advice = control->Advice;
    ASSERT_NE(advice, nullptr);
    // ArrowPos counts along x only for an arrow at the top, so the side is checked before the
    // position.
    ASSERT_GT(advice->ArrowInsets.Top, 0);
    EXPECT_EQ(advice->Left, kArrowDepth);
    // The control spans x = 0..30, so its centre is 15, just 5 pixels from the balloon's left edge
    // at 10. That is less than the arrow's 20, so the tip is moved to 20.
    EXPECT_EQ(advice->ArrowPos, kArrowLength);
}

TEST_F(AdviceFormTest, AnArrowNoWiderThanTheShadowMarginCannotBeDrawn)
{
    // The margin of 12 is larger than the arrow's depth of 10, which drives the inset below zero.
    skin_->ShadowMargins.Rect = TRectD{12, 12, 12, 12};
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    control->ShowAdviceText(u"Advice", -1);
    TAdviceForm* advice = control->Advice;
    ASSERT_NE(advice, nullptr);
    EXPECT_LT(advice->ArrowInsets.Left, 0);
    // Draw is called directly so that its exception arrives here. Returning normally counts as the
    // failure.
    try {
        advice->Draw();
        ADD_FAILURE() << "drawn";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unsupported BalloonArrowRect");
    }
}

TEST_F(AdviceFormTest, HtmlAdviceGoesThroughAnHtmlLabelWithoutTheWrapper)
{
    struct TCase
    {
        const char16_t* Text;
        const char16_t* Markup; // nil: plain text
    };
    // The wrapper is recognised in any mix of case and is removed even when text follows its end
    // tag. It has to be the very start of the text: one leading space makes the advice plain, and
    // tags without the wrapper are shown as they are.
    const TCase cases[] = {
        {u"<html>Go <b>now</b></html>", u"Go <b>now</b>"},
        {u"<HTML>Upper</Html> case", u"Upper case"},
        {u"Plain <b>text</b>", nullptr},
        {u" <html>not first</html>", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Text));
        TButton* control = AddControl(TRect{150, 130, 250, 160});
        control->ShowAdviceText(c.Text, -1);
        TAdviceForm* advice = control->Advice;
        ASSERT_NE(advice, nullptr);
        if (c.Markup) {
            ASSERT_NE(advice->HtmlLabel, nullptr);
            EXPECT_EQ(advice->HtmlLabel->Markup, c.Markup);
            EXPECT_TRUE(advice->Text.empty());
            // The text as it was passed, wrapper included, is kept beside the stripped markup.
            EXPECT_EQ(advice->HtmlText, c.Text);
            EXPECT_GT(advice->HtmlLabel->GetWidth(), 0);
            // The arrow's inset of 9 plus the margin of 5 puts the label at 14.
            EXPECT_EQ(advice->HtmlLabel->Bounds.Left, advice->ArrowInsets.Left + kMargin);
            // The same markup again keeps the balloon.
            control->ShowAdviceText(c.Text, -1);
            EXPECT_EQ(control->Advice, advice);
        } else {
            EXPECT_EQ(advice->HtmlLabel, nullptr);
            EXPECT_EQ(advice->Text, c.Text);
        }
        Free(control);
    }
}

TEST_F(AdviceFormTest, TheSameAdviceKeepsTheBalloonAndANewColourReplacesIt)
{
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    control->ShowAdvice(u"Advice", kColour, -1);
    TAdviceForm* first = control->Advice;
    // A different side alone does not count as new advice, so the balloon stays.
    control->ShowAdvice(u"Advice", kColour, kAdviceLeft);
    EXPECT_EQ(control->Advice, first);
    EXPECT_FALSE(first->Closed);

    control->ShowAdvice(u"Advice", 0xFF445566, -1);
    EXPECT_NE(control->Advice, first);
    // Closing only marks the balloon. A later forms pass frees it, so the old pointer can still be
    // read here.
    EXPECT_TRUE(first->Closed);
    EXPECT_TRUE(control->IsAdviceShown());
}

TEST_F(AdviceFormTest, TheAdviceSkinIsWornWhileShownAndTheOwnSkinRestored)
{
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    const TSkinId own = control->SkinId;
    const TSkinId worn = static_cast<TSkinId>(4);
    control->AdviceShownSkinId = worn;
    control->ShowAdviceText(u"Advice", -1);
    EXPECT_EQ(control->SkinId, worn);
    EXPECT_TRUE(control->AdviceSkinApplied);
    // A second advice keeps the saved skin.
    control->ShowAdviceText(u"Other advice", -1);
    // Saving again on the second call would store the worn skin as the own one, and hiding would
    // then restore the wrong skin.
    EXPECT_EQ(control->SavedSkinId, own);

    control->HideAdvice();
    EXPECT_EQ(control->SkinId, own);
    EXPECT_FALSE(control->AdviceSkinApplied);
    EXPECT_FALSE(control->IsAdviceShown());
}

TEST_F(AdviceFormTest, HidingOrDestroyingTheControlClosesTheBalloon)
{
    TButton* hidden = AddControl(TRect{150, 130, 250, 160});
    hidden->ShowAdviceText(u"Advice", -1);
    TAdviceForm* first = hidden->Advice;
    hidden->SetVisible(false);
    EXPECT_EQ(hidden->Advice, nullptr);
    // Hiding the control drops its reference at once, while the closed balloon itself still
    // exists.
    EXPECT_TRUE(first->Closed);

    TButton* destroyed = AddControl(TRect{150, 200, 250, 230});
    destroyed->ShowAdviceText(u"Advice", -1);
    TAdviceForm* second = destroyed->Advice;
    // From here on destroyed must not be touched; the balloon it left behind may be read until the
    // next forms pass.
    Free(destroyed);
    EXPECT_TRUE(second->Closed);
    // The forms pass frees the balloon after its control is gone (the
    // address sanitizer sees a balloon that still calls its control).
    TickAt(100);
    // Only the pointer's value is compared, since the object behind it is gone by now.
    EXPECT_EQ(std::count(app_->Forms.begin(), app_->Forms.end(), second), 0);
}

TEST_F(AdviceFormTest, TheBalloonFollowsTheOwnersActivationAndMinimizing)
{
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    control->ShowAdviceText(u"Advice", -1);
    TAdviceForm* advice = control->Advice;
    ASSERT_TRUE(advice->IsShowing());

    // Losing activation hides the balloon without closing it, so the same one comes back with the
    // activation.
    form_->SetActive(false);
    EXPECT_FALSE(advice->IsShowing());
    form_->SetActive(true);
    EXPECT_TRUE(advice->IsShowing());

    // Two conditions hold the balloon back from here, the minimized state and the lost activation.
    // Lifting just the second must not show it.
    form_->Minimize();
    form_->SetActive(false);
    EXPECT_FALSE(advice->IsShowing());
    // Active again while still minimized: still hidden.
    form_->SetActive(true);
    EXPECT_FALSE(advice->IsShowing());
    EXPECT_EQ(control->Advice, advice);
}

TEST_F(AdviceFormTest, TheBalloonFollowsTheOwnerWindowWhenItMoves)
{
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    control->ShowAdviceText(u"Advice", -1);
    const TRect before = control->Advice->GetWindowRect();
    // Both corners move by (30, 40), so the size stays and the balloon has to shift by exactly
    // that much.
    form_->WindowMoved(TPoint{kWindowLeft + 30, kWindowTop + 40},
                       TPoint{kWindowLeft + 30 + kFormWidth, kWindowTop + 40 + kFormHeight});
    const TRect after = control->Advice->GetWindowRect();
    EXPECT_EQ(after.Left, before.Left + 30);
    EXPECT_EQ(after.Top, before.Top + 40);
}

TEST_F(AdviceFormTest, WithHideOnMouseLeaveAMoveOffTheControlHidesTheAdvice)
{
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    control->ShowAdviceText(u"Advice", -1);
    // The point is inside the control and the next one, (20, 20), outside it, so the pair makes
    // one enter and one leave.
    Move(TPoint{200, 140});
    EXPECT_TRUE(control->IsAdviceShown()) << "the flag is off";
    Move(TPoint{20, 20});
    EXPECT_TRUE(control->IsAdviceShown()) << "the flag is off";

    // Set while the balloon is already up: the flag counts at the time of the move, not when the
    // advice was shown.
    skin_->HideOnMouseLeave = true;
    Move(TPoint{200, 140});
    EXPECT_TRUE(control->IsAdviceShown());
    Move(TPoint{20, 20});
    EXPECT_FALSE(control->IsAdviceShown());
}

TEST_F(AdviceFormTest, ABalloonFreedByTheFormsPassClearsTheControlsReference)
{
    TButton* control = AddControl(TRect{150, 130, 250, 160});
    control->ShowAdviceText(u"Advice", -1);
    // Release leaves the control's reference in place; the forms pass run by the tick clears it.
    control->Advice->Release();
    EXPECT_TRUE(control->IsAdviceShown());
    TickAt(100);
    EXPECT_FALSE(control->IsAdviceShown());
    // Other forms are not the control's balloon.
    control->ShowAdviceText(u"Advice", -1);
    // The argument names the form that closed. As it is not the shown balloon, the control must
    // keep its reference.
    control->AdviceClosed(nullptr);
    EXPECT_TRUE(control->IsAdviceShown());
}

TEST_F(AdviceFormTest, AMirroredControlOnARightToLeftFormAnchorsAtItsMirroredRectAndSwapsSides)
{
    form_->SetRightToLeft(true);
    const TRect bounds{20, 130, 120, 160};
    TButton* control = AddControl(bounds);
    ASSERT_TRUE(control->IsMirrored());
    // The edges swap roles: the right edge at 120 becomes the left one at kFormWidth - 120, and 20
    // gives the right one.
    EXPECT_EQ(control->GetAdviceAnchorRect(), (TRect{kFormWidth - 120, 130, kFormWidth - 20, 160}));
    control->ShowAdviceText(u"Advice", kAdviceRight);
    ASSERT_NE(control->Advice, nullptr);
    // Right was asked, but mirroring turns it into left, so the arrow is on the balloon's right
    // side.
    EXPECT_GT(control->Advice->ArrowInsets.Right, 0);
}

} // namespace
