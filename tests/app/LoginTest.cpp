// The login controller and the login window in a launcher application: the
// login page in the browser stand-in, the platform's XML RPC, OAuth and
// cookie-chain calls to the local server over HTTPS, the stored token in
// main.ini, the retry countdown, the authorization code, the answers the
// controller hands on, and the rotating arc of the waiting panel.
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "PlatformTestSupport.h"
#include "StandInHooks.h"
#include "app/ChromeUtil.h"
#include "app/LoginForm.h"
#include "app/MainForm.h"
#include "app/MainLogin.h"
#include "base/formats/IniFiles.h"
#include "base/io/Streams.h"
#include "base/text/EncodingUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "bridges/BridgeHooks.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClient.h"
#include "browser/CEFCookies.h"
#include "browser/CEFTasks.h"
#include "browser/CEFUtil.h"
#include "games/GameAttributeTables.h"
#include "games/GameUiHooks.h"
#include "games/GamesController.h"
#include "games/LoginForm.h"
#include "games/ShowcaseGame.h"
#include "services/BaseAdUtil.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/PortalClient.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "tests/app/OpenedUrls.h"
#include "texts/I18N.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/dialogs/DialogForm.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What the consent and selection hooks were asked.
class THookRecorder : public TObject
{
    QS_CLASS(THookRecorder, TObject)

    void ShowGDPR() { Calls.push_back("show gdpr"); }
    void CloseGDPR() { Calls.push_back("close gdpr"); }
    void Shards(bool success, const TGameId& game, const TShardInfoDynArray&)
    {
        Calls.push_back(std::string("shards ") + (success ? "1 " : "0 ") + U8(GameIdToStr(game)));
    }
    std::vector<std::string> Calls;
};

class LoginTest : public AppFixture
{
protected:
    bool PlatformHostsOverTls() override { return true; }
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }
    std::string LeadingRewriteRules() override
    {
        TBaseTolvaConfig* tolva = GlobalConfig->TolvaConfig();
        return "https://" + U8(tolva->GetOAuthHost()) + "/=" + TestServer().Https("/oauth/") + "\nhttps://" +
               U8(tolva->GetOAuthExtHost()) + "/=" + TestServer().Https("/oauthext/") + "\n";
    }
    void BeforeApplication() override
    {
        if (stage_)
            GlobalConfig->Main()->SetStage(true);
        if (browserOnMainThread_)
            GlobalConfig->IniFile()->WriteInteger(u"Chrome", u"MultiThread", 0);
        if (debugLines_)
            GlobalConfig->SetDebugMode(u"1");
        if (!storedToken_.empty())
            GlobalConfig->Login()->SetUserMagic(GlobalConfig->GetLoginKeyName(),
                                                TConfig::EncodeStoredValue(Utf8ToStr(storedToken_)));
    }

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(ResetStandIn()) << ::dlerror();
        Hook<void (*)()>("cefstub_clear_cookies")();
        Hook<void (*)(int, int)>("cefstub_set_cookie_knobs")(0, 0);
        Hook<void (*)(int)>("cefstub_set_cookie_delay")(0);
        previousUriHandler_ = SetUriHandler(&RecordOpen);
        OpenedUrls().clear();
        recorder_ = New<THookRecorder>();
    }
    void TearDown() override
    {
        StopApplication();
        GameUiHooks() = TGameUiHooks();
        Hook<void (*)()>("cefstub_clear_pages")();
        Hook<void (*)(const char*, const char*)>("cefstub_set_redirect")(redirectFrom_.c_str(), "");
        SetUriHandler(previousUriHandler_);
        AppFixture::TearDown();
    }

    // The application with the browser, its services and a main window.
    void Start()
    {
        StartApplication();
        ASSERT_TRUE(InitChrome());
        StartServices();
        // The application fills the dialog hooks with its forms; these
        // record the login controller's calls instead.
        TGameUiHooks& hooks = GameUiHooks();
        hooks.ShowGDPRForm = decltype(hooks.ShowGDPRForm)(recorder_.get(), &THookRecorder::ShowGDPR);
        hooks.CloseGDPRForm = decltype(hooks.CloseGDPRForm)(recorder_.get(), &THookRecorder::CloseGDPR);
        hooks.ShardsResult = decltype(hooks.ShardsResult)(recorder_.get(), &THookRecorder::Shards);
        login_ = app_->Login();
        ASSERT_NE(login_, nullptr);
        ASSERT_EQ(LoginController(), login_);
        client_ = login_->TolvaClient;
        main_ = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(main_);
    }

    TLoginForm* Form() { return dynamic_cast<TLoginForm*>(login_->LoginForm); }
    int32_t State() { return login_->AuthState->State; }

    // One turn of what the main loop does for the login.
    void Step()
    {
        CEFMainThreadFireEvents();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        app_->ProcessThreadEvents();
        client_->OnTimer(nullptr);
        login_->OnTimer(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    // Runs the work inside the library's loop work, as a timer that loop
    // work dispatches would run it; false when it did not run.
    bool InsideLoopWork(std::function<void()> work)
    {
        struct TData
        {
            std::function<void()> Work;
            bool Ran = false;
        } data{std::move(work)};
        auto task = NewIntf<TCEFNotifyEventTask>(
            [](TCefContainer*, void* p) {
                auto* d = static_cast<TData*>(p);
                d->Work();
                d->Ran = true;
            },
            CefContainer(), &data);
        if (cef_post_task(kCefUIThread, static_cast<cef_task_t*>(task->Wrap())) != 1)
            return false;
        return RunUntil([&] {
            DoCEFMessageLoopWork();
            return data.Ran;
        });
    }
    // The login window with its browser made.
    bool WindowReady()
    {
        return RunUntil([&] {
            TLoginForm* form = Form();
            return form && form->WebControl->ChromiumClient && form->WebControl->ChromiumClient->Browser;
        });
    }

    static void SetCookie(const UnicodeString& url, const char* name, const char* value)
    {
        TCookieData cookie;
        cookie.Name = name;
        cookie.Value = value;
        SetCefCookie(url, cookie, false);
    }
    // "name=value[ secure][ httponly]" of the store's cookies of the URL.
    static std::vector<std::string> Cookies(const UnicodeString& url, const char* name)
    {
        TCookieData pattern;
        pattern.Name = name;
        std::vector<std::string> found;
        for (const TCookieData& cookie : GetCefCookies(url, pattern, false))
            if (!cookie.Value.empty())
                found.push_back(cookie.Name + "=" + cookie.Value + (cookie.Secure ? " secure" : "") +
                                (cookie.HttpOnly ? " httponly" : ""));
        return found;
    }
    static UnicodeString Domain() { return GlobalConfig->TolvaConfig()->GetDomain(); }
    static UnicodeString ApiHost() { return GlobalConfig->TolvaConfig()->GetApiHost(); }

    static std::vector<TRecordedStatEvent> Events(int32_t id)
    {
        std::vector<TRecordedStatEvent> found;
        for (const TRecordedStatEvent& event : AppTestRecord().StatEvents)
            if (event.EventId == id)
                found.push_back(event);
        return found;
    }
    std::string StoredKey(const char16_t* suffix)
    {
        return U8(
            GlobalConfig->IniFile()->ReadString(u"Login", UnicodeString(u"TolvaUserMagic") + suffix, u""));
    }

    void StoredTokenCase(const char* token, int32_t finalState, bool keyKept);
    void CookieLoginOnALaterTick(bool insideLoopWork);
    void NewerClientRequiredCase(bool captionButton);

    std::string storedToken_;
    bool stage_ = false;
    // The library's loop on the main thread, turned by the external pump
    // (the launcher's default).
    bool browserOnMainThread_ = false;
    // Debug lines in main.log from the start.
    bool debugLines_ = false;
    std::string redirectFrom_ = "https://unused.invalid/";
    TUriHandler previousUriHandler_ = nullptr;
    TOwned<THookRecorder> recorder_;
    TMainLogin* login_ = nullptr;
    TTolvaClient* client_ = nullptr;
    TMainForm* main_ = nullptr;
};

} // namespace

