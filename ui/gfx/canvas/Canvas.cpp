/*
 * Draws lines, rectangles and simple shapes into an image along two routes. The pixel route
 * computes each pixel here, keeps to the image's ClipRect and blends or overwrites the pixel
 * directly; sloping lines go through RasterizeLine, which hands points to a plot callback. The
 * native route asks NativeCanvas for a canvas and draws with one paint that is created on first
 * need and kept. That paint is shared state: what the setters store stays until it is changed, and
 * the shape methods that take colours overwrite its style and colour and may overwrite its stroke
 * width.
 */
#include "ui/gfx/canvas/Canvas.h"

#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Calls plot for every point from the first end to the second, both included. It steps one pixel
// at a time along the longer axis and rounds the other coordinate, so the line has no gaps. Each
// loop tests for the end after plotting, so a line whose ends coincide still gives one point.
void RasterizeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TLinePlotProc plot, void* user)
{
    const int32_t sx = x2 < x1 ? -1 : 1;
    const int32_t sy = y2 < y1 ? -1 : 1;
    if (x1 == x2) {
        for (int32_t y = y1;; y += sy) {
            plot(user, x1, y);
            if (y == y2)
                break;
        }
        return;
    }
    if (y1 == y2) {
        for (int32_t x = x1;; x += sx) {
            plot(user, x, y1);
            if (x == x2)
                break;
        }
        return;
    }
    // Both differences are nonzero here, because the straight cases have returned, so neither
    // division below can be by zero.
    const int32_t dx = x2 - x1;
    const int32_t dy = y2 - y1;
    if (std::abs(dx) < std::abs(dy)) {
        // The divisor is the absolute length, so slope carries the sign of dx while sy carries the
        // direction of y. From (0,0) to (2,4) slope is 0.5, and with the default rounding of
        // halves to even the points are (0,0), (0,1), (1,2), (2,3) and (2,4).
        const float slope = static_cast<float>(dx) / static_cast<float>(std::abs(dy));
        for (int32_t u = 0;; ++u) {
            const int32_t y = y1 + u * sy;
            plot(user, x1 + static_cast<int32_t>(std::nearbyint(static_cast<float>(u) * slope)), y);
            if (y == y2)
                break;
        }
    } else {
        // Exact diagonals come here too, with a slope of 1 or -1.
        const float slope = static_cast<float>(dy) / static_cast<float>(std::abs(dx));
        for (int32_t u = 0;; ++u) {
            const int32_t x = x1 + u * sx;
            plot(user, x, y1 + static_cast<int32_t>(std::nearbyint(static_cast<float>(u) * slope)));
            if (x == x2)
                break;
        }
    }
}

TCanvas::~TCanvas()
{
    FreePaint();
}

// Creates the paint on first use. The answer stays null while the library's entry is not
// available, so callers have to test it.
CanvoraPaint* TCanvas::GetPaint()
{
    if (!paint_ && CanvoraEntries.CanvoraPaintCreate)
        paint_ = CanvoraEntries.CanvoraPaintCreate();
    return paint_;
}

void TCanvas::FreePaint()
{
    if (paint_)
        CanvoraEntries.CanvoraPaintDestroy(paint_);
    // Nulled so that a later GetPaint makes a new paint instead of handing out the destroyed one.
    paint_ = nullptr;
}

// Answers the previous setting so that a caller can put it back. False also stands for having no
// paint.
bool TCanvas::SetAntiAlias(bool value)
{
    CanvoraPaint* paint = GetPaint();
    if (!paint)
        return false;
    const bool previous = CanvoraEntries.CanvoraPaintGetAntiAlias(paint) != 0;
    CanvoraEntries.CanvoraPaintSetAntiAlias(paint, value ? 1 : 0);
    return previous;
}

void TCanvas::SetColor(TBGRAColor colour)
{
    if (CanvoraPaint* paint = GetPaint())
        CanvoraEntries.CanvoraPaintSetColor(paint, colour);
}

