// The detector bridge: its trust list, the origins it admits over real
// loopback sockets, and the methods that pages call, with a test
// application recording the commands posted to it.
#include "bridges/DetectorBridge.h"
#include "LocalServiceFixture.h"
#include "PlatformTestSupport.h"
#include "TunnelCarrier.h"
#include "base/formats/IniFiles.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include "bridges/BridgeHooks.h"
#include "services/BaseAdUtil.h"
#include "services/PlatformSettings.h"
#include "tests/ui/framework/TestApplication.h"

#include <filesystem>

using namespace qs_test;
using namespace std::string_literals;

namespace {

// The trust list of the tests.
const TTrustedHostDynArray kTestHosts = {
    {u"trusted.test", kTrustPlatform},
    {u"partner.test", kTrustPartner},
    {u"known.test", kTrustKnown},
};

struct TStat
{
    int32_t EventId;
    TGameId Game;
    uint64_t Tag;
    std::string Text;
    bool OnMainThread;
};

// The bridge with the test hosts, recording its statistics, on its own ad
// client.
class TTestBridge : public TDetectorBridge
{
    QS_CLASS(TTestBridge, TDetectorBridge)

    explicit TTestBridge(TBaseAdClient* adClient)
        : TDetectorBridge(TSendStatEvent(this, &TTestBridge::Record), kTestHosts), adClient_(adClient)
    {
    }
    TBaseAdClient* GetAdClient() override { return adClient_; }

    void Record(int32_t eventId, const TGameId& game, uint64_t tag, uint64_t, uint64_t, uint64_t, uint64_t,
                const UnicodeString& text)
    {
        Stats.push_back({eventId, game, tag, StrToUtf8(text), CurrentThreadId() == MainThreadId()});
    }
    std::vector<TStat> StatsWithId(int32_t id) const
    {
        std::vector<TStat> found;
        for (const TStat& s : Stats)
            if (s.EventId == id)
                found.push_back(s);
        return found;
    }

