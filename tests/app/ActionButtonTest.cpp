// The action button on a shadow form of the real skin library (the cloud
// button's skins), fed with synthesized mouse events on a stepped clock and
// read back from the form's back buffer: the caption setters that lay the
// button out once per change and again after hide and show, the lights'
// 50-second rest, the price part's share on resize, the price part's click
// as the main click, and the separator's colours.
#include "app/ActionButton.h"

#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/panels/ImageElements.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qs_test;

namespace {

// Place of the button in form coordinates. Its rows run from 40 to 71, so the probes at kTop +
// kHeight / 2 read row 56, the middle.
constexpr int32_t kTop = 40;
constexpr int32_t kHeight = 32;
constexpr int32_t kLeft = 20;

// A test drives button_ through its setters or through mouse events on the form, then calls
// Paint() before it reads pixels. Pixels() and Drawn() read the buffer as it was last painted and
// never paint themselves.
class ActionButtonTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        // Has to come first, because the button below is created on form_.
        SkinnedFormFixture::SetUp();
        // The clock starts above zero because a LightsStartTime() of 0 means that no start is
        // recorded; a start at time 0 could not be told from that.
        ClockAt(100000);
        button_ = New<TActionButton>(form_, siCloudButton).release();
        // The width of 10 is a mere starting value that the caption setters replace with a fitted
        // one.
        button_->SetBounds(TRect{kLeft, kTop, kLeft + 10, kTop + kHeight});
    }

    void ClockAt(int64_t ms)
    {
        // The time is stored first and then taken over by the process clock, which is what the
        // tests compare the lights' start time with.
        SteppedClockMs() = ms;
        UpdateProcessClock();
    }

    TImage* Paint()
    {
        // Requests the whole form, so that pixels drawn at an earlier, wider size of the button
        // cannot stay in the buffer and mislead Drawn().
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        return form_->GetBuffer();
    }

    // Callers write (Paint(), Pixels(area)): the comma operator runs the paint first and yields
    // the pixels read after it.
    std::vector<TBGRAColor> Pixels(const TRect& r) { return RectPixels(form_->GetBuffer(), r); }

    // Whether anything was drawn at the point (the form itself draws
    // nothing).
    bool Drawn(int32_t x, int32_t y) { return ColorAlpha(form_->GetBuffer()->GetPixel(x, y)) != 0; }

    // Sets the width by hand, past the caption setters. The left edge, the row and the height
    // stay, so a later change of width must come from the button itself.
    void Resize(int32_t width) { button_->SetBounds(TRect{kLeft, kTop, kLeft + width, kTop + kHeight}); }

    // Leaves the button visible again, but the next caption setter call now has to fit the width
    // even if its text is unchanged.
    void HideAndShow()
    {
        button_->SetVisible(false);
        button_->SetVisible(true);
    }

    // Ticks the lights until their passes are over.
    void RunLightsOut()
    {
        // The limit of 1000 ticks turns lights that never finish into a failed assertion instead
        // of an endless loop. The clock is not stepped here, so the rest period does not advance.
        // A failed ASSERT leaves this helper, not the calling test.
        TAnimLightsEffect* lights = button_->LightsEffect();
        for (int i = 0; i < 1000 && lights->GetVisible(); ++i)
            lights->Tick();
        ASSERT_FALSE(lights->GetVisible());
    }

    // Halves with integer division: {20, 40, 30, 72} gives (25, 56).
    static TPoint Centre(const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

    TActionButton* button_ = nullptr;
};

// Pairs a caption setter with the state it must put the button in, so that one test body can run
// the same steps for single, menu and price.
struct SetterCase
{
    const char* Name;
    TActionButtonState State;
    // Shows the caption (the same one on every call).
    std::function<void(TActionButton*, const UnicodeString&)> Apply;
};

// The skins and the price text are fixed inside the lambdas, so between two calls for the same row
// the main text is the one thing that can differ.
const SetterCase kSetterCases[] = {
    {"single", absSingle,
     [](TActionButton* b, const UnicodeString& text) { b->SetMainCaption(text, siCloudButtonSimple); }},
    {"menu", absMenu,
     [](TActionButton* b, const UnicodeString& text) {
         b->SetSideCaption(text, siCloudButtonLeft, siCloudButtonRight);
     }},
    {"price", absPrice,
     [](TActionButton* b, const UnicodeString& text) {
         b->SetCaptions(text, u"9.99", siCloudButtonLeft, siCloudButtonRight);
     }},
};

} // namespace

