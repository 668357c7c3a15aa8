#include "WebKitBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace cefstub {
// The module keeps its own counts of objects and held references.
std::atomic<int> LiveObjects{0};
std::atomic<int> HeldReferences{0};
} // namespace cefstub

namespace cefstub::webkit {

namespace {

Core* TheModuleCore = nullptr;

// Injected at the start of every frame's document, in two parts. The
// handlers cefstubConsole, cefstubDialog and cefstubPainted exist only in a
// script world of our own (ReportWorld), which the page's scripts cannot
// reach: a page posting to them without pause would otherwise hand the
// program's main loop a message per post, ahead of GTK's drawing, and
// freeze its windows. In the page's world, a small script replaces
// console.log, alert, confirm and prompt; each call hands its text to our
// world as a DOM event whose name holds the document's key. Our world makes
// that key when the document starts, from its own random source, and gives
// it to the page's part before any page script runs, as the detail of a
// cancelable "cefstubkey" event: fired at once, and again on the page part's
// "cefstubask" while nobody has taken it (the two parts start in either
// order); the page part cancels the event it takes, and our world then gives
// the key no more. The page's part holds no key of the view: the functions
// it takes from its window may be a page's own (a frame's window that its
// page reached while the frame still showed its first, empty document is
// kept for the frame's next document), and what they see is good for that
// one document, whose scripts the page can call anyway. Our world relays
// each event to its handler with the view's key: the console's lines as
// [key, frame address, text], a dialog's message before the dialog as [key,
// frame address, message], since WebKit's dialog signal does not say which
// frame raised it. Each kind goes out at up to kConsoleLinesPerSecond, in
// bursts of up to kConsoleBurst; the rest are left out (of WebKit's own
// console too). The top frame reports [key] to cefstubPainted once its
// first contentful paint is done (where WebKit has the paint timing
// entries; else the load's end stands for it).
constexpr int kConsoleBurst = 1000;
constexpr int kConsoleLinesPerSecond = 500;
const char* const ReportWorld = "cefstubReports";
const char* const ConsoleHandler = "cefstubConsole";
const char* const DialogHandler = "cefstubDialog";
const char* const PaintedHandler = "cefstubPainted";

// The part in the page's world.
std::string PageScript()
{
    return "(function(){'use strict';var doc=document,P=EventTarget.prototype,"
           "on=P.addEventListener.bind(doc),off=P.removeEventListener.bind(doc),"
           "fire=P.dispatchEvent.bind(doc),E=CustomEvent,O=Object.create,S=String,"
           "map=Array.prototype.map,log=console.log,t='';"
           "function take(e){if(t===''&&typeof e.detail==='string'){t='cefstub'+e.detail;e.preventDefault();"
           "off('cefstubkey',take);}}"
           "on('cefstubkey',take);if(t==='')fire(new E('cefstubask'));"
           "function hand(kind,text){if(t==='')return;var o=O(null);o.detail=text;fire(new E(t+kind,o));}"
           "console.log=function(){try{hand('c',map.call(arguments,S).join(' '));}catch(e){}"
           "return log.apply(console,arguments);};"
           "['alert','confirm','prompt'].forEach(function(n){var f=window[n];"
           "window[n]=function(m){try{hand('d',m===undefined?'':S(m));}catch(e){}"
           "return f.apply(window,arguments);};});})();";
}

// The part in our world.
std::string ReportScript(const std::string& key)
{
    return "(function(){'use strict';var k='" + key +
           "',h=window.webkit.messageHandlers,"
           "c=h.cefstubConsole.postMessage.bind(h.cefstubConsole),"
           "d=h.cefstubDialog.postMessage.bind(h.cefstubDialog),"
           "p=h.cefstubPainted.postMessage.bind(h.cefstubPainted),D=Date.now,M=Math.min,B=" +
           std::to_string(kConsoleBurst) + ",R=" + std::to_string(kConsoleLinesPerSecond) +
           ",r=crypto.getRandomValues(new Uint8Array(16)),dk='';"
           "for(var i=0;i<r.length;i++)dk+=(r[i]+256).toString(16).slice(1);"
           "var t='cefstub'+dk;"
           "function give(){return !document.dispatchEvent(new CustomEvent('cefstubkey',"
           "{detail:dk,cancelable:true}));}"
           "function ask(){if(give())document.removeEventListener('cefstubask',ask);}"
           "if(!give())document.addEventListener('cefstubask',ask);"
           "if(window.top===window){try{new PerformanceObserver(function(l,o){"
           "if(l.getEntries().some(function(e){return e.name==='first-contentful-paint';})){"
           "o.disconnect();p([k]);}}).observe({type:'paint',buffered:true});}catch(e){}}"
           "function relay(kind,post){var b=B,t0=D();document.addEventListener(t+kind,function(e){"
           "try{var n=D();b=M(B,b+(n-t0)*R/1000);t0=n;if(b<1||typeof e.detail!=='string')return;b-=1;"
           "post([k,String(location.href),e.detail]);}catch(x){}});}"
           "relay('c',c);relay('d',d);})();";
}

// 32 hexadecimal digits from the system's random source.
std::string RandomKey()
{
    unsigned char bytes[16] = {};
    if (FILE* f = std::fopen("/dev/urandom", "rbe")) {
        const size_t got = std::fread(bytes, 1, sizeof bytes, f);
        std::fclose(f);
        if (got != sizeof bytes)
            std::abort(); // a guessable key would trust forged reports
    } else {
        std::abort();
    }
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

// The UI tasks' source of the GLib loop: runs the due tasks, then sets its
// ready time to the next one's.
gboolean DispatchUiTasks(GSource*, GSourceFunc, gpointer self)
{
    static_cast<WebKitBackend*>(self)->RunUiTasks();
    return G_SOURCE_CONTINUE;
}

// A source woken by its ready time alone.
GSourceFuncs UiTaskFuncs = {nullptr, nullptr, DispatchUiTasks, nullptr, nullptr, nullptr};

} // namespace

Core& ModuleCore()
{
    return *TheModuleCore;
}

std::string JsonQuotedText(const std::string& text)
{
    return TheModuleCore->Quoted(text);
}

View* ViewOf(const BrowserPtr& browser)
{
    return browser ? static_cast<View*>(browser->View) : nullptr;
}

namespace {

// libglvnd's list of EGL vendor files, read when EGL is first used.
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";

} // namespace

WebKitBackend::~WebKitBackend()
{
    Shutdown();
}

bool WebKitBackend::Initialize(const BackendSettings& settings)
{
    // GTK belongs to the main thread: the UI thread of the browsers is
    // always that one, whatever the loop mode.
    if (static_cast<pid_t>(syscall(SYS_gettid)) != getpid()) {
        std::fprintf(stderr, "cefstub: the webkit backend starts on the main thread only\n");
        C().Record("backend_error", "\"reason\":\"not the main thread\"");
        return false;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cefstub: the webkit backend found no display\n");
        C().Record("backend_error", "\"reason\":\"no display\"");
        return false;
    }
    Settings = settings;
    // The program's data folder holds WebKit's storage and the cookies (a
    // SQLite file); without folders nothing is kept on disk.
    const std::string data = settings.UserDataPath.empty() ? settings.CachePath : settings.UserDataPath;
    const std::string cache = settings.CachePath.empty() ? data : settings.CachePath;
    if (data.empty()) {
        DataManager = webkit_website_data_manager_new_ephemeral();
    } else {
        for (const std::string& folder : {data, cache})
            if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0700) != 0)
                std::fprintf(stderr, "cefstub: cannot make the folder %s\n", folder.c_str());
        DataManager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
            WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.empty() ? nullptr : data.c_str(),
            "base-cache-directory", cache.empty() ? nullptr : cache.c_str(), nullptr));
        if (!data.empty()) {
            CookieFile = data + "/cookies.sqlite";
            webkit_cookie_manager_set_persistent_storage(
                webkit_website_data_manager_get_cookie_manager(DataManager), CookieFile.c_str(),
                WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        }
    }
    // The program's side of WebKit draws nothing with GL (the views paint
    // in software into off-screen windows): the web context is made while
    // GL's vendor-neutral dispatch (libglvnd) finds no EGL vendor, so that
    // its display check does not load the system's GL driver (with Mesa's
    // software one, LLVM) into the program. The web processes start later
    // with the environment as it was, and keep their own EGL.
    const bool vendorsChosen = std::getenv(kEglVendorFiles) != nullptr;
    if (!vendorsChosen)
        ::setenv(kEglVendorFiles, "/dev/null", 1);
    Context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", DataManager, nullptr));
    if (!vendorsChosen)
        ::unsetenv(kEglVendorFiles);
    RegisterServedScheme(Context);
    Loop = g_main_loop_new(nullptr, FALSE);
    UiTasks = g_source_new(&UiTaskFuncs, sizeof(GSource));
    g_source_set_ready_time(UiTasks, -1);
    g_source_set_callback(UiTasks, nullptr, this, nullptr);
    g_source_attach(UiTasks, nullptr);
    return true;
}

