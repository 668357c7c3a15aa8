// The JSON tree against RapidJSON: parsing a 1 KB page message and a 5 MB
// document, and writing a 10,000-item cache index. Throughput is reported as
// bytes per second; "bytes/value" is the heap a parsed tree holds per node
// (BenchHeapCount.h), its small blocks (SmallBlocks.h) added at their class
// size.
#include "BenchHeapCount.h"
#include "BenchSupport.h"
#include "base/core/BaseLibrary.h"
#include "base/core/SmallBlocks.h"
#include "base/formats/Json.h"
#include "base/formats/JsonWriter.h"

#include <benchmark/benchmark.h>

#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
// Guards the RapidJSON benchmarks and their registration, so the program still builds with only
// its own JSON benchmarks where the header is absent.
#define QS_HAVE_RAPIDJSON 1
#endif

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <random>
#include <string>

namespace {

// A page message of about 1 KB: a few scalars and a list of small records.
std::string MakeMessage()
{
    std::string s = R"({"method":"games.list","id":1177,"ok":true,"ratio":0.75,"user":{"name":"Player One",)"
                    R"("lang":"en","flags":[1,2,3]},"items":[)";
    for (int i = 0; i < 8; ++i) {
        if (i)
            s += ",";
        s += R"({"id":)" + std::to_string(1000 + i) + R"(,"type":13,"title":"Game title \u00e9 )" +
             std::to_string(i) + R"(","rating":4.5,"installed":false,"tags":["arcade","kids"]})";
    }
    return s + "]}";
}

// About 5 MB: a cache index of records with texts, integers and doubles.
std::string MakeDocument(size_t bytes)
{
    // A fixed seed keeps the document the same from run to run.
    std::mt19937 rng(42);
    std::string s = R"({"version":3,"files":[)";
    // The size is tested before each record, so the text ends with the first record that reaches
    // `bytes` and overshoots by less than one record plus the closing brackets.
    for (int i = 0; s.size() < bytes; ++i) {
        if (i)
            s += ",\n";
        s += R"({"url":"https://cdn.example.com/static/)" + std::to_string(rng()) + R"(/asset.bin","size":)" +
             std::to_string(rng() % 100000000) + R"(,"time":)" + std::to_string(rng() % 100000) + ".125" +
             R"(,"etag":")" + std::to_string(rng()) + R"(","gzip":true,"parts":[1,2,3,null]})";
    }
    return s + "]}";
}

const std::string& Message()
{
    // Built once, at the first call. That call is made while evaluating the argument of ParseOurs
    // or ParseRapid, so building is never timed and both parse the same text.
    static const std::string s = MakeMessage();
    return s;
}
const std::string& Document()
{
    static const std::string s = MakeDocument(5 * 1024 * 1024);
    return s;
}

int64_t CountNodes(const TJSONbase* node)
{
    // A null pointer counts as one leaf, so the result is at least 1 and can serve as a divisor.
    if (!node || !node->Is<TJSONObject>())
        return 1;
    auto* o = static_cast<const TJSONObject*>(node);
    // The container itself, to which its items and then its named members are added, recursively.
    // One with two leaf items and one leaf member gives 4. Member names are not counted, as in the
    // RapidJSON overload.
    int64_t n = 1;
    for (int32_t i = 0; i < o->GetCount(); ++i)
        n += CountNodes(o->GetItem(i));
    for (int32_t i = 0; i < o->GetMemberCount(); ++i)
        n += CountNodes(o->GetMemberValue(i));
    return n;
}

void ParseOurs(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        // The tree is destroyed at the end of each iteration, so the time includes freeing it.
        auto tree = JSONParse(text);
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    // Memory is measured on one more parse after the timed loop, so counting cannot slow the
    // timing. Two sources are added up because small blocks are accounted for separately from the
    // counted heap.
    const int64_t before = gHeapBytes + SmallBlockBytesInUse();
    gCounting = true;
    // Must stay alive until `after` is read, or its blocks would be missing from the difference.
    auto tree = JSONParse(text);
    gCounting = false;
    const int64_t after = gHeapBytes + SmallBlockBytesInUse();
    state.counters["bytes/value"] = double(after - before) / double(CountNodes(tree.get()));
}

void BM_ParseMessage(benchmark::State& state)
{
    ParseOurs(state, Message());
}
void BM_ParseDocument5MB(benchmark::State& state)
{
    ParseOurs(state, Document());
}

