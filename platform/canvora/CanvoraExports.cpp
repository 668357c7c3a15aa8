// The exported C entries of libcanvora, in table order. No C++ exception
// leaves an entry: a failure answers nil, False or nothing.
#include "platform/canvora/BitmapDrawing.h"
#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/CanvoraObjects.h"
#include "platform/canvora/Encoders.h"
#include "platform/canvora/PixelScaler.h"
// Text: typefaces, fonts, shaping and glyph drawing.
#include "platform/canvora/CanvoraGlyphs.h"
#include "platform/canvora/CanvoraShaping.h"
#include "platform/canvora/CanvoraText.h"

#include <cmath>
#include <cstring>

namespace {

// R is deduced from the failure value unless it is spelled out, so the drawing entries pass 0 and
// return a dummy 0 from their work. The function is noexcept: an exception such as std::bad_alloc
// has to be caught here, since one that got past would end the process.
template <class R, class F> R Guarded(R failure, F&& work) noexcept
{
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

// The common test for a pixmap that will be drawn on, read from or scaled into. The size goes
// through the same limit as decoded images, so later products of width, height and 4 stay within
// kCanvoraMaxPixelBytes.
bool PixmapUsable(const CanvoraPixmap* p)
{
    return p && p->Pixels && CanvoraSizeAllowed(p->Width, p->Height) &&
           (p->Format == kCanvoraFormatBGRA || p->Format == kCanvoraFormatOpaque);
}

double Radians(float degrees)
{
    return double(degrees) * M_PI / 180.0;
}

// Shape entries come through here after their nil checks. A failure inside DrawShape drops that
// one shape, and the caller is not told.
void Draw(CanvoraCanvas& canvas, const CanvoraPaint& paint, bool forceStroke, const TPathBuilder& build)
{
    Guarded(0, [&] {
        DrawShape(canvas, paint, forceStroke, build);
        return 0;
    });
}

// A rectangle with elliptic corners of radii rx, ry (at most half the sides);
// with half the sides it is an ellipse.
void AddRoundRect(cairo_t* cr, const CanvoraRect& r, float rx, float ry)
{
    // The sides must be in order: std::clamp requires its upper bound, half the side, not to be
    // below 0. The callers pass the rectangle through Sorted first.
    const double w = double(r.Right) - r.Left, h = double(r.Bottom) - r.Top;
    const double ex = std::clamp(double(rx), 0.0, w / 2), ey = std::clamp(double(ry), 0.0, h / 2);
    // A zero radius would make the cairo_scale below singular and put the context into an error
    // state, so square corners and rectangles without width or height take the plain path.
    if (ex <= 0.0 || ey <= 0.0) {
        cairo_rectangle(cr, r.Left, r.Top, w, h);
        return;
    }
    // Each row is a corner's centre and the angle where its quarter turn starts, clockwise from
    // the top right. For a rectangle 0, 0 to 100, 40 with radii 10 and 8, the first centre is 90,
    // 8 and its arc runs from 90, 0 to 100, 8.
    const double corners[4][3] = {{r.Right - ex, r.Top + ey, -M_PI / 2},
                                  {r.Right - ex, r.Bottom - ey, 0.0},
                                  {r.Left + ex, r.Bottom - ey, M_PI / 2},
                                  {r.Left + ex, r.Top + ey, M_PI}};
    // Without a new sub-path, cairo_arc would join a point already in the path to the first
    // corner. Between the corners that same joining line is wanted: it draws the straight sides.
    cairo_new_sub_path(cr);
    for (const auto& c : corners) {
        // The scale turns the unit circle into an ellipse. Restoring takes the scale away again
        // but keeps the path, which is not part of the state cairo saves, so a later stroke has an
        // even pen width.
        cairo_save(cr);
        cairo_translate(cr, c[0], c[1]);
        cairo_scale(cr, ex, ey);
        cairo_arc(cr, 0.0, 0.0, 1.0, c[2], c[2] + M_PI / 2);
        cairo_restore(cr);
    }
    cairo_close_path(cr);
}

} // namespace

// set-up

uint8_t CanvoraSetup(void)
{
    // Nothing is prepared here, and the answer is the same on every call.
    return 1;
}

// image decoding

CanvoraCodec* CanvoraCodecCreate(const void* data, size_t size)
{
    // release hands the codec to the caller, who gives it back through CanvoraCodecDestroy. As
    // codecs read the image in place, the data should stay valid until then.
    return Guarded<CanvoraCodec*>(
        nullptr, [&] { return CreateCodec(static_cast<const uint8_t*>(data), size).release(); });
}

void CanvoraCodecDestroy(CanvoraCodec* codec)
{
    // Deleting nil does nothing, so this and the other Destroy entries built on delete accept it.
    delete codec;
}

void CanvoraCodecGetInfo(CanvoraCodec* codec, CanvoraCodecInfo* info)
{
    if (!info)
        return;
    // Cleared before the codec is tested, so a nil codec leaves a record of zeros and not whatever
    // the caller's memory held.
    std::memset(info, 0, sizeof *info);
    if (!codec)
        return;
    info->AlphaType = codec->AlphaType;
    info->Width = codec->Width;
    info->Height = codec->Height;
    info->FrameCount = codec->FrameCount;
    info->RepeatCount = codec->RepeatCount;
    info->EncodedFormat = codec->EncodedFormat;
}

uint8_t CanvoraCodecGetPixels(CanvoraCodec* codec, void* pixels, uint8_t premultiplied, int32_t frameIndex,
                              int32_t)
{
    // The buffer's size cannot be checked here: it must hold Width × Height × 4 bytes. The last
    // parameter is ignored.
    if (!codec || !pixels || frameIndex < 0 || frameIndex >= codec->FrameCount)
        return 0;
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        auto* out = static_cast<uint8_t*>(pixels);
        if (!codec->DecodeFrame(frameIndex, out))
            return 0;
        if (premultiplied) {
            // Codecs give straight alpha, so the colours are multiplied in place. Adding 127
            // before the division rounds to nearest: colour 200 at alpha 128 gives 25727 / 255 =
            // 100. Alpha 255 leaves the colour as it was, and alpha 0 makes it 0.
            const size_t count = size_t(codec->Width) * size_t(codec->Height);
            for (size_t i = 0; i < count; ++i, out += 4)
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t((out[c] * out[3] + 127) / 255);
        }
        return 1;
    });
}

