// The main window's frame: first size and limits on the monitors it finds,
// the stored states it opens in, the once-a-second saving of its placement,
// the login state, the bridges' hooks and the game panel over the browser.
#include "app/MainForm.h"
#include "AppFixture.h"
#include "app/ActionButton.h"
#include "app/Decoration.h"
#include "app/GameControlPanel.h"
#include "app/MainChromeControl.h"
#include "app/MainMenus.h"
#include "base/formats/IniFiles.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "bridges/BridgeHooks.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "net/cache/HttpFileCache.h"
#include "services/Config.h"
#include "services/WebServiceUtil.h"
#include "tests/app/FormMouse.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ComboBox.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

using qs_test::AppFixture;

namespace {

// One monitor with the given work area.
class TSmallMonitor : public TMonitorSource
{
public:
    TRect WorkArea{0, 0, 1280, 1000};
    std::vector<TMonitorInfo> GetMonitors() override
    {
        return {TMonitorInfo{TRect{0, 0, WorkArea.Right, WorkArea.Bottom + 24}, WorkArea}};
    }
};

class MainFormTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        previousMonitors_ = SetMonitorSource(&monitor_);
        StartApplication();
        StartServices();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        SetMonitorSource(previousMonitors_ == &monitor_ ? nullptr : previousMonitors_);
    }

    TMainForm* MakeMainWindow()
    {
        TMainForm* form = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(form);
        return form;
    }
    int32_t Stored(const char* key)
    {
        return GlobalConfig->IniFile()->ReadInteger(u"MainForm", Utf8ToStr(key), -1);
    }
    // A move as the window system reports it.
    void MoveTo(TMainForm* form, int32_t left)
    {
        const TPoint position{left, form->Top};
        form->SetWindowPlacement(&position, nullptr);
        form->FormMoved();
    }
    UnicodeString HomeUrl() { return GlobalConfig->RewriteUrls()->Apply(GlobalConfig->GetCloudHomeUrl()); }

    TSmallMonitor monitor_;
    TMonitorSource* previousMonitors_ = nullptr;
};

TEST_F(MainFormTest, StoredStatesChooseTheFirstState)
{
    const struct
    {
        int32_t state, restore;
        TFormState initial;
    } cases[] = {
        {fsMinimized, fsExpanded, fsExpanded}, {fsHidden, fsVisible, fsVisible},
        {fsHidden, fsExpanded, fsExpanded},    {fsExpanded, fsVisible, fsExpanded},
        {fsVisible, fsExpanded, fsVisible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state * 10 + c.restore);
        GlobalConfig->MainForm()->SetState(c.state);
        GlobalConfig->MainForm()->SetRestoreState(c.restore);
        TMainForm* form = MakeMainWindow();
        EXPECT_EQ(form->InitialState(), c.initial);
        EXPECT_EQ(form->RestoreState, c.restore);
        // (Maximizing waits for a window manager, which the test display
        // lacks.)
        if (c.initial == fsVisible) {
            form->ShowInInitialState();
            EXPECT_EQ(form->FormState, fsVisible);
        }
        app_->SetMainForm(nullptr);
        Free(form);
    }
}

TEST_F(MainFormTest, FirstWindowFitsASmallWorkAreaAndKeepsItsMinimum)
{
    monitor_.WorkArea = TRect{0, 0, 1270, 640};
    TMainForm* form = MakeMainWindow();
    EXPECT_EQ(form->GetWidth(), 1270);
    EXPECT_EQ(form->GetHeight(), 640);
    EXPECT_EQ(form->MinWidth, form->ScaleValue(rmNearestEven, 1264));
    EXPECT_EQ(form->MinHeight, form->ScaleValue(rmNearestEven, 600));
    EXPECT_EQ(form->Caption, u"Orvel Play");
    EXPECT_EQ(qs_test::CountLogLines("MainFormScaleDpi=" + std::to_string(form->Dpi) + " AppBaseDpi=96"), 1);
    // The window flags: a taskbar window that may be maximized and minimized.
    EXPECT_EQ(form->GetWindowFlags(), wfTaskbar | wfMaximizable | wfMinimizable);
}