    std::vector<TStat> Stats;

private:
    TBaseAdClient* adClient_;
};

class DetectorBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartServiceEnvironment(log_);
        if (HasFatalFailure())
            return;
        TBaseDetectorBridge::ResetRateLimits();
        app_ = CreateApplication<TTestApplication>();
        iniPath_ = std::filesystem::temp_directory_path() / ("detector-" + std::to_string(getpid()) + ".ini");
        ini_ = New<TUnicodeIniFile>(Utf8ToStr(iniPath_.string()), false, TIniEncoding{}, false, false);
        adClient_ = New<TTestAdStore>(ini_.get());
        bridge_ = New<TTestBridge>(adClient_.get());
        ASSERT_TRUE(bridge_->StartServer(0));
    }
    void TearDown() override
    {
        bridge_.reset();
        adClient_.reset();
        ini_.reset();
        std::error_code ignored;
        std::filesystem::remove(iniPath_, ignored);
        if (Application)
            FinalizeApplication();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        BridgeHooks().StartWithAuthCode = nullptr;
        BridgeHooks().ShowGamesShowcase = nullptr;
        log_.reset();
    }

    uint16_t Port() const { return bridge_->Server()->Port(); }
    std::string LocalHost() const { return "127.0.0.1:" + std::to_string(Port()); }

    // The status of the answer to a WebSocket upgrade with the origin.
    int Upgrade(TRawClient& client, const std::string& origin)
    {
        client.Send("GET /detector HTTP/1.1\r\nHost: " + LocalHost() + "\r\nOrigin: " + origin +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: " +
                    kWsKey + "\r\n\r\n");
        const std::string head = client.ReadUntil("\r\n\r\n");
        return head.size() < 12 ? 0 : std::stoi(head.substr(9, 3));
    }

    // The status of the answer to "init.png" from the origin.
    int InitTunnel(const std::string& origin)
    {
        TRawClient client(Port());
        client.Send("GET /tun/init.png HTTP/1.1\r\nHost: " + LocalHost() + "\r\nOrigin: " + origin +
                    "\r\n\r\n");
        const std::string head = client.ReadUntil("\r\n\r\n");
        return head.size() < 12 ? 0 : std::stoi(head.substr(9, 3));
    }

    // An open trusted WebSocket whose connect the bridge has handled.
    std::unique_ptr<TRawClient> OpenSocket()
    {
        auto client = std::make_unique<TRawClient>(Port());
        EXPECT_EQ(Upgrade(*client, "https://trusted.test"), 101);
        const size_t before = bridge_->Stats.size();
        // The connect is counted only once per period; drain a little.
        for (int i = 0; i < 20 && bridge_->Stats.size() == before; ++i)
            bridge_->ProcessServerMessages();
        return client;
    }

    // A tunnel request from the trusted origin: the text its carrier image
    // holds, or "<status N>".
    std::string TunnelGet(const std::string& path)
    {
        TRawClient client(Port());
        client.Send("GET " + path + " HTTP/1.1\r\nHost: " + LocalHost() +
                    "\r\nOrigin: https://trusted.test\r\n\r\n");
        const std::string head = client.ReadUntil("\r\n\r\n");
        const int status = head.size() < 12 ? 0 : std::stoi(head.substr(9, 3));
        const size_t length = head.find("\r\nContent-Length: ");
        if (status != 200 || length == std::string::npos)
            return "<status " + std::to_string(status) + ">";
        return CarrierText(DecodeCarrier(client.ReadBytes(std::stoul(head.substr(length + 18)))));
    }
    // Opens a tunnel; its name.
    std::string OpenTunnel()
    {
        const std::string text = TunnelGet("/tun/init.png");
        const size_t brace = text.find("\"{");
        return brace == std::string::npos ? "" : text.substr(brace + 1, 38);
    }
    // The "send.png" path that carries the text (hex of its UTF-16LE units).
    static std::string SendPath(const std::string& name, const std::string& text)
    {
        std::vector<uint8_t> bytes;
        for (char16_t unit : Utf8ToStr(text)) {
            bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
        return "/tun/" + name + "/send.png?param=" + Hex(bytes);
    }

    // Drains the service until the condition holds.
    template <class Condition> bool DrainUntil(Condition condition)
    {
        return WaitUntil([&] {
            bridge_->ProcessServerMessages();
            return condition();
        });
    }
    // Sends the texts, then a marker the bridge refuses without statistics
    // (ShowGamesShowcase while its hook is unset); answers once the
    // marker's refusal is logged, so every text before it was handled.
    void SendAndDrain(TRawClient& client, const std::vector<std::string>& texts)
    {
        for (const std::string& text : texts)
            client.Send(ClientFrame(0x81, text));
        const std::string marker =
            "{\"Method\": \"ShowGamesShowcase\", \"Marker\": " + std::to_string(++markers_) + "}";
        client.Send(ClientFrame(0x81, marker));
        EXPECT_TRUE(DrainUntil([&] { return CountLines(ltError, "Protocol error1. data=" + marker) > 0; }));
    }
    // The lines at the level that hold the text.
    int CountLines(TLogType level, const std::string& text)
    {
        int count = 0;
        for (const std::string& line : log_->TextsAt(level))
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // Protocol errors other than the markers'.
    int RefusedMessages() { return CountLines(ltError, "Protocol error1.") - markers_; }

    // One unmasked text frame from the server; "" when none arrives.
    static std::string ReadFrame(TRawClient& client) { return ReadServerText(client); }

    TOwned<TCapturingLog> log_;
    TTestApplication* app_ = nullptr;
    std::filesystem::path iniPath_;
    TOwned<TUnicodeIniFile> ini_;
    TOwned<TTestAdStore> adClient_;
    TOwned<TTestBridge> bridge_;
    int markers_ = 0;
};

} // namespace

// ---- trust ------------------------------------------------------------------

