// Protocol commands reaching the queue: the command line's command posted
// when the services start, URLs that carry a command, and the event that
// waits for an authorized main window.
#include "AppFixture.h"

#include "RawClient.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "bridges/BridgeHooks.h"
#include "bridges/DetectorBridge.h"
#include "services/LaunchParams.h"
#include "services/PlatformSettings.h"
#include "tests/ui/framework/TestApplication.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// Answers the main window's authorization from a flag while it lives.
class TAuthorizedHook
{
public:
    TAuthorizedHook()
    {
        BridgeHooks().IsMainFormAuthorized = TMethodPtr<bool()>(this, &TAuthorizedHook::Get);
    }
    ~TAuthorizedHook() { BridgeHooks().IsMainFormAuthorized = nullptr; }
    TAuthorizedHook(const TAuthorizedHook&) = delete;
    TAuthorizedHook& operator=(const TAuthorizedHook&) = delete;

    bool Get() { return Authorized; }

    bool Authorized = false;
};

class ProtocolCommandTest : public AppFixture
{
protected:
    void TearDown() override
    {
        PendingProtocolCommand.clear();
        AppFixture::TearDown();
    }
};

} // namespace

TEST_F(ProtocolCommandTest, CommandLineCommandIsPostedWhenTheServicesStartAndWaitsForAuthorization)
{
    TAuthorizedHook hook;
    PendingProtocolCommand = u"dedavudezuz://play/0.13";
    StartApplication();
    EXPECT_TRUE(QueuedCommands().empty());
    StartServices();
    const std::vector<std::string> expected = {
        "TAuthorizedDelayedProcessCommandEvent dedavudezuz://play/0.13 7"};
    EXPECT_EQ(QueuedCommands(), expected);

    // Drained while nobody is authorized: it stays, once.
    app_->ProcessThreadEvents();
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(), expected);

    // It fires once authorized; without a main window it is posted again.
    hook.Authorized = true;
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(),
              std::vector<std::string>{"TDelayedProcessCommandEvent dedavudezuz://play/0.13 7"});
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Mainform is not valid"), 1);
}

TEST_F(ProtocolCommandTest, NoCommandLineCommandPostsNothing)
{
    StartApplication();
    StartServices();
    EXPECT_TRUE(QueuedCommands().empty());
}

TEST_F(ProtocolCommandTest, UrlsCarryingACommandAreQueuedUnderTheLauncherScheme)
{
    StartApplication();
    struct Case
    {
        std::u16string url;
        bool queued;
        std::string command; // as posted
    };
    const Case cases[] = {
        {u"https://site.test/page?orvelplay=show%2F123", true, "orvelplay://show/123"},
        {u"https://site.test/p?a=1&dedavudezuz=play%2F0.13&orvelplay=show%2F1", true,
         "orvelplay://play/0.13"},
        {u"orvelplay://show/5", true, "orvelplay://show/5"},
        {u"darovurivaro://play_now/2.5", true, "orvelplay://play_now/2.5"},
        {u"", false, ""},
        {u"orvelplay://", false, ""},
        {u"https://site.test/page?orvelplay=", false, ""},
        {u"https://site.test/page?x=1", false, ""},
        {u"https://site.test/page?OrvelPlay=show%2F123", false, ""},
        {u"OrvelPlay://show/5", false, ""},
        {u"https://site.test/orvelplay://show/5", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.url));
        app_->ThreadEventManager()->Clear();
        EXPECT_EQ(app_->QueueProtocolUrl(c.url, csDetector), c.queued);
        std::vector<std::string> expected;
        if (c.queued)
            expected.push_back("TDelayedProcessCommandEvent " + c.command + " 6");
        EXPECT_EQ(QueuedCommands(), expected);
    }
}

TEST_F(ProtocolCommandTest, OpeningAProtocolUrlQueuesItFromTheBrowserSource)
{
    StartApplication();
    EXPECT_TRUE(app_->OpenUrlNow(u"dedavudezuz://show/0.13"));
    EXPECT_EQ(QueuedCommands(),
              std::vector<std::string>{"TDelayedProcessCommandEvent orvelplay://show/0.13 1"});
}