TEST_F(ActionButtonTest, TheSameCaptionLaysOutOnceAndAgainAfterHideAndShow)
{
    // The same button passes through the three cases without being made anew, so each round first
    // undoes the width the previous one left.
    for (const SetterCase& c : kSetterCases) {
        SCOPED_TRACE(c.Name);
        Resize(10);
        // A longer text goes first, so the width measured for "Play" below cannot be a leftover.
        c.Apply(button_, u"Play in the cloud");
        HideAndShow(); // the next setter lays out for sure
        c.Apply(button_, u"Play");
        ASSERT_EQ(button_->State(), c.State);
        // The reference for the rest of the round: the width the button chose itself for "Play" in
        // this state.
        const int32_t fitted = button_->GetWidth();
        EXPECT_GT(fitted, 40);
        EXPECT_EQ(button_->LeftPart()->Bounds.Left, kLeft);
        EXPECT_EQ(button_->RightPart()->GetVisible(), c.State != absSingle);
        // The two parts must tile the button: the second begins where the first ends and reaches
        // the fitted right edge.
        if (c.State != absSingle) {
            EXPECT_EQ(button_->RightPart()->Bounds.Left, button_->LeftPart()->Bounds.Right);
            EXPECT_EQ(button_->RightPart()->Bounds.Right, kLeft + fitted);
        }
        // The button is drawn up to its fitted width, not beyond.
        Paint();
        // Probes 4 pixels inside the right edge and 2 pixels beyond it, so the drawing is checked
        // against the fitted width as well as the bounds.
        EXPECT_TRUE(Drawn(kLeft + fitted - 4, kTop + kHeight / 2));
        EXPECT_FALSE(Drawn(kLeft + fitted + 2, kTop + kHeight / 2));

        // Widened by hand, the same caption does not fit it again.
        Resize(360);
        // Text and skins equal the last call's, so the setter must leave the width at 360 rather
        // than return to the fitted one.
        c.Apply(button_, u"Play");
        EXPECT_EQ(button_->GetWidth(), 360);
        Paint();
        EXPECT_TRUE(Drawn(kLeft + 356, kTop + kHeight / 2));

        // After hide and show the same caption lays the button out again.
        HideAndShow();
        c.Apply(button_, u"Play");
        EXPECT_EQ(button_->GetWidth(), fitted);
        c.Apply(button_, u"Play");
        EXPECT_EQ(button_->GetWidth(), fitted);

        // Another text lays it out at once.
        Resize(360);
        c.Apply(button_, u"Play now and then");
        // A longer text needs more than "Play" does, and staying below 360 shows that the width
        // was fitted and not just left as it was.
        EXPECT_GT(button_->GetWidth(), fitted);
        EXPECT_LT(button_->GetWidth(), 360);
    }
}

// In the single state the skin counts as part of what is shown: the same text with the same skin
// keeps the hand-made 300, while the same text with another skin is fitted again.
TEST_F(ActionButtonTest, AnotherSkinLaysTheSingleStateOutAgain)
{
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    const int32_t fitted = button_->GetWidth();
    Resize(300);
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    EXPECT_EQ(button_->GetWidth(), 300);
    button_->SetMainCaption(u"Play", siCloudButtonLeft);
    EXPECT_EQ(button_->LeftPart()->SkinId, siCloudButtonLeft);
    EXPECT_LT(button_->GetWidth(), 300);
    // UpdateCaptions goes back to the skin's single-part skin.
    button_->UpdateCaptions();
    EXPECT_EQ(button_->LeftPart()->SkinId, siCloudButtonSimple);
    EXPECT_EQ(button_->GetWidth(), fitted);
}

