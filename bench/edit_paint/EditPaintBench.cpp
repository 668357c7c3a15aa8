// The repaint of a single-line edit 300 x 30 pixels holding a line of
// 'abcdefghij' repeated (first argument: 262,144 characters, the longest a
// single-line edit keeps, as a paste leaves it; 30, a line as typed), scrolled
// so that its end shows at the right as after the paste: ours as the edit's
// paint draws it (the line copied out of the edit, the picture cleared, then
// TDrawingFont::DrawText with the edit's single-line format into a rectangle
// moved left by the scroll), beside Pango (a PangoLayout holding the same text,
// the surface cleared, then pango_cairo_show_layout into a cairo image surface
// of the same size, moved so that its end shows). Both on DejaVu Sans 16 px
// from fonts-dejavu-core, with the line laid out once before (the edit keeps
// its shaping, Pango its layout). Prints ours / Pango per pair, and the heap
// each side took for the line and kept through its repaints ("heapGrowth":
// the edit's copy of the line, the shaping kept, the glyphs; Pango's text
// and layout).
#include "BenchFont.h"
#include "BenchHeldBytes.h"
#include "BenchPango.h"
#include "CanvoraBenchMain.h"
#include "base/text/Utf.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/text/Edit.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr int32_t kPixelSize = 16;
constexpr int32_t kEditWidth = 300, kEditHeight = 30;
// The edit's text padding, and the room it leaves after the caret at the end.
constexpr int32_t kPadding = 4, kCaretRoom = 1;
constexpr int64_t kShortLine = 30;

TBenchPango& Pango()
{
    static TBenchPango pango(kEditWidth, kEditHeight, kPixelSize);
    return pango;
}

// The heap a side took for a line and kept through its repaints: measured
// over a case's first run, since the later runs find the shaping or the
// layout made, and given again for each run.
double LineHeap(const std::string& side, int64_t length, int64_t start)
{
    static std::map<std::pair<std::string, int64_t>, double> kept;
    return kept.try_emplace({side, length}, double(MallocHeldBytes() - start)).first->second;
}

std::string Line(int64_t length)
{
    std::string line(size_t(length), ' ');
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = char('a' + i % 10);
    return line;
}

void BM_Ours_Repaint(benchmark::State& state)
{
    TDrawingFont* font = BenchOurFont();
    // The picture stands for the form's back buffer, made before the line
    // (Pango's surface is too).
    TOwned<TImage> image = New<TImage>(kEditWidth, kEditHeight, u"", 0);
    const int64_t heapStart = MallocHeldBytes();
    const UnicodeString stored = Utf8ToStr(Line(state.range(0)));
    const TTextDrawFormat format =
        TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignVCenter);
    int32_t fitEnd = 0;
    const int32_t width = font->MeasureWidth(stored, kNoMeasureLimit, fitEnd);
    // The edit's ScrollX with the caret at the end: negative for a long line.
    const TRect area{kPadding, 0, kEditWidth - kPadding, kEditHeight};
    const int32_t scrollX = std::min(0, (area.Right - area.Left) - kCaretRoom - width);
    const TRect rect{area.Left + scrollX, area.Top, area.Right - scrollX, area.Bottom};
    font->DrawText(image.get(), rect, 0xFF203040u, stored, format);
    for (auto _ : state) {
        const UnicodeString line = stored; // the edit's GetLine
        image->Fill(0);
        font->DrawText(image.get(), rect, 0xFF203040u, line, format);
        benchmark::DoNotOptimize(image->GetPixel(kEditWidth - kPadding - 4, kEditHeight / 2));
    }
    state.counters["heapGrowth"] = LineHeap("ours", state.range(0), heapStart);
}

void BM_Peer_Repaint(benchmark::State& state)
{
    TBenchPango& pango = Pango();
    pango_layout_set_text(pango.layout, "", 0);
    const int64_t heapStart = MallocHeldBytes();
    const std::string line = Line(state.range(0));
    pango_layout_set_width(pango.layout, -1);
    pango_layout_set_text(pango.layout, line.c_str(), int(line.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(pango.layout, &width, &height);
    const int x = std::min(kPadding, kEditWidth - kPadding - kCaretRoom - width);
    const int y = (kEditHeight - height) / 2;
    const auto paint = [&] {
        cairo_set_operator(pango.cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(pango.cr);
        cairo_set_operator(pango.cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(pango.cr, 0.19, 0.13, 0.25, 1.0);
        cairo_move_to(pango.cr, x, y);
        pango_cairo_show_layout(pango.cr, pango.layout);
        cairo_surface_flush(pango.surface);
    };
    paint();
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(cairo_image_surface_get_data(pango.surface));
    }
    state.counters["heapGrowth"] = LineHeap("pango", state.range(0), heapStart);
}

} // namespace

BENCHMARK(BM_Ours_Repaint)->Arg(kSingleLineMaxLength)->Arg(kShortLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_Repaint)->Arg(kSingleLineMaxLength)->Arg(kShortLine)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "pango");
}
