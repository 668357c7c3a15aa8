// The waiting spinner's work per animation frame (app/GameIconPanel): the
// saved 32 x 32 background copied back into a 1280 x 720 back buffer, then
// one 66 x 66 frame scaled to 32 x 32 with sampling mode 2 and blended over
// the square; beside cairo doing the same (a SOURCE paint of the saved
// square, then the frame scaled bilinearly and painted OVER), on
// premultiplied data as cairo needs it. Prints the time ratio ours / cairo.
#include "CanvoraBenchMain.h"
#include "ui/gfx/images/Images.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

namespace {

constexpr int32_t kBufferWidth = 1280;
constexpr int32_t kBufferHeight = 720;
constexpr int32_t kFrame = 66;
constexpr int32_t kSquare = 32;
constexpr int32_t kX = 600;
constexpr int32_t kY = 340;
// The spinner's sampling mode.
constexpr int32_t kSampling = 2;

// A ring of translucent dots on transparent, straight alpha.
TOwned<TImage> Frame()
{
    TOwned<TImage> image = New<TImage>(kFrame, kFrame, u"spinner", 0);
    for (int32_t y = 0; y < kFrame; ++y)
        for (int32_t x = 0; x < kFrame; ++x) {
            const int32_t dx = x - kFrame / 2, dy = y - kFrame / 2;
            const int32_t r2 = dx * dx + dy * dy;
            const uint32_t alpha =
                r2 > 18 * 18 && r2 < 30 * 30 ? static_cast<uint32_t>(80 + (x * 5) % 175) : 0;
            *image->PixelAddress(x, y) = MakeColor(0x30, 0x90, 0xE0, alpha);
        }
    return image;
}

TOwned<TImage> Buffer()
{
    TOwned<TImage> image = New<TImage>(kBufferWidth, kBufferHeight, u"buffer", 0);
    image->Fill(0xFF202428);
    return image;
}

void BM_Ours_SpinnerFrame(benchmark::State& state)
{
    TOwned<TImage> buffer = Buffer();
    TOwned<TImage> frame = Frame();
    TOwned<TImage> saved = New<TImage>(0, 0, u"", 0);
    const TRect square{kX, kY, kX + kSquare, kY + kSquare};
    saved->CropFrom(buffer.get(), square);
    TOwned<TImage> scaled = New<TImage>(kSquare, kSquare, u"", 0);
    for (auto _ : state) {
        buffer->DrawImageMode(TPoint{kX, kY}, saved.get(), 0);
        scaled->ScaleFrom(frame.get(), kSampling);
        buffer->DrawImageOp(TPoint{kX, kY}, scaled.get(), BlendPixel);
        benchmark::DoNotOptimize(buffer->GetPixels());
    }
}

cairo_surface_t* SurfaceOf(TImage* premultiplied)
{
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(premultiplied->GetPixels()),
                                               CAIRO_FORMAT_ARGB32, premultiplied->Width(),
                                               premultiplied->Height(), premultiplied->Width() * 4);
}

void BM_Peer_SpinnerFrame(benchmark::State& state)
{
    TOwned<TImage> buffer = Buffer();
    TOwned<TImage> frame = New<TImage>(0, 0, u"", 0);
    frame->PremultiplyFrom(Frame().get());
    TOwned<TImage> saved = New<TImage>(0, 0, u"", 0);
    saved->CropFrom(buffer.get(), TRect{kX, kY, kX + kSquare, kY + kSquare});
    cairo_surface_t* target = SurfaceOf(buffer.get());
    cairo_surface_t* source = SurfaceOf(frame.get());
    cairo_surface_t* background = SurfaceOf(saved.get());
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, background, kX, kY);
        cairo_rectangle(cr, kX, kY, kSquare, kSquare);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_translate(cr, kX, kY);
        cairo_scale(cr, double(kSquare) / kFrame, double(kSquare) / kFrame);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(buffer->GetPixels());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(background);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
}

BENCHMARK(BM_Ours_SpinnerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_SpinnerFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "cairo");
}
