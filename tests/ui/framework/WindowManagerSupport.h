// Talking to a real window manager on a private display: waiting for it,
// and sending it a pager's requests about a form's window.
#pragma once

#include "tests/base/TestSupport.h"
#include "ui/framework/forms/Form.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <sys/wait.h>
#include <utility>

namespace qs_test {

// Runs the main loop until the condition holds (qs_test::WaitUntil's bound).
template <typename F> inline bool RunUntil(F&& condition)
{
    return WaitUntil(std::forward<F>(condition), IterateMainContext);
}

// Runs the main loop for the window (ms), or less when the condition comes
// to hold first; whether it did. For checks that something does not happen.
template <typename F> inline bool ComesToHoldWithin(F&& condition, int64_t windowMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(windowMs);
    WaitUntil([&] { return condition() || std::chrono::steady_clock::now() > end; }, IterateMainContext);
    return condition();
}

inline Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

inline bool WindowManagerRunning()
{
    Display* display = XDisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data)
        XFree(data);
    return found;
}

// A pager's request about the form's window, sent to the root window.
inline void RequestOfWindowManager(TForm* form, const char* message, long l0, long l1 = 0, long l2 = 0)
{
    Display* display = XDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(form->Window)));
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = 2; // from a pager
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

inline void RequestMaximize(TForm* form, bool on)
{
    Display* display = XDisplay();
    RequestOfWindowManager(form, "_NET_WM_STATE", on ? 1 : 0,
                           static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                           static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
}

inline void RequestIconify(TForm* form)
{
    RequestOfWindowManager(form, "WM_CHANGE_STATE", IconicState);
}

inline void RequestClose(TForm* form)
{
    RequestOfWindowManager(form, "_NET_CLOSE_WINDOW", CurrentTime);
}

inline GdkWindowState StateOf(TForm* form)
{
    return gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(form->Window)));
}

inline bool Mapped(TForm* form)
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
    return window && gdk_window_is_viewable(window);
}

// Starts openbox on the current display; 0 when it cannot be started.
inline GPid StartWindowManager()
{
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    GPid wm = 0;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &wm, nullptr))
        return 0;
    return wm;
}

// Ends a window manager StartWindowManager started and reaps it.
inline void StopWindowManager(GPid wm)
{
    ::kill(wm, SIGTERM);
    ::waitpid(wm, nullptr, 0);
    g_spawn_close_pid(wm);
}

} // namespace qs_test
