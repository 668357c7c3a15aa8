// Mouse and key input through the form's GTK handlers, fed with synthesized
// GDK events (and, at the end, real ones from xdotool on the test display):
// marking, hit codes and drags, wheel, keys and characters, child forms,
// hover, capture, focus and Tab navigation, and Escape and Enter closing.
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/GdkEventOwned.h"
#include "ui/framework/forms/FormHitTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace qs_test;

namespace {

// Both the recorders and the expected strings use this "x,y" form, so a whole log can be compared
// as plain text.
std::string PointText(const TPoint& p)
{
    return std::to_string(p.X) + "," + std::to_string(p.Y);
}

// Records what reaches it.
class TInputElement : public TTestElement
{
    QS_CLASS(TInputElement, TTestElement)
    using TTestElement::TTestElement;

    // The point is in form coordinates, not relative to the element: with the element's corner at
    // (20, 30), a pointer at form point (30, 40) is logged as "move 30,40". The base method is not
    // called, so recording is all that happens.
    void MouseMove(const TPoint& p, TMouseButton b) override
    {
        Log.push_back("move " + PointText(p) + " b" + std::to_string(b));
    }
    // The press is logged before the focus is requested. With FocusOnPress set, the element takes
    // the focus from inside the dispatch, which shows what remains of it once the form's own focus
    // handling for that press is done.
    void MouseDown(const TPoint& p, TMouseButton b, bool doubleClick) override
    {
        Log.push_back("down " + PointText(p) + " b" + std::to_string(b) + (doubleClick ? " double" : ""));
        if (FocusOnPress)
            OwnerForm->SetFocusedElement(this);
    }
    void MouseUp(const TPoint& p, TMouseButton b) override
    {
        Log.push_back("up " + PointText(p) + " b" + std::to_string(b));
    }
    // The position is dropped on purpose of the format: the log holds the axis and the
    // whole-number delta, which is what the rounding cases compare.
    void MouseWheel(const TPoint&, bool horizontal, int32_t delta) override
    {
        Log.push_back(std::string(horizontal ? "wheel h " : "wheel v ") + std::to_string(delta));
    }
    // One entry per UTF-16 code unit, in decimal, so a character outside the basic plane shows up
    // as two entries.
    void KeyChar(char16_t c) override { Log.push_back("char " + std::to_string(c)); }
    // The command is logged and then handed to the base class, whose answer is returned. Tab,
    // Ctrl+Tab and Escape rely on this: swallowing the command here would keep it from reaching
    // the form.
    bool KeyDown(TKeyCommand command) override
    {
        Log.push_back("key " + std::to_string(command));
        return TTestElement::KeyDown(command);
    }
    // Logs just the arrival. Its place in the log matters, since the raw event comes after the
    // characters and the command.
    void KeyEvent(GdkEventKey*) override { Log.push_back("raw"); }
    // This answer and the next come from fields, so one element can play both kinds within a
    // single table of cases.
    bool ReleasesFocusOnOutsideClick() override { return ReleasesFocus; }
    bool WantsCtrlTab() override { return CtrlTab; }

    // Tests compare the whole vector, so an extra or reordered call fails them as well as a
    // missing one. Cases sharing an element clear it first.
    std::vector<std::string> Log;
    bool FocusOnPress = false;
    bool ReleasesFocus = true;
    bool CtrlTab = false;
};

// A 200 x 100 form: a 20-pixel caption, a bottom-right resize corner of
// 10 x 10, client elsewhere. Drags and child-form offers are recorded.
class TInputForm : public TForm
{
    QS_CLASS(TInputForm, TForm)
    using TForm::TForm;

    // The corner is tested first and wins where the two conditions could compete. The bounds are
    // inclusive at the low end: y = 19 is caption and y = 20 client, while (190, 90) already
    // belongs to the corner.
    int32_t GetHitCode(const TPoint& p) override
    {
        if (p.X >= 190 && p.Y >= 90)
            return hcBottomRight;
        return p.Y < 20 ? hcCaption : hcClient;
    }
    // Replaces the real drag without calling the base, so no window move starts during a test. The
    // point is in screen coordinates: a press at form point (40, 10) is recorded as 140,60.
    void BeginMoveDrag(int32_t button, TPoint root, uint32_t time) override
    {
        Drags.push_back("move b" + std::to_string(button) + " " + PointText(root) + " t" +
                        std::to_string(time));
    }
    // Also replaces the real drag. The edge is logged as its number, and the event time is left
    // out of the text.
    void BeginResizeDrag(int32_t edge, int32_t button, TPoint root, uint32_t) override
    {
        Drags.push_back("resize e" + std::to_string(edge) + " b" + std::to_string(button) + " " +
                        PointText(root));
    }
    // Unlike the drag overrides, this one records and then forwards, so the normal dispatch to
    // elements still runs. The "caption" suffix stands for resize edges too, because both arrive
    // through the same flag.
    void HandleMouseDown(const TPoint& p, TMouseButton b, bool doubleClick, bool captionOrEdge) override
    {
        Downs.push_back(PointText(p) + " b" + std::to_string(b) + (captionOrEdge ? " caption" : ""));
        TForm::HandleMouseDown(p, b, doubleClick, captionOrEdge);
    }
    uint32_t GetWindowFlags() override { return Flags; }
    bool IsHintForm() override { return Hint; }
    bool IsPopupForm() override { return Popup; }
    // Counts the offer and declines it. An open popup still stops the owner's wheel, so that rule
    // does not depend on this answer.
    bool PopupMouseWheel(const TPoint&, bool, int32_t) override
    {
        ++PopupWheels;
        return false;
    }
    // The command is recorded whether or not it is consumed. Returning true ends the owner's
    // handling, including the raw event to the focused element.
    bool PopupKeyDown(TKeyCommand command) override
    {
        PopupKeys.push_back(command);
        return ConsumeKeys;
    }

