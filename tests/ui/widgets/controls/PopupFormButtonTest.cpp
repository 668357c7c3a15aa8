// Popups opened by a button on a real shown form: outside clicks, keys,
// owner deactivation, hidden popups shown again and the button's down state.
#include "ui/widgets/controls/PopupFormButton.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "tests/ui/widgets/ButtonTestForm.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuForm.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qs_test;

namespace {

// Collects the lines of every level.
class TAllLogLines : public TBaseDebug
{
    QS_CLASS(TAllLogLines, TBaseDebug)
    TAllLogLines() : TBaseDebug(u"", false, false) {}
    // The level is ignored, so a test can look for a line without knowing how it was logged.
    void DoLog(TLogType, const UnicodeString& text, const UnicodeString&, TDateTime) override
    {
        Lines.push_back(StrToUtf8(text));
    }
    // Compares whole lines, so the expected text must match exactly, including the two spaces
    // before the caption.
    bool Contains(const std::string& line) const
    {
        return std::find(Lines.begin(), Lines.end(), line) != Lines.end();
    }
    std::vector<std::string> Lines;
};

// Makes a collector of every level the global logger for the scope.
class TAllLogCapture
{
public:
    TAllLogCapture() : lines_(New<TAllLogLines>()), previous_(GlobalLogger.exchange(lines_.get())) {}
    // The previous logger goes back before the members are destroyed, so the global pointer does
    // not refer to a freed collector.
    ~TAllLogCapture() { GlobalLogger.store(previous_); }
    bool Contains(const std::string& line) const { return lines_->Contains(line); }
    long Count(const std::string& line) const
    {
        return std::count(lines_->Lines.begin(), lines_->Lines.end(), line);
    }

private:
    // Must stay declared before previous_: members are initialized in this order, and the exchange
    // needs the collector to exist.
    TOwned<TAllLogLines> lines_;
    TBaseDebug* previous_;
};

// Records the key commands and characters that reach it.
class TKeySink : public TDialogControl
{
    QS_CLASS(TKeySink, TDialogControl)
    using TDialogControl::TDialogControl;

    // Claims every command, so the recorded list is the proof of where a key went.
    bool KeyDown(TKeyCommand command) override
    {
        Commands.push_back(command);
        return true;
    }
    void MouseWheel(const TPoint& point, bool, int32_t) override { Wheels.push_back(point); }
    std::vector<TKeyCommand> Commands;
    std::vector<TPoint> Wheels;
};

// A popup that shows itself below its button, with an element that takes
// its keys.
class TTestPopup : public TPopupForm
{
    QS_CLASS(TTestPopup, TPopupForm)
    using TPopupForm::TPopupForm;

    TKeySink* Sink = nullptr;
    // Places the popup with its top left at the button's bottom left on the screen, 120 by 80 px,
    // and shows it once it has its position and focus. Without a button the anchor is an empty
    // rect at the origin.
    void AfterCreate() override
    {
        Sink = New<TKeySink>(this).release();
        Sink->SetBounds(TRect{0, 0, 50, 50});
        // Keys go to the focused element, so without this the sink would record none.
        SetFocusedElement(Sink);
        const TRect anchor = Button ? Button->OwnerForm->FormRectToScreen(Button->Bounds) : TRect{};
        SetWindowRect(TPoint{anchor.Left, anchor.Bottom}, TPoint{anchor.Left + 120, anchor.Bottom + 80},
                      true);
        ShowNormal();
    }
};

// The same, closing only by hiding.
class THidingPopup : public TTestPopup
{
    QS_CLASS(THidingPopup, TTestPopup)
    using TTestPopup::TTestPopup;
    void AfterConstruction() override
    {
        // Set before the inherited step, so the popup has the flag from the start of its setup.
        HideOnClose = true;
        TTestPopup::AfterConstruction();
    }
};

// The popup covers (10, 40) to (130, 120) in form coordinates. The other button starts at x = 150,
// so a click at (200, 120) is outside the popup and a click at (20, 20) hits the opener above it.
class PopupFormButtonTest : public ButtonFormFixture
{
protected:
    void SetUp() override
    {
        ButtonFormFixture::SetUp();
        // The form starts out active, so that a later SetActive(false) is a real deactivation.
        form_->SetActive(true);
        opener_ = New<TPopupFormButton>(form_).release();
        opener_->SetBounds(TRect{10, 10, 90, 40});
        opener_->Caption = u"Games";
        other_ = AddButton(TRect{150, 100, 250, 140});
        other_->OnClick = clicks_.Handler();
    }

