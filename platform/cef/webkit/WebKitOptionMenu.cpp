// A page's select list shown as the library's popup frame: the render
// handler is told where it shows and gets its pixels (drawn here with cairo
// from the menu's items); the program's clicks and keys inside it choose an
// item, Escape or a click outside closes it.
#include "WebKitBackend.h"

#include <algorithm>
#include <cmath>

namespace cefstub::webkit {

// Turns WebKit's request to show an option menu into a drawn list held in view->Menu, where a
// non-null pointer means a list is open. The drawing, mouse and key code work from that one
// object, and Hover is both the row drawn highlighted and the start for the arrow keys. Choosing
// and dismissing end in CloseOptionMenu, which may run from the menu's "close" signal while
// webkit_option_menu_close is still on the stack. The object is deleted there, so a pointer to it
// must not be used after either of them.
struct OptionMenu
{
    // Owned: a reference is taken when the list opens and dropped in CloseOptionMenu.
    WebKitOptionMenu* Menu = nullptr;
    // In view pixels.
    GdkRectangle Rect{};
    // Height of one row in device pixels: 20 at scale 1.5 gives 30.
    int Row = 0;
    // Index of the highlighted item, -1 for none.
    int Hover = -1;
    // The item selected when the list opened: kept when it is dismissed.
    int Initial = -1;
    std::vector<uint8_t> Pixels;
};

namespace {

constexpr int RowHeight = 20;

// Group labels and disabled items can't be hovered or chosen; a null item counts as disabled.
bool Enabled(WebKitOptionMenu* menu, int index)
{
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, static_cast<guint>(index));
    return item && webkit_option_menu_item_is_enabled(item) && !webkit_option_menu_item_is_group_label(item);
}

int ItemCount(OptionMenu* m)
{
    return static_cast<int>(webkit_option_menu_get_n_items(m->Menu));
}

void Draw(View* view)
{
    OptionMenu* m = view->Menu;
    const int w = m->Rect.width, h = m->Rect.height;
    // Four bytes per pixel, so a list of 120 by 60 takes 28800; the surface below draws straight
    // into this memory, which must not be resized while the surface lives.
    m->Pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(m->Pixels.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const double scale = view->Scale;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13 * scale);
    for (int i = 0, n = ItemCount(m); i < n; ++i) {
        WebKitOptionMenuItem* item = webkit_option_menu_get_item(m->Menu, static_cast<guint>(i));
        const double top = i * m->Row;
        if (i == m->Hover) {
            cairo_set_source_rgb(cr, 0.20, 0.40, 0.80);
            cairo_rectangle(cr, 0, top, w, m->Row);
            cairo_fill(cr);
        }
        const bool enabled = Enabled(m->Menu, i);
        if (i == m->Hover)
            cairo_set_source_rgb(cr, 1, 1, 1);
        else
            cairo_set_source_rgb(cr, enabled ? 0 : 0.5, enabled ? 0 : 0.5, enabled ? 0 : 0.5);
        const double indent = webkit_option_menu_item_is_group_child(item) ? 16 : 6;
        // Cairo places text by its baseline, hence a point well down the row: 14.4 for a row of
        // 20.
        cairo_move_to(cr, indent * scale, top + m->Row * 0.72);
        const gchar* label = webkit_option_menu_item_get_label(item);
        cairo_show_text(cr, label ? label : "");
    }
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr, 1);
    // The half-pixel inset puts the one-pixel line on whole pixels instead of smearing it over
    // two.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // Drawing must have reached the buffer before the handler reads it.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    auto render = HandlerOf<&cef_client_t::get_render_handler>(view);
    if (render && render->on_paint) {
        const cef_rect_t dirty{0, 0, w, h};
        view->Owner->C().Record("paint_popup", BrowserField(view) + ",\"width\":" + std::to_string(w) +
                                                   ",\"height\":" + std::to_string(h));
        render->on_paint(render.Get(), view->Owner->C().NewBrowser(view->B), PET_POPUP, 1, &dirty,
                         m->Pixels.data(), w, h);
    }
}

