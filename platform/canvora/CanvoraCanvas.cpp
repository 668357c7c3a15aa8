/*
 * Handles the clips of a canvas and the layer route that shapes and resampled bitmaps share.
 * DrawShape builds its path on the Probe context to measure a device box, then gives DrawLayered a
 * callback that builds it again on the layer. DrawLayered limits the layer to that box and the
 * clip bounds, applies the clips, runs the callback and blends the result onto the pixmap. Each
 * clip is applied under its own matrix, not under State.Matrix.
 */
#include "platform/canvora/CanvoraCanvas.h"

#include <algorithm>
#include <cmath>

CanvoraCanvas::CanvoraCanvas(const CanvoraPixmap& pixmap) : Pixmap(pixmap)
{
    cairo_matrix_init_identity(&State.Matrix);
    // Probe only measures paths, which cairo does without regard to the surface size, so one pixel
    // is enough.
    ProbeSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    Probe = cairo_create(ProbeSurface);
}

CanvoraCanvas::~CanvoraCanvas()
{
    cairo_destroy(Probe);
    cairo_surface_destroy(ProbeSurface);
}

CanvoraRect Sorted(const CanvoraRect& r)
{
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
}

void TransformBox(const cairo_matrix_t& m, double& left, double& top, double& right, double& bottom)
{
    // The inputs are copied first because the parameters are also the results. All four corners
    // count: a quarter turn mapping (x, y) to (-y, x) takes 0..10 by 0..20 to -20..0 by 0..10.
    const double xs[2] = {left, right}, ys[2] = {top, bottom};
    left = top = HUGE_VAL;
    right = bottom = -HUGE_VAL;
    for (double x : xs)
        for (double y : ys) {
            double dx = x, dy = y;
            cairo_matrix_transform_point(&m, &dx, &dy);
            left = std::min(left, dx), right = std::max(right, dx);
            top = std::min(top, dy), bottom = std::max(bottom, dy);
        }
}

namespace {

bool AxisAligned(const cairo_matrix_t& m)
{
    return m.xy == 0.0 && m.yx == 0.0;
}

// The first pixel whose centre is at or after a non-anti-aliased edge.
int32_t PixelEdge(double v)
{
    // Edges at 2.5 and 4.5 give 2 and 4, so pixels 2 and 3 are in. The clamp keeps the conversion
    // within int32_t.
    return int32_t(std::ceil(std::clamp(v, -1.0e8, 1.0e8) - 0.5));
}

} // namespace

TDeviceRect CanvoraCanvas::ClipBounds() const
{
    TDeviceRect bounds = Whole();
    for (const TCanvasClip& clip : State.Clips) {
        // A cut-out does not shrink the box, so the result may be larger than the real clip;
        // ApplyClips makes the exact cut.
        if (!clip.Intersect)
            continue;
        const CanvoraRect r = Sorted(clip.Rect);
        double l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
        TransformBox(clip.Matrix, l, t, rr, b);
        bounds = Intersect(bounds, EnclosingRect(l, t, rr, b, 0));
    }
    return bounds;
}

// With no clips the result is the whole canvas. After a false return rect may hold a partial
// result and must not be used.
bool CanvoraCanvas::ClipIsDeviceRect(TDeviceRect& rect) const
{
    rect = Whole();
    for (const TCanvasClip& clip : State.Clips) {
        if (!clip.Intersect || !AxisAligned(clip.Matrix))
            return false;
        const CanvoraRect r = Sorted(clip.Rect);
        double l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
        TransformBox(clip.Matrix, l, t, rr, b);
        if (clip.AntiAlias &&
            (l != std::floor(l) || t != std::floor(t) || rr != std::floor(rr) || b != std::floor(b)))
            return false;
        rect = Intersect(rect, {PixelEdge(l), PixelEdge(t), PixelEdge(rr), PixelEdge(b)});
    }
    return true;
}