void TCanvas::SetStrokeWidth(float width)
{
    if (CanvoraPaint* paint = GetPaint())
        CanvoraEntries.CanvoraPaintSetStrokeWidth(paint, width);
}

void TCanvas::SetStrokeCap(uint8_t cap)
{
    if (CanvoraPaint* paint = GetPaint())
        CanvoraEntries.CanvoraPaintSetStrokeCap(paint, cap);
}

void TCanvas::SetStrokeJoin(uint8_t join)
{
    if (CanvoraPaint* paint = GetPaint())
        CanvoraEntries.CanvoraPaintSetStrokeJoin(paint, join);
}

// The clip test for each point is what lets the line callbacks pass coordinates outside the image.
// alphaOnly_ is switched on only for the duration of DrawLineRaw.
void TCanvas::PlotPixel(int32_t x, int32_t y, TBGRAColor colour)
{
    if (!PtInRect(image_->ClipRect(), TPoint{x, y}))
        return;
    if (alphaOnly_)
        SetPixelAlpha(image_->PixelAddress(x, y), colour);
    else
        BlendPixel(image_->PixelAddress(x, y), colour);
}

// x2 is included. The range is cut to the clip first, so long lines do not walk over invisible
// pixels: with a clip of 0 to 10, a line from -5 to 20 visits 0 to 9. Ends given in reverse order
// draw nothing.
void TCanvas::DrawHLine(int32_t x1, int32_t y, int32_t x2, TBGRAColor colour)
{
    const TRect clip = image_->ClipRect();
    if (y < clip.Top || y >= clip.Bottom || x1 >= clip.Right)
        return;
    const int32_t last = std::min(x2, clip.Right - 1);
    for (int32_t x = std::max(x1, clip.Left); x <= last; ++x)
        PlotPixel(x, y, colour);
}

// The vertical counterpart of DrawHLine: y2 is included, and y1 must not be greater than y2.
void TCanvas::DrawVLine(int32_t x, int32_t y1, int32_t y2, TBGRAColor colour)
{
    const TRect clip = image_->ClipRect();
    if (x < clip.Left || x >= clip.Right || y1 >= clip.Bottom)
        return;
    const int32_t last = std::min(y2, clip.Bottom - 1);
    for (int32_t y = std::max(y1, clip.Top); y <= last; ++y)
        PlotPixel(x, y, colour);
}

void TCanvas::FillRect(const TRect& rect, TBGRAColor colour, bool replace, bool alphaOnlyFill)
{
    TMirrorScope scope(image_);
    TRect r = rect;
    // Right is exclusive, so the sides swap without a correction of one: at width 100, 10 to 30
    // becomes 70 to 90. Pixel 10 then lands on 89, as it does in DrawLineRaw.
    if (scope.Active())
        r = TRect{image_->Width() - rect.Right, rect.Top, image_->Width() - rect.Left, rect.Bottom};
    if (!IntersectRect(r, r, image_->ClipRect()))
        return;
    // An opaque colour needs no blending, and replace forces the overwrite for a translucent one.
    // alphaOnlyFill counts only in this case; a blended fill ignores it.
    const bool set = ColorAlpha(colour) == 255 || replace;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        TBGRAColor* p = image_->PixelAddress(r.Left, y);
        for (int32_t x = r.Left; x < r.Right; ++x, ++p) {
            if (!set)
                BlendPixel(p, colour);
            else if (alphaOnlyFill)
                SetPixelAlpha(p, colour);
            else
                *p = colour;
        }
    }
}

