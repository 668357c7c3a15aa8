// The launcher's main window as a user of the demo sees it, painted at
// 96 dpi with the real skin library and the embedded art on a fixed 1280 x
// 800 monitor, each picture compared with its committed file in
// docs/screens/ (LauncherScreens.h): the home page, a game's page with its
// panel and the plan's gauge in the column, the settings panel (whose
// ground holds only the palette's dark greys), the about box and the login
// window over its login page and while it signs the user in.
#include "LauncherScreens.h"
#include "AppFixture.h"

#include "app/AboutForm.h"
#include "app/ActionButton.h"
#include "app/GameControlPanel.h"
#include "app/LoginForm.h"
#include "app/MainForm.h"
#include "app/MainLogin.h"
#include "app/MainMenus.h"
#include "games/GamesController.h"
#include "games/Login.h"
#include "games/ShowcaseGame.h"
#include "services/Config.h"
#include "services/TolvaAuthState.h"
#include "ui/framework/app/Monitors.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qs_test;

namespace {

class TScreenMonitor : public TMonitorSource
{
public:
    std::vector<TMonitorInfo> GetMonitors() override
    {
        return {TMonitorInfo{TRect{0, 0, 1280, 824}, TRect{0, 0, 1280, 800}}};
    }
};

// One of the palette's dark greys: every colour byte at most 0x30, the
// three within 6 of each other.
bool DarkGrey(TBGRAColor c)
{
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return std::max({r, g, b}) <= 0x30 && std::max({r, g, b}) - std::min({r, g, b}) <= 6;
}

class LauncherScreensTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        previousMonitors_ = SetMonitorSource(&monitor_);
        StartApplication();
        StartServices();
        login_ = LoginController();
        ASSERT_NE(login_, nullptr);
        form_ = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(form_);
    }
    // The demo user signed in, with 420 of the plan's 600 minutes left.
    void SignIn()
    {
        form_->ShowInInitialState();
        login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
        login_->OnCloudInfo(true, u"", u"slug", u"allgames", u"Explorer", 600, 420, 0);
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        SetMonitorSource(previousMonitors_ == &monitor_ ? nullptr : previousMonitors_);
    }
    // The login window shown over the main window at the test clock's 5300.
    TLoginForm* ShowLoginWindow()
    {
        ClockAt(5300);
        auto* login = dynamic_cast<TMainLogin*>(login_);
        return login ? dynamic_cast<TLoginForm*>(login->ShowLoginWindow(form_)) : nullptr;
    }
    TImage* Painted(TForm* form)
    {
        form->NeedsFullPaint = true;
        form->PaintBuffer();
        return form->GetBuffer();
    }

    TScreenMonitor monitor_;
    TMonitorSource* previousMonitors_ = nullptr;
    TLogin* login_ = nullptr;
    TMainForm* form_ = nullptr;
};

} // namespace

TEST_F(LauncherScreensTest, TheMainWindowOnTheHomePage)
{
    SignIn();
    form_->NavigateMain(GlobalConfig->GetCloudHomeUrl());
    CheckScreen(Painted(form_), "launcher-main-home.png");
}

TEST_F(LauncherScreensTest, TheMainWindowOnAGamesPageWithItsPanel)
{
    SignIn();
    TGameAttributeTablesInUse tables;
    auto* game = dynamic_cast<TShowcaseGame*>(GamesController()->GetGame(TGameId{7, 0}));
    ASSERT_NE(game, nullptr);
    // A demo game played in the cloud, with two regions to choose from.
    DescribeGameFromXml(game,
                        R"(<Game><GameItem Title="Orbital Courier" IsCloud="1" OnlyInCloudAvailable="1" )"
                        R"(Misc="DefaultTerritoryId=harbour-north&#10;TerritoryId1=harbour-north&#10;)"
                        R"(TerritoryName1=North Harbour&#10;TerritoryId2=harbour-south&#10;)"
                        R"(TerritoryName2=South Harbour"/></Game>)",
                        5);
    ASSERT_TRUE(form_->TryNavigateGame(game));
    TGameControlPanel* panel = form_->GameControlPanel();
    panel->OnUpdateTimer();
    ASSERT_TRUE(panel->CloudButton->Visible);
    ASSERT_TRUE(panel->TerritoryBtn->GetVisible());
    CheckScreen(Painted(form_), "launcher-main-game.png");
}