TEST(CommandSourceTest, LogNames)
{
    EXPECT_EQ(CommandSourceToStr(csUnknown), u"Unknown");
    EXPECT_EQ(CommandSourceToStr(csBrowser), u"Browser");
    EXPECT_EQ(CommandSourceToStr(csInterprocess), u"Interprocess");
    EXPECT_EQ(CommandSourceToStr(csHistory), u"History");
    EXPECT_EQ(CommandSourceToStr(csBalloon), u"Balloon");
    EXPECT_EQ(CommandSourceToStr(csShadowBalloon), u"ShadowBalloon");
    EXPECT_EQ(CommandSourceToStr(csDetector), u"Detector");
    EXPECT_EQ(CommandSourceToStr(csCommandLine), u"CommandLine");
    EXPECT_EQ(CommandSourceToStr(csDownloadTicket), u"8");
    EXPECT_EQ(CommandSourceToStr(-1), u"-1");
}

// The event on an application that records the commands it runs.
TEST(AuthorizedCommandEventTest, WaitsForTheAuthorizedMainWindowThenFiresOnce)
{
    auto* app = CreateApplication<TTestApplication>();
    {
        TAuthorizedHook hook;
        app->ThreadEventManager()->Post(
            New<TAuthorizedDelayedProcessCommandEvent>(u"orvelplay://play/2.5", 7));
        app->ProcessThreadEvents();
        EXPECT_TRUE(app->Commands.empty());

        // Authorized but not alive: still waits.
        hook.Authorized = true;
        app->Alive = false;
        app->ProcessThreadEvents();
        EXPECT_TRUE(app->Commands.empty());

        app->Alive = true;
        app->ProcessThreadEvents();
        app->ProcessThreadEvents();
        EXPECT_EQ(app->Commands, std::vector<std::string>{"orvelplay://play/2.5/7"});
    }
    // Without any hook the answer is false.
    app->ThreadEventManager()->Post(New<TAuthorizedDelayedProcessCommandEvent>(u"orvelplay://show/1.1", 7));
    app->ProcessThreadEvents();
    EXPECT_EQ(app->Commands.size(), 1u);
    FinalizeApplication();
}

// ---- the application's detector bridge and URL policy ----------------------

namespace {

std::vector<std::string> StatEventsWithId(int32_t id)
{
    std::vector<std::string> found;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == id)
            found.push_back(std::to_string(e.GameId.TypeId) + "." + std::to_string(e.GameId.Id) + " " +
                            std::to_string(e.Tags[0]) + " " + std::to_string(e.Tags[2]) + " " +
                            std::to_string(e.Tags[3]) + " " + StrToUtf8(e.Text));
    return found;
}

// Opens the client's WebSocket to the local service as a page of the
// platform does; true when the service took it.
bool OpenAsPlatformPage(TRawClient& client, uint16_t port)
{
    client.Send("GET /detector HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nOrigin: https://www." + StrToUtf8(kPlatformDomain) +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    return client.ReadUntil("\r\n\r\n").find(" 101 ") != std::string::npos;
}

} // namespace

