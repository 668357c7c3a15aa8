// The page's file chooser and the servers' authentication requests, held
// until the program answers through its callback. A callback let go
// unanswered cancels the request, so the page goes on. A right click's
// context menu goes to the program, which shows its own.
#include "WebKitBackend.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace cefstub::webkit {

namespace {

// Runs the work on the main thread: at once there, queued from elsewhere
// (the program may answer from any thread).
void OnMainThread(std::function<void()> work)
{
    // The work is moved to the heap because a queued call runs after this function has returned.
    // The destroy callback at the end deletes it, after an immediate run as well as a queued one.
    auto* job = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source makes the work run once; a continue value would run it again
            // with a request it has already released.
            return gboolean(G_SOURCE_REMOVE);
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A callback of the library over one WebKit request, answered once.
template <class S> struct RequestCallback
{
    // Must stay the first member: Of casts a pointer to C straight back to the whole object, which
    // needs both at the same address.
    S C{};
    // Starts at one for the function that creates the callback, which releases it when it has
    // finished asking the program.
    std::atomic<int> Refs{1};
    // A counted reference while unanswered, null once Take has handed it on. Whoever takes it must
    // answer the request and then unref it.
    GObject* Request = nullptr;
    void (*Cancel)(GObject*) = nullptr;

    // Runs when the last reference goes. A request still held here was never answered, so it is
    // cancelled. The work captures the pointer and the function by value, since this object is
    // gone by the time a queued call runs.
    ~RequestCallback()
    {
        if (GObject* request = std::exchange(Request, nullptr))
            OnMainThread([request, cancel = Cancel] {
                cancel(request);
                g_object_unref(request);
            });
    }
    static RequestCallback* Of(S* self) { return reinterpret_cast<RequestCallback*>(self); }
    // The request, once: nil after the first answer.
    static GObject* Take(S* self) { return std::exchange(Of(self)->Request, nullptr); }
};

// Makes a callback with one reference, owned by the caller, and its own reference on the request,
// so the request outlives the signal that brought it. The caller still has to fill in cont and
// cancel before passing it on.
template <class S> RequestCallback<S>* NewRequestCallback(gpointer request, void (*cancel)(GObject*))
{
    auto* callback = new RequestCallback<S>;
    TRefCounted<RequestCallback<S>, S>::Init(callback);
    callback->Request = G_OBJECT(g_object_ref(request));
    callback->Cancel = cancel;
    return callback;
}

// Has the plain GObject signature that RequestCallback's Cancel field needs. It does not unref the
// request; the callers do that.
void CancelChooser(GObject* request)
{
    webkit_file_chooser_request_cancel(WEBKIT_FILE_CHOOSER_REQUEST(request));
}

// The accept filters of the file input: the entries of its accept
// attribute (read from the page: WebKit gives its MIME types only), then
// WebKit's MIME types and the filter's "*.ext" patterns as ".ext".
std::vector<std::string> AcceptFilters(WebKitFileChooserRequest* request, const std::string& accept)
{
    std::vector<std::string> filters;
    // Skips empty items and those already listed, so the order of first appearance is kept: what
    // the page wrote comes before what WebKit reports.
    auto add = [&](std::string item) {
        if (!item.empty() && std::find(filters.begin(), filters.end(), item) == filters.end())
            filters.push_back(std::move(item));
    };
    for (size_t at = 0; at <= accept.size();) {
        size_t comma = accept.find(',', at);
        if (comma == std::string::npos)
            comma = accept.size();
        std::string item = accept.substr(at, comma - at);
        const size_t first = item.find_first_not_of(" \t\n");
        const size_t last = item.find_last_not_of(" \t\n");
        add(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
        at = comma + 1;
    }
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        GVariant* rules = gtk_file_filter_to_gvariant(filter);
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        // The variant holds the filter's name and an array of (kind, text) pairs. The "&s" strings
        // point into the variant and are not freed, so rules must live until the loop is done; the
        // iterator is allocated and is freed below.
        g_variant_get(rules, "(&sa(us))", &name, &iter);
        guint32 kind = 0;
        const char* text = nullptr;
        while (g_variant_iter_loop(iter, "(u&s)", &kind, &text)) {
            const std::string rule = text ? text : "";
            // Kind 0 is a file name pattern and kind 1 a MIME type. "*.png" becomes ".png", while
            // a bare "*" is too short and adds nothing, as it restricts nothing.
            if (kind == 0 && rule.size() > 1 && rule[0] == '*')
                add(rule.substr(1));
            else if (kind == 1)
                add(rule);
        }
        g_variant_iter_free(iter);
        g_variant_unref(rules);
    }
    // A fallback for when neither the attribute nor the filter gave an entry. The list ends with a
    // null pointer and is itself null when the input names no types.
    if (filters.empty())
        if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
            for (; *types; ++types)
                add(*types);
    return filters;
}

// The accept attribute of the file input that was clicked.
const char* const AcceptScript =
    "(function(){var e=document.activeElement;return e&&e.type==='file'?String(e.accept):'';})()";

// Wraps the request in a callback and offers it to the program's dialog handler. The handler may
// answer during the call or keep the callback and answer later; either way the first answer takes
// the request and later ones find null.
void AskForFiles(View* view, WebKitFileChooserRequest* request, const std::string& accept)
{
    Core& core = view->Owner->C();
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    const std::vector<std::string> filters = AcceptFilters(request, accept);
    std::string list;
    for (const std::string& f : filters)
        list += (list.empty() ? "" : ",") + JsonQuotedText(f);
    core.Record("on_file_dialog", BrowserField(view) + ",\"multiple\":" + (multiple ? "1" : "0") +
                                      ",\"filters\":[" + list + "]");
    auto* callback = NewRequestCallback<cef_file_dialog_callback_t>(request, CancelChooser);
    // The lambda captures nothing, as it must convert to a C function pointer; its state is
    // reached through self.
    callback->C.cont = [](cef_file_dialog_callback_t* self, cef_string_list_t paths) {
        GObject* request = RequestCallback<cef_file_dialog_callback_t>::Take(self);
        if (!request)
            return;
        // Copied before queueing: the list belongs to the caller and may be freed before the main
        // thread runs the work.
        std::vector<std::string> files = ModuleCore().ListItems(paths);
        OnMainThread([request, files = std::move(files)] {
            auto* chooser = WEBKIT_FILE_CHOOSER_REQUEST(request);
            // An answer without files counts as a cancel.
            if (files.empty()) {
                webkit_file_chooser_request_cancel(chooser);
            } else {
                // WebKit takes a null-terminated array of C strings. The pointers refer to files,
                // which the work owns, so they stay valid through the call.
                std::vector<const gchar*> names;
                for (const std::string& f : files)
                    names.push_back(f.c_str());
                names.push_back(nullptr);
                webkit_file_chooser_request_select_files(chooser, names.data());
            }
            g_object_unref(request);
        });
    };
    callback->C.cancel = [](cef_file_dialog_callback_t* self) {
        if (GObject* request = RequestCallback<cef_file_dialog_callback_t>::Take(self))
            OnMainThread([request] {
                CancelChooser(request);
                g_object_unref(request);
            });
    };
    auto handler = HandlerOf<&cef_client_t::get_dialog_handler>(view);
    int handled = 0;
    if (handler && handler->on_file_dialog) {
        Text title(core, "");
        Text path(core, "");
        cef_string_list_t accept = core.NewList(filters);
        // This extra reference is for the handler, which by the library's convention releases the
        // callbacks it is given. The creator's own reference keeps the callback usable after the
        // call returns.
        callback->C.base.add_ref(&callback->C.base);
        handled = handler->on_file_dialog(handler.Get(), core.NewBrowser(view->B),
                                          multiple ? FILE_DIALOG_OPEN_MULTIPLE : FILE_DIALOG_OPEN, &title.S,
                                          &path.S, accept, &callback->C);
        core.FreeList(accept);
    }
    // Not handled: cancelled when the last reference goes.
    if (!handled)
        callback->C.cancel(&callback->C);
    // If the handler kept no reference and gave no answer, this is the last one and the destructor
    // cancels, even when the handler claimed to have handled it. If it kept one, the request stays
    // open.
    callback->C.base.release(&callback->C.base);
}

// What the chooser needs once the script has finished. It holds the browser and not the View
// pointer, because the view can be closed in between; the request is a counted reference released
// in AcceptReadDone.
struct AcceptRead
{
    BrowserPtr B;
    WebKitFileChooserRequest* Request;
};

void AcceptReadDone(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* job = static_cast<AcceptRead*>(data);
    // Stays empty when the script fails, and the filters then come from WebKit's own types.
    std::string accept;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
        char* text = jsc_value_to_string(value);
        accept = text ? text : "";
        g_free(text);
        g_object_unref(value);
    }
    // The view may be closed meanwhile: then the choice is cancelled.
    if (View* view = ViewOf(job->B))
        AskForFiles(view, job->Request, accept);
    else
        webkit_file_chooser_request_cancel(job->Request);
    g_object_unref(job->Request);
    delete job;
}

gboolean OnFileChooser(WebKitWebView* web, WebKitFileChooserRequest* request, gpointer data)
{
    auto* view = static_cast<View*>(data);
    // The script answers after this handler has returned, so the request is referenced here to
    // keep it alive until AcceptReadDone, which also deletes the job.
    auto* job = new AcceptRead{view->B, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
    webkit_web_view_evaluate_javascript(web, AcceptScript, -1, nullptr, nullptr, nullptr, AcceptReadDone,
                                        job);
    // No chooser of WebKit's own.
    return TRUE;
}

// Goes on without credentials: the page shows the server's refusal (a
// cancel would stop the load instead).
void CancelAuthentication(GObject* request)
{
    webkit_authentication_request_authenticate(WEBKIT_AUTHENTICATION_REQUEST(request), nullptr);
}

// Gives the scheme as the text passed to the program's handler and written to the record. Schemes
// without a case here give an empty string.
std::string SchemeName(WebKitAuthenticationScheme scheme)
{
    switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
        return "basic";
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        return "digest";
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
        return "ntlm";
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
        return "negotiate";
    case WEBKIT_AUTHENTICATION_SCHEME_HTML_FORM:
        return "form";
    default:
        return "";
    }
}

// Follows the same pattern as AskForFiles, with the request handler in place of the dialog
// handler, but asks at once since nothing has to be read from the page first.
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data)
{
    auto* view = static_cast<View*>(data);
    Core& core = view->Owner->C();
    const char* host = webkit_authentication_request_get_host(request);
    const int port = static_cast<int>(webkit_authentication_request_get_port(request));
    const char* realm = webkit_authentication_request_get_realm(request);
    const bool proxy = webkit_authentication_request_is_for_proxy(request);
    const std::string scheme = SchemeName(webkit_authentication_request_get_scheme(request));
    std::string origin;
    // The origin is a reference of our own and is released here. Its text is null for an opaque
    // origin, which leaves the string empty.
    if (WebKitSecurityOrigin* o = webkit_authentication_request_get_security_origin(request)) {
        gchar* text = webkit_security_origin_to_string(o);
        origin = text ? text : "";
        g_free(text);
        webkit_security_origin_unref(o);
    }
    core.Record("get_auth_credentials", BrowserField(view) + ",\"host\":" + JsonQuotedText(host ? host : "") +
                                            ",\"port\":" + std::to_string(port) +
                                            ",\"realm\":" + JsonQuotedText(realm ? realm : "") +
                                            ",\"scheme\":" + JsonQuotedText(scheme));
    auto* callback = NewRequestCallback<cef_auth_callback_t>(request, CancelAuthentication);
    callback->C.cont = [](cef_auth_callback_t* self, const cef_string_t* user, const cef_string_t* password) {
        GObject* request = RequestCallback<cef_auth_callback_t>::Take(self);
        if (!request)
            return;
        // Name and password are converted to UTF-8 in the calling thread, as the caller's strings
        // need not outlive this call.
        OnMainThread([request, u = ModuleCore().Utf8(user), p = ModuleCore().Utf8(password)] {
            // Kept for the session, not stored permanently. The credential remains ours after the
            // call and is freed below.
            WebKitCredential* credential =
                webkit_credential_new(u.c_str(), p.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
            webkit_authentication_request_authenticate(WEBKIT_AUTHENTICATION_REQUEST(request), credential);
            webkit_credential_free(credential);
            g_object_unref(request);
        });
    };
    callback->C.cancel = [](cef_auth_callback_t* self) {
        if (GObject* request = RequestCallback<cef_auth_callback_t>::Take(self))
            OnMainThread([request] {
                CancelAuthentication(request);
                g_object_unref(request);
            });
    };
    auto handler = HandlerOf<&cef_client_t::get_request_handler>(view);
    int handled = 0;
    if (handler && handler->get_auth_credentials) {
        Text originText(core, origin);
        Text hostText(core, host ? host : "");
        Text realmText(core, realm ? realm : "");
        Text schemeText(core, scheme);
        callback->C.base.add_ref(&callback->C.base);
        handled = handler->get_auth_credentials(handler.Get(), core.NewBrowser(view->B), &originText.S,
                                                proxy ? 1 : 0, &hostText.S, port, &realmText.S, &schemeText.S,
                                                &callback->C);
    }
    // Harmless if the handler answered and still returned 0: the request has been taken and cancel
    // finds null.
    if (!handled)
        callback->C.cancel(&callback->C);
    callback->C.base.release(&callback->C.base);
    // Marks the signal as handled although the answer may come later; otherwise WebKit would show
    // its own authentication dialog.
    return TRUE;
}

// WebKit's own menu never shows (it would be a GTK window of its own, at
// the view's coordinates taken as the screen's); the program hears of the
// click with what it hit.
gboolean OnContextMenu(WebKitWebView* web, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit,
                       gpointer data)
{
    auto* view = static_cast<View*>(data);
    ContextMenuInfo info;
    gdouble x = 0, y = 0;
    // Without an event or with one that has no coordinates the position stays 0, 0. The scale test
    // keeps the division below from dividing by zero.
    if (event && gdk_event_get_coords(event, &x, &y) && view->Scale > 0) {
        // GDK's units to the view's.
        const double k = std::max(1, view->WindowScale) / view->Scale;
        // The inverse of the conversion mouse input goes through: with a window scale of 2 and a
        // view scale of 1.5, k is 1.33 and GDK's 90 becomes 120. A window scale below 1 counts as
        // 1.
        info.X = static_cast<int>(std::lround(x * k));
        info.Y = static_cast<int>(std::lround(y * k));
    }
    // The page flag is set for each click; the hit test adds the others, so a linked image carries
    // page, link and media together.
    info.TypeFlags = CM_TYPEFLAG_PAGE;
    if (hit && webkit_hit_test_result_context_is_link(hit)) {
        info.TypeFlags |= CM_TYPEFLAG_LINK;
        const gchar* link = webkit_hit_test_result_get_link_uri(hit);
        info.LinkUrl = link ? link : "";
    }
    if (hit && webkit_hit_test_result_context_is_image(hit))
        info.TypeFlags |= CM_TYPEFLAG_MEDIA;
    const bool selection = hit && webkit_hit_test_result_context_is_selection(hit);
    if (selection) {
        info.TypeFlags |= CM_TYPEFLAG_SELECTION;
        info.EditFlags |= CM_EDITFLAG_CAN_COPY;
    }
    if (hit && webkit_hit_test_result_context_is_editable(hit)) {
        info.Editable = true;
        info.TypeFlags |= CM_TYPEFLAG_EDITABLE;
        // Paste and select all are offered in an editable field whether or not text is selected;
        // cut and delete need a selection as well.
        info.EditFlags |= CM_EDITFLAG_CAN_PASTE | CM_EDITFLAG_CAN_SELECT_ALL;
        if (selection)
            info.EditFlags |= CM_EDITFLAG_CAN_CUT | CM_EDITFLAG_CAN_DELETE;
    }
    // Null when nothing has been loaded, which gives empty addresses. Page and frame get the same
    // one, that of the view.
    const gchar* uri = webkit_web_view_get_uri(web);
    info.PageUrl = info.FrameUrl = uri ? uri : "";
    view->Owner->C().ContextMenu(view->B, info);
    return TRUE;
}

} // namespace

// The handlers receive the bare view pointer, so the view must outlive these connections.
void ConnectDialogSignals(View* view)
{
    g_signal_connect(view->Web, "run-file-chooser", G_CALLBACK(OnFileChooser), view);
    g_signal_connect(view->Web, "authenticate", G_CALLBACK(OnAuthenticate), view);
    g_signal_connect(view->Web, "context-menu", G_CALLBACK(OnContextMenu), view);
}

} // namespace cefstub::webkit
