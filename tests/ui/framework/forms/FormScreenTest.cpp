// A shown form on a private screen: what the window shows is the back
// buffer blitted through the ARGB visual.
#include "base/time/ProcessClock.h"
#include "tests/ui/framework/FormTestEnvironment.h"
#include "tests/ui/framework/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

// The root window's colour at a screen point (red, green, blue).
uint32_t ScreenRgb(int32_t x, int32_t y)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pixbuf)
        return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

} // namespace

TEST(PrivateDisplayChild, ShownOpaqueFormShowsItsBackgroundColour)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    qs_test::TFormTestEnvironment environment;
    environment.Start(qs_test::TFormTestEnvironment::TLogging::Keep);
    environment.Skin->BackgroundColor = 0xFF3366CC;
    CreateApplication<qs_test::TFormTestApplication>();
    {
        TForm* form = New<TForm>(qs_test::kSharedFormSkin, nullptr).release();
        const TPoint position{100, 120};
        const TPoint size{200, 150};
        form->SetWindowPlacement(&position, &size);
        form->ShowNormal();
        form->UpdateWindow();
        const bool shown = qs_test::WaitUntil(
            [&] {
                GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
                return window && gdk_window_is_viewable(window) &&
                       ScreenRgb(form->Left + 100, form->Top + 75) == 0x3366CC;
            },
            qs_test::IterateMainContext);
        EXPECT_TRUE(shown) << std::hex << ScreenRgb(form->Left + 100, form->Top + 75);
    }
    environment.Stop();
    NotePassed();
}