void WriteIndex(TJSONWriter* w, int items)
{
    // Named members are written without opening a root object here, so the writer must already
    // accept them when passed in.
    w->WriteInteger("version", 3);
    w->BeginArray("files");
    for (int i = 0; i < items; ++i) {
        w->BeginObject();
        w->WriteRawString("url", "https://cdn.example.com/static/" + std::to_string(i) + "/asset.bin");
        w->WriteInt64("size", int64_t(i) * 7919);
        w->WriteDouble("time", 45000.125 + i);
        // Unsigned arithmetic wraps at 2^32: i = 2 gives 5308871522 - 4294967296 = 1013904226. The
        // RapidJSON benchmark uses the same expression.
        w->WriteRawString("etag", std::to_string(i * 2654435761u));
        w->WriteBool("gzip", (i & 1) != 0);
        w->EndObject();
    }
    w->EndArray();
}

void BM_WriteIndex10k(benchmark::State& state)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        auto w = New<TJSONWriter>(true, static_cast<int>(state.range(0)));
        WriteIndex(w.get(), 10000);
        RawByteString text = w->GetText();
        // Summed from the actual output, since its length can vary with the line-break argument.
        bytes += static_cast<int64_t>(text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(bytes);
}

#ifdef QS_HAVE_RAPIDJSON
int64_t CountNodes(const rapidjson::Value& v)
{
    int64_t n = 1;
    if (v.IsArray())
        for (const auto& item : v.GetArray())
            n += CountNodes(item);
    else if (v.IsObject())
        for (const auto& m : v.GetObject())
            n += CountNodes(m.value);
    return n;
}

void ParseRapid(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        // A new document per iteration, so each parse starts with an empty allocator and pays for
        // its memory again.
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    // RapidJSON keeps its nodes in the document's pool, and Size() gives the bytes used in it
    // rather than its capacity, so the heap counters are not needed.
    state.counters["bytes/value"] = double(doc.GetAllocator().Size()) / double(CountNodes(doc));
}

void BM_RapidJsonParseMessage(benchmark::State& state)
{
    ParseRapid(state, Message());
}
void BM_RapidJsonParseDocument5MB(benchmark::State& state)
{
    ParseRapid(state, Document());
}

void BM_RapidJsonWriteIndex10k(benchmark::State& state)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        // Mirrors WriteIndex field by field, with the root object opened by hand. A change to the
        // records there has to be made here too, or the ratio compares different outputs.
        w.StartObject();
        w.Key("version");
        w.Int(3);
        w.Key("files");
        w.StartArray();
        for (int i = 0; i < 10000; ++i) {
            w.StartObject();
            std::string url = "https://cdn.example.com/static/" + std::to_string(i) + "/asset.bin";
            w.Key("url");
            w.String(url.data(), static_cast<rapidjson::SizeType>(url.size()));
            w.Key("size");
            w.Int64(int64_t(i) * 7919);
            w.Key("time");
            w.Double(45000.125 + i);
            std::string etag = std::to_string(i * 2654435761u);
            w.Key("etag");
            w.String(etag.data(), static_cast<rapidjson::SizeType>(etag.size()));
            w.Key("gzip");
            w.Bool((i & 1) != 0);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        // GetSize leaves out the terminating NUL that GetString adds.
        bytes += static_cast<int64_t>(buffer.GetSize());
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(bytes);
}
#endif

} // namespace

// A fixed count puts "/iterations:100000" into the benchmark's name, which main repeats when it
// adds the ratio.
BENCHMARK(BM_ParseMessage)->Iterations(100000);
BENCHMARK(BM_ParseDocument5MB)->Unit(benchmark::kMillisecond);
// Each Arg is appended to the name as a number; main compares the run ending in "/0" with
// RapidJSON's plain Writer, which puts in no line breaks.
BENCHMARK(BM_WriteIndex10k)->Arg(jlbNone)->Arg(jlbCRLF)->Unit(benchmark::kMillisecond);
#ifdef QS_HAVE_RAPIDJSON
BENCHMARK(BM_RapidJsonParseMessage)->Iterations(100000);
BENCHMARK(BM_RapidJsonParseDocument5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWriteIndex10k)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv)
{
    AddBenchRatio("JSON parse 1 KB", "BM_ParseMessage/iterations:100000",
                  "BM_RapidJsonParseMessage/iterations:100000", "RapidJSON");
    AddBenchRatio("JSON parse 5 MB", "BM_ParseDocument5MB", "BM_RapidJsonParseDocument5MB", "RapidJSON");
    // The same pair of benchmarks as above, compared by their "bytes/value" counter instead of
    // time. The counter's name must match the one set in ParseOurs and ParseRapid.
    AddBenchRatio("JSON 5 MB tree bytes per value", "BM_ParseDocument5MB", "BM_RapidJsonParseDocument5MB",
                  "RapidJSON", kCounter, "bytes/value");
    AddBenchRatio("JSON write 10,000 items", "BM_WriteIndex10k/0", "BM_RapidJsonWriteIndex10k", "RapidJSON");
    return RunBenchmarksWithBaseLibrary(argc, argv);
}
