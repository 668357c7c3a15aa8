// The forms' debug aids through the real key and press handlers on a
// stepped clock: the Ctrl+Alt hotkeys, the copy of the hovered element's
// description, the nearest-edge search and the ruler labels.
#include "base/time/ProcessClock.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/GdkEventOwned.h"
#include "tests/ui/framework/SteppedClock.h"
#include "tests/ui/gfx/FontTestSupport.h"
#include "ui/framework/elements/ElementDebug.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <optional>

#include <memory>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// Records the key commands and presses that reach it.
class TButton : public TTestElement
{
    QS_CLASS(TButton, TTestElement)
    using TTestElement::TTestElement;

    bool KeyDown(TKeyCommand command) override
    {
        Keys.push_back(command);
        return true;
    }
    // The base handler is not called, so a press leaves no trace here but the count.
    void MouseDown(const TPoint&, TMouseButton, bool) override { ++Presses; }

    std::vector<TKeyCommand> Keys;
    int Presses = 0;
};

// This sits at namespace scope because the clipboard setter is given a plain function, which
// cannot carry a fixture pointer. SetUp empties it so that one test's copies don't show up in the
// next.
std::vector<UnicodeString> copied;

void CaptureCopy(const UnicodeString& text)
{
    copied.push_back(text);
}

// GDK reports Alt as MOD1.
constexpr guint kCtrlAlt = GDK_CONTROL_MASK | GDK_MOD1_MASK;

// The focused button is where a key ends up when the form does not take it as a hotkey, so its
// Keys list tells the two outcomes apart.
class FormDebugTest : public FormFixture
{
protected:
    void SetUp() override
    {
        // The start lies far beyond the 250 ms hotkey guard. With the last hotkey time still 0, a
        // first hotkey at 10000 is therefore not taken for a quick repeat.
        SteppedClockMs() = 10000;
        SetProcessClockSource(&SteppedClockSource);
        UpdateProcessClock();
        copied.clear();
        // The base fixture is set up after the stepped clock is installed, so whatever it and the
        // form read from the process clock is already stepped time.
        FormFixture::SetUp();
        form_ = MakeForm();
        form_->Name = u"DebugForm";
        form_->ShowNormal();
        form_->WindowMoved(TPoint{100, 50}, TPoint{300, 150});
        button_ = AddElement<TButton>(form_);
        button_->SetBounds(TRect{20, 30, 120, 80});
        button_->Name = u"OkButton";
        button_->SkinId = static_cast<TSkinId>(12);
        form_->SetFocusedElement(button_);
        // A fixed DPI keeps the expected values independent of the display: the Page Up test
        // counts its steps from 96.
        form_->Dpi = 96;
    }

    // Undoes SetUp in reverse: the base fixture goes while the stepped clock is still installed,
    // and only then does the process clock get its own source back. The clipboard setter is
    // cleared even for tests that never installed one.
    void TearDown() override
    {
        SetDebugClipboardSetter(nullptr);
        FormFixture::TearDown();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
    }

    // Moving the stepped time is not enough on its own; the process clock has to be updated before
    // the form's handlers see the new value.
    void Step(int64_t ms)
    {
        SteppedClockMs() += ms;
        UpdateProcessClock();
    }

    void Key(guint keyval, guint state)
    {
        TGdkEventOwned e(gdk_event_new(GDK_KEY_PRESS));
        e->key.keyval = keyval;
        e->key.state = state;
        // GDK frees a key event's string together with the event, so it must be a heap copy and
        // not a literal.
        e->key.string = g_strdup("");
        e->key.length = 0;
        form_->HandleKey(&e->key, true);
    }

    // A left press at a form point with the given modifiers held.
    void Press(int32_t x, int32_t y, TShiftState shift)
    {
        // Hover is set directly instead of through a mouse move, and the modifiers go to the
        // application because HandleMouseDown takes none.
        form_->SetHoveredElement(button_);
        app_->SetShiftState(shift);
        form_->HandleMouseDown(TPoint{x, y}, mbLeft, false, false);
    }

    // True when the display gave no DPI. The tests that step the form's DPI with the Page keys
    // skip themselves then.
    bool NeedsScreenDpi() { return app_->ScreenDpi() == 0; }

    TForm* form_ = nullptr;
    TButton* button_ = nullptr;
};

} // namespace

