/*
 * Finds the monitor area that a point, a rect or a window belongs to, and moves or shrinks a
 * window rect to fit an area. Lookups go through one current source; mode says how the monitor is
 * chosen, and kind which of its two rects is answered, except in mode 2, where kind plays no part.
 * FitRectInWorkArea and PlaceDefault join both halves: they take the rect's centre, look up the
 * area there and pass it to the arithmetic.
 */
#include "ui/framework/app/Monitors.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

TRect FromGdkRect(const GdkRectangle& r)
{
    // A monitor at x 1920 that is 1280 wide gets Right 3200.
    return TRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

TGdkMonitorSource& DefaultSource()
{
    static TGdkMonitorSource source;
    return source;
}

TMonitorSource* CurrentSource = nullptr;

int32_t IndexOfMonitor(GdkDisplay* display, GdkMonitor* monitor)
{
    if (!monitor)
        return -1;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (gdk_display_get_monitor(display, i) == monitor)
            return i;
    return -1;
}

void UnionInto(TRect& into, const TRect& r)
{
    // Empty rects are left out on both sides, or the corners of an empty starting rect would
    // stretch the union.
    if (IsRectEmpty(r))
        return;
    if (IsRectEmpty(into)) {
        into = r;
        return;
    }
    into.Left = std::min(into.Left, r.Left);
    into.Top = std::min(into.Top, r.Top);
    into.Right = std::max(into.Right, r.Right);
    into.Bottom = std::max(into.Bottom, r.Bottom);
}

} // namespace

int32_t TMonitorSource::MonitorAtPoint(const TPoint& p)
{
    const std::vector<TMonitorInfo> monitors = GetMonitors();
    if (monitors.empty())
        return -1;
    for (size_t i = 0; i < monitors.size(); ++i)
        if (PtInRect(monitors[i].Geometry, p))
            return static_cast<int32_t>(i);
    // A point outside all monitors gets the first one, not the nearest.
    return 0;
}

int32_t TMonitorSource::PrimaryMonitor()
{
    return GetMonitors().empty() ? -1 : 0;
}

int32_t TMonitorSource::MonitorAtWindow(GdkWindow*)
{
    return -1;
}

std::vector<TMonitorInfo> TGdkMonitorSource::GetMonitors()
{
    std::vector<TMonitorInfo> result;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return result;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor)
            continue; // a monitor GDK does not return is skipped
        GdkRectangle geometry{};
        GdkRectangle workArea{};
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workArea);
        result.push_back(TMonitorInfo{FromGdkRect(geometry), FromGdkRect(workArea)});
    }
    return result;
}

int32_t TGdkMonitorSource::MonitorAtPoint(const TPoint& p)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return -1;
    return IndexOfMonitor(display, gdk_display_get_monitor_at_point(display, p.X, p.Y));
}

int32_t TGdkMonitorSource::PrimaryMonitor()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return -1;
    // GDK may know no primary monitor; the null it then returns becomes -1.
    return IndexOfMonitor(display, gdk_display_get_primary_monitor(display));
}

int32_t TGdkMonitorSource::MonitorAtWindow(GdkWindow* window)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !window)
        return -1;
    return IndexOfMonitor(display, gdk_display_get_monitor_at_window(display, window));
}

TMonitorSource& GetMonitorSource()
{
    return CurrentSource ? *CurrentSource : DefaultSource();
}

TMonitorSource* SetMonitorSource(TMonitorSource* source)
{
    // This is the address of the source really in use, so it is not null even when the GDK one was
    // the default; passing it back restores it.
    TMonitorSource* previous = &GetMonitorSource();
    CurrentSource = source;
    return previous;
}

TRect GetMonitorRectOf(const TMonitorInfo& monitor, int32_t kind)
{
    return kind == kMonitorWorkAreaKind ? monitor.WorkArea : monitor.Geometry;
}

TRect GetAllMonitorsRect()
{
    TRect result;
    for (const TMonitorInfo& m : GetMonitorSource().GetMonitors())
        UnionInto(result, m.Geometry);
    return result;
}