    std::vector<std::string> Drags, Downs;
    std::vector<TKeyCommand> PopupKeys;
    // Returned by GetWindowFlags. Tests that need Escape or Enter to close the form overwrite it
    // with those flags.
    uint32_t Flags = wfTaskbar;
    bool Hint = false, Popup = false, ConsumeKeys = false;
    int PopupWheels = 0;
};

// Sets the root coordinates and leaves the window-relative x and y at the zero gdk_event_new gives
// them, so a handler has to work out the form point from the root position. Held buttons and
// modifiers go in through state.
TGdkEventOwned MotionEvent(double rootX, double rootY, guint state = 0)
{
    TGdkEventOwned e(gdk_event_new(GDK_MOTION_NOTIFY));
    e->motion.x_root = rootX;
    e->motion.y_root = rootY;
    e->motion.state = state;
    return e;
}

// Serves single, double and triple presses as well as releases, depending on type. The fixed time
// makes the drag text predictable: it returns as "t77" in the recorded move drag.
TGdkEventOwned ButtonEvent(GdkEventType type, guint button, double rootX, double rootY)
{
    TGdkEventOwned e(gdk_event_new(type));
    e->button.button = button;
    e->button.x_root = rootX;
    e->button.y_root = rootY;
    e->button.time = 77;
    return e;
}

// The deltas count for GDK_SCROLL_SMOOTH. With the four discrete directions the callers pass zeros
// and the direction alone decides.
TGdkEventOwned ScrollEvent(GdkScrollDirection direction, double dx, double dy, double rootX, double rootY)
{
    TGdkEventOwned e(gdk_event_new(GDK_SCROLL));
    e->scroll.direction = direction;
    e->scroll.delta_x = dx;
    e->scroll.delta_y = dy;
    e->scroll.x_root = rootX;
    e->scroll.y_root = rootY;
    return e;
}

// keyval and text are independent here: the text gives the characters and keyval the command. GDK
// frees key.string together with the event, so it must be a g_strdup copy and not the caller's
// literal. The length counts bytes without the terminator.
TGdkEventOwned KeyEvent(bool press, guint keyval, guint state, const char* text)
{
    TGdkEventOwned e(gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE));
    e->key.keyval = keyval;
    e->key.state = state;
    e->key.string = g_strdup(text);
    e->key.length = static_cast<gint>(std::strlen(text));
    return e;
}

// Puts one recording element on a shown recording form at a known screen place, and feeds events
// straight into the form's handlers. Tests think in form points, and the helpers turn them into
// the root coordinates the events carry.
class FormInputTest : public FormFixture
{
protected:
    void SetUp() override
    {
        Trace.clear();
        FormFixture::SetUp();
        form_ = MakeForm<TInputForm>();
        // Only a showing form takes input. Its window at (100, 50), 200 x 100.
        form_->ShowNormal();
        // The second point is the bottom right corner: 300 - 100 = 200 wide and 150 - 50 = 100
        // high. RootX and RootY add the same 100 and 50, so a change here has to be made there
        // too.
        form_->WindowMoved(TPoint{100, 50}, TPoint{300, 150});
        element_ = AddElement<TInputElement>(form_);
        // Lies wholly in the client area. The tests use (30, 40) as a point on the element and
        // (150, 60) as one beside it.
        element_->SetBounds(TRect{20, 30, 120, 80});
        element_->Name = u"element";
    }

    // Screen coordinates of a form point.
    double RootX(int32_t x) const { return x + 100; }
    // With RootX, gives a double because GDK root coordinates are doubles; the button test relies
    // on that to pass a half pixel.
    double RootY(int32_t y) const { return y + 50; }

    // Sends a press with no release after it and drops the handler's answer. Tests that need
    // either one build the event themselves.
    void Press(int32_t x, int32_t y, guint button = 1)
    {
        TGdkEventOwned e = ButtonEvent(GDK_BUTTON_PRESS, button, RootX(x), RootY(y));
        form_->HandleButton(&e->button, true);
    }
    // Sends the key press alone. An empty text gives a pure command key, as Tab and Page Down use
    // it.
    void Type(guint keyval, const char* text, guint state = 0)
    {
        TGdkEventOwned e = KeyEvent(true, keyval, state, text);
        form_->HandleKey(&e->key, true);
    }

    TInputForm* form_ = nullptr;
    TInputElement* element_ = nullptr;
};

} // namespace

// A send_event of 127 is the mark that an event has been handled. A marked event must be answered
// with true and reach nothing, while a fresh one is dispatched, gets the mark and is answered with
// false. Without the mark, an event passing through a second handler would be delivered twice.
TEST_F(FormInputTest, EachHandlerMarksItsEventAndSkipsAMarkedOne)
{
    using THandler = std::function<bool(TForm*, GdkEvent*)>;
    struct TCase
    {
        const char* Name;
        // A factory instead of a ready event, because each case needs two: one marked beforehand
        // and one untouched.
        std::function<TGdkEventOwned()> Make;
        THandler Handle;
    };
    const TCase cases[] = {
        {"motion", [this] { return MotionEvent(RootX(50), RootY(50)); },
         [](TForm* f, GdkEvent* e) { return f->HandleMotion(&e->motion); }},
        {"press", [this] { return ButtonEvent(GDK_BUTTON_PRESS, 1, RootX(50), RootY(50)); },
         [](TForm* f, GdkEvent* e) { return f->HandleButton(&e->button, true); }},
        {"scroll", [this] { return ScrollEvent(GDK_SCROLL_DOWN, 0, 0, RootX(50), RootY(50)); },
         [](TForm* f, GdkEvent* e) { return f->HandleScroll(&e->scroll); }},
        {"key", [] { return KeyEvent(true, GDK_KEY_a, 0, "a"); },
         [](TForm* f, GdkEvent* e) { return f->HandleKey(&e->key, true); }},
    };
    // Keys go to the focused element, so without this the key case would log nothing. The press
    // case hits this same element, so it does not take the focus away before the key case runs.
    form_->SetFocusedElement(element_);
    for (const TCase& c : cases) {
        element_->Log.clear();
        TGdkEventOwned marked = c.Make();
        marked->any.send_event = 127;
        // In GTK a true answer from an event handler stops further propagation, which is right for
        // an event already dealt with.
        EXPECT_TRUE(c.Handle(form_, marked.get())) << c.Name;
        EXPECT_TRUE(element_->Log.empty()) << c.Name;

        TGdkEventOwned fresh = c.Make();
        EXPECT_FALSE(c.Handle(form_, fresh.get())) << c.Name;
        EXPECT_EQ(fresh->any.send_event, 127) << c.Name;
        EXPECT_FALSE(element_->Log.empty()) << c.Name;
        // Whatever a handler adds to this count has to be taken off again by the time it returns.
        EXPECT_EQ(form_->InUseCount, 0) << c.Name;
    }
}

