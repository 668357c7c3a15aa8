// A 128 MiB file fetched block by block through THttpBigGet (1 MiB and 4 MiB
// blocks), driven by the 45 ms timer pool and by a tight loop of
// ProcessRequests, beside the curl program fetching the same ranges one after
// the other over one connection, and the whole file in one GET, from the
// same local server. The table at the end gives each run's wall time against
// both.
//
// The test server is slow enough to limit both sides, so the nginx case
// fetches 100 MiB in 1 MiB blocks from nginx with one worker: this program
// run again as a child (set up as the launcher is, on the 45 ms pool)
// beside the curl program fetching the same ranges over one connection,
// whole processes each. The ratios compare wall time, processor time and
// peak resident size of the whole processes, and the same of the work alone
// (the child's own span; the curl program's run less its run for one byte);
// medians of interleaved repetitions.
#include "BenchSupport.h"
#include "ChildProcess.h"
#include "LocalHttpServer.h"
#include "PeerHttpServer.h"

#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "net/http/HttpBigGet.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 128LL << 20;
constexpr int32_t kIterations = 3;

TLocalHttpServer server;
std::map<std::string, double> lastSeconds;

constexpr int64_t kNginxFileSize = 100LL << 20;
constexpr int32_t kNginxBlock = 1 << 20;
std::unique_ptr<qs_bench::TPeerServer> nginx;

std::string NginxUrl(uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(kNginxFileSize);
}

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

double RunOurs(const std::string& url, int64_t size, int32_t blockSize, bool pool)
{
    TOwned<TBenchHttpService> service = New<TBenchHttpService>(pool, u"/dev/null", true);
    TOwned<TCountingStream> output = New<TCountingStream>();
    TOwned<TWaiter> waiter = New<TWaiter>();
    const auto start = TClock::now();
    TOwned<THttpBigGet> get = New<THttpBigGet>(Utf8ToStr(url), service.get(), output.get(), blockSize, false);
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
    if (output->Bytes != size)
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
        Report(state, key, RunOurs(FileUrl(), kFileSize, blockSize, pool));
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

// The child: one download of the nginx file as the launcher runs it.
int RunChild(const std::string& url)
{
    StartNetworkClient();
    TChildWorkSpan span;
    TOwned<TBenchHttpService> service = New<TBenchHttpService>(true, u"/dev/null", true);
    TOwned<TCountingStream> output = New<TCountingStream>();
    TOwned<TWaiter> waiter = New<TWaiter>();
    TOwned<THttpBigGet> get =
        New<THttpBigGet>(Utf8ToStr(url), service.get(), output.get(), kNginxBlock, false);
    get->OnDone = THttpBigGetDoneEvent(waiter.get(), &TWaiter::Done);
    get->OnError = THttpBigGetErrorEvent(waiter.get(), &TWaiter::Error);
    get->Start();
    while (!waiter->Finished)
        g_main_context_iteration(nullptr, TRUE);
    span.Report();
    get.reset();
    service.reset();
    StopNetworkClient();
    return output->Bytes == kNginxFileSize ? 0 : 1;
}

// The whole process's figures, and those of the work alone: the span the
// child measured, or the curl program's run less its run for one byte.
void ReportChild(benchmark::State& state, const TChildRun& whole, const TChildRun& work)
{
    state.SetIterationTime(whole.Seconds);
    state.counters["cpu_s"] = whole.CpuSeconds;
    state.counters["peak_MiB"] = whole.PeakMiB;
    state.counters["faults"] = static_cast<double>(whole.MinorFaults);
    state.counters["work_s"] = work.Seconds;
    state.counters["work_cpu_s"] = work.CpuSeconds;
    state.counters["growth_MiB"] = work.PeakMiB;
}

void BM_NginxOurs(benchmark::State& state)
{
    for (auto _ : state) {
        TChildRun work;
        try {
            const TChildRun whole = RunSelfAsChild({"--child", NginxUrl(nginx->Port)}, work);
            ReportChild(state, whole, work);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

void BM_NginxCurl(benchmark::State& state)
{
    std::vector<std::string> argv = {"curl", "-s", "--noproxy", "*"};
    for (int64_t from = 0; from < kNginxFileSize; from += kNginxBlock) {
        if (from > 0)
            argv.push_back("--next");
        const int64_t to = std::min<int64_t>(from + kNginxBlock, kNginxFileSize) - 1;
        argv.insert(argv.end(), {"-r", std::to_string(from) + "-" + std::to_string(to), "-o", "/dev/null",
                                 NginxUrl(nginx->Port)});
    }
    const std::vector<std::string> oneByte = {"curl", "-s",        "--noproxy",          "*", "-r", "0-0",
                                              "-o",   "/dev/null", NginxUrl(nginx->Port)};
    for (auto _ : state) {
        try {
            const TChildRun base = RunChildProcess(oneByte);
            const TChildRun whole = RunChildProcess(argv);
            ReportChild(state, whole,
                        {whole.Seconds - base.Seconds, whole.PeakMiB - base.PeakMiB,
                         whole.CpuSeconds - base.CpuSeconds, whole.MinorFaults - base.MinorFaults});
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

constexpr const char* kNginxOurs = "nginx_block1MiB/ours/iterations:1/manual_time";
constexpr const char* kNginxCurl = "nginx_block1MiB/curl/iterations:1/manual_time";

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
    if (argc == 3 && std::string(argv[1]) == "--child") {
        BaseLibraryInit(argc, argv);
        const int status = RunChild(argv[2]);
        BaseLibraryFinalize();
        return status;
    }
    // The first three of whole processes, the other three of the work alone.
    const char* peer = "curl program";
    const std::string label = "nginx 100 MiB in 1 MiB blocks, ";
    AddBenchRatio(label + "wall", kNginxOurs, kNginxCurl, peer, kRealTime);
    AddBenchRatio(label + "cpu", kNginxOurs, kNginxCurl, peer, kCounter, "cpu_s");
    AddBenchRatio(label + "peak RSS", kNginxOurs, kNginxCurl, peer, kCounter, "peak_MiB");
    AddBenchRatio(label + "work wall", kNginxOurs, kNginxCurl, peer, kCounter, "work_s");
    AddBenchRatio(label + "work cpu", kNginxOurs, kNginxCurl, peer, kCounter, "work_cpu_s");
    AddBenchRatio(label + "RSS growth", kNginxOurs, kNginxCurl, peer, kCounter, "growth_MiB");
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            StartNetworkBench(server);
            nginx = qs_bench::StartNginx({kNginxFileSize}, 1);
            if (!nginx)
                std::fprintf(stderr, "nginx did not start; its case is left out\n");
            else {
                benchmark::RegisterBenchmark("nginx_block1MiB/ours", BM_NginxOurs)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark("nginx_block1MiB/curl", BM_NginxCurl)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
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
            nginx.reset();
            StopNetworkBench(server);
        });
}
