// A web view's signals turned into the browser's handler calls: frames read
// back on each damage, loads, title and address, script dialogs and console
// messages.
#include "WebKitBackend.h"

#include <gdk/gdkx.h>
// Xlib's type macro, which would rewrite the answers' Status fields in code
// that follows the header; nothing here uses it.
#undef Status

#include <algorithm>
#include <cmath>

namespace cefstub::webkit {

namespace {

gboolean OnDamage(GtkWidget*, GdkEventExpose* event, gpointer data)
{
    PaintArea(static_cast<View*>(data), event->area);
    return FALSE;
}

// The off-screen window draws into an image of this process instead of a
// pixmap of the X server: a frame then needs no read-back through the
// server (whose transfer segment of shared memory, sized for the largest
// frame, would stay mapped), and is handed over as it is when it has the
// frame's size.
cairo_surface_t* OnCreateSurface(GdkWindow* window, int width, int height, gpointer)
{
    const int scale = gdk_window_get_scale_factor(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

void OnWindowRealize(GtkWidget* window, gpointer)
{
    g_signal_connect(gtk_widget_get_window(window), "create-surface", G_CALLBACK(OnCreateSurface), nullptr);
}

// The library's transition of a WebKit navigation.
int TransitionOf(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return TT_LINK;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return TT_FORM_SUBMIT;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return TT_RELOAD;
    default:
        return TT_EXPLICIT;
    }
}

// The status of the redirect under way: the main resource's response when
// WebKit has it, else 302.
int RedirectStatus(View* view)
{
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view->Web))
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
            const int status = static_cast<int>(webkit_uri_response_get_status_code(response));
            if (status >= 300 && status < 400)
                return status;
        }
    return 302;
}

void NavigationCancelled(View* view, const std::string& url);