// GDK numbers the buttons left 1, middle 2, right 3, while the elements see left 1, right 2,
// middle 3. That is why the middle release is logged as b3 and the right press as b2.
TEST_F(FormInputTest, ButtonsArriveAsPressesAndReleasesOfTheirKind)
{
    struct TCase
    {
        const char* Name;
        GdkEventType Type;
        guint Button;
        std::vector<std::string> Log;
    };
    // The last two cases expect an empty log: a triple press and a button beyond the first three
    // are not dispatched. A double click arrives as a press with its flag set.
    const TCase cases[] = {
        {"left press", GDK_BUTTON_PRESS, 1, {"down 30,40 b1"}},
        {"double click", GDK_2BUTTON_PRESS, 1, {"down 30,40 b1 double"}},
        {"middle release", GDK_BUTTON_RELEASE, 2, {"up 30,40 b3"}},
        {"right press", GDK_BUTTON_PRESS, 3, {"down 30,40 b2"}},
        {"triple press", GDK_3BUTTON_PRESS, 1, {}},
        {"back button", GDK_BUTTON_PRESS, 8, {}},
    };
    for (const TCase& c : cases) {
        element_->Log.clear();
        // Root coordinates are rounded half to even: 130.5 -> 130.
        TGdkEventOwned e = ButtonEvent(c.Type, c.Button, 130.5, RootY(40));
        // The second argument tells a press from a release. The answer is false for dispatched and
        // ignored buttons alike, so the mark below is what distinguishes them.
        EXPECT_FALSE(form_->HandleButton(&e->button, c.Type != GDK_BUTTON_RELEASE)) << c.Name;
        EXPECT_EQ(element_->Log, c.Log) << c.Name;
        // Unhandled events stay unmarked for the next handler.
        EXPECT_EQ(e->button.send_event == 127, !c.Log.empty()) << c.Name;
    }
    // The last dispatched press is the right one. The triple press and the back button come after
    // it and must leave the target as it is.
    EXPECT_EQ(form_->MouseDownTarget, element_) << "the last dispatched press";
}

TEST_F(FormInputTest, CaptionAndEdgePressesStartWindowDrags)
{
    // An element over the caption that declares itself caption, as title
    // labels do.
    auto* title = AddElement<TInputElement>(form_);
    // Covers the whole caption, so the press at (40, 10) lies on this element. Its empty log then
    // shows that the form kept the press to itself, not that nothing was there.
    title->SetBounds(TRect{0, 0, 200, 20});
    title->HitCode = hcCaption;
    struct TCase
    {
        const char* Name;
        TPoint At;
        guint Button;
        // Expected answer of HandleButton: true when the press has started a window drag, false
        // otherwise.
        bool Answer;
        std::string Drag, Down;
    };
    // Drag positions are the form point plus the window's corner: (40, 10) gives 140,60 and (195,
    // 95) gives 295,145. The right button on the caption is still reported as a caption press but
    // starts no drag.
    const TCase cases[] = {
        {"left on caption", {40, 10}, 1, true, "move b1 140,60 t77", "40,10 b1 caption"},
        {"right on caption", {40, 10}, 3, false, "", "40,10 b2 caption"},
        {"left on the corner", {195, 95}, 1, true, "resize e7 b1 295,145", "195,95 b1 caption"},
        {"left in the client", {150, 50}, 1, false, "", "150,50 b1"},
    };
    for (const TCase& c : cases) {
        form_->Drags.clear();
        form_->Downs.clear();
        title->Log.clear();
        TGdkEventOwned e = ButtonEvent(GDK_BUTTON_PRESS, c.Button, RootX(c.At.X), RootY(c.At.Y));
        EXPECT_EQ(form_->HandleButton(&e->button, true), c.Answer) << c.Name;
        EXPECT_EQ(form_->Drags,
                  c.Drag.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Drag})
            << c.Name;
        // One entry per press, also when a drag starts: HandleMouseDown is told about the press in
        // addition to the drag, not instead of it.
        EXPECT_EQ(form_->Downs, std::vector<std::string>{c.Down}) << c.Name;
        EXPECT_TRUE(title->Log.empty()) << c.Name << ": no element gets a caption press";
    }
}

