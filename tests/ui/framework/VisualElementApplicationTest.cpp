// Elements under a running application: serial numbers from its counter and
// the hint and pointer reset when the hovered element changes.
#include "ElementTestRoot.h"
#include "TestApplication.h"

#include "ui/framework/ElementServices.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Checks what elements take from a running application: their serial numbers, and what a hover
// change does to the hint and the pointer. The fixture swaps the service that tells which element
// a hint form shows for a reader of this variable. A test then steers HoverChanged through this
// variable and the application's HintedElement and HintForm.
TVisualElement* shownHintElement = nullptr;

TVisualElement* ShownHintElement(THintForm*)
{
    return shownHintElement;
}

class VisualElementApplication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app_ = CreateApplication<TTestApplication>();
        // Starts from the current set, so only the hint reader differs and the other services go
        // on working.
        TElementServices services = ElementServices();
        services.GetHintFormElement = ShownHintElement;
        previous_ = SetElementServices(services);
    }
    void TearDown() override
    {
        SetElementServices(previous_);
        shownHintElement = nullptr;
        if (Application) {
            // A test may have stored a pointer here that is no hint form, and its target is gone
            // by now; it must be cleared before the application is finalized.
            Application->HintForm = nullptr;
            FinalizeApplication();
        }
    }

    TTestApplication* app_ = nullptr;
    TElementServices previous_;
};

} // namespace

TEST_F(VisualElementApplication, SerialsComeFromTheApplicationCounter)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    EXPECT_EQ(e->Serial, root->Serial + 1);
    // Asking for a serial uses it up: with the root at 5, e has 6, this call takes 7 and the next
    // element gets 8, hence the + 2 below.
    EXPECT_EQ(static_cast<int64_t>(app_->NextElementSerial()), e->Serial + 1);
    TTestElement* next = AddElement(root.get());
    EXPECT_EQ(next->Serial, e->Serial + 2);
}

TEST_F(VisualElementApplication, HoverChangeOfTheHintedElementHidesAnotherHintAndResetsThePointer)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    TTestElement* other = AddElement(root.get());
    // Never dereferenced: the hint form reader above answers for it.
    THintForm* fakeHintForm = reinterpret_cast<THintForm*>(root.get());

    e->Cursor = crNoChange;
    app_->SetCursorShape(crHandPoint);
    e->HoverChanged();
    EXPECT_EQ(app_->PendingCursor(), crHandPoint) << "not the hinted element: nothing";

    app_->HintedElement = e;
    app_->HintForm = fakeHintForm;
    shownHintElement = e;
    e->HoverChanged();
    EXPECT_EQ(app_->HintedElement, e) << "its own hint stays";
    EXPECT_EQ(app_->PendingCursor(), crArrow) << "reset to the arrow";

    // e is still the hinted element, but the form now shows another one.
    shownHintElement = other;
    e->HoverChanged();
    EXPECT_EQ(app_->HintedElement, nullptr) << "another element's hint is hidden";
}
