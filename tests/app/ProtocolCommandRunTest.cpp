// Protocol commands run by the launcher application: each command by source
// and login state, with the main window and the browser stand-in, games
// described by the local server over HTTPS, a login state set by the test
// and the process clock stepped by it; the road of a platform page's
// PlayGame through the local service; and the deadline of a command that is
// posted again and again.
#include "AppFixture.h"
#include "GameTestSupport.h"

#include "RawClient.h"
#include "ShownMessages.h"
#include "StandInHooks.h"
#include "app/ChromeUtil.h"
#include "app/MainChromeControl.h"
#include "app/MainForm.h"
#include "app/MainHttpServiceUtil.h"
#include "app/MainLogin.h"
#include "app/MainRoutine.h"
#include "app/SelectForms.h"
#include "app/WebForms.h"
#include "base/io/Streams.h"
#include "base/text/EncodingUtil.h"
#include "base/text/Utf.h"
#include "bridges/DetectorBridge.h"
#include "browser/CEFUtil.h"
#include "games/GameAttributeTables.h"
#include "games/GameLogin.h"
#include "games/GamesController.h"
#include "games/UpdateUtil.h"
#include "net/cache/HttpFileCache.h"
#include "net/http/QueryParams.h"
#include "services/AdIniScheme.h"
#include "services/BaseAdUtil.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "services/TolvaConfig.h"
#include "tests/app/OpenedUrls.h"
#include "texts/I18N.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// Recorded statistics events of the id as "<game> <tag1> <tag2> <tag3>
// <tag4> <text>".
std::vector<std::string> Events(int32_t id)
{
    std::vector<std::string> found;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == id)
            found.push_back(U8(GameIdToStr(e.GameId)) + " " + std::to_string(e.Tags[0]) + " " +
                            std::to_string(e.Tags[1]) + " " + std::to_string(e.Tags[2]) + " " +
                            std::to_string(e.Tags[3]) + " " + U8(e.Text));
    return found;
}

