// Downloads through the HTTP request service, driven by the 45 ms timer pool
// and by a tight loop of ProcessRequests, beside the curl program fetching the
// same URLs from the same local server (the test server, started here on
// 127.0.0.1 and stopped at the end). Each run reports MB/s and the p50/p99
// time from queueing to completion; the ratio table at the end compares the
// wall time of each of ours with libcurl keeping the bodies in memory (the
// same work) and with the curl program.
//
// The test server is slow enough to limit both sides, so the nginx case
// fetches 1,000 files of 1 to 16 KiB from nginx with one worker: ours (set
// up as the launcher is, on the 45 ms pool) beside libcurl's multi interface
// with 50 transfers, each in a child run of this program. The ratios
// compare the time and processor time of the work and the peak resident
// size of the process (medians of 15 interleaved repetitions).
#include "BenchSupport.h"
#include "ChildProcess.h"
#include "LocalHttpServer.h"
#include "PeerHttpServer.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "net/http/HttpService.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <glib.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

TLocalHttpServer server;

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
    {"small_1000x2KiB", "/large?size=2048", 1000, 2048, 0, 50},
};
// clang-format on

std::map<std::string, TRunResult> lastResults;

std::string Url(const TScenario& s, int i)
{
    return server.Http(s.Path + "&n=" + std::to_string(i));
}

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

std::vector<std::string> Urls(const TScenario& s)
{
    std::vector<std::string> urls;
    for (int i = 0; i < s.Count; ++i)
        urls.push_back(Url(s, i));
    return urls;
}

// The URLs through our service; a group limit of the "Images" key when not 0.
TRunResult RunOurs(const std::vector<std::string>& urls, int hostLimit, bool pool)
{
    const int count = static_cast<int>(urls.size());
    TOwned<TBenchHttpService> service = New<TBenchHttpService>(pool, u"/dev/null", true);
    TOwned<TCollector> collector = New<TCollector>();
    collector->Queued.resize(urls.size());
    const auto start = TClock::now();
    for (int i = 0; i < count; ++i) {
        THttpRequestContext request;
        service->InitRequest(request);
        request.Url = Utf8ToStr(urls[static_cast<size_t>(i)]);
        request.Gzip = false;
        request.Data = reinterpret_cast<TObject*>(static_cast<intptr_t>(i));
        if (hostLimit > 0) {
            request.HostKey = "Images";
            request.HostLimit = hostLimit;
        }
        request.OnDone = THttpDoneEvent(collector.get(), &TCollector::OnDone);
        collector->Queued[static_cast<size_t>(i)] = TClock::now();
        service->AddRequest(request);
    }
    while (collector->Done < count) {
        if (pool)
            g_main_context_iteration(nullptr, TRUE);
        else
            service->ProcessRequests();
    }
    TRunResult r;
    r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    r.Bytes = collector->Bytes;
    Percentiles(collector->Ms, r);
    if (collector->Failed > 0)
        std::fprintf(stderr, "%d failed transfers\n", collector->Failed);
    return r;
}

TRunResult RunOurs(const TScenario& s, bool pool)
{
    TRunResult r = RunOurs(Urls(s), s.HostLimit, pool);
    if (r.Bytes != s.Size * s.Count)
        std::fprintf(stderr, "%s: %lld bytes\n", s.Name, static_cast<long long>(r.Bytes));
    return r;
}

// The peer that does the same work as ours: libcurl's multi interface with
// the same number of transfers at once, each body kept in memory and sized
// from Content-Length.
struct TPeerTransfer
{
    std::string Body;
    TClock::time_point Queued;
};

size_t PeerWrite(char* data, size_t size, size_t count, void* user)
{
    static_cast<TPeerTransfer*>(user)->Body.append(data, size * count);
    return size * count;
}