void WebKitBackend::Shutdown()
{
    // Finalizing them crashes WebKit: they stay for the life of the process.
    Closed.clear();
    if (UiTasks) {
        std::lock_guard lock(WakeMutex);
        g_source_destroy(UiTasks);
        g_source_unref(std::exchange(UiTasks, nullptr));
    }
    if (Loop)
        g_main_loop_unref(std::exchange(Loop, nullptr));
    if (Context)
        g_object_unref(std::exchange(Context, nullptr));
    if (DataManager)
        g_object_unref(std::exchange(DataManager, nullptr));
    // Lets the web processes see their connections close.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void WebKitBackend::LoopWork()
{
    // Called from a source that the default main context's loop dispatches
    // (a host's pump on the GLib loop), the pass would only run early what
    // that loop runs as soon as the call returns. A further call within the
    // same dispatch (a host that waits there for an answer of the page)
    // runs it, as a call from outside any loop does.
    GSource* current = g_main_current_source();
    if (current && g_source_get_context(current) != g_main_context_default())
        current = nullptr;
    if (current) {
        const bool again = current == LoopWorkSource && g_source_get_time(current) == LoopWorkTime;
        LoopWorkSource = current;
        LoopWorkTime = g_source_get_time(current);
        if (!again)
            return;
    }
    for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    // The pass moved the context's time on; the dispatch stays the same.
    if (current)
        LoopWorkTime = g_source_get_time(current);
}

void WebKitBackend::RunLoop()
{
    // The tasks already due run from the loop, so that one of them may quit it.
    WakeAfter(0);
    g_main_loop_run(Loop);
}

void WebKitBackend::Quit()
{
    if (Loop)
        g_main_loop_quit(Loop);
}

void WebKitBackend::WakeAfter(int64_t delayMs)
{
    // Counted from now, not from the loop's last wake-up (the loop's own time).
    const gint64 at = g_get_monotonic_time() + std::max<int64_t>(delayMs, 0) * 1000;
    std::lock_guard lock(WakeMutex);
    if (!UiTasks)
        return;
    const gint64 armed = g_source_get_ready_time(UiTasks);
    if (armed < 0 || armed > at)
        g_source_set_ready_time(UiTasks, at);
}

void WebKitBackend::RunUiTasks()
{
    C().RunUiTasks();
    // Under the lock: a task queued meanwhile either is seen here or wakes
    // the source after this.
    std::lock_guard lock(WakeMutex);
    if (!UiTasks)
        return;
    const int64_t left = C().NextUiTaskMs();
    g_source_set_ready_time(UiTasks, left < 0 ? -1 : g_get_monotonic_time() + left * 1000);
}

void WebKitBackend::CreateView(const BrowserPtr& browser, const std::string& url)
{
    CookiesMayExist = true;
    auto* view = new View;
    view->Owner = this;
    view->B = browser;
    view->Window = gtk_offscreen_window_new();
    // A popup's view shares its opener's web process and settings; WebKit
    // loads its page.
    WebKitWebView* opener = std::exchange(PopupOpener, nullptr);
    // Its own script handlers: the console of each view stays its own.
    WebKitUserContentManager* ownContent = webkit_user_content_manager_new();
    view->Web = WEBKIT_WEB_VIEW(opener ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                                      "user-content-manager", ownContent, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context,
                                                      "user-content-manager", ownContent, nullptr));
    g_object_unref(ownContent);
    if (opener)
        CreatedPopup = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view->Web);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // A wheel step scrolls at once, as the program's own views do.
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    if (!Settings.UserAgent.empty())
        webkit_settings_set_user_agent(settings, Settings.UserAgent.c_str());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view->Web);
    for (const char* handler : {ConsoleHandler, DialogHandler, PaintedHandler})
        webkit_user_content_manager_register_script_message_handler_in_world(content, handler, ReportWorld);
    view->ReportKey = RandomKey();
    WebKitUserScript* reports = webkit_user_script_new_for_world(
        ReportScript(view->ReportKey).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ReportWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, reports);
    webkit_user_script_unref(reports);
    WebKitUserScript* script =
        webkit_user_script_new(PageScript().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    gtk_container_add(GTK_CONTAINER(view->Window), GTK_WIDGET(view->Web));
    browser->View = view;
    g_object_set_data(G_OBJECT(view->Web), ViewKey, view);
    ConnectPageSignals(view);
    ConnectDialogSignals(view);
    ConnectPopupSignals(view);
    ConnectOptionMenuSignals(view);
    SizeView(view);
    gtk_widget_show_all(view->Window);
    WatchCursor(view, true);
    if (!url.empty() && !opener)
        Load(browser, url);
}

