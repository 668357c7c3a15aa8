#include "WebKitBackend.h"

namespace cefstub {
// The module keeps its own counts of objects and held references.
std::atomic<int> LiveObjects{0};
std::atomic<int> HeldReferences{0};
} // namespace cefstub

namespace cefstub::webkit {

namespace {

Core* ModuleCore = nullptr;

// The console's messages reach the script message handler of this name.
const char* const ConsoleHandler = "cefstubConsole";
const char* const ConsoleScript = "(function(){var log=console.log;console.log=function(){"
                                  "try{window.webkit.messageHandlers.cefstubConsole.postMessage("
                                  "Array.prototype.map.call(arguments,String).join(' '));}catch(e){}"
                                  "return log.apply(console,arguments);};})();";

gboolean RunUiTasks(gpointer self)
{
    static_cast<WebKitBackend*>(self)->C().RunUiTasks();
    return G_SOURCE_REMOVE;
}

} // namespace

std::string JsonQuotedText(const std::string& text)
{
    return ModuleCore->Quoted(text);
}

View* ViewOf(const BrowserPtr& browser)
{
    return browser ? static_cast<View*>(browser->View) : nullptr;
}

WebKitBackend::~WebKitBackend()
{
    Shutdown();
}

bool WebKitBackend::Initialize(const BackendSettings& settings)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        C().Record("backend_error", "\"reason\":\"no display\"");
        return false;
    }
    Settings = settings;
    const std::string data =
        settings.UserDataPath.empty() ? std::string() : settings.UserDataPath + "/webkit";
    const std::string cache = settings.CachePath.empty() ? std::string() : settings.CachePath + "/webkit";
    DataManager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.empty() ? nullptr : data.c_str(),
        "base-cache-directory", cache.empty() ? nullptr : cache.c_str(), nullptr));
    Context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", DataManager, nullptr));
    Loop = g_main_loop_new(nullptr, FALSE);
    return true;
}

void WebKitBackend::Shutdown()
{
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
    for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void WebKitBackend::RunLoop()
{
    C().RunUiTasks();
    g_main_loop_run(Loop);
}

void WebKitBackend::Quit()
{
    if (Loop)
        g_main_loop_quit(Loop);
}

void WebKitBackend::WakeAfter(int64_t delayMs)
{
    if (delayMs <= 0)
        g_idle_add(RunUiTasks, this);
    else
        g_timeout_add(static_cast<guint>(delayMs), RunUiTasks, this);
}

void WebKitBackend::CreateView(const BrowserPtr& browser, const std::string& url)
{
    auto* view = new View;
    view->Owner = this;
    view->B = browser;
    view->Window = gtk_offscreen_window_new();
    view->Web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view->Web);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // A wheel step scrolls at once, as the program's own views do.
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    if (!Settings.UserAgent.empty())
        webkit_settings_set_user_agent(settings, Settings.UserAgent.c_str());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view->Web);
    webkit_user_content_manager_register_script_message_handler(content, ConsoleHandler);
    WebKitUserScript* script =
        webkit_user_script_new(ConsoleScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    gtk_container_add(GTK_CONTAINER(view->Window), GTK_WIDGET(view->Web));
    browser->View = view;
    ConnectPageSignals(view);
    SizeView(view);
    gtk_widget_show_all(view->Window);
    if (!url.empty())
        Load(browser, url);
}

void WebKitBackend::DestroyView(const BrowserPtr& browser)
{
    View* view = ViewOf(browser);
    if (!view)
        return;
    browser->View = nullptr;
    g_signal_handlers_disconnect_by_data(view->Web, view);
    g_signal_handlers_disconnect_by_data(view->Window, view);
    gtk_widget_destroy(view->Window);
    view->B.reset();
    delete view;
}

void WebKitBackend::Load(const BrowserPtr& browser, const std::string& url)
{
    if (View* view = ViewOf(browser))
        webkit_web_view_load_uri(view->Web, url.c_str());
}

void WebKitBackend::Resize(const BrowserPtr& browser)
{
    if (View* view = ViewOf(browser))
        SizeView(view);
}

} // namespace cefstub::webkit

extern "C" __attribute__((visibility("default"))) cefstub::Backend*
cefstub_create_backend(cefstub::Core* core)
{
    cefstub::webkit::ModuleCore = core;
    return new cefstub::webkit::WebKitBackend(core);
}
