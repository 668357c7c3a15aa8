// Speed of the update path: LZMA-alone decoding (against liblzma's decoder
// in-process), delta application and MD5.
#include "BenchData.h"
#include "BenchRatio.h"

#include "updatelib/DeltaPatch.h"
#include "updatelib/LzmaBlob.h"
#include "updatelib/MD5.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdlib>

namespace {

// The decoder allocates its output, so the allocation and the free are part of the measured time.
// The liblzma benchmark allocates inside its loop too, to keep the two comparable.
void BM_LzmaDecompress(benchmark::State& state)
{
    const auto& data = BenchData();
    for (auto _ : state) {
        uint8_t* out = nullptr;
        uint32_t length = 0;
        if (lzmaDecompress(data.Blob.data(), uint32_t(data.Blob.size()), &out, &length) != LZMA_RESULT_OK ||
            length != data.Input.size()) {
            // SkipWithError does not leave the loop by itself, so the break is needed. Freeing is
            // fine even if nothing was allocated, because out starts as null.
            state.SkipWithError("decoding failed");
            std::free(out);
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // Counts the decoded bytes and not those of the blob, so the rate does not depend on how well
    // the data compresses.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.Input.size()));
}

// The same blob through liblzma's alone decoder into a buffer of the known size.
void BM_LiblzmaAloneDecoder(benchmark::State& state)
{
    const auto& data = BenchData();
    for (auto _ : state) {
        auto* out = static_cast<uint8_t*>(std::malloc(data.Input.size()));
        lzma_stream strm = LZMA_STREAM_INIT;
        // UINT64_MAX turns off liblzma's memory limit, so a large dictionary cannot make the
        // decoder refuse the blob.
        if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) {
            state.SkipWithError("liblzma init failed");
            std::free(out);
            break;
        }
        strm.next_in = data.Blob.data();
        strm.avail_in = data.Blob.size();
        strm.next_out = out;
        strm.avail_out = data.Input.size();
        // All input and the full output space are given at once, so a single call has to reach
        // LZMA_STREAM_END; LZMA_OK would mean it stopped early. lzma_end comes before the check so
        // that both paths release the decoder.
        lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
        lzma_end(&strm);
        if (ret != LZMA_STREAM_END) {
            state.SkipWithError("liblzma decoding failed");
            std::free(out);
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.Input.size()));
}

// Rebuilds the new file from Old and Delta in memory, with no file access in the loop. The length
// is checked against Input, its content is not.
void BM_Patch(benchmark::State& state)
{
    const auto& data = BenchData();
    for (auto _ : state) {
        uint8_t* out = nullptr;
        uint32_t length = 0;
        if (Patch(data.Delta.data(), uint32_t(data.Delta.size()), data.Old.data(), uint32_t(data.Old.size()),
                  &out, &length) != DELTA_RESULT_OK ||
            length != data.Input.size()) {
            state.SkipWithError("patch failed");
            std::free(out);
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.Input.size()));
}

void BM_MD5(benchmark::State& state)
{
    const auto& data = BenchData();
    uint8_t digest[CMD5::DigestSize];
    for (auto _ : state) {
        // A new object for each pass, so that every digest starts from the initial state.
        CMD5 md5;
        md5.Update(data.Input.data(), uint32_t(data.Input.size()));
        md5.CalculateDigest(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.Input.size()));
}

// UseRealTime also appends "/real_time" to the benchmark's name, and main names the pair for the
// ratio with that suffix. Dropping it here would break the match.
BENCHMARK(BM_LzmaDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiblzmaAloneDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Patch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    AddBenchRatio("LZMA decoding", "BM_LzmaDecompress/real_time", "BM_LiblzmaAloneDecoder/real_time",
                  "liblzma alone decoder", kRealTime);
    if (!InitializeBenchmarksWithRatios(argc, argv))
        return 1;
    RunBenchmarksPrintingRatios();
    return 0;
}
