// The window framework's pixel loops beside their peers:
// - DrawImageOp with BlendPixel, 512² over 1920 × 1080, beside pixman OVER on
//   premultiplied data, and beside the same output made from straight
//   pixels: premultiply the source and the covered area, pixman OVER, and
//   the area back to straight alpha;
// - PremultiplyFrom 1920 × 1080 beside gdk_cairo_surface_create_from_pixbuf;
// - DrawScaledRows 960 × 540 → 1920 × 1080 beside a pixman nearest scale;
// - DrawImageFitted mode 4 (bilinear through the library) beside a pixman
//   bilinear scale with OVER;
// - CreateGlowImage 96² radius 10 (no peer: the figure alone).
// Each pair prints the time ratio ours / peer at the end. GDK needs a display:
// run under xvfb-run.
#include "CanvoraBenchMain.h"
#include "ui/gfx/images/ImageEffects.h"
#include "ui/gfx/images/Images.h"

#include <benchmark/benchmark.h>
#include <gdk/gdk.h>
#include <pixman.h>

#include <algorithm>
#include <vector>

namespace {

// UnpremultiplyArea and PremultiplyArea also take this width as the distance between rows in
// pixels, so the full-size images must hold their rows back to back. The smaller pictures and the
// fixed offsets below are chosen to fit inside this size.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A translucent gradient, straight alpha.
TOwned<TImage> Picture(int32_t w, int32_t h)
{
    TOwned<TImage> image = New<TImage>(w, h, u"bench", 0);
    // The last component runs from 64 to 255 and never reaches 0: at x = 100, y = 100 it is 64 +
    // 200 % 192 = 72. Colour values may exceed it, so these pixels are not valid premultiplied
    // data, and the peers that blend convert them first.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *image->PixelAddress(x, y) =
                MakeColor(static_cast<uint32_t>(x & 255), static_cast<uint32_t>(y & 255), 0x60,
                          static_cast<uint32_t>(64 + (x + y) % 192));
    return image;
}

// Wraps the image's own pixels without copying them, so the image must outlive the wrapper and its
// buffer must stay where it is. pixman takes the row stride in bytes, hence width * 4.
// Unreferencing the wrapper does not free the pixels.
pixman_image_t* PixmanOf(TImage* image)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image->Width(), image->Height(),
                                    reinterpret_cast<uint32_t*>(image->GetPixels()), image->Width() * 4);
}

void BM_Ours_BlendOver(benchmark::State& state)
{
    TOwned<TImage> target = Picture(kWidth, kHeight);
    TOwned<TImage> source = Picture(512, 512);
    // The target is not restored between iterations, so each blend lands on the result of the last
    // one; the peer's loop does the same. The covered square ends at x = 1212 and y = 812, inside
    // the target, so nothing is clipped.
    for (auto _ : state) {
        target->DrawImageOp(TPoint{700, 300}, source.get(), BlendPixel);
        benchmark::DoNotOptimize(target->GetPixels());
    }
}

// The same work as BM_Ours_BlendOver, paired with the straight-alpha peer.
void BM_Ours_BlendOverStraight(benchmark::State& state)
{
    BM_Ours_BlendOver(state);
}

void BM_Peer_BlendOver(benchmark::State& state)
{
    TOwned<TImage> target = New<TImage>(0, 0, u"", 0);
    // The conversions stay outside the timed loop, so this pair times the blend alone. They must
    // also come before PixmanOf, which reads the size and pixel address once, from images that
    // start out as 0 × 0.
    target->PremultiplyFrom(Picture(kWidth, kHeight).get());
    TOwned<TImage> source = New<TImage>(0, 0, u"", 0);
    source->PremultiplyFrom(Picture(512, 512).get());
    pixman_image_t* dst = PixmanOf(target.get());
    pixman_image_t* src = PixmanOf(source.get());
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 700, 300, 512, 512);
        benchmark::DoNotOptimize(target->GetPixels());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// Straight-alpha pixels to premultiplied and back as a caller of a
