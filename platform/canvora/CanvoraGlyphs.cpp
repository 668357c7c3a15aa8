/*
 * Draws a shaped text blob on a canvas in one of two ways, which DrawTextBlob picks from the
 * canvas's matrix. When the matrix only shifts, DrawMasks snaps pen positions to a pixel and
 * phase, gets masks through GetMask, which renders on a miss, and composites them. Otherwise
 * AddOutlines gathers the glyphs into one cairo path that DrawShape fills. The mask cache is
 * shared by the whole process: its lock is held while masks are looked up and rendered, then
 * released before compositing, when shared pointers keep the masks alive.
 */
#include "platform/canvora/CanvoraGlyphs.h"

#include "base/core/StraightAlphaOverRows.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Horizontal phases a glyph is rendered at with subpixel positioning.
constexpr int kPhases = 4;

struct TGlyphMask
{
    TGlyphMask() = default;
    ~TGlyphMask()
    {
        // This body runs before the members are destroyed, so the surface is let go while the Bits
        // it points into still exist.
        if (Surface)
            cairo_surface_destroy(Surface);
    }
    // A copy would destroy the same surface twice, and its surface would point into the other
    // mask's Bits.
    TGlyphMask(const TGlyphMask&) = delete;
    TGlyphMask& operator=(const TGlyphMask&) = delete;

    // One coverage byte per pixel, in rows of cairo's A8 stride. It must not be resized once
    // Surface exists, since Surface borrows its storage.
    std::vector<uint8_t> Bits;
    cairo_surface_t* Surface = nullptr; // A8 over Bits; nil for an empty glyph
    int32_t Left = 0, Top = 0;          // from the pen position
    int32_t Width = 0, Height = 0;
};

struct TGlyphKey
{
    uint32_t Source;
    uint32_t SizeBits;
    uint16_t Glyph;
    uint8_t Phase;
    uint8_t Mono;
    bool operator==(const TGlyphKey&) const = default;
};