TEST_F(DetectorBridgeTest, HostsAreTrustedBySuffixAndLevel)
{
    struct Case
    {
        std::u16string host;
        bool at10, at20, at30;
    };
    const Case cases[] = {
        {u"trusted.test", true, true, true},
        {u"www.trusted.test", true, true, true},
        {u"a.b.trusted.test", true, true, true},
        {u"xtrusted.test", false, false, false},
        {u"TRUSTED.test", false, false, false},
        {u"trusted.test.", false, false, false},
        {u"trusted.test.evil.test", false, false, false},
        {u"partner.test", false, true, true},
        {u"shop.partner.test", false, true, true},
        {u"known.test", false, false, true},
        {u"cdn.known.test", false, false, true},
        {u"test", false, false, false},
        {u"", false, false, false},
        // Characters IDNA maps to a delimiter: a browser would go to
        // evil.test; and any host beyond ASCII, which a browser would have
        // written in punycode.
        {u"evil.test\uFF0F.trusted.test", false, false, false},
        {u"evil.tes\u2100.trusted.test", false, false, false},
        {u"evil.test\uFF1F.known.test", false, false, false},
        {u"b\u00fccher.trusted.test", false, false, false},
        {u"xn--bcher-kva.trusted.test", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.host));
        EXPECT_EQ(bridge_->IsTrustedHost(c.host, kTrustPlatform), c.at10);
        EXPECT_EQ(bridge_->IsTrustedHost(c.host, kTrustPartner), c.at20);
        EXPECT_EQ(bridge_->IsTrustedHost(c.host, kTrustKnown), c.at30);
    }
    // The service's own check asks for level 10.
    EXPECT_TRUE(bridge_->CheckOrigin("https://www.trusted.test"));
    EXPECT_FALSE(bridge_->CheckOrigin("https://shop.partner.test"));
    // An authority that a "#" or "?" ends at once is empty: what follows an
    // "@" after it is no host.
    EXPECT_FALSE(bridge_->CheckOrigin("https://#x@trusted.test/"));
    EXPECT_FALSE(bridge_->CheckOrigin("https://?x@trusted.test/"));
}

TEST(TrustedHostsTest, BuiltInListHoldsThePlatformAndNoSuffixCrossesLevels)
{
    const TTrustedHostDynArray& hosts = BuiltInTrustedHosts();
    bool platform = false;
    for (const TTrustedHost& a : hosts) {
        platform = platform || (a.Suffix == kPlatformDomain && a.Level == kTrustPlatform);
        EXPECT_TRUE(a.Level == kTrustPlatform || a.Level == kTrustPartner || a.Level == kTrustKnown);
        for (const TTrustedHost& b : hosts) {
            if (&a == &b)
                continue;
            EXPECT_NE(a.Suffix, b.Suffix) << StrToUtf8(a.Suffix) << " twice";
            const bool dottedSuffix =
                a.Suffix.size() > b.Suffix.size() && a.Suffix.ends_with(u"." + b.Suffix);
            if (a.Level != b.Level) {
                EXPECT_FALSE(dottedSuffix) << StrToUtf8(b.Suffix) << " decides for " << StrToUtf8(a.Suffix);
            }
        }
    }
    EXPECT_TRUE(platform);
    // The launcher's own bridge trusts the platform and its development form.
    TOwned<TDetectorBridge> launcher = New<TDetectorBridge>(TSendStatEvent{});
    EXPECT_TRUE(launcher->IsTrustedHost(u"www." + UnicodeString(kPlatformDomain), kTrustPlatform));
    EXPECT_TRUE(launcher->IsTrustedHost(u"dev." + UnicodeString(kPartnerDomain), kTrustPlatform));
}

TEST_F(DetectorBridgeTest, ForgedOriginsAreRefusedOverARealSocket)
{
    struct Case
    {
        std::string origin;
        int status;
    };
    const Case cases[] = {
        {"https://trusted.test", 101},
        {"https://trusted.test:8443", 101},
        // Only as browsers write origins: user info, a path, upper case or
        // a default port are not.
        {"https://someone@trusted.test", 400},
        {"https://trusted.test/", 400},
        {"https://WWW.trusted.test", 400},
        {"https://trusted.test:443", 400},
        {"https://#x@trusted.test", 400},
        {"https://TRUSTED.test", 400},
        {"null", 400},
        {"https://trusted.test.evil.test", 400},
        {"https://trusted.test@evil.test", 400},
        {"https://xtrusted.test", 400},
        {"https://partner.test", 400},
        // A page served without TLS is whatever the network made of it: a
        // trusted host alone does not make its origin trusted.
        {"http://trusted.test", 400},
        {"http://www.trusted.test:80", 400},
        {"ws://trusted.test", 400},
        {"trusted.test", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        TRawClient client(Port());
        EXPECT_EQ(Upgrade(client, c.origin), c.status);
    }
}

TEST_F(DetectorBridgeTest, RefusedOriginIsLoggedAndCountedOncePerHalfHourOnTheMainThread)
{
    {
        TRawClient client(Port());
        ASSERT_EQ(Upgrade(client, "https://evil.test"), 400);
    }
    // Refused on a worker thread: the event waits for the main thread.
    EXPECT_TRUE(bridge_->StatsWithId(1050).empty());
    EXPECT_EQ(CountLines(ltError, "TTestBridge Unauthorized origin: evil.test https://evil.test"), 1);
    bridge_->ProcessServerMessages();
    std::vector<TStat> events = bridge_->StatsWithId(1050);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Text, "evil.test");
    EXPECT_EQ(events[0].Game, ZeroGameId);
    EXPECT_TRUE(events[0].OnMainThread);

    // Within the half hour: refused silently, on any thread.
    StepServiceClock(1799999);
    {
        TRawClient client(Port());
        EXPECT_EQ(Upgrade(client, "https://other.test"), 400);
    }
    EXPECT_FALSE(bridge_->CheckOrigin("https://other.test"));
    bridge_->ProcessServerMessages();
    EXPECT_EQ(bridge_->StatsWithId(1050).size(), 1u);
    EXPECT_EQ(CountLines(ltError, "Unauthorized origin: "), 1);

    // Then once more, here from the main thread directly.
    StepServiceClock(1);
    EXPECT_FALSE(bridge_->CheckOrigin("https://other.test:1/x"));
    events = bridge_->StatsWithId(1050);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Text, "other.test");
    EXPECT_TRUE(events[1].OnMainThread);
    EXPECT_EQ(CountLines(ltError, "TTestBridge Unauthorized origin: other.test https://other.test:1/x"), 1);
}