TEST_F(FormInputTest, WheelDeltasFromSmoothAndDiscreteScrolling)
{
    struct TCase
    {
        const char* Name;
        GdkScrollDirection Direction;
        double Dx, Dy;
        std::string Log;
    };
    // The larger delta by size picks the axis, and a tie goes to vertical: 2.6 against 1.0 is
    // horizontal and rounds to 3, while 1.0 against -1.0 gives vertical -1. Halves round to even,
    // so 2.5 becomes 2. A delta that rounds to 0 is still delivered. Up and left count as -1, down
    // and right as 1.
    const TCase cases[] = {
        {"smooth below a half", GDK_SCROLL_SMOOTH, 0.4, 0.4, "wheel v 0"},
        {"smooth mostly sideways", GDK_SCROLL_SMOOTH, 2.6, 1.0, "wheel h 3"},
        {"smooth tie", GDK_SCROLL_SMOOTH, 1.0, -1.0, "wheel v -1"},
        {"smooth half to even", GDK_SCROLL_SMOOTH, 0.0, 2.5, "wheel v 2"},
        {"notch up", GDK_SCROLL_UP, 0, 0, "wheel v -1"},
        {"notch down", GDK_SCROLL_DOWN, 0, 0, "wheel v 1"},
        {"notch left", GDK_SCROLL_LEFT, 0, 0, "wheel h -1"},
        {"notch right", GDK_SCROLL_RIGHT, 0, 0, "wheel h 1"},
    };
    for (const TCase& c : cases) {
        element_->Log.clear();
        TGdkEventOwned e = ScrollEvent(c.Direction, c.Dx, c.Dy, RootX(30), RootY(40));
        EXPECT_FALSE(form_->HandleScroll(&e->scroll)) << c.Name;
        // The wheel is followed by a move so that hover follows the content.
        EXPECT_EQ(element_->Log, (std::vector<std::string>{c.Log, "move 30,40 b0"})) << c.Name;
    }
    element_->Log.clear();
    // The point lies beside the element, so neither the wheel nor the move that follows it may
    // arrive there.
    TGdkEventOwned outside = ScrollEvent(GDK_SCROLL_DOWN, 0, 0, RootX(150), RootY(90));
    form_->HandleScroll(&outside->scroll);
    EXPECT_TRUE(element_->Log.empty());
}

// Covers the order of one key press: its characters, then its command if it has one, then the raw
// event.
TEST_F(FormInputTest, KeysGiveCharactersCommandsAndTheRawEvent)
{
    form_->SetFocusedElement(element_);
    struct TCase
    {
        const char* Name;
        guint Keyval, State;
        const char* Text;
        std::vector<std::string> Log;
    };
    // Space gives both a character and a command, a letter just a character. The four UTF-8 bytes
    // of the third case are one character outside the basic plane and arrive as the surrogate pair
    // 55357, 56832. Escape carries the control character 0x1B as its text, which must not come
    // through as a character.
    const TCase cases[] = {
        {"space", GDK_KEY_space, 0, " ", {"char 32", "key 25", "raw"}},
        {"letter", GDK_KEY_a, 0, "a", {"char 97", "raw"}},
        {"two units", GDK_KEY_a, 0, "\xF0\x9F\x98\x80", {"char 55357", "char 56832", "raw"}},
        {"escape", GDK_KEY_Escape, 0, "\x1B", {"key 24", "raw"}},
        {"page down", GDK_KEY_Page_Down, 0, "", {"key 28", "raw"}},
    };
    for (const TCase& c : cases) {
        element_->Log.clear();
        Type(c.Keyval, c.Text, c.State);
        EXPECT_EQ(element_->Log, c.Log) << c.Name;
    }
    element_->Log.clear();
    // The state differs from that of the presses above, so the check on the shift state shows that
    // a release updates the modifiers too.
    TGdkEventOwned release = KeyEvent(false, GDK_KEY_a, GDK_SHIFT_MASK | GDK_CONTROL_MASK, "a");
    form_->HandleKey(&release->key, false);
    EXPECT_EQ(element_->Log, std::vector<std::string>{"raw"}) << "a release only goes raw";
    EXPECT_EQ(app_->GetShiftState(), ssShift | ssCtrl);
}

TEST_F(FormInputTest, AKeyOnALockedFormReachesNothing)
{
    form_->SetFocusedElement(element_);
    TForm* lock = MakeForm<TInputForm>(form_);
    // Setting this pointer is enough to lock the form; the lock form itself is not shown here.
    form_->LockForm = lock;
    // Space normally gives a character, a command and a raw event, so an empty log rules out all
    // three. The Alt mask is there for the shift state check.
    Type(GDK_KEY_space, " ", GDK_MOD1_MASK);
    EXPECT_TRUE(element_->Log.empty());
    EXPECT_EQ(app_->GetShiftState(), ssAlt) << "the modifiers are still recorded";
    // Nor does the mouse while the lock holds.
    Press(30, 40);
    EXPECT_TRUE(element_->Log.empty());
    // The test set the pointer directly, so it also takes it back before it ends.
    form_->LockForm = nullptr;
}

