// The edit's hit test (the column nearest to a pixel, as PosFromPoint asks
// it) and caret position (the width of a prefix, as CaretPixelX asks it) on
// single lines of 100, 1,000 and 10,000 characters (first also at the
// single-line limit, a pasted text cut there), beside Pango's
// pango_layout_xy_to_index and pango_layout_index_to_pos, both on DejaVu
// Sans 16 px from fonts-dejavu-core. "Steady": the line was measured before
// (the edit keeps its widths, Pango its layout); "First": a line of its own
// each iteration, out of 16, with both sides starting afresh. The point and
// the caret lie at three quarters of the line. "Script": a first click and
// caret on lines of 4,000 and 16,000 characters of CJK ideographs (second
// argument 0), of Hebrew words with Latin ones between (1; both from one
// shaping) and of 16,000 of Arabic ones (2; joined letters: the few
// prefixes the bisection settles on are measured on their own), each
// iteration on another of 16 lines. Prints ours / Pango per pair.
#include "BenchFont.h"
#include "BenchPango.h"
#include "BenchWords.h"
#include "CanvoraBenchMain.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/text/Edit.h"
#include "ui/widgets/text/EditLineMeasure.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kPixelSize = 16;
constexpr int kVariants = 16;

TBenchPango& Pango()
{
    static TBenchPango pango(16, 16, kPixelSize);
    return pango;
}

struct TLine
{
    std::string Utf8;
    UnicodeString Text;
};

const std::vector<TLine>& Lines(int64_t length)
{
    static std::vector<std::vector<TLine>> byLength(4);
    std::vector<TLine>& lines = byLength[length == 100 ? 0 : length == 1000 ? 1 : length == 10000 ? 2 : 3];
    if (lines.empty())
        for (int i = 0; i < kVariants; ++i) {
            const std::string utf8 = BenchWords(length, 12345u + uint32_t(i));
            lines.push_back(TLine{utf8, Utf8ToStr(utf8)});
        }
    return lines;
}

// Ours: the column at x and the caret's pixel.
void OurHit(TEditLineMeasure& measure, const UnicodeString& text, int32_t x, int32_t caret)
{
    TDrawingFont* font = BenchOurFont();
    benchmark::DoNotOptimize(measure.ColumnAtX(font, text, x));
    benchmark::DoNotOptimize(measure.PrefixWidth(font, text, caret));
}

// Pango: the index at x and the caret's position.
void PeerHit(PangoLayout* layout, int x, int caret)
{
    int index = 0, trailing = 0;
    benchmark::DoNotOptimize(pango_layout_xy_to_index(layout, x, 0, &index, &trailing));
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, caret, &pos);
    benchmark::DoNotOptimize(pos.x);
}

// Lays the line out in Pango's layout; x and caret at three quarters.
void PeerPoints(PangoLayout* layout, const std::string& utf8, int& x, int& caret)
{
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    x = width * 3 / 4 * PANGO_SCALE;
    caret = int(utf8.size()) * 3 / 4;
}

int32_t OurWidth(const UnicodeString& text)
{
    int32_t fitEnd = 0;
    return BenchOurFont()->MeasureWidth(text, 1000000, fitEnd);
}

void BM_Ours_HitSteady(benchmark::State& state)
{
    const TLine& line = Lines(state.range(0))[0];
    TEditLineMeasure measure;
    const int32_t x = OurWidth(line.Text) * 3 / 4;
    const int32_t caret = int32_t(line.Text.size()) * 3 / 4;
    for (auto _ : state)
        OurHit(measure, line.Text, x, caret);
}

void BM_Peer_HitSteady(benchmark::State& state)
{
    const TLine& line = Lines(state.range(0))[0];
    PangoLayout* layout = Pango().layout;
    int x = 0, caret = 0;
    PeerPoints(layout, line.Utf8, x, caret);
    for (auto _ : state)
        PeerHit(layout, x, caret);
}

