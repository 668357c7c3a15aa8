// The local web service's WebSockets: which upgrades it accepts (pages of
// other sites and rebound host names are refused), the messages it queues and
// delivers, its replies and its size and queue limits.
#include "FloodClient.h"
#include "LocalServiceFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qs_test;

namespace {

class LocalWebServerTest : public LocalServiceFixture
{
};

// In a forked child: becomes the nobody user, another user than the
// server's (root); exits 3 when it cannot.
void BecomeAnotherUser()
{
    constexpr uid_t kOther = 65534;
    if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0)
        _exit(3);
}

TEST_F(LocalWebServerTest, OnlyTrustedOriginsOnTheExactPathAndHostAreUpgraded)
{
    const std::string port = std::to_string(server_->Port());
    struct TCase
    {
        std::string Path;
        std::string Origin;
        std::string Host;
        int Status;
    };
    const TCase cases[] = {
        {"/detector", "https://evil.test", LocalHost(), 400},
        {"/detector", "", LocalHost(), 400},
        {"/detector", "null", LocalHost(), 400},
        {"/detector?x", kTrustedOrigin, LocalHost(), 400},
        {"/detector/", kTrustedOrigin, LocalHost(), 400},
        {"/tun", kTrustedOrigin, LocalHost(), 400},
        {"/Detector", kTrustedOrigin, LocalHost(), 400},
        // A name rebound to 127.0.0.1, no Host, a Host without the port.
        {"/detector", kTrustedOrigin, "attacker.test:" + port, 400},
        {"/detector", kTrustedOrigin, "", 400},
        {"/detector", kTrustedOrigin, "127.0.0.1", 400},
        {"/detector", kTrustedOrigin, "127.0.0.1:" + std::to_string(server_->Port() + 1), 400},
        {"/detector", kTrustedOrigin, "LocalHost:" + port, 101},
        {"/detector", kTrustedOrigin, "127.0.0.1:" + port, 101},
    };
    size_t opened = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path + " from " + c.Origin + " to " + c.Host);
        TRawClient client(server_->Port());
        EXPECT_EQ(Upgrade(client, c.Path, c.Origin, c.Host), c.Status);
        if (c.Status == 101) {
            ++opened;
            ASSERT_TRUE(DrainUntil(opened));
        } else {
            // A refused upgrade ends its connection after the answer.
            EXPECT_TRUE(client.PeerClosed());
        }
    }
    // One connect message per accepted socket, nothing for the refused ones.
    server_->ProcessMessages();
    ASSERT_EQ(recorder_->Connects.size(), 2u);
    for (const TServiceRecorder::TEvent& e : recorder_->Connects) {
        EXPECT_EQ(e.Origin, kTrustedOrigin);
        EXPECT_EQ(e.Id.Kind, TWebSocketId::kSocket);
    }
    EXPECT_NE(recorder_->Connects[0].Id, recorder_->Connects[1].Id);
    EXPECT_TRUE(recorder_->Messages.empty());
}

// A program of another user can send any Origin; its connection is closed
// before anything it sends is read. (A client of another user needs root
// to be made.)
TEST_F(LocalWebServerTest, AProgramOfAnotherUserIsRefusedBeforeAnyMessage)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a client of another user needs root";
    const std::string sent = UpgradeRequest("/detector", kTrustedOrigin, LocalHost()) +
                             ClientFrame(0x81, "{\"Method\": \"ShowGame\", \"ProjectId\": 1}");
    const uint16_t port = server_->Port();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The nobody user; exit 0 when the server closes without a byte.
        BecomeAnotherUser();
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{20, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(4);
        send(s, sent.data(), sent.size(), MSG_NOSIGNAL);
        char answer[64];
        const ssize_t n = recv(s, answer, sizeof(answer), 0);
        _exit(n == 0 ? 0 : n > 0 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: held open";
    server_->ProcessMessages();
    EXPECT_TRUE(recorder_->Connects.empty());
    EXPECT_TRUE(recorder_->Messages.empty());
    EXPECT_EQ(log_->CountStartingWith(ltError, "HttpServer: Connection of another user refused uid=65534"),
              1);
    // The user's own programs are served.
    auto own = OpenSocket();
    EXPECT_TRUE(DrainUntil(1));
}

// Sockets of some other program: connected to a listener that never
// accepts them, so that the kernel lists both ends of each.
class TSocketCrowd
{
public:
    explicit TSocketCrowd(int count)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, count) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        for (int i = 0; i < count; ++i) {
            const int s = ConnectLoopback(ntohs(address.sin_port));
            if (s < 0)
                return;
            sockets_.push_back(s);
        }
    }
    ~TSocketCrowd()
    {
        for (int s : sockets_)
            close(s);
        if (listener_ >= 0)
            close(listener_);
    }
    size_t Size() const { return sockets_.size(); }

