// The host's input as synthesized GDK events sent to the web view, focus
// changes, scripts run in the page and the page's text and source.
#include "WebKitBackend.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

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

// Windows key codes and the keysym each stands for (the US layout's
// unshifted key; the inverse of the program's keysym-to-code table).
struct KeyCodeSym
{
    int Code;
    guint Sym;
};
// clang-format off
constexpr KeyCodeSym KeyCodeSyms[] = {
    {0x08, GDK_KEY_BackSpace}, {0x09, GDK_KEY_Tab}, {0x0C, GDK_KEY_Clear}, {0x0D, GDK_KEY_Return},
    {0x10, GDK_KEY_Shift_L}, {0x11, GDK_KEY_Control_L}, {0x12, GDK_KEY_Alt_L}, {0x13, GDK_KEY_Pause},
    {0x14, GDK_KEY_Caps_Lock}, {0x15, GDK_KEY_Kana_Lock}, {0x19, GDK_KEY_Kanji}, {0x1B, GDK_KEY_Escape},
    {0x1C, GDK_KEY_Henkan_Mode}, {0x1D, GDK_KEY_Muhenkan}, {0x20, GDK_KEY_space}, {0x21, GDK_KEY_Prior},
    {0x22, GDK_KEY_Next}, {0x23, GDK_KEY_End}, {0x24, GDK_KEY_Home}, {0x25, GDK_KEY_Left},
    {0x26, GDK_KEY_Up}, {0x27, GDK_KEY_Right}, {0x28, GDK_KEY_Down}, {0x29, GDK_KEY_Select},
    {0x2A, GDK_KEY_Print}, {0x2B, GDK_KEY_Execute}, {0x2D, GDK_KEY_Insert}, {0x2E, GDK_KEY_Delete},
    {0x2F, GDK_KEY_Help}, {0x5B, GDK_KEY_Super_L}, {0x5C, GDK_KEY_Super_R}, {0x5D, GDK_KEY_Menu},
    {0x6A, GDK_KEY_KP_Multiply}, {0x6B, GDK_KEY_KP_Add}, {0x6C, GDK_KEY_KP_Separator},
    {0x6D, GDK_KEY_KP_Subtract}, {0x6E, GDK_KEY_KP_Decimal}, {0x6F, GDK_KEY_KP_Divide},
    {0x90, GDK_KEY_Num_Lock}, {0x91, GDK_KEY_Scroll_Lock}, {0x97, GDK_KEY_WLAN},
    {0x98, GDK_KEY_PowerOff}, {0xA0, GDK_KEY_Shift_L}, {0xA1, GDK_KEY_Shift_R}, {0xA2, GDK_KEY_Control_L},
    {0xA3, GDK_KEY_Control_R}, {0xA4, GDK_KEY_Alt_L}, {0xA5, GDK_KEY_Alt_R}, {0xA6, GDK_KEY_Back},
    {0xA7, GDK_KEY_Forward}, {0xA8, GDK_KEY_Reload}, {0xA9, GDK_KEY_Stop}, {0xAA, GDK_KEY_Search},
    {0xAB, GDK_KEY_Favorites}, {0xAC, GDK_KEY_HomePage}, {0xAD, GDK_KEY_AudioMute},
    {0xAE, GDK_KEY_AudioLowerVolume}, {0xAF, GDK_KEY_AudioRaiseVolume}, {0xB0, GDK_KEY_AudioNext},
    {0xB1, GDK_KEY_AudioPrev}, {0xB2, GDK_KEY_AudioStop}, {0xB3, GDK_KEY_AudioPlay}, {0xB4, GDK_KEY_Mail},
    {0xB6, GDK_KEY_LaunchA}, {0xB7, GDK_KEY_Calculator}, {0xBA, GDK_KEY_semicolon}, {0xBB, GDK_KEY_equal},
    {0xBC, GDK_KEY_comma}, {0xBD, GDK_KEY_minus}, {0xBE, GDK_KEY_period}, {0xBF, GDK_KEY_slash},
    {0xC0, GDK_KEY_grave}, {0xD8, GDK_KEY_MonBrightnessDown}, {0xD9, GDK_KEY_MonBrightnessUp},
    {0xDA, GDK_KEY_KbdBrightnessDown}, {0xDB, GDK_KEY_bracketleft}, {0xDC, GDK_KEY_backslash},
    {0xDD, GDK_KEY_bracketright}, {0xDE, GDK_KEY_apostrophe}, {0xDF, GDK_KEY_ISO_Level5_Shift},
    {0xE1, GDK_KEY_ISO_Level3_Shift}, {0xE2, GDK_KEY_brokenbar}, {0xE6, GDK_KEY_Multi_key},
    {0xE8, GDK_KEY_KbdBrightnessUp}, {0xF4, GDK_KEY_Zenkaku_Hankaku},
};
// The same keys on the key pad (the event's key-pad flag set).
constexpr KeyCodeSym KeyPadSyms[] = {
    {0x0C, GDK_KEY_KP_Begin}, {0x0D, GDK_KEY_KP_Enter}, {0x20, GDK_KEY_KP_Space}, {0x21, GDK_KEY_KP_Prior},
    {0x22, GDK_KEY_KP_Next}, {0x23, GDK_KEY_KP_End}, {0x24, GDK_KEY_KP_Home}, {0x25, GDK_KEY_KP_Left},
    {0x26, GDK_KEY_KP_Up}, {0x27, GDK_KEY_KP_Right}, {0x28, GDK_KEY_KP_Down}, {0x2D, GDK_KEY_KP_Insert},
    {0x2E, GDK_KEY_KP_Delete},
};
// clang-format on

