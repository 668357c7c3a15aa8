// Round trips of one WebSocket message through the local WebSocket server
// (a task that echoes every text message) beside a raw TCP echo on loopback
// as the floor. Each run reports p50/p99 round-trip time and MB/s; the table
// at the end gives ours against the floor, and the ratio lines the median
// p50 of interleaved repetitions.
#include "BenchSupport.h"
#include "LoopbackBench.h"
#include "WsEchoServer.h"

namespace {

using namespace qs_bench;

TResultTable results;

void BM_Ours(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    TOwned<TEchoServer> server = New<TEchoServer>(1, 0, true, 0);
    if (!server->WaitForListening()) {
        state.SkipWithError("server did not listen");
        return;
    }
    int s = ConnectLoopback(server->Port());
    SendAll(s, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
               "Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    std::string head = ReadHttpHead(s);
    if (head.rfind("HTTP/1.1 101 ", 0) != 0) {
        state.SkipWithError("no upgrade");
        close(s);
        return;
    }
    std::string frame = MaskedFrame(std::string(size, 'm'));
    std::string buffer;
    MeasureRoundTrips(state, results[state.range(0)].first, [&] {
        SendAll(s, frame);
        ReceiveExactly(s, buffer, ServerFrameSize(size));
        return static_cast<int64_t>(2 * size);
    });
    close(s);
}

void BM_RawTcpFloor(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    std::string frame = MaskedFrame(std::string(size, 'm'));
    TRawEchoServer server(frame.size(), ServerFrameSize(size));
    int s = ConnectLoopback(server.Port);
    std::string buffer;
    MeasureRoundTrips(state, results[state.range(0)].second, [&] {
        SendAll(s, frame);
        ReceiveExactly(s, buffer, ServerFrameSize(size));
        return static_cast<int64_t>(2 * size);
    });
    close(s);
}

BENCHMARK(BM_Ours)->Arg(32)->Arg(4096)->Arg(65536)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RawTcpFloor)->Arg(32)->Arg(4096)->Arg(65536)->Iterations(2000)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    for (const char* size : {"32", "4096", "65536"})
        AddBenchRatio(std::string("echo ") + size + " B p50",
                      std::string("BM_Ours/") + size + "/iterations:2000/real_time",
                      std::string("BM_RawTcpFloor/") + size + "/iterations:2000/real_time", "raw TCP echo",
                      kCounter, "p50_us");
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] { PrintRatioTable("payload", results); });
}