void TCanvas::DrawRectOutline(const TRect& rect, TBGRAColor colour)
{
    TRect r;
    if (!IntersectRect(r, rect, image_->ClipRect()))
        return;
    // The horizontal lines own the corners and the vertical ones start and end one pixel further
    // in, so a translucent colour is not blended twice there.
    DrawHLine(r.Left, r.Top, r.Right, colour);
    DrawHLine(r.Left, r.Bottom, r.Right, colour);
    DrawVLine(r.Left, r.Top + 1, r.Bottom - 1, colour);
    DrawVLine(r.Right, r.Top + 1, r.Bottom - 1, colour);
}

void TCanvas::DrawDottedRect(const TRect& rect, TBGRAColor colour)
{
    const int32_t right = rect.Right - 1;
    const int32_t bottom = rect.Bottom - 1;
    // phase true means that the next pixel is skipped. The top left corner is skipped when both
    // inclusive spans are even: a 5 x 5 rect has spans of 4 and plots 1 and 3 in its top row, a 4
    // x 4 rect plots 0 and 2.
    bool phase = (right - rect.Left) % 2 == 0 && (bottom - rect.Top) % 2 == 0;
    auto step = [&](int32_t x, int32_t y) {
        if (!phase)
            PlotPixel(x, y, colour);
        phase = !phase;
    };
    for (int32_t x = rect.Left; x <= right; ++x)
        step(x, rect.Top);
    // The next side begins on the corner pixel that was just visited. Undoing the last flip gives
    // that corner the same decision again and keeps the dots alternating around it; the other two
    // corners need the same. The way round has an even number of steps, so the pattern also closes
    // at the start.
    phase = !phase;
    for (int32_t y = rect.Top; y <= bottom; ++y)
        step(right, y);
    phase = !phase;
    for (int32_t x = right; x >= rect.Left; --x)
        step(x, bottom);
    phase = !phase;
    for (int32_t y = bottom; y >= rect.Top; --y)
        step(rect.Left, y);
}

// A plain function for RasterizeLine, with the canvas passed as the user pointer. A point equal to
// the one before it is skipped, so it is not blended twice.
void TCanvas::PlotOnce(void* self, int32_t x, int32_t y)
{
    auto* c = static_cast<TCanvas*>(self);
    if (x == c->lastX_ && y == c->lastY_)
        return;
    c->lastX_ = x;
    c->lastY_ = y;
    c->PlotPixel(x, y, c->lineColour_);
}

void TCanvas::PlotWide(void* self, int32_t x, int32_t y)
{
    auto* c = static_cast<TCanvas*>(self);
    if (x == c->lastX_ && y == c->lastY_)
        return;
    c->lastX_ = x;
    c->lastY_ = y;
    // penRect_ holds offsets from the point with all four sides included, unlike the exclusive
    // Right and Bottom of other rects here.
    const TRect& pen = c->penRect_;
    for (int32_t py = y + pen.Top; py <= y + pen.Bottom; ++py)
        for (int32_t px = x + pen.Left; px <= x + pen.Right; ++px)
            c->PlotPixel(px, py, c->lineColour_);
}

void TCanvas::DrawLineRaw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, TBGRAColor colour,
                          bool alphaOnlyLine)
{
    TMirrorScope scope(image_);
    if (scope.Active()) {
        // A line end is a pixel position, not an exclusive border, hence the - 1: at width 100,
        // pixel 10 moves to 89.
        x1 = image_->Width() - x1 - 1;
        x2 = image_->Width() - x2 - 1;
    }
    // Forgets the last point of the previous line; otherwise a new line starting on that point
    // would lose its first pixel.
    lastX_ = -1;
    lastY_ = -1;
    lineColour_ = colour;
    alphaOnly_ = alphaOnlyLine;
    // Clears the flag on every way out, an exception included. If it stayed set, later DrawHLine
    // or DrawDottedRect calls would change only alpha.
    struct TResetAlphaOnly
    {
        bool& Flag;
        ~TResetAlphaOnly() { Flag = false; }
    } reset{alphaOnly_};
    DrawLineRawUnmirrored(x1, y1, x2, y2, width);
}

