// Paints, shapes, transforms and clips of the library's canvases over the
// program's straight-alpha pixels, checked against cairo drawing the same
// shapes on its own premultiplied surface.
#include "CanvoraTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <tuple>
#include <utility>

namespace {

// What cairo draws on a transparent surface, in straight alpha.
TPicture CairoReference(int32_t width, int32_t height, const std::function<void(cairo_t*)>& draw)
{
    // A new cairo image surface starts out fully transparent, so draw has no need to clear it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    // Without the flush, drawing still pending could be missing from the bytes read below.
    cairo_surface_flush(surface);
    TPicture result = Filled(width, height, 0);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, data + y * stride + x * 4, 4);
            const uint32_t a = p >> 24;
            uint32_t straight = a << 24;
            // Turns premultiplied colour back to straight, rounding to nearest: colour 64 at alpha
            // 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 skips the loop, which avoids dividing
            // by zero and leaves the pixel 0.
            for (int c = 0; c < 3 && a > 0; ++c)
                straight |= std::min<uint32_t>(255, ((p >> (8 * c) & 0xFF) * 255 + a / 2) / a) << (8 * c);
            result.Set(x, y, straight);
        }
    cairo_surface_destroy(surface);
    return result;
}

// The largest difference of one channel; colour is compared only where
// both pixels are visible.
int MaxDifference(const TPicture& a, const TPicture& b)
{
    int worst = 0;
    for (int32_t y = 0; y < a.Height; ++y)
        for (int32_t x = 0; x < a.Width; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            // Alpha is compared everywhere, so a shape in the wrong place is noticed even where
            // colour is not looked at.
            worst = std::max(worst, std::abs(int(p >> 24) - int(q >> 24)));
            // At low alpha one premultiplied level is worth many straight ones, about 32 at alpha
            // 8, so colour differences there say nothing.
            if ((p >> 24) > 8 && (q >> 24) > 8)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(p >> (8 * c) & 0xFF) - int(q >> (8 * c) & 0xFF)));
        }
    return worst;
}

void CairoColour(cairo_t* cr, uint32_t c)
{
    // Cairo takes straight colour from 0 to 1 here and premultiplies it itself.
    cairo_set_source_rgba(cr, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

// Varied background bytes, alpha 0, 1, 2 and opaque among them.
TPicture Background(int32_t width, int32_t height)
{
    TPicture p = Filled(width, height, 0);
    static constexpr uint32_t kAlphas[] = {0, 1, 2, 255, 77};
    // The index moves on by one per column and two per row, so neighbours differ in alpha: row 0
    // begins 0, 1, 2, 255, 77 and row 1 begins 2, 255, 77. Pixels with alpha 0 still carry colour,
    // which lets exact comparisons notice a needless write.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.Set(x, y, kAlphas[(x + 2 * y) % 5] << 24 | uint32_t(x * 7) << 16 | uint32_t(y * 5) << 8 | 0x33);
    return p;
}

TEST(CanvoraPaint, DefaultsAndSettings)
{
    TPaintPtr paint(Canvora().CanvoraPaintCreate());
    ASSERT_TRUE(paint);
    CanvoraPaint* p = paint.get();
    // A fresh paint fills in opaque black without anti-aliasing. Its stroke width of 0 means a
    // hairline, which HairlineIsOneDevicePixelUnderScale relies on.
    EXPECT_EQ(Canvora().CanvoraPaintGetColor(p), 0xFF000000u);
    EXPECT_EQ(Canvora().CanvoraPaintGetStyle(p), 0);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeWidth(p), 0.0f);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeCap(p), 0);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeJoin(p), 0);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeMiter(p), 4.0f);
    EXPECT_EQ(Canvora().CanvoraPaintGetAntiAlias(p), 0);

    // Each value set from here on differs from the default checked above, so a setter without
    // effect is found out.
    Canvora().CanvoraPaintSetColor(p, 0x80102030u);
    Canvora().CanvoraPaintSetStyle(p, 1);
    Canvora().CanvoraPaintSetStrokeWidth(p, 2.5f);
    // The width must still be 2.5 when it is read back below.
    Canvora().CanvoraPaintSetStrokeWidth(p, -1.0f); // refused
    Canvora().CanvoraPaintSetStrokeCap(p, 2);
    Canvora().CanvoraPaintSetStrokeJoin(p, 1);
    Canvora().CanvoraPaintSetStrokeMiter(p, 10.0f);
    Canvora().CanvoraPaintSetAntiAlias(p, 1);
    Canvora().CanvoraPaintSetMaskFilter(p, nullptr);
    Canvora().CanvoraPaintSetImageFilter(p, nullptr);
    EXPECT_EQ(Canvora().CanvoraPaintGetColor(p), 0x80102030u);
    EXPECT_EQ(Canvora().CanvoraPaintGetStyle(p), 1);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeWidth(p), 2.5f);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeCap(p), 2);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeJoin(p), 1);
    EXPECT_EQ(Canvora().CanvoraPaintGetStrokeMiter(p), 10.0f);
    EXPECT_EQ(Canvora().CanvoraPaintGetAntiAlias(p), 1);
}