class ProtocolCommandRunTest : public AppFixture
{
protected:
    bool PlatformHostsOverTls() override { return true; }
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }
    std::string LeadingRewriteRules() override
    {
        return "https://" + U8(GlobalConfig->TolvaConfig()->GetApiHost()) +
               "/quarrow/meta_xml/=" + TestServer().Https("/api/quarrow/meta_xml/") + "\n";
    }

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(ResetStandIn()) << ::dlerror();
        previousUriHandler_ = SetUriHandler(&RecordOpen);
        OpenedUrls().clear();
        InitGameAttributeTables();
        savedUpdateSkin_ = UpdateFormSkinId;
        savedUpdateCaption_ = UpdateFormCaption;
        PendingLoginAction = laNone;
        PendingLoginTime = 0;
        // A description's request and answer need a clock that is not 0.
        ClockAt(1000);
    }
    void TearDown() override
    {
        StopApplication();
        PendingProtocolCommand.clear();
        PendingProtocolCommandSource = csCommandLine;
        PendingLoginAction = laNone;
        PendingLoginTime = 0;
        Hook<void (*)()>("cefstub_clear_pages")();
        SetUriHandler(previousUriHandler_);
        WebFormSkinId = siSimpleForm;
        TAbstractSelectForm::FormSkinId = siSimpleForm;
        UpdateFormSkinId = savedUpdateSkin_;
        UpdateFormCaption = savedUpdateCaption_;
        AppFixture::TearDown();
        FreeGameAttributeTables();
    }

    // The application with the browser, debug lines and its services; the
    // main window when asked for (shown, not authorized).
    void Start(bool withMainWindow = true)
    {
        StartApplication();
        GlobalConfig->SetDebugMode(u"1");
        ASSERT_TRUE(InitChrome());
        SetFormSkins();
        StartServices();
        login_ = app_->Login();
        ASSERT_NE(login_, nullptr);
        if (withMainWindow)
            MakeMainWindow();
    }
    void MakeMainWindow()
    {
        main_ = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(main_);
        main_->ShowNormal();
    }

    // The login state the test sets: the user "u7" with its cookie, which
    // the description requests carry.
    void SetLoginState(int32_t state)
    {
        TTolvaAuthStateData* auth = login_->AuthState;
        auth->State = state;
        auth->SyncCookies[tscMc].Value = "u7";
        if (!app_->LoginServices()->UserInfo())
            login_->TolvaClient->SetUserInfo(New<TTolvaUserInfo>(GlobalConfig->TolvaConfig()));
        app_->LoginServices()->UserInfo()->Uid = u"u7";
        if (main_)
            main_->SetAuthorized(state == tasAuthorized);
    }

    bool Run(const char16_t* command, int32_t source) { return app_->ProcessCommand(command, source); }

    TShowcaseGame* Game(const TGameId& id = kGame)
    {
        return dynamic_cast<TShowcaseGame*>(GamesController()->GetGame(id));
    }

    // One turn of the main loop's work for these tests: the browser's and
    // the window system's events, the HTTP service, the description
    // cache's deliveries, the application's events.
    void Step()
    {
        CEFMainThreadFireEvents();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        app_->HttpService()->ProcessRequests();
        app_->GameDescriptionCache()->OnTimer(nullptr);
        app_->ProcessThreadEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            Step();
        }
        return true;
    }
    // The game with its description from the local server.
    TShowcaseGame* DescribedGame(const TGameId& id = kGame)
    {
        TShowcaseGame* game = Game(id);
        EXPECT_NE(game, nullptr);
        if (game) {
            EXPECT_TRUE(RunUntil([&] { return !game->IsDescriptionPending(); }));
        }
        return game;
    }
    std::string GamePage() { return U8(main_->MainUrl()); }
    // A platform page's socket to the local service, upgraded.
    std::unique_ptr<TRawClient> PlatformPageSocket()
    {
        const uint16_t port = app_->DetectorBridge()->Server()->Port();
        auto client = std::make_unique<TRawClient>(port);
        client->Send("GET /detector HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nOrigin: https://www." + U8(UnicodeString(kPlatformDomain)) +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        EXPECT_NE(client->ReadUntil("\r\n\r\n").find(" 101 "), std::string::npos);
        return client;
    }
    // One turn of what drains the local service and runs its commands.
    void ServiceTick()
    {
        app_->OnFastTick(nullptr);
        app_->HttpService()->ProcessRequests();
        app_->GameDescriptionCache()->OnTimer(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    TUriHandler previousUriHandler_ = nullptr;
    int32_t savedUpdateSkin_ = 0;
    UnicodeString savedUpdateCaption_;
    TMainLogin* login_ = nullptr;
    TMainForm* main_ = nullptr;
};

constexpr const char* kGamePageStart = "https://store.orvel.invalid/g/u7?a=1";

} // namespace

// ---- branches ---------------------------------------------------------------

TEST_F(ProtocolCommandRunTest, UrlCommandsOpenByTheirSourcesAndTheUrlPolicy)
{
    Start();
    SetLoginState(tasAuthorized);
    struct Case
    {
        const char16_t* command;
        int32_t source;
        bool answer;
        // The main page after it ("" unchanged), the desktop's opening.
        std::string shown;
        std::string opened;
        // The Error line of a refused source, the policy's event 1088.
        bool unsupported;
        std::string event1088;
    };
    const Case cases[] = {
        // Trusted at level 20: shown from the browser and from a second copy.
        {u"orvelplay://urlhttps/portal-one.invalid/a?b=1", csBrowser, true,
         "https://portal-one.invalid/a?b=1", "", false, ""},
        {u"orvelplay://urlhttps/portal-one.invalid/b", csInterprocess, true, "https://portal-one.invalid/b",
         "", false, ""},
        {u"orvelplay://urlhttp/social-one.invalid/c", csBrowser, true, "http://social-one.invalid/c", "",
         false, ""},
        {u"orvelplay://urlhttps/portal-one.invalid/d", csDetector, false, "", "", true, ""},
        {u"orvelplay://urlhttp/portal-one.invalid/d", csCommandLine, false, "", "", true, ""},
        // Trusted only at level 30: the event, nothing shown.
        {u"orvelplay://urlhttps/game-site-one.invalid/e", csBrowser, false, "", "", false,
         "0.0 1 10 0 20 https://game-site-one.invalid/e"},
        {u"orvelplay://urlhttp/game-site-one.invalid/e", csInterprocess, false, "", "", false,
         "0.0 2 11 0 20 http://game-site-one.invalid/e"},
        // The host a browser would load decides, not the text after "://".
        {u"orvelplay://urlhttps/\\evil.example\\.portal-one.invalid/x", csBrowser, false, "", "", false,
         "0.0 1 10 0 20 https://evil.example\\.portal-one.invalid/x"},
        {u"orvelplay://urlhttps///evil.example/.portal-one.invalid", csBrowser, false, "", "", false,
         "0.0 1 10 0 20 https://evil.example/.portal-one.invalid"},
        {u"orvelplay://urlhttps/a%2F.portal-one.invalid/", csBrowser, false, "", "", false,
         "0.0 1 10 0 20 https://a%2F.portal-one.invalid/"},
        // The desktop's browser: only from the browser, also untrusted.
        {u"orvelplay://openexternalbrowser/https://elsewhere.test/x", csInterprocess, false, "", "", true,
         ""},
        {u"orvelplay://openexternalbrowser/https://elsewhere.test/x", csBrowser, true, "",
         "https://elsewhere.test/x", false, "0.0 1 9 1 30 https://elsewhere.test/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.command) + " " + std::to_string(c.source));
        main_->NavigateMain(u"https://www." + UnicodeString(kPlatformDomain) + u"/start");
        const std::string before = GamePage();
        main_->SetFormState(fsMinimized);
        AppTestRecord().StatEvents.clear();
        OpenedUrls().clear();
        const int unsupported =
            CountLogLines("ProcessProtocolCommand: Unsupported source for " + U8(c.command));

        EXPECT_EQ(Run(c.command, c.source), c.answer);
        for (int i = 0; i < 3; ++i)
            Step();

        EXPECT_EQ(GamePage(), c.shown.empty() ? before : c.shown);
        // Shown: the main window came forward from its minimized state.
        EXPECT_EQ(main_->FormState == fsMinimized, c.shown.empty());
        EXPECT_EQ(OpenedUrls(),
                  c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
        EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Unsupported source for " + U8(c.command)) -
                      unsupported,
                  c.unsupported ? 1 : 0);
        EXPECT_EQ(Events(1088),
                  c.event1088.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event1088});
    }
}

// A second copy's page command while nobody is signed in neither shows the
// hidden main window nor loads anything; it waits for the sign-in (again
// after a log-out), and a source it never accepts is refused at once.
TEST_F(ProtocolCommandRunTest, UrlCommandsWaitForTheSignedInMainWindow)
{
    Start();
    SetLoginState(tasNone);
    main_->Hide();
    const UnicodeString blank = main_->MainUrl();

    EXPECT_TRUE(Run(u"orvelplay://urlhttps/portal-one.invalid/w", csInterprocess));
    EXPECT_TRUE(Run(u"orvelplay://urlhttp/portal-one.invalid/v", csBrowser));
    EXPECT_FALSE(Run(u"orvelplay://urlhttps/portal-one.invalid/d", csDetector));
    EXPECT_EQ(CountLogLines("Unsupported source for orvelplay://urlhttps/portal-one.invalid/d"), 1);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(QueuedCommands(),
              (std::vector<std::string>{
                  "TAuthorizedDelayedProcessCommandEvent orvelplay://urlhttps/portal-one.invalid/w 2",
                  "TAuthorizedDelayedProcessCommandEvent orvelplay://urlhttp/portal-one.invalid/v 1"}));
    EXPECT_EQ(main_->FormState, fsHidden);
    EXPECT_EQ(main_->MainUrl(), blank);
    EXPECT_EQ(CountLogLines("SetInitialMainFrameUrl https://portal-one.invalid/w"), 0) << "nothing loads";
    EXPECT_EQ(CountLogLines("SetInitialMainFrameUrl http://portal-one.invalid/v"), 0);

    // Signed in: both run in their order, the last one is shown.
    SetLoginState(tasAuthorized);
    ASSERT_TRUE(RunUntil([&] { return QueuedCommands().empty(); }));
    EXPECT_EQ(GamePage(), "http://portal-one.invalid/v");
    EXPECT_NE(main_->FormState, fsHidden);
    EXPECT_EQ(CountLogLines("SetInitialMainFrameUrl https://portal-one.invalid/w"), 1);

    // After a log-out the next one waits again.
    SetLoginState(tasNone);
    main_->Hide();
    EXPECT_TRUE(Run(u"orvelplay://urlhttps/portal-one.invalid/later", csInterprocess));
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(QueuedCommands().size(), 1u);
    EXPECT_EQ(main_->FormState, fsHidden);
}

// Commands waiting for the sign-in run for whoever signs in next, so the
// wait is bounded: one that waited too long, and the longest waiting one
// beyond the few that may wait at once, are dropped with a line each and
// never run.
TEST_F(ProtocolCommandRunTest, WaitingForTheSignInIsBoundedInTimeAndNumber)
{
    using TWaiting = TAuthorizedDelayedProcessCommandEvent;
    Start();
    SetLoginState(tasNone);
    main_->Hide();
    const auto dropped = [](const std::string& path, const char* reason) {
        return CountLogLines("ProcessProtocolCommand: Dropped orvelplay://urlhttps/portal-one.invalid/" +
                             path + " (" + reason + ")");
    };

    // Its time: it still waits a millisecond before, and is gone at it.
    ClockAt(5000);
    EXPECT_TRUE(Run(u"orvelplay://urlhttps/portal-one.invalid/old", csInterprocess));
    ClockAt(5000 + TWaiting::MaxWaitMs - 1);
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(QueuedCommands().size(), 1u);
    ClockAt(5000 + TWaiting::MaxWaitMs);
    Step();
    EXPECT_TRUE(QueuedCommands().empty());
    EXPECT_EQ(dropped("old", "waited too long for the sign-in"), 1);

    // Their number: one over the cap drops the one that waits longest.
    std::vector<std::string> waiting;
    for (int i = 0; i <= TWaiting::MaxWaiting; ++i) {
        ClockAt(5000 + TWaiting::MaxWaitMs + 1000 * (i + 1));
        const std::string path = "c" + std::to_string(i);
        EXPECT_TRUE(Run(Utf8ToStr("orvelplay://urlhttps/portal-one.invalid/" + path).c_str(), csBrowser));
        if (i > 0)
            waiting.push_back(
                "TAuthorizedDelayedProcessCommandEvent orvelplay://urlhttps/portal-one.invalid/" + path +
                " 1");
        Step();
    }
    EXPECT_EQ(QueuedCommands(), waiting);
    EXPECT_EQ(dropped("c0", "too many waiting for the sign-in"), 1);

    // Signed in: the ones kept run in their order, the dropped ones never.
    SetLoginState(tasAuthorized);
    ASSERT_TRUE(RunUntil([&] { return QueuedCommands().empty(); }));
    EXPECT_EQ(GamePage(), "https://portal-one.invalid/c" + std::to_string(TWaiting::MaxWaiting));
    for (int i = 1; i <= TWaiting::MaxWaiting; ++i)
        EXPECT_EQ(CountLogLines("SetInitialMainFrameUrl https://portal-one.invalid/c" + std::to_string(i)),
                  1);
    EXPECT_EQ(CountLogLines("SetInitialMainFrameUrl https://portal-one.invalid/c0"), 0);
    EXPECT_EQ(CountLogLines("SetInitialMainFrameUrl https://portal-one.invalid/old"), 0);
}

// A command inside "demandbrowserform", or in the address "urlhttps" opens,
// runs from the source of the command that carried it: a second copy
// cannot reach what only the browser may do.
TEST_F(ProtocolCommandRunTest, ACommandInsideAnotherKeepsItsSource)
{
    Start();
    SetLoginState(tasAuthorized);
    const UnicodeString home = u"https://www." + UnicodeString(kPlatformDomain) + u"/start";
    const std::u16string inner = u"openexternalbrowser%2Fhttps%3A%2F%2Felsewhere.test%2Fx";
    const std::u16string wrapped = u"orvelplay://demandbrowserform/?url=orvelplay%3A%2F%2F" + inner;
    const std::u16string inAddress = u"orvelplay://urlhttps/portal-one.invalid/p?orvelplay=" + inner;
    const struct
    {
        const std::u16string& command;
        int32_t source;
        const char* sourceName;
        bool opened;
    } cases[] = {
        {wrapped, csInterprocess, "Interprocess", false},
        {wrapped, csDetector, "Detector", false},
        {wrapped, csBrowser, "Browser", true},
        {inAddress, csInterprocess, "Interprocess", false},
        {inAddress, csBrowser, "Browser", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.command.c_str()) + " " + c.sourceName);
        main_->NavigateMain(home);
        OpenedUrls().clear();
        const int refused = CountLogLines("Unsupported source for orvelplay://openexternalbrowser/");
        const int ran =
            CountLogLines("Command=orvelplay://openexternalbrowser/https://elsewhere.test/x Source=" +
                          std::string(c.sourceName));
        Run(c.command.c_str(), c.source);
        ASSERT_TRUE(RunUntil([&] { return QueuedCommands().empty(); }));
        for (int i = 0; i < 3; ++i)
            Step();
        EXPECT_EQ(CountLogLines("Command=orvelplay://openexternalbrowser/https://elsewhere.test/x Source=" +
                                std::string(c.sourceName)) -
                      ran,
                  1);
        EXPECT_EQ(OpenedUrls(), c.opened ? std::vector<std::string>{"https://elsewhere.test/x"}
                                         : std::vector<std::string>{});
        EXPECT_EQ(CountLogLines("Unsupported source for orvelplay://openexternalbrowser/") - refused,
                  c.opened ? 0 : 1);
        EXPECT_EQ(GamePage(), U8(home)) << "the address carrying the command is not opened";
    }
}

