/*
 * Checks the WebSocket server over sockets and its frame reader and writer alone. In the socket
 * tests a client upgrades its connection, sends masked frames and reads the replies with
 * ReadServerFrame, while TRecordingTask notes each frame in the server's list, echoes text and
 * leaves the rest to the base class. The list is filled on a worker thread and copied under a
 * mutex; since recording precedes the echo, a test reads the list after it has received the reply.
 * WebSocketFrameTest uses a task without any server: bytes go into its request stream, and frames
 * come out of ReadFrame or go into the response stream.
 */
#include "net/server/WebSocketServer.h"
#include "base/threads/SyncObjs.h"
#include "tests/base/TestSupport.h"
#include "tests/net/FloodClient.h"
#include "tests/net/RawClient.h"
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

using qs_test::ClientFrame;
using qs_test::kSampleWebSocketKey;
using qs_test::TCapturingLog;
using qs_test::TRawClient;

namespace {

// One entry per frame passed to HandleFrame, control frames included; a fragmented message appears
// once, already joined.
struct THandled
{
    int32_t Opcode;
    std::string Data;
    // Frames still waiting in the incoming queue when this one was handled.
    int32_t StillQueued;
};

// Needed ahead of the task, which stores a pointer to the server that creates it.
class TRecordingServer;

// Records every frame it handles and echoes text messages.
class TRecordingTask : public TWebSocketServerTask
{
    QS_CLASS(TRecordingTask, TWebSocketServerTask)

    TRecordingTask(TRecordingServer* server, const RawByteString& method, const RawByteString& path,
                   const RawByteString& version)
        : TWebSocketServerTask(method, path, version), server_(server)
    {
    }
    void HandleFrame(TOwned<TWebSocketFrame>& frame) override;

private:
    // Not owned; it leads to the list and mutex shared by the tasks of that server.
    TRecordingServer* server_;
};

class TRecordingServer : public TWebSocketServer
{
    QS_CLASS(TRecordingServer, TWebSocketServer)
    using TWebSocketServer::TWebSocketServer;
    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override
    {
        return New<TRecordingTask>(this, method, path, version);
    }
    // Hands out a copy taken under the mutex, so the test can examine it while the worker goes on
    // recording.
    std::vector<THandled> Handled()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return HandledFrames;
    }

    std::mutex Mutex;
    std::vector<THandled> HandledFrames;
};

// The mutex is held just for the entry and released before any frame is queued or handled. The
// entry is made first, so a client that has its echo can rely on the record being there.
void TRecordingTask::HandleFrame(TOwned<TWebSocketFrame>& frame)
{
    {
        std::lock_guard<std::mutex> lock(server_->Mutex);
        server_->HandledFrames.push_back({frame->Opcode, frame->Data, Incoming()->Count()});
    }
    // The echo is a new frame with a copy of the data, because the received one still goes to the
    // base class.
    if (frame->Opcode == 1)
        QueueFrame(New<TWebSocketFrame>(1, frame->Data));
    TWebSocketServerTask::HandleFrame(frame);
}

std::string UpgradeRequest(const std::string& extra)
{
    // Names the upgrade as one entry of a Connection list, so the server has to search the list
    // instead of comparing the whole value. Each line in extra brings its own line end, and the
    // one added last forms the blank line.
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, "
           "Upgrade\r\n" +
           extra + "\r\n";
}

// A frame as the server sent it. The zero in First matches no expected frame, so a read that
// failed shows up in the checks.
struct TServerFrame
{
    uint8_t First = 0;
    // The second byte as received, with the mask bit still in it.
    uint8_t LengthCode = 0;
    std::string Payload;
};

// Reads one frame in any of the three length forms. A code up to 125 is the length itself, 126
// means that two length bytes follow and 127 that eight follow, high byte first: 200,000 arrives
// as five zero bytes and then 03 0D 40.
TServerFrame ReadServerFrame(TRawClient& client)
{
    TServerFrame frame;
    std::string head = client.ReadBytes(2);
    if (head.size() < 2)
        return frame;
    frame.First = static_cast<uint8_t>(head[0]);
    frame.LengthCode = static_cast<uint8_t>(head[1]);
    uint64_t length = frame.LengthCode & 0x7F;
    if (length >= 126) {
        std::string extended = client.ReadBytes(length == 126 ? 2 : 8);
        // The code 126 or 127 has done its work and must not become part of the number.
        length = 0;
        for (char c : extended)
            length = (length << 8) | static_cast<uint8_t>(c);
    }
    frame.Payload = client.ReadBytes(length);
    return frame;
}

