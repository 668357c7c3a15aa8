// The local web service under load: a flood of loopback connections that
// never finish their heads, and many sockets and tunnels talking at once
// (also run under ThreadSanitizer by scripts/tsan-bridges.sh).
#include "FloodClient.h"
#include "LocalServiceFixture.h"

#include <sys/socket.h>

using namespace qs_test;

namespace {

// The text a carrier image holds, read through the image decoder.
std::string CarrierText(const std::string& png)
{
    TOwned<TImage> image = New<TImage>(0, 0, u"carrier", 0);
    // Both markers CarrierText and its caller can return on failure are non-empty and unlike a
    // "re:" reply, so a bad image ends the polling below and counts as a failure.
    if (!image->LoadFromMemory(png.data(), static_cast<int64_t>(png.size())))
        return "<not an image>";
    std::string payload;
    for (int32_t y = 0; y < image->Height(); ++y)
        for (int32_t x = 0; x < image->Width(); ++x) {
            TBGRAColor pixel = image->GetPixel(x, y);
            // A pixel carries three payload bytes, from the bits at 16, 8 and 0 in that order, row
            // by row.
            payload += {static_cast<char>((pixel >> 16) & 0xFF), static_cast<char>((pixel >> 8) & 0xFF),
                        static_cast<char>(pixel & 0xFF)};
        }
    auto byte = [&](size_t i) { return static_cast<uint8_t>(payload[i]); };
    // The first three bytes are the number of UTF-16 units, low byte first. Zero gives an empty
    // text, which the tunnel test takes as "no reply yet".
    size_t n = byte(0) | (byte(1) << 8) | (byte(2) << 16);
    std::u16string units;
    // Unit i lies at bytes 3 + 2i and 4 + 2i. Testing the higher index stops the loop inside the
    // payload when the count promises more than the image holds.
    for (size_t i = 0; i < n && 4 + 2 * i < payload.size(); ++i)
        units.push_back(static_cast<char16_t>(byte(3 + 2 * i) | (byte(4 + 2 * i) << 8)));
    return StrToUtf8(units);
}

std::string HexOfUtf16(const std::string& text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Each unit becomes four digits, low byte first: "t0" gives "74003000".
    for (char16_t unit : Utf8ToStr(text))
        for (uint8_t b : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)})
            hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

// The text of one server frame (text frames under 126 bytes).
std::string ReadTextFrame(TRawClient& client)
{
    std::string head = client.ReadBytes(2);
    // 0x81 is a final text frame; a close, pong or fragment yields the marker text.
    if (head.size() < 2 || static_cast<uint8_t>(head[0]) != 0x81)
        return "<no text frame>";
    // The low seven bits are the length itself only up to 125; 126 and 127 announce a longer
    // length field, which is not read here.
    return client.ReadBytes(static_cast<uint8_t>(head[1]) & 0x7F);
}

class LocalServiceLoadTest : public LocalServiceFixture
{
protected:
    int32_t Connections()
    {
        // The workers are asked one after another while connections come and go, so the sum is no
        // snapshot; the tests wait for the value they expect.
        int32_t count = 0;
        for (int32_t i = 0; i < server_->WorkerCount(); ++i)
            count += server_->WorkerConnectionCount(i);
        return count;
    }

    // A round trip of a trusted socket through the main thread's drain.
    void RoundTrip(TRawClient& client, const std::string& text)
    {
        client.Send(ClientFrame(0x81, text));
        // Needs recorder_->Reply, as the answer is sent from the callback inside ProcessMessages.
        // The text must differ from the previous message's, or the old one would match at once. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(WaitUntil([&] {
            server_->ProcessMessages();
            return !recorder_->Messages.empty() && recorder_->Messages.back().Data == text;
        }));
        EXPECT_EQ(ReadTextFrame(client), "re:" + text);
    }
};

TEST_F(LocalServiceLoadTest, AThousandStalledConnectionsAreShedAndTrustedClientsGoOn)
{
    constexpr int32_t kClients = 1000;
    THttpServerLimits limits = TQuarrowWebSocketServer::ServiceLimits();
    limits.HeadTimeoutMs = 1500;
    ASSERT_EQ(limits.MaxConnections, 128);
    // Client and server share this process, so one connection can take a descriptor at each end;
    // the third thousand is room for everything else.
    ASSERT_GE(RaiseDescriptorLimit(3 * kClients), 3 * kClients);
    StartServer(limits);
    // Set after StartServer, which makes a new recorder with Reply off.
    recorder_->Reply = true;
    auto early = OpenSocket();
    // Taken with the early socket open and before the flood, as the baseline for the leak check at
    // the end.
    int32_t descriptors = OpenDescriptorCount();
    RoundTrip(*early, "before");

    std::vector<std::unique_ptr<TFloodClient>> clients;
    for (int32_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TFloodClient>(server_->Port()));
        ASSERT_TRUE(clients.back()->Connected());
    }
    std::vector<uint8_t> closed(kClients, 0);
    auto closedCount = [&] {
        int32_t count = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            char byte;
            ssize_t n = recv(clients[i]->Socket(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            // 0 is an orderly close and an error other than EAGAIN a broken connection; EAGAIN
            // means open and silent. An unread byte also counts as open, since MSG_PEEK leaves it
            // there.
            closed[i] = n == 0 || (n < 0 && errno != EAGAIN);
            count += closed[i];
        }
        return count;
    };
    // Every other client sends a head byte by byte, the rest stay silent.
    const std::string head = "GET /detector HTTP/1.1\r\nHost: " + LocalHost() + "\r\nX-Slow: ";
    size_t sent = 0;
    auto dribble = [&] {
        // Past the prepared text the X-Slow value just grows, so the blank line that would end the
        // head never comes.
        char byte = sent < head.size() ? head[sent] : 'x';
        ++sent;
        for (size_t i = 1; i < clients.size(); i += 2)
            if (!closed[i])
                send(clients[i]->Socket(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    };
    // Over the cap the connections are closed at once, and before it idle
    // ones give way to newer ones: no more than the cap are held.
    int32_t held = 0;
    EXPECT_TRUE(WaitUntil([&] {
        dribble();
        held = kClients - closedCount();
        // Both sides must agree: the connections the clients see open, plus the early socket, are
        // what the workers count. With 100 held that is 101.
        return held < limits.MaxConnections && Connections() == held + 1;
    })) << held
        << " held, " << Connections() << " connections";
    RoundTrip(*early, "during");
    // The held heads time out, also those still growing.
    EXPECT_TRUE(WaitUntil([&] {
        dribble();
        // The odd clients get another byte on each pass, so a time-out that restarted with every
        // byte could keep them open and fail this wait.
        return closedCount() == kClients;
    }));
    EXPECT_TRUE(WaitUntil([&] { return Connections() == 1; }));
    RoundTrip(*early, "after");
    clients.clear();
    // Back at the baseline, neither end of any flood connection has leaked a descriptor.
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors; }));
    auto late = OpenSocket();
    EXPECT_TRUE(WaitUntil([&] { return Connections() == 2; }));
}