TEST_F(ProtocolCommandRunTest, AuthCodeStartsTheLoginWithTheDecodedValuesAndKeepsItOutOfTheLog)
{
    Start();
    SetLoginState(tasNone);
    login_->LoginPageState = u"s";
    // Neither source nor login state is asked.
    EXPECT_TRUE(Run(u"orvelplay://authcode/?code=a%20b&state=s&remigrate=1&other=z", csDetector));
    EXPECT_EQ(U8(login_->AuthCode), "a b");
    EXPECT_EQ(Events(kStatAuthCodeArrived), std::vector<std::string>{"0.0 1 0 1 0 "});
    EXPECT_EQ(CountLogLines("\"Remigrate\" mode unsupported"), 1);

    AppTestRecord().StatEvents.clear();
    EXPECT_TRUE(Run(u"orvelplay://authcode/?remigrate=true&code=q", csBrowser));
    EXPECT_EQ(Events(kStatAuthCodeArrived), std::vector<std::string>{"0.0 1 0 0 0 "});

    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Command=orvelplay://authcode/ Source=Detector"), 1);
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Command=orvelplay://authcode/ Source=Browser"), 1);
    EXPECT_EQ(CountLogLines("a%20b"), 0);
    EXPECT_EQ(CountLogLines("code=q"), 0);
}