TEST(CanvoraCanvas, RefusesUnusableDescriptors)
{
    TPicture picture = Filled(4, 4, 0);
    // One thing is wrong in each: no pixels, a dimension of 0, and a format that canvases do not
    // take.
    CanvoraPixmap bad[] = {{nullptr, 4, 4, kCanvoraFormatBGRA},
                           {picture.Pixels.data(), 0, 4, kCanvoraFormatBGRA},
                           {picture.Pixels.data(), 4, 4, 1}};
    for (const CanvoraPixmap& pixmap : bad)
        EXPECT_EQ(Canvora().CanvoraCanvasCreate(&pixmap, nullptr), nullptr);
    EXPECT_EQ(Canvora().CanvoraCanvasCreate(nullptr, nullptr), nullptr);
}

// An anti-aliased red oval: solid inside, pure red with partial alpha on its
// edge, and every byte that the oval does not cover left as it was.
TEST(CanvoraCanvas, AntiAliasedOvalTouchesOnlyCoveredPixels)
{
    const CanvoraRect oval{4.0f, 5.0f, 27.5f, 26.0f};
    TPicture transparent = Filled(32, 32, 0), patterned = Background(32, 32);
    // The canvas draws into patterned itself, so the bytes from before are kept for the
    // comparison.
    const TPicture before = patterned;
    TPaintPtr paint = MakePaint(0xFFFF0000u, 0, true);
    for (TPicture* picture : {&transparent, &patterned}) {
        TCanvasPtr canvas = MakeCanvas(*picture);
        ASSERT_TRUE(canvas);
        Canvora().CanvoraCanvasDrawOval(canvas.get(), &oval, paint.get());
    }
    const TPicture coverage = CairoReference(32, 32, [&](cairo_t* cr) {
        // The oval as a scaled unit circle: its centre is ((4 + 27.5) / 2, (5 + 26) / 2) = (15.75,
        // 15.5) and its radii are 11.75 and 10.5.
        cairo_translate(cr, 15.75, 15.5);
        cairo_scale(cr, 11.75, 10.5);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_fill(cr);
    });
    EXPECT_LE(MaxDifference(transparent, coverage), 1);
    EXPECT_EQ(transparent.At(16, 16), 0xFFFF0000u);
    int edges = 0, untouched = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const uint32_t p = transparent.At(x, y);
            // In straight alpha an edge pixel keeps the full red and only its alpha drops. A
            // premultiplied value left in the picture would show here as a darker red.
            if ((p >> 24) > 0 && (p >> 24) < 255) {
                ++edges;
                EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u) << x << "," << y;
            }
            // Cairo's coverage decides which pixels may change. The others must match byte for
            // byte, including colour hidden under alpha 0.
            if ((coverage.At(x, y) >> 24) == 0) {
                ++untouched;
                EXPECT_EQ(patterned.At(x, y), before.At(x, y)) << x << "," << y;
            } else {
                EXPECT_NE(patterned.At(x, y), before.At(x, y)) << x << "," << y;
            }
        }
    // These counts keep the checks above from passing on nothing, for instance with a hard-edged
    // oval or one that fills the picture.
    EXPECT_GT(edges, 20);
    EXPECT_GT(untouched, 200);
}