TEST_F(LoginTest, CookieLoginReachesAuthorizedMirrorsTheCookiesAndLogoutEmptiesThem)
{
    Start();
    ASSERT_TRUE(WindowReady());
    TLoginForm* form = Form();
    EXPECT_EQ(form->ParentForm, main_);
    EXPECT_EQ(main_->LockForm, form);
    EXPECT_EQ(form->Caption, GetI18NString(iAppTitle) + u" - " + GetI18NString(iLoginCaption));
    // 500 x 340 units besides the shadow, over the main window's middle.
    const TRect shadow = form->GetScaledRect(form->GetFormSkin().ShadowMargins);
    EXPECT_EQ(form->GetWidth() - shadow.Left - shadow.Right, form->ScaleValue(rmNearestEven, 500));
    EXPECT_EQ(form->GetHeight() - shadow.Top - shadow.Bottom, form->ScaleValue(rmNearestEven, 340));
    EXPECT_NEAR(form->Left + form->GetWidth() / 2, main_->Left + main_->GetWidth() / 2, 2);
    EXPECT_TRUE(form->StateNonePanel->GetVisible());
    EXPECT_FALSE(form->StateAuthorizingPanel->GetVisible());
    EXPECT_FALSE(form->StateNetworkErrorPanel->GetVisible());
    EXPECT_FALSE(form->WrongCredentialsPanel->GetVisible());
    const std::string page = U8(form->LoginPageUrl);
    EXPECT_NE(page.find("/quarrow/login/?lang=ru_RU&state="), std::string::npos) << page;
    std::smatch state;
    ASSERT_TRUE(std::regex_search(page, state, std::regex("state=([0-9A-F]{32})$"))) << page;
    EXPECT_EQ(state[1].str(), U8(login_->LoginPageState));
    EXPECT_FALSE(main_->Authorized());

    // The page leaves its cookies and ends twice: through a server redirect
    // and through a navigation.
    const std::string step = UniqueHoldId("lt");
    SetCookie(u"https://" + Domain(), "mc", ("chain-" + step).c_str());
    SetCookie(u"https://" + ApiHost(), "sdcs", "sdcs-page");
    const std::string finished = "https://" + U8(ApiHost()) + "/quarrow/login_finished/";
    redirectFrom_ = "https://" + U8(ApiHost()) + "/quarrow/to_finish/";
    Hook<void (*)(const char*, const char*)>("cefstub_set_redirect")(redirectFrom_.c_str(), finished.c_str());
    Hook<void (*)()>("cefstub_clear_event_log")();
    form->WebControl->SetInitialMainFrameUrl(Utf8ToStr(redirectFrom_));
    form->WebControl->LoadMainFrame();
    form->WebControl->SetInitialMainFrameUrl(Utf8ToStr(finished));
    form->WebControl->LoadMainFrame();
    ASSERT_TRUE(RunUntil([&] { return State() == tasAuthorized && !login_->LoginForm; }))
        << ReadWholeFile(ConfigDir() + "main.log");
    const std::string events = EventLog();
    EXPECT_EQ(Occurrences(events, "\"to\":\"http://localhost/nowhere_url\""), 1) << events;
    EXPECT_EQ(Occurrences(events, "\"url\":\"" + finished + "\",\"cancel\":1"), 1) << events;
    const std::string auth = ServerRequests("mc=\"chain-" + step + "\"");
    EXPECT_EQ(Occurrences(auth, "hint=Auth"), 1) << "one cookie login";
    EXPECT_NE(auth.find("sdcs=\"sdcs-page\""), std::string::npos);
    EXPECT_EQ(CountLogLines("Wrong start auth cookies state"), 0);
    EXPECT_EQ(CountLogLines("Authorized Uid=42 Login=ann"), 1);

    // The main window is told; the plan is asked; the window shows.
    EXPECT_TRUE(main_->Authorized());
    EXPECT_EQ(main_->UserName(), client_->UserInfo->GetDisplayName(false));
    EXPECT_FALSE(main_->UserName().empty());
    EXPECT_TRUE(RunUntil([&] { return !ServerRequests("hint=CloudInfo").empty(); }));
    EXPECT_TRUE(RunUntil([&] { return main_->FormState == fsVisible; }));

    // The page's cookies are gone; the session's are mirrored with their
    // flags.
    // ("mc" without the secure flag is set for http and read under both.)
    EXPECT_EQ(Cookies(u"https://" + Domain(), "mc"), std::vector<std::string>{"mc=mc-" + step});
    EXPECT_EQ(Cookies(u"http://" + Domain(), "mc"), std::vector<std::string>{"mc=mc-" + step});
    EXPECT_EQ(Cookies(u"https://" + ApiHost(), "sdcs"),
              std::vector<std::string>{"sdcs=sdcs-" + step + " secure httponly"});
    EXPECT_EQ(Cookies(GlobalConfig->TolvaConfig()->GetAuthAcUrl(), "ssdc"),
              std::vector<std::string>{"ssdc=ssdc-" + step + " secure httponly"});

    // Logout: the window comes back with the login page, the cookies go
    // ("mc" under both schemes).
    SetCookie(u"https://" + Domain(), "mc", "left-over");
    login_->AuthState->Reset(tasNone, 0, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return Form() && Form()->StateNonePanel->GetVisible(); }));
    EXPECT_FALSE(main_->Authorized());
    EXPECT_EQ(main_->UserName(), GetI18NString(iYouNotLoggedIn));
    for (const char16_t* scheme : {u"https://", u"http://"})
        EXPECT_EQ(Cookies(scheme + Domain(), "mc"), std::vector<std::string>{}) << U8(scheme);
    EXPECT_EQ(Cookies(u"https://" + ApiHost(), "sdcs"), std::vector<std::string>{});
    EXPECT_EQ(Cookies(GlobalConfig->TolvaConfig()->GetAuthAcUrl(), "ssdc"), std::vector<std::string>{});
}

