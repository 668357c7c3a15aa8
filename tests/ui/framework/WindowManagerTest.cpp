// Form states against a real window manager: openbox on a private display
// maximizes, iconifies and closes the windows at the request of a pager
// (client messages to the root window), and the forms follow or undo it.
#include "tests/ui/framework/FormTestSupport.h"
#include "tests/ui/framework/PrivateDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <vector>

using namespace qs_test;

namespace {

// Drives form states through openbox in a child process with an X server of its own. The parent
// test starts this program again for the child suite, and each test skips itself in the wrong
// process. The child sends requests to the root window, then runs the main loop until the form or
// its GDK window shows the result. Monitor source, skin binding, shared skin and application are
// put in place in that order and undone in reverse, after the last form check.
constexpr int64_t kGiveUpMs = 20000; // a bound for a broken wait, not a timing expectation

// Tests the condition before each pass, so one that already holds returns at once; false means the
// time ran out.
template <typename F> bool RunUntil(F&& condition)
{
    const int64_t start = g_get_monotonic_time() / 1000;
    while (!condition()) {
        if (g_get_monotonic_time() / 1000 - start > kGiveUpMs)
            return false;
        // The iteration does not block, so the time limit is still checked when no events come. It
        // sleeps only when nothing was dispatched, which lets waiting events drain without delay.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

bool WindowManagerRunning()
{
    Display* display = XDisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // A missing property also returns Success, but with a count of 0, so the count has to be
    // checked as well.
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data)
        XFree(data);
    return found;
}

// A pager's request about the form's window, sent to the root window.
void RequestOfWindowManager(TForm* form, const char* message, long l0, long l1 = 0, long l2 = 0)
{
    Display* display = XDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    // Names the window the request is about; the event itself is sent to the root, where the
    // window manager listens.
    event.xclient.window = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(form->Window)));
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = 2; // from a pager
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // XSendEvent only puts the request in Xlib's buffer; this sends it out before the caller
    // starts to wait.
    XFlush(display);
}

void RequestMaximize(TForm* form, bool on)
{
    Display* display = XDisplay();
    // 1 adds and 0 removes the states. Both directions go in one message, so the window is never
    // asked to be maximized in just one of them.
    RequestOfWindowManager(form, "_NET_WM_STATE", on ? 1 : 0,
                           static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                           static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
}

void RequestIconify(TForm* form)
{
    RequestOfWindowManager(form, "WM_CHANGE_STATE", IconicState);
}

void RequestClose(TForm* form)
{
    RequestOfWindowManager(form, "_NET_CLOSE_WINDOW", CurrentTime);
}

GdkWindowState StateOf(TForm* form)
{
    return gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(form->Window)));
}

bool Mapped(TForm* form)
{
    // Null until the GTK window is realized, which counts as not mapped.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
    return window && gdk_window_is_viewable(window);
}

class TWmForm : public TForm
{
    QS_CLASS(TWmForm, TForm)
    using TForm::TForm;
    uint32_t GetWindowFlags() override { return Flags; }
    uint32_t Flags = wfTaskbar;
};

TWmForm* ShownForm(uint32_t flags)
{
    auto* form = New<TWmForm>(kSharedFormSkin, nullptr).release();
    // Set before placement and showing, so that from there on GetWindowFlags answers the flags
    // under test.
    form->Flags = flags;
    const TPoint position{50, 60};
    const TPoint size{200, 150};
    form->SetWindowPlacement(&position, &size);
    form->ShowNormal();
    return form;
}

// Waits until the GDK state took the bit and then lost it again; the form
// must never have taken the refused state meanwhile.
bool UndoneByTheForm(TForm* form, GdkWindowState bit, TFormState refused)
{
    // The bit is also clear before the window manager has acted, so without this the wait would
    // end on its first pass.
    bool seen = false;
    bool taken = false;
    const bool done = RunUntil([&] {
        // Sampled on each pass, the last one included, so a refused state that is gone again by
        // the end still fails the check.
        taken = taken || form->FormState == refused;
        seen = seen || (StateOf(form) & bit) != 0;
        return seen && (StateOf(form) & bit) == 0;
    });
    return done && !taken;
}

} // namespace

TEST(PrivateDisplayTest, FormsFollowARealWindowManager)
{
    if (IsChild())
        GTEST_SKIP() << "runs in the parent only";
    EXPECT_TRUE(RunChildOnPrivateDisplay("WindowManagerChild.*"));
}