uint8_t CanvoraCodecGetFrameInfo(CanvoraCodec* codec, int32_t frameIndex, CanvoraFrameInfo* info)
{
    // DecodeFrame, GetFrameInfo and FrameReady expect an index within the frame count, so the
    // entries check it before the virtual call.
    if (!codec || !info || frameIndex < 0 || frameIndex >= codec->FrameCount)
        return 0;
    return Guarded<uint8_t>(0, [&] { return uint8_t(codec->GetFrameInfo(frameIndex, *info) ? 1 : 0); });
}

uint8_t CanvoraCodecGetScaledPixels(CanvoraCodec* codec, const CanvoraPixmap* dst,
                                    const CanvoraSamplingOptions* sampling)
{
    // There is no frame index, because DecodeScaled works on frame 0. Here the sampling is
    // required, and nil is refused.
    if (!codec || !PixmapUsable(dst) || !sampling)
        return 0;
    return Guarded<uint8_t>(0, [&] { return uint8_t(codec->DecodeScaled(*dst, *sampling) ? 1 : 0); });
}

uint8_t CanvoraCodecFrameReady(CanvoraCodec* codec, int32_t frameIndex)
{
    // A nil codec, a bad index and an exception all count as ready, so a caller that polls before
    // decoding is not left waiting. CanvoraCodecGetPixels then refuses the nil codec or bad index
    // with 0.
    if (!codec || frameIndex < 0 || frameIndex >= codec->FrameCount)
        return 1;
    return Guarded<uint8_t>(1, [&] { return uint8_t(codec->FrameReady(frameIndex) ? 1 : 0); });
}

// image encoding

uint8_t CanvoraEncodePNG(CanvoraEncodeDesc* desc, int32_t level)
{
    return Guarded<uint8_t>(0, [&] { return uint8_t(EncodePng(desc, level) ? 1 : 0); });
}

uint8_t CanvoraEncodeJPEG(CanvoraEncodeDesc* desc, int32_t quality, uint8_t mode)
{
    return Guarded<uint8_t>(0, [&] { return uint8_t(EncodeJpeg(desc, quality, mode) ? 1 : 0); });
}

uint8_t CanvoraEncodeWEBP(CanvoraEncodeDesc* desc, int32_t quality, uint8_t lossless)
{
    return Guarded<uint8_t>(0, [&] { return uint8_t(EncodeWebp(desc, quality, lossless) ? 1 : 0); });
}

// pixel scaling