// The login page's address carries its state, which a sign-in code is
// checked against: none of the page's load lines shows it.
TEST_F(LoginTest, TheLoginPagesLoadLinesHoldNoState)
{
    debugLines_ = true;
    Start();
    ASSERT_TRUE(WindowReady());
    const std::string state = U8(login_->LoginPageState);
    ASSERT_EQ(state.size(), 32u);
    ASSERT_TRUE(RunUntil([&] {
        return CountLogLines("LoadEnd Period=") + CountLogLines("LoadError Url=") > 0;
    })) << ReadWholeFile(ConfigDir() + "main.log");
    EXPECT_EQ(CountLogLines("SetInitialMainFrameUrl "), 1);
    EXPECT_GE(CountLogLines("/quarrow/login/?lang=ru_RU&state=***"), 2);
    EXPECT_EQ(CountLogLines(state), 0) << ReadWholeFile(ConfigDir() + "main.log");
}

TEST_F(LoginTest, LogoutInsideTheBrowsersLoopWorkEmptiesTheCookiesOnTheNextTick)
{
    storedToken_ = "chain-ok";
    browserOnMainThread_ = true;
    Start();
    ASSERT_TRUE(RunUntil([&] {
        return State() == tasAuthorized && main_->Authorized() &&
               !Cookies(u"https://" + ApiHost(), "sdcs").empty();
    })) << State();
    // A page's logout command, say: the state changes while the library's
    // loop work runs, where the cookie store cannot answer.
    ASSERT_TRUE(InsideLoopWork([&] {
        login_->AuthState->Reset(tasNone, 0, 0, 0);
        login_->OnTimer(nullptr);
    }));
    EXPECT_FALSE(main_->Authorized());
    // The next turns, outside it, take the session's cookies out.
    ASSERT_TRUE(RunUntil([&] { return Cookies(u"https://" + ApiHost(), "sdcs").empty(); }));
    for (const char16_t* scheme : {u"https://", u"http://"})
        EXPECT_EQ(Cookies(scheme + Domain(), "mc"), std::vector<std::string>{}) << U8(scheme);
    EXPECT_EQ(Cookies(GlobalConfig->TolvaConfig()->GetAuthAcUrl(), "ssdc"), std::vector<std::string>{});
    EXPECT_EQ(CountLogLines("Unable to set cookie"), 0) << ReadWholeFile(ConfigDir() + "main.log");
    EXPECT_EQ(CountLogLines("Browser answer awaited inside the browser's loop work"), 0);
}

// The browser on the main thread (the launcher's default): the end of the
// login page drained from inside the library's loop work (the 45 ms tick is
// a timer that loop work may dispatch), or a cookie store that answers too
// late, puts the cookie login off to a later tick; it then signs in with
// the page's cookies.
void LoginTest::CookieLoginOnALaterTick(bool insideLoopWork)
{
    browserOnMainThread_ = true;
    Start();
    ASSERT_TRUE(WindowReady());
    TLoginForm* form = Form();
    const std::string step = UniqueHoldId("lt");
    SetCookie(u"https://" + Domain(), "mc", ("chain-" + step).c_str());
    SetCookie(u"https://" + ApiHost(), "sdcs", "sdcs-later");
    ASSERT_TRUE(form->OnLoginPageUrl(u"https://" + ApiHost() + u"/quarrow/login_finished/"));
    if (insideLoopWork) {
        ASSERT_TRUE(InsideLoopWork([&] {
            app_->ProcessThreadEvents();
            login_->OnTimer(nullptr);
        }));
    } else {
        // The finished event and a tick by hand: each read waits 20 ms.
        const uint32_t wait = login_->CookieWaitMs;
        login_->CookieWaitMs = 20;
        Hook<void (*)(int)>("cefstub_set_cookie_delay")(400);
        app_->ProcessThreadEvents();
        EXPECT_TRUE(form->LoginFinishedHandled);
        login_->OnTimer(nullptr);
        EXPECT_TRUE(login_->CookieLoginPending);
        // Two reads went unanswered; the store answers at once from now on,
        // with the usual wait: a third read that a busy machine kept past
        // 20 ms would give the login up as the store that never answers does.
        Hook<void (*)(int)>("cefstub_set_cookie_delay")(0);
        login_->CookieWaitMs = wait;
    }
    EXPECT_EQ(State(), tasNone);
    ASSERT_TRUE(RunUntil([&] { return State() == tasAuthorized && !login_->LoginForm; }))
        << State() << ReadWholeFile(ConfigDir() + "main.log");
    EXPECT_FALSE(login_->CookieLoginPending);
    const std::string auth = ServerRequests("mc=\"chain-" + step + "\"");
    EXPECT_EQ(Occurrences(auth, "hint=Auth"), 1) << "one cookie login";
    EXPECT_NE(auth.find("sdcs=\"sdcs-later\""), std::string::npos);
    EXPECT_EQ(CountLogLines("Unable to retrieve cookies"), 0);
    EXPECT_EQ(CountLogLines("Browser answer awaited inside the browser's loop work"), 0);
    // The session's cookies follow, also after writes without an answer.
    ASSERT_TRUE(RunUntil([&] { return !Cookies(u"https://" + ApiHost(), "sdcs").empty(); }));
    EXPECT_EQ(Cookies(u"https://" + ApiHost(), "sdcs"),
              std::vector<std::string>{"sdcs=sdcs-" + step + " secure httponly"});
    EXPECT_EQ(Cookies(GlobalConfig->TolvaConfig()->GetAuthAcUrl(), "ssdc"),
              std::vector<std::string>{"ssdc=ssdc-" + step + " secure httponly"});
}

