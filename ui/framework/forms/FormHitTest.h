// Window hit codes of a form: where the undecorated window may be dragged
// (caption) or resized (edges and corners). A skin either gives a hit-map
// image whose pixel colours mark the zones, or border and corner sizes that
// are tested against the transparency of the frame image.
#pragma once

#include "base/core/GeometryUtil.h"
#include "ui/gfx/canvas/PixelOps.h"

#include <cstdint>

class TImage;

// Hit codes.
constexpr int32_t hcNowhere = 0; // not part of the window: input falls through
constexpr int32_t hcClient = 1;
constexpr int32_t hcCaption = 2; // moves the window
constexpr int32_t hcTopLeft = 3;
constexpr int32_t hcTop = 4;
constexpr int32_t hcTopRight = 5;
constexpr int32_t hcLeft = 6;
constexpr int32_t hcRight = 7;
constexpr int32_t hcBottomLeft = 8;
constexpr int32_t hcBottom = 9;
constexpr int32_t hcBottomRight = 10;

// Hit-map colours (red, green and blue; the alpha is ignored).
constexpr TBGRAColor kHitMapCaptionOrClient = 0xFF0000;
constexpr TBGRAColor kHitMapClient = 0xFFFFFF;
constexpr TBGRAColor kHitMapCorner = 0x00FFFF;
constexpr TBGRAColor kHitMapTopBottom = 0xFF00FF;
constexpr TBGRAColor kHitMapLeftRight = 0xFFFF00;
constexpr TBGRAColor kHitMapNothing = 0x000000;

// A pixel at or below this alpha counts as transparent.
constexpr uint8_t kTransparentAlpha = 10;

// True for a point outside the image (or a nil image); otherwise whether the
// pixel's alpha is 10 or less.
bool IsTransparentAt(const TImage* image, int32_t x, int32_t y);

// A form point to the hit map drawn stretched over the form with the fixed
// borders margins: the margins keep their pixels, the middle is scaled.
TPoint MapToHitMap(TPoint point, TPoint formSize, const TRect& margins, TPoint mapSize);

// What a form needs to know to answer a hit code.
struct THitTestForm
{
    TPoint Size;           // the form's width and height
    int32_t CaptionHeight; // pixels
    int32_t ShadowTop;     // the top shadow margin, pixels
    bool Resizable;        // resizable and not maximized
};

// The code of a hit-map pixel at the form point.
int32_t HitMapColorCode(TBGRAColor pixel, TPoint point, const THitTestForm& form);

// From an opaque corner pixel (x, y) of the frame image, looks up to border
// pixels outwards along (dx, 0) and (0, dy) for transparency: found, the
// corner code; otherwise (or when (x, y) itself is transparent) 0.
int32_t FindOpaqueEdge(const TImage* frame, int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t cornerCode,
                       int32_t border);

// The edge code of a form point without hit map: resize borders of width
// border (when at least 1 and the form is resizable), corners of size corner
// examined against the frame image (nil: none), caption over the rest of the
// client.
int32_t EdgeHitCode(TPoint point, const THitTestForm& form, int32_t border, int32_t corner,
                    const TImage* frame);
