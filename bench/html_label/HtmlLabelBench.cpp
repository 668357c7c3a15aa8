// An HTML label setting its markup and laying out its rows, beside Pango
// setting the same markup on a layout of the same width and laying it out
// (pango_layout_set_markup, then pango_layout_get_pixel_size), both in
// DejaVu Sans 16 px from fonts-dejavu-core, 300 pixels wide. "Words": 10,
// 30 and 100 KB of words in one run. "Word": one word of 10,000 and 30,000
// letters, broken wherever a row is full. "RightToLeftStart": a Hebrew
// word before 10, 30 and 100 KB of English words (the first row fits its
// own text, the rest as "Words"). "Marks", "Emoji", "Arabic" and "Mixed":
// 100 KB of words of letters with two combining marks each, of emoji
// sequences (joined families, skin tones, flags), of Arabic, and of Hebrew
// words between English ones. "ArabicRun", "EmojiRun" and "MarksRun": 100 KB
// and 1 MB of Arabic letters without a blank, of emoji sequences without a
// blank, and of one letter with combining marks after it (ours at both
// sizes, to show that the time grows with the length; Pango at 100 KB only:
// its time grows with the square of such a run's length, minutes a pass at
// 1 MB, and at 1 MB it leaves the emoji run in one row). In "Emoji" and
// "EmojiRun" Pango's rows are wider by the ratio of its width of the text
// to ours (PeerWidth says why), so that both wrap the same rows. Each
// iteration starts afresh
// (our shaping caches are emptied; Pango is given the text anew). Prints
// ours / Pango per pair.
#include "BenchFont.h"
#include "BenchPango.h"
#include "BenchWords.h"
#include "CanvoraBenchMain.h"
#include "TreeViewPeer.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kPixelSize = 16;
// "Shalom" and a blank, in UTF-8.
const std::string kShalom = "\u05E9\u05DC\u05D5\u05DD ";

std::string OneWord(int64_t length)
{
    std::string text;
    for (int64_t k = 0; k < length; ++k)
        text += char('a' + k % 26);
    return text;
}

// Words of the list and single blanks, at least bytes long (whole words).
std::string ScriptWords(int64_t bytes, std::initializer_list<const char*> list)
{
    const std::vector<const char*> words(list);
    std::string text;
    uint32_t seed = 12345u;
    while (int64_t(text.size()) < bytes) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % words.size()];
        text += ' ';
    }
    return text;
}

std::string Marks(int64_t bytes)
{
    return ScriptWords(bytes, {"a\u0301\u0323b\u0308\u0331c", "e\u0300\u0316", "o\u0302\u0330n\u0307\u0323"});
}
std::string Emoji(int64_t bytes)
{
    return ScriptWords(bytes, {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F44D\U0001F3FD",
                               "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", "\u2764\uFE0F"});
}
std::string Arabic(int64_t bytes)
{
    return ScriptWords(bytes, {"\u0633\u0644\u0627\u0645", "\u0627\u0644\u0639\u0627\u0644\u0645",
                               "\u0643\u062A\u0627\u0628"});
}
std::string Mixed(int64_t bytes)
{
    return ScriptWords(bytes, {"\u05E9\u05DC\u05D5\u05DD", "quick", "\u05E2\u05D5\u05DC\u05DD", "fox"});
}

// Pieces of the list in a random order without a blank between them, after
// the lead, at least bytes long (the rows differ, as in a real text).
std::string Joined(int64_t bytes, const std::string& lead, std::initializer_list<const char*> list)
{
    const std::vector<const char*> pieces(list);
    std::string text = lead;
    uint32_t seed = 12345u;
    while (int64_t(text.size()) < bytes) {
        seed = seed * 1103515245u + 12345u;
        text += pieces[(seed >> 16) % pieces.size()];
    }
    return text;
}
// Arabic letters without a blank: one word.
std::string ArabicRun(int64_t bytes)
{
    return Joined(bytes, "",
                  {"\u0633", "\u0644", "\u0627", "\u0645", "\u0639", "\u0643", "\u062A", "\u0628"});
}
// Emoji sequences (joined families, skin tones, flags) without a blank.
std::string EmojiRun(int64_t bytes)
{
    return Joined(bytes, "",
                  {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F469\u200D\U0001F469\u200D\U0001F466",
                   "\U0001F44D\U0001F3FD", "\U0001F44B\U0001F3FB", "\U0001F1E9\U0001F1EA",
                   "\U0001F1EB\U0001F1F7"});
}
// One letter and combining marks (acute, dot below, diaeresis) after it.
std::string MarksRun(int64_t bytes)
{
    return Joined(bytes, "a", {"\u0301", "\u0323", "\u0308"});
}

struct TOurLabel
{
    TOurLabel()
    {
        EnsureWidgetBenchLibraries();
        static const bool added = FontsLibrary->AddCustomFont(
            u"Bench Sans", TFontStyle{}, BenchFontBytes().data(), BenchFontBytes().size());
        (void)added;
        CreateApplication<TWidgetBenchApplication>();
        Form = New<TForm>(kDefaultSkinId, nullptr).release();
        Form->SetFormState(fsShadowActVisible);
        Form->WindowMoved(TPoint{0, 0}, TPoint{kWidth + 20, 400});
        Form->ApplyDPI(96, false);
        Label = New<THtmlLabel>(Form).release();
        Label->HtmlSkin()->Font.Spec = u"Bench Sans_16";
        Label->SkinChanged();
        Label->SetBounds(TRect{0, 0, kWidth, 400});
        Font = FontsLibrary->GetFontByText(u"Bench Sans_16");
    }
    ~TOurLabel()
    {
        Free(Form);
        FinalizeApplication();
    }
    TOurLabel(const TOurLabel&) = delete;
    TOurLabel& operator=(const TOurLabel&) = delete;