// The modifiers must be exactly Ctrl+Alt: one too many or one too few makes Home an ordinary key
// that reaches the focused button.
TEST_F(FormDebugTest, HotkeysAreOrdinaryKeysOutsideDebugModeOrWithOtherModifiers)
{
    struct TCase
    {
        const char* Name;
        bool DebugMode;
        guint State;
    };
    const TCase cases[] = {
        {"debug mode off", false, kCtrlAlt},
        {"Shift added", true, kCtrlAlt | GDK_SHIFT_MASK},
        {"Ctrl alone", true, GDK_CONTROL_MASK},
    };
    for (const TCase& c : cases) {
        button_->Keys.clear();
        app_->SetDebugMode(c.DebugMode);
        Key(GDK_KEY_Home, c.State);
        EXPECT_EQ(button_->Keys, std::vector<TKeyCommand>{kcHome}) << c.Name;
        EXPECT_EQ(app_->DebugOverlayMode, 0) << c.Name;
        // A time still at 0 shows that a refused combination does not start the guard either.
        EXPECT_EQ(app_->LastDebugHotkeyTime, 0) << c.Name;
    }
}

TEST_F(FormDebugTest, HomeCyclesTheOverlayModeAndIsNotPassedOn)
{
    app_->SetDebugMode(true);
    std::vector<int32_t> modes;
    for (int i = 0; i < 5; ++i) {
        // 300 ms is past the 250 ms guard, so every press of the loop counts as a hotkey.
        Step(300);
        Key(GDK_KEY_Home, kCtrlAlt);
        modes.push_back(app_->DebugOverlayMode);
    }
    // Starting from 0, the fifth press wraps round from mode 4 to no overlay.
    EXPECT_EQ(modes, (std::vector<int32_t>{1, 2, 3, 4, 0}));
    EXPECT_TRUE(button_->Keys.empty());
    EXPECT_EQ(app_->LastDebugHotkeyTime, ProcessClockMs());
}

// Traced on the clock: Page Up at 10000 goes from 96 to 120; at 10249 it is refused and passed to
// the button; at 10250 it is accepted and gives 144; Page Down at 10500 returns to 120. The guard
// thus ends at exactly 250 ms.
TEST_F(FormDebugTest, ASecondHotkeyWithinTheGuardIsAnOrdinaryKey)
{
    if (NeedsScreenDpi())
        GTEST_SKIP() << "the display reports no DPI";
    app_->SetDebugMode(true);
    Key(GDK_KEY_Page_Up, kCtrlAlt);
    EXPECT_EQ(form_->Dpi, 120);
    EXPECT_FALSE(form_->InDebugScale);

    Step(249);
    Key(GDK_KEY_Page_Up, kCtrlAlt);
    EXPECT_EQ(form_->Dpi, 120);
    EXPECT_EQ(button_->Keys, std::vector<TKeyCommand>{kcPageUp});

    Step(1);
    // Only 1 ms has passed since the refused press, so its acceptance proves that a refused key
    // does not restart the guard.
    Key(GDK_KEY_Page_Up, kCtrlAlt);
    EXPECT_EQ(form_->Dpi, 144);
    Step(250);
    Key(GDK_KEY_Page_Down, kCtrlAlt);
    EXPECT_EQ(form_->Dpi, 120);
    EXPECT_EQ(button_->Keys.size(), 1u);
}

// 96 and 384 are the ends of the scale, and 110 is not one of its steps, so neither direction
// snaps it to a neighbour. The hotkey time is still stamped and the button gets no key.
TEST_F(FormDebugTest, StepsBeyondTheScaleOrOffItChangeNothingButCountAsHandled)
{
    if (NeedsScreenDpi())
        GTEST_SKIP() << "the display reports no DPI";
    app_->SetDebugMode(true);
    struct TCase
    {
        int32_t Dpi;
        guint Key;
    };
    const TCase cases[] = {
        {384, GDK_KEY_Page_Up},
        {96, GDK_KEY_Page_Down},
        {110, GDK_KEY_Page_Up},
        {110, GDK_KEY_Page_Down},
    };
    for (const TCase& c : cases) {
        // Without this step the guard would turn the second and later cases into ordinary keys.
        Step(1000);
        form_->Dpi = c.Dpi;
        Key(c.Key, kCtrlAlt);
        EXPECT_EQ(form_->Dpi, c.Dpi) << c.Dpi << " key " << c.Key;
        EXPECT_EQ(app_->LastDebugHotkeyTime, ProcessClockMs()) << c.Dpi << " key " << c.Key;
    }
    EXPECT_TRUE(button_->Keys.empty());
}

