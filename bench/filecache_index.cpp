// The file cache's index "map.json" with 10,000 and 100,000 items: saving
// it, and opening a cache over it (parse, sorted indexes, folder sweep),
// beside RapidJSON writing the same document and reading it back into a
// sorted list of records. Each step's wall time (the index is read and
// written through files) prints as a ratio ours / RapidJSON. Our save is
// durable (a temporary file flushed to disk and renamed over the index, the
// folder flushed): it also prints beside RapidJSON saving the same way, the
// same work; the plain ratio counts the two flushes against us.
#include "BenchSupport.h"

#include "base/text/Utf.h"
#include "net/cache/FileCache.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Set once by main before any case runs, with no slash at its end, so every path adds its own. Our
// index (map.json) and RapidJSON's (peer.json) lie side by side in it, so neither side overwrites
// the other's file.
std::string folder;

std::string ItemUrl(int64_t i)
{
    // 1000003 is prime, so the numbers stay distinct for i below it, and they come out of order:
    // 126 gives 997794, 127 gives 1005713 - 1000003 = 5710. Distinct URLs matter because
    // BM_OursLoad expects as many items as were added.
    return "https://images.example.net/game/" + std::to_string(i * 7919 % 1000003) + "/cover.png";
}

// A cache of n items with every member set.
TOwned<TFileCache> FilledCache(int64_t n)
{
    TOwned<TFileCache> cache = New<TFileCache>(Utf8ToStr(folder), false, nullptr, 0, 0);
    for (int64_t i = 0; i < n; ++i) {
        TCacheFileDesc* item = cache->GetFileDesc(Utf8ToStr(ItemUrl(i)), true);
        // Records repeats these values for RapidJSON. Change both together, or the two sides no
        // longer write the same data.
        item->FileTime = 1700000000 + i;
        item->FileSize = 1000 + i;
        item->CacheTime = 1800000000 + i;
        item->Mime = "image/png";
        item->LocalTag = u"v1";
    }
    return cache;
}

// Records and PeerLoad fill this by position, so the order of the members must match their braces.
// The strings are copies, which lets the records outlive the parsed document.
struct TRecord
{
    std::string Url;
    int64_t FileId, FileTime, FileSize, CacheTime;
    std::string Mime, LocalTag;
};

std::vector<TRecord> Records(int64_t n)
{
    std::vector<TRecord> records;
    for (int64_t i = 0; i < n; ++i)
        records.push_back({ItemUrl(i), i, 1700000000 + i, 1000 + i, 1800000000 + i, "image/png", "v1"});
    // Sorted before any timing starts, so PeerSave is charged for writing alone. The order is by
    // bytes: ".../game/10/..." comes before ".../game/9/...".
    std::sort(records.begin(), records.end(),
              [](const TRecord& a, const TRecord& b) { return a.Url < b.Url; });
    return records;
}

std::string PeerFile()
{
    return folder + "/peer.json";
}