private:
    int listener_ = -1;
    std::vector<int> sockets_;
};

// A program of another user that closes its end right after sending: the
// kernel keeps listing that end for a while, without owner (as uid 0, the
// launcher's own uid when it runs as root, once it waits out its time). It
// is refused, however late the listener accepts it, and what it sent never
// reaches the service. With a few thousand other sockets on the machine the
// user's own page is still served (the owner is asked of the kernel for the
// one socket, not read from its whole table).
TEST_F(LocalWebServerTest, AProgramOfAnotherUserThatClosesAtOnceIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a client of another user needs root";
    constexpr int kCrowd = 2000;
    TSocketCrowd crowd(kCrowd);
    ASSERT_EQ(crowd.Size(), static_cast<size_t>(kCrowd));
    const std::string sent = UpgradeRequest("/detector", kTrustedOrigin, LocalHost()) +
                             ClientFrame(0x81, "{\"Method\": \"ShowGame\", \"ProjectId\": 1}");
    const uint16_t port = server_->Port();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The nobody user, closing each connection at once.
        constexpr int kConnections = 40;
        BecomeAnotherUser();
        for (int i = 0; i < kConnections; ++i) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
                _exit(4);
            send(s, sent.data(), sent.size(), MSG_NOSIGNAL);
            close(s);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The user's own page, accepted after every one of those: served.
    auto own = OpenSocket();
    own->Send(ClientFrame(0x81, "mine"));
    ASSERT_TRUE(DrainUntil(2));
    // Whatever was let in has been read and closed by now.
    ASSERT_TRUE(WaitUntil([&] {
        int32_t connections = 0;
        for (int32_t i = 0; i < server_->WorkerCount(); ++i)
            connections += server_->WorkerConnectionCount(i);
        return connections == 1;
    }));
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Connects.size(), 1u);
    EXPECT_EQ(recorder_->Texts(), std::vector<std::string>{"mine"});
    EXPECT_EQ(log_->CountStartingWith(ltError, "HttpServer: Connection of another user refused uid="), 1);
}

// Messages past a full queue are counted: "Message queue full" at most once
// a second, with the number dropped since the line before.
TEST_F(LocalWebServerTest, DropsAtAFullQueueAreCountedOnceASecond)
{
    auto client = OpenSocket();
    ASSERT_TRUE(DrainUntil(1));
    constexpr int kRounds = 200;
    constexpr int kDroppedPerRound = 500;
    std::string burst;
    for (int i = 0; i < TQuarrowWebSocketServer::kMaxQueuedMessages + kDroppedPerRound; ++i)
        burst += ClientFrame(0x81, "x");
    // The pong comes once the worker has queued (or dropped) every text
    // before it.
    burst += ClientFrame(0x89, "p");
    for (int round = 0; round < kRounds; ++round) {
        client->Send(burst);
        ASSERT_EQ(client->ReadBytes(3), "\x8A\x01p");
        server_->ProcessMessages();
        // The rounds span 10 seconds of the service's clock.
        StepServiceClock(50);
    }
    StepServiceClock(1000);
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Messages.size(),
              static_cast<size_t>(kRounds * TQuarrowWebSocketServer::kMaxQueuedMessages));
    const std::vector<std::string> lines = log_->TextsAt(ltError);
    EXPECT_LT(lines.size(), 100u);
    const std::string start = "WebSocket: Message queue full, ";
    const std::string end = " messages dropped";
    int64_t dropped = 0;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.rfind(start, 0), 0u) << line;
        ASSERT_GT(line.size(), start.size() + end.size()) << line;
        ASSERT_EQ(line.substr(line.size() - end.size()), end) << line;
        dropped += std::stoll(line.substr(start.size()));
    }
    EXPECT_EQ(dropped, int64_t{kRounds} * kDroppedPerRound);
}

