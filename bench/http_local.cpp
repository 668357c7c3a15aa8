// Keep-alive GET round trips through the local HTTP server (a task that
// answers a body of the requested size) beside a raw TCP server on loopback
// that answers the same request bytes with the same number of reply bytes,
// the floor. Each run reports p50/p99 round-trip time and MB/s; the table at
// the end gives ours against the floor.
#include "BenchSupport.h"
#include "LoopbackBench.h"
#include "net/HttpServer.h"
#include <charconv>
#include <map>

namespace {

using namespace qs_bench;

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

TResultTable results;
std::map<int64_t, size_t> responseSizes;

void BM_Ours(benchmark::State& state)
{
    TOwned<TSizedServer> server = New<TSizedServer>(2, 0, true, 0);
    if (!server->WaitForListening()) {
        state.SkipWithError("server did not listen");
        return;
    }
    int s = ConnectLoopback(server->Port());
    std::string request = Request(static_cast<size_t>(state.range(0)));
    std::string pending;
    MeasureRoundTrips(state, results[state.range(0)].first, [&] {
        SendAll(s, request);
        size_t got = ReadResponse(s, pending);
        responseSizes[state.range(0)] = got;
        return static_cast<int64_t>(got);
    });
    close(s);
}

void BM_RawTcpFloor(benchmark::State& state)
{
    std::string request = Request(static_cast<size_t>(state.range(0)));
    size_t reply = responseSizes.count(state.range(0)) ? responseSizes[state.range(0)] : request.size();
    TRawEchoServer server(request.size(), reply);
    int s = ConnectLoopback(server.Port);
    std::string buffer;
    MeasureRoundTrips(state, results[state.range(0)].second, [&] {
        SendAll(s, request);
        ReceiveExactly(s, buffer, reply);
        return static_cast<int64_t>(reply);
    });
    close(s);
}

// Ours first: the floor replies with as many bytes as our responses had.
BENCHMARK(BM_Ours)->Arg(0)->Arg(2048)->Arg(262144)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RawTcpFloor)->Arg(0)->Arg(2048)->Arg(262144)->Iterations(2000)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] { PrintRatioTable("body", results); });
}
