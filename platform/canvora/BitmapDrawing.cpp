/*
 * Turns each bitmap request into pairs of source and destination rectangles and sends them through
 * DrawParts. A single part that needs no scaling, fading or partly covered pixels is blended
 * straight into the canvas by DrawUnscaled. Other parts are painted by cairo on one layer, which
 * DrawLayered then blends onto the canvas. DrawParts relies on its callers to pass parts that
 * Usable has accepted, since the scale is a division by the destination size.
 */
#include "platform/canvora/BitmapDrawing.h"

#include "base/core/StraightAlphaOverRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct TPart
{
    CanvoraRect Src; // bitmap pixels
    CanvoraRect Dst; // user coordinates
};

cairo_filter_t FilterOf(const CanvoraSamplingOptions* s)
{
    if (!s || s->Kind == CanvoraSamplingOptions::skNearest)
        return CAIRO_FILTER_NEAREST;
    // DrawParts recognises cubic sampling by this value and keeps it off the unscaled route.
    if (s->Kind == CanvoraSamplingOptions::skCubic)
        return CAIRO_FILTER_BEST;
    // With a mipmap mode, shrinking averages every source pixel.
    return s->Widen ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;
}

bool IsInteger(double v)
{
    // Infinities and NaN fail as well. The bound keeps the sums in DrawUnscaled within int32_t: a
    // position stays below 2e8 and a position plus a width below 4e8.
    return v == std::floor(v) && std::fabs(v) < 1.0e8;
}

// The program's blend, row by row.
void BlendStraightArea(const CanvoraPixmap& target, const CanvoraPixmap& source, const TDeviceRect& area,
                       int32_t sx, int32_t sy)
{
    // The top byte of an opaque bitmap does not count as alpha, so it is forced to 255 for the
    // blend.
    const uint32_t alphaOr = source.Format == kCanvoraFormatOpaque ? 0xFF000000u : 0;
    const bool dstOpaque = target.Format == kCanvoraFormatOpaque;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        // Rows are packed, so a row step is Width pixels. sx and sy may be negative; adding the
        // area's position brings them inside the bitmap: with sx = -95, device column 100 reads
        // column 5.
        const auto* in = static_cast<const uint32_t*>(source.Pixels) + size_t(sy + y) * size_t(source.Width) +
                         size_t(sx + area.Left);
        auto* out =
            static_cast<uint32_t*>(target.Pixels) + size_t(y) * size_t(target.Width) + size_t(area.Left);
        StraightOverRow(out, in, size_t(area.Width()), alphaOr, dstOpaque);
    }
}

// An unscaled part at whole-pixel positions under a whole-pixel translation
// with whole-pixel clips is blended straight from the bitmap, no resampling
// and no premultiplied round trip.
bool DrawUnscaled(CanvoraCanvas& canvas, const CanvoraBitmap& bitmap, const TPart& part, uint8_t alpha)
{
    const cairo_matrix_t& m = canvas.State.Matrix;
    const CanvoraRect& s = part.Src;
    const CanvoraRect& d = part.Dst;
    // The straight blend neither fades nor resamples, so a paint alpha below 255, a scale, a flip
    // or a rotation goes to the layer route.
    if (alpha != 255 || m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || !IsInteger(m.x0) ||
        !IsInteger(m.y0))
        return false;
    for (float v : {s.Left, s.Top, s.Right, s.Bottom, d.Left, d.Top, d.Right, d.Bottom})
        if (!IsInteger(v))
            return false;
    // Equal sizes mean one source pixel per device pixel. The source must also lie within the
    // bitmap, since the blend reads its memory without further bounds checks.
    if (s.Right - s.Left != d.Right - d.Left || s.Bottom - s.Top != d.Bottom - d.Top || s.Left < 0 ||
        s.Top < 0 || s.Right > float(bitmap.Pixmap.Width) || s.Bottom > float(bitmap.Pixmap.Height))
        return false;
    TDeviceRect clip;
    if (!canvas.ClipIsDeviceRect(clip))
        return false;
    const int32_t dx = int32_t(d.Left + m.x0), dy = int32_t(d.Top + m.y0);
    const TDeviceRect area =
        Intersect(clip, {dx, dy, dx + int32_t(d.Right - d.Left), dy + int32_t(d.Bottom - d.Top)});
    // A part that is clipped away counts as done, so the caller builds no layer for it.
    if (area.Empty())
        return true;
    const int32_t sx = int32_t(s.Left) - dx, sy = int32_t(s.Top) - dy; // source pixel of device (0, 0)
    BlendStraightArea(canvas.Pixmap, bitmap.Pixmap, area, sx, sy);
    return true;
}