uint8_t CanvoraPixmapScalePixels(const CanvoraPixmap* src, const CanvoraPixmap* dst,
                                 const CanvoraSamplingOptions* sampling)
{
    return Guarded<uint8_t>(0, [&] { return uint8_t(ScalePixels(src, dst, sampling) ? 1 : 0); });
}

// paths

CanvoraPath* CanvoraPathCreatePolygon(const CanvoraPoint* points, int32_t count, uint8_t closed)
{
    // A count of 0 is accepted and makes an empty path, which CanvoraCanvasDrawPath skips. The
    // points are copied, so the caller's array is not needed afterwards.
    if (!points || count < 0)
        return nullptr;
    return Guarded<CanvoraPath*>(nullptr, [&] {
        auto* path = new CanvoraPath;
        path->Points.assign(points, points + count);
        path->Closed = closed != 0;
        return path;
    });
}

void CanvoraPathDestroy(CanvoraPath* path)
{
    delete path;
}

// paints

CanvoraPaint* CanvoraPaintCreate(void)
{
    return Guarded<CanvoraPaint*>(nullptr, [] { return new CanvoraPaint; });
}

void CanvoraPaintDestroy(CanvoraPaint* paint)
{
    delete paint;
}

uint32_t CanvoraPaintGetColor(const CanvoraPaint* paint)
{
    // Nil reads as 0, which is also a possible colour; a caller who must tell them apart has to
    // test the pointer. The other paint getters do the same.
    return paint ? paint->Color : 0;
}

void CanvoraPaintSetColor(CanvoraPaint* paint, uint32_t color)
{
    if (paint)
        paint->Color = color;
}

uint8_t CanvoraPaintGetStyle(const CanvoraPaint* paint)
{
    return paint ? paint->Style : 0;
}

void CanvoraPaintSetStyle(CanvoraPaint* paint, uint8_t style)
{
    // The byte is stored unchecked. DrawShape fills for 0 and strokes otherwise.
    if (paint)
        paint->Style = style;
}

float CanvoraPaintGetStrokeWidth(const CanvoraPaint* paint)
{
    return paint ? paint->StrokeWidth : 0.0f;
}

void CanvoraPaintSetStrokeWidth(CanvoraPaint* paint, float width)
{
    // The comparison is also false for NaN, so a NaN or negative width leaves the old one in
    // place.
    if (paint && width >= 0.0f)
        paint->StrokeWidth = width;
}

uint8_t CanvoraPaintGetStrokeCap(const CanvoraPaint* paint)
{
    return paint ? paint->StrokeCap : 0;
}

void CanvoraPaintSetStrokeCap(CanvoraPaint* paint, uint8_t cap)
{
    if (paint)
        paint->StrokeCap = cap;
}

uint8_t CanvoraPaintGetStrokeJoin(const CanvoraPaint* paint)
{
    return paint ? paint->StrokeJoin : 0;
}

void CanvoraPaintSetStrokeJoin(CanvoraPaint* paint, uint8_t join)
{
    if (paint)
        paint->StrokeJoin = join;
}

float CanvoraPaintGetStrokeMiter(const CanvoraPaint* paint)
{
    return paint ? paint->StrokeMiter : 0.0f;
}

void CanvoraPaintSetStrokeMiter(CanvoraPaint* paint, float miter)
{
    // The same test as for the width: negative and NaN limits are ignored.
    if (paint && miter >= 0.0f)
        paint->StrokeMiter = miter;
}

uint8_t CanvoraPaintGetAntiAlias(const CanvoraPaint* paint)
{
    return paint ? paint->AntiAlias : 0;
}

void CanvoraPaintSetAntiAlias(CanvoraPaint* paint, uint8_t antiAlias)
{
    // Any non-zero byte is stored as 1, so the getter answers 0 or 1 once this has been called.
    if (paint)
        paint->AntiAlias = antiAlias ? 1 : 0;
}

// The filter is dropped, which matches the filter creators at the end of this file: they have none
// to give.
void CanvoraPaintSetMaskFilter(CanvoraPaint*, CanvoraMaskFilter*) {}

void CanvoraPaintSetImageFilter(CanvoraPaint*, CanvoraImageFilter*) {}

// canvases

CanvoraCanvas* CanvoraCanvasCreate(const CanvoraPixmap* pixmap, const CanvoraSurfaceProps*)
{
    if (!PixmapUsable(pixmap))
        return nullptr;
    // The canvas draws straight into the caller's pixels, so these must outlive it. The surface
    // properties are not used.
    return Guarded<CanvoraCanvas*>(nullptr, [&] { return new CanvoraCanvas(*pixmap); });
}

