// The window shape of a 1280 x 800 back buffer with rounded corners (radius
// 8, the rest opaque), made after a full paint pass on a screen without a
// compositing manager: the outer-ring check, then the region of the pixels
// with alpha of 128 or more (FormShape). Beside GDK making the region of
// the pixels more than half opaque of the same buffer, premultiplied as
// cairo needs it (gdk_cairo_region_create_from_surface). A third case
// times the ring check alone on an opaque buffer, the common case of a
// maximized window, for which no region is made. Prints the ratio
// ours / GDK.
#include "CanvoraBenchMain.h"
#include "ui/framework/forms/FormShape.h"
#include "ui/gfx/images/Images.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk/gdk.h>

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 800;
constexpr int32_t kRadius = 8;

// Opaque with the four corners cut round (transparent outside the circle).
TOwned<TImage> RoundedBuffer()
{
    TOwned<TImage> image = New<TImage>(kWidth, kHeight, u"buffer", 0);
    image->Fill(0xFF202428);
    for (int32_t y = 0; y < kRadius; ++y)
        for (int32_t x = 0; x < kRadius; ++x) {
            const int32_t dx = kRadius - x, dy = kRadius - y;
            if (dx * dx + dy * dy <= kRadius * kRadius)
                continue;
            *image->PixelAddress(x, y) = kColorTransparent;
            *image->PixelAddress(kWidth - 1 - x, y) = kColorTransparent;
            *image->PixelAddress(x, kHeight - 1 - y) = kColorTransparent;
            *image->PixelAddress(kWidth - 1 - x, kHeight - 1 - y) = kColorTransparent;
        }
    return image;
}

void BM_Ours_RoundedShape(benchmark::State& state)
{
    TOwned<TImage> buffer = RoundedBuffer();
    for (auto _ : state) {
        bool ring = OuterRingOpaque(buffer.get(), kShapeAlphaThreshold);
        benchmark::DoNotOptimize(ring);
        cairo_region_t* region = BuildAlphaRegion(buffer.get(), kShapeAlphaThreshold);
        benchmark::DoNotOptimize(region);
        cairo_region_destroy(region);
    }
}

void BM_Peer_RoundedShape(benchmark::State& state)
{
    TOwned<TImage> buffer = New<TImage>(0, 0, u"", 0);
    buffer->PremultiplyFrom(RoundedBuffer().get());
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(buffer->GetPixels()),
                                            CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    for (auto _ : state) {
        cairo_region_t* region = gdk_cairo_region_create_from_surface(surface);
        benchmark::DoNotOptimize(region);
        cairo_region_destroy(region);
    }
    cairo_surface_destroy(surface);
}

void BM_OpaqueRingCheck(benchmark::State& state)
{
    TOwned<TImage> buffer = New<TImage>(kWidth, kHeight, u"buffer", 0);
    buffer->Fill(0xFF202428);
    for (auto _ : state) {
        bool ring = OuterRingOpaque(buffer.get(), kShapeAlphaThreshold);
        benchmark::DoNotOptimize(ring);
    }
}

BENCHMARK(BM_Ours_RoundedShape)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_RoundedShape)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpaqueRingCheck)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "GDK");
}
