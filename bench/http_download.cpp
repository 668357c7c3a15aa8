// Downloads through the HTTP request service, driven by the 45 ms timer pool
// and by a tight loop of ProcessRequests, beside the curl program fetching the
// same URLs from the same local server (the test server, started here on
// 127.0.0.1 and stopped at the end). Each run reports MB/s and the p50/p99
// time from queueing to completion; the ratio table at the end compares the
// wall time of each of ours with curl's.
#include "BenchSupport.h"
#include "LocalTestServer.h"
#include "base/text/Utf.h"
#include "net/TransportUtil.h"
#include "ui/framework/Timers.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <map>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

TLocalTestServer server;
int httpPort = 0;

struct TScenario
{
    const char* Name;
    std::string Path;
    int Count;
    int64_t Size;
    // Group limit of the "Images" key; 0 for none.
    int HostLimit;
    // Transfers the curl program runs at once.
    int CurlParallel;
};

// clang-format off
const TScenario kScenarios[] = {
    {"one_256MiB", "/large?size=268435456", 1, 268435456, 0, 1},
    {"images_200x64KiB", "/large?size=65536", 200, 65536, 5, 6},
    {"parallel_50_small", "/large?size=2048", 50, 2048, 0, 50},
};
// clang-format on

struct TRunResult
{
    double Seconds = 0;
    double P50Ms = 0;
    double P99Ms = 0;
    int64_t Bytes = 0;
};

std::map<std::string, TRunResult> lastResults;

std::string Url(const TScenario& s, int i)
{
    return "http://127.0.0.1:" + std::to_string(httpPort) + s.Path + "&n=" + std::to_string(i);
}

void Percentiles(std::vector<double> ms, TRunResult& r)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    r.P50Ms = ms[(ms.size() - 1) * 50 / 100];
    r.P99Ms = ms[(ms.size() - 1) * 99 / 100];
}

class TSingleton : public THttpServiceSingleton
{
    QS_CLASS(TSingleton, THttpServiceSingleton)
    void PrepareEasyCurl(TEasyCurl* easy, bool) override { easy->SetProxy(""); }
};

class TService : public THttpService
{
    QS_CLASS(TService, THttpService)
    using THttpService::THttpService;
    int32_t GetTrafficLogLevel() override { return 0; }
};

class TCollector : public TObject
{
    QS_CLASS(TCollector, TObject)

    std::vector<TClock::time_point> Queued;
    std::vector<double> Ms;
    int64_t Bytes = 0;
    int Done = 0;
    int Failed = 0;
    void OnDone(THttpReceiveContext& c)
    {
        const auto index = reinterpret_cast<intptr_t>(c.Data);
        Ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Queued[index]).count());
        if (c.CurlResult != 0 || c.Code != 200)
            ++Failed;
        Bytes += c.Body ? c.Body->GetSize() : 0;
        ++Done;
    }
};

TRunResult RunOurs(const TScenario& s, bool pool)
{
    TOwned<TService> service = New<TService>(pool, u"/dev/null", true);
    TOwned<TCollector> collector = New<TCollector>();
    collector->Queued.resize(static_cast<size_t>(s.Count));
    const auto start = TClock::now();
    for (int i = 0; i < s.Count; ++i) {
        THttpRequestContext request;
        service->InitRequest(request);
        request.Url = Utf8ToStr(Url(s, i));
        request.Gzip = false;
        request.Data = reinterpret_cast<TObject*>(static_cast<intptr_t>(i));
        if (s.HostLimit > 0) {
            request.HostKey = "Images";
            request.HostLimit = s.HostLimit;
        }
        request.OnDone = THttpDoneEvent(collector.get(), &TCollector::OnDone);
        collector->Queued[static_cast<size_t>(i)] = TClock::now();
        service->AddRequest(request);
    }
    while (collector->Done < s.Count) {
        if (pool)
            g_main_context_iteration(nullptr, TRUE);
        else
            service->ProcessRequests();
    }
    TRunResult r;
    r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    r.Bytes = collector->Bytes;
    Percentiles(collector->Ms, r);
    if (collector->Failed > 0 || r.Bytes != s.Size * s.Count)
        std::fprintf(stderr, "%s: %d failed transfers, %lld bytes\n", s.Name, collector->Failed,
                     static_cast<long long>(r.Bytes));
    return r;
}

TRunResult RunCurlProgram(const TScenario& s)
{
    std::string command = "curl -s --noproxy '*' --parallel --parallel-immediate --parallel-max " +
                          std::to_string(s.CurlParallel) + " -w '%{time_total} %{size_download}\\n'";
    for (int i = 0; i < s.Count; ++i)
        command += " -o /dev/null '" + Url(s, i) + "'";
    command += " 2>/dev/null";
    TRunResult r;
    std::vector<double> ms;
    const auto start = TClock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    double seconds = 0;
    long long size = 0;
    while (std::fscanf(pipe, "%lf %lld", &seconds, &size) == 2) {
        ms.push_back(seconds * 1000);
        r.Bytes += size;
    }
    pclose(pipe);
    r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    Percentiles(ms, r);
    return r;
}

void Report(benchmark::State& state, const std::string& key, const TRunResult& r)
{
    state.SetIterationTime(r.Seconds);
    state.counters["MB/s"] = r.Bytes / r.Seconds / 1e6;
    state.counters["p50_ms"] = r.P50Ms;
    state.counters["p99_ms"] = r.P99Ms;
    lastResults[key] = r;
}

void BM_Ours(benchmark::State& state, const TScenario* s, bool pool)
{
    for (auto _ : state)
        Report(state, std::string(s->Name) + (pool ? "/pool45" : "/loop"), RunOurs(*s, pool));
}

void BM_CurlProgram(benchmark::State& state, const TScenario* s)
{
    for (auto _ : state)
        Report(state, std::string(s->Name) + "/curl", RunCurlProgram(*s));
}

bool StartServer()
{
    if (!server.Start())
        return false;
    httpPort = server.HttpPort;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            if (!StartServer() || !LoadCurlLibrary(u"libcurl.so.4", false)) {
                std::fprintf(stderr, "no local server or no libcurl\n");
                std::exit(1);
            }
            CurlGlobalInit();
            SetHttpServiceSingleton(TOwned<THttpServiceSingleton>(New<TSingleton>().release()));
            CreateTimerPools();
            for (const TScenario& s : kScenarios) {
                const int iterations = s.Count == 1 ? 3 : 5;
                benchmark::RegisterBenchmark((std::string(s.Name) + "/pool45").c_str(), BM_Ours, &s, true)
                    ->UseManualTime()
                    ->Iterations(iterations)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark((std::string(s.Name) + "/loop").c_str(), BM_Ours, &s, false)
                    ->UseManualTime()
                    ->Iterations(iterations)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark((std::string(s.Name) + "/curl").c_str(), BM_CurlProgram, &s)
                    ->UseManualTime()
                    ->Iterations(iterations)
                    ->Unit(benchmark::kMillisecond);
            }
        },
        [] {
            std::printf("\nWall time against the curl program (last run; 1.00 = as fast as curl):\n");
            for (const TScenario& s : kScenarios) {
                const std::string name = s.Name;
                if (!lastResults.count(name + "/curl"))
                    continue;
                const double curl = lastResults[name + "/curl"].Seconds;
                for (const char* mode : {"/pool45", "/loop"})
                    if (lastResults.count(name + mode))
                        std::printf("  %-22s %-8s %6.2fx\n", s.Name, mode + 1,
                                    lastResults[name + mode].Seconds / curl);
            }
            FreeTimerPools();
            FreeHttpServiceSingleton();
            server.Stop();
        });
}