void TCanvas::DrawLineRawUnmirrored(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width)
{
    if (width <= 1) {
        RasterizeLine(x1, y1, x2, y2, PlotOnce, this);
        return;
    }
    // The pen is a strip one pixel thick laid across the line's main direction, so successive
    // steps cover different pixels and a translucent colour is not blended twice. Width 3 gives
    // offsets -1 to 1; width 4 gives -1 to 2, with the extra pixel below or to the right.
    if (std::abs(y2 - y1) < std::abs(x2 - x1)) {
        penRect_.Bottom = width / 2;
        penRect_.Top = penRect_.Bottom - width + 1;
        penRect_.Left = penRect_.Right = 0;
    } else {
        penRect_.Right = width / 2;
        penRect_.Left = penRect_.Right - width + 1;
        penRect_.Top = penRect_.Bottom = 0;
    }
    RasterizeLine(x1, y1, x2, y2, PlotWide, this);
}

// Entry point of the native route. A non-null answer also guarantees that paint_ exists, which is
// why the callers use paint_ without a test of their own and have to call this first.
CanvoraCanvas* TCanvas::NativeCanvas()
{
    if (!image_->GetPixels() || !GetPaint())
        return nullptr;
    return image_->GetNativeCanvas(kCanvoraFormatBGRA);
}

// How far to move a stroke's path inwards: widths 0 and 1 give 0.5, widths 2 and 3 give 1.5. It
// reads the width from the paint, so the paint must exist and the width must be set before the
// call.
float TCanvas::StrokeInset()
{
    return std::trunc(CanvoraEntries.CanvoraPaintGetStrokeWidth(paint_) * 0.5f) + 0.5f;
}

void TCanvas::DrawLine(float x1, float y1, float x2, float y2)
{
    CanvoraCanvas* canvas = NativeCanvas();
    if (!canvas)
        return;
    const long width = std::lround(CanvoraEntries.CanvoraPaintGetStrokeWidth(paint_));
    // A line one pixel wide at y 10 would cover 9.5 to 10.5 and be smeared over two rows; half a
    // pixel further it covers 10 to 11. Even widths already end on pixel borders. The rounded
    // width decides, so 1.4 counts as 1.
    if (CanvoraEntries.CanvoraPaintGetAntiAlias(paint_) && (width == 0 || width % 2 == 1)) {
        x1 += 0.5f;
        y1 += 0.5f;
        x2 += 0.5f;
        y2 += 0.5f;
    }
    const CanvoraPoint p1{x1, y1};
    const CanvoraPoint p2{x2, y2};
    CanvoraEntries.CanvoraCanvasDrawLine(canvas, &p1, &p2, paint_);
}

// Style 0 fills and 1 strokes. The bounds are used as given in both cases, while RoundRect moves a
// stroke inwards. Colour and stroke width are those set on the paint beforehand.
void TCanvas::Ellipse(bool fill, float left, float top, float right, float bottom)
{
    CanvoraCanvas* canvas = NativeCanvas();
    if (!canvas)
        return;
    CanvoraEntries.CanvoraPaintSetStyle(paint_, fill ? 0 : 1);
    const CanvoraRect r{left, top, right, bottom};
    CanvoraEntries.CanvoraCanvasDrawOval(canvas, &r, paint_);
}

void TCanvas::RoundRect(bool fill, float left, float top, float right, float bottom, float radius)
{
    CanvoraCanvas* canvas = NativeCanvas();
    if (!canvas)
        return;
    const float d = fill ? 0 : StrokeInset();
    CanvoraEntries.CanvoraPaintSetStyle(paint_, fill ? 0 : 1);
    const CanvoraRect r{left + d, top + d, right - d, bottom - d};
    CanvoraEntries.CanvoraCanvasDrawRoundRect(canvas, &r, paint_, radius, radius);
}

