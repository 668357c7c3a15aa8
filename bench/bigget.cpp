// A 128 MiB file fetched block by block through THttpBigGet (1 MiB and 4 MiB
// blocks), driven by the 45 ms timer pool and by a tight loop of
// ProcessRequests, beside the curl program fetching the same ranges one after
// the other over one connection, and the whole file in one GET, from the
// same local server. The table at the end gives each run's wall time against
// both.
#include "BenchSupport.h"
#include "LocalHttpServer.h"

#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "net/http/HttpBigGet.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 128LL << 20;
constexpr int32_t kIterations = 3;

TLocalHttpServer server;
std::map<std::string, double> lastSeconds;

std::string FileUrl()
{
    return server.Http("/blocks?size=" + std::to_string(kFileSize));
}

// Counts the bytes written and keeps none.
class TCountingStream : public TStream
{
    QS_CLASS(TCountingStream, TStream)
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override
    {
        Bytes += count;
        return count;
    }
    int64_t Bytes = 0;
};

class TWaiter : public TObject
{
    QS_CLASS(TWaiter, TObject)
    void Done() { Finished = true; }
    void Error(int32_t code, const UnicodeString&, THttpReceiveContext&)
    {
        std::fprintf(stderr, "download failed with %d\n", code);
        Finished = true;
    }
    bool Finished = false;
};

double RunOurs(int32_t blockSize, bool pool)
{
    TOwned<TBenchHttpService> service = New<TBenchHttpService>(pool, u"/dev/null", true);
    TOwned<TCountingStream> output = New<TCountingStream>();
    TOwned<TWaiter> waiter = New<TWaiter>();
    const auto start = TClock::now();
    TOwned<THttpBigGet> get =
        New<THttpBigGet>(Utf8ToStr(FileUrl()), service.get(), output.get(), blockSize, false);
    get->OnDone = THttpBigGetDoneEvent(waiter.get(), &TWaiter::Done);
    get->OnError = THttpBigGetErrorEvent(waiter.get(), &TWaiter::Error);
    get->Start();
    while (!waiter->Finished) {
        if (pool)
            g_main_context_iteration(nullptr, TRUE);
        else
            service->ProcessRequests();
    }
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    if (output->Bytes != kFileSize)
        std::fprintf(stderr, "received %lld bytes\n", static_cast<long long>(output->Bytes));
    return seconds;
}

double RunCurlProgram()
{
    const std::string command = "curl -s --noproxy '*' -o /dev/null '" + FileUrl() + "'";
    const auto start = TClock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "curl failed\n");
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// The same ranged GETs, one after the other over one connection, by one
// curl program run.
double RunCurlBlocks(int32_t blockSize)
{
    std::string command = "curl -s --noproxy '*'";
    for (int64_t from = 0; from < kFileSize; from += blockSize) {
        if (from > 0)
            command += " --next";
        const int64_t to = std::min<int64_t>(from + blockSize, kFileSize) - 1;
        command +=
            " -r " + std::to_string(from) + "-" + std::to_string(to) + " -o /dev/null '" + FileUrl() + "'";
    }
    const auto start = TClock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "curl failed\n");
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void Report(benchmark::State& state, const std::string& key, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["MB/s"] = static_cast<double>(kFileSize) / seconds / 1e6;
    lastSeconds[key] = seconds;
}

void BM_Ours(benchmark::State& state, int32_t blockSize, bool pool, const std::string& key)
{
    for (auto _ : state)
        Report(state, key, RunOurs(blockSize, pool));
}

void BM_Curl(benchmark::State& state)
{
    for (auto _ : state)
        Report(state, "curl", RunCurlProgram());
}

void BM_CurlBlocks(benchmark::State& state, int32_t blockSize, const std::string& key)
{
    for (auto _ : state)
        Report(state, key, RunCurlBlocks(blockSize));
}

struct TRun
{
    const char* Name;
    int32_t BlockSize;
    bool Pool;
};

const TRun kRuns[] = {
    {"block1MiB/pool45", 1 << 20, true},
    {"block1MiB/loop", 1 << 20, false},
    {"block4MiB/pool45", 4 << 20, true},
    {"block4MiB/loop", 4 << 20, false},
};

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            StartNetworkBench(server);
            for (const TRun& run : kRuns)
                benchmark::RegisterBenchmark(run.Name, BM_Ours, run.BlockSize, run.Pool,
                                             std::string(run.Name))
                    ->UseManualTime()
                    ->Iterations(kIterations)
                    ->Unit(benchmark::kMillisecond);
            for (const int32_t size : {1 << 20, 4 << 20}) {
                const std::string key = "block" + std::to_string(size >> 20) + "MiB/curl";
                benchmark::RegisterBenchmark(key.c_str(), BM_CurlBlocks, size, key)
                    ->UseManualTime()
                    ->Iterations(kIterations)
                    ->Unit(benchmark::kMillisecond);
            }
            benchmark::RegisterBenchmark("whole/curl", BM_Curl)
                ->UseManualTime()
                ->Iterations(kIterations)
                ->Unit(benchmark::kMillisecond);
        },
        [] {
            std::printf(
                "\nWall time of 128 MiB against the curl program (last run; 1.00 = as fast as curl):\n"
                "  %-18s %10s %10s\n",
                "ours", "ranged", "whole");
            for (const TRun& run : kRuns) {
                const std::string name = run.Name;
                const std::string ranged = name.substr(0, name.find('/')) + "/curl";
                if (lastSeconds.count(name) && lastSeconds.count(ranged) && lastSeconds.count("curl"))
                    std::printf("  %-18s %9.2fx %9.2fx\n", run.Name, lastSeconds[name] / lastSeconds[ranged],
                                lastSeconds[name] / lastSeconds["curl"]);
            }
            StopNetworkBench(server);
        });
}
