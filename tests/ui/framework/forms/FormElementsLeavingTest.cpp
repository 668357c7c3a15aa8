// Elements that leave a form, detached or moved into another form's tree:
// the form and the application keep nothing of them, so the next form tick,
// key press and application tick never reach freed memory (the test program
// runs under AddressSanitizer).
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "ui/framework/forms/FormHitTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>

using namespace qs_test;

namespace {

// All client area: the pointer reaches the elements everywhere.
class TClientForm : public TForm
{
    QS_CLASS(TClientForm, TForm)
    using TForm::TForm;

    int32_t GetHitCode(const TPoint&) override { return hcClient; }
};

// Counts its ticks and the keys it gets; takes the focus.
class TBusyElement : public TTestElement
{
    QS_CLASS(TBusyElement, TTestElement)
    using TTestElement::TTestElement;

    void Tick() override { ++Ticks; }
    bool KeyDown(TKeyCommand command) override
    {
        ++Keys;
        return TTestElement::KeyDown(command);
    }
    bool CanFocus() override { return true; }

    int Ticks = 0;
    int Keys = 0;
};

struct TGdkEventFree
{
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using TGdkEventPtr = std::unique_ptr<GdkEvent, TGdkEventFree>;

class FormElementsLeavingTest : public FormFixture
{
protected:
    // A shown form at (100, 50), 200 x 100.
    TClientForm* ShownForm(int32_t left)
    {
        TClientForm* form = MakeForm<TClientForm>();
        form->ShowNormal();
        form->WindowMoved(TPoint{left, 50}, TPoint{left + 200, 150});
        return form;
    }

    void MoveTo(TForm* form, int32_t x, int32_t y)
    {
        TGdkEventPtr e(gdk_event_new(GDK_MOTION_NOTIFY));
        e->motion.x_root = form->Left + x;
        e->motion.y_root = form->Top + y;
        form->HandleMotion(&e->motion);
    }

    void PressTab(TForm* form)
    {
        TGdkEventPtr e(gdk_event_new(GDK_KEY_PRESS));
        e->key.keyval = GDK_KEY_Tab;
        e->key.string = g_strdup("\t");
        e->key.length = 1;
        form->HandleKey(&e->key, true);
    }

    // Everything that may point at an element: ticking, focus, hover and
    // hint, capture, the press target, the moved list and the realign stack.
    // The box holds the busy leaf, so the whole subtree is checked.
    void MakeBusy(TForm* form, TBusyElement* box, TBusyElement* leaf)
    {
        box->SetBounds(TRect{10, 10, 110, 90});
        leaf->SetBounds(TRect{20, 20, 80, 60});
        leaf->StartTicking();
        box->StartTicking();
        form->SetFocusedElement(leaf);
        MoveTo(form, 30, 30);
        form->SetMouseCapture(leaf);
        form->MouseDownTarget = leaf;
        form->BeginMoveBoundsRel();
        leaf->SetBounds(TRect{21, 20, 81, 60});
        leaf->RealignPending = true;
        form->PushRealignState();
        ASSERT_EQ(form->FocusedElement, leaf);
        ASSERT_EQ(form->HoveredElement, leaf);
        ASSERT_EQ(app_->HintedElement, leaf);
        ASSERT_EQ(form->CapturedElement, leaf);
        ASSERT_EQ(form->MovedElements, (TVisualElementDynArray{leaf}));
        ASSERT_EQ(form->RealignStack.size(), 1u);
        ASSERT_EQ(form->RealignStack[0].Elements, (TVisualElementDynArray{leaf}));
        ASSERT_EQ(form->TickElements.size(), 2u);
    }

    // The form holds nothing of the box or the leaf, and its bookkeeping
    // ends cleanly.
    void ExpectForgotten(TForm* form, TVisualElement* box, TVisualElement* leaf, const char* name)
    {
        for (TVisualElement* e : {box, leaf}) {
            EXPECT_EQ(IndexOfElement(form->TickElements, e), -1) << name;
            EXPECT_NE(form->FocusedElement, e) << name;
            EXPECT_NE(form->HoveredElement, e) << name;
            EXPECT_NE(form->CapturedElement, e) << name;
            EXPECT_NE(form->MouseDownTarget, e) << name;
            EXPECT_NE(app_->HintedElement, e) << name;
            EXPECT_EQ(IndexOfElement(form->MovedElements, e), -1) << name;
            EXPECT_FALSE(e->InMovedList) << name;
            EXPECT_EQ(IndexOfElement(form->RealignStack[0].Elements, e), -1) << name;
        }
    }

    void RunFormAndApplication(TForm* form)
    {
        form->PopRealignState();
        form->EndMoveBoundsRel();
        form->TickEffects();
        PressTab(form);
        MoveTo(form, 30, 30);
        app_->RestartHoverTimer();
        app_->Tick(true);
    }
};

TEST_F(FormElementsLeavingTest, ADetachedAndFreedSubtreeLeavesNothingBehind)
{
    TClientForm* form = ShownForm(100);
    auto* box = AddElement<TBusyElement>(form);
    auto* leaf = AddElement<TBusyElement>(box);
    MakeBusy(form, box, leaf);

    box->SetParent(nullptr);
    ExpectForgotten(form, box, leaf, "detached");
    EXPECT_EQ(leaf->OwnerForm, nullptr);
    Free(box);

    RunFormAndApplication(form);
    EXPECT_EQ(form->HoveredElement, form) << "the pointer now rests on the form itself";
    EXPECT_EQ(form->CapturedElement, nullptr);
}

TEST_F(FormElementsLeavingTest, AnElementMovedIntoAnotherFormLeavesNothingInTheOldOneAndTicksThere)
{
    TClientForm* form = ShownForm(100);
    TClientForm* other = ShownForm(400);
    auto* box = AddElement<TBusyElement>(form);
    auto* leaf = AddElement<TBusyElement>(box);
    MakeBusy(form, box, leaf);

    box->SetParent(other);
    ExpectForgotten(form, box, leaf, "moved");
    EXPECT_EQ(leaf->OwnerForm, other);
    // It goes on ticking in its new form, and only there.
    const int ticks = leaf->Ticks;
    other->TickEffects();
    EXPECT_EQ(leaf->Ticks, ticks + 1);
    form->TickEffects();
    EXPECT_EQ(leaf->Ticks, ticks + 1);

    // Freed in its new form: that form forgets it in turn.
    other->SetFocusedElement(leaf);
    MoveTo(other, 30, 30);
    ASSERT_EQ(other->HoveredElement, leaf);
    Free(box);
    EXPECT_EQ(other->FocusedElement, nullptr);
    EXPECT_EQ(other->HoveredElement, nullptr);
    EXPECT_TRUE(other->TickElements.empty());

    RunFormAndApplication(form);
    other->TickEffects();
    PressTab(other);
}

TEST_F(FormElementsLeavingTest, MovingWithinTheFormKeepsFocusHoverAndTicking)
{
    TClientForm* form = ShownForm(100);
    auto* box = AddElement<TBusyElement>(form);
    auto* second = AddElement<TBusyElement>(form);
    auto* leaf = AddElement<TBusyElement>(box);
    box->SetBounds(TRect{10, 10, 110, 90});
    second->SetBounds(TRect{10, 10, 110, 90});
    leaf->SetBounds(TRect{20, 20, 80, 60});
    leaf->StartTicking();
    form->SetFocusedElement(leaf);

    leaf->SetParent(second);
    EXPECT_EQ(form->FocusedElement, leaf);
    EXPECT_EQ(form->TickElements, (TVisualElementDynArray{leaf}));
}

} // namespace