// The rest is counted from the moment the lights started, not from the end of their passes. The
// test steps the clock to just before and exactly onto the limit.
TEST_F(ActionButtonTest, TheLightsRestAFiftySecondsUnlessARestartIsPending)
{
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    const TRect area = button_->Bounds;
    // The button without lights, kept to show that the light changes the picture and leaves no
    // trace when it is over.
    const std::vector<TBGRAColor> plain = (Paint(), Pixels(area));
    TAnimLightsEffect* lights = button_->LightsEffect();

    button_->SetEffectsActive(true);
    ASSERT_TRUE(lights->GetVisible());
    EXPECT_EQ(button_->LightsStartTime(), ProcessClockMs());
    // The light runs over the button.
    for (int i = 0; i < 10; ++i)
        lights->Tick();
    EXPECT_NE((Paint(), Pixels(area)), plain);
    RunLightsOut();
    EXPECT_EQ((Paint(), Pixels(area)), plain);

    // Still 100000, since running the lights out did not move the clock.
    const int64_t started = ProcessClockMs();
    ClockAt(100000 + 49999);
    // 149,999 - 100,000 = 49,999 ms, one short of the limit. The refused activation must also
    // leave the recorded start alone, or repeated calls would keep pushing the next run away.
    button_->SetEffectsActive(true);
    EXPECT_FALSE(lights->GetVisible()) << "49,999 ms after the start";
    EXPECT_EQ(button_->LightsStartTime(), started);

    ClockAt(100000 + 50000);
    // At 150,000 the difference is exactly 50,000, which is enough, and the recorded start moves
    // to the new time.
    button_->SetEffectsActive(true);
    EXPECT_TRUE(lights->GetVisible()) << "50,000 ms after the start";
    EXPECT_EQ(button_->LightsStartTime(), ProcessClockMs());
    RunLightsOut();

    // A pending restart starts them at once, once.
    ClockAt(100000 + 50001);
    // One millisecond after the last start the rest alone would refuse, so it is the pending flag
    // that lets the lights run. The activation uses the flag up.
    button_->SetLightsRestartPending();
    button_->SetEffectsActive(true);
    EXPECT_TRUE(lights->GetVisible());
    EXPECT_FALSE(button_->LightsRestartPending());
    RunLightsOut();
    ClockAt(100000 + 50002);
    // With the flag gone, the rest counts from the restart at 150,001, and 1 ms is far too short.
    button_->SetEffectsActive(true);
    EXPECT_FALSE(lights->GetVisible());

    // Stopping forgets the start: the next activation starts them.
    button_->SetEffectsActive(false);
    EXPECT_EQ(button_->LightsStartTime(), 0);
    button_->SetEffectsActive(true);
    EXPECT_TRUE(lights->GetVisible());
    button_->SetEffectsActive(false);
    EXPECT_FALSE(lights->GetVisible());

    // No caption or a hidden button: no lights.
    button_->SetMainCaption(u"", siCloudButtonSimple);
    // The start time is 0 at this point, so the rest cannot be what holds the lights back; the
    // empty caption is. No start is recorded either.
    button_->SetEffectsActive(true);
    EXPECT_FALSE(lights->GetVisible());
    EXPECT_EQ(button_->LightsStartTime(), 0);
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    button_->SetVisible(false);
    button_->SetEffectsActive(true);
    EXPECT_FALSE(lights->GetVisible());
}

TEST_F(ActionButtonTest, RunningCirclesKeepTheLightsFromStarting)
{
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    const TPoint centre = Centre(button_->LeftPart()->Bounds);
    // The press starts the circles, and nothing ticks them before the activation below, so they
    // are still running then.
    Press(centre);
    EXPECT_TRUE(button_->CirclesEffect()->GetVisible()) << "a press on a part starts the circles";
    Release(centre);
    button_->SetEffectsActive(true);
    EXPECT_FALSE(button_->LightsEffect()->GetVisible());
    // The activation is recorded though no light was shown, so the rest is counted from here.
    EXPECT_EQ(button_->LightsStartTime(), ProcessClockMs()) << "the start still counts";
}

