// The game panel on a shown launcher browser form (the browser-library
// stand-in records the scripts its page receives), with games made from
// test descriptions and the process clock stepped: what the state routine
// shows for the game (read from the elements and, for the buttons, from the
// back buffer), the demo state mirrored into the page and the page's clicks,
// the panel's life with the game, the ticks and the ping listener, and the
// two helpers of the size hint and the button column.
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "StandInHooks.h"

#include "app/ActionButton.h"
#include "app/ChromeUtil.h"
#include "app/GameControlPanel.h"
#include "app/LabelWithIcon.h"
#include "app/MainChromeControl.h"
#include "app/MainResourceLoader.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateUtil.h"
#include "bridges/PingController.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClient.h"
#include "games/GameAttributeTables.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/Gauges.h"
#include "ui/widgets/panels/ImageElements.h"
#include "ui/widgets/text/Label.h"
#include "ui/widgets/text/UIFormats.h"

#include <dlfcn.h>
#include <glib.h>

#include <functional>
#include <string>

using namespace qs_test;

namespace {

// The Unix time of the fixture's stepped clock at its start.
constexpr int64_t kNowUnix = 1700000000;
// The panel's place on the form (pixels at 96 dpi).
constexpr int32_t kPanelLeft = 20;
constexpr int32_t kPanelTop = 29;
constexpr int32_t kPanelRight = kPanelLeft + 970;
constexpr int32_t kPanelBottom = kPanelTop + 90;

// A pixel of the panel's light title text on its dark ground.
bool Light(TBGRAColor c)
{
    return ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) > 150 && (c & 0xFF) > 150;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A game whose state, version and cloud switches the test sets; its cloud
// play is recorded.
class TPanelGame : public TTestGame
{
    QS_CLASS(TPanelGame, TTestGame)
    using TTestGame::TTestGame;

    TGameState GetGameState() override { return State; }
    UnicodeString GetDistribVersionText() override { return Version; }
    bool IsInfoPending() override { return InfoPending; }
    bool IsCloudDisabled() override { return CloudDisabled; }
    bool IsClientDescLoaded() override { return DescLoaded; }
    void PlayInCloud(int32_t source) override { Record("PlayInCloud " + std::to_string(source)); }

    TGameState State = gsNotInstalled;
    UnicodeString Version;
    bool InfoPending = false;
    bool CloudDisabled = false;
    bool DescLoaded = false;
};

// The panel with the catalogue, the page browser and the configuration's
// cloud switch of the test.
class TTestGamePanel : public TGameControlPanel
{
    QS_CLASS(TTestGamePanel, TGameControlPanel)
    using TGameControlPanel::TGameControlPanel;

    TBaseGame* FindGame(const TGameId& id) override
    {
        for (TBaseGame* game : Catalogue)
            if (game->GetGameKey() == id)
                return game;
        return nullptr;
    }
    TChromeControl* GetPageBrowser() override { return Browser; }
    bool IsCloudAllowed() override { return CloudAllowed; }