size_t PeerHeader(char* data, size_t size, size_t count, void* user)
{
    const std::string_view line(data, size * count);
    constexpr std::string_view kName = "content-length:";
    if (line.size() > kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
        long long length = 0;
        for (const char c : line.substr(kName.size()))
            if (c >= '0' && c <= '9')
                length = length * 10 + (c - '0');
        if (length > 0 && length <= (512LL << 20))
            static_cast<TPeerTransfer*>(user)->Body.reserve(static_cast<size_t>(length));
    }
    return size * count;
}

TRunResult RunLibcurl(const std::vector<std::string>& urls, int parallel)
{
    const int count = static_cast<int>(urls.size());
    CURLM* multi = ::curl_multi_init();
    std::vector<TPeerTransfer> transfers(urls.size());
    std::vector<double> ms;
    TRunResult r;
    int next = 0;
    int running = 0;
    const auto start = TClock::now();
    for (TPeerTransfer& t : transfers)
        t.Queued = start;
    auto startNext = [&] {
        TPeerTransfer& t = transfers[static_cast<size_t>(next)];
        CURL* easy = ::curl_easy_init();
        ::curl_easy_setopt(easy, CURLOPT_URL, urls[static_cast<size_t>(next)].c_str());
        ::curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        ::curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, PeerWrite);
        ::curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        ::curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, PeerHeader);
        ::curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        ::curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        ::curl_multi_add_handle(multi, easy);
        ++next;
        ++running;
    };
    while (next < count && running < parallel)
        startNext();
    while (running > 0) {
        int still = 0;
        ::curl_multi_perform(multi, &still);
        int left = 0;
        while (CURLMsg* message = ::curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            TPeerTransfer* t = nullptr;
            ::curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t->Queued).count());
            r.Bytes += static_cast<int64_t>(t->Body.size());
            std::string().swap(t->Body);
            CURL* easy = message->easy_handle;
            ::curl_multi_remove_handle(multi, easy);
            ::curl_easy_cleanup(easy);
            --running;
            if (next < count)
                startNext();
        }
        if (running > 0)
            ::curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    ::curl_multi_cleanup(multi);
    r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    Percentiles(ms, r);
    return r;
}