guint SymOfCode(int code, bool keyPad)
{
    if (keyPad)
        for (const KeyCodeSym& k : KeyPadSyms)
            if (k.Code == code)
                return k.Sym;
    if (code >= 'A' && code <= 'Z')
        return static_cast<guint>(GDK_KEY_a + (code - 'A'));
    if (code >= '0' && code <= '9')
        return static_cast<guint>(GDK_KEY_0 + (code - '0'));
    if (code >= 0x60 && code <= 0x69)
        return static_cast<guint>(GDK_KEY_KP_0 + (code - 0x60));
    if (code >= 0x70 && code <= 0x87)
        return static_cast<guint>(GDK_KEY_F1 + (code - 0x70));
    for (const KeyCodeSym& k : KeyCodeSyms)
        if (k.Code == code)
            return k.Sym;
    return GDK_KEY_VoidSymbol;
}

// The key code a keysym of the event's hardware key gives in the display's
// keymap with the event's modifiers (VoidSymbol when none).
guint SymOfNativeKey(const cef_key_event_t& e, guint state)
{
    if (e.native_key_code <= 0 || e.native_key_code > 255)
        return GDK_KEY_VoidSymbol;
    guint keyval = GDK_KEY_VoidSymbol;
    if (!gdk_keymap_translate_keyboard_state(
            gdk_keymap_get_for_display(gdk_display_get_default()), static_cast<guint>(e.native_key_code),
            static_cast<GdkModifierType>(state), 0, &keyval, nullptr, nullptr, nullptr))
        return GDK_KEY_VoidSymbol;
    return keyval;
}

// The GDK key value of a key event: the event's hardware key through the
// keymap, else its character, else the key code. A key code that stands
// for no key is logged once.
guint KeyValue(View* view, const cef_key_event_t& e, guint state)
{
    if (const guint native = SymOfNativeKey(e, state); native != GDK_KEY_VoidSymbol)
        return native;
    if (e.character >= 0x20 && e.character != 0x7F)
        return gdk_unicode_to_keyval(e.character);
    const guint sym = SymOfCode(e.windows_key_code, (e.modifiers & EVENTFLAG_IS_KEY_PAD) != 0);
    if (sym == GDK_KEY_VoidSymbol) {
        static std::mutex mutex;
        static std::set<int> told;
        std::lock_guard lock(mutex);
        if (told.insert(e.windows_key_code).second)
            view->Owner->C().Record("unknown_key_code",
                                    BrowserField(view) + ",\"code\":" + std::to_string(e.windows_key_code));
    }
    return sym;
}

// The position in GDK's units of the view's window (the library's are in
// view coordinates).
void SetPosition(View* view, const cef_mouse_event_t& e, gdouble* x, gdouble* y, gdouble* rootX,
                 gdouble* rootY)
{
    *x = *rootX = e.x * view->Scale / view->WindowScale;
    *y = *rootY = e.y * view->Scale / view->WindowScale;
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
    // One wheel notch is 40 in the deltas the program's element sends and
    // one step in GDK's; the library's positive y scrolls up, GDK's down.
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_x = -dx / 40.0;
    event->scroll.delta_y = -dy / 40.0;
    Send(view, event);
}