TEST_F(ProtocolCommandRunTest, DemandBrowserFormHandsItsUrlToTheCheckedOpening)
{
    Start();
    EXPECT_FALSE(Run(u"orvelplay://demandbrowserform/?caption=T&width=3", csBrowser));
    EXPECT_EQ(Events(1087), std::vector<std::string>{"0.0 0 0 0 30 "});
    const std::string host = "www." + U8(UnicodeString(kPlatformDomain));
    EXPECT_FALSE(Run(
        Utf8ToStr("orvelplay://demandbrowserform/?url=https%3A%2F%2F" + host + "%2Fform%3Fx%3D1&cheight=5")
            .c_str(),
        csDetector));
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(OpenedUrls(), std::vector<std::string>{"https://" + host + "/form?x=1"});
}

TEST_F(ProtocolCommandRunTest, GameCommandsFollowTheLoginAndTheDescription)
{
    Start();
    // A login in progress: the command waits for the authorized window.
    SetLoginState(tasStarting);
    EXPECT_TRUE(Run(u"orvelplay://play/0.42", csDetector));
    EXPECT_EQ(QueuedCommands(),
              std::vector<std::string>{"TAuthorizedDelayedProcessCommandEvent orvelplay://play/0.42 6"});
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(QueuedCommands().size(), 1u);
    EXPECT_EQ(GamesController()->Games()->FindGame(kGame), nullptr);

    // Authorized: it runs, waits for the description, then shows the page.
    SetLoginState(tasAuthorized);
    const std::string home = GamePage();
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(),
              std::vector<std::string>{"TDelayedProcessCommandEvent orvelplay://play/0.42 6"});
    EXPECT_EQ(GamePage(), home);
    ASSERT_TRUE(RunUntil([&] { return QueuedCommands().empty(); }));
    EXPECT_EQ(GamePage().rfind(kGamePageStart, 0), 0u) << GamePage();
    EXPECT_NE(GamePage().find("mcid=u7"), std::string::npos) << GamePage();
    EXPECT_EQ(Events(1137).size(), 1u);
    // Not a kind-flag-7 game: no cloud play.
    EXPECT_TRUE(Events(1068).empty());

    // Nobody logged in: the Error line, nothing queued.
    SetLoginState(tasNone);
    EXPECT_FALSE(Run(u"orvelplay://show/0.42", csDetector));
    EXPECT_EQ(CountLogLines("Trying to access game in authorized state"), 1);
    EXPECT_TRUE(QueuedCommands().empty());
}