struct TGlyphKeyHash
{
    size_t operator()(const TGlyphKey& k) const
    {
        // The multiplier is odd, so different source and size pairs stay different after the
        // multiplication. The fields of b do not overlap: glyph 5 at phase 2 without mono gives
        // 0x50200.
        const uint64_t a = uint64_t(k.Source) << 32 | k.SizeBits;
        const uint64_t b = uint64_t(k.Glyph) << 16 | uint64_t(k.Phase) << 8 | k.Mono;
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

struct TGlyphCache
{
    // Guards Masks, Bytes and the rendering done on a miss.
    std::mutex Lock;
    std::unordered_map<TGlyphKey, std::shared_ptr<TGlyphMask>, TGlyphKeyHash> Masks;
    size_t Bytes = 0;
};

TGlyphCache& Cache()
{
    static TGlyphCache cache;
    return cache;
}

// Never returns nil: a glyph that fails to load or has no ink gives a mask with a nil Surface,
// which callers must test. The glyph is loaded at the size already set on the face, and loading
// overwrites the face's single glyph slot.
std::shared_ptr<TGlyphMask> RenderMask(const CanvoraFont& font, uint16_t glyph, int phase, bool mono)
{
    auto mask = std::make_shared<TGlyphMask>();
    FT_GlyphSlot slot = font.Face->glyph;
    if (FT_Load_Glyph(font.Face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return mask;
    // Outlines are in 1/64 pixel, so each phase shifts by 16 units: phase 3 moves the ink 48/64,
    // or three quarters of a pixel, to the right.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Translate(&slot->outline, phase * 64 / kPhases, 0);
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return mask;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0)
        return mask;
    mask->Width = int32_t(bitmap.width);
    mask->Height = int32_t(bitmap.rows);
    mask->Left = slot->bitmap_left;
    // FreeType measures the top row upwards from the baseline, while device y grows downwards,
    // hence the sign.
    mask->Top = -slot->bitmap_top;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask->Width);
    mask->Bits.assign(size_t(stride) * size_t(mask->Height), 0);
    for (int32_t y = 0; y < mask->Height; ++y) {
        const uint8_t* src = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        uint8_t* dst = mask->Bits.data() + size_t(y) * size_t(stride);
        // Mono bitmaps pack eight pixels to a byte, leftmost in the highest bit: x = 10 reads byte
        // 1, bit 5. They are widened to 0 or 255 so that drawing handles a single format.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int32_t x = 0; x < mask->Width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(dst, src, size_t(mask->Width));
        }
    }
    mask->Surface = cairo_image_surface_create_for_data(mask->Bits.data(), CAIRO_FORMAT_A8, mask->Width,
                                                        mask->Height, stride);
    return mask;
}

// The caller must hold the cache's lock. Masks without ink are kept too, so a space or a glyph
// that failed is not loaded again on each draw.
std::shared_ptr<TGlyphMask> GetMask(const CanvoraFont& font, uint16_t glyph, int phase, bool mono)
{
    TGlyphCache& cache = Cache();
    uint32_t sizeBits;
    // The size is compared by its bits, so only exactly equal sizes share masks: 12.0 is keyed as
    // 0x41400000.
    std::memcpy(&sizeBits, &font.Size, sizeof sizeBits);
    const TGlyphKey key{font.Source->Id, sizeBits, glyph, uint8_t(phase), uint8_t(mono)};
    auto found = cache.Masks.find(key);
    if (found != cache.Masks.end())
        return found->second;
    auto mask = RenderMask(font, glyph, phase, mono);
    const size_t bytes = mask->Bits.size() + sizeof(TGlyphMask) + sizeof(TGlyphKey);
    // Clearing drops only the cache's references; masks that a caller has already placed live on
    // through their own shared pointers.
    if (cache.Bytes + bytes > kGlyphCacheBytes) {
        cache.Masks.clear();
        cache.Bytes = 0;
    }
    cache.Masks.emplace(key, mask);
    cache.Bytes += bytes;
    return mask;
}

// How far a glyph's ink may reach from its pen position in any direction:
// marks placed over the letter before them, wide glyphs, italic overhang.
// The font's bounding box (the union of its glyphs' boxes) bounds it; since
// some fonts understate theirs, it is at least kInkReachEms em, and
// kInkReachPixels more cover the rendering's phase and rounding.
constexpr double kInkReachEms = 4.0;
constexpr double kInkReachPixels = 8.0;

double InkReach(const CanvoraFont& font)
{
    double reach = kInkReachEms * double(font.Size);
    const FT_Face face = font.Face;
    if (face && FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
        const FT_BBox& box = face->bbox;
        const double scale = double(font.Size) / face->units_per_EM;
        // The edge farthest from the pen counts, whatever its sign. At size 20 with 1000 units per
        // em, an xMax of 5000 reaches 100 pixels, more than the floor of 80, so the result is 108.
        for (const FT_Pos edge : {box.xMin, box.yMin, box.xMax, box.yMax})
            reach = std::max(reach, std::fabs(double(edge)) * scale);
    }
    return reach + kInkReachPixels;
}

// Whether a glyph with its pen at (x, y) in device pixels may touch the
// box: glyphs far outside the clip (a long line scrolled to its end) are
// neither rendered nor looked up.
bool MayTouch(const TDeviceRect& box, double x, double y, double reach)
{
    return x + reach >= box.Left && x - reach <= box.Right && y + reach >= box.Top && y - reach <= box.Bottom;
}

struct TPlacedMask
{
    std::shared_ptr<TGlyphMask> Mask;
    int32_t X, Y;
};

// Blends each glyph's coverage of the colour straight into the pixels
// within the clip; the usual case, without a scratch layer.
void BlendMasks(CanvoraCanvas& canvas, const std::vector<TPlacedMask>& placed, const TDeviceRect& clip,
                uint32_t colour)
{
    const CanvoraPixmap& target = canvas.Pixmap;
    const bool opaque = target.Format == kCanvoraFormatOpaque;
    auto* pixels = static_cast<uint8_t*>(target.Pixels);
    for (const TPlacedMask& p : placed) {
        const TGlyphMask& mask = *p.Mask;
        // The clip passed in already lies within the canvas, so this box bounds the indices into
        // both the mask and the pixels.
        const TDeviceRect box = Intersect(clip, {p.X, p.Y, p.X + mask.Width, p.Y + mask.Height});
        if (box.Empty())
            continue;
        // Must be the stride RenderMask laid the rows out with.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask.Width);
        for (int32_t y = box.Top; y < box.Bottom; ++y) {
            const uint8_t* coverage = mask.Bits.data() + size_t(y - p.Y) * size_t(stride);
            auto* row = reinterpret_cast<uint32_t*>(pixels + (size_t(y) * size_t(target.Width)) * 4);
            // Both pointers start at the same device column: a mask at X = 10 cut at 14 starts
            // from its coverage column 4.
            CoverageOverRow(row + box.Left, coverage + (box.Left - p.X), size_t(box.Width()), colour, opaque);
        }
    }
}

void DrawMasks(CanvoraCanvas& canvas, const CanvoraTextBlob& blob, const CanvoraPoint& origin,
               const CanvoraPaint& paint)
{
    const cairo_matrix_t& m = canvas.State.Matrix;
    // Every pixel either path below may change lies in it.
    const TDeviceRect visible = canvas.ClipBounds();
    if (visible.Empty())
        return;
    std::vector<TPlacedMask> placed;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    {
        // Covers the whole gathering loop, as GetMask reads and changes the cache and may render
        // into a face's glyph slot.
        std::lock_guard<std::mutex> guard(Cache().Lock);
        for (const TBlobRun& run : blob.Runs) {
            const CanvoraFont& font = *run.Font;
            const bool mono = font.Edging == 0;
            const double reach = InkReach(font);
            for (size_t g = 0; g < run.Glyphs.size(); ++g) {
                if (run.Glyphs[g] == kCanvoraInvisibleGlyph)
                    continue;
                // Adding the translation is enough because DrawTextBlob comes here only when the
                // matrix has no scale, rotation or skew.
                const double x = m.x0 + double(origin.X) + run.Positions[g].X;
                const double y = m.y0 + double(origin.Y) + run.Positions[g].Y;
                // Converting a NaN or a huge value to int32_t is undefined, so such positions are
                // dropped first; the 1.0e8 limit also leaves room to add the mask's offsets.
                if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1.0e8 || std::fabs(y) > 1.0e8 ||
                    !MayTouch(visible, x, y, reach))
                    continue;
                double ix;
                int phase = 0;
                if (font.Subpixel) {
                    ix = std::floor(x);
                    // Rounding can reach the next pixel: x = 10.9 gives lround(3.6) = 4, which
                    // becomes pixel 11 at phase 0, while 10.3 gives pixel 10 at phase 1.
                    phase = int(std::lround((x - ix) * kPhases));
                    if (phase == kPhases)
                        ix += 1.0, phase = 0;
                } else {
                    ix = std::round(x);
                }
                auto mask = GetMask(font, run.Glyphs[g], phase, mono);
                if (!mask->Surface)
                    continue;
                // Vertically the pen is rounded to a whole pixel, so the cache needs no vertical
                // phases. The bounds below must be taken before the mask is moved into the list.
                const int32_t px = int32_t(ix) + mask->Left, py = int32_t(std::round(y)) + mask->Top;
                left = std::min(left, double(px)), top = std::min(top, double(py));
                right = std::max(right, double(px + mask->Width));
                bottom = std::max(bottom, double(py + mask->Height));
                placed.push_back({std::move(mask), px, py});
            }
        }
    }
    if (placed.empty())
        return;
    TDeviceRect clip;
    if (canvas.ClipIsDeviceRect(clip)) {
        BlendMasks(canvas, placed, Intersect(clip, canvas.Whole()), paint.Color);
        return;
    }
    canvas.DrawLayered(left, top, right, bottom, [&](cairo_t* cr) {
        const uint32_t c = paint.Color;
        // The colour is 0xAARRGGBB with straight alpha, as cairo expects here: 0x80FF0000 becomes
        // red 1.0 at alpha 128/255.
        cairo_set_source_rgba(cr, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              (c >> 24) / 255.0);
        for (const TPlacedMask& p : placed)
            cairo_mask_surface(cr, p.Mask->Surface, p.X, p.Y);
    });
}