TEST_F(MainFormTest, OnAScreenBelowTheMinimumTheWindowFitsTheScreen)
{
    // Screens narrower or lower than 1264 x 600 (the work area 24 units
    // lower): the window is no larger than the screen, its minimum going
    // down with it, so that its caption buttons stay within reach; in the
    // work area it keeps that minimum.
    const TRect areas[] = {TRect{0, 0, 1024, 744}, TRect{0, 0, 800, 576}, TRect{0, 0, 640, 456},
                           TRect{0, 0, 1200, 1000}};
    for (const TRect& area : areas) {
        SCOPED_TRACE(RectWidth(area) * 10000 + RectHeight(area));
        monitor_.WorkArea = area;
        const int32_t screenHeight = RectHeight(area) + 24;
        // The first start's window, not the placement the last case saved.
        TOwned<TUnicodeStringList> keys = New<TUnicodeStringList>();
        GlobalConfig->IniFile()->ReadSection(u"MainForm", keys.get());
        for (int32_t i = 0; i < keys->Count(); ++i)
            GlobalConfig->IniFile()->DeleteKey(u"MainForm", (*keys)[i]);
        TMainForm* form = MakeMainWindow();
        const int32_t minHeight = std::min(screenHeight, form->ScaleValue(rmNearestEven, 600));
        const int32_t height =
            std::max(minHeight, std::min<int32_t>(RectHeight(area), form->FormSizeForClient(1280, 700).Y));
        EXPECT_EQ(form->MinWidth, RectWidth(area));
        EXPECT_EQ(form->MinHeight, minHeight);
        EXPECT_EQ(form->GetWidth(), RectWidth(area));
        EXPECT_EQ(form->GetHeight(), height);
        // The window the display shows has that size.
        form->ShowInInitialState();
        EXPECT_TRUE(qs_test::WaitUntil(
            [&] {
                GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
                return window && gdk_window_is_viewable(window) &&
                       gdk_window_get_width(window) == RectWidth(area) &&
                       gdk_window_get_height(window) == height;
            },
            qs_test::IterateMainContext));
        app_->SetMainForm(nullptr);
        Free(form);
    }
}

TEST_F(MainFormTest, StoredPlacementIsRestoredInsideTheWorkArea)
{
    GlobalConfig->IniFile()->WriteInteger(u"MainForm", u"MainFormForm_Left", 5000);
    GlobalConfig->IniFile()->WriteInteger(u"MainForm", u"MainFormForm_Top", 20);
    GlobalConfig->IniFile()->WriteInteger(u"MainForm", u"MainFormForm_Width", 1270);
    GlobalConfig->IniFile()->WriteInteger(u"MainForm", u"MainFormForm_Height", 800);
    TMainForm* form = MakeMainWindow();
    EXPECT_EQ(form->GetWidth(), 1270);
    EXPECT_EQ(form->GetHeight(), 800);
    EXPECT_GE(form->Left, 0);
    EXPECT_LE(form->Left + form->GetWidth(), 1280);
    EXPECT_EQ(form->Top, 20);
}

TEST_F(MainFormTest, MovesAreSavedAtMostOnceASecondAndOnceAfterTheLast)
{
    TMainForm* form = MakeMainWindow();
    form->ShowInInitialState();
    ClockAt(10000);
    MoveTo(form, 100);
    app_->FormsPass();
    EXPECT_EQ(Stored("MainFormForm_Left"), 100);
    EXPECT_EQ(GlobalConfig->MainForm()->GetState(), fsVisible);
    for (int64_t at : {10300, 10600, 10900}) {
        ClockAt(at);
        MoveTo(form, static_cast<int32_t>(at / 10 - 900));
        app_->FormsPass();
        EXPECT_EQ(Stored("MainFormForm_Left"), 100) << at;
    }
    ClockAt(11000);
    app_->FormsPass();
    EXPECT_EQ(Stored("MainFormForm_Left"), 190);
    // Nothing moved since: nothing more is written.
    GlobalConfig->IniFile()->WriteInteger(u"MainForm", u"MainFormForm_Left", 7);
    ClockAt(13000);
    app_->FormsPass();
    EXPECT_EQ(Stored("MainFormForm_Left"), 7);
    // A maximized window keeps its last normal placement and saves its state.
    EXPECT_EQ(form->GetRoundedCorners(), 12u);
    form->Maximize();
    EXPECT_EQ(form->GetRoundedCorners(), 0u);
    MoveTo(form, 300);
    app_->FormsPass();
    EXPECT_EQ(Stored("MainFormForm_Left"), 7);
    EXPECT_EQ(GlobalConfig->MainForm()->GetState(), fsExpanded);
}

