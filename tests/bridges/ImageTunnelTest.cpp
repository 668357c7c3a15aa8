// The image tunnel of the local web service: its answers and carrier images
// (decoded by an independent Python decoder), sends, names, idle sweep,
// bounds and its refusal of requests with a foreign Host.
#include "LocalServiceFixture.h"
#include "TunnelCarrier.h"
#include "base/text/Utf.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

using namespace qs_test;

namespace {

constexpr char kForbiddenPage[] = "<html><head></head><body><h1>403 Forbidden</h1></body></html>";
constexpr char kBadRequestPage[] = "<html><head></head><body><h1>400 Bad Request</h1></body></html>";

class ImageTunnelTest : public LocalServiceFixture
{
protected:
    // Opens a tunnel; answers its name and id.
    std::string OpenTunnel(TWebSocketId* id = nullptr)
    {
        size_t before = recorder_->Connects.size();
        THttpAnswer answer = Get("/tun/init.png");
        EXPECT_EQ(answer.Status, 200);
        EXPECT_TRUE(DrainUntil(recorder_->Messages.size() + before + 1));
        if (id && recorder_->Connects.size() > before)
            *id = recorder_->Connects[before].Id;
        std::string text = CarrierText(DecodeCarrier(answer.Body));
        size_t brace = text.find("\"{");
        return brace == std::string::npos ? "" : text.substr(brace + 1, 38);
    }

    // The text carried by the answer to a tunnel request; "<status N>" for
    // an answer other than 200.
    std::string Ask(const std::string& path)
    {
        THttpAnswer answer = Get(path);
        if (answer.Status != 200)
            return "<status " + std::to_string(answer.Status) + ">";
        return CarrierText(DecodeCarrier(answer.Body));
    }
};

TEST_F(ImageTunnelTest, InitFromATrustedOriginOpensATunnelWithARandomName)
{
    THttpAnswer answer = Get("/tun/init.png");
    ASSERT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Head.find("Content-Type"), std::string::npos);
    for (const char* line : {"Cache-Control: max-age=0, no-cache, no-store", "Pragma: no-cache",
                             "Access-Control-Allow-Origin: *", "Expires: Fri, 29 Aug 1997 06:14:00 GMT",
                             "Connection: keep-alive"})
        EXPECT_TRUE(answer.HasHeader(line)) << line;
    TCarrier carrier = DecodeCarrier(answer.Body);
    EXPECT_EQ(carrier.Check, "ok\n");
    std::string text = CarrierText(carrier);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        text, match,
        std::regex(
            R"re(\{\r\n\s*"Name"\s*:\s*"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})"\r\n\})re")))
        << text;
    std::string name = match[1];
    ASSERT_TRUE(DrainUntil(1));
    ASSERT_EQ(recorder_->Connects.size(), 1u);
    EXPECT_EQ(recorder_->Connects[0].Id.Kind, TWebSocketId::kTunnel);
    EXPECT_EQ(recorder_->Connects[0].Origin, kTrustedOrigin);
    // Every tunnel has its own name; "init.png" may carry a query.
    EXPECT_EQ(Get("/tun/init.png?t=1").Status, 200);
    EXPECT_EQ(server_->TunnelCount(), 2);
    ASSERT_TRUE(DrainUntil(2));
    EXPECT_NE(recorder_->Connects[0].Id, recorder_->Connects[1].Id);

    // Pages of untrusted sites and pages without an origin get the 403 page.
    for (const char* origin : {"https://evil.test", "", "null"}) {
        SCOPED_TRACE(origin);
        THttpAnswer refused = Get("/tun/init.png", origin);
        EXPECT_EQ(refused.Status, 403);
        EXPECT_EQ(refused.Body, kForbiddenPage);
        EXPECT_TRUE(refused.HasHeader("Connection: close"));
    }
    EXPECT_EQ(server_->TunnelCount(), 2);
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Connects.size(), 2u);
}

TEST_F(ImageTunnelTest, OptionsAndOtherVerbs)
{
    TRawClient client(server_->Port());
    THttpAnswer options = Request(client, "OPTIONS", "/tun/init.png");
    EXPECT_EQ(options.Status, 204);
    for (const char* line : {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: GET",
                             "Access-Control-Max-Age: 86400", "Access-Control-Allow-Private-Network: true"})
        EXPECT_TRUE(options.HasHeader(line)) << line;
    EXPECT_TRUE(options.Body.empty());
    // Without keep-alive the connection ends after the answer.
    EXPECT_TRUE(client.PeerClosed());

    TRawClient other(server_->Port());
    THttpAnswer post = Request(other, "POST", "/tun/init.png");
    EXPECT_EQ(post.Head.rfind("HTTP/1.1 400 The request verb is invalid\r\n", 0), 0u) << post.Head;
    EXPECT_TRUE(post.HasHeader("Access-Control-Allow-Origin: *"));
    EXPECT_EQ(server_->TunnelCount(), 0);
}

