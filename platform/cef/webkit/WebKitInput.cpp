// The host's input as synthesized GDK events sent to the web view, focus
// changes, scripts run in the page and the page's text and source.
#include "WebKitBackend.h"

#include <gdk/gdkx.h>

#include <cstring>

namespace cefstub::webkit {

namespace {

guint Modifiers(uint32 flags)
{
    guint state = 0;
    if (flags & EVENTFLAG_SHIFT_DOWN)
        state |= GDK_SHIFT_MASK;
    if (flags & EVENTFLAG_CONTROL_DOWN)
        state |= GDK_CONTROL_MASK;
    if (flags & EVENTFLAG_ALT_DOWN)
        state |= GDK_MOD1_MASK;
    if (flags & EVENTFLAG_CAPS_LOCK_ON)
        state |= GDK_LOCK_MASK;
    if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON)
        state |= GDK_BUTTON1_MASK;
    if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON)
        state |= GDK_BUTTON2_MASK;
    if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON)
        state |= GDK_BUTTON3_MASK;
    return state;
}

// A new event of that type aimed at the web view's window, with the seat's
// device, or nil before the view is realized.
GdkEvent* NewEvent(View* view, GdkEventType type, bool keyboard)
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view->Web));
    if (!window)
        return nullptr;
    GdkEvent* event = gdk_event_new(type);
    event->any.window = GDK_WINDOW(g_object_ref(window));
    event->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    if (GdkDevice* device = keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat))
        gdk_event_set_device(event, device);
    return event;
}

// The event time: GTK counts clicks and repeats with it.
guint32 Now()
{
    return static_cast<guint32>(g_get_monotonic_time() / 1000);
}

void Send(View* view, GdkEvent* event)
{
    gtk_widget_event(GTK_WIDGET(view->Web), event);
    gdk_event_free(event);
}

// The GDK key value of a key event: its character, else the key code.
guint KeyValue(const cef_key_event_t& e)
{
    if (e.character >= 0x20 && e.character != 0x7F)
        return gdk_unicode_to_keyval(e.character);
    switch (e.windows_key_code) {
    case 0x08:
        return GDK_KEY_BackSpace;
    case 0x09:
        return GDK_KEY_Tab;
    case 0x0D:
        return GDK_KEY_Return;
    case 0x1B:
        return GDK_KEY_Escape;
    case 0x25:
        return GDK_KEY_Left;
    case 0x26:
        return GDK_KEY_Up;
    case 0x27:
        return GDK_KEY_Right;
    case 0x28:
        return GDK_KEY_Down;
    case 0x2E:
        return GDK_KEY_Delete;
    default:
        break;
    }
    if (e.windows_key_code >= 'A' && e.windows_key_code <= 'Z')
        return gdk_unicode_to_keyval(static_cast<guint32>(e.windows_key_code - 'A' + 'a'));
    if (e.windows_key_code >= '0' && e.windows_key_code <= '9')
        return gdk_unicode_to_keyval(static_cast<guint32>(e.windows_key_code));
    return GDK_KEY_VoidSymbol;
}

// The position in view pixels (the library's are in view coordinates).
void SetPosition(View* view, const cef_mouse_event_t& e, gdouble* x, gdouble* y, gdouble* rootX,
                 gdouble* rootY)
{
    *x = *rootX = e.x * view->Scale;
    *y = *rootY = e.y * view->Scale;
}

// A script evaluation whose answer (as text, empty on failure) goes to the visitor.
struct Evaluation
{
    Core* TheCore;
    BrowserPtr B;
    THeld<cef_string_visitor_t> Visitor;
};

void Evaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* job = static_cast<Evaluation*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string text;
    if (value) {
        char* s = jsc_value_to_string(value);
        text = s ? s : "";
        g_free(s);
        g_object_unref(value);
    }
    if (error)
        g_error_free(error);
    if (job->Visitor && job->Visitor->visit) {
        Core& core = *job->TheCore;
        cef_string_t s{};
        core.SetText(text, &s);
        job->Visitor->visit(job->Visitor.Get(), &s);
        core.ClearText(&s);
    }
    delete job;
}

} // namespace

void WebKitBackend::MouseClick(const BrowserPtr& browser, const cef_mouse_event_t& e,
                               cef_mouse_button_type_t button, bool up, int clickCount)
{
    View* view = ViewOf(browser);
    if (!view)
        return;
    if (OptionMenuMouse(view, static_cast<int>(e.x * view->Scale), static_cast<int>(e.y * view->Scale), !up,
                        up))
        return;
    GdkEventType type = up ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS;
    if (!up && clickCount == 2)
        type = GDK_2BUTTON_PRESS;
    GdkEvent* event = NewEvent(view, type, false);
    if (!event)
        return;
    event->button.time = Now();
    SetPosition(view, e, &event->button.x, &event->button.y, &event->button.x_root, &event->button.y_root);
    event->button.button = button == MBT_MIDDLE ? 2 : (button == MBT_RIGHT ? 3 : 1);
    event->button.state = Modifiers(e.modifiers);
    Send(view, event);
    CheckCursor(view);
}