// A second copy's command is acknowledged from the running copy's first
// moment, before anyone can sign in: a game or "registered" command of a
// second copy or of the browser waits for the sign-in instead of being
// dropped; from other sources it still needs the signed-in user at once.
TEST_F(ProtocolCommandRunTest, GameCommandsOfASecondCopyOrTheBrowserWaitForTheSignIn)
{
    Start();
    SetLoginState(tasNone);
    main_->Hide();
    const struct
    {
        const char16_t* command;
        int32_t source;
        bool waits;
    } cases[] = {
        {u"orvelplay://show/0.42", csInterprocess, true},
        {u"orvelplay://play_now_or_download/0.42", csBrowser, true},
        {u"orvelplay://registered/0.42", csInterprocess, true},
        {u"orvelplay://show/0.42", csDetector, false},
        {u"orvelplay://registered/0.42", csUnknown, false},
    };
    std::vector<std::string> waiting;
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.command) + " " + std::to_string(c.source));
        const int refused = CountLogLines("Trying to access game in authorized state");
        EXPECT_EQ(Run(c.command, c.source), c.waits);
        EXPECT_EQ(CountLogLines("Trying to access game in authorized state") - refused, c.waits ? 0 : 1);
        if (c.waits)
            waiting.push_back("TAuthorizedDelayedProcessCommandEvent " + U8(c.command) + " " +
                              std::to_string(c.source));
    }
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(QueuedCommands(), waiting);
    EXPECT_EQ(main_->FormState, fsHidden);
    EXPECT_EQ(GamesController()->Games()->FindGame(kGame), nullptr);

    // Signed in: each runs once the game is described; the game's page shows
    // and the registration is taken.
    SetLoginState(tasAuthorized);
    ASSERT_TRUE(RunUntil([&] { return QueuedCommands().empty(); }));
    EXPECT_EQ(GamePage().rfind(kGamePageStart, 0), 0u) << GamePage();
    EXPECT_EQ(CountLogLines("Game registration done Game for u7"), 1);
    EXPECT_EQ(CountLogLines("Trying to access game in authorized state"), 2);
}