// An image asked for with "Connection: close" is answered with it and the
// connection ends right after the image, not at the idle time-out (made
// longer here than the client waits); without it the connection serves the
// next request.
TEST_F(ImageTunnelTest, ConnectionCloseEndsTheConnectionRightAfterTheImage)
{
    THttpServerLimits limits = TQuarrowWebSocketServer::ServiceLimits();
    limits.IdleTimeoutMs = 600000;
    StartServer(limits);
    const std::string request =
        "GET /tun/init.png HTTP/1.1\r\nHost: " + LocalHost() + "\r\nOrigin: " + kTrustedOrigin + "\r\n";
    // The head, then the image by its Content-Length; its text is not empty.
    const auto readAnswer = [](TRawClient& client) {
        const std::string head = client.ReadUntil("\r\n\r\n");
        EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
        const size_t at = head.find("\r\nContent-Length: ");
        if (at == std::string::npos)
            return head;
        EXPECT_FALSE(CarrierText(DecodeCarrier(client.ReadBytes(std::stoul(head.substr(at + 18))))).empty());
        return head;
    };

    TRawClient closing(server_->Port());
    closing.Send(request + "Connection: close\r\n\r\n");
    EXPECT_NE(readAnswer(closing).find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_TRUE(closing.PeerClosed());

    TRawClient kept(server_->Port());
    kept.Send(request + "\r\n" + request + "\r\n");
    EXPECT_NE(readAnswer(kept).find("\r\nConnection: keep-alive\r\n"), std::string::npos);
    EXPECT_NE(readAnswer(kept).find("\r\nConnection: keep-alive\r\n"), std::string::npos);
    EXPECT_TRUE(DrainUntil(3));
    EXPECT_EQ(server_->TunnelCount(), 3);
}

TEST_F(ImageTunnelTest, CarrierImagesHoldTheCodeUnits)
{
    TWebSocketId id;
    std::string name = OpenTunnel(&id);
    ASSERT_EQ(name.size(), 38u);
    const std::string poll = "/tun/" + name + "/poll.png";

    TCarrier empty = DecodeCarrier(Get(poll).Body);
    EXPECT_EQ(empty.Width, 2);
    EXPECT_EQ(empty.Height, 1);
    EXPECT_EQ(empty.PayloadHex, "000000000000");

    struct TCase
    {
        std::u16string Units;
        int Width;
        int Height;
    };
    // Non-ASCII and a surrogate pair, so that the code units are checked.
    const TCase cases[] = {
        {u"A\u00e9\U0001F600", 4, 1},
        {std::u16string(97, u'x') + u"\u00e9\U0001F600", 68, 1},
        {std::u16string(1000, u'\u4e2d'), 255, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Units.size());
        server_->SendToConnection(id, StrToUtf8(c.Units));
        TCarrier carrier = DecodeCarrier(Get(poll).Body);
        EXPECT_EQ(carrier.Width, c.Width);
        EXPECT_EQ(carrier.Height, c.Height);
        EXPECT_EQ(carrier.PayloadHex, ExpectedPayload(c.Units));
        // Alpha 255 on the payload, 0 in every channel after it.
        EXPECT_EQ(carrier.Check, "ok\n");
    }
    EXPECT_EQ(Ask(poll), "");
}

TEST_F(ImageTunnelTest, SendQueuesTheDecodedTextAndAnswersTheNextReply)
{
    TWebSocketId id;
    std::string name = OpenTunnel(&id);
    ASSERT_EQ(name.size(), 38u);
    const std::string send = "/tun/" + name + "/send.png";
    struct TCase
    {
        std::string Query;
        int Status;
        bool Queues;
        std::string Queued;
    };
    const TCase cases[] = {
        {"?param=41004200", 200, true, "AB"},
        {"?x=1&param=41004200&param=43004300", 200, true, "AB"},
        {"?param=410042", 400, false, ""},
        // Decoding ends at a pair that is not two hex digits; the code units
        // it did not reach are 0.
        {"?param=4100zz00", 200, true, std::string("A\0", 2)},
        {"?param=410", 200, false, ""},
        // A pair gives its code point; an unpaired surrogate gives U+FFFD,
        // as a WebSocket sends it: the message stays well-formed UTF-8.
        {"?param=3DD800DE", 200, true, "\xF0\x9F\x98\x80"},
        {"?param=FFDC4100", 200, true,
         "\xEF\xBF\xBD"
         "A"},
        {"?param=80DC", 200, true, "\xEF\xBF\xBD"},
        {"?param=00D8", 200, true, "\xEF\xBF\xBD"},
        {"?param=00DC00D8", 200, true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"?other=41004200", 200, false, ""},
        {"", 200, false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Query);
        server_->SendToConnection(id, "reply");
        size_t before = recorder_->Messages.size();
        std::string answer = Ask(send + c.Query);
        if (c.Status != 200) {
            EXPECT_EQ(answer, "<status 400>");
            EXPECT_EQ(Ask("/tun/" + name + "/poll.png"), "reply");
            continue;
        }
        EXPECT_EQ(answer, "reply");
        if (c.Queues) {
            ASSERT_TRUE(DrainUntil(recorder_->Connects.size() + before + 1));
            EXPECT_EQ(recorder_->Messages.back().Data, c.Queued);
            EXPECT_EQ(recorder_->Messages.back().Id, id);
            EXPECT_EQ(recorder_->Messages.back().Origin, kTrustedOrigin);
        } else {
            server_->ProcessMessages();
            EXPECT_EQ(recorder_->Messages.size(), before);
        }
    }
}

TEST_F(ImageTunnelTest, NamesAreFoundEscapedOrNotAndOtherPathsGetTheBadRequestPage)
{
    TWebSocketId id;
    std::string name = OpenTunnel(&id);
    ASSERT_EQ(name.size(), 38u);
    std::string inner = name.substr(1, 36);
    server_->SendToConnection(id, "one");
    EXPECT_EQ(Ask("/tun/%7B" + inner + "%7D/poll.png"), "one");
    EXPECT_EQ(Ask("/tun/%7b" + inner + "%7d/poll.png?cache=2"), "");

    std::string unknown = name;
    unknown[1] = unknown[1] == 'A' ? 'B' : 'A';
    const std::string refused[] = {
        "/tun/" + unknown + "/poll.png",
        "/tun/" + name.substr(0, 37) + "/poll.png",
        "/tun/" + name + "x/poll.png",
        "/tun/" + name + "/other.png",
        "/tun/" + name + "/poll.pngx",
        "/tun/" + name,
        "/tun/",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        THttpAnswer answer = Get(path);
        EXPECT_EQ(answer.Status, 400);
        EXPECT_EQ(answer.Body, kBadRequestPage);
        EXPECT_TRUE(answer.HasHeader("Cache-Control: max-age=0, no-cache, no-store"));
    }
}

TEST_F(ImageTunnelTest, IdleTunnelsGoAtTheNextSweepSweepsRunAtMostEveryTenSeconds)
{
    std::string older = OpenTunnel();
    StepServiceClock(1);
    std::string newer = OpenTunnel();
    ASSERT_EQ(server_->TunnelCount(), 2);
    // The drains above swept at the first tick (nothing idle).
    StepServiceClock(179999);
    server_->ProcessMessages();
    EXPECT_EQ(server_->TunnelCount(), 1);
    EXPECT_EQ(Ask("/tun/" + older + "/poll.png"), "<status 400>");
    // The newer one is now idle 180,000 ms, but the last sweep was 9,999 ms
    // ago at most.
    StepServiceClock(1);
    server_->ProcessMessages();
    StepServiceClock(9998);
    server_->ProcessMessages();
    EXPECT_EQ(server_->TunnelCount(), 1);
    StepServiceClock(1);
    server_->ProcessMessages();
    EXPECT_EQ(server_->TunnelCount(), 0);

    // A poll keeps a tunnel alive.
    std::string polled = OpenTunnel();
    StepServiceClock(170000);
    EXPECT_EQ(Ask("/tun/" + polled + "/poll.png"), "");
    StepServiceClock(170000);
    server_->ProcessMessages();
    EXPECT_EQ(server_->TunnelCount(), 1);
}

// A tunnel's name that reached another page (even of a trusted origin)
// neither reads its replies nor sends on it.
TEST_F(ImageTunnelTest, OnlyTheOriginThatMadeATunnelUsesIt)
{
    TWebSocketId id;
    const std::string name = OpenTunnel(&id);
    server_->SendToConnection(id, "secret");
    const size_t messages = recorder_->Messages.size();
    for (const char* origin : {"https://other.trusted.test", "https://evil.test", "", "null"}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(Get("/tun/" + name + "/poll.png", origin).Status, 400);
        EXPECT_EQ(Get("/tun/" + name + "/send.png?param=41004200", origin).Status, 400);
    }
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Messages.size(), messages);
    // The reply still waits for its own page.
    EXPECT_EQ(Ask("/tun/" + name + "/poll.png"), "secret");
}