// A local program holding the whole connection cap with idle connections
// does not lock the pages out: idle connections give way to new ones, and
// an open socket, which has no idle time-out, is never the one to go.
TEST_F(LocalWebServerTest, IdleConnectionsGiveWayToAPageAndOpenSocketsStay)
{
    // The service's limits, but with time-outs that a slow run cannot reach:
    // here idle connections are closed only to make room.
    THttpServerLimits limits = TQuarrowWebSocketServer::ServiceLimits();
    ASSERT_GT(limits.ReservedConnections, 0);
    limits.HeadTimeoutMs = limits.IdleTimeoutMs = 600000;
    StartServer(limits);
    auto early = OpenSocket();
    ASSERT_TRUE(DrainUntil(1));
    std::vector<std::unique_ptr<TFloodClient>> idle;
    for (int32_t i = 0; i < limits.MaxConnections; ++i) {
        idle.push_back(std::make_unique<TFloodClient>(server_->Port()));
        ASSERT_TRUE(idle.back()->Connected());
    }
    // The page's upgrade succeeds.
    auto page = OpenSocket();
    ASSERT_TRUE(DrainUntil(2));
    recorder_->Reply = true;
    size_t events = 2;
    for (auto* client : {early.get(), page.get()}) {
        client->Send(ClientFrame(0x81, "hi"));
        ASSERT_TRUE(DrainUntil(++events));
        EXPECT_EQ(client->ReadBytes(7), "\x81\x05re:hi");
    }
    // Idle connections were closed to make room, the oldest first: the
    // server holds no more than its share of them, and the newest is held.
    auto closed = [](TFloodClient& client) {
        char byte;
        const ssize_t n = recv(client.Socket(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN);
    };
    const auto held = [&] {
        return std::count_if(idle.begin(), idle.end(), [&](const auto& client) { return !closed(*client); });
    };
    EXPECT_TRUE(WaitUntil([&] { return held() <= limits.MaxConnections - limits.ReservedConnections; }))
        << held();
    EXPECT_FALSE(closed(*idle.back()));
}

TEST_F(LocalWebServerTest, TextsArriveInOrderInOneDrainAndRepliesGoBack)
{
    auto client = OpenSocket();
    ASSERT_TRUE(DrainUntil(1));
    TWebSocketId id = recorder_->Connects[0].Id;
    // Two texts back to back, an empty text and a binary frame; the pong
    // answers the ping after all of them were handled.
    client->Send(ClientFrame(0x81, "first") + ClientFrame(0x81, "second") + ClientFrame(0x81, "") +
                 ClientFrame(0x82, "binary") + ClientFrame(0x89, "p"));
    EXPECT_EQ(client->ReadBytes(3), "\x8A\x01p");
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"first", "second"}));
    for (const TServiceRecorder::TEvent& e : recorder_->Messages) {
        EXPECT_EQ(e.Id, id);
        EXPECT_EQ(e.Origin, kTrustedOrigin);
    }

    server_->SendToConnection(id, "hello");
    EXPECT_EQ(client->ReadBytes(7), "\x81\x05hello");

    // A reply to a socket that has gone, or to an id nobody has, is dropped;
    // the next reply to the open socket is the first it reads.
    auto other = OpenSocket();
    ASSERT_TRUE(DrainUntil(2));
    TWebSocketId otherId = recorder_->Connects[1].Id;
    other.reset();
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionIds().size() == 1; }));
    server_->SendToConnection(otherId, "lost");
    server_->SendToConnection(TWebSocketId{TWebSocketId::kSocket, 0x7FFFFFF0}, "lost");
    server_->SendToConnection(TWebSocketId{TWebSocketId::kTunnel, id.Serial}, "lost");
    server_->SendToConnection(id, "kept");
    EXPECT_EQ(client->ReadBytes(6), "\x81\x04kept");
}

