// InterCom between two processes: messages per second through a client and
// a server that echoes every blob, and the time of one single-instance
// hand-over (connect, command, acknowledgement). Beside each, the floor: the
// same frames over a raw Unix socket at the same socket file, with blocking
// reads and writes. The peer side runs in a second copy of this program;
// the echoing peer's peak resident memory is printed beside the floor's.
//
// The hand-over's waits wake on the connection and the acknowledgement; the
// peer, like the launcher on its timer, handles what arrived every so often
// (here every millisecond), which bounds the hand-over's time rather than
// the transport.
#include "BenchSupport.h"
#include "LoopbackBench.h"
#include "base/formats/NodeModel.h"
#include "base/text/Utf.h"
#include "net/curl/TransferHeap.h"
#include "net/intercom/InterComDispatch.h"
#include "net/intercom/InterComSelfService.h"
#include "net/intercom/InterComSelfServiceScheme.h"
#include "net/intercom/InterComSockets.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace qs_bench;

// Messages sent before waiting for their echoes.
constexpr int kBatch = 100;
constexpr uint32_t kWait = 5000;

std::string FrameHeader(uint8_t kind, uint32_t size)
{
    std::string h(6, '\0');
    h[0] = 1;
    h[1] = static_cast<char>(kind);
    std::memcpy(h.data() + 2, &size, 4); // x86-64: little-endian
    return h;
}

int RawListen(const std::string& name)
{
    TICSocketAddress address;
    if (!address.Make(Utf8ToStr(name)))
        return -1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(s, address.Get(), address.Size()) != 0 || listen(s, 16) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int RawConnect(const std::string& name)
{
    TICSocketAddress address;
    address.Make(Utf8ToStr(name));
    for (int i = 0; i < 5000; ++i) {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(s, address.Get(), address.Size()) == 0)
            return s;
        close(s);
        usleep(1000);
    }
    return -1;
}

// Both hand-overs are timed against a peer that already listens, as a second
// copy meets a running launcher: a client arriving before the peer listens
// would time the peer's start and its own retry interval instead.
void WaitListening(const std::string& name)
{
    int s = RawConnect(name);
    if (s >= 0)
        close(s);
}

// Reads one frame; False at the end of the stream.
bool ReadFrame(int s, std::string& payload)
{
    std::string header;
    if (!ReceiveExactly(s, header, 6))
        return false;
    uint32_t size;
    std::memcpy(&size, header.data() + 2, 4);
    return ReceiveExactly(s, payload, size);
}

// Whether the parent has closed our standard input (it ends the peer).
bool ParentGone(int timeoutMs)
{
    pollfd item{0, POLLIN, 0};
    return poll(&item, 1, timeoutMs) > 0;
}

// ---------------------------------------------------------------------------
// Peers (the second process)

class TEchoServer : public TICServer
{
    QS_CLASS(TEchoServer, TICServer)
    using TICServer::TICServer;
    // Runs on the server thread under the lock: every blob goes back.
    void PushIncoming(TOwned<TICMessage> message) override
    {
        if (message->Kind == ickBlob)
            SendMessage(New<TICMessage>(ickBlob, message->Address, message->Data));
    }
};

class TAckClient : public TICDispatchClient
{
    QS_CLASS(TAckClient, TICDispatchClient)
    using TICDispatchClient::TICDispatchClient;
    void GetRootMap(TICXmlRootMapDynArray& roots) override
    {
        AddXmlRootMap(roots, SelfServiceSchemeRoots(), kSelfServiceSchemeRootCount);
    }
};

class TAckServer : public TICDispatchServer
{
    QS_CLASS(TAckServer, TICDispatchServer)
    explicit TAckServer(const UnicodeString& name) : TICDispatchServer(name)
    {
        AddHandler(TNOMNodeClass::Of<TXML_SelfServiceProtocolCommand>(),
                   TICClientEventHandler(this, &TAckServer::OnCommand), kICRoleSelfService);
    }
    void GetClientClass(int32_t, TICDispatchClientClass& clientClass) override
    {
        clientClass = TICDispatchClientClass::Of<TAckClient>();
    }
    bool OnCommand(TICDispatchClient* client, TOwned<TNOMNode>&)
    {
        SendXml(client->Address(), TXML_SelfServiceAcknowledge::CreateRoot());
        return true;
    }
};

