// The WebSocket server against peers that break the protocol or try to
// exhaust it: large messages, ping floods that are never read, bad close
// payloads and text that is not UTF-8, requests that may not upgrade and
// origins the server does not trust.
#include "net/server/WebSocketServer.h"
#include "tests/base/TestSupport.h"
#include "tests/net/FloodClient.h"
#include "tests/net/RawClient.h"
#include <gtest/gtest.h>
#include <mutex>

using qs_test::ClientFrame;
using qs_test::kFloodHeapSlack;
using qs_test::kSampleWebSocketKey;
using qs_test::TCapturingLog;
using qs_test::TFloodClient;
using qs_test::TRawClient;

namespace {

constexpr const char kTrustedOrigin[] = "http://trusted.test";
// A cap below the default, set by CreateTask for "/small".
constexpr int64_t kSmallCap = 1024;

// Declared ahead because the task points to the server and the server creates the task.
// HandleFrame is defined after both classes, since it uses the server's members.
class TLimitsWsServer;

// Records the size, first and last byte of each message it handles.
class TLimitsWsTask : public TWebSocketServerTask
{
    QS_CLASS(TLimitsWsTask, TWebSocketServerTask)

    TLimitsWsTask(TLimitsWsServer* server, const RawByteString& method, const RawByteString& path,
                  const RawByteString& version)
        : TWebSocketServerTask(method, path, version), server_(server)
    {
    }
    void HandleFrame(TOwned<TWebSocketFrame>& frame) override;
    // "/trusted" takes only its one origin; other paths take any.
    bool AcceptConnection() override { return Path != "/trusted" || Origin == kTrustedOrigin; }

private:
    // Not owned; the server that creates the task passes itself in.
    TLimitsWsServer* server_;
};

class TLimitsWsServer : public TWebSocketServer
{
    QS_CLASS(TLimitsWsServer, TWebSocketServer)
    using TWebSocketServer::TWebSocketServer;

    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override
    {
        // The cap is set before the task is handed over, so it already holds for the first frame.
        TOwned<TLimitsWsTask> task = New<TLimitsWsTask>(this, method, path, version);
        if (path == "/small")
            task->SetMaxMessageSize(kSmallCap);
        return task;
    }
    // Returns a copy made under the lock, because the worker may be adding to the list at the same
    // moment.
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> hold(Lock);
        return Handled;
    }

    // Guards Handled, which the worker thread fills and the test thread reads.
    std::mutex Lock;
    // "<opcode>:<size>:<first byte><last byte>" of each message.
    std::vector<std::string> Handled;
};

// Opcodes from 8 up are control frames and are not recorded. Recording comes before the base class
// handles the frame, so once a client sees the pong to a later ping, the messages before it are in
// the list.
void TLimitsWsTask::HandleFrame(TOwned<TWebSocketFrame>& frame)
{
    if (frame->Opcode < 8) {
        std::lock_guard<std::mutex> hold(server_->Lock);
        // The braces build a string of two characters; a one byte message gives that byte twice.
        // front and back may not be called on an empty string, hence the test.
        std::string ends = frame->Data.empty() ? "" : std::string{frame->Data.front(), frame->Data.back()};
        server_->Handled.push_back(std::to_string(frame->Opcode) + ":" + std::to_string(frame->Length()) +
                                   ":" + ends);
    }
    TWebSocketServerTask::HandleFrame(frame);
}

// Builds a handshake request. requestLine must contain "%s", which is replaced by hand and not by
// a format function; each line in extra brings its own line end.
std::string Upgrade(const std::string& path, const std::string& extra = "Host: 127.0.0.1\r\n",
                    const std::string& requestLine = "GET %s HTTP/1.1")
{
    std::string line = requestLine;
    line.replace(line.find("%s"), 2, path);
    return line + "\r\n" + extra +
           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
           kSampleWebSocketKey + "\r\n\r\n";
}

// The close code of the server's close frame, -1 when it sent none.
int32_t CloseCode(TRawClient& client)
{
    // 0x88 is a final frame with opcode 8, and a second byte of 2 means an unmasked payload
    // holding just the code. A close frame that also carries a reason therefore gives -1 here.
    std::string head = client.ReadBytes(2);
    if (head.size() < 2 || static_cast<uint8_t>(head[0]) != 0x88 || head[1] != 2)
        return -1;
    std::string code = client.ReadBytes(2);
    // The code is sent high byte first: 03 EA is 3 * 256 + 234 = 1002. The casts keep a byte such
    // as EA from turning negative.
    return (static_cast<uint8_t>(code[0]) << 8) | static_cast<uint8_t>(code[1]);
}

class WebSocketLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        server_ = New<TLimitsWsServer>(1, 0, true, 0);
        ASSERT_TRUE(server_->WaitForListening());
    }
    void TearDown() override
    {
        server_.reset();
        log_.reset();
    }
    // Connects and completes the handshake. The check is an EXPECT because the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    std::unique_ptr<TRawClient> Open(const std::string& path = "/")
    {
        auto client = std::make_unique<TRawClient>(server_->Port());
        client->Send(Upgrade(path));
        std::string head = client->ReadUntil("\r\n\r\n");
        EXPECT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
        return client;
    }

    TOwned<TCapturingLog> log_;
    TOwned<TLimitsWsServer> server_;
};

TEST_F(WebSocketLimitsTest, TwoLargeMessagesSentBackToBackBothArrive)
{
    // Two messages of 15 MiB make 31,457,280 bytes, more than a single message may have, so the
    // cap must apply to each message and not to what the connection has received in total.
    constexpr size_t kSize = 15 * 1024 * 1024;
    auto client = Open();
    std::string first(kSize, 'a');
    // A distinct first byte here and a distinct last byte in the second message reveal a boundary
    // that is off by even one byte: the records must end in "Aa" and "bB".
    first.front() = 'A';
    std::string second(kSize, 'b');
    second.back() = 'B';
    // The ping comes last on purpose. Frames are handled in order, so its pong proves that both
    // messages are recorded before the list is read.
    client->Send(ClientFrame(0x82, first) + ClientFrame(0x82, second) + ClientFrame(0x89, "done"));
    // The pong follows both messages.
    EXPECT_EQ(client->ReadBytes(6), "\x8A\x04"
                                    "done");
    std::string size = std::to_string(kSize);
    EXPECT_EQ(server_->Messages(), (std::vector<std::string>{"2:" + size + ":Aa", "2:" + size + ":bB"}));
}

// The cap is inclusive: 1024 bytes are delivered, 1025 end the connection and are never recorded.
TEST_F(WebSocketLimitsTest, MessageCapIsSetPerTask)
{
    auto client = Open("/small");
    client->Send(ClientFrame(0x82, std::string(kSmallCap, 'x')));
    client->Send(ClientFrame(0x82, std::string(kSmallCap + 1, 'y')));
    EXPECT_TRUE(client->PeerClosed());
    EXPECT_EQ(server_->Messages(), (std::vector<std::string>{"2:1024:xx"}));
}

TEST_F(WebSocketLimitsTest, ProtocolErrorsCloseWithTheirCode)
{
    struct TCase
    {
        const char* Name;
        // May hold several frames. In the fragment case 0x01 opens a text message and 0x80 ends
        // it, and the joined bytes E2 82 still lack the third byte of their character.
        std::string Frame;
        // 1002 stands for a breach of the protocol and 1007 for text that is not valid UTF-8. The
        // payloads 03 ED, 03 E7 and 03 E8 are the codes 1005, 999 and 1000; the first two may not
        // be sent, the third may, so there the reason is at fault.
        int32_t Code;
    };
    const TCase cases[] = {
        {"ping of 70,000 bytes", ClientFrame(0x89, std::string(70000, 'p')), 1002},
        {"ping of 126 bytes", ClientFrame(0x89, std::string(126, 'p')), 1002},
        {"reserved data opcode", ClientFrame(0x83, "x"), 1002},
        {"reserved control opcode", ClientFrame(0x8B, "x"), 1002},
        {"close with one byte", ClientFrame(0x88, "\x03"), 1002},
        {"close with code 1005", ClientFrame(0x88, "\x03\xED"), 1002},
        {"close with code 999", ClientFrame(0x88, "\x03\xE7"), 1002},
        {"close reason not UTF-8", ClientFrame(0x88, "\x03\xE8\xC0\xAF"), 1007},
        {"overlong form", ClientFrame(0x81, "a\xC0\xAF"), 1007},
        {"surrogate", ClientFrame(0x81, "\xED\xA0\x80"), 1007},
        {"above U+10FFFF", ClientFrame(0x81, "\xF4\x90\x80\x80"), 1007},
        {"sequence cut at the end", ClientFrame(0x81, "\xE2\x82"), 1007},
        {"split over fragments, cut", ClientFrame(0x01, "\xE2") + ClientFrame(0x80, "\x82"), 1007},
        {"bad byte after 17 ASCII bytes", ClientFrame(0x81, std::string(17, 'a') + "\xC0\xAF"), 1007},
        {"bad last byte after 31 ASCII bytes", ClientFrame(0x81, std::string(31, 'a') + "\xFF"), 1007},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case ends its connection, so each one needs a new one.
        auto client = Open();
        client->Send(c.Frame);
        EXPECT_EQ(CloseCode(*client), c.Code);
        EXPECT_TRUE(client->PeerClosed());
    }
    // All cases share one server, so a single look covers them: no refused message reached
    // HandleFrame.
    EXPECT_TRUE(server_->Messages().empty());
    // Well-formed text, also split inside a character, is delivered; a close
    // with a valid code and reason is echoed.
    auto client = Open();
    // The joined text is E2 82 AC, a space and F0 9D 84 9E, so 3 + 1 + 4 = 8 bytes from E2 to 9E.
    // It is recorded with opcode 1 from the first fragment, although the last one has opcode 0.
    client->Send(ClientFrame(0x01, "\xE2\x82") + ClientFrame(0x80, "\xAC \xF0\x9D\x84\x9E"));
    // 0F A0 is the code 4000. The literal is split because "b" is a hex digit and would otherwise
    // be read as part of the escape before it.
    client->Send(ClientFrame(0x88, "\x0F\xA0"
                                   "bye"));
    EXPECT_EQ(client->ReadBytes(7), "\x88\x05\x0F\xA0"
                                    "bye");
    EXPECT_EQ(server_->Messages(), (std::vector<std::string>{"1:8:\xE2\x9E"}));
}

