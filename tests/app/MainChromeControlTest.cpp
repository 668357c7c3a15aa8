// The launcher's browser element in a test form, on the browser-library
// stand-in beside the test program (its page registry, redirects and load
// errors; its own UI thread) with the process clock stepped by the test:
// the waiting cover and the error panel as painted, the scheduled reload,
// the context menu, the language header, protocol redirects, popups and the
// trust rule of page commands.
#include "AppFixture.h"
#include "StandInHooks.h"

#include "app/ChromeUtil.h"
#include "app/GameIconPanel.h"
#include "app/MainChromeControl.h"
#include "app/MainForm.h"
#include "base/containers/GameId.h"
#include "base/containers/Lists.h"
#include "base/formats/IniFiles.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClient.h"
#include "browser/CEFUtil.h"
#include "browser/CEFWrappers.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"
#include "services/TolvaConfig.h"
#include "tests/app/OpenedUrls.h"
#include "texts/I18N.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/dialogs/DialogForm.h"
#include "ui/widgets/panels/BackPanel.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <dlfcn.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

std::vector<std::string> StatEventsWithId(int32_t id)
{
    std::vector<std::string> found;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == id)
            found.push_back(std::to_string(e.Tags[0]) + " " + std::to_string(e.Tags[2]) + " " +
                            std::to_string(e.Tags[3]) + " " + StrToUtf8(e.Text));
    return found;
}

class MainChromeControlTest : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(ResetStandIn()) << ::dlerror();
        previousUriHandler_ = SetUriHandler(&RecordOpen);
        OpenedUrls().clear();
        StartApplication();
        ASSERT_TRUE(InitChrome());
        form_ = New<TDialogForm>(siMainFormLinux, nullptr).release();
        const TPoint size{800, 600};
        form_->SetWindowPlacement(nullptr, &size);
        form_->ApplyDPI(96, false);
        element_ = New<TMainChromeControl>(form_).release();
        element_->SetBounds(TRect{20, 60, 620, 460});
        form_->ShowNormal();
        ASSERT_TRUE(element_->CreateBrowser());
        ASSERT_TRUE(RunUntil([&] { return element_->ChromiumClient->Browser != nullptr; }));
        Hook<void (*)()>("cefstub_clear_event_log")();
    }
    void TearDown() override
    {
        // The forms close their browsers before the library ends with the
        // application.
        StopApplication();
        Hook<void (*)()>("cefstub_clear_pages")();
        SetUriHandler(previousUriHandler_);
        AppFixture::TearDown();
    }

    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            CEFMainThreadFireEvents();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Also the application's thread events (popups, menus, posted opens);
    // the protocol commands seen queued are kept in commands_.
    bool RunEventsUntil(const std::function<bool()>& condition)
    {
        return RunUntil([&] {
            // A command may wait in the queue over several turns (for the
            // main window or the login), and each time it comes back it is
            // posted anew: it counts once (each test gives every command a
            // text of its own).
            Application->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
                auto* command = dynamic_cast<TDelayedProcessCommandEvent*>(event);
                if (!command)
                    return;
                const std::string text = StrToUtf8(command->Command) + " " + std::to_string(command->Number);
                if (seenCommands_.insert(text).second)
                    commands_.push_back(text);
            });
            app_->ProcessThreadEvents();
            return condition();
        });
    }

    static void AddPage(const std::string& url, const std::string& html)
    {
        Hook<void (*)(const char*, const char*)>("cefstub_add_page")(url.c_str(), html.c_str());
    }
    static TBGRAColor PageColour(const std::string& url)
    {
        return Hook<uint32_t (*)(const char*)>("cefstub_paint_colour")(url.c_str());
    }
    static void SetLoadError(const std::string& url, int error)
    {
        Hook<void (*)(const char*, int)>("cefstub_set_load_error")(url.c_str(), error);
    }
    int BrowserId() { return element_->ChromiumClient->Browser->GetIdentifier(); }
    // The library tells, from its UI thread, that the main frame's load of
    // the address failed.
    void TellLoadError(const std::string& url, int code, const std::string& text)
    {
        TOwned<TCEFEvent> done = New<TCEFEvent>();
        RunOnCEFUIThread(
            [&](TChromiumClient* client, TCEFEvent* event) {
                client->OnLoadError(client->Browser, client->Browser->GetMainFrame(),
                                    static_cast<cef_errorcode_t>(code), Utf8ToStr(text), Utf8ToStr(url));
                event->SetEvent();
            },
            element_->ChromiumClient.get(), done.get());
    }
    void RunScript(const std::string& code)
    {
        Hook<int (*)(int, const char*)>("cefstub_run_script")(BrowserId(), code.c_str());
    }

    // Loads the address as the owner does and waits for the main frame's
    // load end or error.
    void Navigate(const std::string& url)
    {
        const int ends = CountInLog("\"on_load_end\"") + CountInLog("\"on_load_error\"");
        element_->SetInitialMainFrameUrl(Utf8ToStr(url));
        element_->LoadMainFrame();
        EXPECT_TRUE(element_->PageHidden) << "input is blocked while the page loads";
        EXPECT_TRUE(element_->WaitingPanel()->GetVisible());
        EXPECT_TRUE(RunUntil([&] {
            return CountInLog("\"on_load_end\"") + CountInLog("\"on_load_error\"") > ends &&
                   !element_->WaitingPanel()->GetVisible();
        })) << url;
    }
    // The form painted; the pixel at the element's point.
    TBGRAColor PaintedAt(int x, int y)
    {
        form_->Invalidate();
        form_->UpdateWindow();
        return form_->Buffer->GetPixel(element_->Bounds.Left + x, element_->Bounds.Top + y);
    }

    std::vector<std::string> commands_;
    std::set<std::string> seenCommands_;
    TUriHandler previousUriHandler_ = nullptr;
    TDialogForm* form_ = nullptr;
    TMainChromeControl* element_ = nullptr;
};

} // namespace