void CanvoraCanvasDestroy(CanvoraCanvas* canvas)
{
    delete canvas;
}

void CanvoraCanvasDrawBitmapRect(CanvoraCanvas* canvas, const CanvoraBitmap* bitmap, const CanvoraRect* src,
                                 const CanvoraRect* dst, const CanvoraSamplingOptions* sampling,
                                 const CanvoraPaint* paint, uint8_t strict)
{
    // The canvas, the bitmap and both rectangles are required. Sampling and paint are passed on as
    // pointers, without a test here.
    if (canvas && bitmap && src && dst)
        Guarded(0, [&] {
            DrawBitmapRect(*canvas, *bitmap, *src, *dst, sampling, paint, strict != 0);
            return 0;
        });
}

void CanvoraCanvasDrawBitmapNine(CanvoraCanvas* canvas, const CanvoraBitmap* bitmap,
                                 const CanvoraIRect* center, const CanvoraRect* dst, uint8_t filter,
                                 const CanvoraPaint* paint)
{
    if (canvas && bitmap && center && dst)
        Guarded(0, [&] {
            DrawBitmapNine(*canvas, *bitmap, *center, *dst, filter != 0, paint);
            return 0;
        });
}

void CanvoraCanvasDrawLine(CanvoraCanvas* canvas, const CanvoraPoint* p1, const CanvoraPoint* p2,
                           const CanvoraPaint* paint)
{
    if (!canvas || !p1 || !p2 || !paint)
        return;
    const CanvoraPoint a = *p1, b = *p2;
    // A line has no area to fill, so it is stroked even when the paint's style is 0.
    Draw(*canvas, *paint, true, [&](cairo_t* cr) {
        cairo_move_to(cr, a.X, a.Y);
        cairo_line_to(cr, b.X, b.Y);
    });
}

void CanvoraCanvasDrawRect(CanvoraCanvas* canvas, const CanvoraRect* rect, const CanvoraPaint* paint)
{
    if (!canvas || !rect || !paint)
        return;
    // Sorting first keeps width and height from being negative: a rectangle given from x 50 to x
    // 10 is drawn from 10 to 50.
    const CanvoraRect r = Sorted(*rect);
    Draw(*canvas, *paint, false,
         [&](cairo_t* cr) { cairo_rectangle(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); });
}

void CanvoraCanvasDrawRoundRect(CanvoraCanvas* canvas, const CanvoraRect* rect, const CanvoraPaint* paint,
                                float rx, float ry)
{
    if (!canvas || !rect || !paint)
        return;
    const CanvoraRect r = Sorted(*rect);
    Draw(*canvas, *paint, false, [&](cairo_t* cr) { AddRoundRect(cr, r, rx, ry); });
}

void CanvoraCanvasDrawOval(CanvoraCanvas* canvas, const CanvoraRect* rect, const CanvoraPaint* paint)
{
    if (!canvas || !rect || !paint)
        return;
    // Radii of half the sides make the four arcs meet, which leaves an ellipse: a 100 × 40
    // rectangle gives radii 50 and 20. If a side is 0, AddRoundRect falls back to its plain
    // rectangle.
    const CanvoraRect r = Sorted(*rect);
    Draw(*canvas, *paint, false,
         [&](cairo_t* cr) { AddRoundRect(cr, r, (r.Right - r.Left) / 2, (r.Bottom - r.Top) / 2); });
}

void CanvoraCanvasDrawPath(CanvoraCanvas* canvas, const CanvoraPath* path, const CanvoraPaint* paint)
{
    // An empty path has to be turned away here, since the builder reads Points[0] without a test.
    if (!canvas || !path || !paint || path->Points.empty())
        return;
    Draw(*canvas, *paint, false, [&](cairo_t* cr) {
        cairo_move_to(cr, path->Points[0].X, path->Points[0].Y);
        for (size_t i = 1; i < path->Points.size(); ++i)
            cairo_line_to(cr, path->Points[i].X, path->Points[i].Y);
        // Closing matters for strokes: the last point is joined to the first with a line join,
        // where an open path gets two caps. A fill looks the same either way, as cairo closes open
        // sub-paths when filling.
        if (path->Closed)
            cairo_close_path(cr);
    });
}

void CanvoraCanvasSave(CanvoraCanvas* canvas)
{
    if (canvas)
        Guarded(0, [&] {
            // The whole state is copied, the matrix together with the list of clips, so one
            // Restore undoes both.
            canvas->Saved.push_back(canvas->State);
            return 0;
        });
}

