// The local HTTP server against peers that try to exhaust it: floods that
// never read, idle and half-sent connections, foreign hosts and requests it
// does not take.
#include "net/server/HttpServer.h"
#include "net/server/SocketUtil.h"
#include "tests/base/TestSupport.h"
#include "tests/net/FloodClient.h"
#include "tests/net/RawClient.h"
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using qs_test::kFloodHeapSlack;
using qs_test::TCapturingLog;
using qs_test::TFloodClient;
using qs_test::TRawClient;
using qs_test::WaitUntil;
using namespace std::string_literals;

namespace {

constexpr const char kAnswerLine[] = "HTTP/1.1 200 OK\r\n";
// The flood's answers and requests are large enough that the socket buffers
// of both ends cannot take the whole flood.
constexpr size_t kBigAnswer = 2048;
constexpr size_t kRequestPadding = 512;
// What a raw-mode task of these tests may hold unread: the server's check
// against the task's MaxRawPending with a cap smaller than the default one
// (21 MiB), not a multiple of any read or send size.
constexpr int64_t kRawCap = 1024 * 1024 + 3;

class TLimitsServer;

// "/late" waits for the reply another thread hands it, "/big" answers 2 KiB;
// a raw-mode request (CONNECT) is never answered and never reads its stream,
// only notes its size; every other path is answered at once with "ok".
class TLimitsTask : public THttpServerTask
{
    QS_CLASS(TLimitsTask, THttpServerTask)

    TLimitsTask(TLimitsServer* server, const RawByteString& method, const RawByteString& path,
                const RawByteString& version);
    int32_t Process() override;
    int64_t MaxRawPending() const override { return kRawCap; }

    void SetReply(const RawByteString& reply)
    {
        std::lock_guard<std::mutex> hold(lock_);
        reply_ = reply;
    }

private:
    TLimitsServer* server_;
    std::mutex lock_;
    RawByteString reply_;
    bool answered_ = false;
};

// Counts its tasks and runs its time-outs on a clock the test steps.
class TLimitsServer : public THttpServer
{
    QS_CLASS(TLimitsServer, THttpServer)
    using THttpServer::THttpServer;

    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override
    {
        ++TasksMade;
        return New<TLimitsTask>(this, method, path, version);
    }
    int64_t ClockMs() override { return Clock.load(); }

    // Steps the clock and lets the workers see it.
    void Advance(int64_t ms)
    {
        Clock += ms;
        WakeWorkers();
    }
    int32_t Connections()
    {
        int32_t count = 0;
        for (int32_t i = 0; i < WorkerCount(); ++i)
            count += WorkerConnectionCount(i);
        return count;
    }

    std::atomic<int64_t> Clock{1000};
    std::atomic<int32_t> TasksMade{0};
    std::atomic<TLimitsTask*> Late{nullptr};
    // The raw bytes the last raw-mode task holds unread.
    std::atomic<int64_t> RawHeld{0};
};

TLimitsTask::TLimitsTask(TLimitsServer* server, const RawByteString& method, const RawByteString& path,
                         const RawByteString& version)
    : THttpServerTask(method, path, version), server_(server)
{
}

int32_t TLimitsTask::Process()
{
    if (answered_)
        return 2;
    if (BodyMode == bmRaw) {
        server_->RawHeld.store(RequestStream->GetSize());
        return 0;
    }
    RawByteString body = "ok";
    if (Path == "/big")
        body.assign(kBigAnswer, 'b');
    if (Path == "/late") {
        server_->Late.store(this);
        std::lock_guard<std::mutex> hold(lock_);
        if (reply_.empty())
            return 0;
        body = reply_;
    }
    ResponseStream->Write(body.data(), static_cast<int32_t>(body.size()));
    ResponseStream->Seek(0, soFromBeginning);
    Respond("OK", 200, {}, true);
    answered_ = true;
    return 2;
}

class HttpServerLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override { log_ = New<TCapturingLog>(); }
    void TearDown() override
    {
        server_.reset();
        log_.reset();
    }
    void Start(const THttpServerLimits& limits = {})
    {
        server_ = New<TLimitsServer>(1, 0, true, 0, limits);
        ASSERT_TRUE(server_->WaitForListening());
    }
    std::string Get(const std::string& host) const
    {
        return "GET / HTTP/1.1\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") + "\r\n";
    }

    TOwned<TCapturingLog> log_;
    TOwned<TLimitsServer> server_;
};