TEST_F(LoginTest, LoginPageEndDrainedInsideTheBrowsersLoopWorkSignsInOnALaterTick)
{
    CookieLoginOnALaterTick(true);
}

TEST_F(LoginTest, CookieStoreAnsweringTooLateDelaysTheCookieLoginInsteadOfFailingIt)
{
    CookieLoginOnALaterTick(false);
}

// A browser whose cookie store never answers stops the program for the
// wait of three rounds only: the third read fails the cookie login as
// missing cookies do, and the cookies of the new state are given up after
// three rounds as well.
TEST_F(LoginTest, ACookieStoreThatNeverAnswersIsGivenUpAfterThreeRounds)
{
    browserOnMainThread_ = true;
    Start();
    ASSERT_TRUE(WindowReady());
    TLoginForm* form = Form();
    SetCookie(u"https://" + Domain(), "mc", "mc-never");
    SetCookie(u"https://" + ApiHost(), "sdcs", "sdcs-never");
    login_->CookieWaitMs = 20;
    Hook<void (*)(int)>("cefstub_set_cookie_delay")(400);
    ASSERT_TRUE(form->OnLoginPageUrl(u"https://" + ApiHost() + u"/quarrow/login_finished/"));
    app_->ProcessThreadEvents();
    login_->OnTimer(nullptr);
    EXPECT_EQ(State(), tasNone);
    EXPECT_EQ(CountLogLines("Unable to retrieve cookies"), 0);
    login_->OnTimer(nullptr);
    EXPECT_EQ(State(), tasWrongCredentials);
    EXPECT_FALSE(login_->CookieLoginPending);
    EXPECT_EQ(CountLogLines("TLogin Unable to retrieve cookies"), 1);
    // The next ticks follow the new state: three rounds of cookie writes.
    for (int i = 0; i < 3; ++i)
        login_->OnTimer(nullptr);
    EXPECT_FALSE(login_->CookieMirrorPending);
    EXPECT_EQ(CountLogLines("Login cookies not mirrored: no answer"), 1);
    Hook<void (*)(int)>("cefstub_set_cookie_delay")(0);
    ASSERT_TRUE(RunUntil([&] { return form->WrongCredentialsPanel->GetVisible(); }));
}

// A stored token: only the "Logging in…" panel, never the login page, then
// the token's outcome.
void LoginTest::StoredTokenCase(const char* token, int32_t finalState, bool keyKept)
{
    storedToken_ = token;
    Hook<void (*)()>("cefstub_clear_event_log")();
    Start();
    EXPECT_EQ(State(), tasStarting);
    EXPECT_EQ(U8(login_->RefreshToken), token);
    // The window comes with the login's first turn unless the server has
    // accepted the token before it: then there is nothing to show.
    ASSERT_TRUE(RunUntil([&] { return Form() != nullptr || State() == tasAuthorized; })) << State();
    if (TLoginForm* form = Form()) {
        // The server may already have answered a refused token by now.
        if (State() == tasStarting) {
            EXPECT_TRUE(form->StateAuthorizingPanel->GetVisible());
            EXPECT_EQ(form->FocusedElement, form->StateAuthorizingPanel);
        }
        EXPECT_FALSE(form->StateNonePanel->GetVisible());
        EXPECT_EQ(U8(main_->UserName()), U8(GetI18NString(iAuthInProgress)));
    }
    ASSERT_TRUE(RunUntil([&] { return State() == finalState; })) << State();
    Step();
    if (finalState == tasWrongCredentials) {
        ASSERT_NE(Form(), nullptr);
        EXPECT_TRUE(Form()->WrongCredentialsPanel->GetVisible());
        EXPECT_FALSE(Form()->StateAuthorizingPanel->GetVisible());
    }
    EXPECT_EQ(Occurrences(EventLog(), "/quarrow/login/"), 0) << "the login page never loads";
    EXPECT_EQ(!StoredKey(u"").empty(), keyKept);
    if (keyKept) {
        EXPECT_EQ(U8(TConfig::DecodeStoredValue(Utf8ToStr(StoredKey(u"")))), "rt-auth");
    }
}

TEST_F(LoginTest, StoredTokenLogsInWithoutTheLoginPage)
{
    StoredTokenCase("chain-ok", tasAuthorized, true);
}

TEST_F(LoginTest, StoredTokenThatIsRefusedIsDeleted)
{
    StoredTokenCase("e6", tasWrongCredentials, false);
}

TEST_F(LoginTest, StageModeKeepsTheTokenUnderItsOwnKey)
{
    storedToken_ = "rt-stage";
    stage_ = true;
    Start();
    EXPECT_EQ(State(), tasStarting);
    EXPECT_EQ(U8(login_->RefreshToken), "rt-stage");
    EXPECT_EQ(StoredKey(u""), "");
    EXPECT_NE(StoredKey(u"S"), "");
    login_->StoreRefreshToken({});
    EXPECT_EQ(StoredKey(u"S"), "");
}

TEST_F(LoginTest, NetworkErrorsCountDownRetryAndClosingEndsTheProgram)
{
    storedToken_ = "neterr";
    Start();
    ASSERT_TRUE(RunUntil([&] { return State() == tasNetworkError && Form(); }));
    Step();
    // The test gives the seconds itself.
    login_->RetryTimer->SetEnabled(false);
    TLoginForm* form = Form();
    EXPECT_TRUE(form->StateNetworkErrorPanel->GetVisible());
    EXPECT_EQ(login_->RetryCount, 1);
    const UnicodeString retry = GetI18NString(iRetry);
    EXPECT_EQ(form->NetworkErrorRetryButton->Caption, retry + u" (3)");
    login_->OnRetryTimer(nullptr);
    EXPECT_EQ(form->NetworkErrorRetryButton->Caption, retry + u" (2)");
    login_->OnRetryTimer(nullptr);
    EXPECT_EQ(form->NetworkErrorRetryButton->Caption, retry + u" (1)");
    const int tokenCalls = Occurrences(ServerRequests("/oauth/token"), "refresh_token=neterr");
    // At 0 the window retries by itself: the token is asked again.
    login_->OnRetryTimer(nullptr);
    EXPECT_EQ(State(), tasStarting);
    ASSERT_TRUE(RunUntil([&] { return State() == tasNetworkError && login_->RetryCount == 2; }));
    login_->RetryTimer->SetEnabled(false);
    EXPECT_EQ(Occurrences(ServerRequests("/oauth/token"), "refresh_token=neterr"), tokenCalls + 1);
    EXPECT_EQ(login_->RetryDelay, 3);

    // The caption's close button does nothing here; closing the window does.
    EXPECT_TRUE(form->HandleCloseButton());
    EXPECT_EQ(login_->LoginForm, form);
    EXPECT_FALSE(app_->Terminated());
    form->Close(3);
    EXPECT_EQ(CountLogLines("Login form close in non authorized state, finishing app"), 1);
    EXPECT_TRUE(app_->Terminated());
}

