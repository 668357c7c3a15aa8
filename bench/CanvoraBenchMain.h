// The main routine of the drawing library's benchmark programs: loads
// libcanvora through the binding from the program folder, runs the
// benchmarks and prints, for each BM_Ours_X beside a BM_Peer_X, the time
// ratio (of the medians when the benchmarks are repeated) and, when both
// report a "heap…" counter, the two figures.
#pragma once

#include "BenchRatio.h"
#include "base/core/BaseLibrary.h"
#include "base/text/Utf.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class TCanvoraRatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit TCanvoraRatioReporter(const char* peer) : FPeer(peer) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!StandsForItsCase(r))
                continue;
            const std::string key = r.run_name.str();
            FTimes[key] = r.GetAdjustedRealTime();
            for (const auto& [name, counter] : r.counters)
                if (name.rfind("heap", 0) == 0)
                    FHeaps[key] = {name, double(counter)};
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, ours] : FTimes) {
            if (name.rfind("BM_Ours_", 0) != 0)
                continue;
            const std::string peer = "BM_Peer_" + name.substr(8);
            const auto time = FTimes.find(peer);
            if (time == FTimes.end() || time->second <= 0)
                continue;
            std::printf("%-26s ours/%s time ratio %.2f", name.substr(8).c_str(), FPeer, ours / time->second);
            const auto heap = FHeaps.find(name), peerHeap = FHeaps.find(peer);
            if (heap != FHeaps.end() && peerHeap != FHeaps.end())
                std::printf(", %s %.2f vs %.2f", heap->second.first.c_str(), heap->second.second,
                            peerHeap->second.second);
            std::printf("\n");
        }
    }

private:
    const char* FPeer;
    std::map<std::string, double> FTimes;
    std::map<std::string, std::pair<std::string, double>> FHeaps;
};

// The same with the program's own reporter.
inline int RunCanvoraBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    BaseLibraryInit(argc, argv);
    benchmark::Initialize(&argc, argv);
    int rc = 1;
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
        if (!LoadCanvoraLibrary(Utf8ToStr(QS_PROGRAM_DIR), true))
            std::fprintf(stderr, "libcanvora.so did not load from %s\n", QS_PROGRAM_DIR);
        else {
            benchmark::RunSpecifiedBenchmarks(&reporter);
            rc = 0;
        }
        benchmark::Shutdown();
    }
    UnloadCanvoraLibrary();
    BaseLibraryFinalize();
    return rc;
}

inline int RunCanvoraBenchmarks(int argc, char** argv, const char* peer)
{
    TCanvoraRatioReporter reporter(peer);
    return RunCanvoraBenchmarks(argc, argv, reporter);
}