struct TOutlineSink
{
    cairo_t* Cr;
    double X, Y; // the glyph's origin in user space
    double PointX(const FT_Vector* v) const { return X + v->x / 64.0; }
    // FreeType's y grows upwards: with the origin at Y = 100, a point at 640 units lands at 90.
    double PointY(const FT_Vector* v) const { return Y - v->y / 64.0; }
};

int MoveTo(const FT_Vector* to, void* user)
{
    auto* s = static_cast<TOutlineSink*>(user);
    // FreeType does not report the end of a contour, so the previous one is closed when the next
    // begins. With no current point, cairo ignores the call.
    cairo_close_path(s->Cr);
    cairo_move_to(s->Cr, s->PointX(to), s->PointY(to));
    return 0;
}

int LineTo(const FT_Vector* to, void* user)
{
    auto* s = static_cast<TOutlineSink*>(user);
    cairo_line_to(s->Cr, s->PointX(to), s->PointY(to));
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* s = static_cast<TOutlineSink*>(user);
    double x0, y0;
    cairo_get_current_point(s->Cr, &x0, &y0);
    const double cx = s->PointX(control), cy = s->PointY(control), x = s->PointX(to), y = s->PointY(to);
    // Cairo has only cubic curves, so each control point goes two thirds of the way from an end to
    // the conic's control. From 0 through 3 to 6, they fall at 2 and 4.
    cairo_curve_to(s->Cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                   y + 2.0 / 3.0 * (cy - y), x, y);
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* s = static_cast<TOutlineSink*>(user);
    cairo_curve_to(s->Cr, s->PointX(c1), s->PointY(c1), s->PointX(c2), s->PointY(c2), s->PointX(to),
                   s->PointY(to));
    return 0;
}