TEST_F(HttpServerLimitsTest, PipelinedFloodThatIsNotReadIsHeldThenServedInFull)
{
    Start();
    constexpr int64_t kRequests = 100000;
    const std::string request =
        "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(kRequestPadding, 'p') +
        "\r\n\r\n";
    int64_t base = qs_test::HeapInUse();
    TFloodClient client(server_->Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(
        client.SendUntilHeld(request, kRequests, [this] { return server_->PausedConnectionCount() > 0; }));
    // The server stopped reading long before the end: what it holds is
    // bounded, not proportional to what was sent.
    EXPECT_LT(client.UnitsSent(), kRequests);
    EXPECT_EQ(server_->PausedConnectionCount(), 1);
    EXPECT_LT(qs_test::HeapInUse() - base, kFloodHeapSlack);
    // Reading resumes it, and every request sent is answered.
    int64_t sent = client.UnitsSent();
    EXPECT_TRUE(client.FinishReading(request, sent, kAnswerLine));
    EXPECT_EQ(server_->TasksMade.load(), sent);
}

TEST_F(HttpServerLimitsTest, CapAndHeadTimeOutShedIdleConnections)
{
    constexpr int32_t kClients = 1000;
    THttpServerLimits limits;
    ASSERT_LT(limits.MaxConnections, kClients);
    qs_test::RaiseDescriptorLimit(3 * kClients);
    Start(limits);
    int32_t descriptors = qs_test::OpenDescriptorCount();
    // A client served before the flood keeps its connection.
    auto early = std::make_unique<TRawClient>(server_->Port());
    early->Send(Get("127.0.0.1"));
    ASSERT_NE(early->ReadUntil("ok").find(kAnswerLine), std::string::npos);

    std::vector<std::unique_ptr<TFloodClient>> clients;
    for (int32_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TFloodClient>(server_->Port()));
        ASSERT_TRUE(clients.back()->Connected());
        // Heads that never end.
        send(clients.back()->Socket(), "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    }
    auto closedCount = [&] {
        int32_t closed = 0;
        for (auto& client : clients) {
            char byte;
            ssize_t n = recv(client->Socket(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            closed += n == 0 || (n < 0 && errno != EAGAIN);
        }
        return closed;
    };
    // Over the cap the connections are closed at once; the rest are held.
    EXPECT_TRUE(WaitUntil([&] { return closedCount() == kClients - limits.MaxConnections + 1; }));
    EXPECT_EQ(server_->Connections(), limits.MaxConnections);
    // The held heads time out; the early client's idle time has not passed.
    server_->Advance(limits.HeadTimeoutMs);
    EXPECT_TRUE(WaitUntil([&] { return server_->Connections() == 1; }));
    EXPECT_EQ(closedCount(), kClients);
    early->Send(Get("localhost:" + std::to_string(server_->Port())));
    EXPECT_NE(early->ReadUntil("ok").find(kAnswerLine), std::string::npos);
    // Past its idle time it goes as well, and every descriptor is back.
    clients.clear();
    server_->Advance(limits.IdleTimeoutMs);
    EXPECT_TRUE(early->PeerClosed());
    early.reset();
    EXPECT_TRUE(WaitUntil([&] { return server_->Connections() == 0; }));
    EXPECT_EQ(qs_test::OpenDescriptorCount(), descriptors);
}

// A raw-mode task that does not read its stream is given MaxRawPending bytes
// of it and no more: the byte past that closes the connection.
TEST_F(HttpServerLimitsTest, RawBytesPastWhatTheTaskMayHoldCloseTheConnection)
{
    log_->SetDebug(true);
    Start();
    TRawClient client(server_->Port());
    ASSERT_TRUE(client.Connected());
    client.Send("CONNECT 127.0.0.1:1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string chunk(64 * 1024, 'r');
    for (int64_t sent = 0; sent < kRawCap; sent += static_cast<int64_t>(chunk.size()))
        client.Send(chunk.substr(0, static_cast<size_t>(std::min<int64_t>(kRawCap - sent, chunk.size()))));
    // Every byte up to the cap is taken, and the connection stays.
    ASSERT_TRUE(WaitUntil([&] { return server_->RawHeld.load() == kRawCap; })) << server_->RawHeld.load();
    EXPECT_EQ(server_->Connections(), 1);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "HttpServer: Unable to parse input"), 0);
    client.Send("x");
    EXPECT_TRUE(client.PeerClosed());
    EXPECT_TRUE(WaitUntil([&] { return server_->Connections() == 0; }));
    EXPECT_EQ(server_->RawHeld.load(), kRawCap);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "HttpServer: Unable to parse input"), 1);
    EXPECT_EQ(server_->TasksMade.load(), 1);
}

TEST_F(HttpServerLimitsTest, BodyThatStopsArrivingTimesOut)
{
    Start();
    TRawClient client(server_->Port());
    client.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    ASSERT_TRUE(WaitUntil([this] { return server_->TasksMade.load() == 1; }));
    server_->Advance(server_->Limits().IdleTimeoutMs);
    EXPECT_TRUE(client.PeerClosed());
}

TEST_F(HttpServerLimitsTest, ForeignHostsAndUnsupportedRequestsAreAnsweredWithoutATask)
{
    Start();
    std::string port = std::to_string(server_->Port());
    struct TCase
    {
        std::string Request;
        std::string StatusLine;
    };
    const TCase cases[] = {
        {Get("attacker.test:" + port), "HTTP/1.1 421 Misdirected Request\r\n"},
        {Get("127.0.0.1:1"), "HTTP/1.1 421 Misdirected Request\r\n"},
        {Get("localhost.attacker.test:" + port), "HTTP/1.1 421 Misdirected Request\r\n"},
        {"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\r\n"},
        {"GET / HTTP/1.1 extra\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\r\n"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Request);
        TRawClient client(server_->Port());
        client.Send(c.Request);
        std::string answer = client.ReadToClose();
        EXPECT_EQ(answer.rfind(c.StatusLine, 0), 0u) << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    }
    EXPECT_EQ(server_->TasksMade.load(), 0);
    // Local names in any case, with the port or without, and no Host at all
    // are served; an earlier request on the connection is answered before
    // the refusal.
    for (const std::string& host : {"LOCALHOST:" + port, "127.0.0.1:" + port, "localhost"s, ""s}) {
        SCOPED_TRACE(host);
        TRawClient client(server_->Port());
        client.Send(Get(host));
        EXPECT_NE(client.ReadUntil("ok").find(kAnswerLine), std::string::npos);
    }
    TRawClient client(server_->Port());
    client.Send(Get("localhost") + Get("attacker.test"));
    std::string answers = client.ReadToClose();
    EXPECT_EQ(answers.rfind(kAnswerLine, 0), 0u) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 421 "), std::string::npos) << answers;
    EXPECT_EQ(server_->TasksMade.load(), 5);
}

// The kernel's table lines of two loopback connections (the server on
// port 51200 = C800, its clients on 53924 = D2A4 and 40000 = 9C40): the
// owner is the uid of the line whose ends are the asked ones, in that order.
TEST(TcpSocketOwnerTest, TheLineWithBothEndsGivesTheUid)
{
    const std::string v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:C800 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:C800 0100007F:D2A4 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:D2A4 0100007F:C800 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
        "   3: 0100007F:9C40 0100007F:C800 01 00000000:00000000 00:00000000 00000000     0        0 4 1\n"
        // Ends their processes closed: an orphan sending its FIN (its uid
        // kept), a time-wait entry for FIN_WAIT2 and one for TIME_WAIT (uid
        // 0), all without inode; then a half-closed socket its process still
        // holds, and a listener on a client's port.
        "   4: 0100007F:9C41 0100007F:C800 04 00000001:00000000 01:00000010 00000000  1003        0 0 2\n"
        "   5: 0100007F:9C42 0100007F:C800 05 00000000:00000000 03:0000174E 00000000     0        0 0 3\n"
        "   6: 0100007F:9C43 0100007F:C800 06 00000000:00000000 03:0000174E 00000000     0        0 0 3\n"
        "   7: 0100007F:9C44 0100007F:C800 05 00000000:00000000 00:00000000 00000000  1004        0 8 1\n"
        "   8: 0100007F:9C45 0100007F:C800 0A 00000000:00000000 00:00000000 00000000  1005        0 9 1\n"
        "   9: 0100007F:9C46 0100007F:C800 01 00000000:00000000 00:00000000 00000000  1006        0 x 1\n";
    const std::string v6 =
        "  sl  local_address                         remote_address                        st tx_queue "
        "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:D2A4 0000000000000000FFFF00000100007F:C800 01 "
        "00000000:00000000 00:00000000 00000000  1002        0 5 1\n";
    auto endpoint = [](std::initializer_list<unsigned char> bytes, uint16_t port) {
        TTcpEndpoint e;
        for (unsigned char b : bytes)
            e.Address[e.AddressSize++] = b;
        e.Port = port;
        return e;
    };
    const TTcpEndpoint server = endpoint({127, 0, 0, 1}, 51200);
    const TTcpEndpoint client = endpoint({127, 0, 0, 1}, 53924);
    const TTcpEndpoint other = endpoint({127, 0, 0, 1}, 40000);
    const TTcpEndpoint mappedServer = endpoint({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 127, 0, 0, 1}, 51200);
    const TTcpEndpoint mappedClient = endpoint({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 127, 0, 0, 1}, 53924);
    struct Case
    {
        const char* what;
        const std::string& table;
        TTcpEndpoint local, remote;
        bool found;
        uid_t uid;
    };
    const Case cases[] = {
        {"the client's socket", v4, client, server, true, 1001},
        {"root's client", v4, other, server, true, 0},
        {"the server's side", v4, server, client, true, 1000},
        {"no such connection", v4, endpoint({127, 0, 0, 1}, 1), server, false, 0},
        {"another address", v4, endpoint({127, 0, 0, 2}, 53924), server, false, 0},
        {"an IPv6 socket", v6, mappedClient, mappedServer, true, 1002},
        {"an IPv4 end in the IPv6 table", v6, client, server, false, 0},
        {"an orphan sending its FIN", v4, endpoint({127, 0, 0, 1}, 40001), server, false, 0},
        {"a time-wait entry in FIN_WAIT2", v4, endpoint({127, 0, 0, 1}, 40002), server, false, 0},
        {"a time-wait entry", v4, endpoint({127, 0, 0, 1}, 40003), server, false, 0},
        {"a half-closed socket still held", v4, endpoint({127, 0, 0, 1}, 40004), server, true, 1004},
        {"a listener", v4, endpoint({127, 0, 0, 1}, 40005), server, false, 0},
        {"a bad inode field", v4, endpoint({127, 0, 0, 1}, 40006), server, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uid_t uid = 77;
        EXPECT_EQ(FindTcpSocketUid(c.table, c.local, c.remote, uid), c.found);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
    }
}

// Only the processes of one user are served: another user's connection is
// closed before its request is read, from an IPv4 or an IPv6 socket.
TEST_F(HttpServerLimitsTest, ConnectionsOfAnotherUserAreClosedAtAccept)
{
    THttpServerLimits limits;
    limits.PeerUid = static_cast<int64_t>(geteuid()) + 1;
    Start(limits);
    for (int i = 0; i < 3; ++i) {
        TRawClient client(server_->Port());
        client.Send(Get("127.0.0.1"));
        EXPECT_EQ(client.ReadToClose(), "");
    }
    EXPECT_EQ(server_->TasksMade.load(), 0);
    // Logged once, with the uid found.
    EXPECT_EQ(log_->CountStartingWith(ltError, "HttpServer: Connection of another user refused uid=" +
                                                   std::to_string(geteuid())),
              1);

    // The user's own processes are served, also from an IPv6 socket.
    limits.PeerUid = static_cast<int64_t>(geteuid());
    Start(limits);
    TRawClient client(server_->Port());
    client.Send(Get("127.0.0.1"));
    EXPECT_NE(client.ReadUntil("ok").find(kAnswerLine), std::string::npos);
    const int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6 < 0)
        return; // a machine without IPv6 sockets
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(server_->Port());
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr), 1);
    ASSERT_EQ(connect(v6, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request = Get("127.0.0.1");
    ASSERT_EQ(send(v6, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[512];
    while (answer.find("ok") == std::string::npos) {
        const ssize_t n = recv(v6, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(v6);
    EXPECT_EQ(answer.rfind(kAnswerLine, 0), 0u) << answer;
    EXPECT_EQ(server_->TasksMade.load(), 2);
}

namespace {

// The state field ("01", "05", ...) of the line of /proc/net/tcp whose
// local end is the port on 127.0.0.1; "" when there is none.
std::string TableState(uint16_t port)
{
    std::string end = "0100007F:";
    for (int shift = 12; shift >= 0; shift -= 4)
        end += "0123456789ABCDEF"[(port >> shift) & 0xF];
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == end)
            return state;
    }
    return {};
}

// A child process of the nobody user that connects to the port on
// 127.0.0.1, sends a line and closes at once (hold: waits until the server
// closes instead). Exits 0 when all went as planned.
pid_t ConnectAsNobody(uint16_t port, bool hold)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only system calls from here on.
    constexpr uid_t kNobody = 65534;
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
        _exit(3);
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        _exit(4);
    (void)!send(s, "hello\n", 6, MSG_NOSIGNAL);
    if (hold) {
        timeval limit{20, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        char byte;
        _exit(recv(s, &byte, 1, 0) == 0 ? 0 : 5);
    }
    close(s);
    _exit(0);
}

// Accepts the next connection of the listener; -1 after 20 s without one.
int AcceptNext(int listener)
{
    pollfd item{listener, POLLIN, 0};
    if (poll(&item, 1, 20000) != 1)
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

uint16_t PeerPort(int socket)
{
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length);
    return ntohs(peer.sin_port);
}

} // namespace

// The owner of a connection's other end, as the kernel tells it: the user
// of the process that holds it; none once that process closed it, even
// when the kernel still lists the closed end (as uid 0 once it waits out
// its time).
TEST(LoopbackPeerUidTest, TheProcessThatHoldsTheOtherEndOwnsIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a client of another user needs root";
    int listener = -1;
    ASSERT_TRUE(CreateServerSocket(listener, false));
    ASSERT_TRUE(BindAndListen(0, listener));
    sockaddr_in bound{};
    socklen_t boundLength = sizeof(bound);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    const uint16_t port = ntohs(bound.sin_port);

    // Another user's program, holding its end.
    pid_t child = ConnectAsNobody(port, true);
    ASSERT_GT(child, 0);
    int accepted = AcceptNext(listener);
    ASSERT_GE(accepted, 0);
    uid_t uid = 0;
    EXPECT_TRUE(LoopbackPeerUid(accepted, uid));
    EXPECT_EQ(uid, 65534u);
    CloseSocketHandle(accepted);
    EXPECT_EQ(qs_test::WaitExitStatus(child), 0);

    // The same program closing its end at once: no owner, neither while the
    // closed end sends its FIN nor once the kernel lists it as waiting out
    // its time (with uid 0, the uid of this process).
    child = ConnectAsNobody(port, false);
    ASSERT_GT(child, 0);
    EXPECT_EQ(qs_test::WaitExitStatus(child), 0);
    accepted = AcceptNext(listener);
    ASSERT_GE(accepted, 0);
    uid = 77;
    EXPECT_FALSE(LoopbackPeerUid(accepted, uid));
    const uint16_t peerPort = PeerPort(accepted);
    ASSERT_TRUE(WaitUntil([&] {
        const std::string state = TableState(peerPort);
        return state == "05" || state == "06";
    }));
    EXPECT_FALSE(LoopbackPeerUid(accepted, uid));
    EXPECT_EQ(uid, 77u);
    CloseSocketHandle(accepted);

    // This process's own client.
    TRawClient own(port);
    accepted = AcceptNext(listener);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(LoopbackPeerUid(accepted, uid));
    EXPECT_EQ(uid, geteuid());
    CloseSocketHandle(accepted);
    CloseSocketHandle(listener);
}

// A connection whose two ends are both gone when its owner is asked for
// (the peer reset it, and the server closed its end meanwhile) is refused
// and says nothing of the kernel: the next connection's owner is still
// asked of the socket diagnostics, without falling back to /proc/net for
// the rest of the run. In a fresh process, as the first connection of its
// run.
TEST(LoopbackPeerUidTest, AConnectionGoneAtBothEndsDecidesNothing)
{
    const pid_t child = qs_test::SpawnSelf(
        {"net_tests", "--gtest_filter=LoopbackPeerUidChild.DISABLED_FirstConnectionGoneAtBothEnds",
         "--gtest_also_run_disabled_tests"},
        {"QS_LOOPBACK_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(qs_test::WaitExitStatus(child), 0);
}

TEST(LoopbackPeerUidChild, DISABLED_FirstConnectionGoneAtBothEnds)
{
    if (!std::getenv("QS_LOOPBACK_CHILD"))
        GTEST_SKIP();
    // Exit codes: what went otherwise than planned.
    constexpr int kNoSetUp = 10;
    constexpr int kGoneConnectionTaken = 11;
    constexpr int kDiagnosticsGivenUp = 12;
    constexpr int kLiveConnectionNotFound = 13;
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    log->SetDebug(true);
    int listener = -1;
    if (!CreateServerSocket(listener, false) || !BindAndListen(0, listener))
        std::exit(kNoSetUp);
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    const uint16_t port = ntohs(bound.sin_port);

    // The peer resets the connection (an abortive close) and the server's
    // end goes too.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        std::exit(kNoSetUp);
    int accepted = AcceptNext(listener);
    sockaddr_in ours{};
    sockaddr_in theirs{};
    socklen_t oursLength = sizeof(ours);
    socklen_t theirsLength = sizeof(theirs);
    if (accepted < 0 || getsockname(accepted, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        getpeername(accepted, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
        std::exit(kNoSetUp);
    TTcpEndpoint peer;
    TTcpEndpoint server;
    for (auto [end, from] : {std::pair{&peer, &theirs}, std::pair{&server, &ours}}) {
        end->AddressSize = 4;
        std::memcpy(end->Address, &from->sin_addr.s_addr, 4);
        end->Port = ntohs(from->sin_port);
    }
    const linger abortive{1, 0};
    if (setsockopt(client, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive)) != 0)
        std::exit(kNoSetUp);
    close(client);
    CloseSocketHandle(accepted);
    uid_t uid = 77;
    if (LoopbackPeerUidOf(peer, server, uid))
        std::exit(kGoneConnectionTaken);
    for (const std::string& line : log->TextsAt(ltDebug))
        if (line.find("No TCP socket diagnostics") != std::string::npos)
            std::exit(kDiagnosticsGivenUp);

    // The next connection, this process's own, is found by its owner.
    TRawClient own(port);
    accepted = AcceptNext(listener);
    if (!LoopbackPeerUid(accepted, uid) || uid != geteuid())
        std::exit(kLiveConnectionNotFound);
    CloseSocketHandle(accepted);
    CloseSocketHandle(listener);
    std::exit(0);
}

// Heads whose lines end in a bare LF are answered 400 at once (the clock
// never reaches the head's time-out here), after the answers of the
// requests before them.
TEST_F(HttpServerLimitsTest, BareLineFeedsAreRefusedAtOnce)
{
    Start();
    for (const std::string& request :
         {"GET / HTTP/1.1\nHost: 127.0.0.1\n\n"s, "GET / HTTP/1.1\r\nHost: 127.0.0.1\n\r\n"s, "\n"s,
          Get("127.0.0.1") + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\n"}) {
        SCOPED_TRACE(request);
        TRawClient client(server_->Port());
        client.Send(request);
        const std::string answers = client.ReadToClose();
        const size_t refusal = answers.find("HTTP/1.1 400 Bad Request\r\n");
        ASSERT_NE(refusal, std::string::npos) << answers;
        EXPECT_EQ(refusal == 0, request.rfind(Get("127.0.0.1"), 0) != 0) << answers;
    }
    EXPECT_EQ(server_->TasksMade.load(), 1);
}

TEST_F(HttpServerLimitsTest, HostCheckCanBeTurnedOff)
{
    THttpServerLimits limits;
    limits.CheckHost = false;
    Start(limits);
    TRawClient client(server_->Port());
    client.Send(Get("attacker.test"));
    EXPECT_NE(client.ReadUntil("ok").find(kAnswerLine), std::string::npos);
}

TEST_F(HttpServerLimitsTest, ReplyFromAnotherThreadLeavesAtOnce)
{
    THttpServerLimits limits;
    Start(limits);
    TRawClient client(server_->Port());
    client.Send("GET /late HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([this] { return server_->Late.load() != nullptr; }));
    // A request behind the late one comes while the worker waits.
    client.Send(Get("127.0.0.1"));
    // The worker sleeps without a time limit: only the task's wake-up
    // brings the reply out; the request read meanwhile is answered next.
    std::thread other([this] {
        TLimitsTask* task = server_->Late.load();
        task->SetReply("late reply");
        task->Wake();
    });
    other.join();
    std::string answers = client.ReadUntil("\r\n\r\nok");
    EXPECT_EQ(answers.rfind(kAnswerLine, 0), 0u) << answers;
    EXPECT_LT(answers.find("late reply"), answers.rfind(kAnswerLine)) << answers;
    EXPECT_EQ(server_->TasksMade.load(), 2);
    // Time-outs still fall due on the server clock.
    server_->Advance(limits.IdleTimeoutMs);
    EXPECT_TRUE(client.PeerClosed());
}

} // namespace