// Each navigation is put to the request handler first; its true answer
// cancels it before anything loads. Then the program may serve it itself.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data)
{
    auto* view = static_cast<View*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        ResponseDecided(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    Core& core = view->Owner->C();
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string url = uri ? uri : "";
    // The program's own answer shown under its address: asked already.
    if (!view->ServedUri.empty() && url == view->ServedUri) {
        view->ServedUri.clear();
        return FALSE;
    }
    const int transition = TransitionOf(webkit_navigation_action_get_navigation_type(action));
    // A before-unload prompt comes after the decision on the navigation.
    if (!webkit_navigation_action_is_redirect(action))
        view->Reloading = transition == TT_RELOAD;
    auto handler = HandlerOf<&cef_client_t::get_request_handler>(view);
    int cancel = 0;
    if (handler && handler->on_before_browse) {
        cancel = handler->on_before_browse(handler.Get(), core.NewBrowser(view->B), core.NewFrame(view->B),
                                           core.NewRequest(url, transition),
                                           webkit_navigation_action_is_user_gesture(action) ? 1 : 0,
                                           webkit_navigation_action_is_redirect(action) ? 1 : 0);
        core.Record("on_before_browse", BrowserField(view) + ",\"url\":" + JsonQuotedText(url) +
                                            ",\"cancel\":" + std::to_string(cancel) + ",\"redirect\":" +
                                            (webkit_navigation_action_is_redirect(action) ? "1" : "0"));
    }
    const bool redirect = webkit_navigation_action_is_redirect(action);
    if (view->Hold == View::HistoryHold::Deciding &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
        view->Hold = cancel ? View::HistoryHold::Restoring : View::HistoryHold::Loading;
    const std::string from = redirect ? view->NavigationUri : std::string();
    view->NavigationUri = url;
    if (!cancel) {
        const char* method = webkit_uri_request_get_http_method(request);
        return ServeNavigation(view, decision, url, method ? method : "GET", transition, from,
                               redirect ? RedirectStatus(view) : 0)
                   ? TRUE
                   : FALSE;
    }
    if (url == view->PendingUri)
        view->PendingUri.clear();
    webkit_policy_decision_ignore(decision);
    NavigationCancelled(view, url);
    return TRUE;
}

// Takes the page's new address; false when it is the same.
bool SetAddress(View* view, const std::string& url)
{
    std::lock_guard lock(view->B->Mutex);
    if (view->B->Url == url)
        return false;
    view->B->Url = url;
    return true;
}

// Tells the display handler of the page's new address.
void AddressChanged(View* view, const std::string& url)
{
    view->Owner->C().Record("on_address_change", BrowserField(view) + ",\"url\":" + JsonQuotedText(url));
    auto display = HandlerOf<&cef_client_t::get_display_handler>(view);
    if (display && display->on_address_change) {
        Text t(view->Owner->C(), url);
        display->on_address_change(display.Get(), view->Owner->C().NewBrowser(view->B),
                                   view->Owner->C().NewFrame(view->B), &t.S);
    }
}

// Lets go of the answers held for a back or forward navigation and takes
// WebKit's.
void ReleaseHistory(View* view)
{
    view->Hold = View::HistoryHold::Off;
    KeepHistory(view);
}

void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data)
{
    auto* view = static_cast<View*>(data);
    if (view->Hold != View::HistoryHold::Restoring)
        return KeepHistory(view);
    view->Hold = View::HistoryHold::Off;
    KeepHistory(view);
    if (const int by = std::exchange(view->DeferredMove, 0)) {
        const BrowserPtr browser = view->B;
        view->Owner->GoBy(browser, by);
    }
}

void LoadingState(View* view, bool loading)
{
    KeepHistory(view);
    int back, forward;
    {
        std::lock_guard lock(view->B->Mutex);
        back = view->B->EngineCanGoBack ? 1 : 0;
        forward = view->B->EngineCanGoForward ? 1 : 0;
    }
    auto load = HandlerOf<&cef_client_t::get_load_handler>(view);
    if (load && load->on_loading_state_change)
        load->on_loading_state_change(load.Get(), view->Owner->C().NewBrowser(view->B), loading ? 1 : 0, back,
                                      forward);
}

// A navigation the program cancelled ends as the library ends it: with
// ERR_ABORTED and its address. Outside a load WebKit starts none, so the
// backend tells the load's start, the abort and its end itself; during one
// (a redirect, or a new load while one goes on) WebKit fails the load, and
// that failure is told so.
void NavigationCancelled(View* view, const std::string& url)
{
    if (view->InLoad) {
        view->CancelledUri = url;
        return;
    }
    LoadingState(view, true);
    ReportLoadError(view, url, ERR_ABORTED, "net::ERR_ABORTED");
    LoadingState(view, false);
}

void OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data)
{
    auto* view = static_cast<View*>(data);
    Core& core = view->Owner->C();
    auto load = HandlerOf<&cef_client_t::get_load_handler>(view);
    const char* uri = webkit_web_view_get_uri(web);
    if (event == WEBKIT_LOAD_STARTED) {
        view->LoadFailed = false;
        view->InLoad = true;
        view->PendingUri.clear();
        {
            std::lock_guard lock(view->B->Mutex);
            view->B->Loading = true;
        }
        LoadingState(view, true);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        view->ProgramRedirects = 0;
        // Until the new page paints, the host keeps the last one.
        view->Painting = View::PaintHold::Held;
        CancelPaintFallback(view);
        // The position WebKit moved to is the page's.
        ReleaseHistory(view);
        // The frame has the new address when the load start is told.
        const bool moved = SetAddress(view, uri ? uri : "");
        core.Record("on_load_start", BrowserField(view) + ",\"url\":" + JsonQuotedText(uri ? uri : ""));
        if (load && load->on_load_start)
            load->on_load_start(load.Get(), core.NewBrowser(view->B), core.NewFrame(view->B), TT_EXPLICIT);
        if (moved)
            AddressChanged(view, uri ? uri : "");
    } else if (event == WEBKIT_LOAD_FINISHED) {
        view->InLoad = false;
        if (view->Painting == View::PaintHold::Held && !view->LoadFailed)
            HoldPaintAfterLoad(view);
        else if (std::exchange(view->Painting, View::PaintHold::Off) != View::PaintHold::Off)
            PaintArea(view, GdkRectangle{0, 0, view->Width, view->Height});
        view->CancelledUri.clear();
        {
            std::lock_guard lock(view->B->Mutex);
            view->B->Loading = false;
        }
        if (!view->LoadFailed) {
            int status = 200;
            if (WebKitWebResource* resource = webkit_web_view_get_main_resource(web))
                if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
                    status = static_cast<int>(webkit_uri_response_get_status_code(response));
            core.Record("on_load_end", BrowserField(view) + ",\"status\":" + std::to_string(status));
            if (load && load->on_load_end)
                load->on_load_end(load.Get(), core.NewBrowser(view->B), core.NewFrame(view->B), status);
        }
        LoadingState(view, false);
    }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    auto* view = static_cast<View*>(data);
    view->LoadFailed = true;
    if (view->Hold == View::HistoryHold::Loading)
        view->Hold = View::HistoryHold::Restoring;
    // A redirect the backend stopped itself (handed to the program or sent
    // elsewhere) is no failure.
    const std::string url = uri ? uri : "";
    if (error && error->domain == WEBKIT_POLICY_ERROR &&
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE &&
        !view->StoppedUri.empty() && url == view->StoppedUri) {
        view->StoppedUri.clear();
        return TRUE;
    }
    // A failure of another cause (a sub-frame's navigation was the one
    // cancelled) keeps its own code.
    if (!view->CancelledUri.empty() &&
        (LoadErrorCode(error) == ERR_ABORTED || (error && error->domain == WEBKIT_POLICY_ERROR))) {
        const std::string cancelled = std::move(view->CancelledUri);
        view->CancelledUri.clear();
        ReportLoadError(view, cancelled, ERR_ABORTED, "net::ERR_ABORTED");
        return TRUE;
    }
    ReportLoadError(view, url, LoadErrorCode(error), error && error->message ? error->message : "");
    // No error page: the program shows its own.
    return TRUE;
}