TEST_F(FormDebugTest, PressWithModifiersCopiesTheHoveredElementsDescription)
{
    SetDebugClipboardSetter(&CaptureCopy);
    app_->SetDebugMode(true);
    // Copying needs an overlay to be shown; the next test covers mode 0.
    app_->DebugOverlayMode = 1;
    struct TCase
    {
        TShiftState Shift;
        const char16_t* Expected;
    };
    // Ctrl adds the name, Alt the class and Shift the skin id, in that order. The separators
    // belong to the class part, so Ctrl+Shift gives "OkButton12" with nothing between, while all
    // three give "OkButton: TButton 12".
    const TCase cases[] = {
        {ssCtrl | ssShift, u"OkButton12"},
        {ssAlt, u": TButton "},
        {ssCtrl | ssAlt | ssShift, u"OkButton: TButton 12"},
        {ssShift, u"12"},
    };
    for (const TCase& c : cases) {
        copied.clear();
        // Presses accumulates over the cases, so each one compares with its own starting count.
        const int presses = button_->Presses;
        Press(50, 50, c.Shift);
        EXPECT_EQ(copied, std::vector<UnicodeString>{c.Expected}) << "shift " << c.Shift;
        EXPECT_EQ(button_->Presses, presses + 1) << "the press still reaches the element";
    }
}

// Each press lacks one condition for a copy: first the overlay, then the modifiers, then debug
// mode and last the hovered element.
TEST_F(FormDebugTest, NothingIsCopiedWithoutOverlayModifiersOrHover)
{
    SetDebugClipboardSetter(&CaptureCopy);
    app_->SetDebugMode(true);
    app_->DebugOverlayMode = 0;
    Press(50, 50, ssCtrl);
    app_->DebugOverlayMode = 2;
    Press(50, 50, 0);
    // The overlay mode stays at 2, so debug mode being off is the sole reason why this Ctrl press
    // copies nothing.
    app_->SetDebugMode(false);
    Press(50, 50, ssCtrl);
    app_->SetDebugMode(true);
    // A press outside every element leaves the form without a hovered element.
    form_->SetHoveredElement(nullptr);
    // The Press helper would make the button hovered again, so this press is sent by hand, at a
    // point outside the button's 20,30 to 120,80.
    app_->SetShiftState(ssCtrl);
    form_->HandleMouseDown(TPoint{5, 5}, mbLeft, false, false);
    EXPECT_TRUE(copied.empty());
    // The first three presses reached the button; the one without a hovered element did not.
    EXPECT_EQ(button_->Presses, 3);
}

TEST_F(FormDebugTest, TheCopyReachesTheClipboardWithoutAnInstalledWriter)
{
    app_->SetDebugMode(true);
    app_->DebugOverlayMode = 1;
    Press(50, 50, ssCtrl | ssShift);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // GTK returns a newly allocated string, or null when no text could be had, hence the assertion
    // before the comparison and the g_free after it.
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "OkButton12");
    g_free(text);
}

