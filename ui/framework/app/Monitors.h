// Monitor geometry and work areas, and the arithmetic that keeps window
// rectangles on a monitor. The monitors come from a replaceable source: GDK's
// default display normally, a fixed list in tests.
#pragma once

#include <vector>

#include "base/core/GeometryUtil.h"

typedef struct _GdkWindow GdkWindow;
typedef struct _GtkWindow GtkWindow;

struct TMonitorInfo
{
    TRect Geometry;
    TRect WorkArea;
};

class TMonitorSource
{
public:
    virtual ~TMonitorSource() = default;
    // Every monitor in the display's order; empty without a display.
    virtual std::vector<TMonitorInfo> GetMonitors() = 0;
    // The index of the monitor the display itself picks for the point (the
    // one holding it or the nearest); -1 when there is none.
    virtual int32_t MonitorAtPoint(const TPoint& p);
    // The index of the primary monitor; -1 when there is none.
    virtual int32_t PrimaryMonitor();
    // The index of the monitor the display picks for the window; -1 when
    // there is none (a fixed list knows no windows).
    virtual int32_t MonitorAtWindow(GdkWindow* window);
};

// The monitors of GDK's default display.
class TGdkMonitorSource : public TMonitorSource
{
public:
    std::vector<TMonitorInfo> GetMonitors() override;
    int32_t MonitorAtPoint(const TPoint& p) override;
    int32_t PrimaryMonitor() override;
    int32_t MonitorAtWindow(GdkWindow* window) override;
};

// The source in use (the GDK one unless replaced).
TMonitorSource& GetMonitorSource();
// Replaces the source; nil restores the GDK one. Answers the previous one.
// The caller keeps ownership.
TMonitorSource* SetMonitorSource(TMonitorSource* source);

// The area kind that picks a monitor's work area (the part panels leave
// free); any other kind picks its whole geometry.
constexpr int32_t kMonitorWorkAreaKind = 1;

// kMonitorWorkAreaKind: the work area; anything else: the geometry.
TRect GetMonitorRectOf(const TMonitorInfo& monitor, int32_t kind);
// The union of the geometries of all monitors; empty without monitors.
TRect GetAllMonitorsRect();
// Mode 2: GetAllMonitorsRect. Mode 1: the monitor the display picks for the
// point. Other modes: the first monitor holding the point, else the first.
TRect GetMonitorArea(const TPoint& p, int32_t kind, int32_t mode);
// Mode 2: the union. Other modes: the first monitor whose rect intersects
// the window rect, else the first.
TRect GetRectMonitorArea(const TRect& windowRect, int32_t kind, int32_t mode);

// Mode 2: the union. Mode 1: the monitor of the window's GDK window (empty
// when it has none). Other modes: GetRectMonitorArea of the window's
// position and size.
TRect GetWindowMonitorArea(GtkWindow* window, int32_t kind, int32_t mode);

// Moves the window rect so that its horizontal centre lies in the area,
// shrinks it to the area, then pulls it inside edge by edge.
void FitRectInArea(TPoint& position, TPoint& size, const TRect& area);
// Keeps the rect inside the area: the position is fixed with the old size,
// then the size shrinks to the area.
void PlaceDefaultInArea(TPoint& position, TPoint& size, const TRect& area);
// The same in the area of the monitor that holds the rect's centre
// (GetMonitorArea in mode 0).
void FitRectInWorkArea(TPoint& position, TPoint& size, int32_t kind);
void PlaceDefault(TPoint& position, TPoint& size, int32_t kind);
// Position + Size / 2, each half truncated toward zero.
TPoint RectCentre(const TPoint& position, const TPoint& size);
