// Delta generation and application beside Debian's bsdiff and bspatch, each
// side in a process of its own, so that time and peak memory compare whole
// programs on the same inputs:
//   Diff      mendra-pack delta  beside  bsdiff      (both read and write files)
//   update    the final DownloadCallback of a delta update through
//             libmendra.so (full_update --delta-update-once)  beside  bspatch
//             on the same edit
// Peak memory is each process's maximum resident set (wait4). The table at
// the end gives ours / peer for time and memory with the targets.
#include "BenchData.h"

#include "bench/ChildProcess.h"

#include "updatelib/generator/FileIO.h"

#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Everything made here lives in this subfolder of the cache. MakeDiffInputs creates it, so that
// has to run before a benchmark writes its output or its time file there. The update inputs
// (old.bin, delta.dd, delta.bsdiff) lie one level up, directly in BenchCacheDir().
fs::path Dir()
{
    return fs::path(BenchCacheDir()) / "peers";
}

CBytes Zeros(size_t size)
{
    return CBytes(size, 0);
}

// A xorshift generator, so the same size and seed give the same bytes in every run and the cached
// files stay comparable. The + 1 keeps seed 0 from starting at state 0, which xorshift could never
// leave. The output is the top byte of each state.
CBytes Random(size_t size, uint64_t seed)
{
    CBytes out(size);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = uint8_t(state >> 56);
    }
    return out;
}

// An existing file is kept as it is, whatever the data passed in. A change to the recipes in
// MakeDiffInputs therefore shows only after the cached files are removed.
void Put(const fs::path& path, const CBytes& data)
{
    if (!fs::exists(path))
        WriteWholeFile(path.string(), data.data(), data.size());
}

// Reads the whole file before cutting it, so its peak is the library's full size and not the 20
// MiB asked for. A shorter file comes back whole.
CBytes Head(const fs::path& path, size_t size)
{
    CBytes data = ReadWholeFile(path.string());
    if (data.size() > size)
        data.resize(size);
    return data;
}

const fs::path Lib14 = "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1";
const fs::path Lib15 = "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1";

// The condition must stay the same as the one in MakeDiffInputs: a name listed here without its
// files would send both programs to missing inputs.
std::vector<std::string> DiffInputNames()
{
    if (fs::exists(Lib14) && fs::exists(Lib15))
        return {"zeros1", "zeros16", "llvm20", "random16"};
    std::cerr << "libLLVM-14 and -15 are not both installed: no library case\n";
    return {"zeros1", "zeros16", "random16"};
}

// The Diff inputs: <name>.old and <name>.new.
void MakeDiffInputs()
{
    fs::create_directories(Dir());
    for (int mib : {1, 16}) {
        std::string name = "zeros" + std::to_string(mib);
        CBytes old = Zeros(size_t(mib) << 20), nw = old;
        // One changed byte in the midst of a long run, at offset 349525 of the 1 MiB file and
        // 5592405 of the 16 MiB one. Everything else matches at almost any offset.
        nw[nw.size() / 3] = 0x42;
        Put(Dir() / (name + ".old"), old);
        Put(Dir() / (name + ".new"), nw);
    }
    if (fs::exists(Lib14) && fs::exists(Lib15)) {
        Put(Dir() / "llvm20.old", Head(Lib14, 20u << 20));
        Put(Dir() / "llvm20.new", Head(Lib15, 20u << 20));
    }
    CBytes old = Random(16u << 20, 3), nw = old;
    // Four random bytes for each edit, three for the position and one for the change. 16777216 /
    // 100 gives 167772 edits, so about 1% of the bytes differ, scattered over the file.
    CBytes picks = Random(old.size() / 100 * 4, 4);
    for (size_t i = 0; i + 4 <= picks.size(); i += 4) {
        // Three bytes reach offsets 0 to 16777215, which is exactly the 16 MiB of this input. A
        // larger input would get no edits beyond that point.
        size_t at = (size_t(picks[i]) << 16 | size_t(picks[i + 1]) << 8 | picks[i + 2]) % nw.size();
        // Adds 1 to 255 modulo 256, so an edit cannot leave its byte as it was. Only a second edit
        // at the same offset could bring the old value back.
        nw[at] = uint8_t(nw[at] + 1 + picks[i + 3] % 255);
    }
    Put(Dir() / "random16.old", old);
    Put(Dir() / "random16.new", nw);
}