void OnTitle(WebKitWebView* web, GParamSpec*, gpointer data)
{
    auto* view = static_cast<View*>(data);
    const char* title = webkit_web_view_get_title(web);
    const std::string text = title ? title : "";
    {
        std::lock_guard lock(view->B->Mutex);
        view->B->Title = text;
    }
    view->Owner->C().Record("on_title_change", BrowserField(view) + ",\"title\":" + JsonQuotedText(text));
    auto display = HandlerOf<&cef_client_t::get_display_handler>(view);
    if (display && display->on_title_change) {
        Text t(view->Owner->C(), text);
        display->on_title_change(display.Get(), view->Owner->C().NewBrowser(view->B), &t.S);
    }
}

// WebKit's address changes as soon as a load is asked for; a load's address
// counts once it is committed, other changes (within the page) at once.
void OnUri(WebKitWebView* web, GParamSpec*, gpointer data)
{
    auto* view = static_cast<View*>(data);
    const char* uri = webkit_web_view_get_uri(web);
    const std::string text = uri ? uri : "";
    if (!view->InLoad && text != view->PendingUri && SetAddress(view, text))
        AddressChanged(view, text);
}

// Closes the dialog (and drops the reference held on it) from the loop:
// WebKit drops its own reference on the dialog after the signal, and an
// answer given within the signal would have it gone by then.
void CloseLater(WebKitScriptDialog* dialog)
{
    g_idle_add(
        [](gpointer data) {
            auto* d = static_cast<WebKitScriptDialog*>(data);
            webkit_script_dialog_close(d);
            webkit_script_dialog_unref(d);
            return gboolean(G_SOURCE_REMOVE);
        },
        dialog);
}

// The callback that answers a held script dialog once.
struct DialogCallback
{
    cef_jsdialog_callback_t C;
    std::atomic<int> Refs{1};
    WebKitScriptDialog* Dialog = nullptr;
    Core* TheCore = nullptr;

    ~DialogCallback()
    {
        // A dialog never answered is cancelled, so the page goes on.
        if (Dialog)
            CloseLater(Dialog);
    }
};