TEST_F(MainChromeControlTest, ChildrenCarryTheirNamesAndStartHidden)
{
    for (TVisualElement* child : std::vector<TVisualElement*>{
             element_->ColoredPanel(), element_->ReconnectLabel(), element_->ReconnectErrorLabel(),
             element_->ReconnectButton(), element_->WaitingPanel()})
        EXPECT_FALSE(child->GetVisible()) << StrToUtf8(child->Name);
    EXPECT_EQ(element_->ColoredPanel()->Name, u"ColoredPanel");
    EXPECT_EQ(element_->ReconnectLabel()->Name, u"ReconnectLabel");
    EXPECT_EQ(element_->ReconnectErrorLabel()->Name, u"ReconnectErrorLabel");
    EXPECT_EQ(element_->ReconnectButton()->Name, u"ReconnectButton");
    EXPECT_EQ(element_->WaitingPanel()->Name, u"WaitingPanel");
    EXPECT_EQ(element_->ReconnectButton()->Caption, GetI18NString(iReconnect));
    EXPECT_EQ(element_->GetAlertPrefix(), u"ClientAlert:");
    EXPECT_EQ(ChromeController()->ControlCount(), 1);
}

TEST_F(MainChromeControlTest, LoadErrorsShowTheErrorPanelAndPagesShowThemselves)
{
    struct Case
    {
        const char* url;
        int error;
        bool panel;
        TI18N text;
    };
    const Case cases[] = {
        {"https://offline.test/", -105, true, iNoInternetConnectionTitle},
        {"https://unavailable.test/", 503, true, iPageLoadError},
        {"https://fine.test/", 0, false, iPageLoadError},
        {"https://aborted.test/", -3, false, iPageLoadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        AddPage(c.url, "<p>page</p>");
        SetLoadError(c.url, c.error);
        Navigate(c.url);
        EXPECT_EQ(element_->ReconnectLabel()->GetVisible(), c.panel);
        EXPECT_EQ(element_->ReconnectButton()->GetVisible(), c.panel);
        EXPECT_EQ(element_->PageHidden, c.panel) << "input is blocked only while the error panel shows";
        if (c.panel) {
            EXPECT_EQ(element_->ReconnectErrorLabel()->Markup,
                      u"Error code: " + IntToStr(c.error) + u"<br/><a href=\"details\">Show details</a>");
            EXPECT_EQ(element_->ReconnectLabel()->Markup, GetI18NString(c.text));
            // The cover hides the page.
            EXPECT_EQ(PaintedAt(5, 5), 0xFFFFFFFFu);
        } else if (c.error == 0) {
            EXPECT_TRUE(RunUntil([&] { return PaintedAt(5, 5) == PageColour(c.url); }));
        }
    }
}

TEST_F(MainChromeControlTest, TheErrorTextStaysClearOfTheRepeatButtonInAShortElement)
{
    // The main window's page area keeps the described places; the login
    // window's page (500 x 300 below its caption) has the text above the
    // button, which would otherwise cover it.
    struct Case
    {
        TRect bounds;
        bool textBelowButton;
    };
    const Case cases[] = {{TRect{20, 60, 620, 460}, true}, {TRect{20, 60, 520, 360}, false}};
    const std::string url = "https://offline-short.test/";
    AddPage(url, "<p>page</p>");
    SetLoadError(url, -105);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds.Bottom - c.bounds.Top);
        element_->SetBounds(c.bounds);
        Navigate(url);
        ASSERT_TRUE(element_->ReconnectLabel()->GetVisible());
        const TRect text = element_->ReconnectLabel()->Bounds;
        const TRect button = element_->ReconnectButton()->Bounds;
        const TRect error = element_->ReconnectErrorLabel()->Bounds;
        EXPECT_TRUE(text.Bottom <= button.Top || text.Top >= button.Bottom) << "the button covers the text";
        EXPECT_LE(text.Bottom, error.Top) << "the text stays above the error code";
        EXPECT_EQ(text.Top >= button.Bottom, c.textBelowButton);
        if (c.textBelowButton) {
            EXPECT_EQ(text.Bottom, error.Top - 10);
        }
    }
}