struct SResult
{
    TChildRun Ours, Peer;
};
// Filled by the benchmarks through Record and read by PrintRatios once they are done. The keys are
// "Diff " plus the input's name, or "update", and have to match STarget::Key letter for letter.
std::map<std::string, SResult>& Results()
{
    static std::map<std::string, SResult> results;
    return results;
}

// The two sides of a pair come from separate benchmarks, so each call fills one half of the entry
// and leaves the other alone. Running the same benchmark again replaces its half.
void Record(benchmark::State& state, const std::string& key, bool ours, const TChildRun& best)
{
    SResult& r = Results()[key];
    (ours ? r.Ours : r.Peer) = best;
    state.counters["peak_MiB"] = best.PeakMiB;
}

// The fastest of the iterations and the largest peak.
template <class TRun> void Measure(benchmark::State& state, const std::string& key, bool ours, TRun run)
{
    // The huge start value makes the first run's time the minimum. Google Benchmark shows the mean
    // of the times set below, so its figure can be above the minimum that goes into the final
    // table.
    TChildRun best{1e30, 0};
    for (auto _ : state) {
        TChildRun r = run();
        state.SetIterationTime(r.Seconds);
        best.Seconds = std::min(best.Seconds, r.Seconds);
        best.PeakMiB = std::max(best.PeakMiB, r.PeakMiB);
    }
    Record(state, key, ours, best);
}

void BM_DiffOurs(benchmark::State& state, const std::string& name)
{
    std::string base = (Dir() / name).string();
    Measure(state, "Diff " + name, true, [&] {
        return RunChildProcess({MENDRA_PACK_PATH, "delta", base + ".old", base + ".new", base + ".dd"});
    });
}

void BM_DiffBsdiff(benchmark::State& state, const std::string& name)
{
    std::string base = (Dir() / name).string();
    Measure(state, "Diff " + name, false, [&] {
        return RunChildProcess({"bsdiff", base + ".old", base + ".new", base + ".bsdiff"});
    });
}

void BM_UpdateOurs(benchmark::State& state)
{
    std::string out = (Dir() / "update-time.txt").string();
    Measure(state, "update", true, [&] {
        // The seconds of the whole process would cover more than the final callback, so they are
        // replaced by the number full_update leaves in the file. PeakMiB stays that of the whole
        // process.
        TChildRun r = RunChildProcess({FULL_UPDATE_PATH, "--delta-update-once"}, out);
        std::ifstream in(out);
        if (!(in >> r.Seconds))
            throw std::runtime_error("full_update gave no time");
        return r;
    });
}

void BM_UpdateBspatch(benchmark::State& state)
{
    // Both inputs are there because main ran full_update and then converted delta.dd before it
    // registered this benchmark.
    fs::path data = BenchCacheDir();
    std::string out = (Dir() / "bspatch.out").string();
    Measure(state, "update", false, [&] {
        return RunChildProcess(
            {"bspatch", (data / "old.bin").string(), out, (data / "delta.bsdiff").string()});
    });
}

