// INI files: TUnicodeIniFile beside GLib's GKeyFile and, when the build
// defines QS_BENCH_INIH and links it, inih. The input is one UTF-16LE file
// (byte-order mark, CR LF line ends) of 10 sections with 1,000 keys each,
// 10,000 in all, written at start-up to a temporary folder that is removed
// at the end.
//
// - Load: from the file's name to an object ready for lookups. GKeyFile and
//   inih take UTF-8 only, so their side reads the bytes and converts them
//   with g_convert first; inih's handler fills nested hash maps.
// - Lookup: 100,000 reads of existing keys per iteration, in a shuffled
//   order over all 10,000, each answering the value as a new string. GKeyFile
//   and the inih maps match names exactly; TUnicodeIniFile ignores case
//   through the locale, which the "OtherCase" run exercises with names
//   spelled in upper case.
// - Memory: the bytes malloc holds for a loaded file after one look-up in
//   each section (so that every lookup structure is built), counter
//   "heap_bytes".
#include "BenchRatio.h"
#include "BenchSupport.h"
#include "base/core/BaseLibrary.h"
#include "base/formats/IniFiles.h"
#include "base/formats/IniStorage.h"
#include "base/text/Utf.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#ifdef QS_BENCH_INIH
#include <ini.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One generated file feeds every benchmark here: main has MakeInput write it and record it in
// Input(), and each library then opens it through its own Open function. Load benchmarks time that
// opening, while RunLookupLoop and RunMemoryLoop hold the timing and counting shared by all sides,
// so the libraries differ only in the callbacks they pass. Sections, keys and values are computed
// from their indexes, so any benchmark can rebuild the names it asks for without reading the file.
// MakeInput has to succeed before a benchmark body runs.
constexpr int kSections = 10;
constexpr int kKeysPerSection = 1000;
constexpr int64_t kLookups = 100000;

