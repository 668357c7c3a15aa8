// The alert bridge of the launcher's browser elements: the injected script
// and where it is served, the delayed answers (pings, window state, screen)
// as the page receives them in its main frame on the browser-library
// stand-in, and the launcher's commands on its windows, account and games.
#include "AppFixture.h"
#include "StandInHooks.h"

#include "app/ChromeControlForm.h"
#include "app/ChromeUtil.h"
#include "app/MainChromeControl.h"
#include "app/MainResourceLoader.h"
#include "base/debug/BaseDebug.h"
#include "base/system/MachineIdentity.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "bridges/PingController.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClient.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "services/Config.h"
#include "services/QuarrowDebugUtil.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <algorithm>
#include <dlfcn.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

using namespace qs_test;

namespace {

bool LogHasScript(const std::string& script)
{
    return EventLog().find("\"code\":\"" + Quoted(script) + "\"") != std::string::npos;
}

// A bridge whose cloud-play operations record what reached them; its cloud
// start answers the page at once.
class TRecordingLoader : public TBaseResourceLoader
{
    QS_CLASS(TRecordingLoader, TBaseResourceLoader)
    using TBaseResourceLoader::TBaseResourceLoader;

    UnicodeString GetAlertPrefix() override { return u"ClientAlert:"; }
    bool PlayGameInCloud(const TGameId& gameId, int32_t source) override
    {
        Calls.push_back("play " + StrToUtf8(GameIdToStr(gameId)) + " " + std::to_string(source));
        return true;
    }
    void StartCloudGame(uint64_t cloudGameId, bool needAuthCode, bool betaPackage, int32_t isBeta,
                        const UnicodeString& workMode, const UnicodeString& apiDomain, const TGameId& gameId,
                        TOwned<TStartCloudGameThreadEvent> event) override
    {
        Calls.push_back("start " + std::to_string(cloudGameId) + " " + std::to_string(needAuthCode) + " " +
                        std::to_string(betaPackage) + " " + std::to_string(isBeta) + " " +
                        StrToUtf8(workMode) + " " + StrToUtf8(apiDomain) + " " +
                        StrToUtf8(GameIdToStr(gameId)));
        event->AnswerScript = u"qw_cloud_started(" + Utf8ToStr(std::to_string(cloudGameId)) + u")";
        Application->ThreadEventManager()->Post(std::move(event));
    }
    TGameDemoPanel* GetGameControlPanel() override { return nullptr; }

    std::vector<std::string> Calls;
};

class ResourceLoaderTest : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_NE(StandIn(), nullptr) << ::dlerror();
        Hook<void (*)(int)>("cefstub_set_fail_initialize")(0);
        StartApplication();
        ASSERT_TRUE(InitChrome());
        element_ = OpenBrowserElement(form_, TPoint{100, 80}, TPoint{800, 600}, TRect{20, 60, 620, 460},
                                      [&] { Turn(); });
        ASSERT_NE(element_, nullptr);
        loader_ = NewIntf<TMainResourceLoader>(element_);
        element_->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));
        Hook<void (*)()>("cefstub_clear_event_log")();
        AppTestRecord().StatEvents.clear();
    }
    void TearDown() override
    {
        loader_ = nullptr;
        StopApplication();
        TPingController::ResetPingResults();
        AppFixture::TearDown();
    }

    // One turn of the stand-in's, the application's and the main loop's
    // work.
    void Turn()
    {
        CEFMainThreadFireEvents();
        app_->ProcessThreadEvents();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool RunUntil(const std::function<bool()>& condition)
    {
        return WaitUntil(condition, [&] { Turn(); });
    }
    // The host's entry measured (the name resolves nowhere), then given the
    // result, as the ping thread would store it.
    void PresetPing(const std::string& host, int32_t result)
    {
        TRequestPingData request;
        request.IcmpTarget = Utf8ToStr(host);
        TPingController::RequestPing(request, 1800, false);
        ASSERT_TRUE(RunUntil([&] {
            for (const TRequestPingData& pending : TPingController::GetPendingRequests())
                if (pending.IcmpTarget == request.IcmpTarget)
                    return false;
            return true;
        }));
        TPingController::SetResult(request, result);
    }
    void Command(const std::string& text) { EXPECT_TRUE(loader_->ExecuteCommand(element_, Utf8ToStr(text))); }
    int StatEvents(int32_t id, std::string* text = nullptr)
    {
        int count = 0;
        for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
            if (e.EventId == id) {
                ++count;
                if (text)
                    *text = StrToUtf8(e.Text);
            }
        return count;
    }

    TTestBrowserForm* form_ = nullptr;
    TMainChromeControl* element_ = nullptr;
    TIntf<TMainResourceLoader> loader_;
};

