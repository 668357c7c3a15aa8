// The dialog control takes the focus on a left press while it is a tab stop,
// and Tab moves through dialog controls.
#include "ui/widgets/dialogs/DialogControl.h"
#include "tests/ui/widgets/ButtonTestForm.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

using DialogControlTest = ButtonFormFixture;

TDialogControl* AddControl(TVisualElement* parent, const TRect& bounds)
{
    // release() gives up the owning pointer, so the control outlives this call and the caller has
    // to Free it or leave it with its parent.
    TDialogControl* control = New<TDialogControl>(parent).release();
    control->SetBounds(bounds);
    return control;
}

} // namespace

TEST_F(DialogControlTest, ALeftPressFocusesATabStop)
{
    struct TCase
    {
        const char* Name;
        guint Button;
        bool Enabled;
        bool Focused;
    };
    const TCase cases[] = {
        {"left press", 1, true, true},
        {"right press", 3, true, false},
        {"left press on a disabled control", 1, false, false},
    };
    for (const TCase& c : cases) {
        TDialogControl* control = AddControl(form_, TRect{10, 10, 60, 40});
        control->SetEnabled(c.Enabled);
        // Focus is cleared on each pass, so a focused control can only be the result of the press
        // that follows.
        form_->SetFocusedElement(nullptr);
        // (20, 20) lies inside the control's bounds, 10 to 60 across and 10 to 40 down.
        Move(20, 20);
        Press(20, 20, c.Button);
        Release(20, 20, c.Button);
        EXPECT_EQ(form_->FocusedElement == control, c.Focused) << c.Name;
        // The right-press case stays a tab stop yet gets no focus, so the button matters as well
        // as the tab stop.
        EXPECT_EQ(control->IsTabStop(), c.Enabled) << c.Name;
        // The next pass puts its control at the same bounds, so this one must be gone by then.
        Free(control);
    }
}

TEST_F(DialogControlTest, TabMovesThroughTheShowingControls)
{
    TDialogControl* first = AddControl(form_, TRect{10, 10, 60, 40});
    TDialogControl* hidden = AddControl(form_, TRect{10, 50, 60, 80});
    TDialogControl* last = AddControl(form_, TRect{10, 90, 60, 120});
    // The hidden control sits between the other two, so Tab from the first has to step over it.
    hidden->SetVisible(false);
    EXPECT_TRUE(first->IsDialogControl());
    EXPECT_TRUE(first->CanFocus());
    form_->SetFocusedElement(first);
    Key(GDK_KEY_Tab);
    EXPECT_EQ(form_->FocusedElement, last);
    // From the last control Tab wraps round to the first.
    Key(GDK_KEY_Tab);
    EXPECT_EQ(form_->FocusedElement, first);
}
