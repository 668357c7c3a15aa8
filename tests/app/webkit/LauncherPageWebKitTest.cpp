// The launcher's main window on a real page with the browser stand-in's
// WebKitGTK backend: the page, from the local test server behind a rewrite
// rule of main.ini, includes the launcher's page script from the platform
// domain (served by the window's own loader), asks for the window state and
// shows what its callbacks received; another page follows a protocol link.
#include "AppFixture.h"

#include "app/ChromeUtil.h"
#include "app/GameIconPanel.h"
#include "app/MainChromeControl.h"
#include "app/MainForm.h"
#include "app/MainResourceLoader.h"
#include "base/io/PathUtil.h"
#include "base/system/DynLoader.h"
#include "base/text/Utf.h"
#include "browser/CEFUtil.h"
#include "browser/ChromeControl.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace qs_test;

namespace {

// Where the test server's pages appear to the launcher.
constexpr char kPagesSite[] = "http://pages.orvel.invalid/";

class LauncherPageWebKit : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }
    std::string LeadingRewriteRules() override
    {
        return std::string(kPagesSite) + "=" + TestServer().Http("/page/") + "\n";
    }

    void SetUp() override
    {
        AppFixture::SetUp();
        StartApplication();
        // The web processes read the served addresses when they start: the
        // launcher loader's script addresses.
        TIntf<TMainResourceLoader> probe = NewIntf<TMainResourceLoader>(nullptr);
        TUnicodeStringDynArray urls;
        probe->GetScriptUrls(urls);
        std::string served;
        for (const UnicodeString& url : urls)
            served += (served.empty() ? "" : ";") + StrToUtf8(url);
        ASSERT_NE(served.find("http://orvel.invalid/js/qw.js"), std::string::npos) << served;
        setenv("CEFSTUB_BACKEND", "webkit", 1);
        setenv("CEFSTUB_WEBKIT_SERVED", served.c_str(), 1);
        // The launcher starts the library from the "Chrome" folder of its
        // program folder: here the build's, where the WebKit backend lies.
        const UnicodeString testProgram = GetExeFileName();
        SetExeFileName(
            Utf8ToStr(std::filesystem::path(QS_CEF_STANDIN_PATH).parent_path().parent_path().string() +
                      "/QuarrowShowcase"));
        const bool started = InitChrome();
        SetExeFileName(testProgram);
        ASSERT_TRUE(started);
    }
    void TearDown() override
    {
        if (window_) {
            app_->SetMainForm(nullptr);
            Free(window_);
            // The closed browser's view goes with a few turns of the loop.
            RunUntil([] { return true; });
        }
        StopApplication();
        AppFixture::TearDown();
        unsetenv("CEFSTUB_WEBKIT_SERVED");
        unsetenv("CEFSTUB_BACKEND");
    }

    // The main window shown, once its browser is made; nil when it is not.
    TMainChromeControl* ShowMainWindow()
    {
        window_ = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(window_);
        TMainChromeControl* browser = window_->Browser();
        if (!browser)
            return nullptr;
        window_->ShowNormal();
        return RunUntil([&] { return browser->ChromiumClient->Browser != nullptr; }) ? browser : nullptr;
    }

    // Keeps the main thread's work going until the condition holds; the
    // limit only ends a hang.
    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            CEFMainThreadFireEvents();
            app_->ProcessThreadEvents();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    TMainForm* window_ = nullptr;
};

// The stand-in's event log (page titles among it).
std::string StandInLog()
{
    auto log = reinterpret_cast<size_t (*)(char*, size_t)>(
        GetLibProc(CefContainer()->Handle(), "cefstub_event_log_json"));
    std::string json(log(nullptr, 0), '\0');
    log(json.data(), json.size() + 1);
    return json;
}

bool HasTitle(const std::string& title)
{
    return StandInLog().find("\"title\":\"" + title + "\"") != std::string::npos;
}

