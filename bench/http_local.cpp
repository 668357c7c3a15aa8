// Keep-alive GET round trips through the local HTTP server (a task that
// answers a body of the requested size) beside lighttpd serving files of
// the same sizes on loopback, with the same client and the same request
// bytes, and beside a raw TCP server that answers each request with as many
// bytes as our responses had (the floor). Each run reports p50/p99 round
// trip and MB/s; the table at the end gives ours against lighttpd and the
// floor.
//
// Then idle connections: 1,000 connections are opened to each server and
// left idle for a second; the table gives how many each server keeps, and
// its CPU time over that second in percent of one core.
//
// Last, the concurrent load: wrk with 32 keep-alive connections against
// ours, nginx (as many workers as our server has threads) and lighttpd,
// one server at a time, with ratios in time per request.
#include "BenchSupport.h"
#include "ChildProcess.h"
#include "LoopbackBench.h"
#include "PeerHttpServer.h"
#include "net/server/HttpServer.h"
#include <charconv>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace qs_bench;

constexpr int32_t kIdleConnections = 1000;
constexpr auto kIdleSpan = std::chrono::seconds(1);

class TSizedTask : public THttpServerTask
{
    QS_CLASS(TSizedTask, THttpServerTask)
    using THttpServerTask::THttpServerTask;
    int32_t Process() override
    {
        if (answered_)
            return 2;
        int32_t size = 0;
        std::from_chars(Path.data() + 1, Path.data() + Path.size(), size);
        std::string body(static_cast<size_t>(size), 'b');
        ResponseStream->Write(body.data(), size);
        ResponseStream->Seek(0, soFromBeginning);
        Respond("OK", 200, {}, true);
        answered_ = true;
        return 2;
    }

private:
    bool answered_ = false;
};

class TSizedServer : public THttpServer
{
    QS_CLASS(TSizedServer, THttpServer)
    using THttpServer::THttpServer;
    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override
    {
        return New<TSizedTask>(method, path, version);
    }
};