// The premultiplied copy of the bitmap's pixels within region, as a cairo
// pattern whose space starts at the region's corner (the caller sets its
// matrix).
struct TSourceCopy
{
    // Surface uses this memory without copying it. The destructor body releases the cairo objects
    // before the vector is freed.
    std::vector<uint32_t> Pixels;
    cairo_surface_t* Surface = nullptr;
    cairo_pattern_t* Pattern = nullptr;

    // The region must be non-empty and lie within the bitmap; DrawPartsOn ensures both.
    TSourceCopy(const CanvoraPixmap& bitmap, const TDeviceRect& region)
    {
        const int32_t w = region.Width(), h = region.Height();
        Pixels.resize(size_t(w) * size_t(h));
        const bool opaque = bitmap.Format == kCanvoraFormatOpaque;
        for (int32_t y = 0; y < h; ++y) {
            const auto* in = static_cast<const uint32_t*>(bitmap.Pixels) +
                             size_t(region.Top + y) * size_t(bitmap.Width) + size_t(region.Left);
            uint32_t* out = &Pixels[size_t(y) * size_t(w)];
            if (!opaque) {
                PremultiplyRow(in, out, size_t(w));
                continue;
            }
            // At full alpha the premultiplied colour equals the straight one, so filling in the
            // alpha byte is enough.
            for (int32_t x = 0; x < w; ++x)
                out[x] = in[x] | 0xFF000000u;
        }
        Surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(Pixels.data()),
                                                      CAIRO_FORMAT_ARGB32, w, h, w * 4);
        Pattern = cairo_pattern_create_for_surface(Surface);
    }
    ~TSourceCopy()
    {
        cairo_pattern_destroy(Pattern);
        cairo_surface_destroy(Surface);
    }
    TSourceCopy(const TSourceCopy&) = delete;
    TSourceCopy& operator=(const TSourceCopy&) = delete;
};

// The parts on a layer's context, through premultiplied copies of their
// source rectangles.
void DrawPartsOn(cairo_t* cr, const cairo_matrix_t& m, const CanvoraBitmap& bitmap,
                 const std::vector<TPart>& parts, cairo_filter_t filter, const CanvoraPaint* paint,
                 uint8_t alpha, bool strict)
{
    cairo_set_antialias(cr, paint && paint->AntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    const TDeviceRect whole{0, 0, bitmap.Pixmap.Width, bitmap.Pixmap.Height};
    for (const TPart& part : parts) {
        const CanvoraRect& s = part.Src;
        const CanvoraRect& d = part.Dst;
        // Filters may read one pixel around the source rectangle unless
        // strict; the copy's edge pixels repeat beyond it.
        const TDeviceRect region =
            Intersect(whole, EnclosingRect(s.Left, s.Top, s.Right, s.Bottom, strict ? 0 : 1));
        if (region.Empty())
            continue;
        TSourceCopy copy(bitmap.Pixmap, region);
        // User x maps to bitmap column s.Left + (x − d.Left) × sw / dw, less
        // the copy's origin.
        const double kx = double(s.Right - s.Left) / double(d.Right - d.Left);
        const double ky = double(s.Bottom - s.Top) / double(d.Bottom - d.Top);
        // A source of 0..10 drawn to 100..120 gives kx = 0.5 and, with the copy starting at 0, an
        // offset of -50, so user x 110 reads column 5.
        cairo_matrix_t toSource;
        cairo_matrix_init(&toSource, kx, 0, 0, ky, s.Left - d.Left * kx - region.Left,
                          s.Top - d.Top * ky - region.Top);
        cairo_pattern_set_matrix(copy.Pattern, &toSource);
        cairo_pattern_set_filter(copy.Pattern, filter);
        cairo_pattern_set_extend(copy.Pattern, CAIRO_EXTEND_PAD);
        // cairo_clip can only shrink the clip, so each part needs its own save and restore. The
        // restore also drops the context's hold on the pattern before the copy's pixels are freed.
        cairo_save(cr);
        // This must precede cairo_set_source, which ties the pattern to the matrix current at that
        // moment.
        cairo_set_matrix(cr, &m);
        cairo_set_source(cr, copy.Pattern);
        cairo_new_path(cr);
        cairo_rectangle(cr, d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top);
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha / 255.0);
        cairo_restore(cr);
    }
}

