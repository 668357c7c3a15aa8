// The button through the form's real input handlers: press and release,
// toggles, click modes, keyboard clicks, auto-repeat against a stepped
// clock, modal results, the asynchronous click, the alpha hit test with a
// linked element, and the automation object.
#include "tests/ui/widgets/ButtonTestForm.h"
#include "ui/framework/app/Application.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qs_test;

namespace {

// Builds buttons on the fixture's form, sends them input or direct calls, and compares the clicks
// counted by a recorder on OnClick with the expected number. Tests with several variants run a
// table of cases, and where a case presses or clicks, it gets a new button that is freed before
// the next one. Time moves only when a test steps it: TickAt drives the auto-repeat, and
// ProcessThreadEvents runs posted clicks. Skin settings such as Focusable or RepeatDelay are
// changed before the input that depends on them.
constexpr TRect kClickButtonRect{20, 20, 120, 50};
constexpr TPoint kClickInside{60, 35};
// Off the button by 80 pixels to the right and 100 below, so a move here leaves it clearly.
constexpr TPoint kOutside{200, 150};

using ButtonTest = ButtonFormFixture;

} // namespace

TEST_F(ButtonTest, ReleaseInsideClicksAndOutsideCancelsThePress)
{
    struct TCase
    {
        const char* Name;
        bool Toggle, DownBefore;
        TPoint ReleaseAt;
        size_t Clicks;
        bool DownAfter;
    };
    // A push button ends up in all cases. A toggle ends flipped after a release inside and
    // unchanged after one outside: down before, released at (200, 150), still down with no click.
    const TCase cases[] = {
        {"push, inside", false, false, kClickInside, 1, false},
        {"push, outside", false, false, kOutside, 0, false},
        {"toggle up, inside", true, false, kClickInside, 1, true},
        {"toggle up, outside", true, false, kOutside, 0, false},
        {"toggle down, inside", true, true, kClickInside, 1, false},
        {"toggle down, outside", true, true, kOutside, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TButton* button = AddButton(kClickButtonRect);
        TClickRecorder clicks;
        button->OnClick = clicks.Handler();
        button->Toggle = c.Toggle;
        button->Down = c.DownBefore;

        Move(kClickInside.X, kClickInside.Y);
        Press(kClickInside.X, kClickInside.Y);
        // Holds in all six rows, because a pressed button reports down whatever its toggle state.
        // The stored state can therefore be told apart only after the release.
        EXPECT_TRUE(button->IsDown()) << "drawn down during the press";
        EXPECT_EQ(form_->CapturedElement, button);
        Move(c.ReleaseAt.X, c.ReleaseAt.Y);
        Release(c.ReleaseAt.X, c.ReleaseAt.Y);

        EXPECT_EQ(clicks.Count(), c.Clicks);
        // Senders has an entry only when a click was recorded, so the rows that expect none must
        // not index it.
        if (c.Clicks) {
            EXPECT_EQ(clicks.Senders[0], button);
        }
        EXPECT_EQ(button->IsDown(), c.DownAfter);
        EXPECT_EQ(form_->CapturedElement, nullptr) << "the release ends the capture";
        Free(button);
    }
}

TEST_F(ButtonTest, ClickModeDecidesWhetherPressOrReleaseClicks)
{
    struct TCase
    {
        const char* Name;
        int32_t Mode;
        // Both counts run from the start of the case. For "on press", 1 then 1 means that the
        // release added nothing.
        size_t AfterPress, AfterRelease;
        bool DownAfterRelease;
    };
    // The mouse release of a button that the mouse never clicks leaves its
    // down state to the owner.
    const TCase cases[] = {
        {"on release", kClickOnRelease, 0, 1, false},
        {"on press", kClickOnPress, 1, 1, false},
        {"never by mouse", kClickNeverByMouse, 0, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TButton* button = AddButton(kClickButtonRect);
        // The press focuses the button only if its skin allows it, and the Enter key below goes to
        // the focused element.
        SkinOf(button)->Focusable = true;
        TClickRecorder clicks;
        button->OnClick = clicks.Handler();
        button->ClickMode = c.Mode;

        Move(kClickInside.X, kClickInside.Y);
        Press(kClickInside.X, kClickInside.Y);
        EXPECT_EQ(clicks.Count(), c.AfterPress);
        Release(kClickInside.X, kClickInside.Y);
        EXPECT_EQ(clicks.Count(), c.AfterRelease);
        EXPECT_EQ(button->IsDown(), c.DownAfterRelease);

        // Enter on the focused button and a program click work in every mode.
        ASSERT_EQ(form_->FocusedElement, button) << "the press focused it";
        Key(GDK_KEY_Return);
        // Enter and Click() add one each to the mouse clicks: "never by mouse" goes 0, 1, 2 and
        // the other modes go 1, 2, 3.
        EXPECT_EQ(clicks.Count(), c.AfterRelease + 1);
        button->Click();
        EXPECT_EQ(clicks.Count(), c.AfterRelease + 2);
        Free(button);
    }
}

TEST_F(ButtonTest, EnterAndSpaceFlipAFocusedToggleEachTime)
{
    TButton* button = AddButton(kClickButtonRect);
    SkinOf(button)->Focusable = true;
    button->Toggle = true;
    TClickRecorder clicks;
    button->OnClick = clicks.Handler();
    // Focus is set directly, not by a press, so the four clicks counted below all come from keys.
    form_->SetFocusedElement(button);

    // The toggle starts up, so three Enters leave it down, and the Space after them is the fourth
    // flip, back to up.
    const bool expected[] = {true, false, true};
    for (bool down : expected) {
        Key(GDK_KEY_Return);
        EXPECT_EQ(button->IsDown(), down);
    }
    Key(GDK_KEY_space, " ");
    EXPECT_FALSE(button->IsDown());
    EXPECT_EQ(clicks.Count(), 4u);
    // Calls the button directly to see the return value. It comes after the count check, so it
    // cannot disturb the expected four.
    EXPECT_TRUE(button->KeyDown(kcEnter)) << "a keyboard click is handled";
}

TEST_F(ButtonTest, AFocusableButtonIsATabStopOnlyWhileEnabledAndShowing)
{
    TButton* button = AddButton(kClickButtonRect);
    EXPECT_TRUE(button->IsDialogControl());
    EXPECT_FALSE(button->IsTabStop()) << "not focusable by its skin";
    Move(kClickInside.X, kClickInside.Y);
    Press(kClickInside.X, kClickInside.Y);
    Release(kClickInside.X, kClickInside.Y);
    EXPECT_EQ(form_->FocusedElement, nullptr) << "a press does not focus it";

    SkinOf(button)->Focusable = true;
    EXPECT_TRUE(button->IsTabStop());
    button->SetEnabled(false);
    EXPECT_FALSE(button->IsTabStop());
    // Enabled again before hiding, so that visibility alone accounts for the last false.
    button->SetEnabled(true);
    button->SetVisible(false);
    EXPECT_FALSE(button->IsTabStop());
}

TEST_F(ButtonTest, RightReleaseRaisesOnRightClickWithThePoint)
{
    // Keeps the point as well as the sender, since OnRightClick passes both.
    struct TRightClicks
    {
        void Record(TObject* sender, const TPoint& point)
        {
            Sender = sender;
            Points.push_back(point);
        }
        TObject* Sender = nullptr;
        std::vector<TPoint> Points;
    } right;
    TButton* button = AddButton(kClickButtonRect);
    TClickRecorder clicks;
    button->OnClick = clicks.Handler();
    button->OnRightClick = TPointEvent(&right, &TRightClicks::Record);
    Move(kClickInside.X, kClickInside.Y);
    // Button 3 is the right mouse button in GDK's numbering.
    Press(kClickInside.X, kClickInside.Y, 3);
    Release(kClickInside.X, kClickInside.Y, 3);
    ASSERT_EQ(right.Points.size(), 1u);
    // The point is in form coordinates, (60, 35). Measured from the button's corner it would be
    // (40, 15).
    EXPECT_EQ(right.Points[0], kClickInside);
    EXPECT_EQ(right.Sender, button);
    EXPECT_EQ(clicks.Count(), 0u);
    EXPECT_FALSE(button->IsDown());
}

TEST_F(ButtonTest, AHeldAutoRepeatButtonClicksOnScheduleAndPausesWhileThePointerIsAway)
{
    // The shadow state lets the test place the pointer the button reads.
    form_->FormState = fsShadowActVisible;
    // Sets the pointer in screen coordinates and sends the move in form coordinates. Both must
    // name the same spot, because the repeat depends on the pointer position as well as on the
    // move events.
    const auto pointerTo = [&](TPoint p) {
        app_->ShadowPointerPosition = TPoint{p.X + kWindowAt.X, p.Y + kWindowAt.Y};
        Move(p.X, p.Y);
    };
    TButton* button = AddButton(kClickButtonRect);
    // The first repeat comes 350 ms after the press and the next ones 100 ms apart: 350, 450, 550.
    SkinOf(button)->RepeatInterval = 100;
    SkinOf(button)->RepeatDelay = 350;
    TClickRecorder clicks;
    button->OnClick = clicks.Handler();

    pointerTo(kClickInside);
    Press(kClickInside.X, kClickInside.Y);
    EXPECT_EQ(clicks.Count(), 1u) << "the press clicks at once";

    // Clicks is the running total, including the one made by the press itself.
    struct TStep
    {
        int64_t At;
        size_t Clicks;
    };
    // Ticks at and just before 350, 450 and 550 ms after the press.
    const TStep held[] = {{100, 1}, {349, 1}, {350, 2}, {449, 2}, {450, 3}, {530, 3}, {550, 4}};
    for (const TStep& s : held) {
        TickAt(s.At);
        EXPECT_EQ(clicks.Count(), s.Clicks) << "at " << s.At << " ms";
    }

    pointerTo(kOutside);
    // These are the times when repeats would fall due after 550, so each tick would click if the
    // pointer were still over the button.
    for (int64_t at : {650, 750, 850}) {
        TickAt(at);
        EXPECT_EQ(clicks.Count(), 4u) << "paused at " << at << " ms";
    }
    EXPECT_TRUE(button->IsDown()) << "the press goes on";

    // Back over the button the repeats go on at their cadence, without
    // making up for the ones missed.
    pointerTo(kClickInside);
    // The schedule stays on its 100 ms grid from 550, so the next repeat is at 950. The tick at
    // 900 adds nothing although three repeats were missed, and 966 and 982 come too early for
    // another.
    const TStep back[] = {{900, 4}, {916, 4}, {950, 5}, {966, 5}, {982, 5}};
    for (const TStep& s : back) {
        TickAt(s.At);
        EXPECT_EQ(clicks.Count(), s.Clicks) << "back, at " << s.At << " ms";
    }

    Release(kClickInside.X, kClickInside.Y);
    EXPECT_EQ(clicks.Count(), 5u) << "the release of a repeating button does not click";
    EXPECT_FALSE(button->IsDown());
    // The first tick is at 1050, exactly when the next repeat would have been due.
    for (int64_t at : {1050, 1200, 1500})
        TickAt(at);
    EXPECT_EQ(clicks.Count(), 5u) << "no repeats after the release";
}

TEST_F(ButtonTest, ModalResultClosesOnlyAModalOwnerForm)
{
    TButton* button = AddButton(kClickButtonRect);
    button->ModalResult = 7;
    std::vector<int32_t> closes;
    form_->OnClose = [&](TForm*, int32_t& result) { closes.push_back(result); };

    // The same button is clicked before and after PushModal, so the form's modal state is what
    // makes the difference.
    button->Click();
    EXPECT_TRUE(closes.empty()) << "a form that is neither modal nor locked stays";

    app_->PushModal(form_);
    ClickFromTo(kClickInside, kClickInside);
    // Comparing the whole list checks both that the form closed once and that the handler received
    // the button's result.
    EXPECT_EQ(closes, std::vector<int32_t>{7});
    EXPECT_EQ(form_->ModalResult, 7);
    EXPECT_TRUE(form_->Closed);
}

TEST_F(ButtonTest, AnAsyncClickRunsOnALaterTickWithANilSender)
{
    TButton* button = AddButton(kClickButtonRect);
    button->AsyncClick = true;
    TClickRecorder clicks;
    button->OnClick = clicks.Handler();

    ClickFromTo(kClickInside, kClickInside);
    EXPECT_EQ(clicks.Count(), 0u) << "posted, not run";
    // Runs the posted click. Its sender is null, whereas a direct click passes the button.
    app_->ProcessThreadEvents();
    ASSERT_EQ(clicks.Count(), 1u);
    EXPECT_EQ(clicks.Senders[0], nullptr);
}

TEST_F(ButtonTest, AnAsyncClickIsDroppedWhenTheFormGoesBeforeTheTick)
{
    struct TCase
    {
        const char* Name;
        bool FreeButtonOnly;
    };
    const TCase cases[] = {{"form released and freed", false}, {"button freed", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Uses a form of its own, because one case destroys it and the fixture's form must
        // survive.
        TClientForm* form = MakeForm<TClientForm>(nullptr, u"Posting");
        form->ShowNormal();
        TButton* button = AddButton(kClickButtonRect, form);
        button->AsyncClick = true;
        TClickRecorder clicks;
        button->OnClick = clicks.Handler();
        // Posts the click while the button still exists, so it is waiting in the queue when its
        // target goes away.
        button->Click();

        if (c.FreeButtonOnly) {
            Free(button);
        } else {
            form->Release();
            app_->Tick(true); // frees the closed form
            // Only the pointer value is compared, as the form is already gone. The assertion makes
            // sure that the queue is run after the form was freed.
            ASSERT_EQ(std::count(app_->Forms.begin(), app_->Forms.end(), form), 0);
        }
        app_->ProcessThreadEvents();
        // The recorder outlives the button here, so a click that ran after all would be counted.
        EXPECT_EQ(clicks.Count(), 0u);
    }
}

TEST_F(ButtonTest, TheHoverImageAlphaDecidesTheHitAndALinkedButtonWidensIt)
{
    // Left half alpha 14, right half alpha 15; drawn 1:1 over the button.
    TImage* shape = AddImage("shape", 100, 30, 0x0E000000);
    // Image columns 50 to 99 lie over form x 70 to 119. The point (30, 30) thus reads pixel (10,
    // 10) with alpha 14 and misses, while (80, 30) reads pixel (60, 10) with alpha 15 and hits.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 50; x < 100; ++x)
            *shape->PixelAddress(x, y) = 0x0F000000;
    TButton* button = AddButton(kClickButtonRect);
    SkinOf(button)->HitTestMode = kHitTestHoverImage;
    SkinOf(button)->HoverImage.Value = u"shape";
    TButton* other = AddButton(TRect{20, 60, 120, 90});

    struct TCase
    {
        const char* Name;
        TPoint At;
        bool Linked, Hit;
    };
    // A link adds the other button's area but does not make the transparent half count: (30, 30)
    // still misses when linked.
    const TCase cases[] = {
        {"alpha 14", {30, 30}, false, false},
        {"alpha 15", {80, 30}, false, true},
        {"outside the image", {150, 30}, false, false},
        {"alpha 14, linked button there", {30, 30}, true, false},
        {"over the linked button", {30, 70}, true, true},
        {"over neither", {200, 150}, true, false},
    };
    for (const TCase& c : cases) {
        button->SetLinkedElement(c.Linked ? other : nullptr);
        EXPECT_EQ(button->ContainsPoint(c.At), c.Hit) << c.Name;
    }

    // Linked both ways; freeing either clears the other's reference.
    button->SetLinkedElement(other);
    EXPECT_EQ(other->LinkedElement, button);
    // This point is above the other button, whose top is at 60, so the hit can come only through
    // the link. The two refer to each other, so the hit test must not follow the links round
    // endlessly.
    EXPECT_TRUE(other->ContainsPoint(TPoint{80, 30})) << "the link counts from the other side too";
    Free(other);
    EXPECT_EQ(button->LinkedElement, nullptr);
    // This point hit while the buttons were linked; without the link it misses.
    EXPECT_FALSE(button->ContainsPoint(TPoint{30, 70}));
}

TEST_F(ButtonTest, ConsecutiveButtonsAnswerButtonAutomationsWithConsecutiveIds)
{
    TButton* first = AddButton(kClickButtonRect);
    TButton* second = AddButton(kClickButtonRect);
    // The buttons are created and asked back to back in the same order. The id check relies on
    // nothing else taking an id in between.
    TIntf<IElementAutomation> a = first->GetAutomation();
    TIntf<IElementAutomation> b = second->GetAutomation();
    auto* automationA = dynamic_cast<TButtonAutomation*>(a.Get());
    auto* automationB = dynamic_cast<TButtonAutomation*>(b.Get());
    ASSERT_NE(automationA, nullptr);
    ASSERT_NE(automationB, nullptr);
    EXPECT_EQ(automationA->Element(), first);
    EXPECT_EQ(automationB->AutomationId(), automationA->AutomationId() + 1);
    // Named after the automation object was obtained, which shows that GetName reads the element's
    // current name and not a copy taken earlier.
    first->Name = u"OkButton";
    EXPECT_EQ(automationA->GetName(), u"OkButton");
}