TEST(WindowManagerChild, MaximizeIconifyAndCloseByTheWindowManager)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    // Comes after the skip, so an ordinary run does not open a display here.
    gtk_init(nullptr, nullptr);
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    GPid wm = 0;
    ASSERT_TRUE(
        g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &wm, nullptr));
    // A request sent before the window manager listens on the root would be lost.
    ASSERT_TRUE(RunUntil(WindowManagerRunning));

    TOneMonitor monitors;
    TMonitorSource* previousMonitors = SetMonitorSource(&monitors);
    const TFormSkinBinding previous =
        SetFormSkinBinding(TFormSkinBinding{TSkinClass::Of<TTestFormSkin>(), TestFormSkinValues});
    TOwned<TTestFormSkin> skin = New<TTestFormSkin>(true);
    SharedFormSkin() = skin.get();
    CreateApplication<TFormTestApplication>();
    {
        SCOPED_TRACE("allowed maximize and iconify");
        TWmForm* form = ShownForm(wfTaskbar | wfMaximizable | wfMinimizable);
        ASSERT_TRUE(RunUntil([&] { return Mapped(form); }));
        RequestMaximize(form, true);
        EXPECT_TRUE(RunUntil([&] { return form->FormState == fsExpanded; }));
        RequestIconify(form);
        EXPECT_TRUE(RunUntil([&] { return form->FormState == fsMinimized; }));
        EXPECT_EQ(form->RestoreState, fsExpanded);
        form->Activate();
        // Waits for the window's own state too, so the next request does not meet a window that is
        // still iconified.
        EXPECT_TRUE(RunUntil([&] {
            return form->FormState == fsExpanded && (StateOf(form) & GDK_WINDOW_STATE_ICONIFIED) == 0;
        }));
        RequestMaximize(form, false);
        EXPECT_TRUE(RunUntil([&] { return form->FormState == fsVisible; }));
    }
    {
        SCOPED_TRACE("refused maximize and iconify");
        // Neither maximizable nor minimizable: openbox carries out the requests and the form has
        // to reverse them.
        TWmForm* form = ShownForm(wfTaskbar);
        ASSERT_TRUE(RunUntil([&] { return Mapped(form); }));
        RequestMaximize(form, true);
        EXPECT_TRUE(UndoneByTheForm(form, GDK_WINDOW_STATE_MAXIMIZED, fsExpanded));
        RequestIconify(form);
        EXPECT_TRUE(UndoneByTheForm(form, GDK_WINDOW_STATE_ICONIFIED, fsMinimized));
        EXPECT_EQ(form->FormState, fsVisible);
    }
    {
        SCOPED_TRACE("close button");
        TWmForm* plain = ShownForm(wfTaskbar);
        TWmForm* modal = ShownForm(wfTaskbar);
        std::vector<int32_t> results;
        bool plainAsked = false;
        plain->OnClose = [&](TForm*, int32_t&) { plainAsked = true; };
        modal->ShowModal([&](TForm*, int32_t& result) { results.push_back(result); });
        ASSERT_TRUE(RunUntil([&] { return Mapped(plain) && Mapped(modal); }));
        // Held, so that the forms pass does not free them while they are watched.
        ++plain->InUseCount;
        ++modal->InUseCount;
        RequestClose(plain);
        EXPECT_TRUE(RunUntil([&] { return plain->Closed; }));
        // A close by the window manager does not go through OnClose on a plain form, while the
        // modal one reports result 1 exactly once.
        EXPECT_FALSE(plainAsked);
        RequestClose(modal);
        EXPECT_TRUE(RunUntil([&] { return modal->Closed; }));
        EXPECT_EQ(results, (std::vector<int32_t>{1}));
        // Given back before the application is finalized.
        --plain->InUseCount;
        --modal->InUseCount;
    }
    FinalizeApplication();
    // Cleared once the application is gone and before the skin it points to is freed at the end of
    // the test.
    SharedFormSkin() = nullptr;
    SetFormSkinBinding(previous);
    // monitors is a local, so a pointer to it must not be left installed.
    SetMonitorSource(previousMonitors == &monitors ? nullptr : previousMonitors);
    ::kill(wm, SIGTERM);
    ::waitpid(wm, nullptr, 0);
    g_spawn_close_pid(wm);
    // Last, since an ASSERT that returns early must leave no marker; the parent then reports
    // failure.
    NotePassed();
}