void CanvoraCanvasRestore(CanvoraCanvas* canvas)
{
    // A Restore without a matching Save is ignored, and the current state stays.
    if (!canvas || canvas->Saved.empty())
        return;
    // The saved state must be moved out before pop_back destroys it. Moving allocates nothing,
    // which is why this entry needs no Guarded.
    canvas->State = std::move(canvas->Saved.back());
    canvas->Saved.pop_back();
}

void CanvoraCanvasClipRect(CanvoraCanvas* canvas, const CanvoraRect* rect, uint8_t intersect,
                           uint8_t antiAlias)
{
    if (canvas && rect)
        Guarded(0, [&] {
            // The matrix is stored with the rectangle, so later transforms do not move the clip. A
            // clip 0 to 10 wide set after a translation by 100 stays at 100 to 110, even if the
            // canvas is scaled next. Clips are only added; Restore is what takes them away.
            canvas->State.Clips.push_back({canvas->State.Matrix, *rect, intersect != 0, antiAlias != 0});
            return 0;
        });
}

void CanvoraCanvasDrawSimpleText(CanvoraCanvas* canvas, const char* utf8, size_t size, float x, float y,
                                 const CanvoraFont* font, const CanvoraPaint* paint)
{
    if (!canvas || !utf8 || !font || !paint)
        return;
    Guarded(0, [&] {
        // The point is on the baseline.
        CanvoraFontMetrics m;
        font->GetMetrics(m);
        CanvoraShaper shaper;
        const auto blob = ShapeText(shaper, utf8, size, {x, y + m.Top}, *font, true, true);
        // The position already went into ShapeText as the start point, so the blob is drawn at 0,
        // 0; passing x and y again would shift the text twice.
        DrawTextBlob(*canvas, *blob, {0.0f, 0.0f}, *paint);
        return 0;
    });
}

void CanvoraCanvasDrawTextBlob(CanvoraCanvas* canvas, const CanvoraTextBlob* blob, const CanvoraPoint* origin,
                               const CanvoraPaint* paint)
{
    if (!canvas || !blob || !paint)
        return;
    Guarded(0, [&] {
        // A nil origin means 0, 0. For a blob made by CanvoraShaperCreateTextBlob, the origin
        // given there was already used in shaping, and this one comes on top of it.
        DrawTextBlob(*canvas, *blob, origin ? *origin : CanvoraPoint{0.0f, 0.0f}, *paint);
        return 0;
    });
}

void CanvoraCanvasScale(CanvoraCanvas* canvas, float sx, float sy)
{
    if (canvas)
        cairo_matrix_scale(&canvas->State.Matrix, sx, sy);
}

void CanvoraCanvasRotate(CanvoraCanvas* canvas, float degrees)
{
    // Positive degrees turn from the x axis towards the y axis, which is clockwise on screen while
    // y grows downwards.
    if (canvas)
        cairo_matrix_rotate(&canvas->State.Matrix, Radians(degrees));
}

void CanvoraCanvasRotate2(CanvoraCanvas* canvas, float degrees, const CanvoraPoint* centre)
{
    if (!canvas || !centre)
        return;
    cairo_matrix_t& m = canvas->State.Matrix;
    // The calls take effect on a point in reverse: it is moved so that the centre is at 0, 0,
    // turned, then moved back. With centre 50, 50 and 90 degrees, the point 60, 50 becomes 10, 0,
    // then 0, 10, then 50, 60.
    cairo_matrix_translate(&m, centre->X, centre->Y);
    cairo_matrix_rotate(&m, Radians(degrees));
    cairo_matrix_translate(&m, -centre->X, -centre->Y);
}

void CanvoraCanvasSkew(CanvoraCanvas* canvas, float sx, float sy)
{
    if (!canvas)
        return;
    cairo_matrix_t skew;
    // Cairo takes the matrix column by column, hence sy before sx. The result is x + sx × y and y
    // + sy × x, so an sx of 0.5 takes 0, 10 to 5, 10.
    cairo_matrix_init(&skew, 1.0, sy, sx, 1.0, 0.0, 0.0);
    // The first factor is applied first, so the skew comes before the existing matrix. Cairo
    // allows the result to be one of the factors.
    cairo_matrix_multiply(&canvas->State.Matrix, &skew, &canvas->State.Matrix);
}

void CanvoraCanvasTranslate(CanvoraCanvas* canvas, float dx, float dy)
{
    if (canvas)
        cairo_matrix_translate(&canvas->State.Matrix, dx, dy);
}

// bitmaps