class StageResourceLoaderTest : public ResourceLoaderTest
{
protected:
    std::string ExtraIni() override { return "[Main]\nStage=1\n[Chrome]\nMultiThread=1\n"; }
};

std::string ExpectedScript()
{
    std::ifstream in(QS_EXPECTED_INJECTED_SCRIPT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    const std::string mark = "@USERID2@";
    script.replace(script.find(mark), mark.size(), StrToUtf8(GetUserId2Str()));
    return script;
}

std::vector<UnicodeString> ScriptUrls()
{
    std::vector<UnicodeString> urls;
    for (const UnicodeString& domain : GlobalConfig->TolvaConfig()->Domains()) {
        urls.push_back(u"http://" + domain + u"/js/qw.js");
        urls.push_back(u"https://" + domain + u"/js/qw.js");
    }
    return urls;
}

} // namespace

TEST_F(ResourceLoaderTest, TheScriptIsServedUnderTheFourPlatformUrlsOnly)
{
    EXPECT_EQ(loader_->ScriptText(), ExpectedScript());
    EXPECT_EQ(loader_->MakeAlertText(u"StartPing:"), "'ClientAlert:StartPing:'");
    for (const UnicodeString& url : ScriptUrls()) {
        UnicodeString mime;
        TOwned<TStream> stream = loader_->FindResource(url, mime);
        ASSERT_TRUE(stream) << StrToUtf8(url);
        EXPECT_EQ(mime, u"application/javascript");
        EXPECT_EQ(stream->GetSize(), static_cast<int64_t>(ExpectedScript().size()));
        EXPECT_FALSE(loader_->FindResource(url + u"?v=2", mime)) << "a query part is another URL";
    }
    TUnicodeStringDynArray urls;
    loader_->GetScriptUrls(urls);
    EXPECT_EQ(urls, ScriptUrls());
    ASSERT_EQ(urls.size(), 4u);
    UnicodeString mime;
    EXPECT_FALSE(
        loader_->FindResource(u"http://" + GlobalConfig->TolvaConfig()->Domains()[0] + u"/js/qw2.js", mime));
    const UnicodeString stageUrl =
        u"https://" + GlobalConfig->TolvaConfig()->EffectiveDomains()[0] + u"/js/qw.js";
    if (GlobalConfig->TolvaConfig()->EffectiveDomains()[0] != GlobalConfig->TolvaConfig()->Domains()[0]) {
        EXPECT_FALSE(loader_->FindResource(stageUrl, mime));
    }
}

TEST_F(StageResourceLoaderTest, StageAddsTheEffectiveDomainsAfterEachPair)
{
    TBaseTolvaConfig* tolva = GlobalConfig->TolvaConfig();
    ASSERT_EQ(tolva->WorkMode(), 1);
    TUnicodeStringDynArray urls;
    loader_->GetScriptUrls(urls);
    const TUnicodeStringDynArray expected{
        u"http://" + tolva->Domains()[0] + u"/js/qw.js",
        u"https://" + tolva->Domains()[0] + u"/js/qw.js",
        u"http://" + tolva->EffectiveDomains()[0] + u"/js/qw.js",
        u"https://" + tolva->EffectiveDomains()[0] + u"/js/qw.js",
        u"http://" + tolva->Domains()[1] + u"/js/qw.js",
        u"https://" + tolva->Domains()[1] + u"/js/qw.js",
        u"http://" + tolva->EffectiveDomains()[1] + u"/js/qw.js",
        u"https://" + tolva->EffectiveDomains()[1] + u"/js/qw.js",
    };
    EXPECT_EQ(urls, expected);
    UnicodeString mime;
    EXPECT_TRUE(loader_->FindResource(expected[3], mime));
}

