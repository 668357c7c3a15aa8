// The page's cursor: WebKit sets named cursors of the display on the web
// view's window (GDK keeps one object per name), so the window's cursor is
// compared with them and a change goes to the display handler with the
// library's cursor type.
#include "WebKitBackend.h"

namespace cefstub::webkit {

namespace {

struct CursorName
{
    const char* Name;
    cef_cursor_type_t Type;
};

// clang-format off
const CursorName CursorNames[] = {
    {"default", CT_POINTER},        {"pointer", CT_HAND},          {"text", CT_IBEAM},
    {"wait", CT_WAIT},              {"progress", CT_PROGRESS},     {"help", CT_HELP},
    {"crosshair", CT_CROSS},        {"move", CT_MOVE},             {"grab", CT_GRAB},
    {"grabbing", CT_GRABBING},      {"not-allowed", CT_NOTALLOWED}, {"no-drop", CT_NODROP},
    {"e-resize", CT_EASTRESIZE},    {"n-resize", CT_NORTHRESIZE},  {"ne-resize", CT_NORTHEASTRESIZE},
    {"nw-resize", CT_NORTHWESTRESIZE}, {"s-resize", CT_SOUTHRESIZE}, {"se-resize", CT_SOUTHEASTRESIZE},
    {"sw-resize", CT_SOUTHWESTRESIZE}, {"w-resize", CT_WESTRESIZE}, {"ew-resize", CT_EASTWESTRESIZE},
    {"ns-resize", CT_NORTHSOUTHRESIZE}, {"nesw-resize", CT_NORTHEASTSOUTHWESTRESIZE},
    {"nwse-resize", CT_NORTHWESTSOUTHEASTRESIZE}, {"col-resize", CT_COLUMNRESIZE},
    {"row-resize", CT_ROWRESIZE},   {"all-scroll", CT_MIDDLEPANNING}, {"zoom-in", CT_ZOOMIN},
    {"zoom-out", CT_ZOOMOUT},       {"vertical-text", CT_VERTICALTEXT}, {"cell", CT_CELL},
    {"context-menu", CT_CONTEXTMENU}, {"alias", CT_ALIAS},         {"copy", CT_COPY},
    {"none", CT_NONE},
};
// clang-format on

// The library's type of the window's cursor: a named one by its name, none
// set as the default, any other (an image of the page's) as custom.
cef_cursor_type_t TypeOf(GdkWindow* window)
{
    GdkCursor* cursor = gdk_window_get_cursor(window);
    if (!cursor)
        return CT_POINTER;
    if (gdk_cursor_get_cursor_type(cursor) == GDK_BLANK_CURSOR)
        return CT_NONE;
    GdkDisplay* display = gdk_window_get_display(window);
    for (const CursorName& c : CursorNames) {
        GdkCursor* named = gdk_cursor_new_from_name(display, c.Name);
        const bool same = named == cursor;
        if (named)
            g_object_unref(named);
        if (same)
            return c.Type;
    }
    return CT_CUSTOM;
}

void OnCursorSet(GdkWindow*, GParamSpec*, gpointer data)
{
    CheckCursor(static_cast<View*>(data));
}

} // namespace

void WatchCursor(View* view, bool watch)
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view->Web));
    if (!window)
        return;
    if (watch)
        g_signal_connect(window, "notify::cursor", G_CALLBACK(OnCursorSet), view);
    else
        g_signal_handlers_disconnect_by_data(window, view);
}

void CheckCursor(View* view)
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view->Web));
    if (!window)
        return;
    const cef_cursor_type_t type = TypeOf(window);
    if (type == view->CursorType)
        return;
    view->CursorType = type;
    Core& core = view->Owner->C();
    core.Record("on_cursor_change", BrowserField(view) + ",\"type\":" + std::to_string(type));
    auto display = HandlerOf<&cef_client_t::get_display_handler>(view);
    if (display && display->on_cursor_change) {
        cef_cursor_info_t info{};
        display->on_cursor_change(display.Get(), core.NewBrowser(view->B), 0, type, &info);
    }
}

} // namespace cefstub::webkit