void WebKitBackend::DestroyView(const BrowserPtr& browser)
{
    View* view = ViewOf(browser);
    if (!view)
        return;
    browser->View = nullptr;
    g_object_set_data(G_OBJECT(view->Web), ViewKey, nullptr);
    CancelPaintFallback(view);
    CloseOptionMenu(view);
    WatchCursor(view, false);
    g_signal_handlers_disconnect_by_data(view->Web, view);
    g_signal_handlers_disconnect_by_data(view->Window, view);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view->Web), view);
    // WebKit crashes on messages for a web view that was in fullscreen once
    // it is finalized: such a view is kept, out of its window.
    if (view->WasFullscreen) {
        Closed.push_back(WEBKIT_WEB_VIEW(g_object_ref(view->Web)));
        gtk_container_remove(GTK_CONTAINER(view->Window), GTK_WIDGET(view->Web));
    }
    gtk_widget_destroy(view->Window);
    view->B.reset();
    delete view;
}

void WebKitBackend::Load(const BrowserPtr& browser, const std::string& url)
{
    if (View* view = ViewOf(browser)) {
        // WebKit asks about the new load only later: an answer of the
        // program for an older one, given meanwhile, must not load over it.
        ReplaceHeldNavigation(view);
        view->PendingUri = url;
        webkit_web_view_load_uri(view->Web, url.c_str());
    }
}

