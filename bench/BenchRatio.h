// The shared reporter of the benchmark programs: every program names pairs of
// its benchmarks (ours beside a named peer), runs them as interleaved
// repetitions and prints one line per pair after the run:
//
//   ratio <label>: 1.84x <peer name> (ours 12.3 ms, peer 6.69 ms, median of 5)
//
// The figure is ours / peer from the median of the repetitions: CPU time per
// iteration for in-process pairs (kCpuTime), wall time where threads, child
// processes or manual timing make CPU time meaningless (kRealTime), or the
// median of a user counter (a memory figure, say). A pair whose side did not
// run (filtered out, skipped with an error, peer not built) prints
// "not run". Header-only, benchmark library only: every bench/*.cpp is a
// program of its own and some do not link the base library.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

enum TRatioBasis { kCpuTime, kRealTime, kCounter };

// Whether a run a reporter receives stands for its case: a single run, or
// with --benchmark_repetitions the median (reported after the single runs);
// the other statistics are no times. For the programs that keep their own
// ratio printers.
inline bool StandsForItsCase(const benchmark::BenchmarkReporter::Run& run)
{
    return run.run_type != benchmark::BenchmarkReporter::Run::RT_Aggregate || run.aggregate_name == "median";
}

// One pair: the full run names as Google Benchmark prints them
// ("BM_Parse/5242880", "BM_Log/threads:4/real_time").
struct TBenchRatio
{
    std::string Label;
    std::string Ours;
    std::string Peer;
    std::string PeerName; // what the peer is, for the printed line
    TRatioBasis Basis = kCpuTime;
    std::string Counter; // with kCounter
};

inline std::vector<TBenchRatio>& BenchRatios()
{
    static std::vector<TBenchRatio> ratios;
    return ratios;
}

inline void AddBenchRatio(std::string label, std::string ours, std::string peer, std::string peerName,
                          TRatioBasis basis = kCpuTime, std::string counter = {})
{
    BenchRatios().push_back(
        {std::move(label), std::move(ours), std::move(peer), std::move(peerName), basis, std::move(counter)});
}

// The repetitions of each benchmark unless the command line says otherwise;
// programs whose runs take long set fewer.
inline int& BenchRepetitions()
{
    static int repetitions = 5;
    return repetitions;
}

// Passes everything to the console and keeps, per run name, the per-iteration
// times and counters of each repetition.
class TBenchRatioReporter : public benchmark::ConsoleReporter
{
public:
    struct TSample
    {
        double Cpu;
        double Real;
        std::map<std::string, double> Counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            TSample sample;
            sample.Cpu = run.cpu_accumulated_time / double(run.iterations);
            sample.Real = run.real_accumulated_time / double(run.iterations);
            for (const auto& [name, counter] : run.counters)
                sample.Counters[name] = counter.value;
            samples_[run.run_name.str()].push_back(std::move(sample));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const TBenchRatio& ratio : BenchRatios())
            PrintRatio(ratio);
        std::fflush(stdout);
    }

    // The median of the pair's side (false when it did not run).
    bool Median(const std::string& name, const TBenchRatio& ratio, double& value, size_t& count) const
    {
        const auto found = samples_.find(name);
        if (found == samples_.end())
            return false;
        std::vector<double> values;
        for (const TSample& s : found->second) {
            if (ratio.Basis == kCounter) {
                const auto c = s.Counters.find(ratio.Counter);
                if (c != s.Counters.end())
                    values.push_back(c->second);
            } else {
                values.push_back(ratio.Basis == kCpuTime ? s.Cpu : s.Real);
            }
        }
        if (values.empty())
            return false;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        value = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        count = n;
        return true;
    }

private:
    static std::string Amount(double value, TRatioBasis basis)
    {
        char text[48];
        if (basis == kCounter)
            std::snprintf(text, sizeof text, "%.4g", value);
        else if (value >= 1)
            std::snprintf(text, sizeof text, "%.3g s", value);
        else if (value >= 1e-3)
            std::snprintf(text, sizeof text, "%.3g ms", value * 1e3);
        else if (value >= 1e-6)
            std::snprintf(text, sizeof text, "%.3g us", value * 1e6);
        else
            std::snprintf(text, sizeof text, "%.3g ns", value * 1e9);
        return text;
    }

    void PrintRatio(const TBenchRatio& ratio) const
    {
        double ours = 0;
        double peer = 0;
        size_t oursCount = 0;
        size_t peerCount = 0;
        if (!Median(ratio.Ours, ratio, ours, oursCount) || !Median(ratio.Peer, ratio, peer, peerCount) ||
            peer <= 0) {
            std::printf("ratio %s: not run\n", ratio.Label.c_str());
            return;
        }
        const char* basis = ratio.Basis == kCpuTime ? "cpu" : ratio.Basis == kRealTime ? "wall" : "counter";
        // Two decimals, or two significant digits for ratios below 0.01.
        const double value = ours / peer;
        std::printf(value >= 0.01 ? "ratio %s: %.2fx %s (%s; ours %s, peer %s, median of %zu)\n"
                                  : "ratio %s: %.2gx %s (%s; ours %s, peer %s, median of %zu)\n",
                    ratio.Label.c_str(), value, ratio.PeerName.c_str(), basis,
                    Amount(ours, ratio.Basis).c_str(), Amount(peer, ratio.Basis).c_str(),
                    std::min(oursCount, peerCount));
    }

    std::map<std::string, std::vector<TSample>> samples_;
};

// Initialises Google Benchmark with interleaved repetitions as the default
// (BenchRepetitions of each benchmark in random order; the command line
// may say otherwise). Answers false on unknown arguments.
inline bool InitializeBenchmarksWithRatios(int& argc, char** argv)
{
    const int repetitions = BenchRepetitions();
    static std::string repeat;
    repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repeat.data(), interleave});
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// Runs the benchmarks the command line selected and prints the ratios.
inline void RunBenchmarksPrintingRatios()
{
    TBenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
