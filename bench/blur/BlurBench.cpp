// The main window's blurred backdrop (TBlurBackground, 970 x 90 at 96 dpi,
// radius 6) drawn into a back buffer, beside ImageMagick's mean statistic
// 13 x 13 (StatisticImage with MeanStatistic) over the same pixels in the
// same process:
// - "Uncached": the pixels under the backdrop changed since the last draw
//   (one pixel of the first row flips between draws), so the draw compares,
//   keeps the source, blurs and keeps the result;
// - "Cached": the same pixels again, so the draw compares and copies the
//   kept result back.
// The peer averages the pixels the blur reads (the backdrop widened by the
// radius: 982 x 102) into a new image, with one thread (the blur has one).
// Between draws the buffer's pixels are put back outside the timing, as the
// form's paint pass puts the page back under the backdrop.
// Each pair prints the time ratio ours / peer at the end.
#include "BenchRatio.h"
#include "BenchSupport.h"
#include "ElementTestRoot.h"
#include "app/Decoration.h"

#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kBufferWidth = 1100;
constexpr int32_t kBufferHeight = 160;
const TRect kBackdrop{65, 29, 65 + 970, 29 + 90};
constexpr int32_t kRadius = 6;

// A page-like picture: smooth colours with noise, every 64th pixel
// transparent.
std::vector<TBGRAColor> PagePixels()
{
    std::vector<TBGRAColor> pixels(static_cast<size_t>(kBufferWidth * kBufferHeight));
    uint32_t state = 12345;
    for (int32_t y = 0; y < kBufferHeight; ++y)
        for (int32_t x = 0; x < kBufferWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t noise = state >> 27;
            const uint32_t alpha = (state >> 20 & 63) == 0 ? 0 : 255;
            pixels[static_cast<size_t>(y * kBufferWidth + x)] =
                MakeColor((x / 4 + noise) & 255, (y * 2 + noise) & 255, (x + y + noise) & 255, alpha);
        }
    return pixels;
}

struct TOurBackdrop
{
    TOurBackdrop() : Page(PagePixels())
    {
        Root = New<qs_test::TTestRoot>(kBufferWidth, kBufferHeight);
        Blur = New<TBlurBackground>(Root.get()).release();
        Blur->SetBounds(kBackdrop);
        Blur->SetBlurRadius(kRadius);
    }
    void PutPageBack()
    {
        std::memcpy(Root->Buffer->GetPixels(), Page.data(), Page.size() * sizeof(TBGRAColor));
    }
    void Draw()
    {
        Root->Buffer->SetClipToRect(Root->Buffer->Bounds());
        Blur->Draw();
    }

    std::vector<TBGRAColor> Page;
    TOwned<qs_test::TTestRoot> Root;
    TBlurBackground* Blur = nullptr;
};

void BM_Ours_Uncached(benchmark::State& state)
{
    TOurBackdrop ours;
    // A pixel the blur reads, in the first row it compares.
    TBGRAColor& flip =
        ours.Page[static_cast<size_t>((kBackdrop.Top - kRadius) * kBufferWidth + kBackdrop.Left)];
    for (auto _ : state) {
        state.PauseTiming();
        flip ^= 0x00010101;
        ours.PutPageBack();
        state.ResumeTiming();
        ours.Draw();
        benchmark::DoNotOptimize(ours.Root->Buffer->GetPixels());
    }
    if (ours.Blur->BlurCount() < static_cast<int32_t>(state.iterations()))
        state.SkipWithError("a draw used the cache");
}

void BM_Ours_Cached(benchmark::State& state)
{
    TOurBackdrop ours;
    ours.PutPageBack();
    ours.Draw();
    for (auto _ : state) {
        state.PauseTiming();
        ours.PutPageBack();
        state.ResumeTiming();
        ours.Draw();
        benchmark::DoNotOptimize(ours.Root->Buffer->GetPixels());
    }
    if (ours.Blur->BlurCount() != 1)
        state.SkipWithError("a draw blurred again");
}

void BM_Peer_Mean13(benchmark::State& state)
{
    const std::vector<TBGRAColor> page = PagePixels();
    const int32_t left = kBackdrop.Left - kRadius;
    const int32_t top = kBackdrop.Top - kRadius;
    const int32_t w = kBackdrop.Right - kBackdrop.Left + 2 * kRadius;
    const int32_t h = kBackdrop.Bottom - kBackdrop.Top + 2 * kRadius;
    std::vector<TBGRAColor> area(static_cast<size_t>(w * h));
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&area[static_cast<size_t>(y * w)],
                    &page[static_cast<size_t>((top + y) * kBufferWidth + left)],
                    static_cast<size_t>(w) * sizeof(TBGRAColor));
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image = ConstituteImage(static_cast<size_t>(w), static_cast<size_t>(h), "BGRA", CharPixel,
                                   area.data(), exception);
    if (!image) {
        state.SkipWithError("ConstituteImage failed");
        DestroyExceptionInfo(exception);
        return;
    }
    for (auto _ : state) {
        Image* mean = StatisticImage(image, MeanStatistic, 2 * kRadius + 1, 2 * kRadius + 1, exception);
        benchmark::DoNotOptimize(mean);
        if (mean)
            DestroyImage(mean);
    }
    DestroyImage(image);
    DestroyExceptionInfo(exception);
}

} // namespace

BENCHMARK(BM_Ours_Uncached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_Cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_Mean13)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    MagickCoreGenesis(argv[0], MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);
    AddBenchRatio("uncached backdrop 970x90 R6", "BM_Ours_Uncached", "BM_Peer_Mean13",
                  "MagickCore mean 13x13, 1 thread");
    AddBenchRatio("cached backdrop 970x90 R6", "BM_Ours_Cached", "BM_Peer_Mean13",
                  "MagickCore mean 13x13, 1 thread");
    const int result = RunBenchmarksWithBaseLibrary(argc, argv);
    MagickCoreTerminus();
    return result;
}