// Takes the bounds as the path of the stroke itself, without the inset that RoundRect applies.
void TCanvas::StrokeRoundRect(float left, float top, float right, float bottom, float radius)
{
    CanvoraCanvas* canvas = NativeCanvas();
    if (!canvas)
        return;
    CanvoraEntries.CanvoraPaintSetStyle(paint_, 1);
    const CanvoraRect r{left, top, right, bottom};
    CanvoraEntries.CanvoraCanvasDrawRoundRect(canvas, &r, paint_, radius, radius);
}

void TCanvas::FillRoundRect(TBGRAColor colour, float left, float top, float right, float bottom, float radius,
                            float inset)
{
    // A fully transparent colour returns before the native canvas is requested or the paint is
    // changed.
    CanvoraCanvas* canvas = ColorAlpha(colour) ? NativeCanvas() : nullptr;
    if (canvas)
        DrawPart(canvas, TShape::RoundRect, 0, colour, CanvoraRect{left, top, right, bottom}, inset, radius);
}

void TCanvas::StrokeRoundRectWidth(TBGRAColor colour, float left, float top, float right, float bottom,
                                   float radius, float width)
{
    CanvoraCanvas* canvas = ColorAlpha(colour) ? NativeCanvas() : nullptr;
    if (!canvas)
        return;
    // Must come before StrokeInset, which reads this width back. The width stays on the paint
    // afterwards.
    CanvoraEntries.CanvoraPaintSetStrokeWidth(paint_, width);
    DrawPart(canvas, TShape::RoundRect, 1, colour, CanvoraRect{left, top, right, bottom}, StrokeInset(),
             radius);
}

// Draws one shape in one colour, inset by d on each side. paint_ must exist, so callers go through
// NativeCanvas first. radius matters only for the round rect and is not reduced by the inset.
void TCanvas::DrawPart(CanvoraCanvas* canvas, TShape shape, uint8_t style, TBGRAColor colour, CanvoraRect r,
                       float d, float radius)
{
    const TCanvoraEntries& e = CanvoraEntries;
    e.CanvoraPaintSetStyle(paint_, style);
    e.CanvoraPaintSetColor(paint_, colour);
    const float bottom = r.Bottom;
    r = CanvoraRect{r.Left + d, r.Top + d, r.Right - d, r.Bottom - d};
    switch (shape) {
    case TShape::RoundRect:
        e.CanvoraCanvasDrawRoundRect(canvas, &r, paint_, radius, radius);
        break;
    case TShape::Oval:
        e.CanvoraCanvasDrawOval(canvas, &r, paint_);
        break;
    case TShape::Triangle: {
        // Apex at the middle of the top edge; the base is never inset.
        const CanvoraPoint points[4] = {{r.Left, bottom},
                                        {r.Left + std::fabs(r.Right - r.Left) * 0.5f, r.Top},
                                        {r.Right, bottom},
                                        {r.Left, bottom}};
        if (CanvoraPath* path = e.CanvoraPathCreatePolygon(points, 4, 1)) {
            e.CanvoraCanvasDrawPath(canvas, path, paint_);
            e.CanvoraPathDestroy(path);
        }
        break;
    }
    }
}

