// Protocol commands reaching the queue: the command line's command posted
// when the services start, URLs that carry a command, and the event that
// waits for an authorized main window.
#include "AppFixture.h"

#include "base/text/Utf.h"
#include "bridges/BridgeHooks.h"
#include "tests/ui/framework/TestApplication.h"

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// The queued command events as "<class> <command> <source>".
std::vector<std::string> QueuedCommands()
{
    std::vector<std::string> found;
    Application->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
        if (auto* command = dynamic_cast<TDelayedProcessCommandEvent*>(event))
            found.push_back(command->ClassName() + " " + StrToUtf8(command->Command) + " " +
                            std::to_string(command->Number));
    });
    return found;
}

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

    hook.Authorized = true;
    app_->ProcessThreadEvents();
    EXPECT_TRUE(QueuedCommands().empty());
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