void CanvoraCanvas::ApplyClips(cairo_t* cr) const
{
    for (const TCanvasClip& clip : State.Clips) {
        const CanvoraRect r = Sorted(clip.Rect);
        cairo_new_path(cr);
        cairo_set_matrix(cr, &clip.Matrix);
        cairo_rectangle(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
        if (clip.Intersect) {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        } else {
            // Everything but the rectangle: the whole canvas with the
            // rectangle cut out.
            cairo_identity_matrix(cr);
            // The rectangle added earlier is already fixed in device space, so resetting the
            // matrix does not move it. The outer one reaches a pixel past each canvas edge.
            cairo_rectangle(cr, -1, -1, Pixmap.Width + 2, Pixmap.Height + 2);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        }
        cairo_set_antialias(cr, clip.AntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_clip(cr);
    }
    // The even-odd rule would otherwise carry over into the callback's fills. Anti-aliasing stays
    // as the last clip set it, so callbacks set their own.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_identity_matrix(cr);
}

void CanvoraCanvas::DrawLayered(double left, double top, double right, double bottom,
                                const std::function<void(cairo_t*)>& draw)
{
    const TDeviceRect bounds = Intersect(ClipBounds(), EnclosingRect(left, top, right, bottom, 1));
    if (bounds.Empty())
        return;
    TLayer layer(Scratch, bounds, Pixmap);
    cairo_t* cr = layer.Context();
    if (!cr)
        return;
    ApplyClips(cr);
    draw(cr);
    layer.BlendOnto(Pixmap);
}

namespace {

bool Hairline(const CanvoraPaint& paint)
{
    return paint.StrokeWidth == 0.0f;
}

// Sets the pen: a stroke width of 0 is one device pixel whatever the
// transform, so it is stroked in device space.
void SetPen(cairo_t* cr, const CanvoraPaint& paint)
{
    static constexpr cairo_line_cap_t kCaps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                                 CAIRO_LINE_CAP_SQUARE};
    static constexpr cairo_line_join_t kJoins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                   CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_cap(cr, kCaps[paint.StrokeCap < 3 ? paint.StrokeCap : 0]);
    cairo_set_line_join(cr, kJoins[paint.StrokeJoin < 3 ? paint.StrokeJoin : 0]);
    cairo_set_miter_limit(cr, std::max(1.0f, paint.StrokeMiter));
    if (Hairline(paint)) {
        // cairo keeps the path in device space but shapes the pen by the matrix at stroke time, so
        // this affects just the pen. SetPen must therefore run after the path is built, or a
        // hairline path would lose its transform.
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, 1.0);
    } else {
        cairo_set_line_width(cr, paint.StrokeWidth);
    }
}

} // namespace

void DrawShape(CanvoraCanvas& canvas, const CanvoraPaint& paint, bool forceStroke, const TPathBuilder& build)
{
    if ((paint.Color >> 24) == 0)
        return;
    const bool stroke = forceStroke || paint.Style == 1;
    // Measure the device box the shape may touch.
    cairo_t* probe = canvas.Probe;
    cairo_new_path(probe);
    cairo_set_matrix(probe, &canvas.State.Matrix);
    build(probe);
    double l, t, r, b;
    if (stroke) {
        SetPen(probe, paint);
        cairo_stroke_extents(probe, &l, &t, &r, &b);
    } else {
        cairo_fill_extents(probe, &l, &t, &r, &b);
    }
    // The extents are in the user space of the current matrix, which SetPen makes the identity for
    // a hairline. Using State.Matrix here would transform such a box twice.
    cairo_matrix_t measured;
    cairo_get_matrix(probe, &measured);
    if (!stroke && (r <= l || b <= t))
        return;
    TransformBox(measured, l, t, r, b);
    canvas.DrawLayered(l, t, r, b, [&](cairo_t* cr) {
        cairo_set_matrix(cr, &canvas.State.Matrix);
        // This second run of build must add the same path as the first, or the shape may fall
        // outside the measured layer.
        build(cr);
        const uint32_t c = paint.Color;
        cairo_set_source_rgba(cr, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              (c >> 24) / 255.0);
        cairo_set_antialias(cr, paint.AntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        if (stroke) {
            SetPen(cr, paint);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
    });
}