TEST_F(FormInputTest, ChildFormsSeeTheOwnersKeysAndWheelFirst)
{
    form_->SetFocusedElement(element_);
    auto* child = static_cast<TInputForm*>(MakeForm<TInputForm>(form_));
    // Offers go to showing child forms, so the child has to be shown first; the end of this test
    // checks the opposite.
    child->ShowNormal();

    // A command the child consumes reaches neither the element nor the raw
    // handler; one it passes on reaches both.
    child->ConsumeKeys = true;
    Type(GDK_KEY_Escape, "\x1B");
    EXPECT_EQ(child->PopupKeys, std::vector<TKeyCommand>{kcEscape});
    EXPECT_TRUE(element_->Log.empty());
    child->ConsumeKeys = false;
    // The same key again, now declined by the child. It is recorded in PopupKeys a second time,
    // which is why that list is cleared before the last check.
    Type(GDK_KEY_Escape, "\x1B");
    EXPECT_EQ(element_->Log, (std::vector<std::string>{"key 24", "raw"}));

    // An open popup drops the owner's wheel after offering it.
    child->Popup = true;
    element_->Log.clear();
    TGdkEventOwned wheel = ScrollEvent(GDK_SCROLL_DOWN, 0, 0, RootX(30), RootY(40));
    form_->HandleScroll(&wheel->scroll);
    // The child answered false to the offer, and the element still gets nothing: being an open
    // popup is what stops the wheel.
    EXPECT_EQ(child->PopupWheels, 1);
    EXPECT_TRUE(element_->Log.empty());

    // A hint is hidden by it and the wheel goes on.
    child->Popup = false;
    // Popup is switched off before Hint goes on, so that the rule for hints is seen without the
    // one for popups.
    child->Hint = true;
    TGdkEventOwned again = ScrollEvent(GDK_SCROLL_DOWN, 0, 0, RootX(30), RootY(40));
    form_->HandleScroll(&again->scroll);
    EXPECT_EQ(child->FormState, fsHidden);
    EXPECT_FALSE(element_->Log.empty());
    // Looks at the first entry alone, since a wheel is followed by a move in the log.
    EXPECT_EQ(element_->Log.front(), "wheel v 1");

    // A hidden child is not offered anything.
    child->PopupKeys.clear();
    // The child is hidden because the wheel above hid it as a hint, so this check depends on
    // running after that step.
    Type(GDK_KEY_Escape, "\x1B");
    EXPECT_TRUE(child->PopupKeys.empty());
}

// A motion sets three things together: the form's hovered element, the application's hinted
// element and the cursor. Caption and resize corner belong to the window frame, so there the hover
// is cleared and the cursor comes from the hit code.
TEST_F(FormInputTest, HoverCursorAndHintFollowTheMotion)
{
    element_->Cursor = crIBeam;
    struct TCase
    {
        const char* Name;
        TPoint At;
        TVisualElement* Hovered;
        TCursor Cursor;
    };
    // crDefault shows as the arrow.
    const TCase cases[] = {
        {"over the element", {30, 40}, element_, crIBeam},
        {"over the form", {150, 60}, form_, crArrow},
        {"back over the element", {30, 40}, element_, crIBeam},
        {"the caption clears the hover", {30, 10}, nullptr, crArrow},
        {"the corner", {195, 95}, nullptr, crSizeNWSE},
    };
    for (const TCase& c : cases) {
        // The mask says the right button is held, which reaches the element as b2 in its move
        // entries.
        TGdkEventOwned e = MotionEvent(RootX(c.At.X), RootY(c.At.Y), GDK_BUTTON3_MASK);
        form_->HandleMotion(&e->motion);
        EXPECT_EQ(form_->HoveredElement, c.Hovered) << c.Name;
        EXPECT_EQ(app_->HintedElement, c.Hovered) << c.Name;
        EXPECT_EQ(app_->PendingCursor(), c.Cursor) << c.Name;
        // The form's window shows it.
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form_->Window));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(gdk_window_get_cursor(window), app_->Cursors().CursorOrNone(c.Cursor)) << c.Name;
    }
    // Five motions but two entries: those over the form, the caption and the corner do not reach
    // the element.
    EXPECT_EQ(element_->Log, (std::vector<std::string>{"move 30,40 b2", "move 30,40 b2"}));

    // A nil hover from another form leaves this form's hinted element.
    TGdkEventOwned over = MotionEvent(RootX(30), RootY(40));
    form_->HandleMotion(&over->motion);
    TForm* other = MakeForm<TInputForm>();
    // The hint belongs to the application and is shared by all forms. A form that clears its own
    // hover may drop the hint only if it was the one that set it.
    other->SetHoveredElement(nullptr);
    EXPECT_EQ(app_->HintedElement, element_);
    // This is the form whose element is hinted, so leaving it does clear the hint.
    form_->HandleMouseLeave();
    EXPECT_EQ(app_->HintedElement, nullptr);
}

// The application's cursor goes to the windows of all open forms, not just the one under the
// pointer. Counting the sets as well as reading the cursor reveals a repeated set that would leave
// the same picture.
TEST_F(FormInputTest, TheCursorReachesEveryOpenWindowOnceAndLeavesClosedOnes)
{
    element_->Cursor = crIBeam;
    TForm* other = MakeForm<TInputForm>();
    other->ShowNormal();
    TForm* closed = MakeForm<TInputForm>();
    closed->ShowNormal();
    // Release marks the form as closed, but its GdkWindow is still there, so the window can be
    // watched for cursor changes it should not get.
    closed->Release();
    ASSERT_TRUE(closed->Closed);

    // Each gdk_window_set_cursor on a window is counted.
    struct TWatched
    {
        GdkWindow* Window;
        int Sets = 0;
    };
    TWatched watched[] = {{gtk_widget_get_window(GTK_WIDGET(form_->Window))},
                          {gtk_widget_get_window(GTK_WIDGET(other->Window))},
                          {gtk_widget_get_window(GTK_WIDGET(closed->Window))}};
    // Taken by reference because the signal handler keeps the address of Sets. The array must stay
    // in place until the handlers are disconnected at the end.
    for (TWatched& w : watched) {
        ASSERT_NE(w.Window, nullptr);
        g_signal_connect(
            w.Window, "notify::cursor",
            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer sets) { ++*static_cast<int*>(sets); }), &w.Sets);
    }
    // Remembered before any motion, since the closed window is expected to keep whatever cursor it
    // had.
    GdkCursor* const closedCursor = gdk_window_get_cursor(watched[2].Window);
    // Checks the two open windows against the cursor and the closed one against its old state. The
    // number of sets is the running total since the handlers were connected, not the count since
    // the previous call.
    auto expectShown = [&](TCursor cursor, int sets, const char* name) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(gdk_window_get_cursor(watched[i].Window), app_->Cursors().CursorOrNone(cursor)) << name;
            EXPECT_EQ(watched[i].Sets, sets) << name << " window " << i;
        }
        EXPECT_EQ(gdk_window_get_cursor(watched[2].Window), closedCursor) << name << ": the closed form";
        EXPECT_EQ(watched[2].Sets, 0) << name;
    };

    TGdkEventOwned over = MotionEvent(RootX(30), RootY(40));
    form_->HandleMotion(&over->motion);
    expectShown(crIBeam, 1, "over the element");
    // A different point on the same element, so the wanted cursor stays the same. Neither this
    // motion nor the direct request after it may touch the windows: the total stays at 1.
    TGdkEventOwned again = MotionEvent(RootX(31), RootY(41));
    form_->HandleMotion(&again->motion);
    app_->SetCursorShape(crIBeam);
    expectShown(crIBeam, 1, "the same cursor again");
    TGdkEventOwned corner = MotionEvent(RootX(195), RootY(95));
    form_->HandleMotion(&corner->motion);
    expectShown(crSizeNWSE, 2, "over the resize corner");
    // crNoChange is a request to leave the cursor alone, so the sizing cursor remains and the
    // total stays at 2.
    app_->SetCursorShape(crNoChange);
    expectShown(crSizeNWSE, 2, "no change");

    // The handlers point into a local array, while the windows live on. A cursor change after this
    // function returns would otherwise write to a stack slot that is gone.
    for (TWatched& w : watched)
        g_signal_handlers_disconnect_matched(w.Window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &w.Sets);
}

