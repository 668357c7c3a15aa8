// Text of the window framework beside Pango, both on DejaVu Sans 16 px from
// fonts-dejavu-core: a cached and a first-time single-line measure, the
// line breaking of a 2 KB paragraph at 400 px and of an 850-byte mixed
// Russian and English one at 300 px (first time: a paragraph of its own each
// iteration, out of 64, with the font's shaping cache emptied, as Pango lays
// each out anew), and drawing 30 lines into a 400-pixel-wide
// picture with an opaque white background, as text lies on a panel. Each pair
// prints the time ratio ours / Pango at the end, and for the first-time
// measures, the breaking and the drawing also the heap each left taken.
// Long hard lines of 100,000 units broken at 300 px show that breaking costs
// time in proportion to the text: English words holding one Hebrew word,
// English words after a sentence of bare Hebrew words (lines that start
// with a Hebrew word before a long left-to-right rest), Greek words, Hebrew
// words, and digits with punctuation.
#include "BenchFont.h"
#include "BenchHeldBytes.h"
#include "BenchPango.h"
#include "CanvoraBenchMain.h"
#include "base/text/NumberUtil.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPixelSize = 16;
constexpr int32_t kWrapWidth = 400;
constexpr int32_t kDrawnLines = 30;
constexpr char kLine[] = "The quick brown fox jumps over the lazy dog";

TBenchPango& Pango()
{
    static TBenchPango pango(kWrapWidth, 40 * kDrawnLines, kPixelSize);
    return pango;
}

// Distinct paragraphs of about 2 KB, so that no layer keeps a line of one
// for the next: the words of the line in an order of their own each.
constexpr int32_t kParagraphs = 64;

// Paragraphs of at least minBytes made of the words in an order of their own
// each.
std::vector<std::string> MakeParagraphs(const std::vector<const char*>& words, size_t minBytes)
{
    std::vector<std::string> made;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < kParagraphs; ++i) {
        std::string text;
        while (text.size() < minBytes) {
            seed = seed * 1103515245u + 12345u;
            text += words[(seed >> 16) % words.size()];
            text += ' ';
        }
        made.push_back(text);
    }
    return made;
}

const std::vector<std::string>& Paragraphs()
{
    static const std::vector<std::string> paragraphs =
        MakeParagraphs({"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"}, 2048);
    return paragraphs;
}

// Long hard lines of about kLongUnits UTF-16 units, one per iteration out of
// kLongTexts: English words with one Hebrew word at a third of the way,
// bound to the word before it by a no-break space (a line that starts with
// a right-to-left word is measured from the right edge of the whole rest;
// a hard line holding one is not shaped once but fitted line by line), and Greek
// words only, Hebrew words only, and digits and punctuation only (no Latin or
// Cyrillic letter to give the neutral characters a script).
constexpr size_t kLongUnits = 100000;
constexpr int32_t kLongTexts = 4;

std::vector<std::string> MakeLongTexts(const std::vector<const char*>& words, const char* inserted,
                                       const char* leading = "")
{
    std::vector<std::string> made;
    uint32_t seed = 777;
    for (int32_t i = 0; i < kLongTexts; ++i) {
        std::string text = leading;
        bool placed = !inserted;
        while (Utf8ToStr(text).size() < kLongUnits) {
            for (int32_t k = 0; k < 64; ++k) {
                seed = seed * 1103515245u + 12345u;
                text += words[(seed >> 16) % words.size()];
                text += ' ';
            }
            if (!placed && text.size() > kLongUnits / 3) {
                text += inserted;
                text += ' ';
                placed = true;
            }
        }
        made.push_back(text);
    }
    return made;
}

const std::vector<std::string>& LongRightToLeftHoldingLines()
{
    static const std::vector<std::string> texts = MakeLongTexts(
        {"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog,", "12:30"}, "fox\u00A0שלום");
    return texts;
}

// Sixty Hebrew words, ten lines or so at 300 px, joined by plain spaces:
// each of those lines starts with a Hebrew word before the long English
// rest of its hard line.
std::string HebrewSentence()
{
    std::string sentence;
    for (int32_t i = 0; i < 6; ++i)
        sentence += "שלום עולם אבג דהו זחט יכל מנס עפצ קרש ת ";
    sentence.pop_back();
    return sentence;
}

const std::vector<std::string>& LongRightToLeftStartingLines()
{
    static const std::string sentence = HebrewSentence();
    static const std::vector<std::string> texts =
        MakeLongTexts({"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog,", "12:30"},
                      sentence.c_str(), (sentence + ' ').c_str());
    return texts;
}