class WebSocketServerTest : public ::testing::Test
{
protected:
    // The log is made before the server and freed after it, since the server's threads may use it.
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        server_ = New<TRecordingServer>(1, 0, true, 0);
        ASSERT_TRUE(server_->WaitForListening());
    }
    void TearDown() override
    {
        server_.reset();
        log_.reset();
    }
    // Connects and completes the handshake.
    std::unique_ptr<TRawClient> Open()
    {
        auto client = std::make_unique<TRawClient>(server_->Port());
        client->Send(UpgradeRequest(
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + std::string(kSampleWebSocketKey) + "\r\n"));
        std::string head = client->ReadUntil("\r\n\r\n");
        // An EXPECT, as a function with a result cannot use the fatal ASSERT macros.
        EXPECT_EQ(head.rfind("HTTP/1.1 101 Web Socket Protocol Handshake\r\n", 0), 0u) << head;
        return client;
    }

    TOwned<TCapturingLog> log_;
    TOwned<TRecordingServer> server_;
};

TEST_F(WebSocketServerTest, HandshakeAnswersWithTheAcceptValue)
{
    TRawClient client(server_->Port());
    client.Send(UpgradeRequest(
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + std::string(kSampleWebSocketKey) + "\r\n"));
    std::string head = client.ReadUntil("\r\n\r\n");
    // Compares from the first byte up to the Date line, which fixes the order of the headers too.
    // The accept value is computed from the client's key, so it is constant for the sample key.
    EXPECT_EQ(head.rfind("HTTP/1.1 101 Web Socket Protocol Handshake\r\nUpgrade: websocket\r\nConnection: "
                         "Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nDate: ",
                         0),
              0u)
        << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    client.Send(ClientFrame(0x81, "hello"));
    TServerFrame echo = ReadServerFrame(client);
    EXPECT_EQ(echo.First, 0x81);
    EXPECT_EQ(echo.Payload, "hello");
}

TEST_F(WebSocketServerTest, RefusedUpgradesGetTheBadRequestPage)
{
    struct TCase
    {
        std::string Headers;
        // Whether the answer names version 13. It does so when the client offered another version,
        // here 8, but not when the version is absent or when the key is at fault; a proper key
        // decodes to 16 bytes.
        bool VersionLine;
    };
    const TCase cases[] = {
        {"Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: " + std::string(kSampleWebSocketKey) + "\r\n", true},
        {"Sec-WebSocket-Key: " + std::string(kSampleWebSocketKey) + "\r\n", false},
        // Decodes to 15 bytes.
        {"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA\r\n", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Headers);
        TRawClient client(server_->Port());
        client.Send(UpgradeRequest(c.Headers));
        std::string head = client.ReadUntil("\r\n\r\n");
        EXPECT_EQ(head.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << head;
        EXPECT_EQ(head.find("Sec-WebSocket-Version: 13\r\n") != std::string::npos, c.VersionLine) << head;
        EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
        EXPECT_NE(head.find("Content-Length: 63\r\n"), std::string::npos);
        // Reading exactly the declared 63 bytes checks the length and the page together.
        EXPECT_EQ(client.ReadBytes(63), "<html><head></head><body><h1>400 Bad Request</h1></body></html>");
    }
    // A version that is not a number is refused without an answer.
    TRawClient client(server_->Port());
    client.Send(UpgradeRequest(
        "Sec-WebSocket-Version: 13a\r\nSec-WebSocket-Key: " + std::string(kSampleWebSocketKey) + "\r\n"));
    EXPECT_TRUE(client.PeerClosed());
}

TEST_F(WebSocketServerTest, UnmaskedClientFrameClosesTheConnection)
{
    auto client = Open();
    // The last argument leaves out the mask that frames from a client must have.
    client->Send(ClientFrame(0x81, "plain", false));
    EXPECT_TRUE(client->PeerClosed());
    // The frame is refused while it is read, so HandleFrame never sees it.
    EXPECT_TRUE(server_->Handled().empty());
}

TEST_F(WebSocketServerTest, FragmentsWithAPingGiveOneMessageAfterThePong)
{
    auto client = Open();
    // The message is left open here, and the pong is awaited before the rest is sent: a ping has
    // to be answered without waiting for the message around it to end.
    client->Send(ClientFrame(0x01, "one ") + ClientFrame(0x89, "are you there"));
    TServerFrame pong = ReadServerFrame(*client);
    EXPECT_EQ(pong.First, 0x8A);
    EXPECT_EQ(pong.Payload, "are you there");
    // 0x00 continues the message and 0x80 ends it. The echo comes back as one frame, 0x81, with
    // the three parts joined.
    client->Send(ClientFrame(0x00, "two ") + ClientFrame(0x80, "three"));
    TServerFrame message = ReadServerFrame(*client);
    EXPECT_EQ(message.First, 0x81);
    EXPECT_EQ(message.Payload, "one two three");
    std::vector<THandled> handled = server_->Handled();
    // Four text and ping frames were sent, yet there are two entries: the ping, then the whole
    // message under the opcode of its first fragment.
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].Opcode, 9);
    EXPECT_EQ(handled[1].Opcode, 1);
    EXPECT_EQ(handled[1].Data, "one two three");
}