// The platform requires a newer client (state 8): nothing more can happen
// in this program, so the window says so and lets the user leave, which
// ends the program.
void LoginTest::NewerClientRequiredCase(bool captionButton)
{
    Start();
    ASSERT_TRUE(WindowReady());
    login_->AuthState->Reset(tasNewVersion, 0, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return Form()->NewVersionPanel->GetVisible(); }));
    TLoginForm* form = Form();
    for (TPanel* other : {form->StateNonePanel, form->StateAuthorizingPanel, form->StateNetworkErrorPanel,
                          form->WrongCredentialsPanel})
        EXPECT_FALSE(other->GetVisible()) << U8(other->Name);
    EXPECT_EQ(form->NewVersionLabel->GetDisplayText(), GetI18NString(iAuthNetworkError));
    EXPECT_TRUE(form->NewVersionLabel->GetVisible());
    EXPECT_EQ(form->NewVersionCloseButton->Caption, GetI18NString(iClose));
    EXPECT_EQ(form->FocusedElement, form->NewVersionCloseButton);
    EXPECT_FALSE(app_->Terminated());
    if (captionButton) {
        EXPECT_TRUE(form->HandleCloseButton());
    } else {
        form->NewVersionCloseButton->Click();
    }
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(CountLogLines("Login form close in non authorized state, finishing app"), 1);
    EXPECT_TRUE(app_->Terminated());
}

TEST_F(LoginTest, NewerClientRequiredShowsItsPanelAndTheCaptionsCloseButtonEndsTheProgram)
{
    NewerClientRequiredCase(true);
}

TEST_F(LoginTest, NewerClientRequiredPanelsCloseButtonEndsTheProgram)
{
    NewerClientRequiredCase(false);
}

TEST_F(LoginTest, RetryLadderAndTheStatesThatResetTheCount)
{
    Start();
    const struct
    {
        int32_t state, countBefore, countAfter, delay;
    } cases[] = {
        {tasNetworkError, 0, 1, 3}, {tasNetworkError, 18, 19, 1200}, {tasNetworkError, 40, 41, 1200},
        {tasNone, 7, 0, -1},        {tasAuthorized, 7, 0, -1},       {tasWrongCredentials, 7, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state * 100 + c.countBefore);
        login_->RetryCount = c.countBefore;
        login_->RetryDelay = -1;
        login_->AuthState->SetState(c.state, 0, 0, 0);
        login_->OnAuthStateChanged();
        EXPECT_EQ(login_->RetryCount, c.countAfter);
        EXPECT_EQ(login_->RetryDelay, c.delay);
        EXPECT_EQ(login_->RetryTimer->Enabled(), c.state == tasNetworkError);
    }
}

TEST_F(LoginTest, NoCredentialReturnsToTheLoginPage)
{
    Start();
    ASSERT_TRUE(WindowReady());
    login_->AuthState->Reset(tasStarting, 0, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return State() == tasNone && Form()->StateNonePanel->GetVisible(); }));
    EXPECT_EQ(Form()->WebControl->MainFrameUrl, Form()->LoginPageUrl);
    EXPECT_EQ(CountLogLines("Unable to start authorizing"), 0);
}