TEST_F(ResourceLoaderTest, PingAnswersComeOnceEveryHostHasAResult)
{
    // An empty list is answered on the next drain, with event 1054.
    Command("StartPing:{\"data\":[]}");
    ASSERT_TRUE(RunUntil(
        [&] { return LogHasScript("if (typeof qw_finish_ping != 'undefined') {qw_finish_ping({})}"); }));
    std::string text;
    EXPECT_EQ(StatEvents(1054, &text), 1);
    EXPECT_EQ(text, "{}");

    // Names only; results out of range are -1; an unresolvable host is -1.
    PresetPing("a.test", 12);
    PresetPing("b.test", 100001);
    Command("StartPing:{\"data\":[\"a.test\",5,\"b.test\",\"nohost.invalid\"]}");
    ASSERT_TRUE(RunUntil([&] {
        return LogHasScript("if (typeof qw_finish_ping != 'undefined') "
                            "{qw_finish_ping({ \"a.test\": 12, \"b.test\": -1, \"nohost.invalid\": -1 })}");
    })) << EventLog();
}

TEST_F(ResourceLoaderTest, AHostNameOfThisMachineIsPingedAndAnsweredWithItsTime)
{
    const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    const bool allowed = raw >= 0 || datagram >= 0;
    for (int s : {raw, datagram})
        if (s >= 0)
            close(s);
    if (!allowed)
        GTEST_SKIP() << "ICMP sockets are not permitted to this process (no CAP_NET_RAW, and "
                        "net.ipv4.ping_group_range excludes its group)";
    // Nothing measured before: the answer waits for the ping thread.
    Command("StartPing:{\"data\":[\"localhost\"]}");
    const std::string mark = "qw_finish_ping({ \\\"localhost\\\": ";
    ASSERT_TRUE(RunUntil([&] { return EventLog().find(mark) != std::string::npos; })) << EventLog();
    const std::string log = EventLog();
    const int measured = std::atoi(log.c_str() + log.find(mark) + mark.size());
    EXPECT_GE(measured, 0) << log;
    EXPECT_LT(measured, 1000) << log;
    std::string text;
    EXPECT_EQ(StatEvents(1054, &text), 1);
    EXPECT_EQ(text, "{ \"localhost\": " + std::to_string(measured) + " }");
}

TEST_F(ResourceLoaderTest, PingListsAreCutAfterSixtyFourNames)
{
    std::string list;
    std::string answer;
    for (int i = 0; i < 65; ++i) {
        const std::string host = "h" + std::to_string(i) + ".test";
        list += (i ? ",\"" : "\"") + host + "\"";
        if (i < 64)
            PresetPing(host, 7);
        answer += (i ? ", \"" : "\"") + host + "\": " + (i < 64 ? "7" : "-1");
    }
    Command("StartPing:{\"data\":[" + list + "]}");
    ASSERT_TRUE(RunUntil([&] {
        return LogHasScript("if (typeof qw_finish_ping != 'undefined') {qw_finish_ping({ " + answer + " })}");
    }));
    for (const TRequestPingData& pending : TPingController::GetPendingRequests())
        EXPECT_NE(pending.IcmpTarget, u"h64.test") << "the 65th name is never pinged";
}