    // Sets the markup and lays it out; answers the row count.
    size_t LayOut(const UnicodeString& markup)
    {
        Label->SetMarkup(markup);
        Label->EnsureLayout();
        return Label->Rows.size();
    }

    TForm* Form = nullptr;
    THtmlLabel* Label = nullptr;
    TDrawingFont* Font = nullptr;
};

void RunOurs(benchmark::State& state, const std::string& text)
{
    TOurLabel label;
    const UnicodeString markup = Utf8ToStr(text);
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        label.Label->SetMarkup(UnicodeString());
        if (label.Font && label.Font->BlobCaches())
            label.Font->BlobCaches()->FreeAll();
        state.ResumeTiming();
        rows = label.LayOut(markup);
    }
    state.counters["rows"] = double(rows);
}

TBenchPango& Pango()
{
    static TBenchPango pango(kWidth, 400, kPixelSize);
    return pango;
}

// The peer's row width for texts of characters that no installed font
// has (the emoji): Pango draws each such character as a box with its code
// in hex digits (23 pixels at 16 px), our text draws the face's empty
// glyph (10 pixels), so at one width Pango would wrap about twice the rows.
// Pango's row is widened by the ratio of the two widths of the sample, so
// that both wrap the text into the same rows (the counters show them).
int32_t PeerWidth(const std::string& sample)
{
    int32_t fit = 0;
    const int32_t ours = BenchOurFont()->MeasureWidth(Utf8ToStr(sample), INT32_MAX, fit);
    TBenchPango& pango = Pango();
    pango_layout_set_width(pango.layout, -1);
    pango_layout_set_text(pango.layout, sample.c_str(), int(sample.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(pango.layout, &width, &height);
    return ours > 0 ? int32_t(int64_t(kWidth) * width / ours) : kWidth;
}

void RunPeer(benchmark::State& state, const std::string& text, int32_t rowWidth = kWidth)
{
    TBenchPango& pango = Pango();
    pango_layout_set_width(pango.layout, rowWidth * PANGO_SCALE);
    pango_layout_set_wrap(pango.layout, PANGO_WRAP_WORD_CHAR);
    int lines = 0;
    for (auto _ : state) {
        pango_layout_set_markup(pango.layout, text.c_str(), int(text.size()));
        int width = 0, height = 0;
        pango_layout_get_pixel_size(pango.layout, &width, &height);
        lines = pango_layout_get_line_count(pango.layout);
        benchmark::DoNotOptimize(height);
    }
    state.counters["rows"] = double(lines);
}

void BM_Ours_Words(benchmark::State& state)
{
    RunOurs(state, BenchWords(state.range(0), 12345u));
}
void BM_Peer_Words(benchmark::State& state)
{
    RunPeer(state, BenchWords(state.range(0), 12345u));
}
void BM_Ours_Word(benchmark::State& state)
{
    RunOurs(state, OneWord(state.range(0)));
}
void BM_Peer_Word(benchmark::State& state)
{
    RunPeer(state, OneWord(state.range(0)));
}

void BM_Ours_RightToLeftStart(benchmark::State& state)
{
    RunOurs(state, kShalom + BenchWords(state.range(0), 12345u));
}
void BM_Peer_RightToLeftStart(benchmark::State& state)
{
    RunPeer(state, kShalom + BenchWords(state.range(0), 12345u));
}

void BM_Ours_Marks(benchmark::State& state)
{
    RunOurs(state, Marks(state.range(0)));
}
void BM_Peer_Marks(benchmark::State& state)
{
    RunPeer(state, Marks(state.range(0)));
}
void BM_Ours_Emoji(benchmark::State& state)
{
    RunOurs(state, Emoji(state.range(0)));
}
void BM_Peer_Emoji(benchmark::State& state)
{
    static const int32_t width = PeerWidth(Emoji(4000));
    RunPeer(state, Emoji(state.range(0)), width);
}
void BM_Ours_Arabic(benchmark::State& state)
{
    RunOurs(state, Arabic(state.range(0)));
}
void BM_Peer_Arabic(benchmark::State& state)
{
    RunPeer(state, Arabic(state.range(0)));
}
void BM_Ours_Mixed(benchmark::State& state)
{
    RunOurs(state, Mixed(state.range(0)));
}
void BM_Peer_Mixed(benchmark::State& state)
{
    RunPeer(state, Mixed(state.range(0)));
}

void BM_Ours_ArabicRun(benchmark::State& state)
{
    RunOurs(state, ArabicRun(state.range(0)));
}
void BM_Peer_ArabicRun(benchmark::State& state)
{
    RunPeer(state, ArabicRun(state.range(0)));
}
void BM_Ours_EmojiRun(benchmark::State& state)
{
    RunOurs(state, EmojiRun(state.range(0)));
}
void BM_Peer_EmojiRun(benchmark::State& state)
{
    static const int32_t width = PeerWidth(EmojiRun(4000));
    RunPeer(state, EmojiRun(state.range(0)), width);
}
void BM_Ours_MarksRun(benchmark::State& state)
{
    RunOurs(state, MarksRun(state.range(0)));
}
void BM_Peer_MarksRun(benchmark::State& state)
{
    RunPeer(state, MarksRun(state.range(0)));
}

} // namespace

BENCHMARK(BM_Ours_Words)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Words)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Word)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Word)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_RightToLeftStart)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_RightToLeftStart)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Marks)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Marks)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Emoji)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Emoji)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Arabic)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Arabic)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Mixed)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Mixed)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ArabicRun)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_ArabicRun)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_EmojiRun)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_EmojiRun)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_MarksRun)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_MarksRun)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "pango");
}
