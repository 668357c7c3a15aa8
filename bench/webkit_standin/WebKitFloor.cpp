// The floor of the WebKit stand-in benchmark: the WebKitGTK calls that the
// stand-in's backend makes for one browser, with nothing around them (no
// browser-library objects, handlers or tasks). It measures one thing and
// prints it as "key value" lines for bench_webkit_standin:
//   bench_webkit_floor first-page|read-back|animation PAGES_FOLDER DATA_FOLDER
#include "WebKitBenchCommon.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <vector>

using namespace webkitbench;

namespace {

// The state shared by the signal handlers, which get a pointer to it as their user data, and by
// FloorSide, which polls it while the GLib loop runs. It must outlive the window.
struct Floor
{
    GtkWidget* Window = nullptr;
    WebKitWebView* Web = nullptr;
    std::vector<uint8_t> Pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
    int Paints = 0;
    uint32_t Centre = 0;
    bool Finished = false;
};

// The read-back of the backend: the damaged area of the off-screen surface
// copied with cairo into the B, G, R, A frame.
void ReadBack(Floor* floor, const GdkRectangle& area)
{
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(floor->Window));
    // Without a surface, or with damage outside the view, nothing is copied and the paint is not
    // counted.
    if (!surface)
        return;
    GdkRectangle frame{0, 0, kWidth, kHeight};
    GdkRectangle dirty{};
    if (!gdk_rectangle_intersect(&area, &frame, &dirty))
        return;
    cairo_surface_t* target = cairo_image_surface_create_for_data(floor->Pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                  kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(target);
    // SOURCE replaces the pixels, alpha included. The default operator would blend the new frame
    // over the old one.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_rectangle(cr, dirty.x, dirty.y, dirty.width, dirty.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing to an image surface; the flush makes Pixels complete before the
    // centre is read from it directly.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    ++floor->Paints;
    // The pixel at column 640 of row 400: (400 * 1280 + 640) * 4 is byte 2050560. Pixels keeps
    // earlier areas, so the value is right even when this damage did not touch the centre.
    std::memcpy(&floor->Centre, floor->Pixels.data() + (size_t(kHeight / 2) * kWidth + kWidth / 2) * 4, 4);
}

// FALSE lets the event go on to the other handlers.
gboolean OnDamage(GtkWidget*, GdkEventExpose* event, gpointer data)
{
    ReadBack(static_cast<Floor*>(data), event->area);
    return FALSE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<Floor*>(data)->Finished = true;
}

// The floor's side of the measurements.
struct FloorSide
{
    Floor& F;

    double Load(const std::string& uri, uint32_t colour)
    {
        // Both must be reset before the load call, or the values left by the page before would end
        // the waits at once. A late frame of the old page does no harm as long as its colour
        // differs from the one awaited.
        F.Finished = false;
        F.Centre = 0;
        const Clock::time_point start = Clock::now();
        webkit_web_view_load_uri(F.Web, uri.c_str());
        if (!SpinUntil([&] { return F.Centre == colour; }, 60000))
            return -1;
        // The time is taken at the first matching frame. The wait for the load to finish comes
        // after it and only decides whether the result counts, so that the next measurement does
        // not start during a load.
        const double ms = MsSince(start);
        return SpinUntil([&] { return F.Finished; }, 60000) ? ms : -1;
    }
    // Each call adds exactly one to Paints once the surface exists. MeasureMode relies on this
    // when it compares the count with kReadBacks.
    void ReadBackWhole() { ReadBack(&F, GdkRectangle{0, 0, kWidth, kHeight}); }
    int Paints() const { return F.Paints; }
    uint32_t Centre() const { return F.Centre; }
};

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 stands for a measurement that could not start, here also when there is no
    // display; MeasureMode gives 1 for one that failed.
    if (argc != 4 || !gtk_init_check(nullptr, nullptr))
        return 2;
    const std::string mode = argv[1];
    const std::string pages = std::string("file://") + argv[2];
    const std::string data = std::string(argv[3]) + "/data/webkit";
    const std::string cache = std::string(argv[3]) + "/cache/webkit";
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                             "base-data-directory", data.c_str(),
                                                             "base-cache-directory", cache.c_str(), nullptr));
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));

    Floor floor;
    floor.Window = gtk_offscreen_window_new();
    floor.Web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(floor.Web);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    // The console forwarder the backend injects into every page.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(floor.Web);
    // The script below posts to this handler by the name "console". Its try block swallows a
    // failed post, so a mismatch of the names would go unnoticed.
    webkit_user_content_manager_register_script_message_handler(content, "console");
    WebKitUserScript* script = webkit_user_script_new(
        "(function(){var log=console.log;console.log=function(){try{window.webkit.messageHandlers.console."
        "postMessage(Array.prototype.map.call(arguments,String).join(' '));}catch(e){}"
        "return log.apply(console,arguments);};})();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager keeps its own reference to the script, so ours can go.
    webkit_user_script_unref(script);
    gtk_container_add(GTK_CONTAINER(floor.Window), GTK_WIDGET(floor.Web));
    // Connected before the window is shown and before any load, so that no frame and no finished
    // load is missed.
    g_signal_connect(floor.Window, "damage-event", G_CALLBACK(OnDamage), &floor);
    g_signal_connect(floor.Web, "load-changed", G_CALLBACK(OnLoadChanged), &floor);
    gtk_widget_set_size_request(GTK_WIDGET(floor.Web), kWidth, kHeight);
    gtk_window_resize(GTK_WINDOW(floor.Window), kWidth, kHeight);
    gtk_widget_show_all(floor.Window);

    FloorSide side{floor};
    const int rc = MeasureMode(side, mode, pages);
    // Destroying the window takes the web view with it; then our own references to the context and
    // the manager are dropped. The short spin lets the loop handle what the teardown queued, while
    // floor is still alive for late signals.
    gtk_widget_destroy(floor.Window);
    g_object_unref(context);
    g_object_unref(manager);
    SpinFor(100);
    return rc;
}