// During a capture the element gets moves, presses and releases from anywhere on the form, still
// in form coordinates. The hover does not follow the capture: it stays empty while the pointer is
// off the element.
TEST_F(FormInputTest, ACapturedElementGetsTheMouseWherever)
{
    form_->SetMouseCapture(element_);
    // The capture also takes the GTK grab for the form's window, and clearing the capture has to
    // give it back.
    EXPECT_EQ(gtk_grab_get_current(), GTK_WIDGET(form_->Window));
    TGdkEventOwned move = MotionEvent(RootX(150), RootY(60));
    form_->HandleMotion(&move->motion);
    EXPECT_EQ(form_->HoveredElement, nullptr) << "outside the captured element";
    Press(150, 60);
    TGdkEventOwned up = ButtonEvent(GDK_BUTTON_RELEASE, 1, RootX(160), RootY(60));
    form_->HandleButton(&up->button, false);
    EXPECT_EQ(element_->Log, (std::vector<std::string>{"move 150,60 b0", "down 150,60 b1", "up 160,60 b1"}));

    form_->SetMouseCapture(nullptr);
    EXPECT_EQ(gtk_grab_get_current(), nullptr);
    element_->Log.clear();
    // The same point that reached the element during the capture now misses it.
    Press(150, 60);
    EXPECT_TRUE(element_->Log.empty());
}

TEST_F(FormInputTest, APressElsewhereDropsTheFocusUnlessTheFocusedElementKeepsIt)
{
    auto* inner = AddElement<TInputElement>(element_);
    // Inside the focused element, so the press at (35, 45) lands on this child and not on the
    // focused element itself.
    inner->SetBounds(TRect{30, 40, 40, 50});
    auto* other = AddElement<TInputElement>(form_);
    // Ends at y = 80, so (150, 50) hits it while (150, 90) falls through to the form.
    other->SetBounds(TRect{130, 30, 180, 80});
    struct TCase
    {
        const char* Name;
        bool Releases;
        TPoint At;
        bool Keeps;
    };
    const TCase cases[] = {
        {"another element", true, {150, 50}, false},
        {"the form itself", true, {150, 90}, false},
        {"a child of the focused element", true, {35, 45}, true},
        {"an element that keeps its focus", false, {150, 50}, true},
    };
    for (const TCase& c : cases) {
        element_->ReleasesFocus = c.Releases;
        // Set anew for each case, because the cases before may have dropped it.
        form_->SetFocusedElement(element_);
        Press(c.At.X, c.At.Y);
        EXPECT_EQ(form_->FocusedElement, c.Keeps ? element_ : nullptr) << c.Name;
    }
    // The element under the press may take the focus itself.
    other->FocusOnPress = true;
    // The last case left the focused element keeping its focus, so it is the pressed element's own
    // request that moves the focus here.
    Press(150, 50);
    EXPECT_EQ(form_->FocusedElement, other);
}

// The walk is depth first: the element, then b inside the group, then c. The group is passed over
// because it is no tab stop itself, but its children are still visited.
TEST_F(FormInputTest, TabWalksTheTabStopsInTreeOrderAndWraps)
{
    element_->TabStop = true;
    element_->Name = u"a";
    auto* group = AddAt(form_, TRect{0, 0, 10, 10});
    auto* b = AddElement<TInputElement>(group);
    b->TabStop = true;
    b->Name = u"b";
    // Sits between b and c in tree order and is a tab stop, so being hidden is the sole reason to
    // skip it.
    auto* hidden = AddElement<TInputElement>(group);
    hidden->TabStop = true;
    hidden->SetVisible(false);
    auto* c = AddElement<TInputElement>(form_);
    c->TabStop = true;
    c->Name = u"c";

    struct TStep
    {
        guint Keyval, State;
        TVisualElement* Focused;
    };
    // With no focus yet, the first Tab goes to the first stop. Shift+Tab arrives from GTK as its
    // own key value, ISO_Left_Tab, and walks backwards: from the first stop it wraps to c, then
    // reaches b.
    const TStep steps[] = {
        {GDK_KEY_Tab, 0, element_},
        {GDK_KEY_Tab, 0, b},
        {GDK_KEY_Tab, 0, c},        // past the hidden one
        {GDK_KEY_Tab, 0, element_}, // wraps through the form
        {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, c},
        {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, b},
    };
    int index = 0;
    for (const TStep& s : steps) {
        Type(s.Keyval, "", s.State);
        EXPECT_EQ(form_->FocusedElement, s.Focused) << "step " << index;
        ++index;
    }

    // A form with no tab stop answers False and keeps no focus.
    TForm* empty = MakeForm<TInputForm>();
    AddElement<TInputElement>(empty);
    // The last step left Shift recorded in the application. KeyDown is called directly below, with
    // no event to refresh the modifiers, so they are reset by hand.
    app_->SetShiftState(0);
    EXPECT_FALSE(empty->KeyDown(kcTab));
    EXPECT_EQ(empty->FocusedElement, nullptr);
}