void TCanvas::DrawRoundRectFillEdge(TBGRAColor fillColour, TBGRAColor edgeColour, float left, float top,
                                    float right, float bottom, float radius, float edgeWidth)
{
    CanvoraCanvas* canvas = NativeCanvas();
    if (!canvas)
        return;
    const CanvoraRect r{left, top, right, bottom};
    const TCanvoraEntries& e = CanvoraEntries;
    if (ColorAlpha(fillColour) > 0) {
        // Beside a visible fill, a visible edge of width 0 is drawn 1 wide. Without a fill the
        // width is used as given.
        if (edgeWidth == 0 && ColorAlpha(edgeColour) > 0)
            edgeWidth = 1;
        e.CanvoraPaintSetStrokeWidth(paint_, 0);
        DrawPart(canvas, TShape::RoundRect, 0, fillColour, r, 0.5f, radius);
        if (ColorAlpha(edgeColour) > 0) {
            e.CanvoraPaintSetStrokeWidth(paint_, edgeWidth);
            // Half the width puts the outer side of the stroke on the bounds: width 4 is drawn
            // along a path 2 further in. It comes after the fill, which reaches to 0.5 from the
            // bounds, so the edge lies on top.
            DrawPart(canvas, TShape::RoundRect, 1, edgeColour, r, edgeWidth * 0.5f, radius);
            e.CanvoraPaintSetStrokeWidth(paint_, 0);
        }
    } else if (ColorAlpha(edgeColour) > 0) {
        e.CanvoraPaintSetStrokeWidth(paint_, edgeWidth);
        DrawPart(canvas, TShape::RoundRect, 1, edgeColour, r, StrokeInset(), radius);
        e.CanvoraPaintSetStrokeWidth(paint_, 0);
    }
}

void TCanvas::DrawEllipseFillEdge(TBGRAColor fillColour, TBGRAColor edgeColour, float left, float top,
                                  float right, float bottom, float edgeWidth)
{
    CanvoraCanvas* canvas = NativeCanvas();
    if (!canvas)
        return;
    const CanvoraRect r{left, top, right, bottom};
    // Width 0 means no edge here, unlike in DrawRoundRectFillEdge and DrawTriangle.
    const bool edge = edgeWidth > 0 && ColorAlpha(edgeColour) > 0;
    if (ColorAlpha(fillColour) > 0) {
        CanvoraEntries.CanvoraPaintSetStrokeWidth(paint_, 0);
        if (edge) {
            // The edge is not stroked: a full oval in the edge colour is covered by a smaller one
            // in the fill colour, and the ring of edgeWidth left between them is the edge. The
            // order of the two calls therefore matters.
            DrawPart(canvas, TShape::Oval, 0, edgeColour, r, 0, 0);
            DrawPart(canvas, TShape::Oval, 0, fillColour, r, edgeWidth, 0);
        } else {
            DrawPart(canvas, TShape::Oval, 0, fillColour, r, 0, 0);
        }
    } else if (edge) {
        CanvoraEntries.CanvoraPaintSetStrokeWidth(paint_, edgeWidth);
        DrawPart(canvas, TShape::Oval, 1, edgeColour, r, StrokeInset(), 0);
    }
}

void TCanvas::DrawTriangle(TBGRAColor fillColour, TBGRAColor edgeColour, float left, float top, float right,
                           float bottom, float edgeWidth)
{
    CanvoraCanvas* canvas = NativeCanvas();
    if (!canvas)
        return;
    const CanvoraRect r{left, top, right, bottom};
    if (ColorAlpha(fillColour) > 0) {
        if (edgeWidth == 0 && ColorAlpha(edgeColour) > 0)
            edgeWidth = 1;
        CanvoraEntries.CanvoraPaintSetStrokeWidth(paint_, 0);
        if (ColorAlpha(edgeColour) > 0) {
            // Two fills as for the ellipse, but DrawPart keeps the base at the bottom for both, so
            // the edge colour remains along the two slanted sides and not as a line under the
            // base.
            DrawPart(canvas, TShape::Triangle, 0, edgeColour, r, 0, 0);
            DrawPart(canvas, TShape::Triangle, 0, fillColour, r, edgeWidth, 0);
        } else {
            DrawPart(canvas, TShape::Triangle, 0, fillColour, r, 0, 0);
        }
    } else if (ColorAlpha(edgeColour) > 0) {
        // With no fill to lay over it, the edge has to be a real stroke; the width is set first
        // because StrokeInset reads it.
        CanvoraEntries.CanvoraPaintSetStrokeWidth(paint_, edgeWidth);
        DrawPart(canvas, TShape::Triangle, 1, edgeColour, r, StrokeInset(), 0);
    }
}
