// Helpers shared by the base library benchmarks. Header-only: every
// bench/*.cpp is a program of its own.
#pragma once

#include "base/BaseLibrary.h"

#include <benchmark/benchmark.h>

// The body of a benchmark program's main: initialises the base library, runs
// the benchmarks the command line selects, and finalises the library.
inline int RunBenchmarksWithBaseLibrary(int argc, char** argv)
{
    BaseLibraryInit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BaseLibraryFinalize();
    return 0;
}