// A size set from code, not reported by the window system, lays the window
// out like a resize by the user: the browser fills the new width with the
// game panel centred on it, and the size is saved.
TEST_F(MainFormTest, ASizeSetFromCodeLaysOutAndSavesTheWindow)
{
    struct TCase
    {
        const char* Name;
        bool ShownFirst;
    };
    for (const TCase c : {TCase{"shown", true}, TCase{"hidden, then shown", false}}) {
        SCOPED_TRACE(c.Name);
        TMainForm* form = MakeMainWindow();
        if (c.ShownFirst)
            form->ShowInInitialState();
        ClockAt(10000);
        app_->FormsPass();
        const TRect browser = form->Browser()->Bounds;
        const TPoint wider{form->GetWidth() + 200, form->GetHeight()};
        form->SetWindowPlacement(nullptr, &wider);
        ASSERT_EQ(form->GetWidth(), wider.X);
        if (!c.ShownFirst)
            form->ShowNormal();
        // The window system's answers, up to the one to the resize: one to
        // an earlier request (the size the window was shown at) may still
        // come first on a busy machine.
        EXPECT_TRUE(qs_test::WaitUntil(
            [&] {
                GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window));
                return window && gdk_window_is_viewable(window) && gdk_window_get_width(window) == wider.X;
            },
            qs_test::IterateMainContext));
        app_->ProcessPendingMessages(200, 0);
        ClockAt(12000);
        app_->FormsPass();
        const TRect now = form->Browser()->Bounds;
        EXPECT_EQ(now.Left, browser.Left);
        EXPECT_EQ(now.Right, browser.Right + 200);
        TGameControlPanel* panel = form->GameControlPanel();
        EXPECT_NEAR(panel->Bounds.Left + panel->Bounds.Right, now.Left + now.Right, 2);
        EXPECT_EQ(form->BlurBackground()->Bounds, panel->Bounds);
        EXPECT_EQ(Stored("MainFormForm_Width"), wider.X);
        app_->SetMainForm(nullptr);
        Free(form);
        GlobalConfig->IniFile()->WriteInteger(u"MainForm", u"MainFormForm_Width", -1);
    }
}

TEST_F(MainFormTest, AuthorizedNavigatesHomeOnlyOnAChange)
{
    TMainForm* form = MakeMainWindow();
    form->SetAuthorized(true);
    EXPECT_EQ(form->MainUrl(), HomeUrl());
    form->NavigateMain(u"https://example.com/elsewhere");
    form->SetAuthorized(true);
    EXPECT_EQ(form->MainUrl(), u"https://example.com/elsewhere");
    form->SetAuthorized(false);
    EXPECT_FALSE(form->Authorized());
    EXPECT_EQ(form->MainUrl(), u"about:blank");
}

TEST_F(MainFormTest, UserNameTakesTheAvatarCachesEntry)
{
    TMainForm* form = MakeMainWindow();
    const UnicodeString url = Utf8ToStr(qs_test::TestServer().Http("/avatar.png"));
    form->SetUserName(u"Ann", url);
    EXPECT_EQ(form->UserName(), u"Ann");
    ASSERT_NE(form->AvatarEntry(), nullptr);
    EXPECT_EQ(form->AvatarEntry(), app_->AvatarsCache()->Get(url));
    form->SetUserName(u"Bob", u"");
    EXPECT_EQ(form->AvatarEntry(), nullptr);
}

TEST_F(MainFormTest, HooksAnswerOnlyWhileTheMainWindowExists)
{
    EXPECT_FALSE(IsMainFormAuthorizedHook());
    EXPECT_FALSE(ShowGamesShowcaseHook());
    TMainForm* form = MakeMainWindow();
    form->ShowInInitialState();
    EXPECT_FALSE(IsMainFormAuthorizedHook());
    form->SetAuthorized(true);
    EXPECT_TRUE(IsMainFormAuthorizedHook());
    form->Minimize();
    form->NavigateMain(u"https://example.com/elsewhere");
    EXPECT_TRUE(ShowGamesShowcaseHook());
    EXPECT_EQ(form->FormState, fsVisible);
    EXPECT_EQ(form->MainUrl(), HomeUrl());
    app_->SetMainForm(nullptr);
    Free(form);
    EXPECT_FALSE(IsMainFormAuthorizedHook());
    EXPECT_FALSE(ShowGamesShowcaseHook());
}

} // namespace