TEST_F(LauncherScreensTest, TheSettingsPanelOnItsDarkGround)
{
    SignIn();
    form_->ShowSettingsPanel();
    TSettingsPanel* settings = form_->SettingsPanel;
    ASSERT_NE(settings, nullptr);
    TImage* shown = Painted(form_);
    // The panel's ground: every pixel of it that no child covers, away
    // from the window's frame and its round corner.
    int64_t ground = 0, stray = 0;
    std::string first;
    const int32_t frame = 8;
    const TRect r{settings->Bounds.Left, settings->Bounds.Top,
                  std::min(settings->Bounds.Right, form_->GetWidth() - frame),
                  std::min(settings->Bounds.Bottom, form_->GetHeight() - frame)};
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const bool covered =
                std::any_of(settings->Children.begin(), settings->Children.end(), [&](auto* c) {
                    // A text's antialiased edge may pass its label's bounds.
                    const int32_t bleed = 3;
                    return c->Visible && x >= c->Bounds.Left - bleed && x < c->Bounds.Right + bleed &&
                           y >= c->Bounds.Top - bleed && y < c->Bounds.Bottom + bleed;
                });
            if (covered)
                continue;
            ++ground;
            if (!DarkGrey(shown->GetPixel(x, y)) && ++stray == 1)
                first = std::to_string(x) + "," + std::to_string(y) + ": " +
                        std::to_string(shown->GetPixel(x, y));
        }
    EXPECT_GT(ground, int64_t{r.Right - r.Left} * (r.Bottom - r.Top) / 2);
    EXPECT_EQ(stray, 0) << "the first at " << first;
    CheckScreen(shown, "launcher-settings.png");
}

TEST_F(LauncherScreensTest, TheAboutBox)
{
    SignIn();
    form_->ShowSettingsPanel();
    form_->SettingsPanel->VersionButton->OnClick(form_->SettingsPanel->VersionButton);
    TForm* about = AboutForm();
    ASSERT_NE(about, nullptr);
    CheckScreen(Painted(about), "launcher-about.png");
}

TEST_F(LauncherScreensTest, TheLoginWindowWhileItSignsIn)
{
    TLoginForm* window = ShowLoginWindow();
    ASSERT_NE(window, nullptr);
    login_->AuthState->SetState(tasAuthCodeSent, 0, 0, 0);
    window->UpdateStatePanels();
    ASSERT_TRUE(window->StateAuthorizingPanel->GetVisible());
    CheckScreen(Painted(window), "launcher-login-signing-in.png");
}

// In state 0 the login page lies under the caption row, which shows the
// title and the close button as in every other state; nothing of the page
// covers it. (No browser library here: the page's area shows its ground.)
TEST_F(LauncherScreensTest, TheLoginWindowKeepsItsCaptionOverTheLoginPage)
{
    TLoginForm* window = ShowLoginWindow();
    ASSERT_NE(window, nullptr);
    // The caption row of the design: 40 units at 96 dpi.
    const TRect row{0, 0, window->GetWidth(), window->ScaleValue(0, 40)};
    login_->AuthState->SetState(tasAuthCodeSent, 0, 0, 0);
    window->UpdateStatePanels();
    const TOwned<TImage> signingIn = ScreenPart(Painted(window), row);

    login_->AuthState->SetState(tasNone, 0, 0, 0);
    window->UpdateStatePanels();
    ASSERT_TRUE(window->StateNonePanel->GetVisible());
    ASSERT_FALSE(window->StateAuthorizingPanel->GetVisible());
    TImage* shown = Painted(window);
    EXPECT_GE(window->WebControl->Bounds.Top, row.Bottom) << "the page starts below the caption row";
    int32_t changed = 0, light = 0;
    for (int32_t y = row.Top; y < row.Bottom; ++y)
        for (int32_t x = row.Left; x < row.Right; ++x) {
            const TBGRAColor c = shown->GetPixel(x, y);
            changed += c != signingIn->GetPixel(x, y);
            // The title's and the close cross's strokes.
            light += ColorByte(c, 0) > 0x90 && ColorByte(c, 1) > 0x90 && ColorByte(c, 2) > 0x90;
        }
    EXPECT_EQ(changed, 0) << "the caption row as in the other states";
    EXPECT_GT(light, 100) << "the title and the close button";
    CheckScreen(shown, "launcher-login.png");
}