void WebKitBackend::GoBy(const BrowserPtr& browser, int by)
{
    View* view = ViewOf(browser);
    if (!view)
        return;
    if (view->Hold == View::HistoryHold::Restoring) {
        view->DeferredMove = by;
        return;
    }
    if (by < 0 ? !webkit_web_view_can_go_back(view->Web) : !webkit_web_view_can_go_forward(view->Web))
        return;
    view->Hold = View::HistoryHold::Off;
    KeepHistory(view);
    view->Hold = View::HistoryHold::Deciding;
    ReplaceHeldNavigation(view);
    if (by < 0)
        webkit_web_view_go_back(view->Web);
    else
        webkit_web_view_go_forward(view->Web);
}

void WebKitBackend::Resize(const BrowserPtr& browser)
{
    if (View* view = ViewOf(browser))
        SizeView(view);
}

void WebKitBackend::Invalidate(const BrowserPtr& browser)
{
    if (View* view = ViewOf(browser))
        PaintArea(view, GdkRectangle{0, 0, view->Width, view->Height});
}

void WebKitBackend::SetHidden(const BrowserPtr& browser, bool hidden)
{
    View* view = ViewOf(browser);
    if (!view || view->Hidden == hidden)
        return;
    view->Hidden = hidden;
    if (hidden) {
        // The window's image goes with its GDK window; once shown again,
        // WebKit draws the whole page into a new one, each damage reaching
        // on_paint.
        CloseOptionMenu(view);
        WatchCursor(view, false);
        gtk_widget_hide(view->Window);
        gtk_widget_unrealize(view->Window);
        std::vector<uint8_t>().swap(view->Pixels); // the memory itself, not only the size
    } else {
        gtk_widget_show_all(view->Window);
        WatchCursor(view, true);
    }
}

} // namespace cefstub::webkit

extern "C" __attribute__((visibility("default"))) cefstub::Backend*
cefstub_create_backend(cefstub::Core* core)
{
    cefstub::webkit::TheModuleCore = core;
    return new cefstub::webkit::WebKitBackend(core);
}