TEST_F(MainFormTest, TryNavigateGameShowsTheGamesPageWithItsEvent)
{
    TMainForm* form = MakeMainWindow();
    form->NavigateMain(u"https://example.com/before");
    AppTestRecord().StatEvents.clear();
    EXPECT_FALSE(form->TryNavigateGame(nullptr));
    EXPECT_EQ(qs_test::CountLogLines("TryNavigateGame: Game is not assigned"), 1);
    EXPECT_EQ(form->MainUrl(), u"https://example.com/before");

    TGame* game = GamesController()->GetGame(TGameId{7, 0});
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(form->TryNavigateGame(game));
    EXPECT_EQ(form->MainUrl(), GlobalConfig->RewriteUrls()->Apply(game->GetNavigateUrl()));
    EXPECT_NE(form->MainUrl().find(u"0.7"), UnicodeString::npos);
    int sent = 0;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == 1137 && e.GameId == TGameId{7, 0})
            ++sent;
    EXPECT_EQ(sent, 1);
    // The browser carries the launcher's alert bridge in its primary slot.
    EXPECT_TRUE(form->Browser()->GetResourceLoader(rlkPrimary));
    EXPECT_TRUE(form->Browser()->ExecuteAlertCommand(u"RequestWindowState:{}"));
}

TEST_F(MainFormTest, TheGamePanelFloatsOverTheBrowserWithTheGameShown)
{
    TMainForm* form = MakeMainWindow();
    TGameControlPanel* panel = form->GameControlPanel();
    TBlurBackground* blur = form->BlurBackground();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(panel->Name, u"GameControlPanel");
    EXPECT_EQ(blur->Name, u"BlurBackground");
    // 970 x 90 units, 29 below the browser's top, centred on it; the blur
    // under the panel in the same place.
    const TRectD browser = form->Browser()->GetRect96();
    const TRectD place = panel->GetRect96();
    EXPECT_NEAR(place.Right - place.Left, 970, 0.5);
    EXPECT_NEAR(place.Bottom - place.Top, 90, 0.5);
    EXPECT_NEAR(place.Top, browser.Top + 29, 0.5);
    EXPECT_NEAR(place.Left + place.Right, browser.Left + browser.Right, 1);
    EXPECT_EQ(blur->Bounds, panel->Bounds);
    const auto& children = form->Children;
    EXPECT_LT(std::find(children.begin(), children.end(), blur),
              std::find(children.begin(), children.end(), panel));
    EXPECT_TRUE(blur->HitTransparent);
    EXPECT_EQ(blur->BlurRadius(), form->ScaleValue(rmNearestEven, 6));
    // Built at once, without a game: both hidden.
    EXPECT_NE(panel->ActionButton, nullptr);
    EXPECT_EQ(panel->Game, nullptr);
    EXPECT_FALSE(panel->Visible);
    EXPECT_FALSE(blur->Visible);

    TGame* game = GamesController()->GetGame(TGameId{7, 0});
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(form->TryNavigateGame(game));
    EXPECT_EQ(panel->Game, game);
    EXPECT_TRUE(panel->Visible);
    EXPECT_TRUE(blur->Visible);
    // The page's demo commands reach the panel through the window's bridge.
    EXPECT_TRUE(form->Browser()->ExecuteAlertCommand(u"DemoButtonClick:{\"button\":1}"));
    EXPECT_EQ(qs_test::CountLogLines("--- Step: 1 - DemoButtonClick button:1"), 1);
    EXPECT_EQ(qs_test::CountLogLines("Game control panel nil"), 0);

    // A wider window: the panel stays centred on the browser with its
    // buttons at their distance to its right edge.
    const int32_t cloudToRight = panel->Bounds.Right - panel->CloudButton->Bounds.Right;
    const int32_t browserWidth = form->Browser()->GetWidth();
    const TPoint wider{form->GetWidth() + 200, form->GetHeight()};
    form->SetWindowPlacement(nullptr, &wider);
    form->FormMoved();
    const TRect browserNow = form->Browser()->Bounds;
    ASSERT_GT(browserNow.Right - browserNow.Left, browserWidth);
    EXPECT_NEAR(panel->Bounds.Left + panel->Bounds.Right, browserNow.Left + browserNow.Right, 2);
    EXPECT_EQ(panel->Bounds.Right - panel->CloudButton->Bounds.Right, cloudToRight);
    EXPECT_EQ(blur->Bounds, panel->Bounds);

    form->NavigateMain(u"https://example.com/elsewhere");
    EXPECT_EQ(panel->Game, nullptr);
    EXPECT_FALSE(panel->Visible);
    EXPECT_FALSE(blur->Visible);
}