    std::vector<TBaseGame*> Catalogue;
    TChromeControl* Browser = nullptr;
    bool CloudAllowed = true;
};

// The launcher's bridge, answering the test's panel.
class TPanelLoader : public TMainResourceLoader
{
    QS_CLASS(TPanelLoader, TMainResourceLoader)
    using TMainResourceLoader::TMainResourceLoader;
    TGameDemoPanel* GetGameControlPanel() override { return Panel; }
    TGameDemoPanel* Panel = nullptr;
};

// A button that counts the balloon closings it is asked for.
class TCountingButton : public TButton
{
    QS_CLASS(TCountingButton, TButton)
    using TButton::TButton;
    void HideAdvice() override
    {
        ++Closings;
        TButton::HideAdvice();
    }
    int Closings = 0;
};

class GameControlPanelTest : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Main]\nDebugMode=1\n[Chrome]\nMultiThread=1\n"; }

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_NE(StandIn(), nullptr) << ::dlerror();
        Hook<void (*)(int)>("cefstub_set_fail_initialize")(0);
        StartApplication();
        savedLanguage_ = CurrentI18NLanguage;
        CurrentI18NLanguage = lEn;
        InitDateFormats();
        InitGameAttributeTables();
        ASSERT_TRUE(InitChrome());
        element_ = OpenBrowserElement(form_, TPoint{40, 40}, TPoint{1040, 400}, TRect{0, 200, 1040, 400},
                                      [&] { Pump(); });
        ASSERT_NE(element_, nullptr);
        loader_ = NewIntf<TPanelLoader>(element_);
        element_->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));

        // The panel's ticks are the test's own (Tick): the shared pools
        // would send states at moments of their choosing.
        GetTimerPool45()->SetEnabled(false);
        GetTimerPool2000()->SetEnabled(false);
        baseline45_ = GetTimerPool45()->SubscriptionCount();
        baseline2000_ = GetTimerPool2000()->SubscriptionCount();
        baselineListeners_ = TPingController::Listeners().Count();
        panel_ = New<TTestGamePanel>(form_, siMainPanel).release();
        panel_->SetBounds(TRect{kPanelLeft, kPanelTop, kPanelRight, kPanelBottom});
        panel_->SetVisible(false);
        panel_->Rebuild();
        panel_->Browser = element_;
        loader_->Panel = panel_;
        Hook<void (*)()>("cefstub_clear_event_log")();
    }
    void TearDown() override
    {
        loader_ = nullptr;
        if (panel_)
            panel_->SetGame(nullptr);
        GameListDestroying = true;
        games_.clear();
        GameListDestroying = false;
        FreeGameAttributeTables();
        if (GetTimerPool45()) {
            GetTimerPool45()->SetEnabled(true);
            GetTimerPool2000()->SetEnabled(true);
        }
        StopApplication();
        CurrentI18NLanguage = savedLanguage_;
        InitDateFormats();
        AppFixture::TearDown();
    }

    void Pump()
    {
        CEFMainThreadFireEvents();
        app_->ProcessThreadEvents();
        IterateMainContext();
    }

    // A game of the id loaded from the attribute text, in the panel's
    // catalogue.
    TPanelGame* AddGame(int32_t id, const std::string& attributes, uint32_t serverFlags = 0)
    {
        games_.push_back(New<TPanelGame>(TGameId{id, 0}, serverFlags));
        TPanelGame* game = games_.back().get();
        if (!attributes.empty())
            Load(game, attributes);
        panel_->Catalogue.push_back(game);
        return game;
    }
    // One 45 ms tick of the panel.
    void Tick() { panel_->UpdateDemoStateIfChanged(GetTimerPool45()); }
    TImage* Paint()
    {
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        return form_->GetBuffer();
    }
    static UnicodeString Text(TI18N id) { return GetI18NString(id); }
    static TRect Rect96(TVisualElement* e)
    {
        const TRectD r = e->GetRect96();
        return TRect{static_cast<int32_t>(r.Left), static_cast<int32_t>(r.Top), static_cast<int32_t>(r.Right),
                     static_cast<int32_t>(r.Bottom)};
    }

    TTestBrowserForm* form_ = nullptr;
    TMainChromeControl* element_ = nullptr;
    TIntf<TPanelLoader> loader_;
    TTestGamePanel* panel_ = nullptr;
    std::vector<TOwned<TPanelGame>> games_;
    int32_t baseline45_ = 0;
    int32_t baseline2000_ = 0;
    int baselineListeners_ = 0;
    TI18NLanguage savedLanguage_ = lRu;
};

} // namespace

// ---------------------------------------------------------------- the state routine