// A page's list of 10,000 names, one of them a megabyte long, leaves short
// log lines and few of them.
TEST_F(ResourceLoaderTest, HugePingListsLeaveBoundedLogLines)
{
    GlobalLogger.load()->SetDebug(true);
    std::string list = "\"" + std::string(1 << 20, 'n') + "\"";
    for (int i = 1; i < 10000; ++i)
        list += ",\"h" + std::to_string(i) + ".invalid\"";
    Command("StartPing:{\"data\":[" + list + "]}");
    ASSERT_TRUE(RunUntil([&] { return StatEvents(1054) == 1; }));
    std::istringstream log(ReadWholeFile(ConfigDir() + "main.log"));
    int pingLines = 0;
    size_t longest = 0;
    std::string longestStart;
    for (std::string line; std::getline(log, line);) {
        if (line.size() > longest)
            longestStart = line.substr(0, 120);
        longest = std::max(longest, line.size());
        pingLines += line.find("OnStartPing:") != std::string::npos ? 1 : 0;
    }
    EXPECT_LE(pingLines, 66);
    EXPECT_GT(pingLines, 0);
    EXPECT_LT(longest, 2048u + 100u) << "a line holds at most 2,048 bytes of page text: " << longestStart;
    EXPECT_EQ(CountLogLines("9936 more names not pinged"), 1);
}

TEST_F(ResourceLoaderTest, AnElementRemovedBeforeThePingAnswerGetsNothing)
{
    Command("StartPing:{\"data\":[]}");
    element_->SetResourceLoader(rlkPrimary, nullptr);
    loader_ = nullptr;
    Free(element_);
    element_ = nullptr;
    form_->Element = nullptr;
    app_->ProcessThreadEvents();
    app_->ProcessThreadEvents();
    EXPECT_EQ(StatEvents(1054), 0);
    EXPECT_EQ(EventLog().find("qw_finish_ping"), std::string::npos);
}

TEST_F(ResourceLoaderTest, WindowStateCodesFollowTheFormState)
{
    struct Case
    {
        TFormState state;
        bool active;
        int32_t code;
        int32_t activeCode;
    };
    const Case cases[] = {
        {fsMinimized, true, 2, 0},        {fsVisible, false, 3, 0},
        {fsVisible, true, 3, 1},          {fsExpanded, true, 3, 1},
        {fsShadowActVisible, true, 4, 1}, {fsShadowActVisible, false, 4, 0},
        {fsHidden, true, 1, 0},           {fsShadowActHidden, false, 1, 0},
        {fsShadowSelfDraw, true, -1, 0},  {fsShadowIcoVisible, false, -1, 0},
    };
    TOwned<TDialogForm> form = New<TDialogForm>(siMainFormLinux, nullptr);
    for (const Case& c : cases) {
        form->FormState = c.state;
        form->Active = c.active;
        int32_t code = 0;
        int32_t active = 0;
        GetWindowStateCode(form.get(), code, active);
        EXPECT_EQ(code, c.code) << c.state;
        EXPECT_EQ(active, c.activeCode) << c.state;
    }
    form->FormState = fsHidden;
}

TEST_F(ResourceLoaderTest, WindowStateAnswersEveryQueuedCallbackLastFirst)
{
    form_->Active = true;
    Hook<void (*)(const char*)>("cefstub_set_page_functions")("qw_window_state");
    Command("RequestWindowState:{}");
    const std::string log = EventLog();
    const std::string expected =
        "try { if (typeof qw_window_state != 'undefined') {window.qw_window_state(3,1)} if (typeof "
        "window.qw_request_window_state_stack === \"object\") {while "
        "(window.qw_request_window_state_stack.length > 0) {var f = "
        "window.qw_request_window_state_stack.pop();try { f(3,1); } catch (e) {}}}} catch (e) {}";
    EXPECT_TRUE(LogHasScript(expected)) << log;
}

TEST_F(ResourceLoaderTest, ScreenInfoIsTheWholeMonitor)
{
    // One monitor whose work area leaves out a panel at its bottom.
    struct TPanelMonitor : TMonitorSource
    {
        std::vector<TMonitorInfo> GetMonitors() override
        {
            return {TMonitorInfo{TRect{0, 0, 1600, 900}, TRect{0, 0, 1600, 860}}};
        }
    } monitor;
    TMonitorSource* previous = SetMonitorSource(&monitor);
    Command("RequestScreenInfo:{}");
    SetMonitorSource(previous);
    EXPECT_TRUE(LogHasScript("if (typeof qw_response_screen_info != 'undefined') "
                             "{qw_response_screen_info({ \"currentWidth\": 1600, \"currentHeight\": 900 })}"))
        << EventLog();
}