TEST_F(ProtocolCommandTest, PlatformPagesReachTheRunningApplicationThroughItsLocalService)
{
    StartApplication();
    StartServices();
    ASSERT_NE(app_->DetectorBridge()->Server(), nullptr);
    const uint16_t port = app_->DetectorBridge()->Server()->Port();
    TRawClient client(port);
    ASSERT_TRUE(OpenAsPlatformPage(client, port));
    client.Send(ClientFrame(0x81, R"({"Method": "ShowGame", "TypeId": 0, "ProjectId": 13})"));
    // The 45 ms tick drains the service: the reply goes back, the command
    // waits in the queue, the statistics went to the application's entry.
    bool posted = false;
    for (int i = 0; i < 2000 && !posted; ++i) {
        app_->OnFastTick(nullptr);
        posted = !QueuedCommands().empty();
        if (!posted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(posted);
    EXPECT_EQ(QueuedCommands(),
              std::vector<std::string>{"TDelayedProcessCommandEvent orvelplay://show/0.13 6"});
    EXPECT_EQ(StatEventsWithId(457), std::vector<std::string>{"0.13 0 0 0 "});
    EXPECT_NE(client.ReadUntil("}").find("\"Method\": \"ShowGame\""), std::string::npos);
}

namespace {

// A clock that moves 4 ms on with every reading: a drain of the local
// service ends its share after a few messages.
std::atomic<int64_t> g_busyClockMs{0};
TClockReading BusyClockSource()
{
    constexpr int64_t kBaseMs = 46000LL * 86400000;
    const int64_t ms = g_busyClockMs.fetch_add(4) + 4;
    return TClockReading{(static_cast<double>(kBaseMs + ms) + 0.5) / 86400000.0, 1700000000 + ms / 1000,
                         kBaseMs + ms};
}

} // namespace

// The 45 ms tick hands the local service's drain a share; what it leaves is
// served from the main loop before the next tick (the tick is off here), and
// every page gets its replies.
TEST_F(ProtocolCommandTest, WhatATicksShareOfTheLocalServiceLeavesIsServedBeforeTheNextTick)
{
    StartApplication();
    StartServices();
    TQuarrowWebSocketServer* server = app_->DetectorBridge()->Server();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(GetTimerPool45(), nullptr);
    GetTimerPool45()->SetEnabled(false);
    const uint16_t port = server->Port();
    TRawClient client(port);
    ASSERT_TRUE(OpenAsPlatformPage(client, port));
    constexpr int kMessages = 30;
    std::string burst;
    for (int i = 0; i < kMessages; ++i)
        burst += ClientFrame(0x81, R"({"Method": "ShowGame", "TypeId": 0, "ProjectId": )" +
                                       std::to_string(i + 1) + "}");
    client.Send(burst);
    // The connect and every text wait in the queue.
    ASSERT_TRUE(WaitUntil([&] { return server->QueuedCount() == kMessages + 1; }));

    SetProcessClockSource(&BusyClockSource);
    app_->OnFastTick(nullptr);
    EXPECT_TRUE(server->MessagesWaiting()) << "the tick took the whole queue";
    ASSERT_TRUE(WaitUntil([&] { return !server->MessagesWaiting(); }, &IterateMainContext))
        << "what the tick left waited for the next tick";
    for (int i = 0; i < kMessages; ++i) {
        const std::string reply = ReadServerText(client);
        EXPECT_NE(reply.find("\"ProjectId\": " + std::to_string(i + 1)), std::string::npos) << reply;
    }
}

TEST_F(ProtocolCommandTest, OpenUrlCheckedAsksThePolicyWithTheBridgesTrustList)
{
    StartApplication();
    const std::string platform = "https://www." + StrToUtf8(kPlatformDomain) + "/page";
    EXPECT_TRUE(app_->OpenUrlChecked(Utf8ToStr(platform)));
    EXPECT_TRUE(StatEventsWithId(1088).empty());
    // An untrusted web page opens after its event (flags 1, level 30).
    EXPECT_TRUE(app_->OpenUrlChecked(u"https://elsewhere.test/"));
    EXPECT_EQ(StatEventsWithId(1088), std::vector<std::string>{"0.0 0 1 30 https://elsewhere.test/"});
    EXPECT_FALSE(app_->OpenUrlChecked(u"file:///etc/passwd"));
    EXPECT_FALSE(app_->OpenUrlChecked(u"https://elsewhere.test/\nx"));
    EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{platform, "https://elsewhere.test/"}));

    // Level 20 without the flag refuses the same page.
    EXPECT_FALSE(app_->CheckUrlOpenAllowed(u"https://elsewhere.test/", 20, 0, TGameId{.Id = 2, .TypeId = 1},
                                           csBrowser, lcUrlHttps));
    EXPECT_EQ(StatEventsWithId(1088).back(), "1.2 1 0 20 https://elsewhere.test/");
}