void AddOutlines(cairo_t* cr, const CanvoraTextBlob& blob, const CanvoraPoint& origin)
{
    static const FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    for (const TBlobRun& run : blob.Runs) {
        FT_Face face = run.Font->Face;
        for (size_t g = 0; g < run.Glyphs.size(); ++g) {
            // The invisible marker is not a glyph index, so it is tested before loading.
            if (run.Glyphs[g] == kCanvoraInvisibleGlyph ||
                FT_Load_Glyph(face, run.Glyphs[g], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                continue;
            TOutlineSink sink{cr, double(origin.X) + run.Positions[g].X,
                              double(origin.Y) + run.Positions[g].Y};
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
            // Closes the glyph's last contour, which no further MoveTo follows.
            cairo_close_path(cr);
        }
    }
}

bool MovesOnly(const cairo_matrix_t& m)
{
    return m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0;
}

} // namespace

void DrawTextBlob(CanvoraCanvas& canvas, const CanvoraTextBlob& blob, const CanvoraPoint& origin,
                  const CanvoraPaint& paint)
{
    if ((paint.Color >> 24) == 0 || blob.Runs.empty())
        return;
    if (MovesOnly(canvas.State.Matrix)) {
        DrawMasks(canvas, blob, origin, paint);
        return;
    }
    CanvoraPaint fill = paint;
    fill.Style = 0;
    // The whole blob is filled in one call, so the first run's edging decides for all runs; masks
    // take it run by run.
    fill.AntiAlias = blob.Runs.front().Font->Edging != 0;
    DrawShape(canvas, fill, false, [&](cairo_t* cr) { AddOutlines(cr, blob, origin); });
}

size_t GlyphCacheBytes()
{
    // The mutex is not recursive, so this must not be called by code that holds it.
    std::lock_guard<std::mutex> guard(Cache().Lock);
    return Cache().Bytes;
}