TEST_F(ResourceLoaderTest, CloudAndDemoCommandsWithoutTheirObjectsLogAndAnswerNothing)
{
    Command(
        "StartCloudGame:{\"cloud_game_id\":\"123\",\"need_auth_code\":true,\"package_kind\":1,\"is_beta\":2,"
        "\"typeId\":13,\"distribId\":7,\"work_mode\":\"w\",\"api_domain\":\"d\"}");
    EXPECT_EQ(
        CountLogLines("Try start cloud game Id=123 NeedAuthCode=True Kind=1 IsBeta=2 WorkMode=w ApiDomain=d "
                      "GameId=13.7"),
        1);
    EXPECT_EQ(CountLogLines("Cloud game client nil"), 1);
    Command("StartCloudGame:{\"cloud_game_id\":123}");
    Command("StartCloudGame:{\"cloud_game_id\":\"x\"}");
    EXPECT_EQ(CountLogLines("Try start cloud game Id=0 NeedAuthCode=False Kind=0 IsBeta=0"), 2);
    Command("GotoCloudGameLaunch:{\"typeId\":0,\"distribId\":0}");
    EXPECT_EQ(CountLogLines("Game not found 0.0"), 1);
    Command("DemoButtonClick:{\"button\":3,\"left\":1,\"top\":2,\"right\":3,\"bottom\":4}");
    Command("DemoRequestUpdateState:{}");
    EXPECT_EQ(CountLogLines("Game control panel nil"), 2);
    EXPECT_EQ(EventLog().find("execute_java_script"), std::string::npos);
}

TEST_F(ResourceLoaderTest, CloudCommandsHandTheirMembersToTheBridge)
{
    TIntf<TRecordingLoader> recorder = NewIntf<TRecordingLoader>(element_);
    element_->SetResourceLoader(rlkPrimary, AsResourceLoader(recorder));
    const struct
    {
        const char* command;
        const char* call;
    } cases[] = {
        {"StartCloudGame:{\"cloud_game_id\":\"123\",\"need_auth_code\":true,\"package_kind\":1,\"is_beta\":2,"
         "\"typeId\":13,\"distribId\":7,\"work_mode\":\"w\",\"api_domain\":\"d\"}",
         "start 123 1 1 2 w d 13.7"},
        // Only package kind 1 is the beta package; the id is read from text.
        {"StartCloudGame:{\"cloud_game_id\":\"18446744073709551615\",\"package_kind\":2}",
         "start 18446744073709551615 0 0 0   0.0"},
        {"StartCloudGame:{\"cloud_game_id\":123}", "start 0 0 0 0   0.0"},
        {"StartCloudGame:{\"cloud_game_id\":\"x\"}", "start 0 0 0 0   0.0"},
        {"GotoCloudGameLaunch:{\"typeId\":3,\"distribId\":42}", "play 3.42 1"},
    };
    for (const auto& c : cases) {
        recorder->Calls.clear();
        EXPECT_TRUE(element_->ExecuteAlertCommand(Utf8ToStr(c.command))) << c.command;
        EXPECT_EQ(recorder->Calls, std::vector<std::string>{c.call}) << c.command;
    }
    // The bridge's answer runs in the page's main frame.
    ASSERT_TRUE(RunUntil([&] { return LogHasScript("qw_cloud_started(123)"); })) << EventLog();
    element_->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));
}