cef_jsdialog_callback_t* NewDialogCallback(WebKitScriptDialog* dialog, Core* core)
{
    auto* callback = new DialogCallback;
    TRefCounted<DialogCallback, cef_jsdialog_callback_t>::Init(callback);
    callback->Dialog = webkit_script_dialog_ref(dialog);
    callback->TheCore = core;
    callback->C.cont = [](cef_jsdialog_callback_t* self, int success, const cef_string_t* input) {
        auto* c = reinterpret_cast<DialogCallback*>(self);
        WebKitScriptDialog* d = std::exchange(c->Dialog, nullptr);
        if (!d)
            return;
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(d);
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(d, success != 0);
        else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && success)
            webkit_script_dialog_prompt_set_text(d, c->TheCore->Utf8(input).c_str());
        CloseLater(d);
    };
    return &callback->C;
}

// The address of the frame that raised the dialog with this message, from
// the page script's reports (which come before the dialog); empty when no
// report matches, so that an unknown raiser is trusted with nothing.
std::string DialogOrigin(View* view, const std::string& message)
{
    auto& reports = view->DialogReports;
    for (auto it = reports.begin(); it != reports.end(); ++it) {
        if (it->second != message)
            continue;
        std::string origin = std::move(it->first);
        reports.erase(reports.begin(), it + 1);
        return origin;
    }
    return {};
}

// The page's element (index) of a script message array, as text.
std::string ArrayText(JSCValue* array, unsigned index)
{
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    char* text = item && jsc_value_is_string(item) ? jsc_value_to_string(item) : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    if (item)
        g_object_unref(item);
    return out;
}

// A message of the page script: an array whose first item is the view's key.
bool IsPageScriptMessage(View* view, JSCValue* value)
{
    return jsc_value_is_array(value) && !view->ReportKey.empty() && ArrayText(value, 0) == view->ReportKey;
}

// The page's first contentful paint: the next damage ends the hold.
void OnPaintedReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* view = static_cast<View*>(data);
    if (IsPageScriptMessage(view, webkit_javascript_result_get_js_value(result)) &&
        view->Painting == View::PaintHold::Held) {
        view->Painting = View::PaintHold::Content;
        // The paint may have reached the window before the report did.
        gtk_widget_queue_draw(view->Window);
    }
}

// Reports of dialogs more than this many behind are dropped (a frame whose
// dialog never reached the program).
constexpr size_t kMaxDialogReports = 64;

void OnDialogReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    // [key, the raising frame's address, the message]
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    auto* view = static_cast<View*>(data);
    if (!IsPageScriptMessage(view, value))
        return;
    view->DialogReports.emplace_back(ArrayText(value, 1), ArrayText(value, 2));
    if (view->DialogReports.size() > kMaxDialogReports)
        view->DialogReports.pop_front();
}

// Leaving a page with a before-unload handler: the program's answer (yes
// leaves) or, when it does not handle it, the page is left.
gboolean BeforeUnload(View* view, WebKitScriptDialog* dialog)
{
    Core& core = view->Owner->C();
    const char* message = webkit_script_dialog_get_message(dialog);
    core.Record("on_before_unload_dialog",
                BrowserField(view) + ",\"reload\":" + (view->Reloading ? "1" : "0"));
    auto handler = HandlerOf<&cef_client_t::get_jsdialog_handler>(view);
    cef_jsdialog_callback_t* callback = NewDialogCallback(dialog, &core);
    int handled = 0;
    if (handler && handler->on_before_unload_dialog) {
        Text text(core, message ? message : "");
        callback->base.add_ref(&callback->base);
        handled = handler->on_before_unload_dialog(handler.Get(), core.NewBrowser(view->B), &text.S,
                                                   view->Reloading ? 1 : 0, callback);
    }
    if (!handled)
        callback->cont(callback, 1, nullptr);
    callback->base.release(&callback->base);
    return TRUE;
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* view = static_cast<View*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return BeforeUnload(view, dialog);
    Core& core = view->Owner->C();
    const char* message = webkit_script_dialog_get_message(dialog);
    const std::string origin = DialogOrigin(view, message ? message : "");
    cef_jsdialog_type_t type = JSDIALOGTYPE_ALERT;
    std::string prompt;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        type = JSDIALOGTYPE_CONFIRM;
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        type = JSDIALOGTYPE_PROMPT;
        prompt = webkit_script_dialog_prompt_get_default_text(dialog);
        break;
    default:
        break;
    }
    core.Record("on_jsdialog", BrowserField(view) + ",\"type\":" + std::to_string(type) +
                                   ",\"message\":" + JsonQuotedText(message ? message : "") +
                                   ",\"origin\":" + JsonQuotedText(origin));
    auto handler = HandlerOf<&cef_client_t::get_jsdialog_handler>(view);
    cef_jsdialog_callback_t* callback = NewDialogCallback(dialog, &core);
    if (handler && handler->on_jsdialog) {
        Text originText(core, origin);
        Text text(core, message ? message : "");
        Text def(core, prompt);
        int suppress = 0;
        callback->base.add_ref(&callback->base);
        const int handled = handler->on_jsdialog(handler.Get(), core.NewBrowser(view->B), &originText.S, type,
                                                 &text.S, &def.S, callback, &suppress);
        if (handled && !suppress) {
            callback->base.release(&callback->base);
            return TRUE;
        }
    }
    // Not handled or suppressed: answered at once as cancelled.
    callback->cont(callback, 0, nullptr);
    callback->base.release(&callback->base);
    return TRUE;
}

