// Round trips through the local web service: a trusted client's text is
// queued by the worker, drained by a pump thread that calls ProcessMessages
// whenever messages arrive (in place of the 45 ms tick) and answered through
// SendToConnection. Beside it, in the same run and with the same text, the
// plain WebSocket echo (the task answers on the worker itself) with as many
// clients, the raw TCP echo floor (one client) and the image tunnel's
// send-then-poll (one client). The benchmarks run as interleaved rounds;
// the ratio lines at the end give the medians over the rounds of each
// round's p50 and p99, the service against the plain echo.
#include "BenchSupport.h"
#include "LoopbackBench.h"
#include "WsEchoServer.h"
#include "base/text/Utf.h"
#include "bridges/LocalWebServer.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace qs_bench;

constexpr size_t kTextSize = 32;
constexpr int kTripsPerClient = 2000;
constexpr char kOrigin[] = "https://trusted.test";
// The pump's wait on the service's descriptor before it looks at its stop
// flag again.
constexpr int kPumpWaitMs = 50;

class TAnswerer : public TObject
{
    QS_CLASS(TAnswerer, TObject)

    void OnConnect(TWebSocketId, const RawByteString&) {}
    bool OnMessage(TWebSocketId id, const RawByteString&, const RawByteString& data)
    {
        Server->SendToConnection(id, data);
        return true;
    }
    bool OnCheckOrigin(const RawByteString& origin) const { return origin == kOrigin; }

    TQuarrowWebSocketServer* Server = nullptr;
};

// The service on an ephemeral port, answering through the answerer; nil
// when it does not listen.
TOwned<TQuarrowWebSocketServer> StartService(TAnswerer* answerer)
{
    TOwned<TQuarrowWebSocketServer> server =
        New<TQuarrowWebSocketServer>(0, TWebSocketConnectEvent(answerer, &TAnswerer::OnConnect),
                                     TWebSocketMessageEvent(answerer, &TAnswerer::OnMessage),
                                     TWebSocketCheckOriginEvent(answerer, &TAnswerer::OnCheckOrigin));
    answerer->Server = server.get();
    if (!server->WaitForListening())
        server.reset();
    return server;
}