TEST_F(ResourceLoaderTest, CloudLaunchOfAKnownGameStartsItsCloudPlayFromThePage)
{
    StartServices();
    ASSERT_NE(GamesController()->GetGame(TGameId{7, 0}), nullptr);
    Command("GotoCloudGameLaunch:{\"typeId\":0,\"distribId\":7}");
    std::vector<std::string> plays;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == 1068)
            plays.push_back(StrToUtf8(GameIdToStr(e.GameId)) + " source " + std::to_string(e.Tags[0]));
    EXPECT_EQ(plays, std::vector<std::string>{"0.7 source 1"});
    EXPECT_EQ(CountLogLines("Game not found"), 0);
    Command("GotoCloudGameLaunch:{\"typeId\":5,\"distribId\":0}");
    EXPECT_EQ(CountLogLines("Game not found 5.0"), 1);
}

TEST_F(ResourceLoaderTest, DocumentReportsLogTheirPeriodAndUrl)
{
    GlobalLogger.load()->SetDebug(true);
    const std::string hex = StrToUtf8(BytesToHex(TBytes{'h', 't', 't', 'p', ':', '/', '/', 'x', '/'}));
    // The period runs from the load start the launcher's script stamped, on
    // the process clock.
    ClockAt(1000);
    const std::string start = std::to_string(ProcessClockMs());
    ClockAt(1250);
    Command("DOMContentLoaded:{\"startTick\":" + start + ",\"isMain\":true,\"url\":\"" + hex + "\"}");
    EXPECT_EQ(CountLogLines("OnDOMContentLoaded: Period=250 IsMain=True Url=http://x/"), 1);
    // A start no load of this run has (the clock's stand-in for 0, a time
    // yet to come) gives no period.
    const std::string later = std::to_string(ProcessClockMs() + 5000);
    for (const std::string& tick : {std::string("1"), later})
        Command("DOMContentLoaded:{\"startTick\":" + tick + ",\"isMain\":true,\"url\":\"" + hex + "\"}");
    EXPECT_EQ(CountLogLines("OnDOMContentLoaded: Period=unknown IsMain=True Url=http://x/"), 2);
    EXPECT_EQ(CountLogLines("Period="), 3);
    // An address with a sign-in code and a login state shows neither.
    const std::string secret = "http://x/?state=STATESECRET&code=SECRET";
    Command("DOMContentLoaded:{\"startTick\":" + start + ",\"isMain\":true,\"url\":\"" +
            StrToUtf8(BytesToHex(TBytes(secret.begin(), secret.end()))) + "\"}");
    EXPECT_EQ(CountLogLines(" IsMain=True Url=http://x/?state=***&code=***"), 1);
    EXPECT_EQ(CountLogLines("SECRET"), 0);
    // The script's page function wraps its argument under "data".
    Command("DOMContentLoaded:{\"data\":{\"startTick\":1,\"isMain\":false,\"url\":\"" + hex + "\"}}");
    EXPECT_EQ(CountLogLines(" IsMain=False Url=http://x/"), 1);
    Command("DOMContentLoaded:{\"startTick\":0,\"isMain\":true,\"url\":\"" + hex + "\"}");
    EXPECT_EQ(CountLogLines("Wrong startTick"), 1);
}

TEST_F(ResourceLoaderTest, WindowCommandsActOnTheBrowserForm)
{
    Command("SetWindowTitle:{\"title\":\"Quarrow Shop\"}");
    EXPECT_EQ(form_->Caption, GetI18NString(iAppTitle) + u" Shop");

    // Width 0 keeps the width; the browser area becomes 500 high, centred.
    const TRect before = form_->GetWindowRect();
    const int32_t frameHeight = RectHeight(before) - RectHeight(element_->Bounds);
    Command("SetWindowSize:{\"width\":0,\"height\":500,\"unalign\":false}");
    const TRect centred = form_->GetWindowRect();
    EXPECT_EQ(RectWidth(centred), RectWidth(before));
    EXPECT_EQ(RectHeight(centred), 500 + frameHeight);
    EXPECT_EQ(centred.Top + RectHeight(centred) / 2, before.Top + RectHeight(before) / 2);

    Command("SetWindowSize:{\"width\":640,\"height\":480,\"unalign\":true}");
    const TRect resized = form_->GetWindowRect();
    EXPECT_EQ(resized.Left, centred.Left);
    EXPECT_EQ(resized.Top, centred.Top);
    EXPECT_EQ(RectWidth(resized), 640 + RectWidth(centred) - RectWidth(element_->Bounds));

    Command("CloseWindow:{}");
    EXPECT_TRUE(form_->Closed);
}