const std::vector<std::string>& LongGreekLines()
{
    static const std::vector<std::string> texts = MakeLongTexts(
        {"Η", "γρήγορη", "καφέ", "αλεπού", "πηδά", "πάνω", "από", "τον", "τεμπέλη", "σκύλο.", "12:30"},
        nullptr);
    return texts;
}

const std::vector<std::string>& LongHebrewLines()
{
    static const std::vector<std::string> texts =
        MakeLongTexts({"שלום", "עולם,", "אבג", "דהו", "זחט.", "יכל", "מנס", "עפצ", "קרש", "ת"}, nullptr);
    return texts;
}

const std::vector<std::string>& LongDigitLines()
{
    static const std::vector<std::string> texts =
        MakeLongTexts({"12:30", "-", "45.6", "(789)", "[0]", "1,234;", "5%", "$7"}, nullptr);
    return texts;
}

// Russian and English words mixed, about 850 bytes a paragraph.
const std::vector<std::string>& MixedParagraphs()
{
    static const std::vector<std::string> paragraphs =
        MakeParagraphs({"Съешь", "же", "ещё", "этих", "мягких", "французских", "булок,", "да", "выпей",
                        "чаю.", "The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog."},
                       850);
    return paragraphs;
}

// The heap the benchmark's loop left taken, as counter "heapGrowth".
class THeapGrowth
{
public:
    THeapGrowth() : start_(double(MallocHeldBytes())) {}
    void Report(benchmark::State& state) const
    {
        state.counters["heapGrowth"] = double(MallocHeldBytes()) - start_;
    }

private:
    double start_;
};

std::string ThirtyLines(const char* separator)
{
    std::string text;
    for (int32_t i = 0; i < kDrawnLines; ++i)
        text += (i ? separator : "") + std::string(kLine);
    return text;
}

void BM_Ours_MeasureCached(benchmark::State& state)
{
    TDrawingFont* font = BenchOurFont();
    const UnicodeString text = Utf8ToStr(kLine);
    int32_t fitEnd;
    for (auto _ : state)
        benchmark::DoNotOptimize(font->MeasureWidth(text, 10000, fitEnd));
    state.counters["width"] = font->MeasureWidth(text, 10000, fitEnd);
}

void BM_Peer_MeasureCached(benchmark::State& state)
{
    PangoLayout* layout = Pango().layout;
    pango_layout_set_width(layout, -1);
    pango_layout_set_text(layout, kLine, -1);
    int w, h;
    for (auto _ : state) {
        pango_layout_get_pixel_size(layout, &w, &h);
        benchmark::DoNotOptimize(w);
    }
    state.counters["width"] = w;
}

void BM_Ours_MeasureFirst(benchmark::State& state)
{
    TDrawingFont* font = BenchOurFont();
    int32_t fitEnd;
    int64_t n = 0;
    const THeapGrowth heap;
    for (auto _ : state) {
        const UnicodeString text = Utf8ToStr(kLine) + IntToStr(int32_t(n++));
        benchmark::DoNotOptimize(font->MeasureWidth(text, 10000, fitEnd));
    }
    heap.Report(state);
}

void BM_Peer_MeasureFirst(benchmark::State& state)
{
    PangoLayout* layout = Pango().layout;
    pango_layout_set_width(layout, -1);
    int64_t n = 0;
    int w, h;
    const THeapGrowth heap;
    for (auto _ : state) {
        const std::string text = kLine + std::to_string(n++);
        pango_layout_set_text(layout, text.c_str(), -1);
        pango_layout_get_pixel_size(layout, &w, &h);
        benchmark::DoNotOptimize(w);
    }
    heap.Report(state);
}

void OursBreak(benchmark::State& state, const std::vector<std::string>& paragraphs, int32_t width)
{
    TDrawingFont* font = BenchOurFont();
    std::vector<UnicodeString> texts;
    for (const std::string& p : paragraphs)
        texts.push_back(Utf8ToStr(p));
    int32_t fitEnd;
    bool wordSplit;
    TPoint size;
    size_t n = 0;
    const THeapGrowth heap;
    for (auto _ : state) {
        font->BlobCaches()->FreeAll();
        size = font->BreakLines(texts[n++ % texts.size()], width, 100000, fitEnd, wordSplit, true, nullptr);
        benchmark::DoNotOptimize(size);
    }
    state.counters["height"] = size.Y;
    heap.Report(state);
}

void PeerBreak(benchmark::State& state, const std::vector<std::string>& paragraphs, int32_t width)
{
    PangoLayout* layout = Pango().layout;
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    int w, h;
    size_t n = 0;
    const THeapGrowth heap;
    for (auto _ : state) {
        pango_layout_set_text(layout, paragraphs[n++ % paragraphs.size()].c_str(), -1);
        pango_layout_get_pixel_size(layout, &w, &h);
        benchmark::DoNotOptimize(h);
    }
    state.counters["height"] = h;
    heap.Report(state);
}