TEST_F(ProtocolCommandRunTest, PlayStartsCloudPlayOnlyForAKindFlag7Game)
{
    Start();
    SetLoginState(tasAuthorized);
    TShowcaseGame* game = DescribedGame();
    ASSERT_NE(game, nullptr);
    const std::string xml = R"(<Game><GameItem Title="Demo" RelationshipKind="demo" )"
                            R"(GamePageUrl="https://store.orvel.invalid/g/demo"/></Game>)";
    DescribeGameFromXml(game, xml, 5);
    ASSERT_TRUE(game->IsKindFlag7());

    struct Case
    {
        const char16_t* command;
        size_t cloudEvents;
    };
    const Case cases[] = {
        {u"orvelplay://show/0.42", 0},
        {u"orvelplay://showanddownload/0.42", 0},
        {u"orvelplay://play_now_or_download/0.42", 0},
        {u"orvelplay://play/0.42", 1},
        {u"orvelplay://play_now/0.42", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.command));
        AppTestRecord().StatEvents.clear();
        main_->NavigateMain(u"about:blank");
        main_->SetFormState(fsMinimized);
        EXPECT_TRUE(Run(c.command, csBrowser));
        // The end of the main window's lock chain, the window itself, came
        // forward.
        EXPECT_NE(main_->FormState, fsMinimized);
        EXPECT_EQ(GamePage().rfind("https://store.orvel.invalid/g/demo", 0), 0u) << GamePage();
        EXPECT_EQ(Events(1068).size(), c.cloudEvents);
        if (c.cloudEvents) {
            EXPECT_EQ(Events(1068)[0], "0.42 1 0 0 0 ");
        }
    }
    // The command's parameters give the game its site ids.
    EXPECT_TRUE(Run(u"orvelplay://show/0.42?_zmp=1&_zmd=777", csBrowser));
    EXPECT_EQ(CountLogLines("SetSiteIdZumbel 0.42 -> 777"), 1);
}

TEST_F(ProtocolCommandRunTest, RegisteredClosesTheWebFormAndAcceptsAUserOncePerMinute)
{
    Start();
    SetLoginState(tasAuthorized);
    TShowcaseGame* game = DescribedGame();
    ASSERT_NE(game, nullptr);

    // Accepted, with a game login for play pending: the game logs in again.
    WebForms::ShowGameWebForm(game, u"https://reg.test/form", u"", false, true, false);
    ASSERT_NE(WebForms::GameWebForm(), nullptr);
    PendingLoginAction = laPlay;
    EXPECT_TRUE(Run(u"orvelplay://registered/0.42", csBrowser));
    EXPECT_EQ(WebForms::GameWebForm(), nullptr);
    EXPECT_EQ(Events(1070), std::vector<std::string>{"0.42 0 0 0 0 "});
    EXPECT_EQ(CountLogLines("Game registration done Game for u7"), 1);
    EXPECT_EQ(GamePage().rfind(kGamePageStart, 0), 0u) << GamePage();
    EXPECT_NE(PendingLoginTime, 0);
    EXPECT_TRUE(ShownOkMessages().empty());

    // The same user again within a minute: refused with the message.
    WebForms::ShowGameWebForm(game, u"https://reg.test/form", u"", false, true, false);
    EXPECT_FALSE(Run(u"orvelplay://registered/0.42", csBrowser));
    EXPECT_EQ(WebForms::GameWebForm(), nullptr);
    EXPECT_EQ(ShownOkMessages(),
              std::vector<std::string>{U8(GetI18NString(iGameRegistrationServiceInvalidAnswer))});
    EXPECT_EQ(CountLogLines("Game registration done"), 1);
    EXPECT_EQ(Events(1070).size(), 2u);
}

TEST_F(ProtocolCommandRunTest, TextsThatDoNotParseAnswerFalseWithoutALine)
{
    Start();
    SetLoginState(tasAuthorized);
    // Sign-in links written another way do not run, but their codes are
    // live.
    for (const char16_t* text :
         {u"orvelplay://authcode?code=Q", u"orvelplay:///authcode/?code=Q-SLASH&state=s",
          u"orvelplay:// authcode/?code=Q-BLANK", u"orvelplay://nosuch/1", u"https://x.test/",
          u"OrvelPlay://show/0.42", u""}) {
        SCOPED_TRACE(U8(text));
        EXPECT_FALSE(Run(text, csBrowser));
    }
    EXPECT_TRUE(QueuedCommands().empty());
    EXPECT_EQ(CountLogLines("code=Q"), 0);
    EXPECT_EQ(CountLogLines("Command=orvelplay:///authcode/?code=***&state=*** Source=Browser"), 1);
    EXPECT_EQ(CountLogLines("Command=orvelplay://authcode Source=Browser"), 1);
    EXPECT_EQ(CountLogLines("Mainform is not valid"), 0);
    EXPECT_EQ(CountLogLines("Trying to access game"), 0);
    EXPECT_EQ(CountLogLines("Unsupported source"), 0);
}

// ---- deadline ----------------------------------------------------------------

TEST_F(ProtocolCommandRunTest, CommandsWaitingForTheMainWindowAreDroppedAfterAMinute)
{
    Start(false);
    SetLoginState(tasAuthorized);
    EXPECT_FALSE(Run(u"orvelplay://show/0.42", csInterprocess));
    EXPECT_FALSE(Run(u"orvelplay://authcode/?code=secret&state=s", csBrowser));
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Mainform is not valid"), 2);
    const std::vector<std::string> waiting = {
        "TDelayedProcessCommandEvent orvelplay://show/0.42 2",
        "TDelayedProcessCommandEvent orvelplay://authcode/?code=secret&state=s 1"};
    // Posted again on every drain, for a minute from the first posting.
    for (int64_t at : {1045, 30000, 60999}) {
        ClockAt(at);
        app_->ProcessThreadEvents();
        EXPECT_EQ(QueuedCommands(), waiting) << at;
    }
    ClockAt(61000);
    app_->ProcessThreadEvents();
    EXPECT_TRUE(QueuedCommands().empty());
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Dropped orvelplay://show/0.42"), 1);
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Dropped orvelplay://authcode/"), 1);
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Dropped"), 2);
    EXPECT_EQ(CountLogLines("secret"), 0);
    app_->ProcessThreadEvents();
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Dropped"), 2);
}