    // Presses the button down first, as tests then check whether closing lets it up again. The
    // result is the popup the button is linked to afterwards, which may be an earlier one shown
    // again.
    TPopupForm* Open(const TPopupFormClass& cls = TPopupFormClass::Of<TTestPopup>(), bool alwaysNew = false)
    {
        opener_->SetDown(true);
        opener_->OpenPopupForm(cls, kDefaultSkinId, alwaysNew);
        return opener_->GetPopupForm();
    }
    // Both parts are needed: a popup that closes by hiding is no longer showing, but its Closed
    // stays false.
    bool IsOpen(TForm* popup) { return !popup->Closed && popup->IsShowing(); }
    void ClickAt(TPoint p) { ClickFromTo(p, p); }

    TPopupFormButton* opener_ = nullptr;
    TButton* other_ = nullptr;
    TClickRecorder clicks_;
};

TEST_F(PopupFormButtonTest, ClickOnTheOpenerKeepsThePopupAndAClickElsewhereClosesAndStillReachesItsTarget)
{
    TAllLogCapture log;
    TPopupForm* popup = Open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Button, opener_);
    EXPECT_EQ(popup->ParentForm, form_);
    EXPECT_TRUE(IsOpen(popup));
    EXPECT_TRUE(log.Contains("OpenPopupForm  Games"));

    ClickAt(TPoint{20, 20});
    EXPECT_TRUE(IsOpen(popup));

    ClickAt(TPoint{200, 120});
    // A closed popup still exists until the next forms pass, so its fields can be read here but
    // not after the tick below.
    EXPECT_TRUE(popup->Closed);
    EXPECT_FALSE(popup->IsShowing());
    EXPECT_EQ(clicks_.Count(), 1u);
    EXPECT_FALSE(opener_->Down);
    EXPECT_TRUE(log.Contains("PopupForm Close  Games"));

    // The forms pass frees the popup, which lets go of the button.
    TickAt(100);
    EXPECT_EQ(opener_->GetPopupForm(), nullptr);
}

TEST_F(PopupFormButtonTest, EscapeClosesAndOtherKeysStayInThePopup)
{
    // This element has the owner's focus and would record any key that is not passed on to the
    // popup.
    auto* ownerSink = New<TKeySink>(form_).release();
    ownerSink->SetBounds(TRect{0, 150, 20, 170});
    form_->SetFocusedElement(ownerSink);

    // The cast holds because Open makes a TTestPopup unless told otherwise.
    auto* popup = static_cast<TTestPopup*>(Open());
    Key(GDK_KEY_Down);
    ASSERT_EQ(popup->Sink->Commands.size(), 1u);
    EXPECT_EQ(popup->Sink->Commands[0], kcDown);
    EXPECT_TRUE(ownerSink->Commands.empty());
    EXPECT_TRUE(IsOpen(popup));

    Key(GDK_KEY_Escape);
    EXPECT_TRUE(popup->Closed);
    EXPECT_TRUE(ownerSink->Commands.empty());
}

TEST_F(PopupFormButtonTest, AClosedPopupClosesOnceWhateverDeactivatesAfterwards)
{
    TAllLogCapture log;
    TPopupForm* popup = Open();
    Key(GDK_KEY_Escape);
    ASSERT_TRUE(popup->Closed);
    // Its hidden window and its owner lose the focus afterwards.
    popup->SetActive(false);
    form_->SetActive(false);
    EXPECT_EQ(log.Count("PopupForm Close  Games"), 1);
}

TEST_F(PopupFormButtonTest, TheWheelOverThePopupScrollsThePopupAndNotTheOwner)
{
    auto* ownerSink = New<TKeySink>(form_).release();
    // The sink covers the wheel's point (20, 50), so the owner would record the notch if it kept
    // it.
    ownerSink->SetBounds(TRect{0, 0, 300, 200});
    auto* popup = static_cast<TTestPopup*>(Open());
    // The popup's window starts at the opener's bottom left, (110, 90) on
    // the screen; its point (10, 10) is the owner's (20, 50).
    TGdkEventOwned e(gdk_event_new(GDK_SCROLL));
    e->scroll.direction = GDK_SCROLL_DOWN;
    e->scroll.x_root = 20 + kWindowAt.X;
    e->scroll.y_root = 50 + kWindowAt.Y;
    // The event goes to the owner form's handler, which has to find the popup under the screen
    // point and convert it: (120, 100) less (110, 90) is (10, 10).
    form_->HandleScroll(&e->scroll);
    ASSERT_EQ(popup->Sink->Wheels.size(), 1u);
    EXPECT_EQ(popup->Sink->Wheels[0], (TPoint{10, 10}));
    EXPECT_TRUE(ownerSink->Wheels.empty());
}