TEST_F(MainChromeControlTest, ANavigationTheOwnerCancelsEndsTheSpinnerWithoutAnErrorPanel)
{
    const std::string shown = "https://shown.test/", refused = "https://refused.test/";
    AddPage(shown, "<p>shown</p>");
    AddPage(refused, "<p>refused</p>");
    Navigate(shown);
    ASSERT_TRUE(RunUntil([&] { return PaintedAt(5, 5) == PageColour(shown); }));

    struct TOwner : TObject
    {
        std::vector<std::string> Asked;
        bool OnBeforeBrowse(TMainChromeControl*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                            const UnicodeString& url, bool)
        {
            Asked.push_back(StrToUtf8(url));
            return url == u"https://refused.test/";
        }
    } owner;
    element_->OnBeforeBrowse = {&owner, &TOwner::OnBeforeBrowse};
    const int aborts = CountInLog("\"error\":-3");
    const int errorPages = CountInLog("data:text/html");
    // The library ends the cancelled load aborted (-3): the spinner goes and
    // the page shown stays, with no error panel and no error page.
    Navigate(refused);
    element_->OnBeforeBrowse = {};
    EXPECT_EQ(owner.Asked, std::vector<std::string>{refused});
    EXPECT_EQ(CountInLog("\"error\":-3"), aborts + 1);
    EXPECT_FALSE(element_->ReconnectLabel()->GetVisible());
    EXPECT_FALSE(element_->ReconnectButton()->GetVisible());
    EXPECT_FALSE(element_->PageHidden);
    EXPECT_EQ(CountInLog("data:text/html"), errorPages);
    // The spinner's going asks the library for the view again (a paint that
    // arrives from its thread): the page shown comes back.
    EXPECT_TRUE(RunUntil([&] { return PaintedAt(5, 5) == PageColour(shown); }));
}