// premultiplied library does it: the rounding division by 255 without a
// division, and back through a table of 16.16 reciprocals.
void PremultiplyArea(const uint32_t* in, int32_t inStride, uint32_t* out, int32_t side)
{
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const uint32_t v = in[size_t(y) * size_t(inStride) + size_t(x)], a = v >> 24;
            uint32_t p = a << 24;
            for (int c = 0; c < 24; c += 8) {
                // Gives colour * alpha / 255 rounded to nearest. For colour 200 and alpha 128, t =
                // 25728, and (25728 + 100) >> 8 = 100. With colour 255 the result is the alpha
                // itself, so it fits its byte and cannot spill into the next channel.
                const uint32_t t = (v >> c & 0xFF) * a + 128;
                p |= ((t + (t >> 8)) >> 8) << c;
            }
            out[size_t(y) * size_t(side) + size_t(x)] = p;
        }
}

void UnpremultiplyArea(const uint32_t* in, uint32_t* out, int32_t outStride, int32_t side)
{
    // Built once, on the first call. Entry 0 stays 0, which avoids a division by zero and turns a
    // pixel of alpha 0 into all zeros. Entry a is 255 / a in 16.16 fixed point, rounded: 130560
    // for a = 128.
    static const std::vector<uint32_t> reciprocal = [] {
        std::vector<uint32_t> r(256, 0);
        for (uint32_t a = 1; a < 256; ++a)
            r[a] = ((255u << 16) + a / 2) / a;
        return r;
    }();
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const uint32_t v = in[size_t(y) * size_t(side) + size_t(x)], a = v >> 24;
            uint32_t s = a << 24;
            // Adding 0x8000 rounds to nearest: colour 100 at alpha 128 returns as 199, so the 200
            // that premultiplied to 100 is not fully recovered. The largest product, 255 *
            // reciprocal[1] plus the rounding, still fits 32 bits. The clamp matters where a
            // colour exceeds its alpha; without it the excess bits would run into the neighbouring
            // channel.
            for (int c = 0; c < 24; c += 8)
                s |= std::min<uint32_t>(255, ((v >> c & 0xFF) * reciprocal[a] + 0x8000) >> 16) << c;
            out[size_t(y) * size_t(outStride) + size_t(x)] = s;
        }
}