TRect GetMonitorArea(const TPoint& p, int32_t kind, int32_t mode)
{
    if (mode == 2)
        return GetAllMonitorsRect();
    TMonitorSource& source = GetMonitorSource();
    const std::vector<TMonitorInfo> monitors = source.GetMonitors();
    if (monitors.empty())
        return TRect{};
    if (mode == 1) {
        const int32_t index = source.MonitorAtPoint(p);
        // Index and list come from separate calls, so the index is checked against the list; -1
        // ends here too.
        if (index < 0 || index >= static_cast<int32_t>(monitors.size()))
            return TRect{};
        return GetMonitorRectOf(monitors[static_cast<size_t>(index)], kind);
    }
    for (const TMonitorInfo& m : monitors)
        if (PtInRect(m.Geometry, p))
            return GetMonitorRectOf(m, kind);
    return GetMonitorRectOf(monitors.front(), kind);
}

TRect GetRectMonitorArea(const TRect& windowRect, int32_t kind, int32_t mode)
{
    if (mode == 2)
        return GetAllMonitorsRect();
    const std::vector<TMonitorInfo> monitors = GetMonitorSource().GetMonitors();
    if (monitors.empty())
        return TRect{};
    for (const TMonitorInfo& m : monitors) {
        TRect common;
        // The first overlap wins, not the largest: a window from x 1900 to 2700 belongs to a first
        // monitor that ends at 1920.
        if (IntersectRect(common, m.Geometry, windowRect))
            return GetMonitorRectOf(m, kind);
    }
    return GetMonitorRectOf(monitors.front(), kind);
}

TRect GetWindowMonitorArea(GtkWindow* window, int32_t kind, int32_t mode)
{
    if (mode == 2)
        return GetAllMonitorsRect();
    if (!window)
        return TRect{};
    if (mode == 1) {
        TMonitorSource& source = GetMonitorSource();
        const std::vector<TMonitorInfo> monitors = source.GetMonitors();
        // A window not yet realized has no GDK window; null gives -1 and so an empty rect.
        const int32_t index = source.MonitorAtWindow(gtk_widget_get_window(GTK_WIDGET(window)));
        if (index < 0 || index >= static_cast<int32_t>(monitors.size()))
            return TRect{};
        return GetMonitorRectOf(monitors[static_cast<size_t>(index)], kind);
    }
    gint x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    return GetRectMonitorArea(TRect{x, y, x + width, y + height}, kind, mode);
}

TPoint RectCentre(const TPoint& position, const TPoint& size)
{
    return TPoint{position.X + size.X / 2, position.Y + size.Y / 2};
}

void FitRectInArea(TPoint& position, TPoint& size, const TRect& area)
{
    const TPoint centre = RectCentre(position, size);
    // The lower bound is capped at Right because std::clamp needs ordered bounds. In an area from
    // 0 to 1920, a rect at 2500 with width 800 has its centre at 2900, moves by -980 to 1520, and
    // the edge test below then pulls it to 1120.
    position.X += std::clamp(centre.X, std::min(area.Left, area.Right), area.Right) - centre.X;
    // Shrinking comes before the edge tests, which use the new size; an oversized rect ends up
    // filling the area.
    size.X = std::min(size.X, RectWidth(area));
    size.Y = std::min(size.Y, RectHeight(area));
    if (position.Y < area.Top)
        position.Y = area.Top;
    else if (position.Y + size.Y >= area.Bottom)
        position.Y = area.Bottom - size.Y;
    if (position.X < area.Left)
        position.X = area.Left;
    else if (position.X + size.X >= area.Right)
        position.X = area.Right - size.X;
}

void PlaceDefaultInArea(TPoint& position, TPoint& size, const TRect& area)
{
    // The outer max lets the left and top edges win. In an area from 0 to 1920, width 1000 at 1500
    // moves to 920; width 2500 at 100 gives -580, is raised to 0 and is then cut to 1920.
    position.X = std::max(area.Left, std::min(area.Right, position.X + size.X) - size.X);
    position.Y = std::max(area.Top, std::min(area.Bottom, position.Y + size.Y) - size.Y);
    size.X = std::min(size.X, RectWidth(area));
    size.Y = std::min(size.Y, RectHeight(area));
}

void FitRectInWorkArea(TPoint& position, TPoint& size, int32_t kind)
{
    // The centre chooses the monitor before anything moves; a centre outside all monitors uses the
    // first one.
    FitRectInArea(position, size, GetMonitorArea(RectCentre(position, size), kind, 0));
}

void PlaceDefault(TPoint& position, TPoint& size, int32_t kind)
{
    PlaceDefaultInArea(position, size, GetMonitorArea(RectCentre(position, size), kind, 0));
}
