// The launcher's browser set-up against the browser-library stand-in in the
// "Chrome" folder beside the test program: the clean-up pass, the message
// loop choice, a refused start, the ad cookies and the cookie-write failure.
#include "AppFixture.h"
#include "StandInHooks.h"

#include "app/ChromeUtil.h"
#include "base/formats/IniFiles.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "browser/CEFAPI.h"
#include "browser/CEFCookies.h"
#include "browser/CEFTasks.h"
#include "browser/CEFUtil.h"
#include "services/Config.h"
#include "services/TolvaConfig.h"

#include <dlfcn.h>
#include <filesystem>

using namespace qs_test;

namespace {

bool IsEmptyFolder(const std::string& folder)
{
    return std::filesystem::is_directory(folder) && std::filesystem::is_empty(folder);
}

class ChromeSetupTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_NE(StandIn(), nullptr) << ::dlerror();
        Hook<void (*)(int)>("cefstub_set_fail_initialize")(0);
        Hook<void (*)(int, int)>("cefstub_set_cookie_knobs")(0, 0);
        Hook<void (*)(int)>("cefstub_set_cookie_delay")(0);
        Hook<void (*)()>("cefstub_clear_cookies")();
        StartApplication();
        cache_ = StrToUtf8(GetChromeCacheDir());
        user_ = StrToUtf8(GetChromeUserDataDir());
        log_ = StrToUtf8(GetChromeLogFile());
    }
    void TearDown() override
    {
        ShutdownChrome();
        AppFixture::TearDown();
    }

    TUnicodeIniFile* Ini() { return GlobalConfig->IniFile(); }
    // A file in the cache, one in the user data and a log of the text.
    void Populate(const std::string& logText)
    {
        WriteAll(cache_ + "/Cache/data_1", "cached");
        WriteAll(user_ + "/Default/Preferences", "{}");
        WriteAll(log_, "[start]\n" + logText);
    }
    bool CacheKept() { return std::filesystem::exists(cache_ + "/Cache/data_1"); }
    bool UserDataKept() { return std::filesystem::exists(user_ + "/Default/Preferences"); }
    bool LogKept() { return ReadWholeFile(log_).find("[start]") != std::string::npos; }
    void SetCookie(const char* name, const char* value)
    {
        TCookieData cookie;
        cookie.Name = name;
        cookie.Value = value;
        SetCefCookie(PlatformUrl(), cookie, false);
    }
    static UnicodeString PlatformUrl() { return u"https://" + GlobalConfig->TolvaConfig()->GetDomain(); }

    std::string cache_;
    std::string user_;
    std::string log_;
};

} // namespace