CanvoraBitmap* CanvoraBitmapCreate(const CanvoraPixmap* pixmap, uint8_t)
{
    if (!PixmapUsable(pixmap))
        return nullptr;
    return Guarded<CanvoraBitmap*>(nullptr, [&] { return new CanvoraBitmap{*pixmap}; });
}

void CanvoraBitmapDestroy(CanvoraBitmap* bitmap)
{
    delete bitmap;
}

// typefaces

CanvoraTypeface* CanvoraTypefaceCreate(const char* family, const CanvoraFontStyle* style)
{
    return Guarded<CanvoraTypeface*>(nullptr, [&]() -> CanvoraTypeface* {
        auto source = MatchFaceSource(family, style ? *style : CanvoraFontStyle{400, 5, 0});
        // When no source is found the answer is nil, so a typeface from these creators has a
        // Source, and the getters read it without a test.
        return source ? new CanvoraTypeface{std::move(source)} : nullptr;
    });
}

CanvoraTypeface* CanvoraTypefaceCreateFromMemory(const void* data, size_t size)
{
    return Guarded<CanvoraTypeface*>(nullptr, [&]() -> CanvoraTypeface* {
        auto source = FaceSourceFromMemory(data, size);
        return source ? new CanvoraTypeface{std::move(source)} : nullptr;
    });
}

void CanvoraTypefaceDestroy(CanvoraTypeface* typeface)
{
    delete typeface;
}

const char* CanvoraTypefaceGetFamilyName(const CanvoraTypeface* typeface)
{
    // The text belongs to the typeface's Source. The caller must not free it, nor use it once that
    // source is gone.
    return typeface ? typeface->Source->Family.c_str() : nullptr;
}

CanvoraTypeface* CanvoraTypefaceMatchFamilyStyleCharacter(const char* family, const CanvoraFontStyle* style,
                                                          int32_t character)
{
    // The range is that of Unicode code points. It is checked before the cast, which would turn a
    // negative value into a large char32_t.
    if (character < 0 || character > 0x10FFFF)
        return nullptr;
    return Guarded<CanvoraTypeface*>(nullptr, [&]() -> CanvoraTypeface* {
        const CanvoraFontStyle s = style ? *style : CanvoraFontStyle{400, 5, 0};
        // The style is reduced to two flags: a weight of 600 counts as bold while 599 does not,
        // and any non-zero slant counts as slanted.
        auto source =
            FallbackFaceSource(family ? family : "", s.Weight >= 600, s.Slant != 0, char32_t(character));
        return source ? new CanvoraTypeface{std::move(source)} : nullptr;
    });
}

uint32_t CanvoraTypefaceUniqueID(const CanvoraTypeface* typeface)
{
    return typeface ? typeface->Source->Id : 0;
}

// fonts

CanvoraFont* CanvoraFontCreate(CanvoraTypeface* typeface, float size)
{
    if (!typeface)
        return nullptr;
    // The font is built from the typeface's Source, not from the wrapper object the caller holds.
    return Guarded<CanvoraFont*>(nullptr, [&] { return MakeFont(typeface->Source, size).release(); });
}

void CanvoraFontDestroy(CanvoraFont* font)
{
    delete font;
}

float CanvoraFontMeasureText(const CanvoraFont* font, const char* utf8, size_t size, CanvoraRect* bounds,
                             const CanvoraPaint*)
{
    // Cleared first, so that a nil font or text, or a failure while shaping, leaves an empty
    // rectangle.
    if (bounds)
        *bounds = {};
    if (!font || !utf8)
        return 0.0f;
    return Guarded(0.0f, [&] {
        CanvoraShaper shaper;
        const auto blob = ShapeText(shaper, utf8, size, {0.0f, 0.0f}, *font, true, false);
        // The bounds are a line box, not the extent of the ink: from 0 to the advance, and from
        // the font's ascent to its descent, whatever the glyphs are.
        if (bounds) {
            CanvoraFontMetrics m;
            font->GetMetrics(m);
            *bounds = {0.0f, m.Ascent, blob->Advance, m.Descent};
        }
        return blob->Advance;
    });
}