void OnConsole(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    // [key, the writing frame's address, the text]
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    auto* view = static_cast<View*>(data);
    if (!IsPageScriptMessage(view, value))
        return;
    Core& core = view->Owner->C();
    const std::string frame = ArrayText(value, 1);
    const std::string text = ArrayText(value, 2);
    core.Record("on_console_message", BrowserField(view) + ",\"message\":" + JsonQuotedText(text) +
                                          ",\"source\":" + JsonQuotedText(frame));
    auto display = HandlerOf<&cef_client_t::get_display_handler>(view);
    if (display && display->on_console_message) {
        Text t(core, text);
        Text source(core, frame);
        display->on_console_message(display.Get(), core.NewBrowser(view->B), LOGSEVERITY_INFO, &t.S,
                                    &source.S, 0);
    }
}

} // namespace

void ConnectWindowSignals(View* view)
{
    // No theme ground under the page: where WebKit has drawn nothing yet
    // the frame is transparent, and the host's ground shows.
    gtk_widget_set_app_paintable(view->Window, TRUE);
    g_signal_connect(view->Window, "damage-event", G_CALLBACK(OnDamage), view);
    g_signal_connect(view->Window, "realize", G_CALLBACK(OnWindowRealize), nullptr);
    WatchUnhandledKeys(view);
}

void ConnectPageSignals(View* view)
{
    ConnectWindowSignals(view);
    g_signal_connect(view->Web, "decide-policy", G_CALLBACK(OnDecidePolicy), view);
    g_signal_connect(view->Web, "load-changed", G_CALLBACK(OnLoadChanged), view);
    g_signal_connect(webkit_web_view_get_back_forward_list(view->Web), "changed",
                     G_CALLBACK(OnHistoryChanged), view);
    g_signal_connect(view->Web, "load-failed", G_CALLBACK(OnLoadFailed), view);
    g_signal_connect(view->Web, "notify::title", G_CALLBACK(OnTitle), view);
    g_signal_connect(view->Web, "notify::uri", G_CALLBACK(OnUri), view);
    g_signal_connect(view->Web, "script-dialog", G_CALLBACK(OnScriptDialog), view);
    g_signal_connect(webkit_web_view_get_user_content_manager(view->Web),
                     "script-message-received::cefstubConsole", G_CALLBACK(OnConsole), view);
    g_signal_connect(webkit_web_view_get_user_content_manager(view->Web),
                     "script-message-received::cefstubDialog", G_CALLBACK(OnDialogReport), view);
    g_signal_connect(webkit_web_view_get_user_content_manager(view->Web),
                     "script-message-received::cefstubPainted", G_CALLBACK(OnPaintedReport), view);
}

// Keeps the browser's answers of whether it can go back and forward with
// WebKit's history, unless a back or forward navigation holds them.
void KeepHistory(View* view)
{
    if (view->Hold != View::HistoryHold::Off)
        return;
    const bool back = webkit_web_view_can_go_back(view->Web);
    const bool forward = webkit_web_view_can_go_forward(view->Web);
    std::lock_guard lock(view->B->Mutex);
    view->B->EngineCanGoBack = back;
    view->B->EngineCanGoForward = forward;
}

