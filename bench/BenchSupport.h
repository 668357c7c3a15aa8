// Helpers shared by the base library benchmarks. Header-only: every
// bench/*.cpp is a program of its own.
#pragma once

#include "BenchHeldBytes.h"
#include "BenchRatio.h"
#include "base/core/BaseLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

// The body of a benchmark program's main: initialises the base library, runs
// `setUp`, the benchmarks the command line selects and `tearDown` (both
// optional), and finalises the library. Unknown arguments end it with 1.
// When the program named pairs with AddBenchRatio (BenchRatio.h), the
// benchmarks run as interleaved repetitions and the ratios print at the end.
inline int RunBenchmarksWithBaseLibrary(int argc, char** argv, const std::function<void()>& setUp = {},
                                        const std::function<void()>& tearDown = {})
{
    BaseLibraryInit(argc, argv);
    const bool ratios = !BenchRatios().empty();
    bool known;
    if (ratios) {
        known = InitializeBenchmarksWithRatios(argc, argv);
    } else {
        benchmark::Initialize(&argc, argv);
        known = !benchmark::ReportUnrecognizedArguments(argc, argv);
    }
    if (!known) {
        BaseLibraryFinalize();
        return 1;
    }
    if (setUp)
        setUp();
    if (ratios) {
        RunBenchmarksPrintingRatios();
    } else {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (tearDown)
        tearDown();
    BaseLibraryFinalize();
    return 0;
}

// The 50th and 99th percentile of the samples (nearest rank below); both 0
// when there are none.
inline void MedianAndP99(std::vector<double> samples, double& p50, double& p99)
{
    p50 = p99 = 0;
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    p50 = samples[(samples.size() - 1) * 50 / 100];
    p99 = samples[(samples.size() - 1) * 99 / 100];
}

// One timed run of a transfer benchmark: its wall time, the percentiles of
// its per-request times and the bytes it moved (0 when not counted).
struct TRunResult
{
    double Seconds = 0;
    double P50Ms = 0;
    double P99Ms = 0;
    int64_t Bytes = 0;
};

inline void Percentiles(std::vector<double> ms, TRunResult& r)
{
    MedianAndP99(std::move(ms), r.P50Ms, r.P99Ms);
}

// Sets the run as the iteration's manual time with its percentiles (and its
// throughput when it counted bytes) and keeps it under the key for the
// ratios printed after the run.
inline void ReportRun(benchmark::State& state, std::map<std::string, TRunResult>& results,
                      const std::string& key, const TRunResult& r)
{
    state.SetIterationTime(r.Seconds);
    if (r.Bytes > 0)
        state.counters["MB/s"] = r.Bytes / r.Seconds / 1e6;
    state.counters["p50_ms"] = r.P50Ms;
    state.counters["p99_ms"] = r.P99Ms;
    results[key] = r;
}

// The size of a file in bytes; -1 when it cannot be examined.
inline int64_t FileSizeOf(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
