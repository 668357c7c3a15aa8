// String lists against the standard library: sorting 100,000 UTF-16 strings
// (ordinal and case-insensitive) and splitting a 10 MB text into lines.
#include "BenchSupport.h"
#include "base/containers/StringLists.h"
#include "base/core/BaseLibrary.h"
#include "base/text/LocaleUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the string lists and their standard library counterparts on the same data. SortInput and
// TextInput each build their data once, from a fixed seed, so every run of the program works on
// the same words and lines. The two sort templates refill their container with the clock stopped
// before each sort, while the two split benchmarks reuse theirs from one iteration to the next.
// main then names the pairs to be compared.
constexpr int kSortCount = 100000;
// Counted in bytes: at two bytes per UTF-16 unit this makes 5,242,880 units.
constexpr size_t kTextBytes = 10 * 1024 * 1024;

// Mixed-case words of 4 to 24 letters, a few of them accented.
const std::vector<UnicodeString>& SortInput()
{
    // Built on the first call and shared afterwards. The benchmarks fetch it before their timed
    // loop, so its cost stays out of the results.
    static const std::vector<UnicodeString> input = [] {
        static const char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZéÉüÜ";
        std::mt19937 rng(42);
        std::vector<UnicodeString> out(kSortCount);
        for (UnicodeString& s : out) {
            // The remainder is 0 to 20, hence 4 to 24 letters.
            size_t len = 4 + rng() % 21;
            // The array's size counts the literal's closing null; the -1 keeps it from being drawn
            // as a letter.
            for (size_t i = 0; i < len; ++i)
                s += kLetters[rng() % (sizeof(kLetters) / sizeof(kLetters[0]) - 1)];
        }
        return out;
    }();
    return input;
}

// Lines of 0 to 120 characters ending in CR LF, about 10 MB of UTF-16.
const UnicodeString& TextInput()
{
    static const UnicodeString text = [] {
        std::mt19937 rng(7);
        UnicodeString out;
        // The loop may overshoot the target by at most one line, 120 characters and CR LF, so 256
        // spare units rule out a reallocation.
        out.reserve(kTextBytes / 2 + 256);
        while (out.size() * 2 < kTextBytes) {
            size_t len = rng() % 121;
            // Gives the characters from space (32) to 'y' (121). CR and LF are outside that range,
            // so the only line breaks are the ones appended below.
            for (size_t i = 0; i < len; ++i)
                out += static_cast<char16_t>(u' ' + rng() % 90);
            out += u"\r\n";
        }
        return out;
    }();
    return text;
}

// The list is filled anew for each iteration, because sorting one that is already in order would
// measure a different case.
template <class List> void SortStringList(benchmark::State& state)
{
    const auto& input = SortInput();
    for (auto _ : state) {
        state.PauseTiming();
        List list;
        list.SetCapacity(kSortCount);
        for (const UnicodeString& s : input)
            list.Add(s);
        state.ResumeTiming();
        list.Sort();
        benchmark::DoNotOptimize(list.Items().data());
        state.PauseTiming(); // freeing the list is not part of the sort
        list.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

template <class Less> void SortStdVector(benchmark::State& state, Less less)
{
    const auto& input = SortInput();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<UnicodeString> v = input;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), less);
        benchmark::DoNotOptimize(v.data());
        state.PauseTiming();
        // The destructor of v runs after the clock has restarted, so the strings are released
        // here, while it is stopped.
        v = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_StringListSortOrdinal(benchmark::State& state)
{
    SortStringList<TUnicodeStringList>(state);
}
void BM_StdSortOrdinal(benchmark::State& state)
{
    SortStdVector(state, std::less<UnicodeString>());
}
void BM_StringListSortCaseInsensitive(benchmark::State& state)
{
    SortStringList<TUnicodeStringListCaseInsensitive>(state);
}
void BM_StdSortCaseInsensitive(benchmark::State& state)
{
    // A negative result means that a comes first; equal texts give false both ways, as std::sort
    // requires.
    SortStdVector(
        state, [](const UnicodeString& a, const UnicodeString& b) { return UnicodeCompareText(a, b) < 0; });
}

void BM_StringListSetText10MB(benchmark::State& state)
{
    const UnicodeString& text = TextInput();
    // Lives across iterations, so from the second one on SetText works on a list that was filled
    // before, as the vector of the baseline does.
    TUnicodeStringList list;
    for (auto _ : state) {
        list.SetText(text);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}

// A plain CR LF split into a std::vector, as the baseline.
void BM_StdVectorSplit10MB(benchmark::State& state)
{
    const UnicodeString& text = TextInput();
    std::vector<UnicodeString> lines;
    for (auto _ : state) {
        lines.clear();
        size_t p = 0;
        while (p < text.size()) {
            // For "ab", CR LF, CR LF, "c" the ends found are 2, 4 and then none, which becomes 7:
            // the lines are "ab", an empty one and "c". A CR LF at the very end adds no empty last
            // line, since p then equals the size.
            size_t end = text.find(u"\r\n", p);
            if (end == UnicodeString::npos)
                end = text.size();
            lines.emplace_back(text, p, end - p);
            p = end + 2;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}

} // namespace

BENCHMARK(BM_StringListSortOrdinal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortOrdinal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringListSortCaseInsensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortCaseInsensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringListSetText10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVectorSplit10MB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // These strings have to match the registered names, which are the function names; rename both
    // together.
    AddBenchRatio("sort ordinal", "BM_StringListSortOrdinal", "BM_StdSortOrdinal", "std::sort");
    AddBenchRatio("sort case-insensitive", "BM_StringListSortCaseInsensitive", "BM_StdSortCaseInsensitive",
                  "std::sort");
    AddBenchRatio("SetText 10 MB", "BM_StringListSetText10MB", "BM_StdVectorSplit10MB", "a plain split");
    // The case-insensitive order needs the fixed locale.
    return RunBenchmarksWithBaseLibrary(argc, argv);
}
