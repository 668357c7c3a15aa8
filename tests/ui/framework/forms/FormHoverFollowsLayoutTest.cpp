// The form tick follows the layout under a resting pointer: elements that
// move away, appear or hide there change the hover and the cursor the
// window shows. The real pointer is warped, so the checks run in a child
// process on an X server of their own.
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/PrivateDisplay.h"
#include "tests/ui/framework/forms/ClientAreaForm.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

using namespace qs_test;

namespace {

TEST(FormHoverFollowsLayoutTest, RunsTheChecksOnAPrivateDisplay)
{
    if (IsChild())
        GTEST_SKIP() << "runs in the parent only";
    EXPECT_TRUE(RunChildOnPrivateDisplay("PrivateDisplayFormChild.*"));
}

using PrivateDisplayFormChild = FormFixture;

TEST_F(PrivateDisplayFormChild, HoverAndCursorFollowTheLayoutAtTheNextTick)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    TClientAreaForm* form = MakeForm<TClientAreaForm>();
    form->ShowNormal();
    form->SetWindowRect(TPoint{100, 50}, TPoint{300, 150}, true);
    TTestElement* moving = AddElement(form);
    moving->SetBounds(TRect{20, 30, 120, 80});
    moving->Cursor = crIBeam;
    TTestElement* appearing = AddElement(form);
    appearing->SetVisible(false);
    appearing->SetBounds(TRect{40, 40, 70, 70});
    appearing->Cursor = crHandPoint;

    // The pointer rests at (50, 50) of the form.
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), 150, 100);
    gdk_display_sync(display);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
    ASSERT_NE(window, nullptr);

    struct TCase
    {
        const char* Name;
        std::function<void()> Change;
        TVisualElement* Hovered;
        TCursor Cursor;
    };
    const TCase cases[] = {
        {"laid out under the pointer", [] {}, moving, crIBeam},
        {"moved away",
         [&] {
             moving->SetBounds(TRect{130, 30, 180, 80});
         },
         form, crArrow},
        {"appears under the pointer", [&] { appearing->SetVisible(true); }, appearing, crHandPoint},
        {"hides again", [&] { appearing->SetVisible(false); }, form, crArrow},
        {"comes back",
         [&] {
             moving->SetBounds(TRect{20, 30, 120, 80});
         },
         moving, crIBeam},
    };
    for (const TCase& c : cases) {
        c.Change();
        form->TickEffects();
        EXPECT_EQ(form->HoveredElement, c.Hovered) << c.Name;
        EXPECT_EQ(app_->HintedElement, c.Hovered) << c.Name;
        EXPECT_EQ(gdk_window_get_cursor(window), app_->Cursors().CursorOrNone(c.Cursor)) << c.Name;
        EXPECT_FALSE(form->NeedsHoverUpdate) << c.Name;
    }

    // A tick without a layout change leaves a hover set elsewhere alone.
    form->SetHoveredElement(nullptr);
    form->TickEffects();
    EXPECT_EQ(form->HoveredElement, nullptr);
    NotePassed();
}

} // namespace