void TellShown(View* view, bool shown)
{
    auto render = HandlerOf<&cef_client_t::get_render_handler>(view);
    if (render && render->on_popup_show)
        render->on_popup_show(render.Get(), view->Owner->C().NewBrowser(view->B), shown ? 1 : 0);
}

void OnMenuClosed(WebKitOptionMenu*, gpointer data)
{
    CloseOptionMenu(static_cast<View*>(data));
}

gboolean OnShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle* element,
                          gpointer data)
{
    auto* view = static_cast<View*>(data);
    // The element's rectangle in device pixels (WebKit's is in GDK's units).
    const int k = view->WindowScale;
    const GdkRectangle device{element->x * k, element->y * k, element->width * k, element->height * k};
    const GdkRectangle* rect = &device;
    // The view holds one list at a time, so an open one is closed before its pointer is replaced.
    CloseOptionMenu(view);
    auto* m = new OptionMenu;
    m->Menu = WEBKIT_OPTION_MENU(g_object_ref(menu));
    m->Row = static_cast<int>(std::lround(RowHeight * view->Scale));
    const int n = static_cast<int>(webkit_option_menu_get_n_items(menu));
    // With several selected items the last one counts; with none both fields stay -1.
    for (int i = 0; i < n; ++i)
        if (webkit_option_menu_item_is_selected(webkit_option_menu_get_item(menu, static_cast<guint>(i))))
            m->Hover = m->Initial = i;
    // Below the element, or above it when the view ends first.
    m->Rect.width = std::max(rect->width, static_cast<int>(std::lround(120 * view->Scale)));
    // An empty menu still gets one blank row, so the frame never has zero height.
    m->Rect.height = std::max(1, n) * m->Row;
    // The inner max keeps the upper bound from falling below 0 when the list is wider than the
    // view, which std::clamp does not allow.
    m->Rect.x = std::clamp(rect->x, 0, std::max(0, view->Width - m->Rect.width));
    m->Rect.y = rect->y + rect->height;
    // In a view 600 high, an element at 550 with height 20 and a list of 100 would end at 670, so
    // the list moves up to 450. When neither side has room it stays below.
    if (m->Rect.y + m->Rect.height > view->Height && rect->y - m->Rect.height >= 0)
        m->Rect.y = rect->y - m->Rect.height;
    view->Menu = m;
    g_signal_connect(menu, "close", G_CALLBACK(OnMenuClosed), view);
    view->Owner->C().Record("on_popup_show", BrowserField(view) + ",\"items\":" + std::to_string(n));
    // The handler hears that the popup shows, then its size, and only then gets pixels.
    TellShown(view, true);
    auto render = HandlerOf<&cef_client_t::get_render_handler>(view);
    if (render && render->on_popup_size) {
        // The library's rectangle is in view coordinates.
        const double s = view->Scale;
        const cef_rect_t where{static_cast<int>(std::lround(m->Rect.x / s)),
                               static_cast<int>(std::lround(m->Rect.y / s)),
                               static_cast<int>(std::lround(m->Rect.width / s)),
                               static_cast<int>(std::lround(m->Rect.height / s))};
        render->on_popup_size(render.Get(), view->Owner->C().NewBrowser(view->B), &where);
    }
    Draw(view);
    // TRUE tells WebKit the menu is handled here, so it shows none of its own.
    return TRUE;
}

// The item under a point of the view; -1 outside the list.
int ItemAt(OptionMenu* m, int x, int y)
{
    if (x < m->Rect.x || x >= m->Rect.x + m->Rect.width || y < m->Rect.y || y >= m->Rect.y + m->Rect.height)
        return -1;
    // 45 pixels down with rows of 20 is item 2. An empty menu gives -1 even over its blank row.
    return std::min((y - m->Rect.y) / m->Row, ItemCount(m) - 1);
}