int RunPeer(const std::string& mode, const std::string& name)
{
    if (mode == "echo-ours") {
        TOwned<TEchoServer> server = New<TEchoServer>(Utf8ToStr(name));
        ParentGone(-1);
    } else if (mode == "handover-ours") {
        TOwned<TAckServer> server = New<TAckServer>(Utf8ToStr(name));
        // The launcher pumps from a timer; here the pump runs every ms.
        while (!ParentGone(1))
            server->ProcessMessages(30);
    } else if (mode == "echo-raw") {
        int listener = RawListen(name);
        int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string payload;
        while (ReadFrame(s, payload) &&
               SendAll(s, FrameHeader(2, static_cast<uint32_t>(payload.size())) + payload)) {
        }
        close(s);
        close(listener);
        unlink(ICSocketPath(Utf8ToStr(name)).c_str());
    } else if (mode == "handover-raw") {
        int listener = RawListen(name);
        const std::string ack = "\xEF\xBB\xBF<SelfServiceAcknowledge/>";
        for (;;) {
            pollfd items[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
            poll(items, 2, -1);
            if (items[1].revents)
                break;
            int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::string payload;
            if (ReadFrame(s, payload) && ReadFrame(s, payload))
                SendAll(s, FrameHeader(1, static_cast<uint32_t>(ack.size())) + ack);
            close(s);
        }
        close(listener);
        unlink(ICSocketPath(Utf8ToStr(name)).c_str());
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The measuring side

// The VmHWM line of a process's status (KiB); 0 when unreadable.
long PeakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// A second copy of this program as the peer; it ends when the guard closes
// its standard input.
class TPeerProcess
{
public:
    TPeerProcess(const std::string& mode, const std::string& name)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        std::string arg = "--peer=" + mode;
        std::string nameCopy = name;
        char program[] = "bench_intercom";
        char* argv[] = {program, arg.data(), nameCopy.data(), nullptr};
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        pipeWrite_ = fds[1];
    }
    ~TPeerProcess()
    {
        close(pipeWrite_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    bool Ok() const { return pid_ > 0; }
    // The peer's peak resident memory so far (KiB): its VmHWM, the
    // process's own from its exec on, where the rusage of a spawned child
    // also counts the parent it was spawned from.
    long PeakKiB() const { return pid_ > 0 ? PeakResidentKiB(pid_) : 0; }

private:
    pid_t pid_ = -1;
    int pipeWrite_ = -1;
};

std::string UniqueName(const char* tag)
{
    static int counter = 0;
    return std::string("qs-bench-ic-") + tag + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++counter);
}

struct TCounter
{
    std::atomic<int64_t> Received{0};
    bool OnReceive(TOwned<TICMessage>& message)
    {
        if (message->Kind == ickBlob) {
            ++Received;
            Received.notify_one();
        }
        message.reset();
        return true;
    }
};

TResultTable messageResults;
TResultTable handOverResults;
// The echoing peers' peak resident memory (KiB) by payload: ours, the
// floor's.
std::map<int64_t, std::pair<long, long>> peerPeaks;

void BM_MessagesOurs(benchmark::State& state)
{
    const std::string name = UniqueName("echo");
    TPeerProcess peer("echo-ours", name);
    TCounter counter;
    TOwned<TICClient> client = New<TICClient>(Utf8ToStr(name), TICAddress{0, 1, 0, 3, 0},
                                              TICReceiveHandler(&counter, &TCounter::OnReceive));
    for (int i = 0; i < 5000 && !client->IsConnected(); ++i)
        usleep(1000);
    if (!peer.Ok() || !client->IsConnected()) {
        state.SkipWithError("no peer");
        return;
    }
    const std::string payload(static_cast<size_t>(state.range(0)), 'm');
    int64_t sent = 0;
    MeasureRoundTrips(state, messageResults[state.range(0)].first, [&] {
        for (int i = 0; i < kBatch; ++i) {
            client->Send(New<TICMessage>(ickBlob, TICAddress{},
                                         ICCopyData(payload.data(), static_cast<int32_t>(payload.size()))));
            ++sent;
        }
        // Waits as the floor's blocking read does, without taking a core.
        for (int64_t got = counter.Received.load(); got < sent; got = counter.Received.load())
            counter.Received.wait(got);
        return static_cast<int64_t>(2 * kBatch * payload.size());
    });
    state.SetItemsProcessed(state.iterations() * kBatch);
    peerPeaks[state.range(0)].first = peer.PeakKiB();
}

void BM_MessagesRawFloor(benchmark::State& state)
{
    const std::string name = UniqueName("rawecho");
    TPeerProcess peer("echo-raw", name);
    int s = RawConnect(name);
    if (!peer.Ok() || s < 0) {
        state.SkipWithError("no peer");
        return;
    }
    const std::string payload(static_cast<size_t>(state.range(0)), 'm');
    std::string batch;
    for (int i = 0; i < kBatch; ++i)
        batch += FrameHeader(2, static_cast<uint32_t>(payload.size())) + payload;
    std::string buffer;
    MeasureRoundTrips(state, messageResults[state.range(0)].second, [&] {
        std::thread writer([&] { SendAll(s, batch); });
        ReceiveExactly(s, buffer, batch.size());
        writer.join();
        return static_cast<int64_t>(2 * kBatch * payload.size());
    });
    state.SetItemsProcessed(state.iterations() * kBatch);
    peerPeaks[state.range(0)].second = peer.PeakKiB();
    close(s);
}

class TBenchSelfServiceClient : public TBaseSelfServiceClient
{
    QS_CLASS(TBenchSelfServiceClient, TBaseSelfServiceClient)
    explicit TBenchSelfServiceClient(const UnicodeString& name) : name_(name) {}
    UnicodeString GetSocketName() override { return name_; }

private:
    UnicodeString name_;
};

void BM_HandOverOurs(benchmark::State& state)
{
    const std::string name = UniqueName("handover");
    TPeerProcess peer("handover-ours", name);
    WaitListening(name);
    int failures = 0;
    MeasureRoundTrips(state, handOverResults[0].first, [&] {
        TOwned<TBenchSelfServiceClient> client = New<TBenchSelfServiceClient>(Utf8ToStr(name));
        if (!client->WaitConnected(kWait) || !client->SendCommand(u"orvelplay://show") ||
            !client->WaitAcknowledge(kWait))
            ++failures;
        return int64_t{0};
    });
    if (failures > 0)
        state.SkipWithError("hand-over failed");
}

void BM_HandOverRawFloor(benchmark::State& state)
{
    const std::string name = UniqueName("rawhandover");
    TPeerProcess peer("handover-raw", name);
    WaitListening(name);
    const std::string command = "\xEF\xBB\xBF<SelfServiceProtocolCommand Text=\"orvelplay://show\"/>";
    const std::string frames = FrameHeader(0, 20) + ICAddressToBytes({0, 1, 0, 7, 0}) +
                               FrameHeader(1, static_cast<uint32_t>(command.size())) + command;
    MeasureRoundTrips(state, handOverResults[0].second, [&] {
        int s = RawConnect(name);
        std::string payload;
        SendAll(s, frames);
        ReadFrame(s, payload);
        close(s);
        return int64_t{0};
    });
}

BENCHMARK(BM_MessagesOurs)->Arg(64)->Arg(4096)->Arg(65536)->Iterations(200)->UseRealTime();
BENCHMARK(BM_MessagesRawFloor)->Arg(64)->Arg(4096)->Arg(65536)->Iterations(200)->UseRealTime();
BENCHMARK(BM_HandOverOurs)->Iterations(30)->UseRealTime();
BENCHMARK(BM_HandOverRawFloor)->Iterations(30)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Both sides keep the C heap the launcher keeps from its start: freed
    // message buffers stay in the heap for the next ones rather than being
    // handed back and faulted in again at every batch.
    SetTransferHeapThresholds();
    if (argc == 3 && std::strncmp(argv[1], "--peer=", 7) == 0) {
        BaseLibraryInit(1, argv);
        int code = RunPeer(argv[1] + 7, argv[2]);
        BaseLibraryFinalize();
        return code;
    }
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] {
        std::printf("\nMessages, batches of %d echoed blobs", kBatch);
        PrintRatioTable("payload", messageResults);
        std::printf("\nHand-over (connect, command, acknowledgement)");
        PrintRatioTable("-", handOverResults);
        std::printf(
            "\nThe echoing peer's peak resident memory (KiB)\npayload       ours     floor     ratio\n");
        for (const auto& [payload, peaks] : peerPeaks)
            std::printf("%-10lld %7ld   %7ld   %7.2f\n", static_cast<long long>(payload), peaks.first,
                        peaks.second, peaks.second > 0 ? double(peaks.first) / double(peaks.second) : 0.0);
    });
}
