// The XML reader and writer against pugixml: parsing a 100 KB and a 5 MB
// document into a tree, one element with 40,000 attributes and 200,000
// distinct element names, and writing the 5 MB tree back. Throughput is
// reported as bytes per second, and the memory a parsed document holds as
// "held bytes/input byte" (heap blocks at their usable size; for pugixml
// what its allocation functions hold, its copy of the text included). The
// pugixml side is built when the build defines QS_BENCH_PUGIXML and links
// the library.
#include "BenchHeapCount.h"
#include "BenchSupport.h"
#include "base/core/BaseLibrary.h"
#include "base/core/NodeBlocks.h"
#include "base/core/SmallBlocks.h"
#include "base/formats/NodeModel.h"
#include "base/formats/XmlReader.h"
#include "base/formats/XmlWriter.h"
#include "base/io/Streams.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#ifdef QS_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>

namespace {

// Runs `load`, which answers something that holds the parsed document, and
// sets the heap bytes that stay held by it per input byte.
template <class Load> void CountHeldBytes(benchmark::State& state, size_t inputSize, Load load)
{
    const int64_t before = gHeapBytes + SmallBlockBytesInUse() + NodeBlockBytesInUse();
    gCounting = true;
    {
        auto held = load();
        const int64_t after = gHeapBytes + SmallBlockBytesInUse() + NodeBlockBytesInUse();
        state.counters["held bytes/input byte"] = double(after - before) / double(inputSize);
    }
    gCounting = false;
}

// A game-catalogue-like document of about `size` bytes: nested elements with
// attributes, text with references, comments and CDATA sections.
std::string MakeDocument(size_t size)
{
    std::mt19937 rng(7);
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalogue version=\"3\">\n";
    auto number = [&s](uint64_t n) { s.append(std::to_string(n)); };
    for (uint64_t i = 0; s.size() < size; ++i) {
        s.append("\t<game id=\"");
        number(i);
        s.append("\" type=\"");
        number(rng() % 4);
        s.append("\" name=\"Game &amp; title ");
        number(rng());
        s.append("\">\n\t\t<!-- entry ");
        number(i);
        s.append(" -->\n\t\t<description>Fast \xC3\xA9quipe &lt;b&gt;text&lt;/b&gt; of the game number ");
        number(i);
        s.append(" \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0</description>\n");
        for (int j = 0; j < 3; ++j) {
            s.append("\t\t<file path=\"data/pack");
            number(static_cast<uint64_t>(j));
            s.append(".bin\" size=\"");
            number(rng());
            s.append("\" hash=\"");
            number(rng());
            number(rng());
            s.append("\"/>\n");
        }
        s.append("\t\t<notes><![CDATA[raw <text> & more]]></notes>\n\t</game>\n");
    }
    s.append("</catalogue>\n");
    return s;
}

// One element with `count` distinct attributes.
std::string ManyAttributes(int64_t count)
{
    std::string s = "<root";
    for (int64_t i = 0; i < count; ++i)
        s.append(" a").append(std::to_string(i)).append("=\"v\"");
    s.append("/>");
    return s;
}

// A root with `count` children of distinct element names.
std::string ManyNames(int64_t count)
{
    std::string s = "<root>";
    for (int64_t i = 0; i < count; ++i) {
        // Appended, not "e" + a temporary: GCC 12 at -O3 reports a false overlap.
        std::string name = "e";
        name += std::to_string(i);
        s.append("<").append(name).append("/>");
    }
    s.append("</root>");
    return s;
}

const std::string& Shape(int64_t shape)
{
    static const std::string attributes = ManyAttributes(40000);
    static const std::string names = ManyNames(200000);
    return shape == 0 ? attributes : names;
}

const std::string& Document(int64_t size)
{
    static const std::string small = MakeDocument(100 * 1024);
    static const std::string large = MakeDocument(5 * 1024 * 1024);
    return size <= 100 * 1024 ? small : large;
}

TOwned<TMemoryStream> StreamOf(const std::string& text)
{
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    return stream;
}

void BM_NOMParse(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    auto stream = StreamOf(text);
    for (auto _ : state) {
        stream->SetPosition(0);
        UnicodeString error;
        TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
        if (!root)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    CountHeldBytes(state, text.size(), [&] {
        stream->SetPosition(0);
        UnicodeString error;
        return LoadNOMFromStream(stream.get(), error);
    });
}

// The inputs that must stay linear: arg 0 is one element with 40,000
// attributes, arg 1 a document of 200,000 distinct element names.
void BM_NOMParseShape(benchmark::State& state)
{
    const std::string& text = Shape(state.range(0));
    auto stream = StreamOf(text);
    for (auto _ : state) {
        stream->SetPosition(0);
        UnicodeString error;
        TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
        if (!root)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_NOMWrite(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    auto stream = StreamOf(text);
    stream->SetPosition(0);
    UnicodeString error;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
    int64_t bytes = 0;
    for (auto _ : state) {
        RawByteString out = NOMToXMLString(root.get(), 2 | 4);
        bytes += static_cast<int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(bytes);
}

#ifdef QS_BENCH_PUGIXML
void BM_PugiParse(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
        if (!r)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    CountHeldBytes(state, text.size(), [&] {
        auto doc = std::make_unique<pugi::xml_document>();
        doc->load_buffer(text.data(), text.size());
        return doc;
    });
}

void BM_PugiParseShape(benchmark::State& state)
{
    const std::string& text = Shape(state.range(0));
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
        if (!r)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

struct TStringWriter : pugi::xml_writer
{
    std::string Out;
    void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

void BM_PugiWrite(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    int64_t bytes = 0;
    for (auto _ : state) {
        TStringWriter w;
        doc.save(w, "\t");
        bytes += static_cast<int64_t>(w.Out.size());
        benchmark::DoNotOptimize(w.Out.data());
    }
    state.SetBytesProcessed(bytes);
}
#endif

} // namespace

BENCHMARK(BM_NOMParse)->Arg(100 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NOMParseShape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NOMWrite)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
#ifdef QS_BENCH_PUGIXML
BENCHMARK(BM_PugiParse)->Arg(100 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugiParseShape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugiWrite)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv)
{
#ifdef QS_BENCH_PUGIXML
    pugi::set_memory_management_functions(CountedAllocate, CountedFree);
#endif
    AddBenchRatio("XML parse 100 KB", "BM_NOMParse/102400", "BM_PugiParse/102400", "pugixml");
    AddBenchRatio("XML parse 5 MB", "BM_NOMParse/5242880", "BM_PugiParse/5242880", "pugixml");
    AddBenchRatio("XML 5 MB tree memory", "BM_NOMParse/5242880", "BM_PugiParse/5242880", "pugixml", kCounter,
                  "held bytes/input byte");
    AddBenchRatio("XML 40,000 attributes", "BM_NOMParseShape/0", "BM_PugiParseShape/0", "pugixml");
    AddBenchRatio("XML 200,000 distinct names", "BM_NOMParseShape/1", "BM_PugiParseShape/1", "pugixml");
    AddBenchRatio("XML write 5 MB", "BM_NOMWrite/5242880", "BM_PugiWrite/5242880", "pugixml");
    return RunBenchmarksWithBaseLibrary(argc, argv);
}