TEST_F(PopupFormButtonTest, DeactivatingTheOwnerClosesThePopupUnlessItIsKeptOpen)
{
    TPopupForm* popup = Open();
    popup->KeepOpen = true;
    form_->SetActive(false);
    EXPECT_TRUE(IsOpen(popup));

    // The owner has to become active again, or the next deactivation would change nothing.
    form_->SetActive(true);
    popup->KeepOpen = false;
    form_->SetActive(false);
    EXPECT_TRUE(popup->Closed);
    EXPECT_FALSE(opener_->Down);
}

TEST_F(PopupFormButtonTest, AHiddenPopupIsShownAgainAndAlwaysNewMakesASecondOne)
{
    TPopupForm* first = Open(TPopupFormClass::Of<THidingPopup>());
    ClickAt(TPoint{200, 120});
    // Hiding still lets the button up, but the form is not marked closed and can be used again.
    EXPECT_FALSE(first->Closed);
    EXPECT_FALSE(first->IsShowing());
    EXPECT_FALSE(opener_->Down);

    EXPECT_EQ(Open(TPopupFormClass::Of<THidingPopup>()), first);
    EXPECT_TRUE(IsOpen(first));

    // The last argument asks for a new form although the hidden kind could be shown again, and the
    // button's link moves to it.
    TPopupForm* second = Open(TPopupFormClass::Of<THidingPopup>(), true);
    EXPECT_NE(second, first);
    EXPECT_EQ(opener_->GetPopupForm(), second);
    // The first one no longer owns the button: freeing it leaves the link.
    first->Release();
    TickAt(100);
    // A form that goes away may clear the button's link only while the link still points to that
    // form.
    EXPECT_EQ(opener_->GetPopupForm(), second);
}

TEST_F(PopupFormButtonTest, KeepButtonDownLeavesTheButtonDownAndDestroyingThePopupReleasesIt)
{
    TPopupForm* popup = Open();
    popup->KeepButtonDown = true;
    ClickAt(TPoint{200, 120});
    // With KeepButtonDown, closing leaves both the down state and the link alone; they go when the
    // forms pass destroys the popup.
    EXPECT_TRUE(popup->Closed);
    EXPECT_TRUE(opener_->Down);
    EXPECT_EQ(opener_->GetPopupForm(), popup);

    TickAt(100);
    EXPECT_EQ(opener_->GetPopupForm(), nullptr);
    EXPECT_FALSE(opener_->Down);
}

TEST_F(PopupFormButtonTest, APopupThatOutlivesItsButtonForgetsIt)
{
    TPopupForm* popup = Open();
    // The button is destroyed while its popup is open. The popup's pointer has to be cleared by
    // then, and closing has to work without a button.
    Free(opener_);
    EXPECT_EQ(popup->Button, nullptr);
    popup->ClosePopup();
    EXPECT_TRUE(popup->Closed);
}

// The real skin library has the popup menu skins.
class PopupFormButtonMenusTest : public SkinnedFormFixture
{
};

TEST_F(PopupFormButtonMenusTest, OpeningClosesTheOpenPopupMenusAndTheHint)
{
    TPopupMenu* menu = New<TPopupMenu>().release();
    New<TMenuItem>(menu, u"Item", TMenuItemEvent()).release();
    app_->PopupMenuAt(form_, menu, TRect{200, 20, 200, 20}, 0);
    // Kept before the popup opens, so that the closed menu form can still be checked afterwards;
    // no forms pass runs in between to free it.
    TPopupMenuForm* menuForm = menu->OpenForm;
    ASSERT_NE(menuForm, nullptr);
    // The hint's state is set by hand, with no hint really shown; opening the popup has to reset
    // both fields.
    app_->HintedElement = form_;
    app_->HintShownTime = 5;

    auto* opener = New<TPopupFormButton>(form_).release();
    opener->SetBounds(TRect{10, 10, 90, 40});
    opener->OpenPopupForm(TPopupFormClass::Of<TTestPopup>(), kDefaultSkinId, false);
    EXPECT_NE(opener->GetPopupForm(), nullptr);
    EXPECT_TRUE(menuForm->Closed);
    EXPECT_EQ(app_->HintedElement, nullptr);
    EXPECT_EQ(app_->HintShownTime, 0);
}

} // namespace