TEST_F(LocalWebServerTest, AWaitingDrainWakesWhenAMessageComesAndNotAfterIt)
{
    // A missed signal would hold a wait for the whole limit, and fail.
    const auto kLimitMs = static_cast<uint32_t>(std::chrono::milliseconds(kWaitLimit).count());
    EXPECT_FALSE(server_->WaitForMessages(0));
    EXPECT_FALSE(server_->MessagesWaiting());
    auto client = OpenSocket();
    ASSERT_TRUE(server_->WaitForMessages(kLimitMs));
    EXPECT_TRUE(server_->MessagesWaiting());
    server_->ProcessMessages();
    ASSERT_EQ(recorder_->Connects.size(), 1u);
    // Drained: the signal is spent.
    EXPECT_FALSE(server_->MessagesWaiting());
    EXPECT_FALSE(server_->WaitForMessages(0));
    // Each text wakes the wait; the drain that follows answers it.
    recorder_->Reply = true;
    for (const std::string text : {"one", "two", "three"}) {
        client->Send(ClientFrame(0x81, text));
        ASSERT_TRUE(server_->WaitForMessages(kLimitMs)) << text;
        server_->ProcessMessages();
        EXPECT_EQ(client->ReadBytes(5 + text.size()),
                  std::string("\x81") + char(3 + text.size()) + "re:" + text);
    }
    EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(server_->WaitForMessages(0));
}

TEST_F(LocalWebServerTest, MessagesThatARaisingCallbackLeftKeepTheHandleReadable)
{
    // A drain that sleeps on the handle comes back for them at once, not
    // when the next message arrives.
    const TWebSocketId id{TWebSocketId::kSocket, 7};
    for (const char* text : {"one", "two", "three"})
        server_->PushMessage(New<TWebSocketMessage>(TWebSocketMessage::kData, id, kTrustedOrigin, text));
    recorder_->RaiseOnce = true;
    EXPECT_THROW(server_->ProcessMessages(), Exception);
    EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"one"}));
    pollfd item{server_->MessagesHandle(), POLLIN, 0};
    EXPECT_EQ(poll(&item, 1, 0), 1);
    EXPECT_TRUE(server_->WaitForMessages(0));
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"one", "two", "three"}));
    // Drained: quiet again.
    EXPECT_EQ(poll(&item, 1, 0), 0);
    EXPECT_FALSE(server_->MessagesWaiting());
}

