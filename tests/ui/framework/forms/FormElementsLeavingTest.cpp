// Elements that leave a form, detached or moved into another form's tree:
// the form and the application keep nothing of them, so the next form tick,
// key press and application tick never reach freed memory (the test program
// runs under AddressSanitizer).
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/GdkEventOwned.h"
#include "tests/ui/framework/forms/ClientAreaForm.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>

using namespace qs_test;

namespace {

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

class FormElementsLeavingTest : public FormFixture
{
protected:
    // A shown form with a box holding a leaf that is busy in every way the
    // form and the application can point at an element: ticking, focus,
    // hover and hint, capture, the press target, the moved list and the
    // realign stack.
    void SetUp() override
    {
        FormFixture::SetUp();
        form_ = ShownForm(100);
        box_ = AddElement<TBusyElement>(form_);
        leaf_ = AddElement<TBusyElement>(box_);
        box_->SetBounds(TRect{10, 10, 110, 90});
        leaf_->SetBounds(TRect{20, 20, 80, 60});
        leaf_->StartTicking();
        box_->StartTicking();
        form_->SetFocusedElement(leaf_);
        MoveTo(form_, 30, 30);
        form_->SetMouseCapture(leaf_);
        form_->MouseDownTarget = leaf_;
        form_->BeginMoveBoundsRel();
        leaf_->SetBounds(TRect{21, 20, 81, 60});
        leaf_->RealignPending = true;
        form_->PushRealignState();
        ASSERT_EQ(form_->FocusedElement, leaf_);
        ASSERT_EQ(form_->HoveredElement, leaf_);
        ASSERT_EQ(app_->HintedElement, leaf_);
        ASSERT_EQ(form_->CapturedElement, leaf_);
        ASSERT_EQ(form_->MovedElements, (TVisualElementDynArray{leaf_}));
        ASSERT_EQ(form_->RealignStack.size(), 1u);
        ASSERT_EQ(form_->RealignStack[0].Elements, (TVisualElementDynArray{leaf_}));
        ASSERT_EQ(form_->TickElements.size(), 2u);
    }

    // A shown form at (left, 50), 200 x 100.
    TClientAreaForm* ShownForm(int32_t left)
    {
        TClientAreaForm* form = MakeForm<TClientAreaForm>();
        form->ShowNormal();
        form->WindowMoved(TPoint{left, 50}, TPoint{left + 200, 150});
        return form;
    }

    void MoveTo(TForm* form, int32_t x, int32_t y)
    {
        TGdkEventOwned e(gdk_event_new(GDK_MOTION_NOTIFY));
        e->motion.x_root = form->Left + x;
        e->motion.y_root = form->Top + y;
        form->HandleMotion(&e->motion);
    }

    void PressTab(TForm* form)
    {
        TGdkEventOwned e(gdk_event_new(GDK_KEY_PRESS));
        e->key.keyval = GDK_KEY_Tab;
        e->key.string = g_strdup("\t");
        e->key.length = 1;
        form->HandleKey(&e->key, true);
    }

    // The form holds nothing of the box or the leaf.
    void ExpectForgotten(const char* name)
    {
        for (TVisualElement* e : {static_cast<TVisualElement*>(box_), static_cast<TVisualElement*>(leaf_)}) {
            EXPECT_EQ(IndexOfElement(form_->TickElements, e), -1) << name;
            EXPECT_NE(form_->FocusedElement, e) << name;
            EXPECT_NE(form_->HoveredElement, e) << name;
            EXPECT_NE(form_->CapturedElement, e) << name;
            EXPECT_NE(form_->MouseDownTarget, e) << name;
            EXPECT_NE(app_->HintedElement, e) << name;
            EXPECT_EQ(IndexOfElement(form_->MovedElements, e), -1) << name;
            EXPECT_FALSE(e->InMovedList) << name;
            EXPECT_EQ(IndexOfElement(form_->RealignStack[0].Elements, e), -1) << name;
        }
    }

    // The form's bookkeeping ends, it ticks, takes a key and the pointer,
    // and the application ticks.
    void RunFormAndApplication()
    {
        form_->PopRealignState();
        form_->EndMoveBoundsRel();
        form_->TickEffects();
        PressTab(form_);
        MoveTo(form_, 30, 30);
        app_->RestartHoverTimer();
        app_->Tick(true);
    }

    TClientAreaForm* form_ = nullptr;
    TBusyElement* box_ = nullptr;
    TBusyElement* leaf_ = nullptr;
};

TEST_F(FormElementsLeavingTest, ADetachedAndFreedSubtreeLeavesNothingBehind)
{
    box_->SetParent(nullptr);
    ExpectForgotten("detached");
    EXPECT_EQ(leaf_->OwnerForm, nullptr);
    Free(box_);

    RunFormAndApplication();
    EXPECT_EQ(form_->HoveredElement, form_) << "the pointer now rests on the form itself";
    EXPECT_EQ(form_->CapturedElement, nullptr);
}

TEST_F(FormElementsLeavingTest, AnElementMovedIntoAnotherFormLeavesNothingInTheOldOneAndTicksThere)
{
    TClientAreaForm* other = ShownForm(400);
    box_->SetParent(other);
    ExpectForgotten("moved");
    EXPECT_EQ(leaf_->OwnerForm, other);
    // It goes on ticking in its new form, and only there.
    const int ticks = leaf_->Ticks;
    other->TickEffects();
    EXPECT_EQ(leaf_->Ticks, ticks + 1);
    form_->TickEffects();
    EXPECT_EQ(leaf_->Ticks, ticks + 1);

    // Freed in its new form: that form forgets it in turn.
    other->SetFocusedElement(leaf_);
    MoveTo(other, 30, 30);
    ASSERT_EQ(other->HoveredElement, leaf_);
    Free(box_);
    EXPECT_EQ(other->FocusedElement, nullptr);
    EXPECT_EQ(other->HoveredElement, nullptr);
    EXPECT_TRUE(other->TickElements.empty());

    RunFormAndApplication();
    other->TickEffects();
    PressTab(other);
}

TEST_F(FormElementsLeavingTest, MovingWithinTheFormKeepsFocusHoverAndTicking)
{
    TBusyElement* second = AddElement<TBusyElement>(form_);
    second->SetBounds(TRect{10, 10, 110, 90});
    leaf_->SetParent(second);
    EXPECT_EQ(form_->FocusedElement, leaf_);
    EXPECT_EQ(form_->HoveredElement, leaf_);
    EXPECT_EQ(app_->HintedElement, leaf_);
    EXPECT_EQ(IndexOfElement(form_->TickElements, leaf_), 0);
    RunFormAndApplication();
}

} // namespace
