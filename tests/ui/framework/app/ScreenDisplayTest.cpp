// Keys, cursors and the visual against a private X server: the checks read
// global X state, so they run in a child process on an Xvfb of their own.
#include "base/text/Utf.h"
#include "tests/ui/framework/PrivateDisplay.h"
#include "tests/ui/framework/TestApplication.h"
#include "ui/framework/app/CursorTable.h"
#include "ui/framework/app/KeyCommands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(PrivateDisplayTest, RunsTheDisplayChecks)
{
    if (IsChild())
        GTEST_SKIP() << "runs in the parent only";
    EXPECT_TRUE(RunChildOnPrivateDisplay("PrivateDisplayChild.*"));
}

TEST(PrivateDisplayChild, KeysCursorsAndVisual)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GdkDisplay* display = gdk_display_get_default();
    ASSERT_NE(display, nullptr);

    // The virtual screen offers the 32-bit ARGB visual the forms draw on.
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gdk_display_get_default_screen(display));
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(gdk_visual_get_depth(rgba), 32);

    // The letter shortcuts follow the keycodes of the keymap in use.
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    const TKeymapCodes codes = ReadKeymapCodes(keymap);
    ASSERT_NE(codes.A, 0);
    ASSERT_NE(codes.Z, 0);
    EXPECT_NE(codes.A, codes.Z);
    bool types = true;
    EXPECT_EQ(TranslateKey(GDK_KEY_a, codes.A, ssCtrl, types, codes), kcSelectAll);
    EXPECT_EQ(TranslateKey(GDK_KEY_Z, codes.Z, ssCtrl | ssShift, types, codes), kcRedo);
    EXPECT_EQ(GetKeycodeForKeyval(keymap, GDK_KEY_VoidSymbol), 0);

    TCursorTable table;
    table.CreateCursors();
    EXPECT_EQ(table.Entry(crDefault).Cursor, nullptr);
    EXPECT_EQ(table.Entry(crNoChange).Cursor, nullptr);
    ASSERT_NE(table.Entry(crIBeam).Cursor, nullptr);
    ASSERT_NE(table.Entry(crArrow).Cursor, nullptr);
    const unsigned long ibeamId = table.Entry(crIBeam).XCursor;
    EXPECT_NE(ibeamId, 0u);
    EXPECT_TRUE(IsCursor(table.Entry(crIBeam), ibeamId));
    EXPECT_TRUE(table.SelectCursor(ibeamId, crNoChange));
    EXPECT_FALSE(table.SelectCursor(ibeamId + 100000, crNoChange));
    EXPECT_TRUE(table.SelectCursor(ibeamId + 100000, crArrow));
    // A value without a cursor shows the one of crNone.
    EXPECT_EQ(table.CursorOrNone(crNoChange), table.Entry(crNone).Cursor);

    GdkWindowAttr attributes{};
    attributes.width = 50;
    attributes.height = 50;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.window_type = GDK_WINDOW_TOPLEVEL;
    GdkWindow* first = gdk_window_new(nullptr, &attributes, 0);
    GdkWindow* second = gdk_window_new(nullptr, &attributes, 0);
    const std::vector<GdkWindow*> windows{second, first};
    TCursorShape shape;
    EXPECT_EQ(shape.SetCursorShape(crIBeam, table, windows), 2);
    EXPECT_EQ(shape.SetCursorShape(crIBeam, table, windows), 0);
    EXPECT_EQ(shape.SetCursorShape(crNoChange, table, windows), 0);
    EXPECT_EQ(shape.Pending(), crNoChange);
    EXPECT_EQ(gdk_window_get_cursor(first), table.Entry(crIBeam).Cursor);
    EXPECT_EQ(shape.SetCursorShape(crDefault, table, windows), 2);
    EXPECT_EQ(shape.Pending(), crArrow);
    EXPECT_EQ(gdk_window_get_cursor(second), table.Entry(crArrow).Cursor);
    gdk_window_destroy(first);
    gdk_window_destroy(second);
    NotePassed();
}

// Warping moves the pointer of the whole display, so it happens here.
TEST(PrivateDisplayChild, PointerPosition)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    qs_test::TTestApplication* app = CreateApplication<qs_test::TTestApplication>();
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), 123, 45);
    gdk_display_sync(display);
    EXPECT_EQ(app->GetPointerPosition(false), (TPoint{123, 45}));
    // A form in a shadow state gets the shadow position, (0, 0) unless set.
    EXPECT_EQ(app->GetPointerPosition(true), (TPoint{0, 0}));
    app->ShadowPointerPosition = TPoint{7, 8};
    EXPECT_EQ(app->GetPointerPosition(true), (TPoint{7, 8}));
    FinalizeApplication();
    NotePassed();
}

} // namespace