// An element's edge counts only if the element spans the point on the other axis. At 150,5 the
// panel covers rows 10 to 90 and so does not limit the left side, while the box covers column 150
// and its top at 30 becomes the lower limit.
TEST(ElementDebugTest, FindNearestEdgesNarrowsToTheClosestEdgesAroundThePoint)
{
    // A 200 x 100 root; a panel at the left with a child inside it, a box at
    // the right and a hidden element covering everything.
    TOwned<TTestRoot> root = New<TTestRoot>(200, 100);
    TTestElement* panel = AddAt(root.get(), TRect{10, 10, 90, 90});
    // These are root coordinates, not relative to the panel: the first case expects the same
    // 20,40,60,60 back.
    TTestElement* inner = AddAt(panel, TRect{20, 40, 60, 60});
    TTestElement* box = AddAt(root.get(), TRect{120, 30, 180, 70});
    TTestElement* hidden = AddAt(root.get(), TRect{0, 0, 200, 100});
    // It is as large as the root, so the distances alone would not betray it if it were searched;
    // the owner checks would.
    hidden->Visible = false;
    TVisualElement* r = root.get();

    struct TCase
    {
        TPoint Point;
        // A null owner in the table stands for the root, which is created at run time; the checks
        // below replace it with r.
        TDebugEdges Expected;
    };
    // clang-format off
    const TCase cases[] = {
        // Inside the inner child: its own edges bound every side.
        {{30, 50}, {20, 40, 60, 60, inner, inner, inner, inner}},
        // In the panel, right of the child: the child's right edge on the left.
        {{70, 50}, {60, 10, 90, 90, inner, panel, panel, panel}},
        // Between the panel and the box: their facing edges.
        {{100, 50}, {90, 0, 120, 100, panel, nullptr, box, nullptr}},
        // Above the panel and the box: the root on three sides, the box's top below.
        {{150, 5}, {0, 0, 200, 30, nullptr, nullptr, nullptr, box}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // The search narrows the limits it is given, so they start as the whole root, owned by the
        // root.
        TDebugEdges edges{0, 0, 200, 100, r, r, r, r};
        FindNearestEdges(r, c.Point, edges);
        const TDebugEdges& e = c.Expected;
        const std::string at = std::to_string(c.Point.X) + "," + std::to_string(c.Point.Y);
        EXPECT_EQ(edges.Left, e.Left) << at;
        EXPECT_EQ(edges.Top, e.Top) << at;
        EXPECT_EQ(edges.Right, e.Right) << at;
        EXPECT_EQ(edges.Bottom, e.Bottom) << at;
        EXPECT_EQ(edges.LeftOwner, e.LeftOwner ? e.LeftOwner : r) << at;
        EXPECT_EQ(edges.TopOwner, e.TopOwner ? e.TopOwner : r) << at;
        EXPECT_EQ(edges.RightOwner, e.RightOwner ? e.RightOwner : r) << at;
        EXPECT_EQ(edges.BottomOwner, e.BottomOwner ? e.BottomOwner : r) << at;
    }
}

// At 120 DPI a design unit is 1.25 pixels: 150 pixels are 120 units and 3 pixels are 2.4. The 20
// unit caption takes 25 pixels, so for the form as owner the second figure is 150 - 25 = 125, or
// 120 - 20 = 100 in units.
TEST_F(FormDebugTest, RulerLengthsInPixelsOrDesignUnitsWithTheCaptionVariant)
{
    shared_->CaptionHeight.Value = 20;
    // No real DPI equals -1, so a height scaled earlier from the old value cannot be reused.
    shared_->CaptionHeight.CachedDpi = -1;
    form_->Dpi = 120;
    struct TCase
    {
        const char* Name;
        TShiftState Shift;
        bool CaptionOwner;
        int32_t Pixels;
        const char16_t* Expected;
    };
    const TCase cases[] = {
        {"pixels", 0, false, 150, u"150"},
        {"design units", ssCtrl, false, 150, u"120"},
        {"fractional design units", ssCtrl, false, 3, u"2.4"},
        {"pixels below the caption", 0, true, 150, u"150/125"},
        {"design units below the caption", ssCtrl, true, 150, u"120/100"},
        {"an element owner has no caption", 0, false, 40, u"40"},
    };
    for (const TCase& c : cases) {
        app_->SetShiftState(c.Shift);
        // The cast gives both branches a common type; a form pointer and a button pointer have
        // none of their own.
        TVisualElement* owner = c.CaptionOwner ? static_cast<TVisualElement*>(form_) : button_;
        EXPECT_EQ(StrToUtf8(form_->FormatDebugLength(c.Pixels, owner)), StrToUtf8(c.Expected)) << c.Name;
    }
    // Equal values collapse into a single number, and unequal ones are joined by a slash.
    EXPECT_EQ(StrToUtf8(FormatDebugSize(12, 12)), "12");
    EXPECT_EQ(StrToUtf8(FormatDebugSize(12, 8.5)), "12/8.5");
}

namespace {

// The form of the debug tests painted with a fonts library of its own, so
// the overlays' texts are drawn too.
class FormDebugPaintTest : public FormDebugTest
{
protected:
    void SetUp() override
    {
        FormDebugTest::SetUp();
        ASSERT_TRUE(EnsureImageLibrary());
        fonts_.emplace();
        other_ = AddAt(form_, TRect{150, 20, 190, 60});
        app_->SetDebugMode(true);
        // Painting takes the hovered element and the pointer from the form's state, so both are
        // set without sending a mouse move.
        form_->SetHoveredElement(button_);
        form_->LastPointerPos = TPoint{50, 50};
        ASSERT_NE(form_->Buffer, nullptr);
    }
    void TearDown() override
    {
        // Released before the base fixture, in reverse order of creation. If SetUp stopped at an
        // assertion before creating it, the reset does nothing.
        fonts_.reset();
        FormDebugTest::TearDown();
    }

    TBGRAColor PixelAt(int32_t x, int32_t y) { return form_->Buffer->GetPixel(x, y); }
    // Whether any pixel of the row from x1 to x2 (exclusive) has the colour.
    bool RowHas(int32_t y, int32_t x1, int32_t x2, TBGRAColor colour)
    {
        for (int32_t x = x1; x < x2; ++x)
            if (PixelAt(x, y) == colour)
                return true;
        return false;
    }

    // Optional, so that SetUp and TearDown decide its lifetime and not the fixture's constructor
    // and destructor.
    std::optional<TScopedFontsLibrary> fonts_;
    TTestElement* other_ = nullptr;
};

} // namespace

TEST_F(FormDebugPaintTest, EachOverlayModePaintsWhatItShows)
{
    struct TCase
    {
        int32_t Mode;
        bool Rulers, AllBounds, Fps, Label;
    };
    // Rulers appear in every mode but 0, the frame counter in 2 alone, the element label in 3 and
    // 4, and the bounds of all elements in 4 alone.
    const TCase cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false}, {2, true, false, true, false},
        {3, true, false, false, true},   {4, true, true, false, true},
    };
    for (const TCase& c : cases) {
        app_->DebugOverlayMode = c.Mode;
        // The buffer is reused for all modes, so it is filled with a colour none of the probes
        // look for; otherwise marks from the previous mode could pass for this one's.
        form_->Buffer->GetCanvas()->FillRect(form_->Bounds, 0xFF102030, true);
        ASSERT_NO_THROW(form_->Paint()) << "mode " << c.Mode;
        // The hovered element owns every limit around the pointer: its
        // outline in purple and the green horizontal ruler across it.
        EXPECT_EQ(PixelAt(20, 75) == kColorPurple, c.Rulers) << "mode " << c.Mode;
        EXPECT_EQ(PixelAt(22, 50) == kColorGreen, c.Rulers) << "mode " << c.Mode;
        // The vertical ruler's label ends 4 pixels left of the pointer, its
        // grey box 2 pixels beyond the text.
        EXPECT_EQ(PixelAt(47, 55) == kColorGrey, c.Rulers) << "mode " << c.Mode;
        // Row 20 is the top edge of the second element, which is not hovered, so its outline shows
        // only when all bounds are drawn.
        EXPECT_EQ(RowHas(20, 150, 190, kColorBlue), c.AllBounds) << "mode " << c.Mode;
        EXPECT_EQ(PixelAt(29, 17) == kColorBlack, c.Fps) << "mode " << c.Mode;
        EXPECT_EQ(PixelAt(18, 31) == kColorSilver, c.Label) << "mode " << c.Mode;
    }
}