TEST_F(MainFormTest, OnANarrowWindowTheSettingsDialogFitsBesideTheColumn)
{
    // An 800-wide screen: the browser right of the column is narrower than
    // the settings dialog's 604 units. The dialog, its combo box and its
    // button keep 24 units inside the browser on either side: none runs
    // under the column's panels or past the window's edge, and the dialog's
    // ground is drawn at both of its ends.
    monitor_.WorkArea = TRect{0, 0, 800, 576};
    TMainForm* form = MakeMainWindow();
    ASSERT_EQ(form->GetWidth(), 800);
    form->ShowSettingsPanel();
    TSettingsPanel* settings = form->SettingsPanel;
    ASSERT_NE(settings, nullptr);
    const TRect browser = form->GetBrowserRect();
    const int32_t margin = form->ScaleValue(rmNearestEven, 24);
    TVisualElement* dialog = settings->QWLineComboBox->Parent;
    for (TVisualElement* element : std::initializer_list<TVisualElement*>{
             dialog, settings->QWLineComboBox, settings->ClearCacheButton, settings->VersionButton}) {
        SCOPED_TRACE(StrToUtf8(element->Name));
        EXPECT_GE(element->Bounds.Left, browser.Left + margin - 1);
        EXPECT_LE(element->Bounds.Right, browser.Right - margin + 1);
    }
    form->ShowInInitialState();
    const int32_t y = (dialog->Bounds.Top + settings->QWLineComboBox->Bounds.Top) / 2;
    const std::vector<bool> drawn =
        qs_test::DrawnAt(form, dialog, {{dialog->Bounds.Left + 3, y}, {dialog->Bounds.Right - 4, y}});
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_TRUE(drawn[i]) << i;
}

TEST_F(MainFormTest, OnANarrowWindowTheGamePanelKeepsRightOfTheColumnWithItsButtonInReach)
{
    // A 1024-wide screen: the window is narrower than its design minimum.
    // The panel of a game played in the cloud narrows to the browser right
    // of the left column; its title and its cloud button stay inside the
    // window, where the button is drawn and a click starts cloud play.
    monitor_.WorkArea = TRect{0, 0, 1024, 744};
    TMainForm* form = MakeMainWindow();
    ASSERT_EQ(form->GetWidth(), 1024);
    TGame* game = GamesController()->GetGame(TGameId{7, 0});
    ASSERT_NE(game, nullptr);
    qs_test::TGameAttributeTablesInUse tables;
    auto* described = dynamic_cast<TShowcaseGame*>(game);
    ASSERT_NE(described, nullptr);
    const std::string xml = R"(<Game><GameItem Title="Seven" IsCloud="1" OnlyInCloudAvailable="1"/></Game>)";
    qs_test::DescribeGameFromXml(described, xml, 5);
    ASSERT_TRUE(form->TryNavigateGame(game));
    TGameControlPanel* panel = form->GameControlPanel();
    panel->OnUpdateTimer();
    TActionButton* cloud = panel->CloudButton;
    ASSERT_TRUE(cloud->Visible);
    ASSERT_TRUE(cloud->GetEnabled());

    const TRect browser = form->Browser()->Bounds;
    const TRect client = form->GetBoundsRect();
    for (TVisualElement* element : std::initializer_list<TVisualElement*>{panel, panel->GameTitle, cloud}) {
        SCOPED_TRACE(StrToUtf8(element->Name));
        EXPECT_GE(element->Bounds.Left, browser.Left);
        EXPECT_LE(element->Bounds.Right, browser.Right);
        EXPECT_LE(element->Bounds.Right, client.Right);
        EXPECT_LT(element->Bounds.Left, element->Bounds.Right);
    }
    EXPECT_EQ(form->BlurBackground()->Bounds, panel->Bounds);
    // Centred on the browser, with the buttons at their distance to the
    // panel's right edge.
    EXPECT_NEAR(panel->Bounds.Left + panel->Bounds.Right, browser.Left + browser.Right, 1);
    EXPECT_NEAR(cloud->GetRight96(), panel->GetRight96() - 30, 0.5);

    // The button's pixels are in the back buffer of the shown window.
    form->ShowInInitialState();
    const TPoint centre{(cloud->Bounds.Left + cloud->Bounds.Right) / 2,
                        (cloud->Bounds.Top + cloud->Bounds.Bottom) / 2};
    // Its right end too, not cut off by the window's edge.
    const TPoint end{cloud->Bounds.Right - 4, centre.Y};
    ASSERT_LT(end.X, client.Right);
    EXPECT_EQ(qs_test::DrawnAt(form, cloud, {centre, end}), (std::vector<bool>{true, true}));

    // A click there reaches the button: cloud play of the game is posted.
    AppTestRecord().StatEvents.clear();
    qs_test::ClickAt(form, centre);
    app_->ProcessThreadEvents();
    int played = 0;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == 1068 && e.GameId == TGameId{7, 0})
            ++played;
    EXPECT_EQ(played, 1);
}
