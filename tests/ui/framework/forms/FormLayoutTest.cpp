// The form's side of the anchor layout: its realign level while a pass runs,
// the unbalanced end, and a realign nested in a saved realign state (as a
// modal loop started from inside a layout runs its own).
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "ui/framework/elements/Anchors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qs_test;

namespace {

class FormLayoutTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        form_ = MakeForm();
    }

    bool LoggedError(const std::string& text) { return LoggedCount(ltError, text) > 0; }

    TForm* form_ = nullptr;
};

// Runs a hook whenever its bounds change.
class THookElement : public TTestElement
{
    QS_CLASS(THookElement, TTestElement)
    using TTestElement::TTestElement;
    void SetBounds(const TRect& rect) override
    {
        TTestElement::SetBounds(rect);
        if (OnBounds)
            OnBounds();
    }
    std::function<void()> OnBounds;
};

} // namespace

TEST_F(FormLayoutTest, APassCountsOnTheFormAndAnUnbalancedEndIsLogged)
{
    TTestElement* panel = AddAt(form_, {0, 0, 100, 100});
    THookElement* child = AddElement<THookElement>(panel);
    child->SetBounds({10, 10, 90, 90});
    child->AnchorSides(nullptr, 0, 0, 1, 1);
    int32_t levelSeen = -1;
    child->OnBounds = [&] { levelSeen = form_->RealignLevel; };

    panel->SetBounds({0, 0, 200, 100});
    EXPECT_EQ(levelSeen, 1);
    EXPECT_EQ(child->Bounds, (TRect{10, 10, 190, 90}));
    EXPECT_EQ(form_->RealignLevel, 0);
    EXPECT_FALSE(LoggedError("RealignLevel count error"));

    form_->EndRealign();
    EXPECT_TRUE(LoggedError("RealignLevel count error"));
    EXPECT_EQ(form_->RealignLevel, 0);
}

TEST_F(FormLayoutTest, ARealignInsideASavedStateLeavesTheOuterPassIntact)
{
    TTestElement* panel = AddAt(form_, {0, 0, 100, 100});
    THookElement* first = AddElement<THookElement>(panel);
    first->SetBounds({10, 10, 20, 20});
    first->AnchorToParent(kAnchorLeft | kAnchorRight, 0.5f);
    TTestElement* second = AddAt(panel, {80, 10, 90, 20});
    second->AnchorToParent(kAnchorLeft | kAnchorRight, 1);

    // While the outer pass places the first child, a nested loop moves the
    // panel on its own.
    bool nested = false;
    first->OnBounds = [&] {
        if (nested)
            return;
        nested = true;
        form_->PushRealignState();
        EXPECT_FALSE(form_->InRealign());
        panel->SetBounds({0, 0, 300, 100});
        EXPECT_EQ(second->Bounds.Left, 280) << "the nested pass places it";
        form_->PopRealignState();
        EXPECT_EQ(form_->RealignLevel, 1);
        EXPECT_TRUE(second->RealignPending) << "the outer pass still owes it";
    };
    panel->SetBounds({0, 0, 200, 100});
    EXPECT_TRUE(nested);
    EXPECT_EQ(panel->Bounds, (TRect{0, 0, 300, 100}));
    EXPECT_EQ(form_->RealignLevel, 0);
    EXPECT_FALSE(second->RealignPending || first->RealignPending);
    EXPECT_EQ(first->Bounds, (TRect{110, 10, 120, 20}));
    EXPECT_EQ(second->Bounds, (TRect{280, 10, 290, 20})) << "placed again from the panel's last bounds";
}