// Ctrl+Tab is offered from the focused element upwards until one answers that it wants it, and
// that one gets the command and the focus. Here the field declines and its panel accepts.
TEST_F(FormInputTest, CtrlTabGoesToTheFirstTakerUpTheParents)
{
    auto* panel = AddElement<TInputElement>(form_);
    panel->TabStop = true;
    panel->CtrlTab = true;
    auto* field = AddElement<TInputElement>(panel);
    form_->SetFocusedElement(field);
    EXPECT_TRUE(form_->KeyDown(kcCtrlTab));
    // The panel's KeyDown passes the command back to the form, which does
    // not start the offer again.
    EXPECT_EQ(panel->Log, std::vector<std::string>{"key 6"});
    EXPECT_EQ(form_->FocusedElement, panel);

    // Without a focused element the walk goes through the tree from the form.
    form_->SetFocusedElement(nullptr);
    panel->Log.clear();
    Type(GDK_KEY_Tab, "", GDK_CONTROL_MASK);
    // The raw event goes to the element that has the focus by then.
    EXPECT_EQ(panel->Log, (std::vector<std::string>{"key 6", "raw"}));
    EXPECT_EQ(form_->FocusedElement, panel);

    // With no taker left the command is reported as unhandled, although the panel still has the
    // focus.
    panel->CtrlTab = false;
    EXPECT_FALSE(form_->KeyDown(kcCtrlTab));
}

TEST_F(FormInputTest, EscapeAndEnterCloseOnlyAModalFormWithTheirFlag)
{
    std::vector<int32_t> closes;
    // The handler gets the close result by reference: 3 for Escape and 2 for Enter. Writing 0
    // cancels the close, so the same form can serve all the cases.
    form_->OnClose = [&](TForm*, int32_t& result) {
        closes.push_back(result);
        result = 0; // keeps the form open
    };
    struct TCase
    {
        const char* Name;
        bool Modal;
        uint32_t Flags;
        TKeyCommand Command;
        int32_t Closed; // 0: not closed
    };
    // The close needs both the flag for that key and a modal form. The last two cases take away
    // one of these conditions at a time.
    const TCase cases[] = {
        {"escape on a modal form", true, wfEscapeCloses, kcEscape, 3},
        {"enter on a modal form", true, wfEnterCloses, kcEnter, 2},
        {"escape without its flag", true, wfEnterCloses, kcEscape, 0},
        {"escape on a plain form", false, wfEscapeCloses | wfEnterCloses, kcEscape, 0},
    };
    for (const TCase& c : cases) {
        closes.clear();
        form_->Flags = c.Flags;
        if (c.Modal)
            app_->PushModal(form_);
        // The answer is true as soon as the key has led to a close request, even though OnClose
        // then cancels it.
        EXPECT_EQ(form_->KeyDown(c.Command), c.Closed != 0) << c.Name;
        EXPECT_EQ(closes, c.Closed ? std::vector<int32_t>{c.Closed} : std::vector<int32_t>{}) << c.Name;
        if (c.Modal)
            app_->PopModal();
    }

    // A lock form closes the same way, through the focused element's keys.
    auto* lock = static_cast<TInputForm*>(MakeForm<TInputForm>(form_));
    lock->Flags = wfEscapeCloses;
    form_->LockForm = lock;
    // A value that neither key produces, so the check below also proves that OnClose was called.
    int32_t lockResult = -1;
    lock->OnClose = [&](TForm*, int32_t& result) {
        lockResult = result;
        result = 0;
    };
    // The field has the focus, so Escape first goes to its KeyDown, which passes it on through the
    // base class to the form. The lock form is not on the modal stack; being the LockForm of its
    // owner is enough.
    auto* field = AddElement<TInputElement>(lock);
    lock->SetFocusedElement(field);
    TGdkEventOwned e = KeyEvent(true, GDK_KEY_Escape, 0, "\x1B");
    lock->HandleKey(&e->key, true);
    EXPECT_EQ(lockResult, 3);
    form_->LockForm = nullptr;
}

// While a modal form is on the stack, input is for that form and its child forms. The same rule is
// checked twice: through CanReceiveInput and through a real press on the blocked form.
TEST_F(FormInputTest, ModalFormsTakeTheInputOfOtherForms)
{
    TForm* modal = MakeForm<TInputForm>();
    TForm* child = MakeForm<TInputForm>(modal);
    struct TCase
    {
        const char* Name;
        TForm* Modal;
        TForm* Asking;
        bool Receives;
    };
    const TCase cases[] = {
        {"no modal form", nullptr, form_, true},
        {"another modal form", modal, form_, false},
        {"the modal form", modal, modal, true},
        {"a child of the modal form", modal, child, true},
    };
    for (const TCase& c : cases) {
        if (c.Modal)
            app_->PushModal(c.Modal);
        EXPECT_EQ(c.Asking->CanReceiveInput(), c.Receives) << c.Name;
        // The press needs an element to log it, and of the forms asked here form_ is the one that
        // has it.
        if (c.Asking == form_) {
            element_->Log.clear();
            Press(30, 40);
            EXPECT_EQ(element_->Log.empty(), !c.Receives) << c.Name;
        }
        if (c.Modal)
            app_->PopModal();
    }
    // A shadow-state form always receives.
    app_->PushModal(modal);
    // Set by hand while another form is modal, so the answer below comes from the state and not
    // from an empty modal stack.
    form_->FormState = fsShadowActVisible;
    EXPECT_TRUE(form_->CanReceiveInput());
    form_->FormState = fsHidden;
    app_->PopModal();
}

