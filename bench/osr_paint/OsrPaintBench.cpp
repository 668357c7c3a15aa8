// The browser element's off-screen frame path beside its peers, for a view of
// 1280 x 800 in 96-dpi units at 96 and 192 dpi (frames of 1280 x 800 and
// 2560 x 1600 pixels):
// - PaintFull: OnPaint of a whole frame (no dirty rectangles) into the view
//   image, beside memcpy of the same bytes and cairo SOURCE of a surface of
//   the frame onto another;
// - PaintPartial: OnPaint with one dirty rectangle of half the width and
//   height, beside memcpy of its rows and cairo SOURCE clipped to it;
// - DrawOpaque: Draw of an opaque view image into the form's back buffer
//   (a copy), beside cairo SOURCE of the frame onto a surface of the form;
// - DrawBlended: Draw of a frame with a transparent corner and translucent
//   pixels (blended), beside cairo OVER.
// Each run reports MB/s (bytes of the frame or rectangle) and frames/s; at the
// end every pair prints its time ratio ours / peer and the bytes each side
// holds for the frame. Targets: PaintFull at least 0.8 x the memcpy rate
// (time ratio at most 1.25), DrawBlended within 1.5 x cairo's OVER time.
// The element's host window needs a display: run under xvfb-run.
#include "BenchSupport.h"
#include "browser/ChromeControl.h"
#include "tests/ui/framework/FormTestSupport.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kViewWidth = 1280;
constexpr int32_t kViewHeight = 800;
constexpr int32_t kMargin = 16;

int32_t FrameWidth(int32_t dpi)
{
    return kViewWidth * dpi / 96;
}

int32_t FrameHeight(int32_t dpi)
{
    return kViewHeight * dpi / 96;
}

// A page frame: opaque, or translucent with a transparent bottom-left corner
// (premultiplied B, G, R, A as the browser gives it).
std::vector<uint32_t> Frame(int32_t width, int32_t height, bool opaque)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t a = opaque ? 255u : static_cast<uint32_t>(64 + (x + y) % 192);
            const uint32_t v = (static_cast<uint32_t>(x) & 255u) * a / 255u;
            pixels[static_cast<size_t>(y) * width + x] = (a << 24) | (v << 16) | ((0x60 * a / 255u) << 8) | v;
        }
    if (!opaque)
        pixels[static_cast<size_t>(height - 1) * width] = 0;
    return pixels;
}

cef_rect_t PartialRect(int32_t width, int32_t height)
{
    return cef_rect_t{width / 4, height / 4, width / 2, height / 2};
}

// A form at the DPI with one browser element that fills it but for a margin.
struct TOurSetup
{
    TOurSetup(int32_t dpi, bool opaque)
        : Width(FrameWidth(dpi)), Height(FrameHeight(dpi)), Pixels(Frame(Width, Height, opaque))
    {
        Form = New<TForm>(TSkinId{}, nullptr);
        Form->Dpi = dpi;
        const TPoint size{Width + 2 * kMargin, Height + 2 * kMargin};
        Form->SetWindowPlacement(nullptr, &size);
        Form->FormState = fsVisible;
        Control = New<TChromeControl>(Form.get()).release();
        Control->SetBounds(TRect{kMargin, kMargin, kMargin + Width, kMargin + Height});
        Paint({});
    }
    void Paint(const std::vector<cef_rect_t>& rects)
    {
        Control->OnPaint(nullptr, nullptr, PET_VIEW, rects, Pixels.data(), Width, Height);
    }

    int32_t Width, Height;
    std::vector<uint32_t> Pixels;
    TOwned<TForm> Form;
    TChromeControl* Control = nullptr;
};

cairo_surface_t* SurfaceOf(std::vector<uint32_t>& pixels, int32_t width, int32_t height)
{
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                               CAIRO_FORMAT_ARGB32, width, height, width * 4);
}

void Count(benchmark::State& state, int64_t bytes, int64_t held)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["held_bytes"] = static_cast<double>(held);
}