void WebKitBackend::MouseMove(const BrowserPtr& browser, const cef_mouse_event_t& e, bool leave)
{
    View* view = ViewOf(browser);
    if (!view)
        return;
    if (!leave && OptionMenuMouse(view, static_cast<int>(e.x * view->Scale),
                                  static_cast<int>(e.y * view->Scale), false, false))
        return;
    GdkEvent* event = NewEvent(view, leave ? GDK_LEAVE_NOTIFY : GDK_MOTION_NOTIFY, false);
    if (!event)
        return;
    if (leave) {
        event->crossing.time = Now();
        SetPosition(view, e, &event->crossing.x, &event->crossing.y, &event->crossing.x_root,
                    &event->crossing.y_root);
        event->crossing.mode = GDK_CROSSING_NORMAL;
        event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    } else {
        event->motion.time = Now();
        SetPosition(view, e, &event->motion.x, &event->motion.y, &event->motion.x_root,
                    &event->motion.y_root);
        event->motion.state = Modifiers(e.modifiers);
    }
    Send(view, event);
    CheckCursor(view);
}

void WebKitBackend::MouseWheel(const BrowserPtr& browser, const cef_mouse_event_t& e, int dx, int dy)
{
    View* view = ViewOf(browser);
    if (!view)
        return;
    GdkEvent* event = NewEvent(view, GDK_SCROLL, false);
    if (!event)
        return;
    event->scroll.time = Now();
    SetPosition(view, e, &event->scroll.x, &event->scroll.y, &event->scroll.x_root, &event->scroll.y_root);
    event->scroll.state = Modifiers(e.modifiers);
    // One wheel notch is 120 in the library's deltas and one step in GDK's;
    // the library's positive y scrolls up, GDK's down.
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_x = -dx / 120.0;
    event->scroll.delta_y = -dy / 120.0;
    Send(view, event);
}

void WebKitBackend::Key(const BrowserPtr& browser, const cef_key_event_t& e)
{
    View* view = ViewOf(browser);
    // The character arrives with the key press: GTK makes the text itself.
    if (!view || e.type == KEYEVENT_CHAR)
        return;
    // An open select list takes the keys.
    if (view->Menu) {
        if (e.type != KEYEVENT_KEYUP)
            OptionMenuKey(view, KeyValue(e));
        return;
    }
    GdkEvent* event = NewEvent(view, e.type == KEYEVENT_KEYUP ? GDK_KEY_RELEASE : GDK_KEY_PRESS, true);
    if (!event)
        return;
    event->key.time = Now();
    event->key.state = Modifiers(e.modifiers);
    event->key.keyval = KeyValue(e);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          event->key.keyval, &keys, &count) &&
        count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    const gunichar ch = gdk_keyval_to_unicode(event->key.keyval);
    gchar utf8[8] = {};
    if (ch)
        g_unichar_to_utf8(ch, utf8);
    event->key.string = g_strdup(utf8);
    event->key.length = static_cast<gint>(std::strlen(utf8));
    Send(view, event);
}

void WebKitBackend::Focus(const BrowserPtr& browser, bool focus)
{
    View* view = ViewOf(browser);
    if (!view)
        return;
    if (focus)
        gtk_widget_grab_focus(GTK_WIDGET(view->Web));
    GdkWindow* window = gtk_widget_get_window(view->Window);
    if (!window)
        return;
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(window));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = focus ? TRUE : FALSE;
    GdkDisplay* display = gdk_window_get_display(window);
    const bool x11 = GDK_IS_X11_DISPLAY(display);
    // The off-screen window has no X window of its own to focus.
    if (x11)
        gdk_x11_display_error_trap_push(display);
    gtk_widget_send_focus_change(view->Window, event);
    if (x11)
        gdk_x11_display_error_trap_pop_ignored(display);
    gdk_event_free(event);
}

void WebKitBackend::RunScript(const BrowserPtr& browser, const std::string& code)
{
    if (View* view = ViewOf(browser))
        webkit_web_view_evaluate_javascript(view->Web, code.c_str(), static_cast<gssize>(code.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebKitBackend::Visit(const BrowserPtr& browser, cef_string_visitor_t* visitor, bool source)
{
    THeld<cef_string_visitor_t> held(visitor);
    View* view = ViewOf(browser);
    if (!view)
        return;
    const char* script = source ? "document.documentElement ? document.documentElement.outerHTML : ''"
                                : "document.body ? document.body.innerText : ''";
    auto* job = new Evaluation{&C(), browser, std::move(held)};
    webkit_web_view_evaluate_javascript(view->Web, script, -1, nullptr, nullptr, nullptr, Evaluated, job);
}

} // namespace cefstub::webkit
