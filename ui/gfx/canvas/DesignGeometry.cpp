/*
 * Does the arithmetic, tolerant comparison and text form of double-precision points and rects. The
 * rect routines build on one another: deflating is inflating by negated margins, moving is an
 * offset by the distance from the current corner, and rect text is two point texts joined by a
 * comma. Edges are never reordered, so an inverted rect gives a negative width or height.
 */
#include "ui/gfx/canvas/DesignGeometry.h"

#include "base/text/FloatText.h"

#include <cmath>

UnicodeString FloatToTextD(double value)
{
    return FloatToStr(value);
}

bool SameValueD(double a, double b)
{
    // A NaN on either side compares unequal, and so do two equal infinities, whose difference is
    // NaN.
    return std::fabs(a - b) < 0.0001;
}

bool PointDEquals(const TPointD& point, double x, double y)
{
    return SameValueD(point.X, x) && SameValueD(point.Y, y);
}

UnicodeString PointDToText(const TPointD& point)
{
    return FloatToTextD(point.X) + u"," + FloatToTextD(point.Y);
}

void PointDOffset(TPointD& point, double dx, double dy)
{
    point.X += dx;
    point.Y += dy;
}

double RectDWidth(const TRectD& rect)
{
    return rect.Right - rect.Left;
}

double RectDHeight(const TRectD& rect)
{
    return rect.Bottom - rect.Top;
}

TPointD RectDCenter(const TRectD& rect)
{
    return TPointD{(rect.Left + rect.Right) * 0.5, (rect.Top + rect.Bottom) * 0.5};
}

void RectDInflate(TRectD& rect, double left, double top, double right, double bottom)
{
    rect.Left -= left;
    rect.Top -= top;
    rect.Right += right;
    rect.Bottom += bottom;
}

void RectDDeflate(TRectD& rect, const TRectD& margins)
{
    RectDInflate(rect, -margins.Left, -margins.Top, -margins.Right, -margins.Bottom);
}

void RectDOffset(TRectD& rect, double dx, double dy)
{
    rect.Left += dx;
    rect.Top += dy;
    rect.Right += dx;
    rect.Bottom += dy;
}

void RectDMoveTo(TRectD& rect, double x, double y)
{
    RectDOffset(rect, x - rect.Left, y - rect.Top);
}

UnicodeString RectDToText(const TRectD& rect)
{
    return PointDToText(TPointD{rect.Left, rect.Top}) + u"," + PointDToText(TPointD{rect.Right, rect.Bottom});
}