TEST_F(LauncherPageWebKit, PageScriptOfThePlatformDomainAnswersTheWindowStateToThePage)
{
    TMainChromeControl* browser = ShowMainWindow();
    ASSERT_NE(browser, nullptr);
    window_->Activate();
    ASSERT_TRUE(RunUntil([&] { return window_->Active; }));

    window_->NavigateMain(Utf8ToStr(std::string(kPagesSite) + "windowstate"));
    EXPECT_EQ(StrToUtf8(browser->MainFrameUrl), TestServer().Http("/page/windowstate"));
    // Both callbacks were queued before the answer came; the answer calls
    // the later one first, each with the visible, active window's codes.
    const std::string expected = "Window state: second 3,1; first 3,1";
    ASSERT_TRUE(RunUntil([&] { return HasTitle(expected) || HasTitle("No page script"); })) << StandInLog();
    EXPECT_TRUE(HasTitle(expected)) << StandInLog();

    // Hidden, the window answers the page of the next load as closed.
    window_->Hide();
    ASSERT_EQ(window_->FormState, fsHidden);
    window_->NavigateMain(Utf8ToStr(std::string(kPagesSite) + "windowstate"));
    EXPECT_TRUE(RunUntil([&] { return HasTitle("Window state: second 1,0; first 1,0"); })) << StandInLog();
    EXPECT_EQ(CountLogLines("Untrusted page command"), 0);
}

// A launcher page that sends itself to a protocol link has its command taken
// (it waits for the sign-in); the navigation ends without a load error, so no error panel shows.
TEST_F(LauncherPageWebKit, ATrustedPagesOwnProtocolLinkRunsOneCommand)
{
    TMainChromeControl* browser = ShowMainWindow();
    ASSERT_NE(browser, nullptr);

    window_->NavigateMain(Utf8ToStr(std::string(kPagesSite) + "protocollink"));
    // The command is taken and, since nobody is signed in, waits for the
    // sign-in instead of being dropped at the game's look-up.
    ASSERT_TRUE(RunUntil([&] { return HasTitle("Link followed"); })) << StandInLog();
    for (int i = 0; i < 50; ++i)
        RunUntil([] { return true; });
    EXPECT_EQ(CountLogLines("Trying to access game in authorized state"), 0);
    EXPECT_EQ(CountLogLines("Untrusted page command"), 0);
    EXPECT_FALSE(browser->ReconnectLabel()->GetVisible()) << "no error panel";
    EXPECT_FALSE(browser->ReconnectButton()->GetVisible());
    EXPECT_EQ(StrToUtf8(browser->MainFrameUrl), TestServer().Http("/page/protocollink"));
}

// The colours at points all over the page's area (away from the spinner in
// its middle) of the main window painted whole.
std::vector<TBGRAColor> PagePoints(TMainForm* window, TMainChromeControl* browser)
{
    window->Invalidate();
    window->UpdateWindow();
    const TRect r = browser->Bounds;
    std::vector<TBGRAColor> points;
    for (double fx : {0.05, 0.3, 0.7, 0.95})
        for (double fy : {0.05, 0.95})
            points.push_back(window->Buffer->GetPixel(r.Left + int32_t(fx * (r.Right - r.Left)),
                                                      r.Top + int32_t(fy * (r.Bottom - r.Top))));
    return points;
}

// How many main-frame load starts the stand-in told.
int LoadStarts()
{
    const std::string log = StandInLog();
    int n = 0;
    for (size_t at = log.find("\"on_load_start\""); at != std::string::npos;
         at = log.find("\"on_load_start\"", at + 1))
        ++n;
    return n;
}