TEST_F(WebSocketLimitsTest, OnlyGetOverHttp11WithAHostIsUpgraded)
{
    const std::string cases[] = {
        Upgrade("/", "Host: 127.0.0.1\r\n", "POST %s HTTP/1.1"),
        Upgrade("/", "Host: 127.0.0.1\r\n", "GET %s HTTP/1.0"),
        Upgrade("/", ""),
    };
    for (const std::string& request : cases) {
        SCOPED_TRACE(request);
        TRawClient client(server_->Port());
        client.Send(request);
        // "HTTP/1.1" and "HTTP/1.0" are both 8 characters long, so position 8 puts the status
        // right behind the version, whichever is used.
        EXPECT_EQ(client.ReadUntil("\r\n").find(" 400 Bad Request\r\n"), 8u);
    }
}

TEST_F(WebSocketLimitsTest, OriginHookAcceptsOnlyTheTrustedOrigin)
{
    struct TCase
    {
        std::string Origin;
        bool Upgraded;
    };
    // The origin is compared whole: one that merely begins with the accepted text is refused.
    const TCase cases[] = {
        {"Origin: http://attacker.test\r\n", false},
        {"Origin: http://trusted.test.attacker.test\r\n", false},
        {"", false},
        {std::string("Origin: ") + kTrustedOrigin + "\r\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Origin);
        TRawClient client(server_->Port());
        client.Send(Upgrade("/trusted", "Host: 127.0.0.1\r\n" + c.Origin));
        std::string head = client.ReadUntil("\r\n\r\n");
        if (!c.Upgraded) {
            EXPECT_EQ(head.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << head;
            // No upgrade: a frame is not a message but the start of the next
            // request head, which has no request line.
            client.Send(ClientFrame(0x81, "sneaked") + "\r\n\r\n");
            EXPECT_TRUE(client.PeerClosed());
            continue;
        }
        EXPECT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
        client.Send(ClientFrame(0x81, "welcome"));
        client.Send(ClientFrame(0x89, "p"));
        // This task sends no echo, so the pong is the first thing to arrive. It also shows that
        // "welcome" has been handled by now.
        EXPECT_EQ(client.ReadBytes(3), "\x8A\x01p");
    }
    // Seven bytes from "w" to "e"; nothing from the refused connections is in the list.
    EXPECT_EQ(server_->Messages(), (std::vector<std::string>{"1:7:we"}));
}

TEST_F(WebSocketLimitsTest, PingFloodThatIsNotReadIsHeld)
{
    // 125 bytes is the largest payload a ping may have. With 2 bytes of head and 4 of mask key
    // each frame is 131 bytes, so all 400,000 would come to about 52 MB.
    const std::string ping = ClientFrame(0x89, std::string(125, 'p'));
    constexpr int64_t kPings = 400000;
    // Taken before the client connects, so the growth measured later includes everything held for
    // this connection.
    int64_t base = qs_test::HeapInUse();
    TFloodClient client(server_->Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_NE(client.Exchange(Upgrade("/"), "\r\n\r\n").find(" 101 "), std::string::npos);
    ASSERT_TRUE(client.SendUntilHeld(ping, kPings, [this] { return server_->PausedConnectionCount() > 0; }));
    // Stopping short of the full number shows that the server held the peer back, not that the
    // client ran out of pings.
    EXPECT_LT(client.UnitsSent(), kPings);
    EXPECT_EQ(server_->PausedConnectionCount(), 1);
    EXPECT_LT(qs_test::HeapInUse() - base, kFloodHeapSlack);
    // Reading resumes it: every ping sent gets its pong.
    EXPECT_TRUE(client.FinishReading(ping, client.UnitsSent(), "\x8A\x7D"));
}

} // namespace