TEST_F(MainChromeControlTest, AFailureOfALoadANewerNavigationReplacedShowsNoErrorPanel)
{
    // An engine may tell the failure of a load only once a newer navigation
    // of the frame was asked, and with another code than the library's
    // abort (WebKit's "frame load interrupted", -2): the newer page shows,
    // with no error panel and no error page over it. A failure of the
    // newest load still shows the panel.
    const std::string older = "https://older.test/", newer = "https://newer.test/";
    AddPage(older, "<p>older</p>");
    AddPage(newer, "<p>newer</p>");
    struct Case
    {
        const char* name;
        const std::string& failed;
        // Told once the newer navigation was asked of the request handler
        // (otherwise right after the owner asked for it).
        bool afterBrowse;
        bool panel;
    };
    const Case cases[] = {
        {"older, told right after the owner asked for the newer one", older, false, false},
        {"older, once the newer one was asked", older, true, false},
        {"newest", newer, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigate(older);
        ASSERT_TRUE(RunUntil([&] { return PaintedAt(5, 5) == PageColour(older); }));
        // The stand-in's record of asking the request handler about it.
        const std::string browse = "\"url\":\"" + newer + "\",\"cancel\"";
        const int browsed = CountInLog(browse);
        const int errorPages = CountInLog("data:text/html");
        element_->SetInitialMainFrameUrl(Utf8ToStr(newer));
        element_->LoadMainFrame();
        if (c.afterBrowse) {
            ASSERT_TRUE(RunUntil([&] { return CountInLog(browse) > browsed; }));
        }
        TellLoadError(c.failed, -2, "Frame load interrupted");
        if (c.panel) {
            EXPECT_TRUE(RunUntil([&] { return CountInLog("data:text/html") > errorPages; }));
            EXPECT_TRUE(element_->ReconnectLabel()->GetVisible());
            EXPECT_EQ(element_->ReconnectErrorLabel()->Markup,
                      u"Error code: -2<br/><a href=\"details\">Show details</a>");
            // The cover hides the page.
            EXPECT_EQ(PaintedAt(5, 5), 0xFFFFFFFFu);
        } else {
            EXPECT_TRUE(RunUntil([&] { return PaintedAt(5, 5) == PageColour(newer); }));
            EXPECT_FALSE(element_->ReconnectLabel()->GetVisible());
            EXPECT_FALSE(element_->ReconnectButton()->GetVisible());
            EXPECT_FALSE(element_->PageHidden);
            EXPECT_EQ(CountInLog("data:text/html"), errorPages);
        }
    }
}

TEST_F(MainChromeControlTest, ShowDetailsPutsTheTechnicalTextIntoACopyBlock)
{
    AddPage("https://offline.test/", "<p>x</p>");
    SetLoadError("https://offline.test/", -105);
    Navigate("https://offline.test/");
    THtmlLabel* label = element_->ReconnectErrorLabel();
    ASSERT_TRUE(label->OnLinkClick);
    EXPECT_TRUE(label->OnLinkClick(label, u"details")) << "the link is handled, nothing opens";
    EXPECT_EQ(label->Markup, u"<copytoclipboard>" +
                                 StrReplaceAll(FormatNetErrorText(-105), u"\r\n", u"<br/>") +
                                 u"</copytoclipboard>");
    EXPECT_NE(label->Markup.find(u"ERROR -105"), UnicodeString::npos);
    EXPECT_TRUE(OpenedUrls().empty());
}

TEST_F(MainChromeControlTest, ErrorPageTextsAreEmptyForSubFramesAbortsAndBlankPages)
{
    TIntf<ICefFrame> main;
    element_->GetMainFrame(main);
    ASSERT_TRUE(main);
    struct Case
    {
        bool mainFrame;
        int code;
        const char16_t* url;
        bool empty;
        bool connectionTexts;
    };
    const Case cases[] = {
        {false, -105, u"https://a.test/", true, false}, {true, -3, u"https://a.test/", true, false},
        {true, -105, u"about:blank", true, false},      {true, -105, u"https://a.test/", false, true},
        {true, -310, u"https://a.test/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        UnicodeString title = u"browser title", text = u"browser text", details = u"details";
        element_->DoLoadErrorPage(nullptr, nullptr, c.mainFrame ? main : nullptr,
                                  static_cast<cef_errorcode_t>(c.code), u"", c.url, title, text, details);
        EXPECT_EQ(details.empty(), c.empty);
        if (c.connectionTexts) {
            EXPECT_EQ(title, GetI18NString(iNoInternetConnectionTitle));
            EXPECT_EQ(text, GetI18NString(iNoInternetConnectionText));
        } else if (!c.empty) {
            EXPECT_EQ(title, u"browser title");
        }
    }
}

TEST_F(MainChromeControlTest, NetworkChangeReloadsOnceASecondHasPassed)
{
    const std::string url = "https://changing.test/";
    AddPage(url, "<p>x</p>");
    SetLoadError(url, -21);
    ClockAt(5000);
    const int64_t start = ProcessClockMs();
    Navigate(url);
    EXPECT_FALSE(element_->ReconnectLabel()->GetVisible());
    ASSERT_EQ(element_->ReloadDueAt(), start + kNetworkChangedReloadDelay);
    SetLoadError(url, 0);
    ClockAt(5999);
    element_->OnReloadTimer(nullptr);
    EXPECT_FALSE(element_->WaitingPanel()->GetVisible()) << "no reload before the second has passed";
    ClockAt(6000);
    element_->OnReloadTimer(nullptr);
    EXPECT_TRUE(element_->WaitingPanel()->GetVisible()) << "the reload shows the spinner";
    EXPECT_EQ(element_->ReloadDueAt(), 0);
    EXPECT_TRUE(RunUntil([&] { return PaintedAt(5, 5) == PageColour(url); }));
}

TEST_F(MainChromeControlTest, RepeatReloadsTheMainFrameUrlAndBlankFallsBackToTheInitialUrl)
{
    const std::string url = "https://flaky.test/";
    AddPage(url, "<p>x</p>");
    SetLoadError(url, -106);
    Navigate(url);
    ASSERT_TRUE(element_->ReconnectButton()->GetVisible());
    SetLoadError(url, 0);
    element_->ReconnectButton()->Click();
    EXPECT_TRUE(RunEventsUntil([&] { return PaintedAt(5, 5) == PageColour(url); }));
    EXPECT_FALSE(element_->ReconnectLabel()->GetVisible());
    EXPECT_FALSE(element_->PageHidden);

    // A non-web current address loads the initial one.
    element_->MainFrameUrl = u"about:blank";
    element_->LoadMainFrame();
    EXPECT_EQ(element_->MainFrameUrl, Utf8ToStr(url));
    EXPECT_EQ(element_->ChromiumClient->Url, Utf8ToStr(url));
}

// The element's address lines hold no sign-in code and no login page state:
// the address it is given, the page's load end and the load error the
// browser reports (an Error line, written without debug mode too).
TEST_F(MainChromeControlTest, AddressLinesKeepTheSignInSecretsOutOfTheLog)
{
    const std::string failed = "https://offline.test/back?code=SECRET&x=1";
    AddPage(failed, "<p>x</p>");
    SetLoadError(failed, -105);
    Navigate(failed);
    // The browser's threads write their lines as the load ends: wait for them.
    const std::string errorLine = "CEF: LoadError Url=\"https://offline.test/back?code=***&x=1\" -105";
    EXPECT_TRUE(RunUntil([&] { return CountLogLines(errorLine) > 0; }));
    EXPECT_EQ(CountLogLines(errorLine), 1);

    GlobalLogger.load()->SetDebug(true);
    const std::string page = "https://login.test/in?lang=en&state=STATESECRET&code=SECRET";
    AddPage(page, "<p>x</p>");
    Navigate(page);
    const std::string shown = "https://login.test/in?lang=en&state=***&code=***";
    EXPECT_TRUE(RunUntil([&] { return CountLogLines("TMainChromeControl LoadEnd Period=") > 0; }));
    EXPECT_EQ(CountLogLines("TMainChromeControl SetInitialMainFrameUrl " + shown), 1);
    EXPECT_EQ(CountLogLines(" Url=" + shown), 1);
    EXPECT_EQ(CountLogLines("TMainChromeControl LoadEnd Period="), 1);
    EXPECT_EQ(CountLogLines("SECRET"), 0) << ReadWholeFile(ConfigDir() + "main.log");
}

TEST_F(MainChromeControlTest, WaitingCoverHidesAtLoadStartWhenAsked)
{
    element_->HideWaitingOnLoadStart = true;
    AddPage("https://quick.test/", "<p>x</p>");
    element_->SetInitialMainFrameUrl(u"https://quick.test/");
    element_->LoadMainFrame();
    // The cover and the spinner show over the page area.
    EXPECT_EQ(PaintedAt(5, 5), 0xFFFFFFFFu);
    EXPECT_TRUE(RunUntil([&] { return CountInLog("\"on_load_start\"") > 0; }));
    EXPECT_TRUE(RunUntil([&] { return !element_->WaitingPanel()->GetVisible(); }));
    EXPECT_FALSE(element_->PageHidden);
}

TEST_F(MainChromeControlTest, TheLoadingCoverTakesTheSkinsBackgroundColour)
{
    auto* skin = dynamic_cast<TChromeControlSkin*>(element_->Skin);
    ASSERT_NE(skin, nullptr);
    const TBGRAColor saved = skin->BackgroundColor;
    struct Case
    {
        const char* Name;
        TBGRAColor SkinColour;
        TBGRAColor Cover;
    };
    const Case cases[] = {
        {"a dark skin", 0xFF242427, 0xFF242427},
        {"a skin without a colour: the browser's white", 0, 0xFFFFFFFF},
    };
    AddPage("https://slow.test/", "<p>x</p>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        skin->BackgroundColor = c.SkinColour;
        element_->SetInitialMainFrameUrl(u"https://slow.test/");
        element_->LoadMainFrame();
        ASSERT_TRUE(element_->WaitingPanel()->GetVisible());
        // A corner of the cover, away from the spinner in its middle.
        EXPECT_EQ(PaintedAt(5, 5), c.Cover);
        EXPECT_EQ(PaintedAt(element_->GetWidth() - 5, element_->GetHeight() - 5), c.Cover);
        ASSERT_TRUE(RunUntil([&] { return !element_->WaitingPanel()->GetVisible(); }));
    }
    skin->BackgroundColor = saved;
}

TEST_F(MainChromeControlTest, LanguageHeaderGoesOnlyToTheApiAndAccountHosts)
{
    TBaseTolvaConfig* hosts = GlobalConfig->TolvaConfig();
    const UnicodeString language(I18NLanguageCodes[CurrentI18NLanguage]);
    struct Case
    {
        UnicodeString url;
        const char16_t* existing;
        UnicodeString expected;
    };
    const Case cases[] = {
        {u"https://" + hosts->GetApiHost() + u"/quarrow/x", u"", language},
        {u"https://" + hosts->GetAccountHost() + u"/login", u"", language},
        {u"https://" + hosts->GetApiHost() + u"/quarrow/x", u"de", u"de"},
        {u"https://www." + UnicodeString(kPlatformDomain) + u"/", u"", u""},
        {u"https://elsewhere.test/", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.url));
        TIntf<ICefRequest> request = TCefTraits<cef_request_t>::UnWrap(cef_request_create());
        request->SetUrl(c.url);
        if (*c.existing)
            request->SetHeaderByName(u"X-QW-Language", c.existing, true);
        EXPECT_EQ(element_->DoBeforeResourceLoad(nullptr, nullptr, nullptr, request, nullptr), RV_CONTINUE);
        EXPECT_EQ(request->GetHeaderByName(u"X-QW-Language"), c.expected);
    }
}

// A page's navigation to a protocol link, or to an address that the server
// redirects to one, runs the command only from a trusted page, and a
// redirect only when the address that answered with it is trusted too: a
// site a launcher page links to cannot choose a command. Either way nothing
// real loads and no error panel shows.
TEST_F(MainChromeControlTest, ProtocolLinksOfAPageRunOnlyFromTrustedPages)
{
    const std::string platform = "https://www." + StrToUtf8(kPlatformDomain);
    const std::string trusted = platform + "/launcher";
    const std::string untrusted = "https://evil.test/page";
    const std::string trustedJump = platform + "/jump44";
    AddPage(trusted, "<p>x</p>");
    AddPage(untrusted, "<p>x</p>");
    // Each case its own command: a command not run yet posts itself again
    // (no main window here) and is seen once.
    for (const std::string& jump :
         {std::string("https://jump42.test/"), std::string("https://jump52.test/"), trustedJump}) {
        AddPage(jump, "<p>x</p>");
        Hook<void (*)(const char*, const char*)>("cefstub_set_redirect")(
            jump.c_str(), ("orvelplay://show/0." + jump.substr(jump.find("jump") + 4, 2)).c_str());
    }
    const struct
    {
        const std::string& page;
        std::string target;
        const char* command; // what the target carries
        bool redirected;
        bool runs;
        // The address the refusal names: the page, else the redirecting one.
        std::string from;
    } cases[] = {
        {trusted, "orvelplay://show/0.43", "orvelplay://show/0.43", false, true, ""},
        {trusted, trustedJump, "orvelplay://show/0.44", true, true, ""},
        {trusted, "https://jump42.test/", "orvelplay://show/0.42", true, false, "https://jump42.test/"},
        {untrusted, "orvelplay://show/0.53", "orvelplay://show/0.53", false, false, untrusted},
        {untrusted, "https://jump52.test/", "orvelplay://show/0.52", true, false, untrusted},
        // The refusal's line names a sign-in link without its code.
        {untrusted, "orvelplay://authcode/?code=LIVE-CODE&state=s", "orvelplay://authcode/", false, false,
         untrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page + " -> " + c.target);
        Navigate(c.page);
        commands_.clear();
        const int nowhere = CountInLog("localhost/nowhere_url");
        const std::string refusal = "TMainChromeControl Untrusted page command from ";
        const int refusals = CountLogLines(refusal);
        const int ends = CountInLog("\"on_load_end\"") + CountInLog("\"on_load_error\"");
        RunScript("location.href = \"" + std::string(c.target) + "\"");
        ASSERT_TRUE(RunEventsUntil(
            [&] { return CountInLog("\"on_load_end\"") + CountInLog("\"on_load_error\"") > ends; }));
        for (int i = 0; i < 5; ++i)
            RunEventsUntil([] { return true; });
        EXPECT_EQ(commands_, c.runs ? std::vector<std::string>{std::string(c.command) + " 1"}
                                    : std::vector<std::string>{});
        EXPECT_EQ(CountLogLines(refusal + c.from + ": " + c.command), c.runs ? 0 : 1);
        EXPECT_EQ(CountLogLines(refusal) - refusals, c.runs ? 0 : 1) << "one line, naming the untrusted one";
        EXPECT_EQ(CountInLog("localhost/nowhere_url") > nowhere, c.redirected);
        EXPECT_FALSE(element_->ReconnectLabel()->GetVisible()) << "no error panel";
        EXPECT_FALSE(element_->ReconnectButton()->GetVisible());
        EXPECT_EQ(CountInLog("\"error\":-302"), 0) << "the unknown scheme never reaches the browser";
    }
    EXPECT_EQ(CountLogLines("LIVE-CODE"), 0);
}

TEST_F(MainChromeControlTest, PopupsAreInterceptedAndClosed)
{
    const std::string opener = "https://www." + StrToUtf8(kPlatformDomain) + "/opener";
    AddPage(opener, "<p>x</p>");
    Navigate(opener);
    ASSERT_TRUE(RunUntil([&] { return PaintedAt(5, 5) == PageColour(opener); }));
    AppTestRecord().StatEvents.clear();

    // A protocol link of a trusted page runs as a command; the popup closes
    // and nothing opens.
    RunScript("window.open(\"orvelplay://show/0.7\")");
    EXPECT_TRUE(RunEventsUntil([&] { return CountInLog("\"on_before_close\"") >= 1 && !commands_.empty(); }));
    EXPECT_NE(EventLog().find("\"same_client\":0"), std::string::npos) << "the popup has its own client";
    EXPECT_EQ(commands_, std::vector<std::string>{"orvelplay://show/0.7 1"});
    EXPECT_TRUE(OpenedUrls().empty());

    // An untrusted web address opens outside after the policy's event.
    RunScript("window.open(\"https://elsewhere.test/page\")");
    EXPECT_TRUE(
        RunEventsUntil([&] { return !OpenedUrls().empty() && CountInLog("\"on_before_close\"") >= 2; }));
    EXPECT_EQ(OpenedUrls(), std::vector<std::string>{"https://elsewhere.test/page"});
    EXPECT_EQ(StatEventsWithId(1088), std::vector<std::string>{"1 1 30 https://elsewhere.test/page"});

    // A refused address opens nothing, and the popup still closes.
    RunScript("window.open(\"file:///etc/passwd\")");
    EXPECT_TRUE(RunEventsUntil([&] { return CountInLog("\"on_before_close\"") >= 3; }));
    EXPECT_EQ(OpenedUrls().size(), 1u);

    // Two at once: each its own client, both closed.
    RunScript("window.open(\"https://one.test/\")\nwindow.open(\"https://two.test/\")");
    EXPECT_TRUE(
        RunEventsUntil([&] { return CountInLog("\"on_before_close\"") >= 5 && OpenedUrls().size() == 3; }));
    EXPECT_EQ(OpenedUrls().size(), 3u);

    // From a page that is not trusted the command is dropped, and the popup
    // still closes.
    AddPage("https://opener.test/", "<p>x</p>");
    Navigate("https://opener.test/");
    RunScript("window.open(\"orvelplay://show/0.8\")");
    EXPECT_TRUE(RunEventsUntil([&] {
        return CountInLog("\"on_before_close\"") >= 6 &&
               CountLogLines("Untrusted page command from https://opener.test/: orvelplay://show/0.8") == 1;
    }));
    EXPECT_EQ(commands_, std::vector<std::string>{"orvelplay://show/0.7 1"});
    EXPECT_EQ(OpenedUrls().size(), 3u);
}

TEST_F(MainChromeControlTest, PopupsOfTheMainWindowGoThroughOpenUrlChecked)
{
    element_->OpenPopupUrlsChecked = true;
    AddPage("https://opener.test/", "<p>x</p>");
    Navigate("https://opener.test/");
    const std::string platform = "https://www." + StrToUtf8(kPlatformDomain) + "/games";
    AppTestRecord().StatEvents.clear();
    RunScript("window.open(\"" + platform + "\")");
    EXPECT_TRUE(RunEventsUntil([&] { return !OpenedUrls().empty(); }));
    EXPECT_EQ(OpenedUrls(), std::vector<std::string>{platform});
    EXPECT_TRUE(StatEventsWithId(1088).empty()) << "a platform page is trusted";
}

TEST_F(MainChromeControlTest, PageCommandsRunOnlyFromTrustedFrames)
{
    const UnicodeString target = Utf8ToStr(TestServer().Http("/"));
    TUnicodeUrlData parts;
    ParseUrl(target, parts);
    struct Case
    {
        UnicodeString url;
        bool trusted;
    };
    const Case cases[] = {
        {u"https://elsewhere.test/", false},
        {u"https://www." + UnicodeString(kPlatformDomain) + u"/page", true},
        {target + u"api/page", true},
        {u"https://" + parts.Host + u".example/", false},
        {u"http://" + parts.Host + u":1/", false},
        // A platform page served without TLS could come from anyone on the
        // network.
        {u"http://www." + UnicodeString(kPlatformDomain) + u"/page", false},
        {u"www." + UnicodeString(kPlatformDomain) + u"/page", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(element_->IsTrustedCommandOrigin(c.url), c.trusted) << StrToUtf8(c.url);

    // No debug flag switches the check off: a page's command stays refused.
    GlobalConfig->SetDebugMode(u"12");
    EXPECT_FALSE(element_->IsTrustedCommandOrigin(u"https://elsewhere.test/"));
    AddPage("https://elsewhere.test/", "<p>x</p>");
    Navigate("https://elsewhere.test/");
    RunScript("alert(\"ClientAlert:DOMContentLoaded:{}\")");
    EXPECT_TRUE(RunUntil([&] {
        return CountLogLines("TMainChromeControl Untrusted page command from https://elsewhere.test/") == 1;
    }));
}

TEST_F(MainChromeControlTest, ContextMenuFollowsTheEditFlagsAndReleasesTheFrame)
{
    AddPage("https://menu.test/", "<p>x</p>");
    Navigate("https://menu.test/");
    TIntf<ICefFrame> frame;
    element_->GetMainFrame(frame);
    ASSERT_TRUE(frame);
    // The load's end comes before the browser stops loading; reload is
    // offered only once it has.
    ASSERT_TRUE(RunUntil([&] { return !frame->GetBrowser()->IsLoading(); }));
    auto shown = [&] {
        std::vector<std::string> names;
        TPopupMenu* menu = element_->ContextMenu();
        if (!menu || !menu->OpenForm)
            return names;
        for (int32_t i = 0; i < menu->Items->Count(); ++i) {
            auto* item = static_cast<TMenuItem*>(menu->Items->Get(i));
            if (item->Visible)
                names.push_back(StrToUtf8(item->Name));
        }
        return names;
    };
    struct Case
    {
        uint32_t flags;
        bool withFrame;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {8 | 16, true, {"Copy", "Paste", "Reload"}},
        {8, true, {"Copy", "Reload"}},
        {16, true, {"Paste", "Reload"}},
        {0, true, {"Reload"}},
        {0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        element_->ShowContextMenu(nullptr, c.withFrame ? frame : nullptr, c.flags, u"ftp://menu.test/");
        EXPECT_EQ(shown(), c.items);
        EXPECT_EQ(element_->ContextFrame() != nullptr, !c.items.empty());
        EXPECT_EQ(element_->ContextPageUrl(), u"") << "only web page addresses are kept";
        // Closed without a choice: the frame is let go.
        if (TPopupMenu* menu = element_->ContextMenu())
            menu->ClosePopup();
        EXPECT_FALSE(element_->ContextFrame());
    }

    // Reload with Shift held ignores the cache and shows the spinner.
    element_->ShowContextMenu(nullptr, frame, 0, u"https://menu.test/");
    EXPECT_EQ(element_->ContextPageUrl(), u"https://menu.test/");
    app_->SetShiftState(1);
    TMenuItem* reload = static_cast<TMenuItem*>(element_->ContextMenu()->Items->Get(2));
    reload->OnClick(reload);
    app_->SetShiftState(0);
    EXPECT_TRUE(RunUntil([&] { return CountInLog("\"reload_ignore_cache\"") == 1; }));
    EXPECT_TRUE(element_->WaitingPanel()->GetVisible());
    EXPECT_FALSE(element_->ContextFrame());
    // An action after the frame was let go does nothing.
    reload->OnClick(reload);
    EXPECT_EQ(CountInLog("\"reload\""), 0);
}

TEST_F(MainChromeControlTest, MainWindowShowsItsPagesInItsBrowserAndHidesItSignedOut)
{
    TMainForm* window = New<TMainForm>(siMainFormLinux, nullptr).release();
    app_->SetMainForm(window);
    TMainChromeControl* browser = window->Browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->Name, u"Browser");
    EXPECT_TRUE(browser->OpenPopupUrlsChecked);
    EXPECT_TRUE(browser->HideWaitingOnLoadStart);
    EXPECT_EQ(browser->Bounds, window->GetBrowserRect());
    EXPECT_EQ(window->GetBrowserRect().Left, window->ScaleValue(0, kMainFormColumnWidth) + 1);
    ASSERT_TRUE(RunUntil([&] { return browser->ChromiumClient->Browser != nullptr; }));

    // The address goes through the rewrite rules, loads and takes the focus.
    const std::string page = TestServer().Http("/api/quarrow/home");
    AddPage(page, "<p>home</p>");
    window->NavigateMain(u"https://" + GlobalConfig->TolvaConfig()->GetApiHost() + u"/quarrow/home");
    EXPECT_EQ(browser->InitialMainFrameUrl, Utf8ToStr(page));
    EXPECT_EQ(browser->ChromiumClient->Url, Utf8ToStr(page));
    EXPECT_TRUE(browser->GetVisible());
    EXPECT_EQ(window->FocusedElement, browser);
    EXPECT_TRUE(RunUntil([&] { return !browser->WaitingPanel()->GetVisible(); }));

    // Signed out: hidden, "about:blank" set but not loaded.
    window->SetAuthorized(true);
    const int loads = CountInLog("\"load_url\"");
    window->SetAuthorized(false);
    EXPECT_FALSE(browser->GetVisible());
    EXPECT_EQ(browser->MainFrameUrl, u"about:blank");
    EXPECT_EQ(browser->InitialMainFrameUrl, u"about:blank");
    EXPECT_EQ(CountInLog("\"load_url\""), loads);
}

TEST_F(MainChromeControlTest, LoadStartInjectsTheDocumentReportAndTheVideoFixOnlyWhereConfigured)
{
    AddPage("https://script.test/a", "<p>x</p>");
    Navigate("https://script.test/a");
    // The page's address travels as UTF-8 in upper-case hexadecimal.
    EXPECT_GE(CountInLog("alert('ClientAlert:DOMContentLoaded:' + JSON.stringify({startTick: "), 1);
    EXPECT_GE(CountInLog("isMain: true, url: '68747470733A2F2F7363726970742E746573742F61' }"), 1);
    // The fix as the element hands it to the frame (the stand-in's own
    // records of running it are not counted).
    const std::string fix = "\"code\":\"(function() { if (window.MediaSource)";
    EXPECT_EQ(CountInLog(fix), 0) << "no video site configured";

    AddPage("https://video.test/watch", "<p>v</p>");
    GlobalConfig->IniFile()->WriteString(u"Chrome", u"VideoFixUrlPrefix", u"https://video.test/");
    Navigate("https://video.test/watch");
    EXPECT_EQ(CountInLog(fix), 1);
    GlobalConfig->IniFile()->WriteBool(u"Chrome", u"DisableYoutubeFix", true);
    Navigate("https://video.test/watch");
    EXPECT_EQ(CountInLog(fix), 1);
}