void ReportLoadError(View* view, const std::string& url, int code, const std::string& message)
{
    Core& core = view->Owner->C();
    core.Record("on_load_error",
                BrowserField(view) + ",\"url\":" + JsonQuotedText(url) + ",\"code\":" + std::to_string(code));
    auto load = HandlerOf<&cef_client_t::get_load_handler>(view);
    if (load && load->on_load_error) {
        Text text(core, message);
        Text address(core, url);
        load->on_load_error(load.Get(), core.NewBrowser(view->B), core.NewFrame(view->B),
                            static_cast<cef_errorcode_t>(code), &text.S, &address.S);
    }
}

void HoldPaintAfterLoad(View* view)
{
    // A page without text or images never reports a contentful paint: it
    // shows once WebKit has surely drawn it.
    constexpr guint kPaintFallbackMs = 1000;
    CancelPaintFallback(view);
    view->PaintFallback = g_timeout_add(
        kPaintFallbackMs,
        [](gpointer data) -> gboolean {
            auto* held = static_cast<View*>(data);
            held->PaintFallback = 0;
            if (held->Painting == View::PaintHold::Held) {
                held->Painting = View::PaintHold::Content;
                gtk_widget_queue_draw(held->Window);
            }
            return G_SOURCE_REMOVE;
        },
        view);
}

void CancelPaintFallback(View* view)
{
    if (view->PaintFallback != 0)
        g_source_remove(std::exchange(view->PaintFallback, 0u));
}

void PaintArea(View* view, const GdkRectangle& damaged)
{
    if (view->Hidden || view->Painting == View::PaintHold::Held)
        return;
    // The first frame of a page that was held back is the whole view.
    const bool whole = std::exchange(view->Painting, View::PaintHold::Off) == View::PaintHold::Content;
    const GdkRectangle area = whole ? GdkRectangle{0, 0, view->Width, view->Height} : damaged;
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(view->Window));
    if (!surface || view->Width <= 0 || view->Height <= 0)
        return;
    // The window's area is in GDK's units, the frame in device pixels.
    const int k = view->WindowScale;
    const GdkRectangle device{area.x * k, area.y * k, area.width * k, area.height * k};
    GdkRectangle frame{0, 0, view->Width, view->Height};
    GdkRectangle dirty{};
    if (!gdk_rectangle_intersect(&device, &frame, &dirty))
        return;
    cairo_surface_flush(surface);
    // Cairo's ARGB32 is B, G, R, A in memory: the library's frame layout. The
    // window's own image is the frame when it has the frame's size (GDK's
    // whole factor times the window's size can exceed it by a few pixels, and
    // the window keeps its old size until a resize has reached it).
    const int stride = view->Width * 4;
    const uint8_t* pixels = nullptr;
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_width(surface) == view->Width &&
        cairo_image_surface_get_height(surface) == view->Height &&
        cairo_image_surface_get_stride(surface) == stride) {
        if (view->Pixels.capacity() != 0) // a copy of a resize: its memory goes
            std::vector<uint8_t>().swap(view->Pixels);
        pixels = cairo_image_surface_get_data(surface);
    } else {
        // A copy made anew takes all of the window, so that the whole frame
        // is the page's, not only the damaged part.
        const size_t size = static_cast<size_t>(stride) * view->Height;
        const bool whole = view->Pixels.size() != size;
        if (whole)
            view->Pixels.assign(size, 0);
        cairo_surface_t* target = cairo_image_surface_create_for_data(
            view->Pixels.data(), CAIRO_FORMAT_ARGB32, view->Width, view->Height, stride);
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (!whole) {
            cairo_rectangle(cr, dirty.x, dirty.y, dirty.width, dirty.height);
            cairo_clip(cr);
        }
        // The window's surface has GDK's scale: one of its units covers k pixels.
        cairo_scale(cr, k, k);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        cairo_surface_destroy(target);
        pixels = view->Pixels.data();
    }
    auto render = HandlerOf<&cef_client_t::get_render_handler>(view);
    if (!render || !render->on_paint)
        return;
    const cef_rect_t rect{dirty.x, dirty.y, dirty.width, dirty.height};
    view->Owner->C().Record("paint", BrowserField(view) + ",\"width\":" + std::to_string(view->Width) +
                                         ",\"height\":" + std::to_string(view->Height));
    render->on_paint(render.Get(), view->Owner->C().NewBrowser(view->B), PET_VIEW, 1, &rect, pixels,
                     view->Width, view->Height);
}