TEST_F(LoginTest, AuthCodeNeedsTheWindowsStateAndLogsIn)
{
    Start();
    ASSERT_TRUE(WindowReady());
    const UnicodeString pageState = login_->LoginPageState;
    ASSERT_EQ(pageState.size(), 32u);

    // Refusals: another login in progress, no state, a state of another
    // (or an earlier) window.
    login_->AuthState->SetState(tasWrongCredentials, 0, 0, 0);
    login_->StartWithAuthCode(1, u"chain-ok", pageState, false, {});
    EXPECT_EQ(CountLogLines("TLogin Wrong start auth code state"), 1);
    login_->AuthState->SetState(tasNone, 0, 0, 0);
    const struct
    {
        int32_t source;
        UnicodeString state;
        int32_t event;
        std::string line;
    } refusals[] = {
        {1, u"", kStatAuthCodeNoState, "Empty login state"},
        {0, u"0123456789ABCDEF0123456789ABCDEF", kStatAuthCodeWrongState, "Unequal login state"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.line);
        login_->StartWithAuthCode(r.source, u"chain-ok", r.state, false, {});
        ASSERT_EQ(Events(r.event).size(), 1u);
        EXPECT_EQ(Events(r.event)[0].Tags[0], static_cast<uint64_t>(r.source));
        EXPECT_EQ(CountLogLines(r.line), 1);
        EXPECT_EQ(State(), tasNone);
    }
    login_->GetLoginPageState();
    login_->StartWithAuthCode(1, u"chain-ok", pageState, false, {});
    EXPECT_EQ(Events(kStatAuthCodeWrongState).size(), 2u) << "a code for an earlier window";
    // The refusal's line shows that the states differ, neither state.
    const std::string log = ReadWholeFile(ConfigDir() + "main.log");
    int wrongStateLines = 0;
    for (size_t at = log.find("Unequal login state"); at != std::string::npos;
         at = log.find("Unequal login state", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(line.find(U8(pageState)), std::string::npos) << line;
        EXPECT_EQ(line.find(U8(login_->LoginPageState)), std::string::npos) << line;
        EXPECT_EQ(line.find("0123456789ABCDEF"), std::string::npos) << line;
        ++wrongStateLines;
    }
    EXPECT_EQ(wrongStateLines, 2);

    // Accepted: the exchange, the refresh and the cookie chain.
    login_->StartWithAuthCode(0, u"chain-ok", login_->LoginPageState, true, u"https://origin.test");
    EXPECT_EQ(State(), tasStarting);
    EXPECT_EQ(CountLogLines("TLogin \"Remigrate\" mode unsupported"), 1);
    const std::vector<TRecordedStatEvent> arrived = Events(kStatAuthCodeArrived);
    ASSERT_EQ(arrived.size(), 5u);
    EXPECT_EQ(arrived.back().Tags[0], 0u);
    EXPECT_EQ(arrived.back().Tags[2], 1u);
    EXPECT_EQ(U8(arrived.back().Text), "https://origin.test");
    EXPECT_EQ(arrived.front().Tags[2], 0u);
    ASSERT_TRUE(RunUntil([&] { return State() == tasAuthorized; }))
        << ReadWholeFile(ConfigDir() + "main.log");
    EXPECT_NE(ServerRequests("/oauthext/api/v3/pub/oauth2/token").find("chain-ok"), std::string::npos);
    EXPECT_NE(ServerRequests("refresh_token=chain-ok"), "");
    EXPECT_EQ(U8(TConfig::DecodeStoredValue(Utf8ToStr(StoredKey(u"")))), "rt-auth");
}

TEST_F(LoginTest, FinishedAddressesAndTheWrongCredentialsPanel)
{
    Start();
    ASSERT_TRUE(WindowReady());
    TLoginForm* form = Form();
    // The caption's close button reloads the page in state 0.
    ASSERT_TRUE(RunUntil([&] { return Occurrences(EventLog(), "quarrow/login/?lang=") > 0; }));
    Hook<void (*)()>("cefstub_clear_event_log")();
    EXPECT_TRUE(form->HandleCloseButton());
    ASSERT_TRUE(RunUntil([&] { return Occurrences(EventLog(), "quarrow/login/?lang=") > 0; }))
        << "the login page loads again";
    EXPECT_EQ(form->ModalResult, 0);

    // "not_found": wrong credentials; Continue goes back to the login page.
    EXPECT_TRUE(form->OnLoginPageUrl(u"https://" + ApiHost() + u"/quarrow/login_finished/?not_found=1"));
    ASSERT_TRUE(RunUntil([&] { return form->WrongCredentialsPanel->GetVisible(); }));
    EXPECT_EQ(CountLogLines("\"Not found\" mode unsupported"), 1);
    EXPECT_EQ(State(), tasWrongCredentials);
    form->WrongCredentialsContinue->Click();
    ASSERT_TRUE(RunUntil([&] { return form->StateNonePanel->GetVisible(); }));
    EXPECT_EQ(State(), tasNone);
    EXPECT_FALSE(form->LoginFinishedHandled);
    EXPECT_FALSE(form->OnLoginPageUrl(u"https://other.test/quarrow/login_finished/"));
}

TEST_F(LoginTest, AuthorizedStateRefreshesTheTokenAndChecksTheTerms)
{
    storedToken_ = "chain-ok";
    browserOnMainThread_ = true;
    Start();
    ASSERT_TRUE(RunUntil([&] { return State() == tasAuthorized && !login_->LoginForm; }))
        << State() << " " << (login_->LoginForm != nullptr) << ReadWholeFile(ConfigDir() + "main.log");
    const auto shown = [&] {
        return std::count(recorder_->Calls.begin(), recorder_->Calls.end(), "show gdpr");
    };
    ASSERT_TRUE(RunUntil([&] { return shown() > 0; })) << "the terms are not accepted";
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(shown(), 1) << "once";

    // The access token runs out: it is refreshed, the user stays signed in.
    const std::string token = "chain-" + UniqueHoldId("lt");
    login_->RefreshToken = Utf8ToStr(token);
    ClockAt(7300 * 1000);
    ASSERT_TRUE(RunUntil([&] { return !ServerRequests("refresh_token=" + token).empty(); }));
    ASSERT_TRUE(RunUntil([&] { return CountLogLines("Already authorize - no need to sdc login") == 1; }));
    EXPECT_EQ(State(), tasAuthorized);

    // The re-authorization period ends the session.
    login_->AuthState->SetReauthPeriod(100);
    ClockAt(8000 * 1000);
    ASSERT_TRUE(RunUntil([&] { return State() == tasNone && Form(); }));
    EXPECT_EQ(recorder_->Calls.back(), "close gdpr");
}

TEST_F(LoginTest, AnswerHandlers)
{
    Start();
    // The plan: the answer, a new user, the debug plans (the last set wins).
    const struct
    {
        const char16_t* flags;
        const char16_t* error;
        bool newUser;
        const char16_t* plan;
        int64_t balance, expiration;
    } plans[] = {
        {u"", u"", false, u"p", 30, 1700000000},
        {u"", u"User not found", true, u"", -1, 0},
        {u"21", u"", false, u"Basic", 845, 1630000000},
        {u"22", u"", false, u"Lite", 745, 1640000000},
        {u"21;23", u"", false, u"Ultimate", 145, 1650000000},
        {u"21;22", u"User not found", true, u"Lite", 745, 1640000000},
    };
    for (const auto& p : plans) {
        SCOPED_TRACE(U8(p.flags) + "/" + U8(p.error));
        GlobalConfig->SetDebugMode(p.flags);
        login_->CloudInfo.ExpirationDate = 0;
        login_->OnCloudInfo(true, p.error, u"s", u"f", u"p", 100, 30, 1700000000);
        EXPECT_EQ(login_->CloudInfo.IsNewUser, p.newUser);
        EXPECT_EQ(U8(login_->CloudInfo.PlanName), U8(p.plan));
        EXPECT_EQ(login_->CloudInfo.MinutesBalance, p.balance);
        EXPECT_EQ(login_->CloudInfo.ExpirationDate, p.expiration);
    }
    GlobalConfig->SetDebugMode(u"");

    // The download ticket: stored attribution, the show command once
    // authorized, the visitor cookies; the ticket shows as stars.
    GlobalConfig->SetDownloadTicket(u"dt-secret-42");
    TDownloadTicketAnswer answer;
    answer.FileName = u"QuarrowShowcase_0_42.dmg";
    answer.AmcLang = u"en";
    answer.AdId = u"ad-7";
    answer.VID = u"vid-1";
    login_->OnDownloadTicket(true, answer);
    EXPECT_TRUE(GlobalConfig->DownloadTicket().empty());
    EXPECT_EQ(U8(GlobalConfig->AdClient()->GetAdId()), "ad-7");
    EXPECT_EQ(CountLogLines("DownloadTicket=************ -> FileName=QuarrowShowcase_0_42.dmg AmcLang=en "
                            "Name=QuarrowShowcase GameId=0.42"),
              1);
    EXPECT_EQ(CountLogLines("dt-secret-42"), 0);
    // A ticket inside the installer's name is starred as well.
    TDownloadTicketAnswer named;
    named.FileName = u"/tmp/QuarrowShowcase_Ab3dEf0123456789Gh3jKl0123456789.dmg";
    login_->OnDownloadTicket(false, named);
    EXPECT_EQ(CountLogLines("DownloadTicket= -> FileName=/tmp/QuarrowShowcase_" + std::string(32, '*') +
                            ".dmg AmcLang= Name=QuarrowShowcase GameId=0"),
              1)
        << ReadWholeFile(ConfigDir() + "main.log");
    EXPECT_EQ(CountLogLines("Ab3dEf0123456789Gh3jKl0123456789"), 0);
    std::vector<std::string> queued;
    Application->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
        if (auto* command = dynamic_cast<TAuthorizedDelayedProcessCommandEvent*>(event))
            queued.push_back(U8(command->Command) + " " + std::to_string(command->Number));
        if (dynamic_cast<TAdCookieThreadEvent*>(event))
            queued.push_back("ad cookies");
    });
    EXPECT_EQ(queued, (std::vector<std::string>{"orvelplay://show/0.42 8", "ad cookies"}));

    // Portal answers open only what was asked for and what the policy
    // allows.
    login_->OnPortal(0, 0, u"https://page.test/a", u"https://allowed.test/next");
    login_->PendingPortalUrl = u"https://x.test/";
    login_->OnPortal(0, 0, u"https://page.test/a", u"https://allowed.test/next");
    EXPECT_TRUE(login_->PendingPortalUrl.empty());
    login_->PendingPortalUrl = u"https://x.test/";
    login_->OnPortal(1, 0, u"evil://x.test/", u"");
    EXPECT_TRUE(login_->PendingPortalUrl.empty());
    login_->PendingPortalUrl = u"https://x.test/";
    login_->OnPortal(1, 5, u"https://page.test/fallback", u"https://allowed.test/ignored");
    ASSERT_TRUE(RunUntil([&] { return OpenedUrls().size() >= 2; }));
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(OpenedUrls(),
              (std::vector<std::string>{"https://allowed.test/next", "https://page.test/fallback"}));

    // One portal call at a time.
    const std::string unique = UniqueHoldId("portal");
    login_->OpenPortalUrl(Utf8ToStr("https://first.test/" + unique));
    login_->OpenPortalUrl(Utf8ToStr("https://second.test/" + unique));
    EXPECT_EQ(U8(login_->PendingPortalUrl), "https://first.test/" + unique);
    ASSERT_TRUE(RunUntil([&] { return login_->PendingPortalUrl.empty(); }));
    EXPECT_NE(ServerRequests("first.test/" + unique), "");
    EXPECT_EQ(ServerRequests("second.test/" + unique), "");

    // Shards and game logins of games the controller does not know.
    login_->OnShards(0, 5, TGameId{42, 0}, nullptr);
    EXPECT_EQ(CountLogLines("TLogin OnShards error: 5"), 1);
    EXPECT_EQ(recorder_->Calls.back(), "shards 0 0.42");
    TAutoAuthData data;
    login_->OnGameLogin(0, 0, TGameId{0, 999}, data, 200);
    EXPECT_EQ(GamesController()->Games()->FindGame(TGameId{0, 999}), nullptr);
}