TEST_F(WebSocketServerTest, CloseIsEchoedThenTheConnectionEnds)
{
    auto client = Open();
    // 03 E8 is the code 1000. The server returns the same payload before it ends the connection.
    client->Send(ClientFrame(0x88, std::string("\x03\xE8", 2)));
    TServerFrame close = ReadServerFrame(*client);
    EXPECT_EQ(close.First, 0x88);
    EXPECT_EQ(close.Payload, std::string("\x03\xE8", 2));
    EXPECT_TRUE(client->PeerClosed());
}

TEST_F(WebSocketServerTest, TwoFramesInOnePieceAreBothQueuedFirst)
{
    auto client = Open();
    // Sent with a single call, so that both frames can arrive in one read; the counts below depend
    // on that.
    client->Send(ClientFrame(0x81, "first") + ClientFrame(0x81, "second"));
    EXPECT_EQ(ReadServerFrame(*client).Payload, "first");
    EXPECT_EQ(ReadServerFrame(*client).Payload, "second");
    std::vector<THandled> handled = server_->Handled();
    ASSERT_EQ(handled.size(), 2u);
    // The frame being handled has already left the queue, so a 1 means that the second was parsed
    // before the first was handled.
    EXPECT_EQ(handled[0].StillQueued, 1);
    EXPECT_EQ(handled[1].StillQueued, 0);
}

// Printable text that repeats neither with the mask key nor with a word.
std::string VariedText(size_t length, size_t seed)
{
    std::string text(length, ' ');
    // Stays within the 95 printable characters from blank to tilde. Steps of 7 visit all of them
    // before repeating, and i / 95 shifts each round by one: with seed 0, position 0 is a blank
    // and position 95 gives 666 % 95 = 1, an exclamation mark. The seed tells one message from
    // another.
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(' ' + (i * 7 + i / 95 + seed) % 95);
    return text;
}