TEST_F(GameControlPanelTest, TheButtonsFollowTheGamesCloudOffer)
{
    struct Case
    {
        const char* Name;
        std::string Attributes;
        uint32_t ServerFlags;
        bool CloudDisabled;
        bool ActionVisible, ActionEnabled, CloudVisible, CloudEnabled, PlatformNote;
    };
    const Case cases[] = {
        {"only in the cloud", R"(IsCloud="1" OnlyInCloudAvailable="1")", 0, false, false, true, true, true,
         false},
        {"not in the cloud", "", 0, false, true, false, false, false, true},
        {"cloud play disabled", R"(IsCloud="1")", 0, true, false, true, true, false, false},
        {"restricted", R"(IsCloud="1" OnlyInCloudAvailable="1" ServerFlags="4194304")", 0, false, false,
         false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPanelGame* game = AddGame(static_cast<int32_t>(games_.size()) + 1, c.Attributes, c.ServerFlags);
        game->CloudDisabled = c.CloudDisabled;
        panel_->SetGame(game);
        ASSERT_TRUE(panel_->Visible);
        Tick();
        TActionButton* action = panel_->ActionButton;
        TActionButton* cloud = panel_->CloudButton;
        EXPECT_EQ(action->Visible, c.ActionVisible);
        EXPECT_EQ(cloud->Visible, c.CloudVisible);
        EXPECT_EQ(panel_->PlatformLbl->Visible, c.PlatformNote);
        if (c.ActionVisible) {
            EXPECT_EQ(action->LeftPart()->Caption, Text(iPlay));
            EXPECT_EQ(action->GetEnabled(), c.ActionEnabled);
        }
        if (c.CloudVisible) {
            EXPECT_EQ(cloud->GetEnabled(), c.CloudEnabled);
            EXPECT_EQ(cloud->LeftPart()->Caption, Text(iCloudPlay));
        }
        if (c.PlatformNote) {
            EXPECT_EQ(panel_->PlatformLbl->Caption, Text(iWindowsPlatform));
            // 3 units below the action button, as wide as it.
            EXPECT_EQ(panel_->PlatformLbl->Bounds.Top, action->Bounds.Bottom + 3);
            EXPECT_EQ(panel_->PlatformLbl->Bounds.Left, action->Bounds.Left);
        }
        if (c.CloudVisible && !c.ActionVisible) {
            // Alone: 200 x 36 ending 30 units from the panel's right edge.
            EXPECT_EQ(Rect96(cloud),
                      (TRect{kPanelRight - 230, kPanelTop + 27, kPanelRight - 30, kPanelTop + 63}));
        }
    }
}

TEST_F(GameControlPanelTest, TheCloudButtonsHintTellsWhyThereIsNoCloudPlay)
{
    // The hint the pointer resting on the button's main part brings up: none
    // over a working button, the reason over a disabled one.
    struct Case
    {
        const char* Name;
        bool CloudDisabled;
        bool CloudAllowed;
        bool Enabled;
        const char16_t* Hint;
    };
    const UnicodeString maintenance = Text(iGameOnMaintance);
    const UnicodeString region = Text(iUnavailableCloudRegion);
    ASSERT_FALSE(maintenance.empty());
    ASSERT_FALSE(region.empty());
    const Case cases[] = {
        {"working", false, true, true, u""},
        {"disabled for maintenance", true, true, false, maintenance.c_str()},
        {"not offered here", false, false, false, region.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPanelGame* game =
            AddGame(static_cast<int32_t>(games_.size()) + 1, R"(IsCloud="1" OnlyInCloudAvailable="1")");
        game->CloudDisabled = c.CloudDisabled;
        panel_->CloudAllowed = c.CloudAllowed;
        panel_->SetGame(game);
        Tick();
        TActionButton* cloud = panel_->CloudButton;
        ASSERT_TRUE(cloud->Visible);
        EXPECT_EQ(cloud->GetEnabled(), c.Enabled);
        EXPECT_EQ(cloud->LeftPart()->GetHint(), UnicodeString(c.Hint));

        // The pointer rests on the button's main part: a hint window opens
        // only where there is something to tell.
        app_->HideHint(false);
        app_->HintedElement = cloud->LeftPart();
        app_->ShowHint();
        EXPECT_EQ(app_->HintShownTime != 0, c.Hint[0] != 0);
        app_->HideHint(false);
    }
}

TEST_F(GameControlPanelTest, TheCloudButtonIsDrawnWhereTheRoutinePutsIt)
{
    // A point inside the lone cloud button, right of where the disabled
    // "Play" button ends.
    const int32_t x = kPanelRight - 40;
    const int32_t y = kPanelTop + 45;
    panel_->SetGame(AddGame(1, ""));
    Tick();
    ASSERT_FALSE(panel_->CloudButton->Visible);
    ASSERT_LT(panel_->ActionButton->Bounds.Right, x);
    const TBGRAColor without = Paint()->GetPixel(x, y);
    panel_->SetGame(AddGame(2, R"(IsCloud="1" OnlyInCloudAvailable="1")"));
    Tick();
    ASSERT_TRUE(panel_->CloudButton->Visible);
    EXPECT_NE(Paint()->GetPixel(x, y), without);
}

TEST_F(GameControlPanelTest, AnUnreleasedGameShowsTheComingSoonButtonWithItsLaunchDate)
{
    TPanelGame* game = AddGame(1, "DateLaunch=\"" + std::to_string(kNowUnix + 86400) + "\"");
    ASSERT_FALSE(game->IsReleased());
    panel_->SetGame(game);
    Tick();
    EXPECT_TRUE(panel_->ComingSoonButton->Visible);
    EXPECT_EQ(panel_->ComingSoonButton->Caption, Text(iComingSoon3));
    EXPECT_EQ(panel_->ComingSoonButton->AdviceText, game->GetLaunchDateText());
    EXPECT_NE(panel_->ComingSoonButton->AdviceText.find(u"Launch date: "), UnicodeString::npos);

    panel_->SetGame(AddGame(2, ""));
    Tick();
    EXPECT_FALSE(panel_->ComingSoonButton->Visible);
}

TEST_F(GameControlPanelTest, TheVersionLineTellsVersionDateOrWhyThereIsNone)
{
    // 14 November 2023, 22:13:20 UTC: the 15th in the fixed UTC+3 zone.
    const int64_t stamp = kNowUnix;
    const UnicodeString date = u"15.11.2023";
    const std::string stamped =
        "DroskUrlBase=\"https://d/\" DistribTimestamp=\"" + std::to_string(stamp) + "\"";
    struct Case
    {
        const char* Name;
        std::string Attributes;
        UnicodeString Version;
        bool Pending, Removed;
        UnicodeString Expected;
        bool Fits = true;
    };
    const Case cases[] = {
        {"version and stamp", stamped, u"1.2", false, false, u"Version 1.2 of " + date},
        {"stamp without text", stamped, u"", false, false, u"Version of " + date},
        {"pending description", "", u"1.2", true, false, Text(iGameInfoReceiving)},
        {"removed game", "", u"", false, true, Text(iGameMissingOnShowcase)},
        {"nothing known", "", u"1.2", false, false, u""},
        {"no room left of the buttons", stamped, UnicodeString(120, u'9'), false, false,
         u"Version " + UnicodeString(120, u'9') + u" of " + date, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPanelGame* game = AddGame(static_cast<int32_t>(games_.size()) + 1, c.Attributes);
        game->Version = c.Version;
        game->InfoPending = c.Pending;
        game->Removed = c.Removed;
        panel_->SetGame(game);
        Tick();
        EXPECT_EQ(panel_->VersionLbl->Text, c.Expected);
        const bool shown = !c.Expected.empty() && c.Fits;
        EXPECT_EQ(panel_->VersionLbl->Visible, shown);
        // Without a version line the title moves 18 units down; a line
        // without room becomes the title's hint.
        EXPECT_EQ(panel_->GameTitle->Bounds.Top, kPanelTop + (shown ? 0 : 18));
        EXPECT_EQ(panel_->GameTitle->Hint, c.Fits ? UnicodeString() : c.Expected);
    }
}

TEST_F(GameControlPanelTest, UndefinedAndUnknownStatesAreLogged)
{
    TPanelGame* game = AddGame(1, R"(IsCloud="1")");
    game->State = gsUndefined;
    panel_->SetGame(game);
    Tick();
    // Once from SetGame (the choice row's refresh ends with the state
    // routine), once from the tick.
    EXPECT_EQ(CountLogLines("TTestGamePanel GameState=gsUndefined in OnUpdateTimer"), 2);
    EXPECT_FALSE(panel_->StateCaptionLbl->Visible);
    EXPECT_EQ(panel_->LastShownState(), gsUndefined);

    game->State = gsUnavailable;
    Tick();
    EXPECT_EQ(CountLogLines("TTestGamePanel OnUpdateTimer unsupported GameState=6"), 1);
    EXPECT_TRUE(panel_->StateCaptionLbl->Visible);
    EXPECT_EQ(panel_->StateCaptionLbl->Text, u"State = 6");
    EXPECT_EQ(panel_->LastShownState(), gsUnavailable);
}

// ---------------------------------------------------------------- demo state

TEST_F(GameControlPanelTest, AnUnchangedDemoStateReachesThePageOnce)
{
    AddGame(11, R"(IsCloud="1")");
    panel_->SetGame(AddGame(10, R"(Demo="11")"));
    Tick();
    Tick();
    // The one-line JSON as the writer spells it.
    const std::string script = "if (typeof qw_demo_update_state != 'undefined') {qw_demo_update_state("
                               "{ \"cloud_button\": { \"state\": 1 }, "
                               "\"action_button\": { \"state\": 0, \"kind\": 0, \"caption\": \"\" }, "
                               "\"progress\": { \"caption\": \"\", \"caption_ex\": \"\" } })};";
    const std::string logged = "\"code\":\"" + Quoted(script) + "\",\"url\":\"about:blank\",\"line\":0";
    EXPECT_EQ(CountOf(EventLog(), logged), 1) << EventLog();
    EXPECT_EQ(panel_->LastDemoState.CloudState, 1);

    // The page asks: sent again whatever was sent before, the last state
    // kept, so the next tick sends nothing.
    EXPECT_TRUE(loader_->ExecuteCommand(element_, u"DemoRequestUpdateState:{}"));
    EXPECT_TRUE(loader_->ExecuteCommand(element_, u"DemoRequestUpdateState:{}"));
    Tick();
    EXPECT_EQ(CountOf(EventLog(), logged), 3);
    EXPECT_EQ(CountOf(EventLog(), "\"event\":\"execute_java_script\""), 3) << "no other script ran";
}

TEST_F(GameControlPanelTest, TheDemoCloudStateFollowsTheDemoAndTheConfiguration)
{
    struct Case
    {
        const char* Name;
        std::string DemoAttributes; // empty: the demo is not in the catalogue
        bool Allowed;
        bool HasDemo;
        int32_t Expected;
    };
    const Case cases[] = {
        {"demo not cloud-playable", R"(Title="d")", true, true, 0},
        {"cloud-playable demo", R"(IsCloud="1")", true, true, 1},
        {"only-in-cloud demo, cloud not allowed", R"(IsCloud="1" OnlyInCloudAvailable="1")", false, true, 2},
        {"cloud demo, cloud not allowed", R"(IsCloud="1")", false, true, 0},
        {"demo missing from the catalogue", "", true, true, 0},
        {"no demo", R"(IsCloud="1")", true, false, 0},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int32_t demoId = ++id;
        if (!c.DemoAttributes.empty())
            AddGame(demoId, c.DemoAttributes);
        panel_->CloudAllowed = c.Allowed;
        panel_->SetGame(AddGame(++id, c.HasDemo ? "Demo=\"" + std::to_string(demoId) + "\"" : ""));
        TDemoControlState state;
        state.ActionCaption = u"stale";
        panel_->BuildDemoState(state);
        TDemoControlState expected;
        expected.CloudState = c.Expected;
        EXPECT_EQ(state, expected);
    }
    // The last one reaches the page as the cleared record. (Whether the
    // game changes above sent their states depends on when the window got
    // mapped, so only what follows is counted.)
    Tick();
    EXPECT_EQ(panel_->LastDemoState, TDemoControlState()) << "the cleared record was the last state";
    const char* cleared = "{ \\\"cloud_button\\\": { \\\"state\\\": 0 }";
    for (int i = 0; i < 5; ++i)
        Pump();
    const int before = CountOf(EventLog(), cleared);
    // (That an unchanged tick sends nothing is shown above on a test of its
    // own; here the stand-in may still be recording earlier scripts.)
    EXPECT_TRUE(loader_->ExecuteCommand(element_, u"DemoRequestUpdateState:{}"));
    EXPECT_TRUE(WaitUntil([&] { return CountOf(EventLog(), cleared) > before; }, [&] { Pump(); }));
}

TEST_F(GameControlPanelTest, PageButtonZeroStartsCloudPlayOfTheDemo)
{
    TPanelGame* demo = AddGame(11, R"(IsCloud="1")");
    TPanelGame* game = AddGame(10, R"(Demo="11" IsCloud="1")");
    // Without a game: only the log line.
    EXPECT_TRUE(loader_->ExecuteCommand(element_, u"DemoButtonClick:{\"button\":0}"));
    panel_->SetGame(game);
    EXPECT_TRUE(loader_->ExecuteCommand(element_, u"DemoButtonClick:{\"button\":1,\"left\":3}"));
    app_->ProcessThreadEvents();
    EXPECT_TRUE(demo->Calls.empty());
    EXPECT_TRUE(loader_->ExecuteCommand(element_, u"DemoButtonClick:{\"button\":0}"));
    app_->ProcessThreadEvents();
    EXPECT_EQ(demo->Calls, std::vector<std::string>{"PlayInCloud 0"});
    EXPECT_TRUE(game->Calls.empty());
    EXPECT_EQ(CountLogLines("--- Step: 1 - DemoButtonClick button:0"), 2);
    EXPECT_EQ(CountLogLines("--- Step: 1 - DemoButtonClick button:1"), 1);
    EXPECT_EQ(CountLogLines("Game control panel nil"), 0);
}

TEST_F(GameControlPanelTest, TheCloudButtonPlaysTheGameOrLogsWithoutOne)
{
    panel_->OnCloudButtonClick(panel_->CloudButton);
    EXPECT_EQ(CountLogLines("Game unassigned"), 1);
    TPanelGame* game = AddGame(1, R"(IsCloud="1" OnlyInCloudAvailable="1")");
    panel_->SetGame(game);
    Tick();
    panel_->CloudButton->LeftPart()->Click();
    app_->ProcessThreadEvents();
    EXPECT_EQ(game->Calls, std::vector<std::string>{"PlayInCloud 0"});
}

// ---------------------------------------------------------------- life

TEST_F(GameControlPanelTest, NoGameHidesThePanelAndEmptiesTheTitle)
{
    panel_->SetGame(AddGame(1, R"(Title="Stone Age")"));
    EXPECT_TRUE(panel_->Visible);
    EXPECT_EQ(panel_->GameTitle->Text, u"Stone Age");
    EXPECT_TRUE(panel_->ActionButton->LightsRestartPending());
    panel_->SetGame(nullptr);
    EXPECT_FALSE(panel_->Visible);
    EXPECT_EQ(panel_->GameTitle->Text, u"");
    EXPECT_EQ(panel_->GameTitle->SkinId, siLabelGameTitle);
    // Nothing runs for no game.
    Tick();
    TDemoControlState state;
    state.CloudState = 5;
    panel_->BuildDemoState(state);
    EXPECT_EQ(state, TDemoControlState());
}

TEST_F(GameControlPanelTest, ADescriptionArrivingLateRenamesTheShownGame)
{
    // The game's page opened before its description came: the panel shows
    // the unknown game's title.
    TPanelGame* game = AddGame(7, R"(IsCloud="1" OnlyInCloudAvailable="1")");
    panel_->SetGame(game);
    Tick();
    const UnicodeString unknown = game->GetTitle();
    ASSERT_EQ(panel_->GameTitle->Text, unknown);
    // Where the long unknown title's text is drawn and a short title's is not.
    const TRect title = Rect96(panel_->GameTitle);
    const int32_t y = (title.Top + title.Bottom) / 2;
    const int32_t x0 = title.Left + static_cast<int32_t>(panel_->GameTitle->GetTextSize(0).X) - 40;
    auto inked = [&](TImage* image) {
        int count = 0;
        for (int32_t x = x0; x < x0 + 40; ++x)
            for (int32_t dy = -8; dy <= 8; ++dy)
                count += Light(image->GetPixel(x, y + dy)) ? 1 : 0;
        return count;
    };
    ASSERT_GT(inked(Paint()), 0);
    Load(game, R"(Title="Go" IsCloud="1" OnlyInCloudAvailable="1")");
    Tick();
    EXPECT_EQ(panel_->GameTitle->Text, u"Go");
    EXPECT_EQ(inked(Paint()), 0);
    EXPECT_TRUE(panel_->CloudButton->Visible);
}

TEST_F(GameControlPanelTest, AHiddenPanelClosesItsBalloonsOnceAtTheNextTick)
{
    auto* button = New<TCountingButton>(panel_, siButtonDarkCombobox).release();
    button->SetBounds(TRect{kPanelLeft + 600, kPanelTop + 10, kPanelLeft + 700, kPanelTop + 30});
    panel_->SetGame(AddGame(1, R"(IsCloud="1")"));
    Tick();
    ASSERT_TRUE(panel_->WasShowing);
    button->ShowAdviceText(u"A balloon", 0);
    ASSERT_TRUE(button->IsAdviceShown());
    panel_->SetGame(nullptr);
    const int before = button->Closings;
    Tick();
    EXPECT_FALSE(button->IsAdviceShown());
    EXPECT_EQ(button->Closings, before + 1);
    EXPECT_FALSE(panel_->WasShowing);
    Tick();
    EXPECT_EQ(button->Closings, before + 1);
}

TEST_F(GameControlPanelTest, SubscriptionsAreOneEachAndGoWithThePanel)
{
    EXPECT_EQ(GetTimerPool45()->SubscriptionCount(), baseline45_ + 1);
    EXPECT_EQ(GetTimerPool2000()->SubscriptionCount(), baseline2000_ + 1);
    EXPECT_EQ(TPingController::Listeners().Count(), baselineListeners_ + 1);
    panel_->Subscribe();
    panel_->Rebuild();
    EXPECT_EQ(GetTimerPool45()->SubscriptionCount(), baseline45_ + 1);
    EXPECT_EQ(GetTimerPool2000()->SubscriptionCount(), baseline2000_ + 1);
    EXPECT_EQ(TPingController::Listeners().Count(), baselineListeners_ + 1);

    Free(panel_);
    panel_ = nullptr;
    loader_->Panel = nullptr;
    EXPECT_EQ(TPingController::Listeners().Count(), baselineListeners_);
    // The pools free a removed subscription at their next expiry.
    for (TTimerPool* pool : {GetTimerPool45(), GetTimerPool2000()}) {
        const uint32_t interval = pool->Interval();
        pool->SetEnabled(true);
        pool->SetInterval(1);
        const int32_t baseline = pool == GetTimerPool45() ? baseline45_ : baseline2000_;
        EXPECT_TRUE(WaitUntil([&] { return pool->SubscriptionCount() == baseline; }, IterateMainContext));
        pool->SetInterval(interval);
        pool->SetEnabled(false);
    }
}

TEST_F(GameControlPanelTest, ChoicesOnAnotherElementHideWithThePanel)
{
    panel_->SetGame(AddGame(1, ""));
    std::vector<TVisualElement*> row = {panel_->PersBtn,  panel_->WorldBtn,    panel_->TerritoryBtn,
                                        panel_->ShardBtn, panel_->LanguageBtn, panel_->ClientConfigBtn,
                                        panel_->PersLbl,  panel_->TerritoryLbl};
    for (TVisualElement* element : row) {
        element->SetParent(form_);
        element->SetVisible(true);
    }
    panel_->SetVisible(false);
    for (TVisualElement* element : row)
        EXPECT_FALSE(element->Visible) << StrToUtf8(element->Name);
}

TEST_F(GameControlPanelTest, TheTitleFitsOnlyWhenTheLauncherAsksForIt)
{
    const UnicodeString title = u"Supercalifragilisticexpialidocious" + UnicodeString(u" Remastered Edition");
    panel_->SetGame(AddGame(1, "Title=\"" + StrToUtf8(title) + "\""));
    // The launcher's panel leaves the title alone.
    panel_->TitleWidth = 60;
    panel_->FitTitleLabel();
    EXPECT_EQ(panel_->GameTitle->SkinId, siLabelGameTitle);
    EXPECT_EQ(panel_->GameTitle->Hint, u"");
    // Asked to fit: the small skin, and the whole title as hint while it
    // still does not fit.
    panel_->NoTitleFit = false;
    panel_->FitTitleLabel();
    EXPECT_EQ(panel_->GameTitle->SkinId, siLabelGameTitleSmall2);
    EXPECT_NEAR(panel_->GameTitle->GetWidth96(), 60, 0.5);
    EXPECT_EQ(panel_->GameTitle->Hint, title);
    // A title with room: the big skin again, no hint.
    panel_->TitleWidth = 600;
    panel_->SetGame(AddGame(2, R"(Title="Go")"));
    EXPECT_EQ(panel_->GameTitle->SkinId, siLabelGameTitle);
    EXPECT_EQ(panel_->GameTitle->Hint, u"");
}

TEST_F(GameControlPanelTest, TheCloudMenuPartIsPressedAndAskedForTheMenu)
{
    panel_->SetGame(AddGame(1, R"(IsCloud="1" OnlyInCloudAvailable="1")"));
    Tick();
    panel_->OnCloudMenuClick(panel_->CloudButton->RightPart());
    EXPECT_TRUE(panel_->CloudButton->RightPart()->Down);
}

TEST_F(GameControlPanelTest, NoStateGoesToABrowserWithoutPage)
{
    AddGame(11, R"(IsCloud="1")");
    panel_->SetGame(AddGame(10, R"(Demo="11")"));
    auto* pageless = New<TMainChromeControl>(form_).release();
    panel_->SendDemoState(pageless);
    panel_->SendDemoState(nullptr);
    EXPECT_EQ(CountOf(EventLog(), "execute_java_script"), 0);
    panel_->SendDemoState(element_);
    EXPECT_EQ(CountOf(EventLog(), "execute_java_script"), 1);
}

// ---------------------------------------------------------------- helpers

TEST_F(GameControlPanelTest, FormatSizeTextWritesTheLinesOfItsCase)
{
    struct Case
    {
        const char* Name;
        bool Update, ClientInstalled, DescLoaded;
        int64_t Size1, Size2;
        UnicodeString Expected;
    };
    const int64_t mb = 1024 * 1024;
    const UnicodeString estimate = FormatByteSize(TBaseGame::EstimateDiskSpace(900 * mb));
    const UnicodeString total = FormatByteSize(TBaseGame::EstimateDiskSpace(900 * mb) + 300 * mb);
    const Case cases[] = {
        {"update", true, false, false, 5 * mb, 900 * mb,
         u"Update size: " + FormatByteSize(5 * mb) + u"\r\nInstalled game size: " + FormatByteSize(900 * mb)},
        {"not installed", false, false, false, 300 * mb, 900 * mb,
         u"Package size: " + FormatByteSize(300 * mb) + u"\r\nInstalled game size: " + estimate +
             u"\r\nTotal disk space: " + total},
        {"installed", false, true, false, 300 * mb, 900 * mb,
         u"Package size: " + FormatByteSize(300 * mb) + u"\r\nInstalled game size: " + estimate},
        {"client description loaded", false, false, true, 300 * mb, 900 * mb,
         u"Package size: " + FormatByteSize(300 * mb) + u"\r\nTotal disk space: " + FormatByteSize(300 * mb)},
    };
    TPanelGame* game = AddGame(1, "");
    panel_->SetGame(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        game->ClientInstalled = c.ClientInstalled;
        game->DescLoaded = c.DescLoaded;
        UnicodeString text;
        panel_->FormatSizeText(text, c.Update, c.Size1, c.Size2);
        EXPECT_EQ(text, c.Expected);
    }
    // The estimate adds 2 % kept within its bounds, so the lines differ.
    EXPECT_NE(estimate, FormatByteSize(900 * mb));
}

TEST_F(GameControlPanelTest, CenterButtonInPanelUsesTheRightColumnAndKeepsTheMargin)
{
    struct Case
    {
        double Width;
        double ExpectedLeft;
    };
    // The panel's right edge is at 990 units.
    const Case cases[] = {
        {180, 990 - 180 - (309 - 180) / 2.0}, // centred: 745.5
        {289, 990 - 289 - 10},                // ends exactly at right - 10
        {300, 990 - 300 - 10},                // would end at 985.5: moved to 980
        {400, 990 - 400 - 10},                // wider than the column
    };
    TButton* button = New<TButton>(panel_, siButtonDarkCombobox).release();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Width);
        button->SetBounds96(TRectD{100, 50, 100 + c.Width, 80});
        TBaseGameControlPanel::CenterButtonInPanel(panel_, button);
        EXPECT_NEAR(button->GetLeft96(), c.ExpectedLeft, 0.5);
        EXPECT_NEAR(button->GetWidth96(), c.Width, 0.5);
        EXPECT_LE(button->GetRight96(), 990 - 10 + 0.5);
        EXPECT_EQ(button->GetTop96(), 50);
    }
}

// ---------------------------------------------------------------- the choice row beside the buttons

namespace {

// The choice row's elements and the right-hand side's, as the user sees
// them: shown, and where.
std::vector<TVisualElement*> RowElements(TGameControlPanel* panel)
{
    std::vector<TVisualElement*> shown;
    for (TVisualElement* element : std::initializer_list<TVisualElement*>{
             panel->PersLbl, panel->PersBtn, panel->WorldLbl, panel->WorldBtn, panel->TerritoryLbl,
             panel->TerritoryBtn, panel->ShardLbl, panel->ShardBtn, panel->LanguageLbl, panel->LanguageBtn,
             panel->ClientConfigLbl, panel->ClientConfigBtn})
        if (element->Visible)
            shown.push_back(element);
    return shown;
}

std::vector<std::pair<TLabel*, TButton*>> ChoicePairs(TGameControlPanel* panel)
{
    return {{panel->PersLbl, panel->PersBtn},           {panel->WorldLbl, panel->WorldBtn},
            {panel->TerritoryLbl, panel->TerritoryBtn}, {panel->ShardLbl, panel->ShardBtn},
            {panel->LanguageLbl, panel->LanguageBtn},   {panel->ClientConfigLbl, panel->ClientConfigBtn}};
}

std::vector<TVisualElement*> RightHandElements(TGameControlPanel* panel)
{
    std::vector<TVisualElement*> shown;
    for (TVisualElement* element : std::initializer_list<TVisualElement*>{
             panel->ActionButton, panel->CloudButton, panel->ComingSoonButton, panel->StateCaptionLbl,
             panel->Progress, panel->ProgressLbl, panel->DistribSizeLbl, panel->PlatformLbl})
        if (element->Visible)
            shown.push_back(element);
    return shown;
}

bool Meet(const TRect& a, const TRect& b)
{
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

} // namespace

// A game with every pair of the row that its description offers (region,
// server, language, graphics), in Russian, the launcher's language, with
// long names, on the panel at its narrowest and at its built width, beside
// the lone cloud button or the disabled "Play" with its platform note: no
// two shown elements of the panel overlap, the row stays inside the panel,
// what the row draws is not drawn over by the right-hand side (its pixels
// are the same with that side hidden), and a caption drawn narrower than
// its text (ending in "…") holds its whole text as hint. At the built
// width every pair shows, the long captions narrowed; at the narrowest the
// row drops the caption labels before the buttons (whose hints then tell
// both), then the pairs that do not fit even so.
TEST_F(GameControlPanelTest, TheChoiceRowNeverRunsUnderTheButtons)
{
    CurrentI18NLanguage = lRu;
    struct Case
    {
        const char* Name;
        int32_t Width;
        std::string Attributes;
    };
    const std::string cloud = R"(IsCloud="1" OnlyInCloudAvailable="1")";
    const Case cases[] = {
        {"narrowest, cloud button", 576, cloud},
        {"narrowest, disabled Play", 576, ""},
        {"built width, cloud button", 970, cloud},
        {"built width, disabled Play", 970, ""},
    };
    form_->ShowNormal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        panel_->SetGame(nullptr);
        panel_->SetBounds(TRect{kPanelLeft, kPanelTop, kPanelLeft + c.Width, kPanelBottom});
        TPanelGame* game =
            AddGame(static_cast<int32_t>(games_.size()) + 1, c.Attributes, kServerFlagShardChoice);
        game->ClientInstalled = true;
        game->ClientDesc()->SetPairs({{u"TerritoryId1", u"na-east"},
                                      {u"TerritoryName1", u"Северная Америка — Восточное побережье"},
                                      {u"TerritoryCaption", u"region"},
                                      {u"GamePageShardSwitch", u"1"},
                                      {u"LanguageId1", u"en-gb"},
                                      {u"LanguageName1", u"Английский (Соединённое Королевство)"},
                                      {u"ClientConfigSetting_0", u"ultra;Максимальное качество (ультра)"},
                                      {u"ClientConfigSettingTitle", u"Качество графики:"},
                                      {u"ClientConfigSettingDefault", u"ultra"}},
                                     true);
        panel_->SetGame(game);
        panel_->UpdateChoices(false);
        const std::vector<TVisualElement*> row = RowElements(panel_);
        const std::vector<TVisualElement*> side = RightHandElements(panel_);
        ASSERT_FALSE(side.empty());
        ASSERT_FALSE(row.empty());
        EXPECT_TRUE(row.front() == panel_->TerritoryLbl || row.front() == panel_->TerritoryBtn);
        if (c.Width == 970) {
            EXPECT_TRUE(panel_->LanguageBtn->Visible);
            EXPECT_TRUE(panel_->ClientConfigBtn->Visible);
        }

        int narrowed = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(StrToUtf8(row[i]->Name));
            EXPECT_GE(row[i]->Bounds.Left, panel_->Bounds.Left);
            EXPECT_LE(row[i]->Bounds.Right, panel_->Bounds.Right);
            for (TVisualElement* other : side)
                EXPECT_FALSE(Meet(row[i]->Bounds, other->Bounds)) << "under " << StrToUtf8(other->Name);
            for (size_t j = i + 1; j < row.size(); ++j)
                EXPECT_FALSE(Meet(row[i]->Bounds, row[j]->Bounds)) << "over " << StrToUtf8(row[j]->Name);
        }
        for (auto [label, button] : ChoicePairs(panel_)) {
            SCOPED_TRACE(StrToUtf8(button->Name));
            if (label->Visible) {
                const bool cut = label->GetWidth96() + 1 < label->GetTextSize(100000).X;
                EXPECT_EQ(label->Hint, cut ? label->Text : UnicodeString());
                narrowed += cut;
            }
            if (button->Visible) {
                const bool cut =
                    RectWidth(button->Bounds) <
                    RectWidth(button->GetFitBounds(false, TBaseGameControlPanel::kChoiceButtonMargin));
                // Without its caption label the button's hint tells both.
                if (!label->Visible)
                    EXPECT_EQ(button->Hint, label->Text + u" " + button->Caption);
                else
                    EXPECT_EQ(button->Hint, cut ? button->Caption : UnicodeString());
                narrowed += cut;
            }
        }
        if (c.Width == 576) {
            EXPECT_TRUE(narrowed > 0 || !panel_->ClientConfigBtn->Visible);
        } else {
            EXPECT_GT(narrowed, 0);
        }

        // The row's pixels with the right-hand side shown and hidden.
        TImage* shown = Paint();
        std::vector<std::vector<TBGRAColor>> before;
        for (TVisualElement* element : row) {
            before.emplace_back();
            for (int32_t y = element->Bounds.Top; y < element->Bounds.Bottom; y += 2)
                for (int32_t x = element->Bounds.Left; x < element->Bounds.Right; x += 2)
                    before.back().push_back(shown->GetPixel(x, y));
        }
        for (TVisualElement* element : side)
            element->SetVisible(false);
        TImage* alone = Paint();
        for (size_t i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(StrToUtf8(row[i]->Name));
            size_t at = 0, changed = 0;
            for (int32_t y = row[i]->Bounds.Top; y < row[i]->Bounds.Bottom; y += 2)
                for (int32_t x = row[i]->Bounds.Left; x < row[i]->Bounds.Right; x += 2)
                    changed += alone->GetPixel(x, y) != before[i][at++];
            EXPECT_EQ(changed, 0u);
        }
    }
}
