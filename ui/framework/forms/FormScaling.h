// The scale arithmetic of forms: every size of the user interface is
// designed in 96-dpi units and turned into pixels at a form's DPI with one
// of four rounding modes. A DPI of 0 means "no DPI": design values are only
// rounded. The form's own scale operations forward here with its DPI, so
// the arithmetic is testable without a window.
#pragma once

#include "base/core/GeometryUtil.h"
#include "ui/gfx/canvas/DesignGeometry.h"

#include <cstdint>

// Rounding modes.
constexpr int32_t rmNearestEven = 0; // halves to even
constexpr int32_t rmTruncate = 1;
constexpr int32_t rmUp = 2;
constexpr int32_t rmDown = 3;

// The design DPI: one design unit is one pixel at 96 dpi.
constexpr int32_t kDesignDpi = 96;
// The highest DPI a form takes (8 x the design DPI); the desktop's and the
// callers' larger values are cut to it.
constexpr int32_t kMaxFormDpi = 768;

using TRoundFunction = int32_t (*)(double value);
// The four rounding routines indexed by the mode. Results outside the 32-bit
// range are clamped to it.
extern const TRoundFunction RoundFunctions[4];
// A mode outside 0..3 rounds to nearest, like mode 0.
int32_t RoundByMode(int32_t mode, double value);

// Rounding of dpi × value ÷ 96 (the product first); without DPI the rounding
// of the value itself.
int32_t ScaleValueAt(int32_t dpi, int32_t mode, double value);
// Pixels measured at fromDpi to pixels at dpi; a fromDpi of 0 takes the
// pixels as design units.
int32_t ScalePixelsAt(int32_t dpi, int32_t pixels, int32_t fromDpi, int32_t mode);
// pixels × 96 ÷ dpi; the pixels unchanged without DPI.
double UnscaleValueAt(int32_t dpi, double pixels);
// dpi ÷ 96; 1 without DPI.
float ScaleFactorAt(int32_t dpi);
// Each edge through the mode; with unscaled set (or without DPI) the edges
// are only rounded.
TRect ScaleRectAt(int32_t dpi, const TRectD& rect, int32_t mode, bool unscaled);
TPoint ScalePointAt(int32_t dpi, int32_t mode, bool unscaled, double x, double y);
TRectD UnscaleRectAt(int32_t dpi, const TRect& rect);
TPointD UnscalePointAt(int32_t dpi, const TPoint& point);

// The sides of a rect the anchors refer to.
enum TAnchorSide : int32_t {
    asLeft = 0,
    asRight = 1,
    asTop = 2,
    asBottom = 3,
};

// Any other side value raises "GetRectSide: Unknown TAnchorSide value".
int32_t GetRectSide(const TRect& rect, int32_t side);
// Any other side value raises "SetRectSide: Unknown TAnchorSide value".
void SetRectSide(TRect& rect, int32_t side, int32_t value);
// The point at fraction along the rect's width (left and right sides) or
// height (top and bottom), from its left or top edge; halves to even. The
// horizontal product is computed in single precision.
int32_t InterpolateSide(const TRect& source, int32_t side, double fraction);
