// The window framework's pixel loops beside their peers:
// - DrawImageOp with BlendPixel, 512² over 1920 × 1080, beside pixman OVER on
//   premultiplied data;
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

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A translucent gradient, straight alpha.
TOwned<TImage> Picture(int32_t w, int32_t h)
{
    TOwned<TImage> image = New<TImage>(w, h, u"bench", 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *image->PixelAddress(x, y) =
                MakeColor(static_cast<uint32_t>(x & 255), static_cast<uint32_t>(y & 255), 0x60,
                          static_cast<uint32_t>(64 + (x + y) % 192));
    return image;
}

pixman_image_t* PixmanOf(TImage* image)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image->Width(), image->Height(),
                                    reinterpret_cast<uint32_t*>(image->GetPixels()), image->Width() * 4);
}

void BM_Ours_BlendOver(benchmark::State& state)
{
    TOwned<TImage> target = Picture(kWidth, kHeight);
    TOwned<TImage> source = Picture(512, 512);
    for (auto _ : state) {
        target->DrawImageOp(TPoint{700, 300}, source.get(), BlendPixel);
        benchmark::DoNotOptimize(target->GetPixels());
    }
}

void BM_Peer_BlendOver(benchmark::State& state)
{
    TOwned<TImage> target = New<TImage>(0, 0, u"", 0);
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
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(source->GetPixels()), GDK_COLORSPACE_RGB,
                                 TRUE, 8, kWidth, kHeight, kWidth * 4, nullptr, nullptr);
    for (auto _ : state) {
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
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(target->GetPixels());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_Ours_FittedMode4(benchmark::State& state)
{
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
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 240, 0, 1440, 1080);
        benchmark::DoNotOptimize(target->GetPixels());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_Glow96Radius10(benchmark::State& state)
{
    TOwned<TImage> source = Picture(96, 96);
    TOwned<TImage> target = New<TImage>(116, 116, u"", 0);
    for (auto _ : state) {
        CreateGlowImage(source.get(), target.get(), TPoint{10, 10}, 10, 0xC0FFFFFF);
        benchmark::DoNotOptimize(target->GetPixels());
    }
}

BENCHMARK(BM_Ours_BlendOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_BlendOver)->Unit(benchmark::kMicrosecond);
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