// ---- methods ----------------------------------------------------------------

TEST_F(DetectorBridgeTest, PlayAndShowPostTheCommandCountAndReply)
{
    auto client = OpenSocket();
    struct Case
    {
        std::string message;
        std::string command;
        int32_t event;
        uint64_t tag;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"Method": "PlayGame", "TypeId": 2, "ProjectId": 5, "StartDownload": 1})",
         "orvelplay://play_now_or_download/2.5/6", 1098, 1,
         "{\r\n \"Method\": \"PlayGame\",\r\n \"Result\": 1,\r\n \"TypeId\": 2,\r\n \"ProjectId\": 5\r\n}"},
        {R"({"Method": "PlayGame", "TypeId": 2, "ProjectId": 5, "StartDownload": true})",
         "orvelplay://play_now/2.5/6", 1098, 0,
         "{\r\n \"Method\": \"PlayGame\",\r\n \"Result\": 1,\r\n \"TypeId\": 2,\r\n \"ProjectId\": 5\r\n}"},
        {R"({"Method": "ShowGame", "ProjectId": 77, "StartDownload": 3})",
         "orvelplay://showanddownload/0.77/6", 457, 1,
         "{\r\n \"Method\": \"ShowGame\",\r\n \"Result\": 1,\r\n \"TypeId\": 0,\r\n \"ProjectId\": 77\r\n}"},
        {R"({"Method": "ShowGame", "TypeId": "13", "ProjectId": 4})", "orvelplay://show/0.4/6", 457, 0,
         "{\r\n \"Method\": \"ShowGame\",\r\n \"Result\": 1,\r\n \"TypeId\": 0,\r\n \"ProjectId\": 4\r\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        app_->Commands.clear();
        bridge_->Stats.clear();
        SendAndDrain(*client, {c.message});
        EXPECT_EQ(ReadFrame(*client), c.reply);
        app_->ProcessThreadEvents();
        EXPECT_EQ(app_->Commands, std::vector<std::string>{c.command});
        const std::vector<TStat> events = bridge_->StatsWithId(c.event);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Tag, c.tag);
    }
    EXPECT_EQ(RefusedMessages(), 0);
}

TEST_F(DetectorBridgeTest, AdFieldsReachTheAdClientWithoutTheirEvents)
{
    auto client = OpenSocket();
    SendAndDrain(*client, {R"({"Method": "PlayGame", "TypeId": 1, "ProjectId": 2, "FirstLink": "a-b-c-d",
        "FirstLinkExt": "ext", "AdId": "ad7", "FBC": "fc", "FBP": "fp", "GA": "g", "Cookiesync": "cs"})"});
    EXPECT_EQ(log_->CountStartingWith(ltMessage,
                                      "FirstLink=a-b-c-d FirstLinkExt=ext AdId=ad7 FBC=fc FBP=fp GA=g "
                                      "Cookiesync=cs"),
              1);
    EXPECT_EQ(adClient_->GetAdId(), u"ad7");
    // FirstLinkExt counts only with a FirstLink.
    SendAndDrain(*client, {R"({"Method": "ShowGame", "FirstLinkExt": "lost", "AdId": "ad8"})"});
    EXPECT_EQ(log_->CountStartingWith(ltMessage, "FirstLink= FirstLinkExt= AdId=ad8 "), 1);
    EXPECT_TRUE(bridge_->StatsWithId(775).empty());
    EXPECT_TRUE(bridge_->StatsWithId(796).empty());
}