TRunResult RunLibcurl(const TScenario& s)
{
    return RunLibcurl(Urls(s), s.CurlParallel);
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

// The nginx case: 1,000 files of 1 to 16 KiB, 50 transfers at once.
constexpr int kNginxFiles = 1000;
constexpr int kNginxParallel = 50;
// A run takes some 60 ms, so a busy machine moves single runs by a third
// either way: the ratios take the medians of this many runs of each side.
constexpr int kNginxRepetitions = 15;
std::unique_ptr<qs_bench::TPeerServer> nginx;

std::vector<int64_t> NginxSizes()
{
    std::vector<int64_t> sizes;
    for (int64_t i = 0; i < kNginxFiles; ++i)
        sizes.push_back(1024 + i * (16384 - 1024) / (kNginxFiles - 1));
    return sizes;
}

std::vector<std::string> NginxUrls(const std::string& port)
{
    std::vector<std::string> urls;
    for (int64_t size : NginxSizes())
        urls.push_back("http://127.0.0.1:" + port + "/" + std::to_string(size));
    return urls;
}

// The child: "ours" or "libcurl" fetching the nginx files once. Both set the
// client side up alike, so only the work differs.
int RunChild(const std::string& side, const std::string& port)
{
    StartNetworkClient();
    const std::vector<std::string> urls = NginxUrls(port);
    TChildWorkSpan span;
    const TRunResult r = side == "ours" ? RunOurs(urls, 0, true) : RunLibcurl(urls, kNginxParallel);
    span.Report();
    StopNetworkClient();
    int64_t expected = 0;
    for (int64_t size : NginxSizes())
        expected += size;
    if (r.Bytes != expected)
        std::fprintf(stderr, "%s: %lld bytes of %lld\n", side.c_str(), static_cast<long long>(r.Bytes),
                     static_cast<long long>(expected));
    return r.Bytes == expected ? 0 : 1;
}

void BM_NginxChild(benchmark::State& state, const std::string& side)
{
    for (auto _ : state) {
        TChildRun work;
        TChildRun whole;
        try {
            whole = RunSelfAsChild({"--child", side, std::to_string(nginx->Port)}, work);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(work.Seconds);
        state.counters["cpu_s"] = work.CpuSeconds;
        state.counters["faults"] = static_cast<double>(work.MinorFaults);
        state.counters["work_MiB"] = work.PeakMiB;
        state.counters["peak_MiB"] = whole.PeakMiB;
    }
}

constexpr const char* kNginxOurs = "nginx_1000_small/ours/iterations:1/repeats:15/manual_time";
constexpr const char* kNginxPeer = "nginx_1000_small/libcurl/iterations:1/repeats:15/manual_time";

void BM_Ours(benchmark::State& state, const TScenario* s, bool pool)
{
    for (auto _ : state)
        ReportRun(state, lastResults, std::string(s->Name) + (pool ? "/pool45" : "/loop"), RunOurs(*s, pool));
}

void BM_Libcurl(benchmark::State& state, const TScenario* s)
{
    for (auto _ : state)
        ReportRun(state, lastResults, std::string(s->Name) + "/libcurl", RunLibcurl(*s));
}

void BM_CurlProgram(benchmark::State& state, const TScenario* s)
{
    for (auto _ : state)
        ReportRun(state, lastResults, std::string(s->Name) + "/curl", RunCurlProgram(*s));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--child") {
        BaseLibraryInit(argc, argv);
        const int status = RunChild(argv[2], argv[3]);
        BaseLibraryFinalize();
        return status;
    }
    const char* peer = "libcurl multi, 50 transfers";
    AddBenchRatio("nginx 1000 files of 1-16 KiB, wall", kNginxOurs, kNginxPeer, peer, kRealTime);
    AddBenchRatio("nginx 1000 files of 1-16 KiB, cpu", kNginxOurs, kNginxPeer, peer, kCounter, "cpu_s");
    AddBenchRatio("nginx 1000 files of 1-16 KiB, peak RSS", kNginxOurs, kNginxPeer, peer, kCounter,
                  "peak_MiB");
    AddBenchRatio("nginx 1000 files of 1-16 KiB, RSS growth", kNginxOurs, kNginxPeer, peer, kCounter,
                  "work_MiB");
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            StartNetworkBench(server);
            nginx = qs_bench::StartNginx(NginxSizes(), 1);
            if (!nginx) {
                std::fprintf(stderr, "nginx did not start; its case is left out\n");
            } else {
                for (const char* side : {"ours", "libcurl"})
                    benchmark::RegisterBenchmark((std::string("nginx_1000_small/") + side).c_str(),
                                                 BM_NginxChild, std::string(side))
                        ->UseManualTime()
                        ->Iterations(1)
                        ->Repetitions(kNginxRepetitions)
                        ->Unit(benchmark::kMillisecond);
            }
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
                benchmark::RegisterBenchmark((std::string(s.Name) + "/libcurl").c_str(), BM_Libcurl, &s)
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
            // libcurl keeping the bodies in memory does the same work as
            // ours; the curl program writes to /dev/null and touches no
            // memory for the body, so it is shown for reference only.
            for (const char* peer : {"/libcurl", "/curl"}) {
                std::printf("\nWall time against %s (last run; 1.00 = as fast):\n",
                            peer[1] == 'l' ? "libcurl, bodies in memory"
                                           : "the curl program, bodies to /dev/null");
                for (const TScenario& s : kScenarios) {
                    const std::string name = s.Name;
                    if (!lastResults.count(name + peer))
                        continue;
                    const double seconds = lastResults[name + peer].Seconds;
                    for (const char* mode : {"/pool45", "/loop"})
                        if (lastResults.count(name + mode))
                            std::printf("  %-22s %-8s %6.2fx\n", s.Name, mode + 1,
                                        lastResults[name + mode].Seconds / seconds);
                }
            }
            nginx.reset();
            StopNetworkBench(server);
        });
}