void BM_Ours_BreakLines(benchmark::State& state)
{
    OursBreak(state, Paragraphs(), kWrapWidth);
}

void BM_Peer_BreakLines(benchmark::State& state)
{
    PeerBreak(state, Paragraphs(), kWrapWidth);
}

void BM_Ours_BreakMixed300(benchmark::State& state)
{
    OursBreak(state, MixedParagraphs(), 300);
}

void BM_Peer_BreakMixed300(benchmark::State& state)
{
    PeerBreak(state, MixedParagraphs(), 300);
}

void BM_Ours_BreakLongRtlLine300(benchmark::State& state)
{
    OursBreak(state, LongRightToLeftHoldingLines(), 300);
}

void BM_Peer_BreakLongRtlLine300(benchmark::State& state)
{
    PeerBreak(state, LongRightToLeftHoldingLines(), 300);
}

void BM_Ours_BreakLongRtlStart300(benchmark::State& state)
{
    OursBreak(state, LongRightToLeftStartingLines(), 300);
}

void BM_Peer_BreakLongRtlStart300(benchmark::State& state)
{
    PeerBreak(state, LongRightToLeftStartingLines(), 300);
}

void BM_Ours_BreakLongGreek300(benchmark::State& state)
{
    OursBreak(state, LongGreekLines(), 300);
}

void BM_Peer_BreakLongGreek300(benchmark::State& state)
{
    PeerBreak(state, LongGreekLines(), 300);
}

void BM_Ours_BreakLongHebrew300(benchmark::State& state)
{
    OursBreak(state, LongHebrewLines(), 300);
}

void BM_Peer_BreakLongHebrew300(benchmark::State& state)
{
    PeerBreak(state, LongHebrewLines(), 300);
}

void BM_Ours_BreakLongDigits300(benchmark::State& state)
{
    OursBreak(state, LongDigitLines(), 300);
}

void BM_Peer_BreakLongDigits300(benchmark::State& state)
{
    PeerBreak(state, LongDigitLines(), 300);
}

void BM_Ours_DrawText30Lines(benchmark::State& state)
{
    TDrawingFont* font = BenchOurFont();
    const UnicodeString text = Utf8ToStr(ThirtyLines("\r"));
    TOwned<TImage> image = New<TImage>(kWrapWidth, 40 * kDrawnLines, u"", 0);
    for (int32_t y = 0; y < image->Height(); ++y)
        for (int32_t x = 0; x < image->Width(); ++x)
            *image->PixelAddress(x, y) = 0xFFFFFFFFu;
    const TRect rect{0, 0, kWrapWidth, 40 * kDrawnLines};
    const THeapGrowth heap;
    for (auto _ : state)
        font->DrawText(image.get(), rect, 0xFF203040u, text, 0);
    heap.Report(state);
}

void BM_Peer_DrawText30Lines(benchmark::State& state)
{
    TBenchPango& pango = Pango();
    const std::string text = ThirtyLines("\n");
    pango_layout_set_width(pango.layout, kWrapWidth * PANGO_SCALE);
    pango_layout_set_text(pango.layout, text.c_str(), -1);
    cairo_set_source_rgb(pango.cr, 1.0, 1.0, 1.0);
    cairo_paint(pango.cr);
    cairo_set_source_rgba(pango.cr, 0.19, 0.13, 0.25, 1.0);
    const THeapGrowth heap;
    for (auto _ : state) {
        cairo_move_to(pango.cr, 0, 0);
        pango_cairo_show_layout(pango.cr, pango.layout);
        cairo_surface_flush(pango.surface);
    }
    heap.Report(state);
}

BENCHMARK(BM_Ours_MeasureCached);
BENCHMARK(BM_Peer_MeasureCached);
BENCHMARK(BM_Ours_MeasureFirst);
BENCHMARK(BM_Peer_MeasureFirst);
BENCHMARK(BM_Ours_BreakLines);
BENCHMARK(BM_Peer_BreakLines);
BENCHMARK(BM_Ours_BreakMixed300);
BENCHMARK(BM_Peer_BreakMixed300);
BENCHMARK(BM_Ours_BreakLongRtlLine300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_BreakLongRtlLine300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BreakLongRtlStart300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_BreakLongRtlStart300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BreakLongGreek300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_BreakLongGreek300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BreakLongHebrew300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_BreakLongHebrew300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BreakLongDigits300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_BreakLongDigits300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DrawText30Lines);
BENCHMARK(BM_Peer_DrawText30Lines);

} // namespace

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "pango");
}