// What a careful RapidJSON user does to replace a file whole: a temporary
// file beside it, flushed, renamed over it, the folder flushed.
void DurableWrite(const std::string& path, const char* bytes, size_t size)
{
    // In the same folder as the target, hence on the same file system, which rename needs to
    // replace the file in one step.
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // write may take fewer bytes than asked for, so each turn continues at bytes + done with what
    // is left.
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
    // The rename changes the folder's entry, which the fsync of the file does not cover, so the
    // folder needs a flush of its own.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Builds the whole document in memory, then writes it in one go. Both parts fall within the
// caller's timing.
void PeerSave(const std::vector<TRecord>& records, bool durable = false)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("Version");
    w.Int(1);
    w.Key("Items");
    w.StartArray();
    for (const TRecord& r : records) {
        w.StartObject();
        w.Key("Url");
        w.String(r.Url.c_str(), static_cast<rapidjson::SizeType>(r.Url.size()));
        w.Key("FileId");
        w.Int64(r.FileId);
        w.Key("FileTime");
        w.Int64(r.FileTime);
        w.Key("FileSize");
        w.Int64(r.FileSize);
        w.Key("CacheTime");
        w.Int64(r.CacheTime);
        w.Key("Mime");
        w.String(r.Mime.c_str());
        w.Key("LocalTag");
        w.String(r.LocalTag.c_str());
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    // The plain branch uses a temporary stream, which closes at the end of its statement, so the
    // bytes have left its buffer before the timer stops.
    if (durable)
        DurableWrite(PeerFile(), buffer.GetString(), buffer.GetSize());
    else
        std::ofstream(PeerFile(), std::ios::binary)
            .write(buffer.GetString(), std::streamsize(buffer.GetSize()));
}

std::vector<TRecord> PeerLoad()
{
    std::ifstream in(PeerFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    // Parse copies the strings into the document, so the temporary text may go after this
    // statement.
    doc.Parse(text.str().c_str());
    std::vector<TRecord> records;
    // RapidJSON asserts on a missing member or another type, so this reads only files with the
    // layout PeerSave writes.
    for (const auto& v : doc["Items"].GetArray())
        records.push_back({v["Url"].GetString(), v["FileId"].GetInt64(), v["FileTime"].GetInt64(),
                           v["FileSize"].GetInt64(), v["CacheTime"].GetInt64(), v["Mime"].GetString(),
                           v["LocalTag"].GetString()});
    // PeerSave wrote the records in this order already, so the sort meets sorted input, but its
    // time still counts as part of the load.
    std::sort(records.begin(), records.end(),
              [](const TRecord& a, const TRecord& b) { return a.Url < b.Url; });
    return records;
}

// Hands the benchmark the seconds that work took (12.5 ms becomes 0.0125). The cases use manual
// time, so each iteration must call this once; whatever a loop does outside work is not counted.
template <class F> void Timed(benchmark::State& state, F work)
{
    const auto start = TClock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
}

void BM_OursSave(benchmark::State& state)
{
    std::filesystem::remove(folder + "/map.json");
    TOwned<TFileCache> cache = FilledCache(state.range(0));
    for (auto _ : state) {
        // Marked as changed again before each save, outside the timed part, since the save before
        // has already written the index.
        cache->SetModified();
        Timed(state, [&] { cache->SaveIndex(); });
    }
    cache.reset();
}

void BM_OursLoad(benchmark::State& state)
{
    // The save case leaves its index of up to 100,000 items here; without it the cache starts from
    // an empty folder entry and the count checked below is this case's own.
    std::filesystem::remove(folder + "/map.json");
    FilledCache(state.range(0)).reset(); // writes the index
    for (auto _ : state) {
        // Declared outside the timed work, so that destroying the cache is not counted as loading.
        TOwned<TFileCache> cache;
        Timed(state, [&] { cache = New<TFileCache>(Utf8ToStr(folder), true, nullptr, 0, 0); });
        if (cache->GetCount() != state.range(0))
            state.SkipWithError("items lost");
    }
}

void BM_PeerSave(benchmark::State& state)
{
    const std::vector<TRecord> records = Records(state.range(0));
    for (auto _ : state)
        Timed(state, [&] { PeerSave(records); });
}

void BM_PeerSaveDurable(benchmark::State& state)
{
    const std::vector<TRecord> records = Records(state.range(0));
    for (auto _ : state)
        Timed(state, [&] { PeerSave(records, true); });
}

void BM_PeerLoad(benchmark::State& state)
{
    // Writes its own input, so the case also works when the save cases are filtered out.
    PeerSave(Records(state.range(0)));
    for (auto _ : state) {
        std::vector<TRecord> records;
        Timed(state, [&] { records = PeerLoad(); });
        benchmark::DoNotOptimize(records);
    }
}

} // namespace

// The argument, the fixed iterations and the manual time all become part of the case's name, which
// main spells out to pair the sides. A change here needs the same change there.
BENCHMARK(BM_OursSave)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerSave)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerSaveDurable)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qs-bench-filecache-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    folder = pattern;
    // "Save" with "10000" pairs BM_OursSave/10000/iterations:8/manual_time with BM_PeerSave of the
    // same ending, under the title "map.json save 10000 items".
    for (const char* step : {"Save", "Load"})
        for (const char* n : {"10000", "100000"})
            AddBenchRatio(std::string("map.json ") + (step[0] == 'S' ? "save " : "load ") + n + " items",
                          std::string("BM_Ours") + step + "/" + n + "/iterations:8/manual_time",
                          std::string("BM_Peer") + step + "/" + n + "/iterations:8/manual_time", "RapidJSON",
                          kRealTime);
    // Our save case is used a second time here, so one measurement of ours stands in both the
    // plain and the durable ratio.
    for (const char* n : {"10000", "100000"})
        AddBenchRatio(std::string("map.json durable save ") + n + " items",
                      std::string("BM_OursSave/") + n + "/iterations:8/manual_time",
                      std::string("BM_PeerSaveDurable/") + n + "/iterations:8/manual_time",
                      "RapidJSON + temporary file, fsync and rename", kRealTime);
    // The result is kept so that the folder can be removed after the last case and before the
    // program ends.
    const int result = RunBenchmarksWithBaseLibrary(argc, argv);
    std::filesystem::remove_all(folder);
    return result;
}