TEST_F(LoginTest, ApplicationAsksThePlanAfterACloudRunAndOpensPortalUrlsSignedIn)
{
    Start();
    // Not before 120 s after the stamp; a refused call keeps it. The local
    // clock set back an hour after the stamp does not delay the call.
    const int before = Occurrences(ServerRequests("hint=CloudInfo"), "tolva.php");
    ClockAt(1000);
    app_->MarkCloudStateChanged();
    const int64_t marked = app_->CloudStateChangedAt();
    SetWallClockByMs(-3600000);
    ClockAt(1000 + 119999);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(app_->CloudStateChangedAt(), marked);
    ASSERT_TRUE(login_->RequestCloudInfo());
    ClockAt(1000 + 120000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(app_->CloudStateChangedAt(), marked) << "a CloudInfo call is in flight";
    ASSERT_TRUE(PumpClient(client_, [&] { return !client_->AnyMethodInCall(true); }));
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(app_->CloudStateChangedAt(), 0);
    // At least: the server is shared with the tests running beside this one.
    ASSERT_TRUE(
        RunUntil([&] { return Occurrences(ServerRequests("hint=CloudInfo"), "tolva.php") >= before + 2; }));

    // Every statistics event with a tracker name is also queued for the
    // tracker.
    const int32_t queued = login_->PortalClient->TrackerQueue->Count();
    app_->SendStatEvent(2, ZeroGameId, 0, 0, 0, 0, 0, {});
    app_->SendStatEvent(3, ZeroGameId, 0, 0, 0, 0, 0, {});
    EXPECT_EQ(login_->PortalClient->TrackerQueue->Count(), queued + 1);

    // Once authorized, platform URLs open signed in.
    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    const UnicodeString platform = u"https://" + Domain() + u"/profile";
    EXPECT_TRUE(app_->OpenUrlChecked(platform));
    EXPECT_EQ(login_->PendingPortalUrl, platform);
    EXPECT_TRUE(OpenedUrls().empty());
}

// The Portal call hands the user's session to the address it carries: a
// portal link of any other host, or any while nobody is signed in, opens in
// the desktop's browser as the web address it names, and the platform's
// server hears nothing of it. The commands reach it as a page or a second
// copy sends them.
TEST_F(LoginTest, PortalLinksAreOpenedSignedInOnlyForPlatformPages)
{
    Start();
    const std::string domain = U8(Domain());
    struct Case
    {
        const char* what;
        // The command; "{u}" becomes the portal URL, percent-coded for
        // "demandbrowserform".
        std::string command;
        int32_t source;
        std::string portalUrl; // "{id}": the case's unique part
        int32_t state;
        bool portal;
    };
    const Case cases[] = {
        {"foreign host", "orvelplay://demandbrowserform/?url={u}", csInterprocess,
         "portalhttps://evil.test/{id}", tasAuthorized, false},
        {"foreign host, http", "orvelplay://demandbrowserform/?url={u}", csBrowser,
         "portalhttp://evil.test/{id}", tasAuthorized, false},
        {"foreign host, external", "orvelplay://openexternalbrowser/{u}", csBrowser,
         "portalhttps://evil.test/{id}", tasAuthorized, false},
        {"platform name as user info", "orvelplay://openexternalbrowser/{u}", csBrowser,
         "portalhttps://" + domain + "@evil.test/{id}", tasAuthorized, false},
        {"backslash before the platform name as user info", "orvelplay://demandbrowserform/?url={u}",
         csInterprocess, "portalhttps://evil.test\\@" + domain + "/{id}", tasAuthorized, false},
        {"platform name inside a foreign host", "orvelplay://demandbrowserform/?url={u}", csDetector,
         "portalhttps://" + domain + ".evil.test/{id}", tasAuthorized, false},
        {"platform host, signed out", "orvelplay://demandbrowserform/?url={u}", csInterprocess,
         "portalhttps://" + domain + "/{id}", tasNone, false},
        {"platform host, signed in", "orvelplay://demandbrowserform/?url={u}", csInterprocess,
         "portalhttps://" + domain + "/{id}", tasAuthorized, true},
        {"platform host, signed in, external", "orvelplay://openexternalbrowser/{u}", csBrowser,
         "portalhttps://www." + domain + "/{id}", tasAuthorized, true},
    };
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = UniqueHoldId("portal");
        const std::string portalUrl = replace(c.portalUrl, "{id}", id);
        const bool wrapped = c.command.find("?url=") != std::string::npos;
        const std::string command =
            replace(c.command, "{u}", wrapped ? U8(UrlEncodeW(Utf8ToStr(portalUrl))) : portalUrl);
        login_->AuthState->SetState(c.state, 0, 0, 0);
        OpenedUrls().clear();
        const std::string web = portalUrl.substr(6);

        app_->ProcessCommand(Utf8ToStr(command), c.source);
        if (c.portal) {
            ASSERT_TRUE(RunUntil([&] { return ServerRequests(id) != ""; })) << command;
            EXPECT_NE(ServerRequestsWith("Url=\"" + web + "\""), "") << "the call carries the web address";
            EXPECT_EQ(ServerRequestsWith(portalUrl), "") << "never the made-up scheme";
            ASSERT_TRUE(RunUntil([&] { return login_->PendingPortalUrl.empty(); }));
            EXPECT_TRUE(OpenedUrls().empty());
        } else {
            ASSERT_TRUE(RunUntil([&] { return !OpenedUrls().empty(); })) << command;
            EXPECT_EQ(OpenedUrls(), std::vector<std::string>{web});
            EXPECT_TRUE(login_->PendingPortalUrl.empty());
            for (int i = 0; i < 20; ++i)
                Step();
            EXPECT_EQ(ServerRequests(id), "");
        }
    }
}

