// Design geometry: double-precision points and rects in 96-dpi design
// units, their arithmetic, comparison with a tolerance and text form.
// Elements, skins and forms describe their geometry with these; nothing
// here allocates except the text routines.
#pragma once

#include "base/core/CoreTypes.h"

struct TPointD
{
    double X = 0;
    double Y = 0;
};

// Left/Top is the top-left point, Right/Bottom the bottom-right point. No
// invariant is kept: a rect may be empty or inverted.
struct TRectD
{
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};

// The default float text (FloatToStr with the default format settings).
UnicodeString FloatToTextD(double value);
// |a - b| < 0.0001; the tolerance itself does not count as equal.
bool SameValueD(double a, double b);

bool PointDEquals(const TPointD& point, double x, double y);
// "x,y".
UnicodeString PointDToText(const TPointD& point);
void PointDOffset(TPointD& point, double dx, double dy);

double RectDWidth(const TRectD& rect);
double RectDHeight(const TRectD& rect);
TPointD RectDCenter(const TRectD& rect);
// Moves each edge outward by its amount (negative amounts move it inward).
void RectDInflate(TRectD& rect, double left, double top, double right, double bottom);
// Moves each edge inward by the matching margin of the rect.
void RectDDeflate(TRectD& rect, const TRectD& margins);
void RectDOffset(TRectD& rect, double dx, double dy);
// Moves the top-left corner to (x, y), keeping the size.
void RectDMoveTo(TRectD& rect, double x, double y);
// "left,top,right,bottom".
UnicodeString RectDToText(const TRectD& rect);
