// libcanvora's canvas beside cairo drawing the same into an ARGB32 surface:
// a 256² bitmap enlarged to 512² with bilinear filtering and drawn 1:1, and
// anti-aliased oval and round-rect fills on a 512² picture (the oval also on
// a translucent picture). Each pair prints
// the time and heap ratios ours / cairo at the end.
#include "BenchHeldBytes.h"
#include "CanvoraBenchMain.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

namespace {

// Both sides draw into a picture of this side, and the cairo surface derives its row stride from
// it: 512 * 4 = 2048 bytes, with no padding between rows.
constexpr int32_t kSide = 512;
constexpr int32_t kBitmapSide = 256;
// Straight alpha, highest byte first: alpha 224, red 48, green 112, blue 192. Peer takes it apart
// in that order for cairo, whose source colour is not premultiplied either.
constexpr uint32_t kColour = 0xE03070C0u;

const TCanvoraEntries& C()
{
    return CanvoraEntries;
}

// Straight-alpha B, G, R, A pixels: a gradient, alpha falling to the right.
std::vector<uint32_t> Picture(int32_t side, bool translucent)
{
    std::vector<uint32_t> p(size_t(side) * size_t(side));
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // With side 512 the last column gets 255 - 511 * 127 / 512 = 129, so a translucent
            // picture stays between 129 and 255 and no pixel is fully transparent.
            const uint32_t a = translucent ? uint32_t(255 - x * 127 / side) : 255;
            p[size_t(y) * size_t(side) + size_t(x)] =
                a << 24 | uint32_t(x * 255 / side) << 16 | uint32_t(y * 255 / side) << 8 | 0x40;
        }
    return p;
}

// Cairo's ARGB32 expects colour already multiplied by alpha, while Picture yields straight alpha.
// The vector is taken by value, so the caller's pixels stay as they were.
std::vector<uint32_t> Premultiplied(std::vector<uint32_t> p)
{
    for (uint32_t& v : p) {
        const uint32_t a = v >> 24;
        uint32_t out = a << 24;
        // Adding 127 rounds to nearest: channel 64 at alpha 129 gives (8256 + 127) / 255 = 32. The
        // result is at most the alpha, so it can't spill into the neighbouring channel.
        for (int c = 0; c < 3; ++c)
            out |= ((v >> (8 * c) & 0xFF) * a + 127) / 255 << (8 * c);
        v = out;
    }
    return p;
}

// Our canvas over a background picture, opaque unless translucent (which
// takes the scratch-layer route); draw runs once per iteration.
template <class F> void Ours(benchmark::State& state, F&& draw, bool translucent = false)
{
    std::vector<uint32_t> pixels = Picture(kSide, translucent);
    // Read after the picture is allocated, so heap_KB leaves the pixels out. The second reading
    // comes before the paint and canvas are destroyed, so what they still hold is counted.
    const double before = double(MallocHeldBytes());
    const CanvoraPixmap pixmap{pixels.data(), kSide, kSide, kCanvoraFormatBGRA};
    CanvoraCanvas* canvas = C().CanvoraCanvasCreate(&pixmap, nullptr);
    CanvoraPaint* paint = C().CanvoraPaintCreate();
    C().CanvoraPaintSetColor(paint, kColour);
    C().CanvoraPaintSetAntiAlias(paint, 1);
    // The picture is not reset between iterations: each draw blends over the result of the one
    // before, as it does in Peer.
    for (auto _ : state)
        draw(canvas, paint);
    state.counters["heap_KB"] = (double(MallocHeldBytes()) - before) / 1024.0;
    C().CanvoraPaintDestroy(paint);
    C().CanvoraCanvasDestroy(canvas);
    benchmark::DoNotOptimize(pixels.data());
}

template <class F> void Peer(benchmark::State& state, F&& draw, bool translucent = false)
{
    // An opaque picture needs no conversion, since multiplying by 255 / 255 changes nothing.
    std::vector<uint32_t> pixels = translucent ? Premultiplied(Picture(kSide, true)) : Picture(kSide, false);
    const double before = double(MallocHeldBytes());
    // The surface uses the vector's memory without copying it, so pixels must outlive the surface
    // and must not be resized meanwhile.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, (kColour >> 16 & 0xFF) / 255.0, (kColour >> 8 & 0xFF) / 255.0,
                          (kColour & 0xFF) / 255.0, (kColour >> 24) / 255.0);
    for (auto _ : state)
        draw(cr);
    cairo_surface_flush(surface);
    state.counters["heap_KB"] = (double(MallocHeldBytes()) - before) / 1024.0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    benchmark::DoNotOptimize(pixels.data());
}

