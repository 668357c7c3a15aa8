/*
 * Rect arithmetic done directly on the four edges, plus the text forms for logs. Because right and
 * bottom are exclusive, a size is a plain difference and two rects that merely touch share no
 * area. The changing functions edit the rect they are given.
 */
#include "base/core/GeometryUtil.h"

#include "base/text/NumberUtil.h"

#include <algorithm>

int32_t RectWidth(const TRect& r)
{
    return r.Right - r.Left;
}
int32_t RectHeight(const TRect& r)
{
    return r.Bottom - r.Top;
}

bool IsRectEmpty(const TRect& r)
{
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

bool PtInRect(const TRect& r, const TPoint& p)
{
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// The division truncates towards zero: edges -3 and 0 give -1, not -2.
TPoint CenterPoint(const TRect& r)
{
    // Summed in 64 bits so that rects near the coordinate limits do not overflow.
    return {static_cast<int32_t>((int64_t(r.Left) + r.Right) / 2),
            static_cast<int32_t>((int64_t(r.Top) + r.Bottom) / 2)};
}

// Both sides move, so the width changes by twice dx: 10..20 with dx 3 becomes 7..23, from 10 to 16
// wide.
void InflateRect(TRect& r, int32_t dx, int32_t dy)
{
    r.Left -= dx;
    r.Top -= dy;
    r.Right += dx;
    r.Bottom += dy;
}

void OffsetRect(TRect& r, int32_t dx, int32_t dy)
{
    r.Left += dx;
    r.Top += dy;
    r.Right += dx;
    r.Bottom += dy;
}

bool IntersectRect(TRect& result, const TRect& a, const TRect& b)
{
    // The larger of the near edges and the smaller of the far ones: 0..10 with 5..20 gives 5..10,
    // while 0..5 with 5..9 gives 5..5, which counts as empty.
    const TRect common{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                       std::min(a.Bottom, b.Bottom)};
    if (IsRectEmpty(common)) {
        result = TRect();
        return false;
    }
    // The result is written after both inputs have been read, so it may be the same object as a or
    // b.
    result = common;
    return true;
}

void SetRectWidth(TRect& r, int32_t width)
{
    r.Right = r.Left + width;
}
void SetRectHeight(TRect& r, int32_t height)
{
    r.Bottom = r.Top + height;
}

void MoveRectTo(TRect& r, const TPoint& p)
{
    // Shifting all edges by one distance keeps the size: 10,20,110,220 moved to 0,0 shifts by
    // -10,-20 and becomes 0,0,100,200.
    OffsetRect(r, p.X - r.Left, p.Y - r.Top);
}

void InflateRectByMargins(TRect& r, const TRect& margins)
{
    r.Left -= margins.Left;
    r.Top -= margins.Top;
    r.Right += margins.Right;
    r.Bottom += margins.Bottom;
}

void DeflateRectByMargins(TRect& r, const TRect& margins)
{
    r.Left += margins.Left;
    r.Top += margins.Top;
    r.Right -= margins.Right;
    r.Bottom -= margins.Bottom;
}

UnicodeString PointToStr(const TPoint& p, int style)
{
    if (style == 1)
        return u"x=" + IntToStr(p.X) + u",y=" + IntToStr(p.Y);
    return IntToStr(p.X) + u"," + IntToStr(p.Y);
}

UnicodeString RectToStr(const TRect& r, int style)
{
    switch (style) {
    case 1:
        return u"l=" + IntToStr(r.Left) + u",t=" + IntToStr(r.Top) + u",b=" + IntToStr(r.Bottom) + u",r=" +
               IntToStr(r.Right);
    case 2:
        // Sizes are taken in 64 bits, since edges -2000000000 and 2000000000 lie 4000000000 apart,
        // more than int32_t holds.
        return u"x=" + IntToStr(r.Left) + u",y=" + IntToStr(r.Top) + u",w=" +
               Int64ToStr(int64_t(r.Right) - r.Left) + u",h=" + Int64ToStr(int64_t(r.Bottom) - r.Top);
    default:
        return PointToStr({r.Left, r.Top}) + u":" + PointToStr({r.Right, r.Bottom});
    }
}