void BM_Ours_HitFirst(benchmark::State& state)
{
    const std::vector<TLine>& lines = Lines(state.range(0));
    TDrawingFont* font = BenchOurFont();
    const int32_t x = OurWidth(lines[0].Text) * 3 / 4;
    const int32_t caret = int32_t(lines[0].Text.size()) * 3 / 4;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        font->BlobCaches()->FreeAll();
        TEditLineMeasure measure;
        const TLine& line = lines[size_t(i++ % kVariants)];
        state.ResumeTiming();
        OurHit(measure, line.Text, x, caret);
    }
}

void BM_Peer_HitFirst(benchmark::State& state)
{
    const std::vector<TLine>& lines = Lines(state.range(0));
    PangoLayout* layout = Pango().layout;
    int x = 0, caret = 0;
    PeerPoints(layout, lines[0].Utf8, x, caret);
    int i = 0;
    for (auto _ : state) {
        const TLine& line = lines[size_t(i++ % kVariants)];
        pango_layout_set_text(layout, line.Utf8.c_str(), int(line.Utf8.size()));
        PeerHit(layout, x, caret);
    }
}

// The scripts of the "Script" lines.
enum TScript : int64_t {
    scIdeographs,
    scHebrew,
    scArabic,
};

// Ideographs (cycling through 500 of them), or Hebrew or Arabic words with a
// Latin word after every third, exactly length UTF-16 units long; each
// variant starts elsewhere in the cycle (another text, so that no shaping
// cache answers).
TLine ScriptLine(int64_t length, int64_t script, int variant)
{
    UnicodeString text;
    for (int64_t k = variant; int64_t(text.size()) < length; ++k) {
        if (script == scIdeographs)
            text += char16_t(0x4E00 + k % 500);
        else if (k % 4 == 3)
            text += u"word ";
        else if (script == scHebrew)
            text += u"\u05E9\u05DC\u05D5\u05DD ";
        else
            text += u"\u0633\u0644\u0627\u0645 ";
    }
    text.resize(size_t(length));
    return TLine{StrToUtf8(text), text};
}

std::vector<TLine> ScriptLines(int64_t length, int64_t script)
{
    std::vector<TLine> lines;
    for (int i = 0; i < kVariants; ++i)
        lines.push_back(ScriptLine(length, script, i));
    return lines;
}

void BM_Ours_Script(benchmark::State& state)
{
    const std::vector<TLine> lines = ScriptLines(state.range(0), state.range(1));
    TDrawingFont* font = BenchOurFont();
    const int32_t x = OurWidth(lines[0].Text) * 3 / 4;
    const int32_t caret = int32_t(lines[0].Text.size()) * 3 / 4;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        font->BlobCaches()->FreeAll();
        TEditLineMeasure measure;
        const TLine& line = lines[size_t(i++ % kVariants)];
        state.ResumeTiming();
        OurHit(measure, line.Text, x, caret);
    }
}

void BM_Peer_Script(benchmark::State& state)
{
    const std::vector<TLine> lines = ScriptLines(state.range(0), state.range(1));
    PangoLayout* layout = Pango().layout;
    int x = 0, caret = 0;
    PeerPoints(layout, lines[0].Utf8, x, caret);
    int i = 0;
    for (auto _ : state) {
        // A layout of its own each time, as ours starts afresh.
        const TLine& line = lines[size_t(i++ % kVariants)];
        pango_layout_set_text(layout, "", 0);
        pango_layout_set_text(layout, line.Utf8.c_str(), int(line.Utf8.size()));
        PeerHit(layout, x, caret);
    }
}

} // namespace

BENCHMARK(BM_Ours_Script)
    ->Args({4000, scIdeographs})
    ->Args({16000, scIdeographs})
    ->Args({4000, scHebrew})
    ->Args({16000, scHebrew})
    ->Args({16000, scArabic})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Script)
    ->Args({4000, scIdeographs})
    ->Args({16000, scIdeographs})
    ->Args({4000, scHebrew})
    ->Args({16000, scHebrew})
    ->Args({16000, scArabic})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_HitSteady)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Peer_HitSteady)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Ours_HitFirst)->Arg(100)->Arg(1000)->Arg(10000)->Arg(kSingleLineMaxLength);
BENCHMARK(BM_Peer_HitFirst)->Arg(100)->Arg(1000)->Arg(10000)->Arg(kSingleLineMaxLength);

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "pango");
}