// A page slow to paint never shows a blank light area in the dark window:
// before a page has painted the page's area shows the window's ground, and
// while the next page has not painted the cover shows, until the new page
// paints. The pages come from the local server: the first at once, the
// second with its head at once (the load is committed) and its body only
// when the test lets it go.
TEST_F(LauncherPageWebKit, ASlowPageNeverShowsABlankLightArea)
{
    TMainChromeControl* browser = ShowMainWindow();
    ASSERT_NE(browser, nullptr);

    std::string light;
    auto shows = [&](TBGRAColor colour, const char* stage) {
        bool all = true;
        for (TBGRAColor p : PagePoints(window_, browser)) {
            if (std::min({ColorByte(p, 0), ColorByte(p, 1), ColorByte(p, 2)}) >= 0xC0 && light.empty())
                light = std::string(stage) + ": " + std::to_string(p);
            all = all && (p & 0xFFFFFF) == colour;
        }
        return all;
    };
    const std::string first = UniqueHoldId("slowpage1"), second = UniqueHoldId("slowpage2");
    ReleaseHold(first);
    window_->NavigateMain(Utf8ToStr(TestServer().Http("/heldpage?id=" + first + "&colour=204060")));
    ASSERT_TRUE(RunUntil([&] { return shows(0x204060, "the first page"); })) << StandInLog();

    const int started = LoadStarts();
    window_->NavigateMain(Utf8ToStr(TestServer().Http("/heldpage?id=" + second + "&colour=306090")));
    // Committed with its head alone, the page has nothing to paint yet.
    ASSERT_TRUE(RunUntil([&] {
        shows(0, "before the commit");
        return LoadStarts() > started;
    })) << StandInLog();
    const TBGRAColor cover = browser->CoverColor() & 0xFFFFFF;
    int uncovered = 0;
    for (int i = 0; i < 200; ++i) {
        RunUntil([] { return true; });
        uncovered += shows(cover, "committed, the body held") ? 0 : 1;
    }
    EXPECT_EQ(uncovered, 0) << "of 200 turns, the cover stays";
    ReleaseHold(second);
    EXPECT_TRUE(RunUntil([&] { return shows(0x306090, "the body come"); })) << StandInLog();
    EXPECT_EQ(light, "") << "a light area showed";
}

// Once the cover has shown over a page, that page never shows again: the
// browser holds the page being left from the new page's load start until
// that page paints, and the cover waits for the new page's first frame. The
// pictures are taken at every turn of the loop, from before the click to a
// while after the new page came.
TEST_F(LauncherPageWebKit, ASlowPageNeverShowsThePageBeingLeftAgain)
{
    TMainChromeControl* browser = ShowMainWindow();
    ASSERT_NE(browser, nullptr);
    const TBGRAColor cover = browser->CoverColor() & 0xFFFFFF;
    // The pictures in order, each once: the old page, the cover, the new
    // page, anything else.
    std::string seen;
    auto look = [&] {
        char picture = '?';
        const std::vector<TBGRAColor> points = PagePoints(window_, browser);
        for (const auto& [colour, name] : {std::pair{TBGRAColor(0x204060), 'o'}, std::pair{cover, 'c'},
                                           std::pair{TBGRAColor(0x306090), 'n'}})
            if (std::all_of(points.begin(), points.end(),
                            [&](TBGRAColor p) { return (p & 0xFFFFFF) == colour; }))
                picture = name;
        if (seen.empty() || seen.back() != picture)
            seen += picture;
        return picture;
    };
    const std::string first = UniqueHoldId("leftpage1"), second = UniqueHoldId("leftpage2");
    ReleaseHold(first);
    window_->NavigateMain(Utf8ToStr(TestServer().Http("/heldpage?id=" + first + "&colour=204060")));
    ASSERT_TRUE(RunUntil([&] { return look() == 'o'; })) << StandInLog();
    seen = "o";

    const int started = LoadStarts();
    window_->NavigateMain(Utf8ToStr(TestServer().Http("/heldpage?id=" + second + "&colour=306090")));
    look();
    ASSERT_TRUE(RunUntil([&] {
        look();
        return LoadStarts() > started;
    })) << StandInLog();
    for (int i = 0; i < 200; ++i) {
        RunUntil([] { return true; });
        look();
    }
    ReleaseHold(second);
    EXPECT_TRUE(RunUntil([&] { return look() == 'n'; })) << StandInLog();
    for (int i = 0; i < 50; ++i) {
        RunUntil([] { return true; });
        look();
    }
    EXPECT_EQ(seen, "ocn") << "o: the page being left, c: the cover, n: the new page, ?: another picture";
}

} // namespace
