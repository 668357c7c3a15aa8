// The multi-line edit's wrap (TEditWrap, the cuts a rewrap stores) of texts
// of 4 KB and 100 KB in paragraphs of 400 characters of words (second
// argument; "First" also 100 KB in one paragraph), 300 pixels wide, beside Pango wrapping the same paragraphs
// by words (pango_layout_get_line_count), both on DejaVu Sans 16 px from fonts-dejavu-core. "First": every
// paragraph wrapped afresh (ours with empty caches; Pango lays the whole text out), on one of 8 texts in
// turn. "Change": one paragraph changed and the text wrapped again (ours looks every paragraph up and wraps
// the changed one; Pango lays out that paragraph alone, as an editor that keeps the layout of each unchanged
// paragraph does). Prints ours / Pango per pair.
#include "BenchFont.h"
#include "BenchPango.h"
#include "BenchWords.h"
#include "CanvoraBenchMain.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/text/EditWrap.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPixelSize = 16;
constexpr int32_t kWidth = 300;
// "First" cycles through texts of their own, so that no shaping cache
// answers.
constexpr int kVariants = 8;

TBenchPango& Pango()
{
    static TBenchPango pango(16, 16, kPixelSize);
    static const bool wrapped = [] {
        pango_layout_set_width(pango.layout, kWidth * PANGO_SCALE);
        pango_layout_set_wrap(pango.layout, PANGO_WRAP_WORD_CHAR);
        return true;
    }();
    (void)wrapped;
    return pango;
}

struct TText
{
    std::vector<UnicodeString> Paragraphs;
    std::vector<std::string> Utf8Paragraphs;
    std::string Utf8; // the paragraphs joined by line feeds
};

// Paragraphs of paragraphLength characters (the last may be shorter), bytes
// in all.
TText MakeText(int64_t bytes, int64_t paragraphLength, uint32_t variant = 0)
{
    TText text;
    for (uint32_t k = 0; int64_t(text.Utf8.size()) < bytes; ++k) {
        const int64_t length = std::min<int64_t>(paragraphLength, bytes - int64_t(text.Utf8.size()));
        const std::string paragraph = BenchWords(length, 777u + k + variant * 100003u);
        text.Utf8 += (k ? "\n" : "") + paragraph;
        text.Utf8Paragraphs.push_back(paragraph);
        text.Paragraphs.push_back(Utf8ToStr(paragraph));
    }
    return text;
}

int32_t OurLines(TEditWrap& wrap, const std::vector<UnicodeString>& paragraphs)
{
    wrap.BeginRewrap(BenchOurFont(), kWidth);
    int32_t lines = 0;
    for (const UnicodeString& paragraph : paragraphs)
        lines += int32_t(wrap.Pieces(paragraph).size());
    return lines;
}

int PangoLines(const std::string& utf8)
{
    PangoLayout* layout = Pango().layout;
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    return pango_layout_get_line_count(layout);
}

std::vector<TText> MakeTexts(int64_t bytes, int64_t paragraphLength)
{
    std::vector<TText> texts;
    for (int i = 0; i < kVariants; ++i)
        texts.push_back(MakeText(bytes, paragraphLength, uint32_t(i)));
    return texts;
}

void BM_Ours_First(benchmark::State& state)
{
    const std::vector<TText> texts = MakeTexts(state.range(0), state.range(1));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchOurFont()->BlobCaches()->FreeAll();
        TEditWrap wrap;
        const TText& text = texts[size_t(i++ % kVariants)];
        state.ResumeTiming();
        benchmark::DoNotOptimize(OurLines(wrap, text.Paragraphs));
    }
}

void BM_Peer_First(benchmark::State& state)
{
    const std::vector<TText> texts = MakeTexts(state.range(0), state.range(1));
    int i = 0;
    for (auto _ : state) {
        const TText& text = texts[size_t(i++ % kVariants)];
        pango_layout_set_text(Pango().layout, "", 0);
        benchmark::DoNotOptimize(PangoLines(text.Utf8));
    }
}

void BM_Ours_Change(benchmark::State& state)
{
    TText text = MakeText(state.range(0), state.range(1));
    TEditWrap wrap;
    OurLines(wrap, text.Paragraphs);
    UnicodeString& changed = text.Paragraphs[text.Paragraphs.size() / 2];
    int i = 0;
    for (auto _ : state) {
        // Another letter each time: a text the wrap has not seen.
        changed[10] = char16_t(u'a' + i++ % 26);
        benchmark::DoNotOptimize(OurLines(wrap, text.Paragraphs));
    }
}

void BM_Peer_Change(benchmark::State& state)
{
    TText text = MakeText(state.range(0), state.range(1));
    std::string& changed = text.Utf8Paragraphs[text.Utf8Paragraphs.size() / 2];
    int i = 0;
    for (auto _ : state) {
        changed[10] = char('a' + i++ % 26);
        pango_layout_set_text(Pango().layout, "", 0);
        benchmark::DoNotOptimize(PangoLines(changed));
    }
}

} // namespace

BENCHMARK(BM_Ours_First)
    ->Args({4000, 400})
    ->Args({100000, 400})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_First)
    ->Args({4000, 400})
    ->Args({100000, 400})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Change)->Args({4000, 400})->Args({100000, 400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Change)->Args({4000, 400})->Args({100000, 400})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "pango");
}