TEST_F(ActionButtonTest, APriceResizeKeepsTheShareButNotBelowTheText)
{
    button_->SetCaptions(u"Buy", u"1 234.99", siCloudButtonLeft, siCloudButtonRight);
    TRightMarketSubButton* price = button_->RightPart();
    TLeftMarketSubButton* main = button_->LeftPart();
    // The least width the price part may shrink to, measured from its text because the font
    // decides it.
    const int32_t textWidth = RectWidth(price->GetFitBounds(false, 1));

    // From no width at all the price part takes 20 %.
    Resize(0);
    // 20 % of 1000 is 200, which leaves 800 for the main part.
    Resize(1000);
    EXPECT_EQ(price->GetWidth(), 200);
    EXPECT_EQ(price->Bounds.Right, kLeft + 1000);
    EXPECT_EQ(main->Bounds, (TRect{kLeft, kTop, kLeft + 800, kTop + kHeight}));

    // Its share stays through resizes.
    Resize(500);
    EXPECT_EQ(price->GetWidth(), 100);
    Resize(250);
    // A fifth of 250 is 50, but a text that needs more wins over the share.
    EXPECT_EQ(price->GetWidth(), 50 > textWidth ? 50 : textWidth);

    // A move keeps its width.
    Resize(300);
    const int32_t w = price->GetWidth();
    // Both edges shift by 5 and the width stays 300, so this is a pure move and the parts must
    // follow without being shared out again.
    button_->SetBounds(TRect{kLeft + 5, kTop, kLeft + 305, kTop + kHeight});
    EXPECT_EQ(price->GetWidth(), w);
    EXPECT_EQ(price->Bounds.Right, kLeft + 305);

    // Narrow: never below what its text needs, and the price fits whole.
    Resize(60);
    // A fifth of 60 would be 12, less than the text needs, so the minimum applies and the main
    // part gives up the space.
    EXPECT_EQ(price->GetWidth(), textWidth);
    EXPECT_EQ(price->Bounds.Right, kLeft + 60);
    EXPECT_TRUE(price->CaptionFits());
    EXPECT_EQ(main->Bounds.Right, price->Bounds.Left);
}

TEST_F(ActionButtonTest, TheMenuPartStaysSquare)
{
    button_->SetSideCaption(u"Play", siCloudButtonLeft, siCloudButtonRight);
    EXPECT_EQ(button_->RightPart()->GetWidth(), kHeight);
    EXPECT_EQ(button_->RightPart()->Caption, u"");
    // The second part keeps its 32 pixels at the right edge while the main part takes the change:
    // at width 40 just 8 pixels are left to it.
    for (int32_t width : {300, 120, 40}) {
        SCOPED_TRACE(width);
        Resize(width);
        EXPECT_EQ(button_->RightPart()->Bounds,
                  (TRect{kLeft + width - kHeight, kTop, kLeft + width, kTop + kHeight}));
        EXPECT_EQ(button_->LeftPart()->Bounds.Right, kLeft + width - kHeight);
    }
}

TEST_F(ActionButtonTest, AClickOnThePriceIsTheMainClick)
{
    TClickRecorder mainClicks;
    TClickRecorder menuClicks;
    // As the game panel wires it: the button and its main part run the
    // action, the second part the menu.
    button_->OnClick = mainClicks.Handler();
    button_->LeftPart()->OnClick = mainClicks.Handler();
    button_->RightPart()->OnClick = menuClicks.Handler();

    button_->SetCaptions(u"Buy", u"9.99", siCloudButtonLeft, siCloudButtonRight);
    const TRect priceRect = button_->RightPart()->Bounds;
    // The pointer goes onto the price before the first picture is taken. It is still there after
    // the release, so the two pictures can be compared without a hover difference.
    Move(Centre(priceRect));
    const std::vector<TBGRAColor> released = (Paint(), Pixels(priceRect));
    Press(Centre(priceRect));
    EXPECT_TRUE(button_->IsAnyPartDown());
    EXPECT_TRUE(button_->RightPart()->IsDown()) << "both parts are pressed together";
    EXPECT_NE((Paint(), Pixels(priceRect)), released) << "the price part is drawn pressed";
    Release(Centre(priceRect));
    EXPECT_EQ(mainClicks.Senders.size(), 1u);
    EXPECT_TRUE(menuClicks.Senders.empty());
    EXPECT_FALSE(button_->IsAnyPartDown());
    EXPECT_EQ((Paint(), Pixels(priceRect)), released);

    Click(Centre(button_->LeftPart()->Bounds));
    EXPECT_EQ(mainClicks.Senders.size(), 2u);

    // In the menu state the second part clicks on its own.
    button_->SetSideCaption(u"Buy", siCloudButtonLeft, siCloudButtonRight);
    // The handlers are the same as before; the state alone decides that this click now goes to the
    // menu handler and no longer to the main one.
    Click(Centre(button_->RightPart()->Bounds));
    EXPECT_EQ(menuClicks.Senders.size(), 1u);
    EXPECT_EQ(mainClicks.Senders.size(), 2u);
}