TEST_F(WebSocketServerTest, LargeAndSmallMessagesEchoExactlyInOrder)
{
    // Larger than one read, each length form, a small message after a large
    // one (the blocks kept for the next frames hold older bytes), a large
    // one again.
    const size_t sizes[] = {200000, 5, 65536, 70001, 126, 16384, 0, 131072};
    std::string sent;
    for (size_t i = 0; i < std::size(sizes); ++i)
        sent += ClientFrame(0x81, VariedText(sizes[i], i));
    auto client = Open();
    // In pieces that end inside a frame head, inside a mask key and
    // inside a payload.
    size_t from = 0;
    // The first frame has 10 bytes of head, then the mask key in bytes 10 to 13, then the payload.
    // So the cuts at 1, 12 and 70,008 fall into the head, the key and the payload, and the last
    // piece carries all that remains.
    for (size_t to : {size_t{1}, size_t{12}, size_t{70008}, sent.size()}) {
        client->Send(sent.substr(from, to - from));
        from = to;
    }
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        TServerFrame echo = ReadServerFrame(*client);
        EXPECT_EQ(echo.First, 0x81);
        EXPECT_EQ(echo.Payload.size(), sizes[i]);
        // A plain truth test, because EXPECT_EQ would print both texts on a failure, up to 200,000
        // bytes each.
        EXPECT_TRUE(echo.Payload == VariedText(sizes[i], i));
    }
    std::vector<THandled> handled = server_->Handled();
    ASSERT_EQ(handled.size(), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_TRUE(handled[i].Data == VariedText(sizes[i], i)) << sizes[i];
}

