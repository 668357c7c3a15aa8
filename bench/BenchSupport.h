// Helpers shared by the base library benchmarks. Header-only: every
// bench/*.cpp is a program of its own.
#pragma once

#include "base/core/BaseLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

// The body of a benchmark program's main: initialises the base library, runs
// `setUp`, the benchmarks the command line selects and `tearDown` (both
// optional), and finalises the library. Unknown arguments end it with 1.
inline int RunBenchmarksWithBaseLibrary(int argc, char** argv, const std::function<void()>& setUp = {},
                                        const std::function<void()>& tearDown = {})
{
    BaseLibraryInit(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        BaseLibraryFinalize();
        return 1;
    }
    if (setUp)
        setUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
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