int32_t CanvoraFontTextToGlyphs(const CanvoraFont* font, const char* utf8, size_t size, uint16_t* glyphs,
                                int32_t maxCount)
{
    if (!font || !utf8)
        return 0;
    return Guarded(0, [&] {
        CanvoraShaper shaper;
        const auto blob = ShapeText(shaper, utf8, size, {0.0f, 0.0f}, *font, true, false);
        int32_t count = 0;
        for (const TBlobRun& run : blob->Runs)
            for (uint16_t glyph : run.Glyphs) {
                // Counting goes on after the array is full, so the answer is the number needed.
                // With 12 glyphs and a maxCount of 5, five are written and 12 is returned. Passing
                // nil for glyphs just asks for the count.
                if (glyphs && count < maxCount)
                    glyphs[count] = glyph;
                ++count;
            }
        return count;
    });
}

void CanvoraFontGetWidthsBounds(const CanvoraFont* font, const uint16_t* glyphs, int32_t count, float* widths,
                                CanvoraRect* bounds, const CanvoraPaint*)
{
    if (!font || !glyphs || count <= 0)
        return;
    for (int32_t i = 0; i < count; ++i) {
        // Widths and bounds are independent: either may be nil, and each one given must have room
        // for count entries.
        if (widths)
            widths[i] = font->Advance(glyphs[i]);
        if (bounds) {
            hb_glyph_extents_t e{};
            // The invisible glyph, and any glyph HarfBuzz has no extents for, gets an empty
            // rectangle.
            if (glyphs[i] == kCanvoraInvisibleGlyph ||
                !hb_font_get_glyph_extents(font->HbFont, glyphs[i], &e))
                e = {};
            // HarfBuzz measures y upwards and gives a negative height, so both are negated for a y
            // that grows downwards; 64 units make one pixel. Bearings of 64 and 640 with width 512
            // and height -640 give left 1, top -10, right 9, bottom 0.
            bounds[i] = {e.x_bearing / 64.0f, -e.y_bearing / 64.0f, (e.x_bearing + e.width) / 64.0f,
                         (-e.y_bearing - e.height) / 64.0f};
        }
    }
}

void CanvoraFontGetFontMetrics(const CanvoraFont* font, CanvoraFontMetrics* metrics)
{
    if (!metrics)
        return;
    *metrics = {};
    if (font)
        font->GetMetrics(*metrics);
}

uint8_t CanvoraFontGetEdging(const CanvoraFont* font)
{
    return font ? font->Edging : 0;
}

void CanvoraFontSetEdging(CanvoraFont* font, uint8_t edging)
{
    // Values above 2 are ignored, and the old edging stays.
    if (!font || edging > 2)
        return;
    font->Edging = edging;
    // Fallback fonts carry their own settings, so they are changed too; otherwise characters drawn
    // from a fallback would look different from their neighbours.
    for (auto& fallback : font->Fallbacks)
        fallback->Edging = edging;
}

uint8_t CanvoraFontGetSubpixel(const CanvoraFont* font)
{
    return font ? font->Subpixel : 0;
}

void CanvoraFontSetSubpixel(CanvoraFont* font, uint8_t subpixel)
{
    if (!font)
        return;
    font->Subpixel = subpixel != 0;
    for (auto& fallback : font->Fallbacks)
        fallback->Subpixel = font->Subpixel;
}

// text blobs

CanvoraTextBlob* CanvoraTextBlobCreate(const char* utf8, size_t size, const CanvoraFont* font)
{
    // Nil text is accepted only with size 0, and an empty string then stands in for it, so
    // ShapeText does not get a nil pointer.
    if (!font || (!utf8 && size > 0))
        return nullptr;
    return Guarded<CanvoraTextBlob*>(nullptr, [&] {
        CanvoraShaper shaper;
        return ShapeText(shaper, utf8 ? utf8 : "", size, {0.0f, 0.0f}, *font, true, false).release();
    });
}

void CanvoraTextBlobDestroy(CanvoraTextBlob* blob)
{
    delete blob;
}

void CanvoraTextBlobIterReset(CanvoraTextBlob* blob)
{
    // The position is kept in the blob itself, so two loops over one blob would disturb each
    // other.
    if (blob)
        blob->Next = 0;
}

uint8_t CanvoraTextBlobIterNext(CanvoraTextBlob* blob, CanvoraTextRun* run)
{
    if (!blob || !run || blob->Next >= blob->Runs.size())
        return 0;
    // Taking a run also moves on to the next. At the end the entry answers 0 and leaves the
    // caller's record alone.
    const TBlobRun& r = blob->Runs[blob->Next++];
    // The font and the arrays are lent, not copied: they must not be freed by the caller, and the
    // arrays last only as long as the blob. The cast is there because the record's field is not
    // const.
    run->Font = const_cast<CanvoraFont*>(r.Font);
    run->GlyphCount = int32_t(r.Glyphs.size());
    run->Glyphs = r.Glyphs.data();
    run->Positions = r.Positions.data();
    run->Clusters = r.Clusters.data();
    return 1;
}