// Closes the list keeping the item selected before it opened.
void Dismiss(View* view)
{
    // Closing may delete the OptionMenu and drop its reference, so this one keeps the menu alive
    // to the end.
    WebKitOptionMenu* menu = WEBKIT_OPTION_MENU(g_object_ref(view->Menu->Menu));
    // Hovering and arrow keys have moved WebKit's selection, and closing a menu applies the
    // selected item, so the first selection is put back beforehand.
    if (view->Menu->Initial >= 0)
        webkit_option_menu_select_item(menu, static_cast<guint>(view->Menu->Initial));
    webkit_option_menu_close(menu);
    if (view->Menu && view->Menu->Menu == menu)
        CloseOptionMenu(view);
    g_object_unref(menu);
}

void Choose(View* view, int index)
{
    WebKitOptionMenu* menu = WEBKIT_OPTION_MENU(g_object_ref(view->Menu->Menu));
    view->Owner->C().Record("option_chosen", BrowserField(view) + ",\"index\":" + std::to_string(index));
    // Activating is what changes the element's value; selecting alone does not.
    webkit_option_menu_activate_item(menu, static_cast<guint>(index));
    webkit_option_menu_close(menu);
    // Closed already when WebKit told "close"; otherwise now.
    if (view->Menu && view->Menu->Menu == menu)
        CloseOptionMenu(view);
    g_object_unref(menu);
}

} // namespace

void ConnectOptionMenuSignals(View* view)
{
    g_signal_connect(view->Web, "show-option-menu", G_CALLBACK(OnShowOptionMenu), view);
}

void CloseOptionMenu(View* view)
{
    // Clearing the pointer first makes a nested or repeated call return at once instead of freeing
    // twice.
    OptionMenu* m = std::exchange(view->Menu, nullptr);
    if (!m)
        return;
    // Done while the menu is still referenced, so a later "close" can't call back with this view.
    g_signal_handlers_disconnect_by_data(m->Menu, view);
    view->Owner->C().Record("on_popup_hide", BrowserField(view));
    if (view->B)
        TellShown(view, false);
    g_object_unref(m->Menu);
    delete m;
    // The page under the list shows again.
    if (view->B)
        PaintArea(view, GdkRectangle{0, 0, view->Width, view->Height});
}

// Returns true whenever a list is open, even if nothing happens, so the caller can tell the event
// was taken. A press on an item does nothing by itself; the release chooses.
bool OptionMenuMouse(View* view, int x, int y, bool press, bool release)
{
    OptionMenu* m = view->Menu;
    if (!m)
        return false;
    const int index = ItemAt(m, x, y);
    if (press && index < 0) {
        // A click outside closes the list; the element keeps its value.
        Dismiss(view);
        return true;
    }
    if (index < 0)
        return true;
    if (release && Enabled(m->Menu, index)) {
        Choose(view, index);
        return true;
    }
    // Redraws only when the highlight really moves to another enabled item.
    if (!press && !release && index != m->Hover && Enabled(m->Menu, index)) {
        m->Hover = index;
        webkit_option_menu_select_item(m->Menu, static_cast<guint>(index));
        Draw(view);
    }
    return true;
}

bool OptionMenuKey(View* view, guint keyval)
{
    OptionMenu* m = view->Menu;
    if (!m)
        return false;
    const int n = ItemCount(m);
    int step = 0;
    switch (keyval) {
    case GDK_KEY_Escape:
        Dismiss(view);
        return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        if (m->Hover >= 0 && Enabled(m->Menu, m->Hover))
            Choose(view, m->Hover);
        return true;
    case GDK_KEY_Up:
        step = -1;
        break;
    case GDK_KEY_Down:
        step = 1;
        break;
    default:
        // Other keys are swallowed while the list is open.
        return true;
    }
    // Skips disabled items and stops at the ends without wrapping: from 2, Down passes a disabled
    // 3 and lands on 4. With no highlight, Down starts at 0 and Up finds nothing.
    for (int i = m->Hover + step; i >= 0 && i < n; i += step)
        if (Enabled(m->Menu, i)) {
            m->Hover = i;
            webkit_option_menu_select_item(m->Menu, static_cast<guint>(i));
            Draw(view);
            break;
        }
    return true;
}

} // namespace cefstub::webkit