void PrintRatios()
{
    struct STarget
    {
        const char* Key;
        double Time, Memory;
    };
    // A target of 0 means none and prints as "-". The others are upper bounds for ours / peer:
    // 0.05 asks for a twentieth of the peer's time.
    const STarget targets[] = {{"Diff zeros1", 0.05, 0},
                               {"Diff zeros16", 0, 0},
                               {"Diff llvm20", 1.0, 1.2},
                               {"Diff random16", 1.0, 1.2},
                               {"update", 0.7, 1.0}};
    std::printf("\n%-16s %10s %10s %8s %8s %10s %10s %8s %8s\n", "path", "ours s", "peer s", "time", "target",
                "ours MiB", "peer MiB", "memory", "target");
    for (const STarget& t : targets) {
        auto it = Results().find(t.Key);
        // Covers a benchmark left out by a filter (no row) and a side without a peer such as
        // zeros16 (a row with our figures only). It also keeps the divisions below away from zero.
        if (it == Results().end() || it->second.Peer.Seconds <= 0 || it->second.Peer.PeakMiB <= 0) {
            if (it != Results().end())
                std::printf("%-16s %10.3f %10s %8s %8s %10.1f\n", t.Key, it->second.Ours.Seconds, "-", "-",
                            "-", it->second.Ours.PeakMiB);
            continue;
        }
        const SResult& r = it->second;
        // std::to_string gives six decimals, so 0.05 becomes "0.050000" and is cut to "0.05", and
        // 1.2 becomes "1.20".
        auto target = [](double v) { return v > 0 ? std::to_string(v).substr(0, 4) : std::string("-"); };
        std::printf("%-16s %10.3f %10.3f %8.3f %8s %10.1f %10.1f %8.3f %8s\n", t.Key, r.Ours.Seconds,
                    r.Peer.Seconds, r.Ours.Seconds / r.Peer.Seconds, target(t.Time).c_str(), r.Ours.PeakMiB,
                    r.Peer.PeakMiB, r.Ours.PeakMiB / r.Peer.PeakMiB, target(t.Memory).c_str());
    }
    // The input grows 16 times, so linear work gives a ratio near 16 and quadratic work one near
    // 256.
    auto z1 = Results().find("Diff zeros1"), z16 = Results().find("Diff zeros16");
    if (z1 != Results().end() && z16 != Results().end())
        std::printf("Diff zeros16 / zeros1 time: %.1f (linear: within 20)\n",
                    z16->second.Ours.Seconds / z1->second.Ours.Seconds);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> names;
    try {
        // Made in a child: a program started from this process begins with
        // this process's peak memory as its own (exec carries the high-water
        // mark over), so this process must stay small.
        pid_t child = fork();
        if (child == 0) {
            try {
                MakeDiffInputs();
                // _exit skips the static destructors and the flushing of stdio buffers copied from
                // the parent, which belong to the parent.
                _exit(0);
            } catch (const std::exception& e) {
                std::cerr << "bench_updatelib_peers: " << e.what() << "\n";
                _exit(1);
            }
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            throw std::runtime_error("making the inputs failed");
        names = DiffInputNames();
        // The delta update's inputs, and the same edit in bsdiff's format.
        RunChildProcess({FULL_UPDATE_PATH, "--delta-update-once"}, "/dev/null");
        fs::path data = BenchCacheDir();
        // The conversion is done once and its result kept between runs. It needs delta.dd, hence
        // the full_update run before it.
        if (!fs::exists(data / "delta.bsdiff"))
            RunChildProcess({MENDRA_PACK_PATH, "dd2bsdiff", (data / "delta.dd").string(),
                             (data / "delta.bsdiff").string()});
    } catch (const std::exception& e) {
        std::cerr << "bench_updatelib_peers: " << e.what() << "\n";
        return 1;
    }
    for (const std::string& name : names) {
        int runs = name == "zeros1" || name == "zeros16" ? 1 : 3;
        benchmark::RegisterBenchmark(("Diff/" + name + "/ours").c_str(), BM_DiffOurs, name)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs);
        // bsdiff is quadratic on long runs: 16 MiB of zeros would take it
        // most of an hour. That case measures our growth against 1 MiB.
        if (name == "zeros16")
            continue;
        benchmark::RegisterBenchmark(("Diff/" + name + "/bsdiff").c_str(), BM_DiffBsdiff, name)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs);
    }
    benchmark::RegisterBenchmark("Update100MB/ours", BM_UpdateOurs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Update100MB/bspatch", BM_UpdateBspatch)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // The flags are read only now, after the inputs were made, so a filter limits what is measured
    // but not what is prepared.
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::cerr << "bench_updatelib_peers: " << e.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