TEST_F(DetectorBridgeTest, LongAdFieldsAreCutAndLoseTheirLineBreaks)
{
    auto client = OpenSocket();
    // 100,000 characters with a line break near the start.
    const std::string link = "a-b-c-d\\nINJECTED " + std::string(100000, 'x');
    SendAndDrain(*client, {R"({"Method": "ShowGame", "TypeId": 1, "ProjectId": 2, "FirstLink": ")" + link +
                           R"(", "FirstLinkExt": ")" + std::string(600, 'e') + R"(", "AdId": ")" +
                           std::string(70000, 'i') + R"("})"});
    ASSERT_EQ(RefusedMessages(), 0);
    // One log line, no line of its own for the injected text, each value
    // cut for the log.
    const std::vector<std::string> lines = log_->TextsAt(ltMessage);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("FirstLink=", 0) == 0; });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(line->find('\n'), std::string::npos);
    EXPECT_LT(line->size(), 1500u);
    EXPECT_NE(line->find("... (512 bytes)"), std::string::npos) << *line;
    for (const std::string& l : lines)
        EXPECT_NE(l.rfind("INJECTED", 0), 0u);
    // The store and the settings file keep at most the bound, without the
    // break.
    const UnicodeString start = ini_->ReadString(u"Ad", u"StartZumbel", u"");
    EXPECT_EQ(start.size(), kAdValueMaxChars);
    EXPECT_EQ(start.find(u'\n'), UnicodeString::npos);
    EXPECT_EQ(StrToUtf8(start).rfind("a-b-c-dINJECTED xxx", 0), 0u);
    EXPECT_EQ(adClient_->GetAdId().size(), kAdValueMaxChars);
    EXPECT_EQ(ini_->ReadString(u"Ad", u"TempZumbelExt", u"").size(), kAdValueMaxChars);
}

namespace {

struct TAuthCall
{
    int32_t Source;
    std::string Code, State;
    bool Remigrate;
    std::string Origin;
};

class TAuthHook : public TObject
{
    QS_CLASS(TAuthHook, TObject)

    void Start(int32_t source, const UnicodeString& code, const UnicodeString& state, bool remigrate,
               const UnicodeString& origin)
    {
        Calls.push_back({source, StrToUtf8(code), StrToUtf8(state), remigrate, StrToUtf8(origin)});
    }
    bool Show()
    {
        ++Shows;
        return true;
    }
    std::vector<TAuthCall> Calls;
    int Shows = 0;
};

} // namespace

TEST_F(DetectorBridgeTest, AuthCodeProgressAndShowcaseGoToTheirHooksWithoutReply)
{
    TAuthHook hook;
    BridgeHooks().StartWithAuthCode =
        TMethodPtr<void(int32_t, const UnicodeString&, const UnicodeString&, bool, const UnicodeString&)>(
            &hook, &TAuthHook::Start);
    auto client = OpenSocket();
    SendAndDrain(*client, {R"({"Method": "SetAuthCode", "Code": "c 1", "State": "S2", "Remigrate": 2})",
                           R"({"Method": "SetAuthCode", "Code": "c2", "Remigrate": true})",
                           R"({"Method": "GetProgress"})"});
    ASSERT_EQ(hook.Calls.size(), 2u);
    EXPECT_EQ(hook.Calls[0].Source, 0);
    EXPECT_EQ(hook.Calls[0].Code, "c 1");
    EXPECT_EQ(hook.Calls[0].State, "S2");
    EXPECT_TRUE(hook.Calls[0].Remigrate);
    EXPECT_EQ(hook.Calls[0].Origin, "https://trusted.test");
    EXPECT_FALSE(hook.Calls[1].Remigrate);
    EXPECT_EQ(RefusedMessages(), 0);

    // With a main window the showcase is brought forward; no reply.
    BridgeHooks().ShowGamesShowcase = TMethodPtr<bool()>(&hook, &TAuthHook::Show);
    client->Send(ClientFrame(0x81, R"({"Method": "ShowGamesShowcase"})"));
    EXPECT_TRUE(DrainUntil([&] { return hook.Shows == 1; }));
    BridgeHooks().ShowGamesShowcase = nullptr;
    // Nothing was sent back: the next frame is the reply to this play.
    SendAndDrain(*client, {R"({"Method": "PlayGame", "TypeId": 9, "ProjectId": 9})"});
    EXPECT_NE(ReadFrame(*client).find("\"ProjectId\": 9"), std::string::npos);
    app_->ProcessThreadEvents();
    EXPECT_EQ(app_->Commands, std::vector<std::string>{"orvelplay://play_now/9.9/6"});
}