namespace {

// GDK scales its windows by whole factors, for the whole display: the
// display takes the view's factor, and the view moves to a new off-screen
// window (whose surface is made at that factor) when it has one already.
void SetWindowScale(View* view, int scale)
{
    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_X11_DISPLAY(display) && gdk_window_get_scale_factor(gdk_get_default_root_window()) != scale)
        gdk_x11_display_set_window_scale(display, scale);
    if (gtk_widget_get_realized(view->Window)) {
        WatchCursor(view, false);
        g_object_ref(view->Web);
        g_signal_handlers_disconnect_by_data(view->Window, view);
        gtk_container_remove(GTK_CONTAINER(view->Window), GTK_WIDGET(view->Web));
        gtk_widget_destroy(view->Window);
        view->Window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(view->Window), GTK_WIDGET(view->Web));
        g_object_unref(view->Web);
        ConnectWindowSignals(view);
        gtk_widget_show_all(view->Window);
        WatchCursor(view, true);
    }
    // WebKit takes the page's device scale from the view's factor.
    g_object_notify(G_OBJECT(view->Web), "scale-factor");
}

} // namespace

void SizeView(View* view)
{
    auto render = HandlerOf<&cef_client_t::get_render_handler>(view);
    cef_rect_t rect{0, 0, 800, 600};
    double scale = 1;
    if (render && render->get_view_rect)
        render->get_view_rect(render.Get(), view->Owner->C().NewBrowser(view->B), &rect);
    cef_screen_info_t screen{};
    if (render && render->get_screen_info &&
        render->get_screen_info(render.Get(), view->Owner->C().NewBrowser(view->B), &screen) &&
        screen.device_scale_factor > 0)
        scale = screen.device_scale_factor;
    const int width = std::max(1, static_cast<int>(std::lround(rect.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(rect.height * scale)));
    view->Scale = scale;
    // The window's whole factor is the scale rounded up; the page's zoom
    // makes up the rest (1.5: factor 2, zoom 0.75).
    const int windowScale = std::clamp(static_cast<int>(std::ceil(scale - 0.01)), 1, 8);
    const bool rescaled = windowScale != view->WindowScale;
    if (rescaled) {
        view->WindowScale = windowScale;
        SetWindowScale(view, windowScale);
    }
    const double zoom = scale / windowScale;
    if (std::fabs(webkit_web_view_get_zoom_level(view->Web) - zoom) > 1e-6)
        webkit_web_view_set_zoom_level(view->Web, zoom);
    if (!rescaled && width == view->Width && height == view->Height)
        return;
    view->Width = width;
    view->Height = height;
    const int units = windowScale;
    const int w = (width + units - 1) / units, h = (height + units - 1) / units;
    gtk_widget_set_size_request(GTK_WIDGET(view->Web), w, h);
    gtk_window_resize(GTK_WINDOW(view->Window), w, h);
}

int LoadErrorCode(const GError* error)
{
    if (!error)
        return -2;
    // WebKit ends a redirect loop with an error of no domain that says so.
    if (error->domain == 0 && error->message &&
        g_str_has_prefix(error->message, "Load cannot follow more than"))
        return -310;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
        return -3;
    // Stopped by a policy decision, not by the network: the backend ignored
    // the navigation (a newer one replaced it, the program cancelled or
    // served it), which the library tells as an abort.
    if (error->domain == WEBKIT_POLICY_ERROR &&
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return -3;
    if (error->domain == G_RESOLVER_ERROR)
        return -105;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
            return -102;
        case G_IO_ERROR_TIMED_OUT:
            return -118;
        case G_IO_ERROR_HOST_NOT_FOUND:
        case G_IO_ERROR_HOST_UNREACHABLE:
            return -105;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return -106;
        case G_IO_ERROR_CANCELLED:
            return -3;
        default:
            break;
        }
    }
    return -2;
}

} // namespace cefstub::webkit