TEST_F(ResourceLoaderTest, CloseWindowLeavesAFormOfAnotherClassOpen)
{
    auto* other = New<TDialogForm>(siMainFormLinux, nullptr).release();
    const TPoint size{400, 300};
    other->SetWindowPlacement(nullptr, &size);
    other->ShowNormal();
    auto* element = New<TMainChromeControl>(other).release();
    TIntf<TMainResourceLoader> loader = NewIntf<TMainResourceLoader>(element);
    EXPECT_TRUE(loader->ExecuteCommand(element, u"CloseWindow:{}"));
    EXPECT_EQ(CountLogLines("Form is not chrome based TDialogForm"), 1);
    EXPECT_FALSE(other->Closed);
    EXPECT_EQ(other->FormState, fsVisible);
}

TEST_F(ResourceLoaderTest, AccountAndGameCommands)
{
    StartServices();
    ASSERT_NE(GamesController(), nullptr);
    TTolvaAuthStateData* auth = app_->LoginServices()->AuthState();
    auth->SetState(4, 0, 0, 0);
    Command("Logout:{}");
    EXPECT_EQ(auth->State, 0);

    TGame* game = GamesController()->GetGame(TGameId{7, 0});
    ASSERT_NE(game, nullptr);
    Command("GameSettings:{\"id\":\"0.7\",\"cloud_disabled\":true}");
    EXPECT_TRUE(game->IsCloudDisabled());
    Command("GameSettings:{\"id\":\"0.7\"}");
    EXPECT_TRUE(game->IsCloudDisabled()) << "without the member nothing is stored";
    Command("GameSettings:{\"id\":\"0.7\",\"cloud_disabled\":\"no\"}");
    EXPECT_FALSE(game->IsCloudDisabled());
    Command("GameSettings:{\"id\":\"5.0\"}");
    EXPECT_EQ(CountLogLines("Game not found 5.0"), 1);
}

TEST_F(ResourceLoaderTest, ExternalLinksFollowTheOpeningPolicy)
{
    std::vector<std::string> opened;
    static std::vector<std::string>* sink = nullptr;
    sink = &opened;
    const TUriHandler previous = SetUriHandler([](const std::string& target, std::string&) {
        sink->push_back(target);
        return true;
    });
    Command("OpenExternalBrowser:{\"url\":\"https://elsewhere.test/page\"}");
    Command("OpenExternalBrowser:{\"url\":\"https://elsewhere.test/a\\nb\"}");
    Command("OpenExternalBrowser:{\"url\":\"bank://pay\"}");
    Command("OpenExternalBrowser:{\"url\":\"nosuch://x\"}");
    RunUntil([&] { return !opened.empty(); });
    for (int i = 0; i < 20; ++i)
        app_->ProcessThreadEvents();
    SetUriHandler(previous);
    EXPECT_EQ(opened, std::vector<std::string>{"https://elsewhere.test/page"});
    // The policy's events: source Browser, the allow-anyway flag on the
    // untrusted host, trust level 30; none for the "bank" scheme.
    std::vector<std::string> events;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == 1088 || e.EventId == 1229 || e.EventId == 1087)
            events.push_back(std::to_string(e.EventId) + " " + std::to_string(e.Tags[0]) + " " +
                             std::to_string(e.Tags[1]) + " " + std::to_string(e.Tags[2]) + " " +
                             std::to_string(e.Tags[3]) + " " + StrToUtf8(e.Text));
    EXPECT_EQ(events, (std::vector<std::string>{"1088 1 0 1 30 https://elsewhere.test/page",
                                                "1229 1 0 0 30 https://elsewhere.test/a\nb",
                                                "1087 1 0 0 30 nosuch://x"}));
}