// text shaping

CanvoraShaper* CanvoraShaperCreate(void)
{
    return Guarded<CanvoraShaper*>(nullptr, [] { return new CanvoraShaper; });
}

void CanvoraShaperDestroy(CanvoraShaper* shaper)
{
    delete shaper;
}

CanvoraTextBlob* CanvoraShaperCreateTextBlob(CanvoraShaper* shaper, const char* utf8, size_t size,
                                             const CanvoraPoint* origin, const CanvoraFont* font,
                                             uint8_t leftToRight, float, CanvoraPoint* endPoint)
{
    // The size must also fit a signed 32-bit integer; longer text is refused before any shaping.
    // The unnamed float is ignored.
    if (!shaper || !font || (!utf8 && size > 0) || size > size_t(INT32_MAX))
        return nullptr;
    return Guarded<CanvoraTextBlob*>(nullptr, [&] {
        const CanvoraPoint start = origin ? *origin : CanvoraPoint{0.0f, 0.0f};
        // The caller's shaper is used here, where the other text entries make a new one for each
        // call.
        auto blob = ShapeTextCached(*shaper, utf8 ? utf8 : "", size, start, *font, leftToRight != 0, true);
        // Written only after shaping has succeeded. A start of 10, 20 with an advance of 50 ends
        // at 60, 20, for either text direction.
        if (endPoint)
            *endPoint = {start.X + blob->Advance, start.Y};
        return blob.release();
    });
}

// sampling options

CanvoraSamplingOptions* CanvoraSamplingOptionsNormalCreate(int32_t filter, int32_t mipmap)
{
    return Guarded<CanvoraSamplingOptions*>(nullptr, [&] { return CreateNormalSampling(filter, mipmap); });
}

CanvoraSamplingOptions* CanvoraSamplingOptionsCubicCreate(int32_t kind)
{
    return Guarded<CanvoraSamplingOptions*>(nullptr, [&] { return CreateCubicSampling(kind); });
}

// Anisotropic filtering has no meaning for a two-dimensional resampler: it
// is linear filtering widened to the scale.
CanvoraSamplingOptions* CanvoraSamplingOptionsAnisoCreate(int32_t)
{
    // The argument has no effect: every call makes the same sampling, which the caller destroys
    // like the others.
    return Guarded<CanvoraSamplingOptions*>(nullptr, [&] { return CreateNormalSampling(1, 2); });
}

void CanvoraSamplingOptionsDestroy(CanvoraSamplingOptions* sampling)
{
    delete sampling;
}

// data blobs

CanvoraData* CanvoraDataCreateFromMemory(const void* data, size_t size)
{
    // Nil with size 0 is allowed and gives an empty blob.
    if (!data && size > 0)
        return nullptr;
    return Guarded<CanvoraData*>(nullptr, [&] {
        auto* blob = new CanvoraData;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied, so the caller may free or change its own memory afterwards.
        blob->Bytes.assign(bytes, bytes + size);
        return blob;
    });
}

void CanvoraDataDestroy(CanvoraData* data)
{
    delete data;
}

// mask and image filters: bound only

CanvoraMaskFilter* CanvoraMaskFilterCreateBlur(uint8_t, float)
{
    // Callers get nil here even for valid arguments and must be ready to go on without a filter.
    return nullptr;
}

void CanvoraMaskFilterDestroy(CanvoraMaskFilter*) {}

CanvoraImageFilter* CanvoraImageFilterCreateBlur(float, float, CanvoraImageFilter*)
{
    return nullptr;
}

CanvoraImageFilter* CanvoraImageFilterCreateDropShadow(float, float, float, float, uint32_t,
                                                       CanvoraImageFilter*)
{
    return nullptr;
}

// There is nothing to free, as the creators above hand out no objects.
void CanvoraImageFilterDestroy(CanvoraImageFilter*) {}

// surface properties

CanvoraSurfaceProps* CanvoraSurfacePropsCreate(uint32_t flags, uint8_t pixelGeometry)
{
    return Guarded<CanvoraSurfaceProps*>(nullptr, [&] {
        // The values are only stored: CanvoraCanvasCreate accepts the object but does not read it.
        return new CanvoraSurfaceProps{flags, pixelGeometry};
    });
}

void CanvoraSurfacePropsDestroy(CanvoraSurfaceProps* props)
{
    delete props;
}