// The paints at 10000, 10300 and 10600 are counted but not yet shown. The one at 11000 completes
// the second: it publishes the 3 and is itself the first of the new count.
TEST_F(FormDebugPaintTest, TheFrameCounterShowsThePreviousSecondsPaints)
{
    app_->DebugOverlayMode = 2;
    for (int i = 0; i < 3; ++i) {
        form_->Paint();
        Step(300);
    }
    EXPECT_EQ(form_->FpsShown, 0);
    EXPECT_EQ(form_->FpsCount, 3);
    Step(100);
    form_->Paint();
    EXPECT_EQ(form_->FpsShown, 3);
    EXPECT_EQ(form_->FpsCount, 1);
}

TEST_F(FormDebugPaintTest, ALabelThatWouldLeaveTheFormGoesToItsTopLeftCorner)
{
    app_->DebugOverlayMode = 3;
    other_->SetBounds(TRect{170, 90, 260, 130});
    form_->SetHoveredElement(other_);
    form_->LastPointerPos = TPoint{180, 95};
    form_->Buffer->GetCanvas()->FillRect(form_->Bounds, 0xFF102030, true);
    form_->Paint();
    EXPECT_EQ(PixelAt(0, 2), kColorSilver);
    // Just left of the element's top left corner, where the label would have been had it stayed
    // beside the element as in the mode test.
    EXPECT_NE(PixelAt(168, 92), kColorSilver);
}

TEST_F(FormDebugTest, PointerMovesRepaintTheFormOnlyWhileAnOverlayIsShown)
{
    app_->SetDebugMode(true);
    for (int32_t mode : {0, 1}) {
        app_->DebugOverlayMode = mode;
        // The first move brings the pointer onto the button, which may ask for a repaint of its
        // own. With the flag cleared after it, the one pixel move inside the button shows the
        // overlay's effect alone.
        form_->HandleMouseMove(TPoint{50, 50}, mbNone);
        form_->NeedsFullPaint = false;
        form_->HandleMouseMove(TPoint{51, 50}, mbNone);
        EXPECT_EQ(form_->NeedsFullPaint, mode != 0) << "mode " << mode;
    }
}