// The made-up scheme's prefix is compared with its letter case: a link
// beginning "Portalhttps://" is no portal link, so no Portal call hands the
// session to it even for a platform page while signed in. Opened directly,
// the desktop gets it as it stands; as a page's command, the URL policy
// refuses its unknown scheme.
TEST_F(LoginTest, ACapitalisedPortalPrefixMakesNoPortalCall)
{
    Start();
    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    const std::string id = UniqueHoldId("portal");
    const std::string url = "Portalhttps://" + U8(Domain()) + "/" + id;
    OpenedUrls().clear();
    EXPECT_TRUE(app_->OpenUrlNow(Utf8ToStr(url)));
    EXPECT_EQ(OpenedUrls(), std::vector<std::string>{url});
    OpenedUrls().clear();
    app_->ProcessCommand(Utf8ToStr("orvelplay://openexternalbrowser/" + url), csBrowser);
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_TRUE(OpenedUrls().empty());
    EXPECT_TRUE(login_->PendingPortalUrl.empty());
    EXPECT_EQ(ServerRequests(id), "");
    // The same link in lower case is one, as the table above shows.
    app_->OpenUrlNow(Utf8ToStr("portalhttps://" + U8(Domain()) + "/" + id));
    ASSERT_TRUE(RunUntil([&] { return ServerRequests(id) != ""; }));
}

TEST_F(LoginTest, ArcTurnsAQuarterIn500Ms)
{
    StartApplication();
    TDialogForm* form = New<TDialogForm>(siMainFormLinux, nullptr).release();
    const TPoint size{300, 300};
    form->SetWindowPlacement(nullptr, &size);
    form->ApplyDPI(96, false);
    auto* arc = New<TCircleWaitingAnimation>(form).release();
    arc->SetBounds(TRect{100, 100, 184, 184});
    form->ShowNormal();
    // The pixel on the arc's circle at the angle.
    const double radius = 84 / 2.0 - 3 - 1;
    auto at = [&](double angle) {
        const int x = static_cast<int>(std::lround(142 + radius * std::cos(angle)));
        const int y = static_cast<int>(std::lround(142 + radius * std::sin(angle)));
        form->Invalidate();
        form->UpdateWindow();
        return form->Buffer->GetPixel(x, y);
    };
    // The largest channel difference of two pixels.
    const auto distance = [](TBGRAColor a, TBGRAColor b) {
        int most = 0;
        for (int shift = 0; shift < 32; shift += 8)
            most = std::max(
                most, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
        return most;
    };
    const int64_t t = 5300;
    ClockAt(t);
    const double start = TCircleWaitingAnimation::StartAngle(ProcessClockMs());
    const double brightEnd = start + 170 * std::numbers::pi / 180;
    const double quarter = std::numbers::pi / 2;
    const TBGRAColor bright = at(brightEnd);
    const TBGRAColor ahead = at(brightEnd + quarter);
    const TBGRAColor background = at(start - quarter);
    ClockAt(t + 500);
    const TBGRAColor laterBright = at(brightEnd + quarter);
    const TBGRAColor laterBehind = at(brightEnd);
    EXPECT_GT(distance(bright, background), 20) << "the bright end is drawn";
    EXPECT_LT(distance(ahead, background), 4) << "nothing a quarter turn ahead of it";
    EXPECT_LT(distance(laterBright, bright), 8) << "500 ms later the bright end is a quarter turn further";
    EXPECT_GT(distance(laterBehind, bright), 8) << "where it was the arc is fainter";
    form->Release();
}

TEST_F(LoginTest, ADemoGameCountsForItsParentInTheTracker)
{
    InitGameAttributeTables();
    Start();
    auto* demo = dynamic_cast<TShowcaseGame*>(GamesController()->GetGame(TGameId{50, 0}));
    ASSERT_NE(demo, nullptr);
    const std::string xml = "<Game><GameItem RelationshipKind=\"demo\" Parent=\"0.51\"/></Game>";
    DescribeGameFromXml(demo, xml, 0);
    ASSERT_TRUE(demo->IsKindFlag7());
    TList* queue = login_->PortalClient->TrackerQueue.get();
    const int32_t before = queue->Count();
    demo->SendStatEvent(5, 0, 0, 0, 0, 0, {});
    ASSERT_EQ(queue->Count(), before + 2);
    EXPECT_EQ(static_cast<TQuillonEvent*>(queue->Get(before))->GameId, (TGameId{50, 0}));
    EXPECT_EQ(static_cast<TQuillonEvent*>(queue->Get(before + 1))->GameId, (TGameId{51, 0}));
    EXPECT_EQ(U8(static_cast<TQuillonEvent*>(queue->Get(before + 1))->Name), "GameRun_Demo");
    FreeGameAttributeTables();
}
