// The size limits of a form window and the arithmetic of its placement:
// clamping, the geometry hints handed to GTK, centring on a reference rect.
#pragma once

#include "base/core/GeometryUtil.h"

#include <cstdint>

// The largest side of a form: its back buffer of 8192 x 8192 32-bit pixels
// is the 256 MiB that an image may hold. Sizes, limits and the hints handed
// to the window manager never go past it.
constexpr int32_t kMaxFormSide = 8192;
// The maximum hinted to the window manager for "no maximum".
constexpr int32_t kNoMaximumHint = kMaxFormSide;

// Pixels; 0 means no limit.
struct TFormSizeLimits
{
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxWidth = 0;
    int32_t MaxHeight = 0;
};

// A non-zero maximum below a non-zero minimum is raised to the minimum.
TFormSizeLimits MakeFormSizeLimits(TPoint minimum, TPoint maximum);
// Raised to a non-zero minimum, then lowered to a non-zero maximum; then
// each side cut to kMaxFormSide. Answers whether that last cut changed it.
bool ClampFormSize(TPoint& size, const TFormSizeLimits& limits);
// Each side cut to kMaxFormSide; answers whether a side was above it.
bool LimitFormSize(TPoint& size);
// False only when both dimensions are fixed: equal non-zero limits.
bool IsResizableLimits(const TFormSizeLimits& limits);

struct TFormGeometryHints
{
    TPoint Minimum;
    TPoint Maximum;
    TPoint Base;
};

// A resizable form hints its limits (a maximum below 1 becomes
// kNoMaximumHint and the minimum is also the base size); a fixed one its
// current size as all three. No hint goes past kMaxFormSide.
TFormGeometryHints MakeFormGeometryHints(const TFormSizeLimits& limits, bool resizable, TPoint currentSize);

// Centring modes of CenterOn.
constexpr int32_t cmMonitor = 0; // the parent's monitor area
constexpr int32_t cmParent = 1;  // the parent's window rect
constexpr int32_t cmAbove = 2;   // centred horizontally, just above the parent's window

// The top-left of a form of size centred on the reference rect; in mode
// cmAbove the form's bottom edge sits on parentTop.
TPoint CenterPosition(TPoint size, const TRect& reference, int32_t mode, int32_t parentTop);