// The device pixels whose alpha is not 0.
std::vector<std::pair<int32_t, int32_t>> Covered(const TPicture& p)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    // Rows are the outer loop, so the list is ordered by y and then x. Expected lists compared
    // with it must be written in the same order.
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x)
            if (p.At(x, y) >> 24)
                out.emplace_back(x, y);
    return out;
}

// One shape drawn by the library and by cairo on its own surface.
struct TShapeCase
{
    const char* Name;
    // Gets a new canvas and a new filled, anti-aliased paint for each run, so it may change style,
    // width or transform without putting them back.
    std::function<void(CanvoraCanvas*, CanvoraPaint*)> Ours;
    // Finds the background already painted and the shape's colour set as the source.
    std::function<void(cairo_t*)> Cairo;
};

TEST(CanvoraCanvas, ShapesMatchCairo)
{
    const TCanvoraEntries& c = Canvora();
    const uint32_t colour = 0xC02080F0u;
    // clang-format off
    const TShapeCase cases[] = {
        {"filled round rect",
         [&](CanvoraCanvas* k, CanvoraPaint* p) { CanvoraRect r{3, 4, 28, 22}; c.CanvoraCanvasDrawRoundRect(k, &r, p, 6, 4); },
         [](cairo_t* cr) {
             cairo_new_sub_path(cr);
             // Corner centres lie one radius inside the rectangle: x at 28 - 6 = 22 and 3 + 6 = 9,
             // y at 4 + 4 = 8 and 22 - 4 = 18. The quarter arcs run clockwise from the top right,
             // and cairo joins them with straight lines. Save and restore keep the 6 by 4 scale
             // from piling up, while the path already built stays where it is.
             for (auto [x, y, a] : {std::tuple{22., 8., -M_PI / 2}, {22., 18., 0.}, {9., 18., M_PI / 2}, {9., 8., M_PI}}) {
                 cairo_save(cr); cairo_translate(cr, x, y); cairo_scale(cr, 6, 4); cairo_arc(cr, 0, 0, 1, a, a + M_PI / 2); cairo_restore(cr);
             }
             cairo_close_path(cr); cairo_fill(cr); }},
        {"stroked rect, round joins",
         [&](CanvoraCanvas* k, CanvoraPaint* p) {
             c.CanvoraPaintSetStyle(p, 1); c.CanvoraPaintSetStrokeWidth(p, 3); c.CanvoraPaintSetStrokeJoin(p, 1);
             // The library takes left, top, right and bottom, cairo a position and a size: 25 -
             // 5.5 = 19.5 and 20.5 - 6 = 14.5.
             CanvoraRect r{5.5f, 6, 25, 20.5f}; c.CanvoraCanvasDrawRect(k, &r, p); },
         [](cairo_t* cr) {
             cairo_set_line_width(cr, 3); cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
             cairo_rectangle(cr, 5.5, 6, 19.5, 14.5); cairo_stroke(cr); }},
        {"line with square caps",
         [&](CanvoraCanvas* k, CanvoraPaint* p) {
             // The style is left at fill, since a line is stroked whatever the style says.
             c.CanvoraPaintSetStrokeWidth(p, 2.5f); c.CanvoraPaintSetStrokeCap(p, 2);
             CanvoraPoint a{6, 7}, b{24, 25}; c.CanvoraCanvasDrawLine(k, &a, &b, p); },
         [](cairo_t* cr) {
             cairo_set_line_width(cr, 2.5); cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
             cairo_move_to(cr, 6, 7); cairo_line_to(cr, 24, 25); cairo_stroke(cr); }},
        {"open path, bevel joins, rotated",
         [&](CanvoraCanvas* k, CanvoraPaint* p) {
             c.CanvoraPaintSetStyle(p, 1); c.CanvoraPaintSetStrokeWidth(p, 4); c.CanvoraPaintSetStrokeJoin(p, 2);
             // The library turns by degrees and cairo by radians, so 30 here is M_PI / 6 there.
             // The turn comes before the drawing because a transform acts only on what is drawn
             // after it.
             const CanvoraPoint centre{16, 16}; c.CanvoraCanvasRotate2(k, 30, &centre);
             const CanvoraPoint pts[] = {{6, 24}, {16, 6}, {26, 24}};
             // The last argument 0 leaves the polygon open, so its ends show. The path can be
             // destroyed as soon as it has been drawn.
             CanvoraPath* path = c.CanvoraPathCreatePolygon(pts, 3, 0); c.CanvoraCanvasDrawPath(k, path, p); c.CanvoraPathDestroy(path); },
         [](cairo_t* cr) {
             cairo_translate(cr, 16, 16); cairo_rotate(cr, M_PI / 6); cairo_translate(cr, -16, -16);
             cairo_set_line_width(cr, 4); cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
             cairo_move_to(cr, 6, 24); cairo_line_to(cr, 16, 6); cairo_line_to(cr, 26, 24); cairo_stroke(cr); }},
        {"stroked oval under scale",
         [&](CanvoraCanvas* k, CanvoraPaint* p) {
             // The scale acts on the stroke as well as the outline: a width of 1 becomes 2 device
             // pixels across and 1.5 down.
             c.CanvoraPaintSetStyle(p, 1); c.CanvoraPaintSetStrokeWidth(p, 1); c.CanvoraCanvasScale(k, 2, 1.5f);
             CanvoraRect r{2, 3, 14, 18}; c.CanvoraCanvasDrawOval(k, &r, p); },
         [](cairo_t* cr) {
             // The inner scale only shapes the unit circle into radii of 6 and 7.5. It is undone
             // before the stroke, or the pen would be stretched by it too.
             cairo_scale(cr, 2, 1.5); cairo_save(cr); cairo_translate(cr, 8, 10.5); cairo_scale(cr, 6, 7.5);
             cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI); cairo_restore(cr); cairo_set_line_width(cr, 1); cairo_stroke(cr); }},
    };
    // clang-format on
    // On transparent pixels, on opaque ones (where the library lets cairo
    // draw on the pixels themselves), and on opaque ones with one clear
    // pixel amid the shape's bounds (drawn on a layer put over them).
    for (const auto& [background, hole] : {std::pair{0u, false}, {0xFF405060u, false}, {0xFF405060u, true}})
        for (const TShapeCase& shape : cases) {
            TPicture ours = Filled(32, 32, background);
            if (hole)
                ours.Set(16, 16, 0);
            {
                TCanvasPtr canvas = MakeCanvas(ours);
                TPaintPtr paint = MakePaint(colour, 0, true);
                shape.Ours(canvas.get(), paint.get());
            }
            // The reference goes through the same stages as ours: background, hole, then shape.
            // Drawing the shape on a clear surface would leave out the blending.
            const TPicture reference = CairoReference(32, 32, [&](cairo_t* cr) {
                CairoColour(cr, background);
                cairo_paint(cr);
                if (hole) {
                    cairo_save(cr);
                    // The default operator would leave the background in place when painting with
                    // nothing, so CLEAR is needed to make the pixel transparent. Whole coordinates
                    // keep its neighbours out, and the restore brings back normal blending for the
                    // shape.
                    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                    cairo_rectangle(cr, 16, 16, 1, 1);
                    cairo_fill(cr);
                    cairo_restore(cr);
                }
                CairoColour(cr, colour);
                shape.Cairo(cr);
            });
            // A layer's pixels truncate twice going over opaque ones (once
            // for the part kept, once scaling it to 255): two levels.
            EXPECT_LE(MaxDifference(ours, reference), hole ? 2 : 1)
                << shape.Name << " on " << std::hex << background << (hole ? " with a hole" : "");
            // Guards against both sides drawing nothing. The pixel at (16, 16) is left out because
            // the hole makes it differ from the background before any drawing.
            size_t changed = 0;
            for (int32_t y = 0; y < 32; ++y)
                for (int32_t x = 0; x < 32; ++x)
                    changed += ours.At(x, y) != background && (x != 16 || y != 16);
            EXPECT_GT(changed, 40u) << shape.Name;
        }
}