// A command handed over while the launcher starts waits in the queue until
// the first drain, however long the start takes: its minute counts from its
// first run, on the monotonic clock, so neither the start nor a local clock
// set forward drops it.
TEST_F(ProtocolCommandRunTest, ACommandsMinuteCountsFromItsFirstRunOnTheMonotonicClock)
{
    Start(false);
    SetLoginState(tasAuthorized);
    app_->ThreadEventManager()->Post(
        New<TDelayedProcessCommandEvent>(u"orvelplay://show/0.42", csInterprocess));
    const std::vector<std::string> waiting = {"TDelayedProcessCommandEvent orvelplay://show/0.42 2"};
    // Two minutes of start-up, then the first drain.
    ClockAt(121000);
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(), waiting);
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Mainform is not valid"), 1);
    // The user sets the local clock an hour forward.
    SetWallClockByMs(3600000);
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(), waiting);
    ClockAt(180999);
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(), waiting);
    EXPECT_EQ(CountLogLines("Dropped"), 0);
    ClockAt(181000);
    app_->ProcessThreadEvents();
    EXPECT_TRUE(QueuedCommands().empty());
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Dropped orvelplay://show/0.42"), 1);
}

// The wait for the login has a bound of its own (see
// WaitingForTheSignInIsBoundedInTimeAndNumber), which the minute of a
// pending description does not share.
TEST_F(ProtocolCommandRunTest, TheWaitForTheLoginAndAPendingDescriptionAreLimitedApart)
{
    Start();
    SetLoginState(tasRequestSent);
    EXPECT_TRUE(Run(u"orvelplay://show/0.42", csDetector));
    // Nearly all of the login's time: still waiting.
    const int64_t signedIn = 1000 + TAuthorizedDelayedProcessCommandEvent::MaxWaitMs - 1;
    ClockAt(signedIn);
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(),
              std::vector<std::string>{"TAuthorizedDelayedProcessCommandEvent orvelplay://show/0.42 6"});

    // Authorized: the description is asked for and stays unanswered (the
    // HTTP service is not run), so the command is posted again; its minute
    // starts now.
    SetLoginState(tasAuthorized);
    app_->ProcessThreadEvents();
    ASSERT_NE(GamesController()->Games()->FindGame(kGame), nullptr);
    EXPECT_TRUE(Game()->IsDescriptionPending());
    const std::vector<std::string> waiting = {"TDelayedProcessCommandEvent orvelplay://show/0.42 6"};
    EXPECT_EQ(QueuedCommands(), waiting);
    ClockAt(signedIn + 59999);
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands(), waiting);
    EXPECT_EQ(CountLogLines("Dropped"), 0);
    ClockAt(signedIn + 60000);
    app_->ProcessThreadEvents();
    EXPECT_TRUE(QueuedCommands().empty());
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Dropped orvelplay://show/0.42"), 1);
}

// ---- the road of a command ---------------------------------------------------

TEST_F(ProtocolCommandRunTest, APlatformPagesPlayGameEndsOnTheGamesPageAfterTheReply)
{
    Start();
    SetLoginState(tasAuthorized);
    ASSERT_NE(app_->DetectorBridge()->Server(), nullptr);
    std::unique_ptr<TRawClient> socket = PlatformPageSocket();
    TRawClient& client = *socket;
    client.Send(ClientFrame(0x81, R"({"Method": "PlayGame", "TypeId": 0, "ProjectId": 42})"));

    // The tick that drains the service answers the page and queues the
    // command; the command runs on a later tick.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QueuedCommands().empty() && std::chrono::steady_clock::now() < limit)
        ServiceTick();
    ASSERT_EQ(QueuedCommands(),
              std::vector<std::string>{"TDelayedProcessCommandEvent orvelplay://play_now/0.42 6"});
    EXPECT_EQ(GamePage().find("store.orvel.invalid"), std::string::npos);
    const std::string reply = ReadServerText(client);
    EXPECT_NE(reply.find("\"Method\": \"PlayGame\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"Result\": 1"), std::string::npos) << reply;

    while (GamePage().rfind(kGamePageStart, 0) != 0 && std::chrono::steady_clock::now() < limit)
        ServiceTick();
    EXPECT_EQ(GamePage().rfind(kGamePageStart, 0), 0u) << GamePage() << "\n"
                                                       << ReadWholeFile(ConfigDir() + "main.log");
    EXPECT_TRUE(main_->Browser()->GetVisible());
}