namespace {

// The program's keyboard handler sees each key event before the page; a
// true answer keeps it from the page.
bool PreKeyEvent(View* view, const cef_key_event_t& e)
{
    auto keyboard = HandlerOf<&cef_client_t::get_keyboard_handler>(view);
    if (!keyboard || !keyboard->on_pre_key_event)
        return false;
    int shortcut = 0;
    const int taken = keyboard->on_pre_key_event(keyboard.Get(), view->Owner->C().NewBrowser(view->B), &e,
                                                 nullptr, &shortcut);
    view->Owner->C().Record("on_pre_key_event", BrowserField(view) + ",\"type\":" + std::to_string(e.type) +
                                                    ",\"code\":" + std::to_string(e.windows_key_code) +
                                                    ",\"handled\":" + std::to_string(taken));
    return taken != 0;
}

// A key event the page did not handle comes back from WebKit to the view's
// window: it goes to the keyboard handler's on_key_event. GTK goes on with
// it, so that the web view takes the events after it again.
gboolean OnUnhandledKey(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* view = static_cast<View*>(data);
    auto& sent = view->SentKeys;
    const bool release = event->type == GDK_KEY_RELEASE;
    const auto it = std::find_if(sent.begin(), sent.end(), [&](const SentKey& k) {
        return k.Time == event->time && k.KeyVal == event->keyval && k.Release == release;
    });
    if (it == sent.end())
        return FALSE;
    const cef_key_event_t e = it->Event;
    sent.erase(sent.begin(), it + 1);
    view->Owner->C().Record("on_key_event", BrowserField(view) + ",\"type\":" + std::to_string(e.type) +
                                                ",\"code\":" + std::to_string(e.windows_key_code));
    auto keyboard = HandlerOf<&cef_client_t::get_keyboard_handler>(view);
    if (keyboard && keyboard->on_key_event)
        keyboard->on_key_event(keyboard.Get(), view->Owner->C().NewBrowser(view->B), &e, nullptr);
    return FALSE;
}

// Key events sent and not yet known to be handled, newest last: the page
// handles most of them, so only this many are kept.
constexpr size_t kMaxSentKeys = 64;

} // namespace

void WatchUnhandledKeys(View* view)
{
    g_signal_connect(view->Window, "key-press-event", G_CALLBACK(OnUnhandledKey), view);
    g_signal_connect(view->Window, "key-release-event", G_CALLBACK(OnUnhandledKey), view);
}

void WebKitBackend::Key(const BrowserPtr& browser, const cef_key_event_t& e)
{
    View* view = ViewOf(browser);
    if (!view || PreKeyEvent(view, e))
        return;
    // The character arrives with the key press: GTK makes the text itself.
    if (e.type == KEYEVENT_CHAR)
        return;
    // An open select list takes the keys.
    if (view->Menu) {
        if (e.type != KEYEVENT_KEYUP)
            OptionMenuKey(view, KeyValue(view, e, Modifiers(e.modifiers)));
        return;
    }
    const guint state = Modifiers(e.modifiers);
    const guint keyval = KeyValue(view, e, state);
    // A key code of no key is not sent.
    if (keyval == GDK_KEY_VoidSymbol)
        return;
    GdkEvent* event = NewEvent(view, e.type == KEYEVENT_KEYUP ? GDK_KEY_RELEASE : GDK_KEY_PRESS, true);
    if (!event)
        return;
    event->key.time = Now();
    event->key.state = state;
    event->key.keyval = keyval;
    if (e.native_key_code > 0 && e.native_key_code <= 255) {
        event->key.hardware_keycode = static_cast<guint16>(e.native_key_code);
    } else {
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                              event->key.keyval, &keys, &count) &&
            count > 0)
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
    }
    event->key.is_modifier = event->key.keyval >= GDK_KEY_Shift_L && event->key.keyval <= GDK_KEY_Hyper_R;
    const gunichar ch = gdk_keyval_to_unicode(event->key.keyval);
    gchar utf8[8] = {};
    if (ch)
        g_unichar_to_utf8(ch, utf8);
    event->key.string = g_strdup(utf8);
    event->key.length = static_cast<gint>(std::strlen(utf8));
    view->SentKeys.push_back(SentKey{event->key.time, event->key.keyval, e.type == KEYEVENT_KEYUP, e});
    if (view->SentKeys.size() > kMaxSentKeys)
        view->SentKeys.pop_front();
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
    // A window taking the focus asks the pointer's state for its mnemonic
    // modifier, a query GDK makes of the window's X window, which an
    // off-screen window lacks (a warning and an X error). The page has no
    // mnemonics: without a modifier the window does not ask.
    auto* toplevel = GTK_WINDOW(view->Window);
    const GdkModifierType mnemonic = gtk_window_get_mnemonic_modifier(toplevel);
    gtk_window_set_mnemonic_modifier(toplevel, GdkModifierType(0));
    gtk_widget_send_focus_change(view->Window, event);
    gtk_window_set_mnemonic_modifier(toplevel, mnemonic);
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