TEST_F(FormInputTest, ChildFormsCoverTheirWindowLessTheShadow)
{
    // These are margin widths, not a rectangle: 10 pixels on each side. The child's window from
    // (400, 300) to (500, 400) therefore covers (410, 310) to (490, 390), and x = 405 falls in the
    // shadow.
    shared_->ShadowMargins.Rect = TRectD{10, 10, 10, 10};
    auto* child = static_cast<TInputForm*>(MakeForm<TInputForm>(form_));
    child->ShowNormal();
    child->WindowMoved(TPoint{400, 300}, TPoint{500, 400});
    struct TCase
    {
        const char* Name;
        TPoint At;
        bool Hint, Covers;
    };
    const TCase cases[] = {
        {"inside", {450, 350}, false, true},
        {"in the shadow", {405, 350}, false, false},
        {"outside", {520, 350}, false, false},
        {"a hint form", {450, 350}, true, false},
    };
    for (const TCase& c : cases) {
        // The same point is covered or not depending on this flag alone: a hint form does not
        // count as covering what lies below it.
        child->Hint = c.Hint;
        EXPECT_EQ(form_->ChildFormsCover(c.At), c.Covers) << c.Name;
    }
    child->Hint = false;
    child->Hide();
    EXPECT_FALSE(form_->ChildFormsCover(TPoint{450, 350})) << "a hidden child";
}

TEST_F(FormInputTest, TheEditCommandsHaveShortcutTexts)
{
    struct TCase
    {
        TKeyCommand Command;
        const char16_t* Text;
    };
    const TCase cases[] = {
        {kcCut, u"Ctrl+X"},       {kcCopy, u"Ctrl+C"}, {kcPaste, u"Ctrl+V"},
        {kcSelectAll, u"Ctrl+A"}, {kcUndo, u""},       {kcNone, u""},
    };
    // One side is wrapped in a std::u16string so that the texts are compared by content and not as
    // pointers.
    for (const TCase& c : cases)
        EXPECT_EQ(std::u16string(KeyCommandShortcutText(c.Command)), c.Text) << c.Command;
}

TEST_F(FormInputTest, RealMotionAndWheelFromTheDisplayReachTheElement)
{
    // The shell answers 0 when the tool is found. Without it the test is skipped, not failed.
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    // The pointer is a real one in this test, so the X window itself has to stand at the place the
    // coordinates below assume.
    form_->SetWindowRect(TPoint{100, 50}, TPoint{300, 150}, true);
    // Runs the GLib main loop without blocking, draining what is pending and then sleeping 10 ms,
    // until the condition holds or the time is up. The condition is asked once more at the end, so
    // one that came true in the last round still counts.
    auto runUntil = [](const std::function<bool()>& done) {
        // An upper bound for a loaded machine, not a timing check.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    // Waits for the window and for the form's own Left and Top. The form point is worked out from
    // the latter, so moving the pointer too early could give other coordinates in the log.
    ASSERT_TRUE(runUntil([&] {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(form_->Window));
        int x = 0, y = 0;
        if (w)
            gdk_window_get_origin(w, &x, &y);
        return w && gdk_window_is_viewable(w) && x == 100 && y == 50 && gdk_window_get_width(w) == 200 &&
               gdk_window_get_height(w) == 100 && form_->Left == 100 && form_->Top == 50;
    })) << "the window is not mapped at its place";

    // Searches the whole log, as a real display may deliver moves or repeats beyond the ones asked
    // for.
    auto hasEntry = [&](const std::string& text) {
        for (const std::string& line : element_->Log)
            if (line == text)
                return true;
        return false;
    };
    // Coming in from outside gives an enter event; the moves inside follow.
    bool entered = false;
    // Watches for the enter event beside the form's own handling. Returning FALSE lets the event
    // go on to the other handlers.
    const gulong enterHandler =
        g_signal_connect(form_->Window, "enter-notify-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) -> gboolean {
                             *static_cast<bool*>(flag) = true;
                             return FALSE;
                         }),
                         &entered);
    ASSERT_EQ(std::system("xdotool mousemove 140 100"), 0);
    EXPECT_TRUE(runUntil([&] { return entered; }));
    // The handler writes to a local flag, so it is removed as soon as the wait is over.
    g_signal_handler_disconnect(form_->Window, enterHandler);
    // Screen (150, 105) less the window corner (100, 50) is form point (50, 55), which lies on the
    // element. The next move works the same way: (145, 102) gives (45, 52).
    ASSERT_EQ(std::system("xdotool mousemove 150 105"), 0);
    EXPECT_TRUE(runUntil([&] { return hasEntry("move 50,55 b0"); }));
    // Later moves keep coming.
    ASSERT_EQ(std::system("xdotool mousemove 145 102"), 0);
    EXPECT_TRUE(runUntil([&] { return hasEntry("move 45,52 b0"); }));
    // On X11 button 5 is the wheel turned down one notch, which GDK delivers as a scroll event and
    // not as a button press.
    ASSERT_EQ(std::system("xdotool click 5"), 0);
    EXPECT_TRUE(runUntil([&] { return hasEntry("wheel v 1"); }));
    EXPECT_EQ(form_->HoveredElement, element_);
}