TEST_F(LocalWebServerTest, ADrainWaitingOnTheHandleMissesNoMessageOfManySockets)
{
    // A drain thread sleeps in poll() on the handle, with no limit but the
    // test's: a signal lost while sockets send at once would leave a reply
    // unsent and its client's read short.
    constexpr int kClients = 4;
    constexpr int kTrips = 150;
    recorder_->Reply = true;
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(OpenSocket());
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        const int limitMs = static_cast<int>(std::chrono::milliseconds(kWaitLimit).count());
        while (!stop.load()) {
            pollfd item{server_->MessagesHandle(), POLLIN, 0};
            poll(&item, 1, limitMs);
            server_->ProcessMessages();
        }
    });
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int i = 0; i < kClients; ++i)
        senders.emplace_back([&, i] {
            for (int trip = 0; trip < kTrips; ++trip) {
                const std::string text = std::to_string(i) + ":" + std::to_string(trip);
                clients[i]->Send(ClientFrame(0x81, text));
                if (clients[i]->ReadBytes(5 + text.size()) !=
                    std::string("\x81") + char(3 + text.size()) + "re:" + text)
                    return;
                ++answered;
            }
        });
    for (std::thread& sender : senders)
        sender.join();
    // A message of the service's own wakes the drain to stop.
    stop = true;
    server_->PushMessage(New<TWebSocketMessage>(TWebSocketMessage::kConnect, TWebSocketId{}, "", ""));
    drain.join();
    EXPECT_EQ(answered.load(), kClients * kTrips);
    EXPECT_EQ(recorder_->Messages.size(), static_cast<size_t>(kClients * kTrips));
    // Drained: the handle is quiet, not readable with nothing to take.
    server_->ProcessMessages();
    pollfd item{server_->MessagesHandle(), POLLIN, 0};
    EXPECT_EQ(poll(&item, 1, 0), 0);
    EXPECT_FALSE(server_->MessagesWaiting());
}

// Eight pages that never stop sending and a handler slower than they are
// (each message waits until the queue has another): a drain hands over its
// share, by count or by the service's clock, and returns with the rest
// waiting and the handle readable; the next drain goes on with them. An
// unbounded drain would stay until the pages stop.
TEST_F(LocalWebServerTest, AnEndlessFloodIsServedAShareADrain)
{
    constexpr int kClients = 8;
    constexpr int kTurns = 4;
    constexpr int64_t kSlice = TQuarrowWebSocketServer::kDrainSliceMs;
    struct TCase
    {
        // The service clock's step per message, and the share it leaves.
        int64_t StepMs;
        size_t Share;
    };
    const std::vector<TCase> cases = {
        {0, static_cast<size_t>(TQuarrowWebSocketServer::kMaxMessagesPerDrain)},
        {1, static_cast<size_t>(kSlice)},
        {3, static_cast<size_t>((kSlice + 2) / 3)},
        {kSlice, 1},
        {kSlice * 100, 1},
    };
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(OpenSocket());
    ASSERT_TRUE(DrainUntil(kClients));

    // The pages stop when the test ends, or after the wait limit, so that an
    // unbounded drain fails instead of hanging.
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::vector<std::thread> senders;
    for (int i = 0; i < kClients; ++i)
        senders.emplace_back([&, i] {
            const auto limit = std::chrono::steady_clock::now() + kSocketWaitLimit;
            std::string burst;
            for (int n = 0; n < 64; ++n)
                burst += ClientFrame(0x81, std::to_string(i) + ":" + std::to_string(n));
            while (!stop.load() && std::chrono::steady_clock::now() < limit)
                clients[static_cast<size_t>(i)]->Send(burst);
            ended = true;
        });
    int64_t stepMs = 0;
    recorder_->Handling = [&] {
        StepServiceClock(stepMs);
        const auto limit = std::chrono::steady_clock::now() + kSocketWaitLimit;
        while (server_->QueuedCount() == 0 && !ended.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
    };
    // The flood is on: messages wait (and from then on always do).
    ASSERT_TRUE(WaitUntil([&] { return server_->QueuedCount() > 0; }));
    for (const TCase& c : cases) {
        stepMs = c.StepMs;
        for (int turn = 0; turn < kTurns; ++turn) {
            const size_t before = recorder_->Messages.size();
            const bool left = server_->ProcessMessages();
            ASSERT_FALSE(ended.load()) << "the drain waited for the pages to stop; step " << c.StepMs;
            EXPECT_TRUE(left) << c.StepMs;
            EXPECT_EQ(recorder_->Messages.size() - before, c.Share)
                << "step " << c.StepMs << " turn " << turn;
            pollfd item{server_->MessagesHandle(), POLLIN, 0};
            EXPECT_EQ(poll(&item, 1, 0), 1);
        }
    }
    recorder_->Handling = nullptr;
    stop = true;
    for (std::thread& sender : senders)
        sender.join();
    // Once the pages stop, drains empty the queue and the handle goes quiet.
    ASSERT_TRUE(WaitUntil([&] { return !server_->ProcessMessages() && !server_->MessagesWaiting(); }));
}

TEST_F(LocalWebServerTest, RefusedMessageIsLoggedAndTheSocketStaysOpen)
{
    auto client = OpenSocket();
    ASSERT_TRUE(DrainUntil(1));
    recorder_->Accept = false;
    client->Send(ClientFrame(0x81, "{\"Method\":1}"));
    ASSERT_TRUE(DrainUntil(2));
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{
                  "WebSocket: Protocol error1. data={\"Method\":1} orig=https://trusted.test"}));
    recorder_->Accept = true;
    recorder_->Reply = true;
    client->Send(ClientFrame(0x81, "again"));
    ASSERT_TRUE(DrainUntil(3));
    EXPECT_EQ(client->ReadBytes(10), "\x81\x08re:again");
}

