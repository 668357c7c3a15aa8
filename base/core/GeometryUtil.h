// Integer points and pixel rectangles (left, top, right, bottom; right and
// bottom exclusive), their plain operations and their text form in log lines.
#pragma once

#include "base/core/CoreTypes.h"

struct TPoint
{
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRect&) const = default;
};

int32_t RectWidth(const TRect& r);
int32_t RectHeight(const TRect& r);
// Right <= Left or Bottom <= Top.
bool IsRectEmpty(const TRect& r);
// Left and top inclusive, right and bottom exclusive.
bool PtInRect(const TRect& r, const TPoint& p);
// ((Left + Right) div 2, (Top + Bottom) div 2).
TPoint CenterPoint(const TRect& r);
// Grows the rect by dx on the left and right and by dy at the top and
// bottom (negative values shrink it).
void InflateRect(TRect& r, int32_t dx, int32_t dy);
void OffsetRect(TRect& r, int32_t dx, int32_t dy);
// The common part of a and b; False and an all-zero rect when they do not
// overlap.
bool IntersectRect(TRect& result, const TRect& a, const TRect& b);
// Right := Left + width; Bottom := Top + height.
void SetRectWidth(TRect& r, int32_t width);
void SetRectHeight(TRect& r, int32_t height);
// Moves the rect so that its top-left corner is p, keeping its size.
void MoveRectTo(TRect& r, const TPoint& p);

// Moves each edge outward (Inflate) or inward (Deflate) by the matching
// margin; nothing is clamped, so large margins can turn a rect inside out.
void InflateRectByMargins(TRect& r, const TRect& margins);
void DeflateRectByMargins(TRect& r, const TRect& margins);

// Style 0: "10,20"; style 1: "x=10,y=20". Other styles write style 0.
UnicodeString PointToStr(const TPoint& p, int style = 0);
// Style 0: "10,20:110,220"; style 1: "l=10,t=20,b=220,r=110" (bottom before
// right); style 2: "x=10,y=20,w=100,h=200". Other styles write style 0.
UnicodeString RectToStr(const TRect& r, int style = 0);