TEST_F(ActionButtonTest, TheSeparatorTakesTheEnabledOrDisabledColour)
{
    constexpr TBGRAColor kEnabled = 0xFFFF00FFu;
    constexpr TBGRAColor kDisabled = 0xFF00FFFFu;
    TMarketButtonSkin* skin = button_->MarketSkin();
    ASSERT_NE(skin, nullptr);
    // The skin object is changed in place, so its own colours are kept and put back at the end of
    // the test.
    const TBGRAColor savedEnabled = skin->DividerColor;
    const TBGRAColor savedDisabled = skin->DisabledDividerColor;
    skin->DividerColor = kEnabled;
    skin->DisabledDividerColor = kDisabled;

    struct Case
    {
        const char* Name;
        std::function<void()> Show;
        bool Enabled;
    };
    const Case cases[] = {
        {"menu", [this] { button_->SetSideCaption(u"Play", siCloudButtonLeft, siCloudButtonRight); }, true},
        {"menu disabled", [this] { button_->SetSideCaption(u"Play", siCloudButtonLeft, siCloudButtonRight); },
         false},
        {"price", [this] { button_->SetCaptions(u"Buy", u"9.99", siCloudButtonLeft, siCloudButtonRight); },
         true},
        {"price disabled",
         [this] { button_->SetCaptions(u"Buy", u"9.99", siCloudButtonLeft, siCloudButtonRight); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Show();
        // Enabling is set on the button and must reach both parts, since the separator's colour
        // follows it.
        button_->SetEnabled(c.Enabled);
        EXPECT_EQ(button_->LeftPart()->GetEnabled(), c.Enabled);
        EXPECT_EQ(button_->RightPart()->GetEnabled(), c.Enabled);
        const TBGRAColor colour = c.Enabled ? kEnabled : kDisabled;
        const TImage* buffer = Paint();
        const int32_t x = button_->RightPart()->Bounds.Left;
        // The separator stands in the first column of the second part with 8 pixels free above and
        // below: rows 48 to 63 carry the colour, rows 47 and 64 do not.
        for (int32_t y = kTop + 8; y < kTop + kHeight - 8; ++y)
            ASSERT_EQ(buffer->GetPixel(x, y), colour) << "row " << y;
        EXPECT_NE(buffer->GetPixel(x, kTop + 7), colour);
        EXPECT_NE(buffer->GetPixel(x, kTop + kHeight - 8), colour);
        EXPECT_NE(buffer->GetPixel(x + 1, kTop + kHeight / 2), colour) << "one pixel wide";
    }

    // The single state has no second part and no separator.
    button_->SetEnabled(true);
    // The last case left the button disabled. It is enabled again first, so a separator wrongly
    // left over would show in the colour searched for below.
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    const TImage* buffer = Paint();
    for (int32_t x = kLeft; x < button_->Bounds.Right; ++x)
        EXPECT_NE(buffer->GetPixel(x, kTop + kHeight / 2), kEnabled) << "column " << x;

    skin->DividerColor = savedEnabled;
    skin->DisabledDividerColor = savedDisabled;
}

TEST_F(ActionButtonTest, ThePriceBalloonClosesOnceThePointerLeavesThePricePart)
{
    button_->SetCaptions(u"Buy", u"9.99", siCloudButtonLeft, siCloudButtonRight);
    TRightMarketSubButton* price = button_->RightPart();
    const TPoint overPrice = Centre(price->Bounds);
    Move(overPrice);
    price->ShowAdviceText(u"Bonus", kAdviceBelow);
    ASSERT_TRUE(price->IsAdviceShown());
    EXPECT_EQ(price->Advice->AnchorRect, price->Bounds) << "no icon anchor in the price state";
    // One pixel to the side is still over the price, so movement alone must not close the balloon.
    Move(TPoint{overPrice.X + 1, overPrice.Y});
    EXPECT_TRUE(price->IsAdviceShown()) << "still over the price part";

    // Onto the main part: the button's own hover ends away from the balloon.
    Move(Centre(button_->LeftPart()->Bounds));
    EXPECT_FALSE(price->IsAdviceShown());

    // A release on the body closes it as well.
    Move(overPrice);
    price->ShowAdviceText(u"Bonus", kAdviceBelow);
    Click(overPrice);
    EXPECT_FALSE(price->IsAdviceShown());
}

TEST_F(ActionButtonTest, TheMenuBalloonPointsAtTheMenuIcon)
{
    // A second button with another skin, one whose menu part has an icon. It sits at row 150,
    // clear of button_.
    auto* button = New<TActionButton>(form_, siBlueMarketButton).release();
    button->SetBounds(TRect{kLeft, 150, kLeft + 10, 150 + kHeight});
    button->SetSideCaption(u"Play", siBlueMarketButtonLeft, siBlueMarketButtonRight);
    TRightMarketSubButton* menu = button->RightPart();
    ASSERT_NE(menu->GetIcon(), nullptr);
    Paint();
    menu->ShowAdviceText(u"Bonus", kAdviceBelow);
    ASSERT_TRUE(menu->IsAdviceShown());
    const TRect anchor = menu->Advice->AnchorRect;
    EXPECT_EQ(RectWidth(anchor), menu->GetIcon()->Width());
    EXPECT_EQ(RectHeight(anchor), menu->GetIcon()->Height());
    TRect inside;
    // The intersection equals the anchor just when the anchor lies wholly within the menu part.
    EXPECT_TRUE(IntersectRect(inside, anchor, menu->Bounds) && inside == anchor);
    menu->HideAdvice();
}

TEST_F(ActionButtonTest, AScaleChangeLaysTheButtonOutAgain)
{
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    const int32_t fitted96 = button_->GetWidth();
    Resize(300);
    // Twice the 96 dpi scale, so merely scaling the hand-made 300 would give 600.
    form_->ApplyDPI(192, false);
    const int32_t scaled = button_->GetWidth();
    EXPECT_NE(scaled, 600) << "fitted again, not the hand-made width scaled";
    EXPECT_GT(scaled, fitted96);
    EXPECT_EQ(button_->LeftPart()->Bounds, button_->Bounds);
    HideAndShow();
    // The same caption fitted afresh at the new scale must give the width the scale change chose
    // by itself.
    button_->SetMainCaption(u"Play", siCloudButtonSimple);
    EXPECT_EQ(button_->GetWidth(), scaled);
}

TEST_F(ActionButtonTest, BothPartsLightUpTogether)
{
    button_->SetSideCaption(u"Play", siCloudButtonLeft, siCloudButtonRight);
    const TRect menuRect = button_->RightPart()->Bounds;
    const TRect mainRect = button_->LeftPart()->Bounds;
    // Row 250 is well below the button, so the first pictures show both parts without hover.
    Move(TPoint{kLeft, 250});
    const std::vector<TBGRAColor> menuPlain = (Paint(), Pixels(menuRect));
    // Needs no second Paint(): both pictures are read from the same painted buffer.
    const std::vector<TBGRAColor> mainPlain = Pixels(mainRect);

    Move(Centre(menuRect));
    const std::vector<TBGRAColor> menuLit = (Paint(), Pixels(menuRect));
    const std::vector<TBGRAColor> mainLit = Pixels(mainRect);
    ASSERT_NE(menuLit, menuPlain);
    ASSERT_NE(mainLit, mainPlain) << "over the menu part the main part lights up too";

    Move(Centre(mainRect));
    EXPECT_EQ((Paint(), Pixels(menuRect)), menuLit) << "and the other way round";
    EXPECT_EQ(Pixels(mainRect), mainLit);

    Move(TPoint{kLeft, 250});
    EXPECT_EQ((Paint(), Pixels(menuRect)), menuPlain);
}

TEST_F(ActionButtonTest, AButtonFreedWhilePressedAndLitLeavesNothingBehind)
{
    button_->SetSideCaption(u"Play", siCloudButtonLeft, siCloudButtonRight);
    button_->SetEffectsActive(true);
    const TPoint overMenu = Centre(button_->RightPart()->Bounds);
    // The button is freed in its busiest condition: a part pressed, the circles running, the
    // effects active and a balloon requested.
    Press(overMenu);
    ASSERT_TRUE(button_->CirclesEffect()->GetVisible());
    button_->RightPart()->ShowAdviceText(u"Bonus", kAdviceBelow);
    // Copied before the button is freed, because the checks below still need the place where it
    // stood.
    const TRect area = button_->Bounds;
    Free(button_);
    button_ = nullptr;
    // The form paints and takes the release and moves without the button.
    Paint();
    // The press began on a part that is gone, so the form must cope with a release that has no
    // receiver, and then with a move over the empty place.
    Release(overMenu);
    Move(TPoint{area.Left + 2, area.Top + 2});
    Paint();
    // Zero alpha over the whole former area shows that neither the button nor its effects are
    // drawn any more.
    for (TBGRAColor pixel : Pixels(area))
        EXPECT_EQ(ColorAlpha(pixel), 0u);
}