std::string Request(size_t size)
{
    return "GET /" + std::to_string(size) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// One response: the head, then Content-Length bytes; bytes read beyond it
// are kept for the next. Answers its size.
size_t ReadResponse(int s, std::string& pending)
{
    char chunk[65536];
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(s, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return 0;
        pending.append(chunk, static_cast<size_t>(n));
    }
    size_t at = pending.find("Content-Length: ");
    size_t length = 0;
    if (at != std::string::npos && at < end)
        std::from_chars(pending.data() + at + 16, pending.data() + end, length);
    size_t total = end + 4 + length;
    while (pending.size() < total) {
        ssize_t n = recv(s, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return 0;
        pending.append(chunk, static_cast<size_t>(n));
    }
    pending.erase(0, total);
    return total;
}

const std::vector<int64_t> kSizes = {0, 2048, 262144};
// Bodies of the concurrent run under wrk.
const std::vector<int64_t> kWrkSizes = {2048, 65536};
constexpr int32_t kServerWorkers = 2;
std::map<int64_t, TRoundTrips> ours;
std::map<int64_t, TRoundTrips> peer;
std::map<int64_t, TRoundTrips> floorTrips;
std::map<int64_t, size_t> responseSizes;
std::unique_ptr<TPeerServer> lighttpd;

void HttpRoundTrips(benchmark::State& state, uint16_t port, TRoundTrips& trips, bool recordSize)
{
    int s = ConnectLoopback(port);
    if (s < 0) {
        state.SkipWithError("no connection");
        return;
    }
    std::string request = Request(static_cast<size_t>(state.range(0)));
    std::string pending;
    MeasureRoundTrips(state, trips, [&] {
        SendAll(s, request);
        size_t got = ReadResponse(s, pending);
        if (recordSize)
            responseSizes[state.range(0)] = got;
        return static_cast<int64_t>(got);
    });
    close(s);
}

void BM_Ours(benchmark::State& state)
{
    TOwned<TSizedServer> server = New<TSizedServer>(kServerWorkers, 0, true, 0);
    if (!server->WaitForListening()) {
        state.SkipWithError("server did not listen");
        return;
    }
    HttpRoundTrips(state, server->Port(), ours[state.range(0)], true);
}

void BM_Lighttpd(benchmark::State& state)
{
    if (!lighttpd) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    HttpRoundTrips(state, lighttpd->Port, peer[state.range(0)], false);
}

void BM_RawTcpFloor(benchmark::State& state)
{
    std::string request = Request(static_cast<size_t>(state.range(0)));
    size_t reply = responseSizes.count(state.range(0)) ? responseSizes[state.range(0)] : request.size();
    TRawEchoServer server(request.size(), reply);
    int s = ConnectLoopback(server.Port);
    std::string buffer;
    MeasureRoundTrips(state, floorTrips[state.range(0)], [&] {
        SendAll(s, request);
        ReceiveExactly(s, buffer, reply);
        return static_cast<int64_t>(reply);
    });
    close(s);
}

// Ours first: the floor replies with as many bytes as our responses had.
BENCHMARK(BM_Ours)->Arg(0)->Arg(2048)->Arg(262144)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_Lighttpd)->Arg(0)->Arg(2048)->Arg(262144)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RawTcpFloor)->Arg(0)->Arg(2048)->Arg(262144)->Iterations(2000)->UseRealTime();

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Opens the idle connections (each sends nothing), waits out the span and
// answers how many the server still holds open.
int32_t HoldIdle(uint16_t port, const std::function<double()>& cpu, double& percent)
{
    std::vector<int> sockets;
    for (int32_t i = 0; i < kIdleConnections; ++i)
        sockets.push_back(ConnectLoopback(port));
    // Let the accepts settle before the measured span.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double before = cpu();
    auto start = TClock::now();
    std::this_thread::sleep_for(kIdleSpan);
    double span = std::chrono::duration<double>(TClock::now() - start).count();
    percent = (cpu() - before) / span * 100;
    int32_t open = 0;
    for (int s : sockets) {
        char byte;
        ssize_t n = s < 0 ? 0 : recv(s, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        open += n < 0 && errno == EAGAIN;
        if (s >= 0)
            close(s);
    }
    return open;
}

// Requests per second wrk reaches on one body size with 32 keep-alive
// connections from two threads for three seconds; 0 when it did not run.
double WrkRequestsPerSecond(uint16_t port, int64_t size)
{
    char path[] = "/tmp/qs-bench-wrk-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    close(fd);
    double rate = 0;
    try {
        RunChildProcess({"wrk", "-t2", "-c32", "-d3s",
                         "http://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(size)},
                        path);
        std::ifstream out(path);
        std::string line;
        while (std::getline(out, line))
            if (line.rfind("Requests/sec:", 0) == 0)
                rate = std::stod(line.substr(13));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    unlink(path);
    return rate;
}

// The concurrent run: ours, nginx and lighttpd under the same wrk load,
// one server at a time. The ratio is ours / peer in time per request, so
// below 1 is faster.
void PrintWrkTable()
{
    std::unique_ptr<TPeerServer> nginx = StartNginx(kWrkSizes, kServerWorkers);
    if (!nginx)
        std::fprintf(stderr, "nginx did not start; its column is left out\n");
    std::printf("\nwrk -t2 -c32 -d3s, requests/s\n%-10s %12s %12s %12s\n", "body", "ours", "nginx",
                "lighttpd");
    for (int64_t size : kWrkSizes) {
        TOwned<TSizedServer> server = New<TSizedServer>(kServerWorkers, 0, true, 0);
        double ours = server->WaitForListening() ? WrkRequestsPerSecond(server->Port(), size) : 0;
        server.reset();
        double viaNginx = nginx ? WrkRequestsPerSecond(nginx->Port, size) : 0;
        double viaLighttpd = lighttpd ? WrkRequestsPerSecond(lighttpd->Port, size) : 0;
        std::printf("%-10lld %12.0f %12.0f %12.0f\n", static_cast<long long>(size), ours, viaNginx,
                    viaLighttpd);
        for (auto [name, peer] : {std::pair{"nginx", viaNginx}, std::pair{"lighttpd", viaLighttpd}}) {
            if (ours > 0 && peer > 0)
                std::printf("ratio wrk -c32 %lld B: %.2fx %s (ours %.0f req/s, peer %.0f req/s)\n",
                            static_cast<long long>(size), peer / ours, name, ours, peer);
            else
                std::printf("ratio wrk -c32 %lld B: not run (%s)\n", static_cast<long long>(size), name);
        }
    }
}

void PrintTables()
{
    std::printf("\n%-10s %10s %10s %10s %14s %14s %14s\n", "body", "ours p50", "lhttpd p50", "floor p50",
                "ours/lighttpd", "p99 ours/lh", "ours/floor");
    for (int64_t size : kSizes) {
        TRoundTrips& o = ours[size];
        TRoundTrips& l = peer[size];
        TRoundTrips& f = floorTrips[size];
        if (o.Micros.empty() || l.Micros.empty() || f.Micros.empty())
            continue;
        std::printf("%-10lld %8.1fus %8.1fus %8.1fus %14.2f %14.2f %14.2f\n", static_cast<long long>(size),
                    o.Percentile(0.5), l.Percentile(0.5), f.Percentile(0.5),
                    o.Percentile(0.5) / l.Percentile(0.5), o.Percentile(0.99) / l.Percentile(0.99),
                    o.Percentile(0.5) / f.Percentile(0.5));
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4 * kIdleConnections);
    setrlimit(RLIMIT_NOFILE, &limit);
    double oursCpu = 0;
    double peerCpu = 0;
    TOwned<TSizedServer> server = New<TSizedServer>(kServerWorkers, 0, true, 0);
    int32_t oursOpen = server->WaitForListening() ? HoldIdle(server->Port(), ProcessCpuSeconds, oursCpu) : 0;
    server.reset();
    int32_t peerOpen = lighttpd ? HoldIdle(
                                      lighttpd->Port, [] { return lighttpd->CpuSeconds(); }, peerCpu)
                                : 0;
    std::printf("\n%d idle connections for %lld s: %-10s %8s %12s\n", kIdleConnections,
                static_cast<long long>(kIdleSpan.count()), "", "held", "CPU % core");
    std::printf("%-45s %8d %12.2f\n", "ours (cap 256)", oursOpen, oursCpu);
    std::printf("%-45s %8d %12.2f\n", "lighttpd", peerOpen, peerCpu);
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            lighttpd = StartLighttpd({0, 2048, 65536, 262144});
            if (!lighttpd)
                std::fprintf(stderr, "lighttpd did not start; its rows are left out\n");
        },
        [] {
            PrintTables();
            PrintWrkTable();
            lighttpd.reset();
        });
}