TEST_F(DetectorBridgeTest, UnknownAndMalformedMessagesAreRefusedSilentlyWithRateLimitedEvents)
{
    auto client = OpenSocket();
    SendAndDrain(*client, {R"({"TypeId": 1})", R"({"Method": "playgame", "TypeId": 1})", "not json at all",
                           R"({"Method": "Nope"})"});
    // Four refusals, one event 1044 (the first), nothing posted.
    EXPECT_EQ(RefusedMessages(), 4);
    std::vector<TStat> events = bridge_->StatsWithId(1044);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Text, R"( {"TypeId": 1})");
    app_->ProcessThreadEvents();
    EXPECT_TRUE(app_->Commands.empty());

    StepServiceClock(180000);
    SendAndDrain(*client, {R"({"Method": "Nope"})"});
    events = bridge_->StatsWithId(1044);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Text, R"(Nope {"Method": "Nope"})");

    // The periods are measured on a clock that setting the local time back
    // or forward does not move. (A second socket: a connection's refusals are
    // logged one by one only up to a few.)
    auto second = OpenSocket();
    SetServiceWallClockByMs(-3600000);
    StepServiceClock(180000);
    SendAndDrain(*second, {R"({"Method": "Back"})"});
    EXPECT_EQ(bridge_->StatsWithId(1044).size(), 3u) << "three minutes passed";
    SetServiceWallClockByMs(7200000);
    SendAndDrain(*second, {R"({"Method": "Forward"})"});
    EXPECT_EQ(bridge_->StatsWithId(1044).size(), 3u) << "no time passed";
}

// A page may send texts up to the service's message cap; event 1044 holds
// no more of them than the log line does, so the statistics queue, which
// bounds items and not bytes, stays small.
TEST_F(DetectorBridgeTest, UnknownMethodEventHoldsTheMessageCutAsItsLogLine)
{
    constexpr size_t kBig = TQuarrowWebSocketServer::kMaxMessageSize - 64;
    struct Case
    {
        const char* what;
        std::string name;
        std::string text;
    };
    const Case cases[] = {
        {"large field", "Nope", R"({"Method":"Nope","x":")" + std::string(kBig, 'x') + "\"}"},
        {"large name", std::string(kBig, 'N'), R"({"Method":")" + std::string(kBig, 'N') + "\"}"},
    };
    auto client = OpenSocket();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBaseDetectorBridge::ResetRateLimits();
        const size_t before = bridge_->StatsWithId(1044).size();
        SendAndDrain(*client, {c.text});
        const std::vector<TStat> events = bridge_->StatsWithId(1044);
        ASSERT_EQ(events.size(), before + 1);
        const std::string full = c.name + " " + c.text;
        ASSERT_LT(events.back().Text.size(), 2 * TQuarrowWebSocketServer::kLoggedDataBytes)
            << "the whole message in the statistics queue";
        EXPECT_EQ(events.back().Text, full.substr(0, TQuarrowWebSocketServer::kLoggedDataBytes) + "... (" +
                                          std::to_string(full.size()) + " bytes)");
        // The log line of the same message is cut alike.
        EXPECT_EQ(CountLines(ltError, "Protocol error1. data=" +
                                          c.text.substr(0, TQuarrowWebSocketServer::kLoggedDataBytes) +
                                          "... (" + std::to_string(c.text.size()) + " bytes)"),
                  1);
    }
}

TEST_F(DetectorBridgeTest, ConnectsAndMessagesAreCountedOncePerKindInThreeMinutes)
{
    auto first = OpenSocket();
    SendAndDrain(*first, {R"({"Method": "GetProgress"})"});
    auto second = OpenSocket();
    SendAndDrain(*second, {R"({"Method": "GetProgress"})"});
    std::vector<TStat> events = bridge_->StatsWithId(765);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Tag, 1u);

    // A tunnel is the other kind.
    EXPECT_EQ(OpenTunnel().size(), 38u);
    EXPECT_TRUE(DrainUntil([&] { return bridge_->StatsWithId(766).size() == 1; }));
    EXPECT_EQ(bridge_->StatsWithId(766)[0].Tag, 1u);

    StepServiceClock(180000);
    SendAndDrain(*first, {R"({"Method": "GetProgress"})"});
    events = bridge_->StatsWithId(765);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Tag, 2u);
}