TEST_F(ImageTunnelTest, SettingTheClockDoesNotDropTunnelsInUse)
{
    std::string name = OpenTunnel();
    StepServiceClock(10000);
    server_->ProcessMessages();
    ASSERT_EQ(server_->TunnelCount(), 1);
    // The local clock jumps an hour forward, then back; the tunnel was used
    // a moment ago.
    for (int64_t jump : {3600000LL, -7200000LL}) {
        SetServiceWallClockByMs(jump);
        StepServiceClock(10000);
        server_->ProcessMessages();
        EXPECT_EQ(server_->TunnelCount(), 1) << jump;
        EXPECT_EQ(Ask("/tun/" + name + "/poll.png"), "");
    }
    // Real idleness still ends it, at the next sweep.
    StepServiceClock(180000);
    server_->ProcessMessages();
    EXPECT_EQ(server_->TunnelCount(), 0);
}

TEST_F(ImageTunnelTest, TunnelsAndTheirRepliesAreBounded)
{
    TWebSocketId id;
    std::string name = OpenTunnel(&id);
    for (int i = 0; i <= static_cast<int>(TWebSocketTunnel::kMaxOutgoing); ++i)
        server_->SendToConnection(id, std::to_string(i));
    EXPECT_EQ(Ask("/tun/" + name + "/poll.png"), "1");
    // One origin holds no more than its share.
    constexpr int kPerOrigin = TQuarrowWebSocketServer::kMaxTunnelsPerOrigin;
    for (int i = 1; i < kPerOrigin; ++i)
        ASSERT_EQ(Get("/tun/init.png").Status, 200) << i;
    THttpAnswer refused = Get("/tun/init.png");
    EXPECT_EQ(refused.Status, 403);
    EXPECT_EQ(refused.Body, kForbiddenPage);
    // Other origins fill the rest, up to the service's cap.
    for (int i = kPerOrigin; i < TQuarrowWebSocketServer::kMaxTunnels; ++i)
        ASSERT_EQ(Get("/tun/init.png", "https://o" + std::to_string(i / kPerOrigin) + ".trusted.test").Status,
                  200)
            << i;
    refused = Get("/tun/init.png", "https://last.trusted.test");
    EXPECT_EQ(refused.Status, 403);
    EXPECT_EQ(server_->TunnelCount(), TQuarrowWebSocketServer::kMaxTunnels);
}