// A page sending large texts the launcher refuses, again and again: each
// log line holds the text's start and its length, so the log grows by the
// same small amount per message whatever the texts' size.
TEST_F(LocalWebServerTest, RefusedLargeMessagesLogOnlyTheirStartAndLength)
{
    auto client = OpenSocket();
    ASSERT_TRUE(DrainUntil(1));
    recorder_->Accept = false;
    // Just under the service's message cap.
    const std::string text =
        "{\"Method\":\"" + std::string(TQuarrowWebSocketServer::kMaxMessageSize - 64, 'x') + "\"}";
    constexpr size_t kMessages = 8;
    for (size_t i = 0; i < kMessages; ++i)
        client->Send(ClientFrame(0x81, text));
    ASSERT_TRUE(DrainUntil(1 + kMessages));
    const std::string line =
        "WebSocket: Protocol error1. data=" + text.substr(0, TQuarrowWebSocketServer::kLoggedDataBytes) +
        "... (" + std::to_string(text.size()) + " bytes) orig=https://trusted.test";
    EXPECT_EQ(log_->TextsAt(ltError), std::vector<std::string>(kMessages, line));
    // A text within the limit is logged whole.
    client->Send(ClientFrame(0x81, "{\"Method\":2}"));
    ASSERT_TRUE(DrainUntil(2 + kMessages));
    EXPECT_EQ(log_->TextsAt(ltError).back(),
              "WebSocket: Protocol error1. data={\"Method\":2} orig=https://trusted.test");
}

// A socket whose every message is refused: its first refusals have a line
// each, the rest only a count at most once a second, so the process log
// keeps the session's earlier lines.
TEST_F(LocalWebServerTest, RefusalsOfOneSocketAreCountedAfterTheFirstFew)
{
    auto client = OpenSocket();
    auto other = OpenSocket();
    ASSERT_TRUE(DrainUntil(2));
    recorder_->Accept = false;
    constexpr size_t kMessages = 100000;
    constexpr size_t kBatch = 500; // within the queue's limit
    const std::string frame = ClientFrame(0x81, "{\"Method\":0}");
    std::string batch;
    for (size_t i = 0; i < kBatch; ++i)
        batch += frame;
    for (size_t sent = 0; sent < kMessages; sent += kBatch) {
        client->Send(batch);
        ASSERT_TRUE(DrainUntil(2 + sent + kBatch));
        // The batches span 20 seconds of the service's clock.
        StepServiceClock(100);
    }
    StepServiceClock(1000);
    server_->ProcessMessages();
    const std::vector<std::string> lines = log_->TextsAt(ltError);
    EXPECT_LT(lines.size(), 100u);
    const std::string single = "WebSocket: Protocol error1. data={\"Method\":0} orig=https://trusted.test";
    const std::string countStart = "WebSocket: Protocol error1. ";
    const std::string countEnd = " more refused messages orig=https://trusted.test";
    size_t singles = 0;
    size_t counted = 0;
    for (const std::string& line : lines) {
        if (line == single) {
            EXPECT_EQ(counted, 0u) << "a line of its own after the count started";
            ++singles;
            continue;
        }
        ASSERT_EQ(line.rfind(countStart, 0), 0u) << line;
        ASSERT_GT(line.size(), countStart.size() + countEnd.size()) << line;
        ASSERT_EQ(line.substr(line.size() - countEnd.size()), countEnd) << line;
        counted += std::stoul(line.substr(countStart.size()));
    }
    EXPECT_EQ(singles, static_cast<size_t>(TQuarrowWebSocketServer::kLoggedRefusalsPerConnection));
    EXPECT_EQ(singles + counted, kMessages);

    // Another socket's first refusal still has its line.
    other->Send(ClientFrame(0x81, "{\"Method\":\"other\"}"));
    ASSERT_TRUE(DrainUntil(2 + kMessages + 1));
    EXPECT_EQ(log_->TextsAt(ltError).back(),
              "WebSocket: Protocol error1. data={\"Method\":\"other\"} orig=https://trusted.test");
}