void DrawParts(CanvoraCanvas& canvas, const CanvoraBitmap& bitmap, const std::vector<TPart>& parts,
               cairo_filter_t filter, const CanvoraPaint* paint, bool strict)
{
    // Only the alpha of the paint's colour is used; a nil paint draws at full strength.
    const uint8_t alpha = paint ? uint8_t(paint->Color >> 24) : 255;
    if (alpha == 0 || parts.empty())
        return;
    // Unscaled, nearest and linear sampling read exactly the pixels; cubic
    // filtering softens them a little.
    if (parts.size() == 1 && filter != CAIRO_FILTER_BEST && DrawUnscaled(canvas, bitmap, parts[0], alpha))
        return;
    const cairo_matrix_t& m = canvas.State.Matrix;
    double l = HUGE_VAL, t = HUGE_VAL, r = -HUGE_VAL, b = -HUGE_VAL;
    for (const TPart& part : parts) {
        double pl = part.Dst.Left, pt = part.Dst.Top, pr = part.Dst.Right, pb = part.Dst.Bottom;
        TransformBox(m, pl, pt, pr, pb);
        l = std::min(l, pl), t = std::min(t, pt), r = std::max(r, pr), b = std::max(b, pb);
    }
    canvas.DrawLayered(l, t, r, b,
                       [&](cairo_t* cr) { DrawPartsOn(cr, m, bitmap, parts, filter, paint, alpha, strict); });
}

// True for finite edges with a positive width and height. DrawPartsOn divides by the destination's
// size.
bool Usable(const CanvoraRect& r)
{
    return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) &&
           std::isfinite(r.Bottom) && r.Right > r.Left && r.Bottom > r.Top;
}

// The three spans of one axis of a nine-patch: source edges s0..s3 and
// destination edges d0..d3.
struct TNineAxis
{
    float S[4];
    float D[4];
};

// Cuts one axis at the centre's edges; from must be below to. With size 40, a centre of 10..20 and
// 15 units to draw in, the fixed spans 10 and 20 exceed 15 and shrink to 5 and 10, so D is from,
// from + 5, from + 5, to and the middle span is empty.
TNineAxis NineAxis(int32_t size, int32_t first, int32_t second, float from, float to)
{
    // first is limited before second because it is the lower bound there, and std::clamp needs a
    // lower bound no greater than the upper.
    first = std::clamp(first, 0, size);
    second = std::clamp(second, first, size);
    const float fixed1 = float(first), fixed2 = float(size - second), drawn = to - from;
    float d1 = fixed1, d2 = fixed2;
    if (fixed1 + fixed2 > drawn) {
        d1 = fixed1 * drawn / (fixed1 + fixed2);
        d2 = drawn - d1;
    }
    return {{0.0f, float(first), float(second), float(size)}, {from, from + d1, to - d2, to}};
}

} // namespace

void DrawBitmapRect(CanvoraCanvas& canvas, const CanvoraBitmap& bitmap, const CanvoraRect& src,
                    const CanvoraRect& dst, const CanvoraSamplingOptions* sampling, const CanvoraPaint* paint,
                    bool strict)
{
    // Swapped edges are put in order, so a reversed rectangle does not mirror the bitmap.
    const CanvoraRect s = Sorted(src), d = Sorted(dst);
    if (!Usable(s) || !Usable(d))
        return;
    DrawParts(canvas, bitmap, {TPart{s, d}}, FilterOf(sampling), paint, strict);
}

void DrawBitmapNine(CanvoraCanvas& canvas, const CanvoraBitmap& bitmap, const CanvoraIRect& centre,
                    const CanvoraRect& dst, bool filter, const CanvoraPaint* paint)
{
    const CanvoraRect d = Sorted(dst);
    if (!Usable(d))
        return;
    const TNineAxis h = NineAxis(bitmap.Pixmap.Width, centre.Left, centre.Right, d.Left, d.Right);
    const TNineAxis v = NineAxis(bitmap.Pixmap.Height, centre.Top, centre.Bottom, d.Top, d.Bottom);
    std::vector<TPart> parts;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const TPart part{{h.S[column], v.S[row], h.S[column + 1], v.S[row + 1]},
                             {h.D[column], v.D[row], h.D[column + 1], v.D[row + 1]}};
            // Empty spans drop out here: a centre touching the bitmap's edge leaves no border on
            // that side, and a small dst leaves no middle.
            if (Usable(part.Src) && Usable(part.Dst))
                parts.push_back(part);
        }
    // The parts meet at their edges: each is strict so none bleeds into its
    // neighbour.
    DrawParts(canvas, bitmap, parts, filter ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST, paint, true);
}