TEST_F(DetectorBridgeTest, ATunnelPlaysAndGetsItsReplyInTheNextImage)
{
    const std::string name = OpenTunnel();
    ASSERT_EQ(name.size(), 38u);
    // The answer to a send is the oldest reply, none yet.
    EXPECT_EQ(TunnelGet(SendPath(
                  name, R"({"Method": "PlayGame", "TypeId": 2, "ProjectId": 5, "StartDownload": 1})")),
              "");
    EXPECT_TRUE(DrainUntil([&] { return !bridge_->StatsWithId(1098).empty(); }));
    EXPECT_EQ(
        TunnelGet("/tun/" + name + "/poll.png"),
        "{\r\n \"Method\": \"PlayGame\",\r\n \"Result\": 1,\r\n \"TypeId\": 2,\r\n \"ProjectId\": 5\r\n}");
    app_->ProcessThreadEvents();
    EXPECT_EQ(app_->Commands, std::vector<std::string>{"orvelplay://play_now_or_download/2.5/6"});
}

// One origin written in the forms no browser sends (upper case, a "/", its
// default port, with a leading zero) gets no tunnels of its own: the forms
// share the one origin's cap, so a program cannot take every tunnel.
TEST_F(DetectorBridgeTest, FormsOfOneOriginShareItsTunnelCap)
{
    auto init = [&](const std::string& origin) { return InitTunnel(origin); };
    constexpr int kCap = TQuarrowWebSocketServer::kMaxTunnelsPerOrigin;
    const std::string origin = "https://dev.trusted.test";
    int made = 0;
    for (const std::string& form :
         {origin, "https://DEV.trusted.test"s, origin + "/", origin + ":443", origin + ":0443", origin}) {
        SCOPED_TRACE(form);
        for (int i = 0; i < kCap; ++i)
            made += init(form) == 200 ? 1 : 0;
        EXPECT_EQ(init(form), 403);
    }
    EXPECT_EQ(made, kCap);
    EXPECT_EQ(bridge_->Server()->TunnelCount(), kCap);
    // The service's own count refuses the forms too.
    TCriticalSectionGuard hold(bridge_->Server()->Lock());
    EXPECT_EQ(bridge_->Server()->NewTunnel("https://dev.trusted.test:0443"), nullptr);
    EXPECT_EQ(bridge_->Server()->NewTunnel("https://DEV.trusted.test"), nullptr);
    EXPECT_EQ(bridge_->Server()->TunnelCount(), kCap);
}

// Every port of a trusted host is an origin of its own, but the ports of
// one host share one cap: a host answering on many ports cannot take the
// tunnels that the platform's own pages need.
TEST_F(DetectorBridgeTest, PortsOfOneHostShareItsTunnelCap)
{
    constexpr int kCap = TQuarrowWebSocketServer::kMaxTunnelsPerOrigin;
    constexpr int kPorts = 10;
    int made = 0;
    for (int port = 8001; port < 8001 + kPorts; ++port)
        for (int i = 0; i < kCap; ++i)
            made += InitTunnel("https://dev.trusted.test:" + std::to_string(port)) == 200 ? 1 : 0;
    EXPECT_EQ(made, kCap);
    EXPECT_EQ(InitTunnel("https://trusted.test"), 200) << "the platform's origin";
    EXPECT_EQ(bridge_->Server()->TunnelCount(), kCap + 1);
}

TEST_F(DetectorBridgeTest, APortInUseIsLoggedAndLeavesNoService)
{
    TOwned<TTestBridge> second = New<TTestBridge>(adClient_.get());
    EXPECT_FALSE(second->StartServer(Port()));
    EXPECT_EQ(second->Server(), nullptr);
    EXPECT_EQ(CountLines(ltError, "The local web service does not listen on port " + std::to_string(Port())),
              1);
    second->ProcessServerMessages();
    // The first bridge's service still answers.
    TRawClient client(Port());
    EXPECT_EQ(Upgrade(client, "https://trusted.test"), 101);
}