TEST(CanvoraCanvas, HairlineIsOneDevicePixelUnderScale)
{
    TPicture picture = Filled(32, 32, 0);
    TCanvasPtr canvas = MakeCanvas(picture);
    // The stroke width stays at its default of 0, so the scale of 4 has nothing to widen.
    TPaintPtr paint = MakePaint(0xFF00FF00u, 1, true);
    Canvora().CanvoraCanvasScale(canvas.get(), 4, 4);
    const CanvoraPoint a{1.0f, 2.625f}, b{6.0f, 2.625f}; // device y 10.5, x 4 .. 24
    Canvora().CanvoraCanvasDrawLine(canvas.get(), &a, &b, paint.get());
    for (auto [x, y] : Covered(picture)) {
        EXPECT_EQ(y, 10) << x;
        EXPECT_TRUE(x >= 4 && x < 24) << x;
    }
    // 20 is 24 - 4. With the bounds checked above, this means every pixel from x 4 to 23 on row 10
    // is hit, with no gap and no overhang.
    EXPECT_EQ(Covered(picture).size(), 20u);
    EXPECT_EQ(picture.At(12, 10), 0xFF00FF00u);
}

TEST(CanvoraCanvas, CapsExtendLinesByHalfTheWidth)
{
    // The stroke of width 4 covers y 14 to 18, and a cap adds 2 before x 10. The centre of (8, 16)
    // is about 1.58 from the start, within a round cap's radius of 2. That of (8, 14) is about
    // 2.12 away, so only the square cap covers it.
    struct TCase
    {
        uint8_t Cap;
        bool CoversBeforeStart; // pixel (8, 16), centre 1.5 before the start
        bool CoversCorner;      // pixel (8, 14), only a square cap reaches it
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const TCase& test : cases) {
        TPicture picture = Filled(32, 32, 0);
        TCanvasPtr canvas = MakeCanvas(picture);
        // Without anti-aliasing: a pixel is covered when its centre is.
        TPaintPtr paint = MakePaint(0xFF0000FFu);
        Canvora().CanvoraPaintSetStrokeWidth(paint.get(), 4);
        Canvora().CanvoraPaintSetStrokeCap(paint.get(), test.Cap);
        const CanvoraPoint a{10, 16}, b{20, 16};
        Canvora().CanvoraCanvasDrawLine(canvas.get(), &a, &b, paint.get());
        EXPECT_EQ((picture.At(8, 16) >> 24) > 0, test.CoversBeforeStart) << int(test.Cap);
        EXPECT_EQ((picture.At(8, 14) >> 24) > 0, test.CoversCorner) << int(test.Cap);
        // The centre of this pixel is out of reach of every cap, which would show one that extends
        // by more than half the width.
        EXPECT_EQ(picture.At(7, 16) >> 24, 0u) << int(test.Cap); // 2.5 before the start
        EXPECT_EQ(picture.At(15, 15), 0xFF0000FFu) << int(test.Cap);
    }
}