// A platform page's ad values are values, not parts of an address: a first
// link and an analytics id holding "&", "=" and "#" reach the game's page
// encoded, whole, and the page keeps the game and the user the launcher put
// on it. The 48-hour store keeps the texts as they came.
TEST_F(ProtocolCommandRunTest, AdValuesOfAShowGameCannotRewriteTheGamesAddress)
{
    Start();
    SetLoginState(tasAuthorized);
    ASSERT_NE(app_->DetectorBridge()->Server(), nullptr);
    std::unique_ptr<TRawClient> socket = PlatformPageSocket();
    TRawClient& client = *socket;
    client.Send(ClientFrame(0x81, R"({"Method": "ShowGame", "TypeId": 0, "ProjectId": 42, )"
                                  R"("FirstLink": "a-b-c-X&id=9.9#f", "GA": "g&mcid=1"})"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GamePage().rfind(kGamePageStart, 0) != 0 && std::chrono::steady_clock::now() < limit)
        ServiceTick();
    const std::string page = GamePage();
    ASSERT_EQ(page.rfind(kGamePageStart, 0), 0u) << page;

    EXPECT_EQ(page.find('#'), std::string::npos) << page;
    TUnicodeStringKeyValues pairs;
    ParseQueryParams(Utf8ToStr(page.substr(page.find('?'))), pairs);
    std::vector<std::string> shown;
    for (const TUnicodeStringKeyValue& pair : pairs)
        if (pair.Key == u"id" || pair.Key == u"mcid" || pair.Key == u"_zmd" || pair.Key == u"_ga")
            shown.push_back(U8(pair.Key) + " " + U8(UrlDecodeW(pair.Value)));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"_ga g&mcid=1", "_zmd X&id=9.9#f", "id 0.42", "mcid u7"}))
        << page;

    TAdSection* ad = GlobalConfig->AdClient()->GetAdSection();
    EXPECT_EQ(U8(ad->GetTempZumbel()), "X&id=9.9#f");
    EXPECT_EQ(U8(ad->GetTempGA()), "g&mcid=1");
}

// The log lines of commands and of the pages they show hold no sign-in code:
// a refused source's Error line and the page's address as the main window
// takes it.
TEST_F(ProtocolCommandRunTest, ItsLogLinesKeepTheSignInCodeOfALinkOut)
{
    Start();
    SetLoginState(tasAuthorized);
    EXPECT_FALSE(Run(u"orvelplay://urlhttps/portal-one.invalid/a?code=SECRET", csDetector));
    EXPECT_TRUE(Run(u"orvelplay://urlhttps/portal-one.invalid/b?x=1&code=SECRET", csBrowser));
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_EQ(GamePage(), "https://portal-one.invalid/b?x=1&code=SECRET");

    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Unsupported source for "
                            "orvelplay://urlhttps/portal-one.invalid/a?code=***"),
              1);
    EXPECT_EQ(
        CountLogLines("TMainChromeControl SetInitialMainFrameUrl https://portal-one.invalid/b?x=1&code=***"),
        1);
    EXPECT_EQ(CountLogLines("SECRET"), 0) << ReadWholeFile(ConfigDir() + "main.log");
}

TEST_F(ProtocolCommandRunTest, TheCommandLinesLinkWaitsUntilTheLoginEnds)
{
    PendingProtocolCommand = u"dedavudezuz://show/0.42";
    Start();
    SetLoginState(tasStarting);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(CountLogLines("Source=CommandLine"), 0);
    EXPECT_EQ(QueuedCommands(),
              std::vector<std::string>{"TAuthorizedDelayedProcessCommandEvent dedavudezuz://show/0.42 7"});
    EXPECT_EQ(GamesController()->Games()->FindGame(kGame), nullptr);

    SetLoginState(tasAuthorized);
    ASSERT_TRUE(RunUntil([&] { return GamePage().rfind(kGamePageStart, 0) == 0; })) << GamePage();
    EXPECT_TRUE(QueuedCommands().empty());
    EXPECT_GE(CountLogLines("ProcessProtocolCommand: Command=dedavudezuz://show/0.42 Source=CommandLine"), 1);
}

// A page command another copy handed over to a copy that then restarted
// itself runs in the new copy as it would have in the old one: it keeps the
// source Interprocess (a typed one, source CommandLine, is refused).
TEST_F(ProtocolCommandRunTest, ACommandPassedOnThroughARestartKeepsItsSource)
{
    TRestartState restart;
    restart.Requested = true;
    restart.Params = u"-skipselfupdate";
    restart.Command = u"orvelplay://urlhttps/portal-one.invalid/passed";
    ParseCommandLine(RestartArguments(restart, {u"-x"}));
    Start();
    SetLoginState(tasAuthorized);
    ASSERT_TRUE(RunUntil([&] { return QueuedCommands().empty(); }));
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(GamePage(), "https://portal-one.invalid/passed");
    EXPECT_EQ(CountLogLines("ProcessProtocolCommand: Command=orvelplay://urlhttps/portal-one.invalid/passed "
                            "Source=Interprocess"),
              1);
    EXPECT_EQ(CountLogLines("Unsupported source"), 0);
}