// A long text is cut between characters, never inside one: the cut start
// converts without a broken character, whatever the text's script.
TEST(LocalWebServerLoggedText, ALongTextIsCutBetweenCharacters)
{
    constexpr size_t limit = TQuarrowWebSocketServer::kLoggedDataBytes;
    const std::string cyrillic = "\xD0\x96";      // two bytes
    const std::string ideograph = "\xE4\xB8\xAD"; // three bytes
    const std::string emoji = "\xF0\x9F\x98\x80"; // four bytes
    struct Case
    {
        std::string text;
        size_t kept; // the bytes the start keeps
    };
    const std::vector<Case> cases = {
        {std::string(limit, 'a'), limit},
        {std::string(limit + 1, 'a'), limit},
        {std::string(limit - 1, 'a') + cyrillic + "tail", limit - 1},
        {std::string(limit - 2, 'a') + cyrillic + "tail", limit},
        {std::string(limit - 1, 'a') + ideograph + "tail", limit - 1},
        {std::string(limit - 2, 'a') + ideograph + "tail", limit - 2},
        {std::string(limit - 3, 'a') + emoji + "tail", limit - 3},
        {std::string(limit - 4, 'a') + emoji + "tail", limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const std::string expected = c.text.size() <= limit ? c.text
                                                            : c.text.substr(0, c.kept) + "... (" +
                                                                  std::to_string(c.text.size()) + " bytes)";
        const UnicodeString logged = TQuarrowWebSocketServer::LoggedText(c.text);
        EXPECT_EQ(StrToUtf8(logged), expected);
        // No unit stands for a byte that was no whole character.
        for (char16_t unit : logged)
            EXPECT_FALSE(unit >= 0xDC80 && unit <= 0xDCFF) << static_cast<int>(unit);
    }
}

TEST_F(LocalWebServerTest, ConnectionIdsListOpenSocketsNewestFirstThenTunnels)
{
    auto first = OpenSocket();
    ASSERT_TRUE(DrainUntil(1));
    auto second = OpenSocket();
    ASSERT_TRUE(DrainUntil(2));
    ASSERT_EQ(Get("/tun/init.png").Status, 200);
    ASSERT_TRUE(DrainUntil(3));
    const auto& c = recorder_->Connects;
    EXPECT_EQ(c[2].Id.Kind, TWebSocketId::kTunnel);
    EXPECT_EQ(server_->GetConnectionIds(), (TWebSocketIdDynArray{c[1].Id, c[0].Id, c[2].Id}));
    // A socket task whose upgrade is pending or refused is not listed.
    TRawClient refused(server_->Port());
    EXPECT_EQ(Upgrade(refused, "/other", kTrustedOrigin, LocalHost()), 400);
    EXPECT_EQ(server_->GetConnectionIds().size(), 3u);
}

TEST(WebSocketIdTest, KindIsTheLowHalfAndSerialsSkipZero)
{
    TWebSocketId id{TWebSocketId::kTunnel, 5};
    EXPECT_EQ(id.Value(), 0x500000001ull);
    EXPECT_EQ(TWebSocketId::FromValue(0x500000001ull), id);
    TQuarrowWebSocketServer::SetConnectionCounter(0xFFFFFFFEu);
    EXPECT_EQ(TQuarrowWebSocketServer::NewConnectionId(0).Serial, 0xFFFFFFFFu);
    TWebSocketId wrapped = TQuarrowWebSocketServer::NewConnectionId(TWebSocketId::kTunnel);
    EXPECT_EQ(wrapped.Serial, 1u);
    EXPECT_EQ(wrapped.Kind, TWebSocketId::kTunnel);
    EXPECT_EQ(TQuarrowWebSocketServer::NewConnectionId(0).Serial, 2u);
}

TEST_F(LocalWebServerTest, MessagesUpToTheCapArriveWholeLargerOnesCloseTheSocket)
{
    constexpr size_t kCap = TQuarrowWebSocketServer::kMaxMessageSize;
    auto bystander = OpenSocket();
    auto client = OpenSocket();
    ASSERT_TRUE(DrainUntil(2));
    std::string whole(kCap, 'm');
    whole.front() = '<';
    whole.back() = '>';
    client->Send(ClientFrame(0x81, whole) + ClientFrame(0x89, "p"));
    EXPECT_EQ(client->ReadBytes(3), "\x8A\x01p");
    server_->ProcessMessages();
    ASSERT_EQ(recorder_->Messages.size(), 1u);
    EXPECT_EQ(recorder_->Messages[0].Data, whole);

    struct TCase
    {
        const char* Name;
        std::string Bytes;
    };
    // Only the head of the oversized frame is sent: the server must close
    // without waiting for the rest.
    std::string declared = ClientFrame(0x81, std::string(kCap + 1, 'x'));
    std::string fragment = ClientFrame(0x01, std::string(kCap - 10, 'y'));
    std::string next = ClientFrame(0x80, std::string(11, 'z'));
    const TCase cases[] = {
        {"declared length over the cap", declared.substr(0, 14)},
        {"fragments over the cap together", fragment + next},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto victim = OpenSocket();
        victim->Send(c.Bytes);
        EXPECT_TRUE(victim->PeerClosed());
    }
    // Connects of the two sockets above; no further data message.
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Messages.size(), 1u);
    EXPECT_EQ(recorder_->Connects.size(), 4u);
    // The other socket goes on.
    bystander->Send(ClientFrame(0x81, "still"));
    ASSERT_TRUE(WaitUntil([&] {
        server_->ProcessMessages();
        return recorder_->Messages.size() == 2;
    }));
    EXPECT_EQ(recorder_->Messages[1].Data, "still");
}

TEST_F(LocalWebServerTest, QueueHoldsAThousandMessagesTheRestAreDroppedWithOneError)
{
    auto client = OpenSocket();
    ASSERT_TRUE(DrainUntil(1));
    std::string burst;
    for (int i = 0; i < 1001; ++i)
        burst += ClientFrame(0x81, std::to_string(i));
    client->Send(burst + ClientFrame(0x89, "p"));
    EXPECT_EQ(client->ReadBytes(3), "\x8A\x01p");
    server_->ProcessMessages();
    std::vector<std::string> texts = recorder_->Texts();
    ASSERT_EQ(texts.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(texts[static_cast<size_t>(i)], std::to_string(i));
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{"WebSocket: Message queue full, 1 messages dropped"}));
    // The queue takes messages again after the drain.
    client->Send(ClientFrame(0x81, "after"));
    ASSERT_TRUE(DrainUntil(1002));
    EXPECT_EQ(recorder_->Messages.back().Data, "after");
    EXPECT_EQ(log_->TextsAt(ltError).size(), 1u);
}

} // namespace
