// Requests of a page for windows: new windows (popups) put to the program's
// life-span handler, and the page's fullscreen mode told to its display
// handler.
#include "WebKitBackend.h"

#include "platform/cef/StubPopupAnswers.h"

namespace cefstub::webkit {

WebKitWebView* PopupOpener = nullptr;
View* CreatedPopup = nullptr;

namespace {

// A window the page opens: allowed by the program, a new browser whose page
// view WebKit fills itself (related to the opener, so the page keeps its
// handle on it); refused, nothing is made.
GtkWidget* OnCreate(WebKitWebView* web, WebKitNavigationAction* action, gpointer data)
{
    auto* view = static_cast<View*>(data);
    Core& core = view->Owner->C();
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    cef_client_t* client = core.ClientOf(view->B);
    PopupAnswers answers;
    int blocked = 0;
    if (auto life = HandlerOf<&cef_client_t::get_life_span_handler>(view); life && life->on_before_popup) {
        Text target(core, url);
        Text name(core, "");
        blocked = life->on_before_popup(
            life.Get(), core.NewBrowser(view->B), core.NewFrame(view->B), &target.S, &name.S,
            WOD_NEW_FOREGROUND_TAB, webkit_navigation_action_is_user_gesture(action) ? 1 : 0,
            &answers.Features, &answers.Info, &client, &answers.Settings, &answers.Extra, &answers.NoScript);
    }
    THeld<cef_client_t> popupClient(client);
    THeld<cef_dictionary_value_t> popupExtra(answers.Extra);
    answers.ClearStrings([&core](cef_string_t* text) { core.ClearText(text); });
    if (blocked || !popupClient) {
        core.Record("popup_blocked", BrowserField(view) + ",\"url\":" + JsonQuotedText(url));
        return nullptr;
    }
    core.Record("popup", BrowserField(view) + ",\"url\":" + JsonQuotedText(url));
    PopupOpener = web;
    CreatedPopup = nullptr;
    cef_browser_t* popup = core.CreatePopup(answers.Info, popupClient.Take(), url, popupExtra.Take());
    PopupOpener = nullptr;
    View* made = std::exchange(CreatedPopup, nullptr);
    if (popup)
        popup->base.release(&popup->base);
    return made ? GTK_WIDGET(made->Web) : nullptr;
}

void OnReadyToShow(WebKitWebView*, gpointer data)
{
    auto* view = static_cast<View*>(data);
    view->Owner->C().Record("popup_ready", BrowserField(view));
}

void TellFullscreen(View* view, bool fullscreen)
{
    {
        std::lock_guard lock(view->B->Mutex);
        view->B->Fullscreen = fullscreen;
    }
    view->WasFullscreen = view->WasFullscreen || fullscreen;
    view->Owner->C().Record("on_fullscreen_mode_change",
                            BrowserField(view) + ",\"fullscreen\":" + (fullscreen ? "1" : "0"));
    auto display = HandlerOf<&cef_client_t::get_display_handler>(view);
    if (display && display->on_fullscreen_mode_change)
        display->on_fullscreen_mode_change(display.Get(), view->Owner->C().NewBrowser(view->B),
                                           fullscreen ? 1 : 0);
}

// WebKit goes on once the top-level window tells its new state, which an
// off-screen window never does by itself: the state change is told here.
void SendWindowState(GtkWidget* toplevel, bool fullscreen)
{
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!window)
        return;
    GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
    event->window_state.window = GDK_WINDOW(g_object_ref(window));
    event->window_state.send_event = TRUE;
    event->window_state.changed_mask = GDK_WINDOW_STATE_FULLSCREEN;
    event->window_state.new_window_state = fullscreen ? GDK_WINDOW_STATE_FULLSCREEN : GdkWindowState(0);
    gtk_widget_event(toplevel, event);
    gdk_event_free(event);
}

// After WebKit's own handling of the signal.
void SendWindowStateLater(View* view, bool fullscreen)
{
    g_object_ref(view->Window);
    auto run = fullscreen ? +[](gpointer w) {
        SendWindowState(GTK_WIDGET(w), true);
        g_object_unref(w);
        return gboolean(G_SOURCE_REMOVE);
    } : +[](gpointer w) {
        SendWindowState(GTK_WIDGET(w), false);
        g_object_unref(w);
        return gboolean(G_SOURCE_REMOVE);
    };
    g_idle_add(run, view->Window);
}

gboolean OnEnterFullscreen(WebKitWebView*, gpointer data)
{
    auto* view = static_cast<View*>(data);
    TellFullscreen(view, true);
    // The page's element fills the view; the program shows it larger.
    SendWindowStateLater(view, true);
    return FALSE;
}

gboolean OnLeaveFullscreen(WebKitWebView*, gpointer data)
{
    auto* view = static_cast<View*>(data);
    TellFullscreen(view, false);
    SendWindowStateLater(view, false);
    return FALSE;
}

} // namespace

void ConnectPopupSignals(View* view)
{
    g_signal_connect(view->Web, "create", G_CALLBACK(OnCreate), view);
    g_signal_connect(view->Web, "ready-to-show", G_CALLBACK(OnReadyToShow), view);
    g_signal_connect(view->Web, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), view);
    g_signal_connect(view->Web, "leave-fullscreen", G_CALLBACK(OnLeaveFullscreen), view);
}

} // namespace cefstub::webkit