TEST_F(ImageTunnelTest, RequestsWithAForeignHostGetTheForbiddenPage)
{
    TWebSocketId id;
    std::string name = OpenTunnel(&id);
    server_->SendToConnection(id, "secret");
    const std::string hosts[] = {"attacker.test:" + std::to_string(server_->Port()), "", "127.0.0.1",
                                 "127.0.0.1.attacker.test:" + std::to_string(server_->Port())};
    size_t messages = recorder_->Messages.size() + recorder_->Connects.size();
    for (const std::string& host : hosts) {
        for (const char* origin : {kTrustedOrigin, "https://evil.test"}) {
            for (const std::string& path : {std::string("/tun/init.png"), "/tun/" + name + "/poll.png",
                                            "/tun/" + name + "/send.png?param=41004200"}) {
                SCOPED_TRACE(host + " " + origin + " " + path);
                TRawClient client(server_->Port());
                THttpAnswer answer = Request(client, "GET", path, origin, &host);
                EXPECT_EQ(answer.Status, 403);
                EXPECT_EQ(answer.Body, kForbiddenPage);
            }
            TRawClient client(server_->Port());
            EXPECT_EQ(Request(client, "OPTIONS", "/tun/init.png", origin, &host).Status, 403);
        }
    }
    server_->ProcessMessages();
    EXPECT_EQ(recorder_->Messages.size() + recorder_->Connects.size(), messages);
    EXPECT_EQ(server_->TunnelCount(), 1);
    // The reply is still there for the page on the right host.
    EXPECT_EQ(Ask("/tun/" + name + "/poll.png"), "secret");
}

} // namespace