TEST(CanvoraCanvas, ClosedTriangleFills)
{
    TPicture picture = Filled(32, 32, 0);
    TCanvasPtr canvas = MakeCanvas(picture);
    TPaintPtr paint = MakePaint(0xFFFFFFFFu);
    // The first point is repeated at the end and the path is closed as well. The doubled corner
    // must not disturb the fill.
    const CanvoraPoint points[] = {{4, 28}, {16, 4}, {28, 28}, {4, 28}};
    CanvoraPath* path = Canvora().CanvoraPathCreatePolygon(points, 4, 1);
    Canvora().CanvoraCanvasDrawPath(canvas.get(), path, paint.get());
    Canvora().CanvoraPathDestroy(path);
    // Without anti-aliasing a pixel is filled exactly when its centre is
    // inside: |x + 0.5 − 16| ≤ (y + 0.5 − 4) / 2.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            // Half the triangle's width at this height. On row 15, cy is 15.5 and half is 5.75, so
            // x 11 (4.5 from the middle) is filled, x 9 (6.5) is clear, and x 10 (5.5) is too near
            // the edge to judge.
            const double half = (cy - 4) / 2;
            if (cy > 28 || cy < 4 || std::abs(std::abs(cx - 16) - half) < 0.3)
                continue; // on an edge: either way
            EXPECT_EQ(picture.At(x, y), std::abs(cx - 16) < half ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }
    // The loop skips everything below the base, so this one pixel stands for that area.
    EXPECT_EQ(picture.At(16, 29), 0u);
}