// Many sockets and tunnels at once, each with its own ordered exchange.
TEST_F(LocalServiceLoadTest, SocketsAndTunnelsInParallelLoseAndReorderNothing)
{
    constexpr int kSockets = 32;
    constexpr int kMessages = 200;
    constexpr int kTunnels = 16;
    constexpr int kTunnelMessages = 20;
    recorder_->Reply = true;
    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < kSockets; ++s)
        threads.emplace_back([&, s] {
            TRawClient client(server_->Port());
            client.Send(UpgradeRequest("/detector", kTrustedOrigin, LocalHost()));
            if (client.ReadUntil("\r\n\r\n").rfind("HTTP/1.1 101 ", 0) != 0)
                ++failures;
            // One failure anywhere, a refused upgrade included, stops the loops of all threads.
            for (int k = 0; k < kMessages && failures == 0; ++k) {
                std::string text = "s" + std::to_string(s) + "-" + std::to_string(k);
                client.Send(ClientFrame(0x81, text));
                // The next text goes out only after this reply, so a socket never has more than
                // one text waiting in the queue.
                if (ReadTextFrame(client) != "re:" + text)
                    ++failures;
            }
            // Counted after a failure too, so the main thread's wait need not run to its limit.
            ++finished;
        });
    for (int t = 0; t < kTunnels; ++t)
        threads.emplace_back([&, t] {
            TRawClient client(server_->Port());
            // Pages of several origins: one origin has a share of the tunnels.
            const std::string origin = "https://page" + std::to_string(t % 4) + ".trusted.test";
            THttpAnswer init = Request(client, "GET", "/tun/init.png", origin);
            std::string text = CarrierText(init.Body);
            size_t brace = text.find("\"{");
            // Skips the quote and takes 38 characters from the brace on.
            std::string name = brace == std::string::npos ? "" : text.substr(brace + 1, 38);
            // Each send's reply comes with a later send or poll, in order.
            int expected = 0;
            for (int k = 0; k < kTunnelMessages && failures == 0; ++k) {
                std::string sent = "t" + std::to_string(t) + "-" + std::to_string(k);
                THttpAnswer answer =
                    Request(client, "GET", "/tun/" + name + "/send.png?param=" + HexOfUtf16(sent), origin);
                std::string reply = answer.Status == 200 ? CarrierText(answer.Body) : "<failed>";
                // An empty carrier means the reply is not there yet; the bound keeps a lost reply
                // from polling forever.
                for (int polls = 0; reply.empty() && polls < 20000; ++polls) {
                    answer = Request(client, "GET", "/tun/" + name + "/poll.png", origin);
                    reply = answer.Status == 200 ? CarrierText(answer.Body) : "<failed>";
                }
                // The expected number moves on with each check, so a lost, repeated or swapped
                // reply shows as a mismatch: tunnel 5's third must be "re:t5-2".
                if (reply != "re:t" + std::to_string(t) + "-" + std::to_string(expected++))
                    ++failures;
            }
            ++finished;
        });
    const size_t total = kSockets + kTunnels;
    // The main thread drains between checks, so the callbacks and the recorder stay on this one
    // thread while the clients wait for their replies.
    WaitUntil([&] { return finished >= static_cast<int>(total); },
              [&] {
                  server_->ProcessMessages();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              });
    EXPECT_EQ(finished.load(), static_cast<int>(total)) << "not done within 60 s";
    // The threads use this test's locals, and destroying an unjoined std::thread ends the process.
    // The check above is therefore an EXPECT, which does not return before the joins.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Takes in anything still queued, so a surplus message would show in the totals: 32 * 200 + 16
    // * 20 = 6720 messages and 48 connects.
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Messages.size(),
              static_cast<size_t>(kSockets * kMessages + kTunnels * kTunnelMessages));
    EXPECT_EQ(recorder_->Connects.size(), total);
}

} // namespace