void BM_Peer_BlendOverStraight(benchmark::State& state)
{
    TOwned<TImage> target = Picture(kWidth, kHeight);
    TOwned<TImage> source = Picture(512, 512);
    std::vector<uint32_t> src(512 * 512), area(512 * 512);
    // Both wrappers point into the vectors' storage, so the vectors must not be resized while
    // these are in use.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 512, src.data(), 512 * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 512, area.data(), 512 * 4);
    uint32_t* corner = target->PixelAddress(700, 300);
    for (auto _ : state) {
        // Both conversions are repeated in each iteration because their cost is part of this
        // comparison. The covered area must be premultiplied before OVER reads it and written back
        // afterwards, which leaves the target in straight alpha for the next round. The area
        // buffer holds just the covered square, so the composite goes to 0, 0 rather than 700,
        // 300.
        PremultiplyArea(source->GetPixels(), 512, src.data(), 512);
        PremultiplyArea(corner, kWidth, area.data(), 512);
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 512, 512);
        UnpremultiplyArea(area.data(), corner, kWidth, 512);
        benchmark::DoNotOptimize(target->GetPixels());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

void BM_Ours_Premultiply(benchmark::State& state)
{
    TOwned<TImage> source = Picture(kWidth, kHeight);
    TOwned<TImage> target = New<TImage>(0, 0, u"", 0);
    for (auto _ : state) {
        target->PremultiplyFrom(source.get());
        benchmark::DoNotOptimize(target->GetPixels());
    }
}

void BM_Peer_Premultiply(benchmark::State& state)
{
    // GDK asks for the default screen even without a window (run under Xvfb).
    if (!gdk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    TOwned<TImage> source = Picture(kWidth, kHeight);
    // The pixbuf borrows the pixels and has no destroy callback, so source must outlive it.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(source->GetPixels()), GDK_COLORSPACE_RGB,
                                 TRUE, 8, kWidth, kHeight, kWidth * 4, nullptr, nullptr);
    for (auto _ : state) {
        // Creates a new surface each time, so the peer's figure includes allocating and freeing
        // it, while our benchmark keeps one target image across iterations.
        cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
    g_object_unref(pixbuf);
}

void BM_Ours_ScaledRows(benchmark::State& state)
{
    TOwned<TImage> source = Picture(kWidth / 2, kHeight / 2);
    TOwned<TImage> target = New<TImage>(kWidth, kHeight, u"", 0);
    for (auto _ : state) {
        target->DrawScaledRows(source.get(), TPoint{8, 8}, TPoint{8, 8});
        benchmark::DoNotOptimize(target->GetPixels());
    }
}

void BM_Peer_ScaledRows(benchmark::State& state)
{
    TOwned<TImage> source = Picture(kWidth / 2, kHeight / 2);
    TOwned<TImage> target = New<TImage>(kWidth, kHeight, u"", 0);
    pixman_image_t* src = PixmanOf(source.get());
    pixman_image_t* dst = PixmanOf(target.get());
    pixman_transform_t t;
    // A pixman transform maps destination coordinates to source coordinates, so enlarging twofold
    // takes a factor of 0.5: destination column 1919 samples source column 959, the last one.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        // SRC overwrites the target, so its initial content does not matter. Nearest sampling
        // mixes no pixels, which is why the straight-alpha source needs no premultiplying here.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(target->GetPixels());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_Ours_FittedMode4(benchmark::State& state)
{
    // Called ahead of the loop, so its cost is not timed.
    InitImageFormats();
    TOwned<TImage> source = Picture(640, 480);
    TOwned<TImage> target = Picture(kWidth, kHeight);
    for (auto _ : state) {
        target->DrawImageFitted(4, source.get(), TRect{0, 0, kWidth, kHeight}, 0, false);
        benchmark::DoNotOptimize(target->GetPixels());
    }
}

void BM_Peer_FittedMode4(benchmark::State& state)
{
    TOwned<TImage> source = New<TImage>(0, 0, u"", 0);
    // Bilinear filtering averages neighbouring pixels and OVER expects premultiplied input, so
    // both images are converted, outside the timed loop.
    source->PremultiplyFrom(Picture(640, 480).get());
    TOwned<TImage> target = New<TImage>(0, 0, u"", 0);
    target->PremultiplyFrom(Picture(kWidth, kHeight).get());
    pixman_image_t* src = PixmanOf(source.get());
    pixman_image_t* dst = PixmanOf(target.get());
    // 640 × 480 fitted into 1920 × 1080: scale 2.25, centred.
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(1 / 2.25), pixman_double_to_fixed(1 / 2.25));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        // The height limits the fit: 1080 / 480 = 2.25 is less than 1920 / 640 = 3. The width
        // becomes 640 * 2.25 = 1440, leaving (1920 - 1440) / 2 = 240 on each side. The transform
        // counts from the source origin given here, so the 240 offset needs no translation in it.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 240, 0, 1440, 1080);
        benchmark::DoNotOptimize(target->GetPixels());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_Glow96Radius10(benchmark::State& state)
{
    TOwned<TImage> source = Picture(96, 96);
    // 96 plus a margin of the radius, 10, on both sides gives 116; the offset 10, 10 passed below
    // matches that margin.
    TOwned<TImage> target = New<TImage>(116, 116, u"", 0);
    for (auto _ : state) {
        CreateGlowImage(source.get(), target.get(), TPoint{10, 10}, 10, 0xC0FFFFFF);
        benchmark::DoNotOptimize(target->GetPixels());
    }
}

// No iteration count is set, so the benchmark library chooses how often each loop runs; the unit
// affects only how times are reported.
BENCHMARK(BM_Ours_BlendOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_BlendOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_BlendOverStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_BlendOverStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_Premultiply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_Premultiply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_ScaledRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_ScaledRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_FittedMode4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_FittedMode4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Glow96Radius10)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "pixman/gdk");
}