TEST(CanvoraCanvas, ClipBetweenSaveAndRestore)
{
    TPicture picture = Filled(16, 16, 0);
    TCanvasPtr canvas = MakeCanvas(picture);
    CanvoraCanvas* k = canvas.get();
    TPaintPtr red = MakePaint(0xFFFF0000u), blue = MakePaint(0xFF0000FFu);
    const CanvoraRect whole{0, 0, 16, 16}, clip{4, 4, 8, 10};
    Canvora().CanvoraCanvasRestore(k); // nothing saved: nothing happens
    Canvora().CanvoraCanvasSave(k);
    // The argument after the rectangle is 1 to keep what lies inside it and 0, as further down, to
    // leave it out.
    Canvora().CanvoraCanvasClipRect(k, &clip, 1, 0);
    Canvora().CanvoraCanvasDrawRect(k, &whole, red.get());
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(picture.At(x, y), x >= 4 && x < 8 && y >= 4 && y < 10 ? 0xFFFF0000u : 0u)
                << x << "," << y;
    // The first call drops the clip. The second has nothing left to restore and must do no harm,
    // which the blue fill over the whole picture then shows.
    Canvora().CanvoraCanvasRestore(k);
    Canvora().CanvoraCanvasRestore(k);
    Canvora().CanvoraCanvasDrawRect(k, &whole, blue.get());
    EXPECT_EQ(picture.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(picture.At(5, 5), 0xFF0000FFu);

    // Restore, Save, ClipRect again and again keeps one clip: the last.
    const CanvoraRect first{0, 0, 4, 4}, second{10, 10, 14, 12};
    // If the clips added up, these two would have no pixel in common and the red fill below would
    // draw nothing.
    for (const CanvoraRect& r : {first, second}) {
        Canvora().CanvoraCanvasRestore(k);
        Canvora().CanvoraCanvasSave(k);
        Canvora().CanvoraCanvasClipRect(k, &r, 1, 0);
    }
    Canvora().CanvoraCanvasDrawRect(k, &whole, red.get());
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(picture.At(x, y), x >= 10 && x < 14 && y >= 10 && y < 12 ? 0xFFFF0000u : 0xFF0000FFu)
                << x << "," << y;

    // A difference clip leaves the rectangle out.
    Canvora().CanvoraCanvasRestore(k);
    // Saved only after the restore above has removed the previous clip, so the difference is taken
    // from the whole canvas.
    Canvora().CanvoraCanvasSave(k);
    Canvora().CanvoraCanvasClipRect(k, &clip, 0, 0);
    Canvora().CanvoraCanvasDrawRect(k, &whole, red.get());
    // The pixel was blue before this fill, so staying blue means it was left out, while (1, 1)
    // turns from blue to red.
    EXPECT_EQ(picture.At(5, 5), 0xFF0000FFu);
    EXPECT_EQ(picture.At(1, 1), 0xFFFF0000u);
}

TEST(CanvoraCanvas, TransformsPlaceShapes)
{
    const TCanvoraEntries& c = Canvora();
    struct TCase
    {
        const char* Name;
        std::function<void(CanvoraCanvas*)> Transform;
        CanvoraRect Rect;
        std::vector<std::pair<int32_t, int32_t>> Expected;
    };
    const CanvoraPoint centre{16, 16};
    // Rectangles are given in the shape's own coordinates and results in device pixels. About the
    // centre, (24, 15) to (26, 17) lies 8 to 10 to the right and lands 8 to 10 below, on rows 24
    // and 25. About the origin a point (x, y) goes to (-y, x), so y from -4 to -2 becomes x from 2
    // to 4.
    const TCase cases[] = {
        {"scale then translate in scaled units",
         [&](CanvoraCanvas* k) {
             // The later call acts in the units of the earlier one: 5 units become 10 device
             // pixels and the unit square covers 2 by 2. The other order would put the square at
             // 5.
             c.CanvoraCanvasScale(k, 2, 2);
             c.CanvoraCanvasTranslate(k, 5, 5);
         },
         {0, 0, 1, 1},
         {{10, 10}, {11, 10}, {10, 11}, {11, 11}}},
        // A marker right of the centre turns a quarter clockwise: below it.
        {"rotate about a centre",
         [&](CanvoraCanvas* k) { c.CanvoraCanvasRotate2(k, 90, &centre); },
         {24, 15, 26, 17},
         {{15, 24}, {16, 24}, {15, 25}, {16, 25}}},
        {"rotate about the origin",
         [&](CanvoraCanvas* k) { c.CanvoraCanvasRotate(k, 90); },
         {2, -4, 3, -2},
         {{2, 2}, {3, 2}}},
        {"skew", [&](CanvoraCanvas* k) { c.CanvoraCanvasSkew(k, 1, 0); }, {0, 4, 1, 5}, {{4, 4}}},
    };
    for (const TCase& test : cases) {
        TPicture picture = Filled(32, 32, 0);
        TCanvasPtr canvas = MakeCanvas(picture);
        // Without anti-aliasing a pixel is covered or not at all, so the result can be compared as
        // an exact list.
        TPaintPtr paint = MakePaint(0xFF000000u);
        test.Transform(canvas.get());
        c.CanvoraCanvasDrawRect(canvas.get(), &test.Rect, paint.get());
        EXPECT_EQ(Covered(picture), test.Expected) << test.Name;
    }
}

// Format 0 pixels are opaque whatever their alpha byte says: drawing blends
// over their colour and writes alpha 255; pixels not covered keep their
// bytes.
TEST(CanvoraCanvas, OpaqueFormatKeepsAlpha255)
{
    // The alpha byte is 0 on purpose. Read as ordinary straight alpha, these pixels would count as
    // invisible and their colour would not shine through the red.
    TPicture picture = Filled(16, 16, 0x00204060u);
    TCanvasPtr canvas = MakeCanvas(picture, kCanvoraFormatOpaque);
    ASSERT_TRUE(canvas);
    TPaintPtr paint = MakePaint(0x80FF0000u, 0, true);
    const CanvoraRect oval{2, 2, 14, 14};
    Canvora().CanvoraCanvasDrawOval(canvas.get(), &oval, paint.get());
    // 128/255 of red over (0x20, 0x40, 0x60).
    const auto mix = [](int s, int d) { return (s * 128 + d * 127 + 127) / 255; };
    // Comes to 0xFF902030: red (255 * 128 + 32 * 127 + 127) / 255 = 144, green 32 and blue 48.
    const uint32_t expected =
        0xFF000000u | uint32_t(mix(255, 0x20)) << 16 | uint32_t(mix(0, 0x40)) << 8 | uint32_t(mix(0, 0x60));
    // Well inside the oval, so coverage is full and only the paint's alpha of 128 mixes the
    // colours.
    const uint32_t centre = picture.At(8, 8);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(int(centre >> (8 * c) & 0xFF), int(expected >> (8 * c) & 0xFF), 1) << c;
    // The corner lies outside the oval, and even its alpha byte of 0 must survive.
    EXPECT_EQ(picture.At(0, 0), 0x00204060u);
    // Partly covered edge pixels count too: whatever was drawn on has alpha 255, never the
    // coverage.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_TRUE(picture.At(x, y) == 0x00204060u || (picture.At(x, y) >> 24) == 255) << x << "," << y;
}

// Each canvas is drawn from its own thread at the same time; both give
// the picture one thread alone gives.
TEST(CanvoraCanvas, TwoThreadsDrawOnTwoCanvases)
{
    // Each call makes its own canvas and paint, so the threads share no drawing objects, only the
    // library itself.
    const auto draw = [](TPicture& picture) {
        TCanvasPtr canvas = MakeCanvas(picture);
        TPaintPtr paint = MakePaint(0xC0336699u, 0, true);
        for (int i = 0; i < 40; ++i) {
            const CanvoraRect r{float(i % 7), float(i % 5), 40.0f + float(i % 11), 30.0f + float(i % 3)};
            // The largest product, 39 * 6151, fits in the 24 colour bits, so alpha stays 0x40 and
            // every shape blends with those below it. The order of drawing therefore matters to
            // the result.
            Canvora().CanvoraPaintSetColor(paint.get(), 0x40000000u | uint32_t(i * 6151));
            Canvora().CanvoraCanvasDrawOval(canvas.get(), &r, paint.get());
            Canvora().CanvoraCanvasDrawRoundRect(canvas.get(), &r, paint.get(), 5, 5);
        }
    };
    // Drawn first, on one thread, as the measure for both others.
    TPicture alone = Background(48, 40);
    draw(alone);
    TPicture first = Background(48, 40), second = Background(48, 40);
    std::thread a([&] { draw(first); }), b([&] { draw(second); });
    // Both threads must end before their pictures are read, and before the locals they hold by
    // reference go away.
    a.join();
    b.join();
    // Exact equality is right here, with no tolerance: the same calls on the same starting bytes
    // must give the same pixels.
    EXPECT_EQ(first.Pixels, alone.Pixels);
    EXPECT_EQ(second.Pixels, alone.Pixels);
}

// Missing arguments, empty and non-finite shapes draw nothing.
TEST(CanvoraCanvas, DegenerateCallsDrawNothing)
{
    const TCanvoraEntries& c = Canvora();
    TPicture picture = Background(16, 16);
    const TPicture before = picture;
    TCanvasPtr canvas = MakeCanvas(picture);
    CanvoraCanvas* k = canvas.get();
    TPaintPtr paint = MakePaint(0xFFFFFFFFu, 0, true);
    const float nan = std::nanf("");
    // The empty rectangle has height but no width, as left and right are both 5.
    const CanvoraRect empty{5, 5, 5, 9}, notFinite{nan, 0, 8, 8}, whole{0, 0, 16, 16};
    const CanvoraPoint p{1, 1};
    c.CanvoraCanvasDrawRect(k, nullptr, paint.get());
    c.CanvoraCanvasDrawRect(k, &whole, nullptr);
    c.CanvoraCanvasDrawOval(k, &empty, paint.get());
    c.CanvoraCanvasDrawRoundRect(k, &notFinite, paint.get(), 2, 2);
    c.CanvoraCanvasDrawLine(k, &p, nullptr, paint.get());
    c.CanvoraCanvasDrawPath(k, nullptr, paint.get());
    // A polygon of no points. Whatever comes back must be accepted by both the drawing and the
    // destroying call.
    CanvoraPath* none = c.CanvoraPathCreatePolygon(&p, 0, 1);
    c.CanvoraCanvasDrawPath(k, none, paint.get());
    c.CanvoraPathDestroy(none);
    c.CanvoraCanvasDrawBitmapRect(k, nullptr, &whole, &whole, nullptr, nullptr, 0);
    // Alpha 0 paint over the whole picture. Background holds invisible pixels with colour of their
    // own, so even a write that nobody could see would be caught.
    TPaintPtr clear = MakePaint(0x00FFFFFFu);
    c.CanvoraCanvasDrawRect(k, &whole, clear.get());
    // These two come last, so that a clip taken from the missing rectangle could not hide drawing
    // by the calls above.
    c.CanvoraCanvasSave(nullptr);
    c.CanvoraCanvasClipRect(k, nullptr, 1, 0);
    // Compares the raw bytes once for all the calls, so a failure does not tell which of them
    // drew.
    EXPECT_EQ(picture.Pixels, before.Pixels);
}

// Destroying the canvas lets go of the pixels: they are freed, and a new
// canvas over new pixels draws only there (ASan reports any later access).
TEST(CanvoraCanvas, NothingRefersToPixelsAfterDestroy)
{
    // Held by pointer so that the pixels can be freed in the middle of the test.
    auto pixels = std::make_unique<TPicture>(Filled(8, 8, 0));
    TCanvasPtr canvas = MakeCanvas(*pixels);
    TPaintPtr paint = MakePaint(0xFFFFFFFFu);
    const CanvoraRect r{1, 1, 5, 5};
    Canvora().CanvoraCanvasDrawRect(canvas.get(), &r, paint.get());
    EXPECT_EQ(pixels->At(2, 2), 0xFFFFFFFFu);
    // The canvas goes first, since it refers to the pixels until it is destroyed.
    canvas.reset();
    pixels.reset();
    TPicture other = Filled(8, 8, 0);
    TCanvasPtr next = MakeCanvas(other);
    // The paint was used with the destroyed canvas and must work on the new one too.
    Canvora().CanvoraCanvasDrawRect(next.get(), &r, paint.get());
    EXPECT_EQ(other.At(2, 2), 0xFFFFFFFFu);
}

} // namespace