int64_t FrameBytes(int32_t dpi)
{
    return static_cast<int64_t>(FrameWidth(dpi)) * FrameHeight(dpi) * 4;
}

int64_t PartialBytes(int32_t dpi)
{
    const cef_rect_t r = PartialRect(FrameWidth(dpi), FrameHeight(dpi));
    return static_cast<int64_t>(r.width) * r.height * 4;
}

// ---------------------------------------------------------------- OnPaint

void BM_Ours_PaintFull(benchmark::State& state)
{
    const int32_t dpi = static_cast<int32_t>(state.range(0));
    TOurSetup ours(dpi, true);
    for (auto _ : state) {
        ours.Paint({});
        benchmark::DoNotOptimize(ours.Control->ViewImage->GetPixels());
    }
    Count(state, FrameBytes(dpi), FrameBytes(dpi));
}

void BM_Memcpy_PaintFull(benchmark::State& state)
{
    const int32_t dpi = static_cast<int32_t>(state.range(0));
    std::vector<uint32_t> source = Frame(FrameWidth(dpi), FrameHeight(dpi), true);
    std::vector<uint32_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * 4);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    Count(state, FrameBytes(dpi), FrameBytes(dpi));
}

// The timed cairo loop of the peers: paints cr into dst, then frees the
// context and both surfaces.
void PaintUntilDone(benchmark::State& state, cairo_t* cr, cairo_surface_t* dst, cairo_surface_t* src,
                    std::vector<uint32_t>& target)
{
    for (auto _ : state) {
        cairo_paint(cr);
        cairo_surface_flush(dst);
        benchmark::DoNotOptimize(target.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
}

void CairoSource(benchmark::State& state, bool partial)
{
    const int32_t dpi = static_cast<int32_t>(state.range(0));
    const int32_t w = FrameWidth(dpi);
    const int32_t h = FrameHeight(dpi);
    std::vector<uint32_t> source = Frame(w, h, true);
    std::vector<uint32_t> target(source.size());
    cairo_surface_t* src = SurfaceOf(source, w, h);
    cairo_surface_t* dst = SurfaceOf(target, w, h);
    cairo_t* cr = cairo_create(dst);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, src, 0, 0);
    const cef_rect_t r = partial ? PartialRect(w, h) : cef_rect_t{0, 0, w, h};
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    PaintUntilDone(state, cr, dst, src, target);
    Count(state, partial ? PartialBytes(dpi) : FrameBytes(dpi), FrameBytes(dpi));
}

void BM_CairoSource_PaintFull(benchmark::State& state)
{
    CairoSource(state, false);
}

void BM_Ours_PaintPartial(benchmark::State& state)
{
    const int32_t dpi = static_cast<int32_t>(state.range(0));
    TOurSetup ours(dpi, true);
    const std::vector<cef_rect_t> rects{PartialRect(ours.Width, ours.Height)};
    for (auto _ : state) {
        ours.Paint(rects);
        benchmark::DoNotOptimize(ours.Control->ViewImage->GetPixels());
    }
    Count(state, PartialBytes(dpi), FrameBytes(dpi));
}

void BM_Memcpy_PaintPartial(benchmark::State& state)
{
    const int32_t dpi = static_cast<int32_t>(state.range(0));
    const int32_t w = FrameWidth(dpi);
    const int32_t h = FrameHeight(dpi);
    std::vector<uint32_t> source = Frame(w, h, true);
    std::vector<uint32_t> target(source.size());
    const cef_rect_t r = PartialRect(w, h);
    for (auto _ : state) {
        for (int32_t y = r.y; y < r.y + r.height; ++y) {
            const size_t at = static_cast<size_t>(y) * w + r.x;
            std::memcpy(target.data() + at, source.data() + at, static_cast<size_t>(r.width) * 4);
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    Count(state, PartialBytes(dpi), FrameBytes(dpi));
}

void BM_CairoSource_PaintPartial(benchmark::State& state)
{
    CairoSource(state, true);
}

// ---------------------------------------------------------------- Draw

void OurDraw(benchmark::State& state, bool opaque)
{
    const int32_t dpi = static_cast<int32_t>(state.range(0));
    TOurSetup ours(dpi, opaque);
    TImage* buffer = ours.Form->GetBuffer();
    buffer->SetClipToRect(buffer->Bounds());
    // The form's background, painted before its elements (as for cairo).
    buffer->Fill(0xFF336699u);
    for (auto _ : state) {
        ours.Control->Draw();
        benchmark::DoNotOptimize(buffer->GetPixels());
    }
    Count(state, FrameBytes(dpi), FrameBytes(dpi));
}

void CairoDraw(benchmark::State& state, bool opaque)
{
    const int32_t dpi = static_cast<int32_t>(state.range(0));
    const int32_t w = FrameWidth(dpi);
    const int32_t h = FrameHeight(dpi);
    const int32_t fw = w + 2 * kMargin;
    const int32_t fh = h + 2 * kMargin;
    std::vector<uint32_t> source = Frame(w, h, opaque);
    std::vector<uint32_t> target(static_cast<size_t>(fw) * fh, 0xFF336699u);
    cairo_surface_t* src = SurfaceOf(source, w, h);
    cairo_surface_t* dst = SurfaceOf(target, fw, fh);
    cairo_t* cr = cairo_create(dst);
    cairo_set_operator(cr, opaque ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, src, kMargin, kMargin);
    cairo_rectangle(cr, kMargin, kMargin, w, h);
    cairo_clip(cr);
    PaintUntilDone(state, cr, dst, src, target);
    Count(state, FrameBytes(dpi), FrameBytes(dpi));
}

void BM_Ours_DrawOpaque(benchmark::State& state)
{
    OurDraw(state, true);
}

void BM_CairoSource_DrawOpaque(benchmark::State& state)
{
    CairoDraw(state, true);
}

void BM_Ours_DrawBlended(benchmark::State& state)
{
    OurDraw(state, false);
}

void BM_CairoOver_DrawBlended(benchmark::State& state)
{
    CairoDraw(state, false);
}

void Dpis(benchmark::internal::Benchmark* b)
{
    b->Arg(96)->Arg(192)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Ours_PaintFull)->Apply(Dpis);
BENCHMARK(BM_Memcpy_PaintFull)->Apply(Dpis);
BENCHMARK(BM_CairoSource_PaintFull)->Apply(Dpis);
BENCHMARK(BM_Ours_PaintPartial)->Apply(Dpis);
BENCHMARK(BM_Memcpy_PaintPartial)->Apply(Dpis);
BENCHMARK(BM_CairoSource_PaintPartial)->Apply(Dpis);
BENCHMARK(BM_Ours_DrawOpaque)->Apply(Dpis);
BENCHMARK(BM_CairoSource_DrawOpaque)->Apply(Dpis);
BENCHMARK(BM_Ours_DrawBlended)->Apply(Dpis);
BENCHMARK(BM_CairoOver_DrawBlended)->Apply(Dpis);

// Prints, after the table, ours beside each peer of the same case and DPI.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!StandsForItsCase(r))
                continue;
            times_[r.run_name.str()] = r.GetAdjustedRealTime();
            const auto held = r.counters.find("held_bytes");
            if (held != r.counters.end())
                held_[r.run_name.str()] = double(held->second);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, ours] : times_) {
            if (name.rfind("BM_Ours_", 0) != 0)
                continue;
            const std::string rest = name.substr(8); // "PaintFull/96"
            for (const char* peer : {"Memcpy", "CairoSource", "CairoOver"}) {
                const std::string peerName = std::string("BM_") + peer + "_" + rest;
                const auto it = times_.find(peerName);
                if (it == times_.end() || it->second <= 0)
                    continue;
                std::printf("%-20s ours/%-11s time ratio %.2f (rate %.2fx), held bytes %.0f vs %.0f\n",
                            rest.c_str(), peer, ours / it->second, it->second / ours, held_[name],
                            held_[peerName]);
            }
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> held_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    BaseLibraryInit(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        BaseLibraryFinalize();
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    BaseLibraryFinalize();
    return 0;
}