// The main thread's drain, until stopped. The program drains on its 45 ms
// tick, with its main thread woken by the timer whether messages wait or
// not; here the wait for the tick is left out: the pump sleeps in poll() on
// the service's descriptor, as a main loop's watch of it would, and drains
// as soon as it turns readable.
class TPump
{
public:
    explicit TPump(TQuarrowWebSocketServer* server)
        : thread_([this, server] {
              while (!stop_.load()) {
                  pollfd item{server->MessagesHandle(), POLLIN, 0};
                  poll(&item, 1, kPumpWaitMs);
                  server->ProcessMessages();
              }
          })
    {
    }
    ~TPump()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int OpenWebSocket(uint16_t port, const std::string& path)
{
    int s = ConnectLoopback(port);
    SendAll(s, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nOrigin: " + kOrigin +
                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    if (ReadHttpHead(s).rfind("HTTP/1.1 101 ", 0) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// clients threads, each with its own socket, kTripsPerClient round trips
// each; every trip's time goes into the result.
bool RunClients(uint16_t port, const std::string& path, int clients, TRoundTrips& trips)
{
    std::vector<int> sockets;
    for (int i = 0; i < clients; ++i) {
        sockets.push_back(OpenWebSocket(port, path));
        if (sockets.back() < 0)
            return false;
    }
    std::mutex lock;
    std::atomic<bool> failed{false};
    std::string frame = MaskedFrame(std::string(kTextSize, 'm'));
    trips = {};
    auto begin = TClock::now();
    std::vector<std::thread> threads;
    for (int s : sockets)
        threads.emplace_back([&, s] {
            std::vector<double> micros;
            std::string buffer;
            for (int i = 0; i < kTripsPerClient && !failed; ++i) {
                auto start = TClock::now();
                if (!SendAll(s, frame) || !ReceiveExactly(s, buffer, ServerFrameSize(kTextSize)))
                    failed = true;
                micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
            }
            std::lock_guard<std::mutex> hold(lock);
            trips.Micros.insert(trips.Micros.end(), micros.begin(), micros.end());
        });
    for (std::thread& thread : threads)
        thread.join();
    trips.Seconds = std::chrono::duration<double>(TClock::now() - begin).count();
    trips.Bytes = static_cast<int64_t>(trips.Micros.size() * 2 * kTextSize);
    for (int s : sockets)
        close(s);
    return !failed;
}

void Report(benchmark::State& state, TRoundTrips& trips)
{
    state.counters["p50_us"] = trips.Percentile(0.5);
    state.counters["p99_us"] = trips.Percentile(0.99);
    state.counters["trips"] = static_cast<double>(trips.Micros.size());
}

TRoundTrips serviceTrips;
TRoundTrips echoTrips;

void BM_LocalService(benchmark::State& state)
{
    int clients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TOwned<TAnswerer> answerer = New<TAnswerer>();
        TOwned<TQuarrowWebSocketServer> server = StartService(answerer.get());
        if (!server) {
            state.SkipWithError("service did not listen");
            return;
        }
        TPump pump(server.get());
        if (!RunClients(server->Port(), "/detector", clients, serviceTrips))
            state.SkipWithError("round trip failed");
    }
    Report(state, serviceTrips);
}

void BM_PlainWebSocketEcho(benchmark::State& state)
{
    int clients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TOwned<TEchoServer> server = New<TEchoServer>(2, 0, true, 0);
        if (!server->WaitForListening()) {
            state.SkipWithError("server did not listen");
            return;
        }
        if (!RunClients(server->Port(), "/", clients, echoTrips))
            state.SkipWithError("round trip failed");
    }
    Report(state, echoTrips);
}

TRoundTrips rawTrips;

void BM_RawTcpEcho(benchmark::State& state)
{
    std::string frame = MaskedFrame(std::string(kTextSize, 'm'));
    TRawEchoServer server(frame.size(), ServerFrameSize(kTextSize));
    int s = ConnectLoopback(server.Port);
    std::string buffer;
    MeasureRoundTrips(state, rawTrips, [&] {
        SendAll(s, frame);
        ReceiveExactly(s, buffer, ServerFrameSize(kTextSize));
        return static_cast<int64_t>(2 * kTextSize);
    });
    close(s);
}

// One HTTP request on a kept-alive connection; answers the body.
std::string HttpGet(int s, uint16_t port, const std::string& path)
{
    SendAll(s, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nOrigin: " + kOrigin + "\r\n\r\n");
    std::string head = ReadHttpHead(s);
    size_t at = head.find("\r\nContent-Length: ");
    std::string body;
    if (at != std::string::npos)
        ReceiveExactly(s, body, std::stoul(head.substr(at + 18)));
    return body;
}

// The number of UTF-16 code units a carrier image holds (its first pixel).
int32_t CarrierCount(const std::string& png)
{
    TOwned<TImage> image = New<TImage>(0, 0, u"carrier", 0);
    if (!image->LoadFromMemory(png.data(), static_cast<int64_t>(png.size())) || image->Width() == 0)
        return -1;
    TBGRAColor pixel = image->GetPixel(0, 0);
    return static_cast<int32_t>(((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16));
}

TRoundTrips tunnelTrips;

void BM_TunnelSendThenPoll(benchmark::State& state)
{
    if (!CanvoraLibraryHandle() && !LoadCanvoraLibrary(Utf8ToStr(QS_PROGRAM_DIR), true)) {
        state.SkipWithError("drawing library not found");
        return;
    }
    InitImageFormats();
    TOwned<TAnswerer> answerer = New<TAnswerer>();
    TOwned<TQuarrowWebSocketServer> server = StartService(answerer.get());
    if (!server) {
        state.SkipWithError("service did not listen");
        return;
    }
    TPump pump(server.get());
    int s = ConnectLoopback(server->Port());
    // The name sits in the init answer's text; read it from the pixels.
    std::string init = HttpGet(s, server->Port(), "/tun/init.png");
    TOwned<TImage> image = New<TImage>(0, 0, u"carrier", 0);
    std::string payload;
    if (image->LoadFromMemory(init.data(), static_cast<int64_t>(init.size())))
        for (int32_t i = 0; i < image->Width() * image->Height(); ++i) {
            TBGRAColor p = image->GetPixel(i % image->Width(), i / image->Width());
            payload += {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        }
    std::string text;
    for (size_t i = 3; i + 1 < payload.size(); i += 2)
        text.push_back(payload[i]);
    size_t brace = text.find("\"{");
    if (brace == std::string::npos) {
        state.SkipWithError("no tunnel name");
        close(s);
        return;
    }
    std::string base = "/tun/" + text.substr(brace + 1, 38);
    // kTextSize / 2 code units: the same number of bytes on the way in.
    std::string param;
    for (size_t i = 0; i < kTextSize / 2; ++i)
        param += "6d00";
    MeasureRoundTrips(state, tunnelTrips, [&] {
        int32_t count = CarrierCount(HttpGet(s, server->Port(), base + "/send.png?param=" + param));
        while (count == 0)
            count = CarrierCount(HttpGet(s, server->Port(), base + "/poll.png"));
        return static_cast<int64_t>(2 * kTextSize);
    });
    close(s);
}

BENCHMARK(BM_LocalService)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlainWebSocketEcho)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RawTcpEcho)->Iterations(kTripsPerClient)->UseRealTime();
BENCHMARK(BM_TunnelSendThenPoll)->Iterations(500)->UseRealTime();

// The floors beside, from their last round.
void PrintTable()
{
    if (!rawTrips.Micros.empty())
        std::printf("raw TCP echo, 1 client: p50 %.1f us, p99 %.1f us\n", rawTrips.Percentile(0.5),
                    rawTrips.Percentile(0.99));
    if (!tunnelTrips.Micros.empty())
        std::printf("tunnel send then poll, 1 client: p50 %.1f us, p99 %.1f us\n",
                    tunnelTrips.Percentile(0.5), tunnelTrips.Percentile(0.99));
}

} // namespace

int main(int argc, char** argv)
{
    for (const char* clients : {"1", "16"}) {
        std::string ours = std::string("BM_LocalService/") + clients + "/iterations:1/real_time";
        std::string peer = std::string("BM_PlainWebSocketEcho/") + clients + "/iterations:1/real_time";
        for (const char* counter : {"p50_us", "p99_us"})
            AddBenchRatio(std::string(counter).substr(0, 3) + " round trip, " + clients + " client(s)", ours,
                          peer, "plain WebSocket echo", kCounter, counter);
    }
    BenchRepetitions() = 9;
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, PrintTable);
}