TEST_F(ChromeSetupTest, CleanUpPassBeforeTheStart)
{
    struct Case
    {
        const char* what;
        bool cleanup;
        int32_t cacheVersion; // -1: unset
        bool diskError;
        const char* logText;
        bool cacheKept;
        bool logKept;
    };
    const Case cases[] = {
        {"first start", true, -1, false, "", false, false},
        {"clean-up off", false, -1, false, "", true, true},
        {"cache error in the log", true, 1, false, "[x] Unable to move the cache: 5\n", false, false},
        {"nothing to clear", true, 1, false, "", true, false},
        {"disk error last run", true, 1, true, "", false, false},
        {"disk error with clean-up off", false, 1, true, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ini()->WriteBool(u"Chrome", u"Cleanup", c.cleanup);
        if (c.cacheVersion >= 0)
            Ini()->WriteInteger(u"Chrome", u"CacheVersion", c.cacheVersion);
        else
            Ini()->DeleteKey(u"Chrome", u"CacheVersion");
        GlobalConfig->Chrome()->SetDiskError(c.diskError);
        Populate(c.logText);
        ASSERT_TRUE(InitChrome());
        EXPECT_NE(ChromeController(), nullptr);
        EXPECT_EQ(CacheKept(), c.cacheKept);
        EXPECT_TRUE(UserDataKept());
        EXPECT_EQ(LogKept(), c.logKept);
        if (!c.cacheKept) {
            EXPECT_TRUE(IsEmptyFolder(cache_));
        }
        EXPECT_FALSE(GlobalConfig->Chrome()->GetDiskError());
        EXPECT_EQ(GlobalConfig->Chrome()->GetCacheVersion(), c.cleanup ? 1 : std::max(c.cacheVersion, 0));
        EXPECT_EQ(CountLogLines("Clear chrome cache") > 0, !c.cacheKept);
        ShutdownChrome();
        EXPECT_EQ(ChromeController(), nullptr);
        EXPECT_FALSE(CefLoaded());
        WriteAll(ConfigDir() + "main.log", "");
    }
}

TEST_F(ChromeSetupTest, OldCacheFolderGoesAndLinksAreNotFollowed)
{
    const std::string outside = AppTestHome() + "/outside-chrome";
    WriteAll(outside + "/keep.txt", "keep");
    WriteAll(ConfigDir() + "Cache/old/entry", "old");
    Populate("");
    std::filesystem::create_directory_symlink(outside, cache_ + "/link");
    ASSERT_TRUE(InitChrome());
    EXPECT_FALSE(std::filesystem::exists(ConfigDir() + "Cache"));
    EXPECT_TRUE(IsEmptyFolder(cache_));
    EXPECT_EQ(ReadWholeFile(outside + "/keep.txt"), "keep");
}

TEST_F(ChromeSetupTest, MessageLoopFollowsMultiThread)
{
    for (int32_t multiThread : {0, 1}) {
        SCOPED_TRACE(multiThread);
        Ini()->WriteInteger(u"Chrome", u"MultiThread", multiThread);
        ASSERT_TRUE(InitChrome());
        TChromeExternalMessagePump* pump = ChromeExternalMessagePump.load();
        EXPECT_EQ(pump != nullptr, multiThread == 0);
        const int32_t before = CEFPendingWork();
        TIntf<TChromeBrowserProcessHandler> handler = NewIntf<TChromeBrowserProcessHandler>();
        handler->OnScheduleMessagePumpWork(5);
        EXPECT_EQ(CEFPendingWork(), before + (multiThread == 0 ? 0 : 1));
        ShutdownChrome();
        EXPECT_EQ(ChromeExternalMessagePump.load(), nullptr);
    }
}

TEST_F(ChromeSetupTest, RefusedStartAfterCleanUpEmptiesBothFolders)
{
    Hook<void (*)(int)>("cefstub_set_fail_initialize")(1);
    Populate("");
    EXPECT_FALSE(InitChrome());
    Hook<void (*)(int)>("cefstub_set_fail_initialize")(0);
    EXPECT_EQ(ChromeController(), nullptr);
    EXPECT_TRUE(IsEmptyFolder(cache_));
    EXPECT_TRUE(IsEmptyFolder(user_));
    EXPECT_EQ(CountLogLines("Unable to init chrome"), 1);
    EXPECT_EQ(CountLogLines("Clear chrome user data"), 1);
}

TEST_F(ChromeSetupTest, AdCookiesAreSyncedOnTheSlowTickEvery30Seconds)
{
    StartServices();
    ASSERT_TRUE(InitChrome());
    TBaseAdClient* ads = GlobalConfig->AdClient();
    // Missing cookies give empty values.
    ads->SetVID(u"stale");
    ads->SetVornLvid(u"stale");
    SetCookie("VID", "v1");
    ClockAt(1000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v1");
    EXPECT_EQ(ads->VornLvid(), u"");
    SetCookie("VID", "v2");
    SetCookie("vorn_lvid", "lv");
    ClockAt(1000 + 29999);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v1");
    ClockAt(1000 + 30000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v2");
    EXPECT_EQ(ads->VornLvid(), u"lv");
    EXPECT_EQ(GetCookieValue(PlatformUrl(), "vid"), u"v2");
    EXPECT_EQ(GetCookieValue(PlatformUrl(), "absent"), u"");
}

// The sync's period is a distance: the local clock set back an hour right
// after a sync (the end of summer time) does not stop the syncs for an
// hour, nor does setting it forward bring the next one sooner.
TEST_F(ChromeSetupTest, AdCookieSyncIgnoresTheLocalClockBeingSet)
{
    StartServices();
    ASSERT_TRUE(InitChrome());
    TBaseAdClient* ads = GlobalConfig->AdClient();
    SetCookie("VID", "v1");
    ClockAt(1000);
    app_->OnSlowTick(nullptr);
    ASSERT_EQ(ads->VID(), u"v1");
    SetCookie("VID", "v2");
    SetWallClockByMs(-3600000);
    ClockAt(1000 + TMainApplication::CookieSyncPeriod);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v2");
    SetCookie("VID", "v3");
    SetWallClockByMs(7200000);
    ClockAt(1000 + 2 * TMainApplication::CookieSyncPeriod - 1);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v2") << "not due yet";
    ClockAt(1000 + 2 * TMainApplication::CookieSyncPeriod);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v3");
}

// The slow tick is a main-loop timer, which the browser's loop work may
// dispatch; the cookie store cannot answer beneath it, so the sync waits for
// the next tick instead of freezing the window.
TEST_F(ChromeSetupTest, ASlowTickInsideTheBrowsersLoopWorkSyncsOnTheNextTick)
{
    StartServices();
    ASSERT_TRUE(InitChrome());
    TBaseAdClient* ads = GlobalConfig->AdClient();
    ads->SetVID(u"stale");
    SetCookie("VID", "v1");
    ClockAt(1000);
    struct TData
    {
        TMainApplication* App;
        bool Ran;
    } data{app_, false};
    auto task = NewIntf<TCEFNotifyEventTask>(
        [](TCefContainer*, void* p) {
            auto* d = static_cast<TData*>(p);
            d->App->OnSlowTick(nullptr);
            d->Ran = true;
        },
        CefContainer(), &data);
    ASSERT_EQ(cef_post_task(kCefUIThread, static_cast<cef_task_t*>(task->Wrap())), 1);
    ASSERT_TRUE(qs_test::WaitUntil([&] { return data.Ran; }, [] { DoCEFMessageLoopWork(); }));
    EXPECT_EQ(ads->VID(), u"stale");
    ClockAt(1000 + 2000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v1");
}

// A busy browser whose store does not answer in time: the sync asks again
// on the next slow tick, but after three unanswered ticks it waits its
// period, so a browser that never answers does not hold the window on
// every tick; a tick waits for one read only.
TEST_F(ChromeSetupTest, AdCookieSyncWithoutAnAnswerIsTriedOnThreeTicksThenWaitsItsPeriod)
{
    StartServices();
    ASSERT_TRUE(InitChrome());
    TBaseAdClient* ads = GlobalConfig->AdClient();
    ads->SetVID(u"stale");
    SetCookie("VID", "v1");
    app_->CookieSyncWaitMs = 20;
    Hook<void (*)(int)>("cefstub_set_cookie_delay")(400);
    const char* late = "Browser answer not received within 20 ms";
    for (int64_t tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        ClockAt(tick * 2000);
        app_->OnSlowTick(nullptr);
        EXPECT_EQ(CountLogLines(late), tick);
        EXPECT_EQ(ads->VID(), u"stale");
        EXPECT_EQ(app_->CookieSyncAt(), tick < 3 ? 0 : ProcessMonotonicMs());
    }
    ClockAt(8000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(CountLogLines(late), 3);
    // A browser that answers again: the tick after the period reads the
    // cookie (the wait leaves room for a loaded test machine; it ends with
    // the answer).
    Hook<void (*)(int)>("cefstub_set_cookie_delay")(0);
    app_->CookieSyncWaitMs = 5000;
    ClockAt(6000 + TMainApplication::CookieSyncPeriod);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(ads->VID(), u"v1");
    EXPECT_EQ(app_->CookieSyncAt(), ProcessMonotonicMs());
}

TEST_F(ChromeSetupTest, RefusedCookieWriteClearsTheCacheAtTheNextStart)
{
    Ini()->WriteInteger(u"Chrome", u"CacheVersion", 1);
    ASSERT_TRUE(InitChrome());
    Hook<void (*)(int, int)>("cefstub_set_cookie_knobs")(1, 0);
    SetCookie("VID", "a");
    SetCookie("VID", "b");
    Hook<void (*)(int, int)>("cefstub_set_cookie_knobs")(0, 0);
    EXPECT_TRUE(GlobalConfig->Chrome()->GetDiskError());
    EXPECT_EQ(CountLogLines("SetCookie error triggers clear cache"), 1);
    ShutdownChrome();

    Populate("");
    ASSERT_TRUE(InitChrome());
    EXPECT_FALSE(LogKept());
    EXPECT_FALSE(CacheKept());
    EXPECT_TRUE(UserDataKept());
    EXPECT_FALSE(GlobalConfig->Chrome()->GetDiskError());
}