// Source pixels and sampling options are made before Ours takes its first heap reading, so heap_KB
// excludes them. The bitmap is created and destroyed inside the timed draw.
void OursBitmap(benchmark::State& state, float side, int32_t filter)
{
    std::vector<uint32_t> source = Picture(kBitmapSide, true);
    const CanvoraPixmap pixmap{source.data(), kBitmapSide, kBitmapSide, kCanvoraFormatBGRA};
    CanvoraSamplingOptions* sampling = C().CanvoraSamplingOptionsNormalCreate(filter, 0);
    const CanvoraRect src{0, 0, float(kBitmapSide), float(kBitmapSide)}, dst{0, 0, side, side};
    Ours(state, [&](CanvoraCanvas* canvas, CanvoraPaint*) {
        // The program makes a bitmap for each drawing.
        CanvoraBitmap* bitmap = C().CanvoraBitmapCreate(&pixmap, 1);
        C().CanvoraCanvasDrawBitmapRect(canvas, bitmap, &src, &dst, sampling, nullptr, 0);
        C().CanvoraBitmapDestroy(bitmap);
    });
    C().CanvoraSamplingOptionsDestroy(sampling);
}

void PeerBitmap(benchmark::State& state, double side, cairo_filter_t filter)
{
    std::vector<uint32_t> source = Premultiplied(Picture(kBitmapSide, true));
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source.data()),
                                            CAIRO_FORMAT_ARGB32, kBitmapSide, kBitmapSide, kBitmapSide * 4);
    Peer(state, [&](cairo_t* cr) {
        // Without the save and restore the scale would build up over the iterations: 2, then 4,
        // then 8 for a 512 target.
        cairo_save(cr);
        cairo_scale(cr, side / kBitmapSide, side / kBitmapSide);
        // Set after the scale, because cairo fixes a source to the transformation in force when it
        // is set. The filter belongs to that source pattern, so it has to follow this call.
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        // Nothing is painted beyond the image's edge, so at 1:1 only the top left 256 x 256 of the
        // picture changes.
        cairo_paint(cr);
        cairo_restore(cr);
    });
    cairo_surface_destroy(image);
}

void BM_Ours_BitmapRect256To512Linear(benchmark::State& s)
{
    OursBitmap(s, 512, 1);
}

void BM_Peer_BitmapRect256To512Linear(benchmark::State& s)
{
    PeerBitmap(s, 512, CAIRO_FILTER_BILINEAR);
}

void BM_Ours_BitmapRect256OneToOne(benchmark::State& s)
{
    OursBitmap(s, 256, 0);
}

void BM_Peer_BitmapRect256OneToOne(benchmark::State& s)
{
    PeerBitmap(s, 256, CAIRO_FILTER_NEAREST);
}

void OursOval(benchmark::State& s, bool translucent)
{
    const CanvoraRect r{20.5f, 40.25f, 490.0f, 470.5f};
    Ours(
        s, [&](CanvoraCanvas* canvas, CanvoraPaint* paint) { C().CanvoraCanvasDrawOval(canvas, &r, paint); },
        translucent);
}

void PeerOval(benchmark::State& s, bool translucent)
{
    Peer(
        s,
        [](cairo_t* cr) {
            // A unit circle stretched to the rectangle OursOval uses: centre (20.5 + 490) / 2 =
            // 255.25 and (40.25 + 470.5) / 2 = 255.375, radii 469.5 / 2 = 234.75 and 430.25 / 2 =
            // 215.125. The path survives the restore, which only undoes the transformation, and
            // the fill then clears it for the next iteration.
            cairo_save(cr);
            cairo_translate(cr, 255.25, 255.375);
            cairo_scale(cr, 234.75, 215.125);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            cairo_fill(cr);
        },
        translucent);
}

void BM_Ours_OvalFill(benchmark::State& s)
{
    OursOval(s, false);
}

void BM_Peer_OvalFill(benchmark::State& s)
{
    PeerOval(s, false);
}

void BM_Ours_OvalFillOnTranslucent(benchmark::State& s)
{
    OursOval(s, true);
}

void BM_Peer_OvalFillOnTranslucent(benchmark::State& s)
{
    PeerOval(s, true);
}

void BM_Ours_RoundRectFill(benchmark::State& s)
{
    const CanvoraRect r{20.5f, 40.25f, 490.0f, 470.5f};
    Ours(s, [&](CanvoraCanvas* canvas, CanvoraPaint* paint) {
        C().CanvoraCanvasDrawRoundRect(canvas, &r, paint, 24, 24);
    });
}

void BM_Peer_RoundRectFill(benchmark::State& s)
{
    Peer(s, [](cairo_t* cr) {
        const double l = 20.5, t = 40.25, r = 490.0, b = 470.5, k = 24;
        // Starts without a current point, so no line leads into the first arc. Each later arc is
        // joined to the one before by a straight line, which forms an edge; closing the path adds
        // the left one. With y pointing down the corners run clockwise from the top right, whose
        // arc goes from (466, 40.25) to (490, 64.25).
        cairo_new_sub_path(cr);
        cairo_arc(cr, r - k, t + k, k, -M_PI / 2, 0);
        cairo_arc(cr, r - k, b - k, k, 0, M_PI / 2);
        cairo_arc(cr, l + k, b - k, k, M_PI / 2, M_PI);
        cairo_arc(cr, l + k, t + k, k, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

BENCHMARK(BM_Ours_BitmapRect256To512Linear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_BitmapRect256To512Linear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_BitmapRect256OneToOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_BitmapRect256OneToOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_OvalFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_OvalFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_OvalFillOnTranslucent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_OvalFillOnTranslucent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_RoundRectFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_RoundRectFill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "cairo");
}
