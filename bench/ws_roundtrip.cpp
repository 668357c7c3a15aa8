// Round trips of one WebSocket message through the local WebSocket server
// (a task that echoes every text message) beside a raw TCP echo on loopback
// as the floor. Each run reports p50/p99 round-trip time and MB/s; the table
// at the end gives ours against the floor.
#include "BenchSupport.h"
#include "LoopbackBench.h"
#include "net/server/WebSocketServer.h"

namespace {

using namespace qs_bench;

class TEchoTask : public TWebSocketServerTask
{
    QS_CLASS(TEchoTask, TWebSocketServerTask)
    using TWebSocketServerTask::TWebSocketServerTask;
    void HandleFrame(TOwned<TWebSocketFrame>& frame) override
    {
        if (frame->Opcode == 1)
            QueueFrame(std::move(frame));
    }
};

class TEchoServer : public TWebSocketServer
{
    QS_CLASS(TEchoServer, TWebSocketServer)
    using TWebSocketServer::TWebSocketServer;
    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override
    {
        return New<TEchoTask>(method, path, version);
    }
};

std::string MaskedFrame(const std::string& payload)
{
    std::string frame("\x81", 1);
    size_t length = payload.size();
    if (length < 126)
        frame.push_back(static_cast<char>(0x80 | length));
    else if (length < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(length >> 8));
        frame.push_back(static_cast<char>(length & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (size_t i = 0; i < length; ++i)
        frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
    return frame;
}

size_t ServerFrameSize(size_t length)
{
    return length + (length < 126 ? 2 : length < 65536 ? 4 : 10);
}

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
    std::string head;
    char c;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(s, &c, 1, 0) != 1)
            break;
        head.push_back(c);
    }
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
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] { PrintRatioTable("payload", results); });
}