TEST_F(WebSocketServerTest, LargeEchoesToAPeerThatStopsReadingArriveWhole)
{
    // The peer reads nothing until its connection is held: answers wait on
    // a full socket, part sent and part kept, and then all arrive in order.
    const std::string text = VariedText(300000, 3);
    const std::string unit = ClientFrame(0x81, text);
    // The expected echo: 0x7F announces eight length bytes, and 04 93 E0 is 4 * 65,536 + 37,856 =
    // 300,000. The explicit 10 is needed because the zero bytes would otherwise end the literal
    // early.
    const std::string echo = std::string("\x81\x7F\0\0\0\0\0\x04\x93\xE0", 10) + text;
    // 400 echoes would be 120 MB, so the connection is expected to be held long before the last
    // one is sent.
    constexpr int64_t kMessages = 400;
    qs_test::TFloodClient client(server_->Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_NE(client
                  .Exchange(UpgradeRequest("Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                                           std::string(kSampleWebSocketKey) + "\r\n"),
                            "\r\n\r\n")
                  .find(" 101 "),
              std::string::npos);
    ASSERT_TRUE(
        client.SendUntilHeld(unit, kMessages, [this] { return server_->PausedConnectionCount() > 0; }));
    // Shows that sending stopped because of the pause and not because the messages ran out.
    EXPECT_LT(client.UnitsSent(), kMessages);
    // Every echo is found whole: a byte lost, doubled or out of place would
    // break one.
    EXPECT_TRUE(client.FinishReading(unit, client.UnitsSent(), echo));
}

// The frame reader and writer, fed directly.
class WebSocketFrameTest : public ::testing::Test
{
protected:
    // The task is used without a server or connection. Tests with several cases call this again to
    // start each one with a new task.
    void SetUp() override { task_ = New<TWebSocketServerTask>("GET", "/", "HTTP/1.1"); }
    void Feed(const std::string& bytes)
    {
        // ReadFrame reads from this same stream and moves its position, so new bytes must first be
        // directed to the end to follow what is still unread.
        task_->RequestStream->Seek(0, soFromEnd);
        task_->WriteRequestBody(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Reads frames until none or an error; answers the payloads joined by "|",
    // or "error".
    std::string ReadAll()
    {
        // ReadFrame has three outcomes: false is an error, true without a frame means that nothing
        // complete is left, and true with a frame is one more entry. Frames read before an error
        // stay in the result, so a bare "error" also says that none was delivered.
        std::string result;
        for (;;) {
            TOwned<TWebSocketFrame> frame;
            if (!task_->ReadFrame(frame))
                return result + "error";
            if (!frame)
                return result;
            result += std::to_string(frame->Opcode) + ":" + frame->Data + "|";
        }
    }

    TOwned<TWebSocketServerTask> task_;
};

TEST_F(WebSocketFrameTest, SplitFrameIsDeliveredOnceWhenComplete)
{
    std::string frame = ClientFrame(0x81, "split text");
    // The frame has 2 bytes of head, 4 of mask key and 10 of payload. Seven bytes cover the head,
    // the key and one payload byte.
    Feed(frame.substr(0, 7));
    EXPECT_EQ(ReadAll(), "");
    // An incomplete frame stays in the stream untouched until the rest arrives.
    EXPECT_EQ(task_->RequestStream->GetSize(), 7);
    Feed(frame.substr(7));
    EXPECT_EQ(ReadAll(), "1:split text|");
    EXPECT_EQ(ReadAll(), "");
    // Delivered frames are removed, so the stream does not grow with the life of the connection.
    EXPECT_EQ(task_->RequestStream->GetSize(), 0);
}

TEST_F(WebSocketFrameTest, ProtocolErrors)
{
    // Just a head: 0xFF is the mask bit with code 127, and the eight length bytes are 0x01400001.
    // Neither key nor payload follows, so the refusal must rest on the declared length.
    std::string huge("\x81\xFF\x00\x00\x00\x00\x01\x40\x00\x01", 10); // 20,971,521
    struct TCase
    {
        const char* Name;
        std::string Bytes;
        // The result of ReadAll. For the ping inside a message it is "9:p|1:abc|": the ping
        // overtakes the message, whose three fragments then come out as one.
        std::string Expected;
    };
    const TCase cases[] = {
        {"unmasked", ClientFrame(0x81, "x", false), "error"},
        {"reserved bit", ClientFrame(0xC1, "x"), "error"},
        {"fragmented control", ClientFrame(0x09, "x"), "error"},
        {"continuation alone", ClientFrame(0x80, "x"), "error"},
        {"text inside a message", ClientFrame(0x01, "a") + ClientFrame(0x81, "b"), "error"},
        {"declared length over the cap", huge, "error"},
        {"ping inside a message",
         ClientFrame(0x01, "a") + ClientFrame(0x89, "p") + ClientFrame(0x00, "b") + ClientFrame(0x80, "c"),
         "9:p|1:abc|"},
        {"reserved data opcode", ClientFrame(0x83, "d"), "error"},
        {"reserved control opcode", ClientFrame(0x8B, "c"), "error"},
        {"long length form for a short payload", std::string("\x81\xFE\x00\x02\0\0\0\0ok", 10), "1:ok|"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new task for every case; leftover bytes or a message still open from the previous case
        // would change the result.
        SetUp();
        Feed(c.Bytes);
        EXPECT_EQ(ReadAll(), c.Expected);
    }
}

TEST_F(WebSocketFrameTest, AssembledMessageIsCapped)
{
    // Half the cap in an open fragment gives no frame yet, but it counts towards the size of the
    // whole message.
    std::string half(TWebSocketServerTask::kMaxMessageSize / 2, 'a');
    Feed(ClientFrame(0x01, half));
    EXPECT_EQ(ReadAll(), "");
    // One byte more than the cap allows, declared before its payload.
    std::string next = ClientFrame(0x80, half + "b");
    // 14 bytes are the 2 of head, the 8 length bytes and the 4 of mask key, so not one payload
    // byte has been supplied when the frame is refused.
    Feed(next.substr(0, 14));
    EXPECT_EQ(ReadAll(), "error");
}

TEST_F(WebSocketFrameTest, WriterUsesTheShortestLengthForm)
{
    struct TCase
    {
        size_t Length;
        std::string Head;
    };
    // The lengths sit on both sides of each limit: 125 fits into the second byte, 126 to 65,535
    // take two more bytes, and from 65,536 on it takes eight.
    const TCase cases[] = {
        {125, std::string("\x81\x7D", 2)},
        {126, std::string("\x81\x7E\x00\x7E", 4)},
        {65535, std::string("\x81\x7E\xFF\xFF", 4)},
        {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Length);
        SetUp();
        TOwned<TWebSocketFrame> frame = New<TWebSocketFrame>(1, std::string(c.Length, 'p'));
        task_->WriteFrame(frame.get());
        RawByteString written;
        ReadStreamToRawString(written, task_->ResponseStream.get());
        EXPECT_EQ(written.substr(0, c.Head.size()), c.Head);
        // Head and payload account for everything written, so no mask key is added: 125 bytes give
        // 127 and 65,536 give 65,546.
        EXPECT_EQ(written.size(), c.Head.size() + c.Length);
    }
}

} // namespace
