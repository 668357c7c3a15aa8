// A shown form on a private screen: what the window shows is the back
// buffer blitted through the ARGB visual.
#include "base/time/ProcessClock.h"
#include "tests/ui/framework/FormTestSupport.h"
#include "tests/ui/framework/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

// Iterates the main context until the condition holds or the wait is
// clearly broken (a generous bound, not a timing expectation).
template <typename F> bool RunUntil(F&& condition)
{
    constexpr int64_t kGiveUpMs = 20000;
    const int64_t start = g_get_monotonic_time() / 1000;
    while (!condition()) {
        if (g_get_monotonic_time() / 1000 - start > kGiveUpMs)
            return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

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
    TOwned<TFormSkin> skin = New<TFormSkin>(true);
    skin->BackgroundColor = 0xFF3366CC;
    qs_test::SharedFormSkin() = skin.get();
    CreateApplication<qs_test::TFormTestApplication>();
    {
        TForm* form = New<TForm>(qs_test::kSharedFormSkin, nullptr).release();
        const TPoint position{100, 120};
        const TPoint size{200, 150};
        form->SetWindowPlacement(&position, &size);
        form->ShowNormal();
        form->UpdateWindow();
        const bool shown = RunUntil([&] {
            GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
            return window && gdk_window_is_viewable(window) &&
                   ScreenRgb(form->Left + 100, form->Top + 75) == 0x3366CC;
        });
        EXPECT_TRUE(shown) << std::hex << ScreenRgb(form->Left + 100, form->Top + 75);
    }
    FinalizeApplication();
    qs_test::SharedFormSkin() = nullptr;
    NotePassed();
}