// Runs kLookups look-ups per iteration over `count` names in turn;
// `lookup(i)` answers whether name i was found. A miss stops the benchmark.
template <class Lookup> void RunLookupLoop(benchmark::State& state, size_t count, Lookup lookup)
{
    for (auto _ : state) {
        // Misses are summed and tested once per batch, which keeps the error path out of the inner
        // loop; a batch with a miss still finishes its 100,000 reads.
        int64_t misses = 0;
        size_t i = 0;
        for (int64_t n = 0; n < kLookups; ++n) {
            misses += !lookup(i);
            // Wraps by comparison, so count must be at least 1. With 10,000 names, each one is
            // read 10 times per iteration.
            if (++i == count)
                i = 0;
        }
        if (misses != 0) {
            // SkipWithError does not leave the loop by itself, hence the return after it.
            state.SkipWithError("a lookup missed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

// Runs `open` per iteration, keeping what it answers while counting the heap
// it took, then `close`; counter "heap_bytes" is the median growth.
template <class Open, class Close> void RunMemoryLoop(benchmark::State& state, Open open, Close close)
{
    std::vector<int64_t> growths;
    for (auto _ : state) {
        const int64_t before = MallocHeldBytes();
        // The result stays alive until after the second reading, so only what the opened object
        // still holds is counted, not the buffers freed while loading.
        auto kept = open();
        // The difference is computed before push_back runs, and the next iteration takes a new
        // starting value, so the vector's own growth never enters a sample.
        growths.push_back(MallocHeldBytes() - before);
        // Works for smart and raw pointers alike: `open` reports failure with a null result, and
        // `close` is then not called.
        if (!kept) {
            state.SkipWithError("the file did not load");
            return;
        }
        close(kept);
    }
    // Only the middle element needs to be in place, so no full sort is done. For an even count
    // this is the upper of the two middle values: index 2 of 4.
    std::nth_element(growths.begin(), growths.begin() + growths.size() / 2, growths.end());
    state.counters["heap_bytes"] = growths.empty() ? 0.0 : double(growths[growths.size() / 2]);
}

// n with leading zeros to `width` digits.
std::string Padded(int n, size_t width)
{
    std::string s = std::to_string(n);
    // The comparison keeps the unsigned subtraction from wrapping when the number is already wide
    // enough: Padded(7, 3) gives "007", Padded(1234, 3) gives "1234".
    return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
}

std::string Two(int n)
{
    return Padded(n, 2);
}

std::string SectionName(int s)
{
    return "Group" + Two(s);
}
std::string KeyName(int k)
{
    // Three digits fit keys 0 to 999, so all key names have the same length, such as
    // "Key007_Setting". A larger kKeysPerSection would end that.
    return "Key" + Padded(k, 3) + "_Setting";
}

// Values of the kinds a settings file holds: numbers, paths, words with
// non-Latin letters, flags.
std::string ValueOf(int s, int k)
{
    // Not unique over the file: section 0, key 101 and section 1, key 1 both give 101 and so the
    // same path. No branch below yields an empty text, which the lookups rely on, since they take
    // an empty value for a miss.
    const std::string n = std::to_string(s * 100 + k);
    switch (k % 4) {
    case 0:
        // For example s = 1, k = 4 gives 7919 + 418916 = 426835. The largest sum, at s = 9 and k =
        // 999, is 104695542 and fits an int.
        return std::to_string((s * 7919 + k * 104729) % 1000003);
    case 1:
        return "/home/player/Games/Title " + n + "/bin/launcher";
    case 2:
        // The escapes are UTF-8 bytes, as MakeInput passes the whole text through Utf8ToStr. They
        // make the conversions meet sequences of two and three bytes.
        return "\xD0\x97\xD0\xBD\xD0\xB0\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 " + n +
               " caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
    default:
        // Only k % 4 == 3 gets here, so k % 8 is 3 or 7: key 3 holds "1", key 7 holds "0".
        return k % 8 == 3 ? "1" : "0";
    }
}

struct TInput
{
    std::string folder;
    std::string fileName;
    // Size of the encoded file. All Load benchmarks base their bytes per second on it, even those
    // whose parser sees the converted UTF-8 text, so the rates stay comparable.
    int64_t bytes = 0;
};

TInput& Input()
{
    static TInput input;
    return input;
}

bool MakeInput()
{
    TInput& in = Input();
    // The process id keeps runs at the same time apart. The name is stored before the folder is
    // made, so main can clean up after a failure further down.
    in.folder = (fs::temp_directory_path() / ("qs_inibench_" + std::to_string(::getpid()))).string();
    in.fileName = in.folder + "/settings.ini";
    std::error_code ec;
    fs::create_directories(in.folder, ec);
    if (ec)
        return false;
    std::string text;
    for (int s = 0; s < kSections; ++s) {
        text += "[" + SectionName(s) + "]\r\n# settings of group " + Two(s) + "\r\n";
        for (int k = 0; k < kKeysPerSection; ++k)
            text += KeyName(k) + "=" + ValueOf(s, k) + "\r\n";
        text += "\r\n";
    }
    // Nothing else is written to the file, so the byte-order mark that ReadAsUtf8 insists on has
    // to come from this call.
    const RawByteString bytes = EncodeIniText(Utf8ToStr(text), ieUtf16LE);
    std::ofstream out(in.fileName, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer and sets the stream's fail state if that goes wrong, so the test
    // below also catches a late error such as a full disk.
    out.close();
    in.bytes = static_cast<int64_t>(bytes.size());
    return static_cast<bool>(out);
}

// Every (section, key) pair once, in a fixed shuffled order.
std::vector<std::pair<int, int>> LookupOrder()
{
    std::vector<std::pair<int, int>> order;
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeysPerSection; ++k)
            order.emplace_back(s, k);
    // The fixed seed gives all libraries the same visiting order, so cache effects of the order do
    // not favour one of them.
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

// The section and key names of LookupOrder, as UTF-8 text.
std::vector<std::pair<std::string, std::string>> LookupNames()
{
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& [s, k] : LookupOrder())
        names.emplace_back(SectionName(s), KeyName(k));
    return names;
}

std::string Upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, hence the detour through unsigned
    // char. "Key007_Setting" becomes "KEY007_SETTING".
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ---- TUnicodeIniFile ----

TOwned<TUnicodeIniFile> OpenUnicode()
{
    return New<TUnicodeIniFile>(Utf8ToStr(Input().fileName), false, ieAuto, true, false);
}

void BM_Load_UnicodeIniFile(benchmark::State& state)
{
    // The last key of the last section: a load that stopped early would not find it.
    const UnicodeString section = Utf8ToStr(SectionName(kSections - 1));
    const UnicodeString key = Utf8ToStr(KeyName(kKeysPerSection - 1));
    for (auto _ : state) {
        // The object is also destroyed within the iteration, so the time covers opening, one read
        // and freeing. Work put off until the first read is thus included.
        TOwned<TUnicodeIniFile> ini = OpenUnicode();
        if (ini->GetEncoding() != ieUtf16LE || ini->ReadString(section, key, UnicodeString()).empty()) {
            state.SkipWithError("the file did not load");
            return;
        }
        benchmark::DoNotOptimize(ini.get());
    }
    state.SetBytesProcessed(state.iterations() * Input().bytes);
}
BENCHMARK(BM_Load_UnicodeIniFile)->Unit(benchmark::kMicrosecond);

void BM_Memory_UnicodeIniFile(benchmark::State& state)
{
    RunMemoryLoop(
        state,
        [] {
            TOwned<TUnicodeIniFile> ini = OpenUnicode();
            for (int s = 0; s < kSections; ++s)
                if (ini->ReadString(Utf8ToStr(SectionName(s)), Utf8ToStr(KeyName(0)), UnicodeString())
                        .empty())
                    ini.reset();
            return ini;
        },
        [](TOwned<TUnicodeIniFile>& ini) { ini.reset(); });
}
BENCHMARK(BM_Memory_UnicodeIniFile)->Unit(benchmark::kMicrosecond);

void RunUnicodeLookups(benchmark::State& state, bool otherCase)
{
    TOwned<TUnicodeIniFile> ini = OpenUnicode();
    // Names are converted, and upper-cased if asked, before the timed loop, so only ReadString and
    // its result are measured.
    std::vector<std::pair<UnicodeString, UnicodeString>> names;
    for (const auto& [s, k] : LookupOrder()) {
        const std::string section = SectionName(s);
        const std::string key = KeyName(k);
        names.emplace_back(Utf8ToStr(otherCase ? Upper(section) : section),
                           Utf8ToStr(otherCase ? Upper(key) : key));
    }
    // With an empty default a missing key reads as an empty value, which the lambda reports as a
    // miss.
    const UnicodeString def;
    RunLookupLoop(state, names.size(), [&](size_t i) {
        const UnicodeString value = ini->ReadString(names[i].first, names[i].second, def);
        benchmark::DoNotOptimize(value.data());
        return !value.empty();
    });
}

void BM_Lookup_UnicodeIniFile(benchmark::State& state)
{
    RunUnicodeLookups(state, false);
}
BENCHMARK(BM_Lookup_UnicodeIniFile)->Unit(benchmark::kMillisecond);

void BM_Lookup_UnicodeIniFile_OtherCase(benchmark::State& state)
{
    RunUnicodeLookups(state, true);
}
BENCHMARK(BM_Lookup_UnicodeIniFile_OtherCase)->Unit(benchmark::kMillisecond);

// ---- The UTF-8 text for GKeyFile and inih ----

// The file's text converted to UTF-8 (NUL-terminated, owned by GLib), or
// nullptr.
gchar* ReadAsUtf8(gsize& length)
{
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(Input().fileName.c_str(), &bytes, &size, nullptr))
        return nullptr;
    // Stays null when the mark is absent or the conversion fails, so callers have one failure
    // case; `length` is meaningful only for a non-null result.
    gchar* text = nullptr;
    // The size test comes first because it guards both byte reads. gchar may be signed, in which
    // case 0xFF would compare as -1 without the cast. Converting from bytes + 2 keeps the mark out
    // of the text, where it would stand before the first section header.
    if (size >= 2 && static_cast<guchar>(bytes[0]) == 0xFF && static_cast<guchar>(bytes[1]) == 0xFE)
        text = g_convert(bytes + 2, static_cast<gssize>(size - 2), "UTF-8", "UTF-16LE", nullptr, &length,
                         nullptr);
    g_free(bytes);
    return text;
}

// ---- GKeyFile ----

GKeyFile* OpenKeyFile()
{
    gsize length = 0;
    gchar* text = ReadAsUtf8(length);
    if (text == nullptr)
        return nullptr;
    GKeyFile* file = g_key_file_new();
    // GKeyFile builds its own copy of the data, so the text can be freed whether or not loading
    // succeeded.
    const gboolean loaded = g_key_file_load_from_data(file, text, length, G_KEY_FILE_NONE, nullptr);
    g_free(text);
    if (!loaded) {
        g_key_file_free(file);
        return nullptr;
    }
    // The caller owns the result and releases it with g_key_file_free.
    return file;
}

void BM_Load_GKeyFile(benchmark::State& state)
{
    const std::string section = SectionName(kSections - 1);
    const std::string key = KeyName(kKeysPerSection - 1);
    for (auto _ : state) {
        GKeyFile* file = OpenKeyFile();
        // The null test must stay first, as it keeps the key check from running on a failed load.
        if (file == nullptr || !g_key_file_has_key(file, section.c_str(), key.c_str(), nullptr)) {
            if (file != nullptr)
                g_key_file_free(file);
            state.SkipWithError("the file did not load");
            return;
        }
        benchmark::DoNotOptimize(file);
        g_key_file_free(file);
    }
    state.SetBytesProcessed(state.iterations() * Input().bytes);
}
BENCHMARK(BM_Load_GKeyFile)->Unit(benchmark::kMicrosecond);

void BM_Memory_GKeyFile(benchmark::State& state)
{
    RunMemoryLoop(
        state,
        []() -> GKeyFile* {
            GKeyFile* file = OpenKeyFile();
            // Testing `file` in the condition ends the loop once a failed read has freed and
            // cleared it.
            for (int s = 0; file != nullptr && s < kSections; ++s) {
                gchar* value =
                    g_key_file_get_value(file, SectionName(s).c_str(), KeyName(0).c_str(), nullptr);
                if (value == nullptr) {
                    g_key_file_free(file);
                    file = nullptr;
                }
                // g_free accepts null, so this line serves both the found and the missing case.
                g_free(value);
            }
            return file;
        },
        [](GKeyFile* file) { g_key_file_free(file); });
}
BENCHMARK(BM_Memory_GKeyFile)->Unit(benchmark::kMicrosecond);

void BM_Lookup_GKeyFile(benchmark::State& state)
{
    GKeyFile* file = OpenKeyFile();
    if (file == nullptr) {
        state.SkipWithError("the file did not load");
        return;
    }
    const std::vector<std::pair<std::string, std::string>> names = LookupNames();
    RunLookupLoop(state, names.size(), [&](size_t i) {
        // Returns a newly allocated string, so allocation and the g_free below are part of the
        // measured lookup.
        gchar* value = g_key_file_get_value(file, names[i].first.c_str(), names[i].second.c_str(), nullptr);
        benchmark::DoNotOptimize(value);
        const bool found = value != nullptr;
        g_free(value);
        return found;
    });
    // Reached after a miss too, since RunLookupLoop then returns normally.
    g_key_file_free(file);
}
BENCHMARK(BM_Lookup_GKeyFile)->Unit(benchmark::kMillisecond);

// ---- inih ----

#ifdef QS_BENCH_INIH

using TInihSections = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// Called by inih once per name and value. operator[] creates a section's map at its first key, and
// a repeated key overwrites the earlier value.
int InihHandler(void* user, const char* section, const char* name, const char* value)
{
    (*static_cast<TInihSections*>(user))[section][name] = value;
    // Non-zero tells inih to go on; 0 would be reported as an error.
    return 1;
}

bool OpenInih(TInihSections& sections)
{
    sections.clear();
    gsize length = 0;
    gchar* text = ReadAsUtf8(length);
    if (text == nullptr)
        return false;
    // Takes no length and reads up to the terminating NUL. The handler copies every string into
    // the maps, so the text can be freed right after.
    const int result = ini_parse_string(text, InihHandler, &sections);
    g_free(text);
    return result == 0;
}

void BM_Load_Inih(benchmark::State& state)
{
    const std::string section = SectionName(kSections - 1);
    const std::string key = KeyName(kKeysPerSection - 1);
    for (auto _ : state) {
        TInihSections sections;
        // operator[] adds an empty map for a missing section, whose count is then 0, so both kinds
        // of failure end here.
        if (!OpenInih(sections) || sections[section].count(key) == 0) {
            state.SkipWithError("the file did not load");
            return;
        }
        benchmark::DoNotOptimize(sections);
    }
    state.SetBytesProcessed(state.iterations() * Input().bytes);
}
BENCHMARK(BM_Load_Inih)->Unit(benchmark::kMicrosecond);

void BM_Memory_Inih(benchmark::State& state)
{
    RunMemoryLoop(
        state,
        [] {
            // Held by pointer so that null can mean failure; the outer map object then lies on the
            // heap as well and is counted.
            auto sections = std::make_unique<TInihSections>();
            if (!OpenInih(*sections) || (*sections)[SectionName(kSections - 1)].count(KeyName(0)) == 0)
                sections.reset();
            return sections;
        },
        [](std::unique_ptr<TInihSections>& sections) { sections.reset(); });
}
BENCHMARK(BM_Memory_Inih)->Unit(benchmark::kMicrosecond);

void BM_Lookup_Inih(benchmark::State& state)
{
    TInihSections sections;
    if (!OpenInih(sections)) {
        state.SkipWithError("the file did not load");
        return;
    }
    const std::vector<std::pair<std::string, std::string>> names = LookupNames();
    RunLookupLoop(state, names.size(), [&](size_t i) {
        // The copy into a fresh string matches the new string the other libraries answer.
        std::string value;
        // find is used because operator[] would insert missing names and change the maps during
        // the run.
        const auto section = sections.find(names[i].first);
        if (section != sections.end()) {
            const auto key = section->second.find(names[i].second);
            if (key != section->second.end())
                value = key->second;
        }
        benchmark::DoNotOptimize(value.data());
        return !value.empty();
    });
}
BENCHMARK(BM_Lookup_Inih)->Unit(benchmark::kMillisecond);

#endif

} // namespace

int main(int argc, char** argv)
{
    BaseLibraryInit(argc, argv);
    // Names are plain text and must match the registered benchmark functions; renaming one means
    // changing it here too.
    AddBenchRatio("INI load", "BM_Load_UnicodeIniFile", "BM_Load_GKeyFile", "GKeyFile");
    AddBenchRatio("INI lookup", "BM_Lookup_UnicodeIniFile", "BM_Lookup_GKeyFile", "GKeyFile");
    AddBenchRatio("INI memory", "BM_Memory_UnicodeIniFile", "BM_Memory_GKeyFile", "GKeyFile", kCounter,
                  "heap_bytes");
    AddBenchRatio("INI memory against inih", "BM_Memory_UnicodeIniFile", "BM_Memory_Inih", "inih", kCounter,
                  "heap_bytes");
    AddBenchRatio("INI load against inih", "BM_Load_UnicodeIniFile", "BM_Load_Inih", "inih");
    AddBenchRatio("INI lookup against inih", "BM_Lookup_UnicodeIniFile", "BM_Lookup_Inih", "inih");
    if (!InitializeBenchmarksWithRatios(argc, argv))
        return 1;
    int rc = 0;
    if (MakeInput()) {
        RunBenchmarksPrintingRatios();
    } else {
        rc = 1;
        benchmark::Shutdown();
    }
    std::error_code ec;
    // The folder name is empty only if MakeInput never set it. Removal errors go to `ec` and do
    // not change the exit code.
    if (!Input().folder.empty())
        fs::remove_all(Input().folder, ec);
    BaseLibraryFinalize();
    return rc;
}
