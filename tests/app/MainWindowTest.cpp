// The main window's menu column and panels: the menu button that follows
// the page, the overlay, the hidden debug-flag entry of the settings panel,
// logging out and back in, the tariff panel from the cloud plan, the
// settings panel's restart questions and the debug popup's editors.
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "PlatformTestSupport.h"
#include "StandInHooks.h"
#include "app/AboutForm.h"
#include "app/ChromeUtil.h"
#include "app/Decoration.h"
#include "app/GameControlPanel.h"
#include "app/MainForm.h"
#include "app/MainMenus.h"
#include "app/SearchForm.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "browser/CEFClient.h"
#include "browser/CEFUtil.h"
#include "games/GamesController.h"
#include "games/Login.h"
#include "games/ShowcaseGame.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"
#include "tests/app/FormMouse.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/CaptionButton.h"
#include "ui/widgets/controls/ComboBox.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/panels/ImageElements.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// A key press or release through the window's GTK handler, with the
// modifiers given as GDK masks.
void SendKey(TForm* form, bool press, uint32_t keyValue, uint32_t state)
{
    GdkEvent* e = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    e->key.keyval = keyValue;
    e->key.state = state;
    // The letter shortcuts go by the key that carries the letter.
    e->key.hardware_keycode =
        GetKeycodeForKeyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyValue);
    form->HandleKey(&e->key, press);
    gdk_event_free(e);
}

void ClickCentre(TForm* form, TVisualElement* element)
{
    const TPoint p{(element->Bounds.Left + element->Bounds.Right) / 2,
                   (element->Bounds.Top + element->Bounds.Bottom) / 2};
    ClickAt(form, p);
}

constexpr uint32_t kCtrlAlt = GDK_CONTROL_MASK | GDK_MOD1_MASK;
// The statistics event of a game page shown in the main window.
constexpr int32_t kStatNavigateGame = 1137;

TVisualElement* FindChild(TVisualElement* parent, const UnicodeString& name)
{
    for (TVisualElement* child : parent->Children) {
        if (child->Name == name)
            return child;
        if (TVisualElement* found = FindChild(child, name))
            return found;
    }
    return nullptr;
}

// The back buffer painted whole.
void PaintAll(TForm* form)
{
    form->NeedsFullPaint = true;
    form->PaintBuffer();
}

// The bounds of the back-buffer pixels inside area that change runs
// alters, the form painted before and after it (empty when none): what a
// user sees of a text or image that change removes.
TRect ChangedPixels(TForm* form, const TRect& area, const std::function<void()>& change)
{
    PaintAll(form);
    std::vector<TBGRAColor> before;
    for (int32_t y = area.Top; y < area.Bottom; ++y)
        for (int32_t x = area.Left; x < area.Right; ++x)
            before.push_back(form->Buffer->GetPixel(x, y));
    change();
    PaintAll(form);
    TRect box{area.Right, area.Bottom, area.Left, area.Top};
    size_t at = 0;
    for (int32_t y = area.Top; y < area.Bottom; ++y)
        for (int32_t x = area.Left; x < area.Right; ++x)
            if (form->Buffer->GetPixel(x, y) != before[at++])
                box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                            std::max(box.Bottom, y + 1)};
    return box.Left < box.Right ? box : TRect{};
}

// How far a pixel is from grey: the largest difference of two of its
// colour bytes.
int ColourSpread(TBGRAColor c)
{
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return std::max({std::abs(r - g), std::abs(g - b), std::abs(r - b)});
}

// The newest open form of the class, or nil.
template <class T> T* NewestForm()
{
    for (auto it = Application->Forms.rbegin(); it != Application->Forms.rend(); ++it)
        if (auto* form = dynamic_cast<T*>(*it); form && !form->Destroying && form->FormState != fsHidden)
            return form;
    return nullptr;
}

class MainWindowTest : public AppFixture
{
protected:
    bool PlatformHostsOverTls() override { return true; }
    // The cloud pages come from the local server.
    std::string LeadingRewriteRules() override
    {
        return "https://" + U8(GlobalConfig->TolvaConfig()->GetCloudHost()) +
               "/=" + TestServer().Https("/cloud/") + "\n";
    }

    void SetUp() override
    {
        AppFixture::SetUp();
        PendingRestart = TRestartState();
        StartApplication();
        if (WithBrowser()) {
            ASSERT_TRUE(InitChrome());
        }
        StartServices();
        login_ = LoginController();
        ASSERT_NE(login_, nullptr);
        form_ = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(form_);
    }
    void TearDown() override
    {
        PendingRestart = TRestartState();
        AppFixture::TearDown();
    }

    virtual bool WithBrowser() { return false; }

    std::vector<std::string> Pressed()
    {
        std::vector<std::string> down;
        for (TMainMenuButton* b : {form_->HomeButton, form_->CatalogButton, form_->TopupSteamButton})
            if (b->Down)
                down.push_back(U8(b->Name));
        return down;
    }
    int StatCount(int32_t id)
    {
        int count = 0;
        for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
            count += e.EventId == id;
        return count;
    }
    void Plan(bool newUser, const char* family, int64_t included, int64_t balance, int64_t expiration = 0)
    {
        login_->OnCloudInfo(true, newUser ? u"User not found" : u"", u"slug", Utf8ToStr(family), u"Pro",
                            included, balance, expiration);
    }

    TLogin* login_ = nullptr;
    TMainForm* form_ = nullptr;
};

TEST_F(MainWindowTest, TheColumnsElementsSitInTheirPlacesAndFollowResizes)
{
    const double h = RectHeight(form_->GetClientRect()) * 96.0 / form_->Dpi;
    const struct
    {
        TVisualElement* element;
        TSkinId skin;
        TRectD place;
    } cases[] = {
        {form_->UserNameButton, siButtonUserName, {21, 51, 231, 91}},
        {form_->UserAvatarPanel, siUserAvatarPanel, {21, 51, 61, 91}},
        {form_->FennickLogo, siHDelimiterPanel, {20, 100, 224, 101}},
        {form_->HomeButton, siHomeButton, {12, 117, 232, 155}},
        {form_->CatalogButton, siCatalogButton, {12, 159, 232, 197}},
        {form_->TopupSteamButton, siTopupSteamButton, {12, 201, 232, 239}},
        {form_->TechSupportButton, siTechSupportButton, {12, h - 100, 216, h - 62}},
        {form_->UserLicenseButton, siLinkButton1, {20, h - 59, 224, h - 39}},
        {form_->PrivacyPolicyButton, siLinkButton1, {20, h - 37, 224, h - 17}},
        {form_->DebugModeLabel, siGraySmallText, {20, h - 15, 240, h - 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.element->Name));
        EXPECT_EQ(c.element->SkinId, c.skin);
        const TRectD r = c.element->GetRect96();
        EXPECT_NEAR(r.Left, c.place.Left, 1);
        EXPECT_NEAR(r.Top, c.place.Top, 1);
        EXPECT_NEAR(r.Right, c.place.Right, 1);
        EXPECT_NEAR(r.Bottom, c.place.Bottom, 1);
    }
    EXPECT_EQ(U8(form_->HomeButton->Caption), "Главная");
    EXPECT_EQ(U8(form_->PrivacyPolicyButton->Caption), "Политика конфиденциальности");
    // The settings and search buttons, 32 units, 14 apart, left of the
    // caption buttons.
    const double unit = form_->Dpi / 96.0;
    EXPECT_NEAR(form_->SettingsButton->GetWidth() / unit, 32, 1);
    EXPECT_NEAR((form_->SettingsButton->Bounds.Left - form_->SearchButton->Bounds.Right) / unit, 14, 1);
    EXPECT_LT(form_->SettingsButton->Bounds.Right, form_->MinimizeButton->Bounds.Left);
    EXPECT_EQ(form_->Children.back(), form_->DarkShadowPanel);
    EXPECT_FALSE(form_->DarkShadowPanel->Visible);
    EXPECT_FALSE(form_->TariffPanel->Visible);

    // A taller and wider window: the links stay at the bottom, the settings
    // button at the right, the column and the browser are placed again.
    const TRect links = form_->PrivacyPolicyButton->Bounds;
    const TRect settings = form_->SettingsButton->Bounds;
    const TPoint bigger{form_->GetWidth() + 100, form_->GetHeight() + 40};
    form_->SetWindowPlacement(nullptr, &bigger);
    form_->FormMoved();
    EXPECT_EQ(form_->PrivacyPolicyButton->Bounds.Top, links.Top + 40);
    EXPECT_EQ(form_->SettingsButton->Bounds.Left, settings.Left + 100);
    EXPECT_EQ(form_->MainMenuPanel->Bounds, form_->GetLeftColumnRect());
    EXPECT_EQ(form_->Browser()->Bounds, form_->GetBrowserRect());
    EXPECT_EQ(form_->Browser()->Bounds.Left, form_->MainMenuPanel->Bounds.Right + 1);

    // The settings button shows the settings panel over the browser's place.
    form_->ShowInInitialState();
    ClickCentre(form_, form_->SettingsButton);
    ASSERT_NE(form_->SettingsPanel, nullptr);
    EXPECT_TRUE(form_->SettingsPanel->Visible);
    EXPECT_EQ(form_->SettingsPanel->Bounds, form_->GetBrowserRect());
    EXPECT_FALSE(form_->Browser()->Visible);
    EXPECT_TRUE(form_->SettingsButton->Down);
    form_->NavigateMain(GlobalConfig->GetCloudHomeUrl());
    EXPECT_FALSE(form_->SettingsPanel->Visible);
    EXPECT_TRUE(form_->Browser()->Visible);
}

TEST_F(MainWindowTest, TheTitleAndTheUserNameShowBesideTheirImages)
{
    form_->ShowInInitialState();
    // The caption row: the square logo at the left, the whole title right of
    // it from the caption's indent on.
    const TRect icon = form_->AppIcon->Bounds;
    EXPECT_EQ(RectWidth(icon), RectHeight(icon)) << "the logo keeps its square shape";
    const TRect row{0, 0, form_->GetWidth() / 2, form_->GetClientRect().Top};
    const TRect logo = ChangedPixels(form_, row, [&] { form_->AppIcon->SetVisible(false); });
    form_->AppIcon->SetVisible(true);
    ASSERT_FALSE(IsRectEmpty(logo)) << "the logo is drawn";
    const int32_t titleWidth = form_->GetCaptionTextWidth();
    const TRect title = ChangedPixels(form_, row, [&] { form_->SetCaption(u""); });
    form_->SetCaption(u"Orvel Play");
    ASSERT_FALSE(IsRectEmpty(title));
    EXPECT_GE(title.Left, std::max(icon.Right, logo.Right)) << "no letter lies under the logo";
    EXPECT_LE(title.Left, form_->GetCaptionRect().Left + 3)
        << "the first letter is drawn where the title starts";
    EXPECT_GE(RectWidth(title), titleWidth - 4) << "every letter of the title is seen";

    // The user line: the avatar and its round back at the left, the whole
    // name right of them.
    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    form_->SetUserName(u"Demo User", u"");
    const int32_t nameWidth = form_->UserNameButton->GetTextWidth();
    const TRect name =
        ChangedPixels(form_, form_->UserNameButton->Bounds, [&] { form_->SetUserName(u"", u""); });
    ASSERT_FALSE(IsRectEmpty(name));
    EXPECT_GE(name.Left, std::max(form_->UserAvatarBack->Bounds.Right, form_->UserAvatarPanel->Bounds.Right))
        << "the name's first letter is not under the avatar";
    EXPECT_GE(RectWidth(name), nameWidth - 4) << "every letter of the name is seen";
    EXPECT_LE(name.Right, form_->UserNameButton->Bounds.Right);
}

// The column's captions as a user reads them: the page buttons' texts
// start at one x, and the links show their whole text.
TEST_F(MainWindowTest, TheColumnsCaptionsLineUpAndShowWhole)
{
    form_->ShowInInitialState();
    std::vector<int32_t> starts;
    for (TButton* button :
         std::initializer_list<TButton*>{form_->HomeButton, form_->CatalogButton, form_->TopupSteamButton,
                                         form_->UserLicenseButton, form_->PrivacyPolicyButton}) {
        SCOPED_TRACE(U8(button->Name));
        const UnicodeString caption = button->Caption;
        const int32_t width = button->GetTextWidth();
        const TRect text = ChangedPixels(form_, button->Bounds, [&] { button->SetCaption(u""); });
        button->SetCaption(caption);
        ASSERT_FALSE(IsRectEmpty(text));
        EXPECT_GE(RectWidth(text), width - 4) << "the whole caption is seen";
        starts.push_back(text.Left);
    }
    EXPECT_NEAR(starts[1], starts[0], 2);
    EXPECT_NEAR(starts[2], starts[0], 2);
}

// With the built-in addresses the catalogue lies under the home page: a
// page under both presses the nearer one's button, as given and as the
// rewrite rules show it (the way a link inside a page reaches it).
TEST_F(MainWindowTest, ThePagesMenuButtonIsTheNearerOfTwoNestedPages)
{
    TRewriteUrls* rewrite = GlobalConfig->RewriteUrls();
    const UnicodeString home = GlobalConfig->GetCloudHomeUrl();
    const UnicodeString catalog = GlobalConfig->GetCloudCatalogUrl();
    ASSERT_EQ(catalog.compare(0, home.size(), home), 0) << "the catalogue lies under the home page";
    ASSERT_NE(rewrite->Apply(home), home) << "the fixture maps the cloud host to the local server";
    const struct
    {
        UnicodeString url;
        std::vector<std::string> pressed;
    } cases[] = {
        {catalog, {"CatalogButton"}},
        {rewrite->Apply(catalog) + u"?page=2", {"CatalogButton"}},
        {home, {"HomeButton"}},
        {rewrite->Apply(home) + u"/profile", {"HomeButton"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url));
        form_->OnMainUrlChanged(c.url);
        EXPECT_EQ(Pressed(), c.pressed);
    }
}

TEST_F(MainWindowTest, ThePagesMenuButtonIsPressed)
{
    TRewriteUrls* rewrite = GlobalConfig->RewriteUrls();
    // The built-in catalogue lies under the built-in home page (the home
    // test comes first); a home page of its own tells them apart.
    const UnicodeString cloud = u"https://" + GlobalConfig->TolvaConfig()->GetCloudHost();
    GlobalConfig->Main()->SetCloudHomeUrl(cloud + u"/home");
    const UnicodeString home = GlobalConfig->GetCloudHomeUrl();
    ASSERT_EQ(U8(home), U8(cloud) + "/home");
    const UnicodeString catalog = GlobalConfig->GetCloudCatalogUrl();
    const UnicodeString topup = GlobalConfig->GetSteamTopUpUrl();
    ASSERT_NE(rewrite->Apply(home), home) << "the fixture maps the cloud host to the local server";
    const struct
    {
        UnicodeString url;
        std::vector<std::string> pressed;
    } cases[] = {
        {home, {"HomeButton"}},        {rewrite->Apply(home) + u"?tab=2", {"HomeButton"}},
        {catalog, {"CatalogButton"}},  {rewrite->Apply(catalog), {"CatalogButton"}},
        {topup, {"TopupSteamButton"}}, {u"https://example.com/elsewhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.url));
        form_->OnMainUrlChanged(c.url);
        EXPECT_EQ(Pressed(), c.pressed);
    }
    // While the game panel holds a game no button is pressed.
    form_->OnMainUrlChanged(home);
    TGame* game = GamesController()->GetGame(TGameId{7, 0});
    ASSERT_NE(game, nullptr);
    // The before-navigation event's lookup knows the game's page from the
    // first game on.
    EXPECT_EQ(GamesController()->FindGameByUrl(GamesController()->GetDefaultGamePageUrl() + u"?id=" +
                                               GameIdToStr(game->GetGameKey())),
              game);
    ASSERT_TRUE(form_->TryNavigateGame(game));
    form_->OnMainUrlChanged(home);
    EXPECT_EQ(Pressed(), std::vector<std::string>{});

    // A click on a menu button presses it and releases the others; the home
    // button shows the home page.
    form_->ShowInInitialState();
    form_->OnMainUrlChanged(catalog);
    ClickCentre(form_, form_->HomeButton);
    EXPECT_EQ(Pressed(), std::vector<std::string>{"HomeButton"});
    EXPECT_EQ(form_->MainUrl(), rewrite->Apply(home));
    ClickCentre(form_, form_->CatalogButton);
    EXPECT_EQ(Pressed(), std::vector<std::string>{"CatalogButton"});
    EXPECT_EQ(form_->MainUrl(), rewrite->Apply(catalog));
}

// The main window over the browser stand-in, whose page registry serves the
// pages the window is sent to.
class MainWindowBrowserTest : public MainWindowTest
{
protected:
    bool WithBrowser() override { return true; }
    void SetUp() override
    {
        ASSERT_TRUE(ResetStandIn()) << ::dlerror();
        Hook<void (*)()>("cefstub_clear_event_log")();
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        StopApplication();
        MainWindowTest::TearDown();
    }
    bool Pump(const std::function<bool()>& condition)
    {
        return WaitUntil([&] {
            CEFMainThreadFireEvents();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            app_->ProcessThreadEvents();
            return condition();
        });
    }
    static void AddPage(const UnicodeString& url)
    {
        Hook<void (*)(const char*, const char*)>("cefstub_add_page")(U8(url).c_str(), "<title>Page</title>");
    }
    // The stand-in's records of the main browser since the log was cleared
    // (the login window's browser loads meanwhile).
    std::string MainBrowserLog()
    {
        const std::string all = EventLog();
        const std::string mark = "\"browser\":" + std::to_string(browserId_) + ",";
        const std::string next = "},{\"event\"";
        std::string mine;
        for (size_t at = all.find("{\"event\""); at != std::string::npos;) {
            const size_t end = all.find(next, at);
            const std::string record = all.substr(at, end == std::string::npos ? end : end + 1 - at);
            if (record.find(mark) != std::string::npos)
                mine += record;
            at = end == std::string::npos ? end : end + 2;
        }
        return mine;
    }
    // Sends the window to the address and waits until the main browser's
    // load of it has ended: every event of that load has reached the window.
    bool NavigateAndWait(const UnicodeString& url)
    {
        Hook<void (*)()>("cefstub_clear_event_log")();
        form_->NavigateMain(url);
        return Pump([&] { return MainBrowserLog().find("\"loading\":0") != std::string::npos; });
    }

    int browserId_ = 0;
};

TEST_F(MainWindowBrowserTest, MainFrameNavigationsMoveTheMenuButtonsAndGiveThePanelItsGame)
{
    ASSERT_TRUE(
        Pump([&] { return form_->Browser()->ChromiumClient && form_->Browser()->ChromiumClient->Browser; }));
    browserId_ = form_->Browser()->ChromiumClient->Browser->GetIdentifier();
    TRewriteUrls* rewrite = GlobalConfig->RewriteUrls();
    GlobalConfig->Main()->SetCloudHomeUrl(u"https://" + GlobalConfig->TolvaConfig()->GetCloudHost() +
                                          u"/home");
    TGame* game = GamesController()->GetGame(TGameId{7, 0});
    ASSERT_NE(game, nullptr);
    const UnicodeString gamePage =
        GamesController()->GetDefaultGamePageUrl() + u"?id=" + GameIdToStr(game->GetGameKey());
    const UnicodeString jump = u"https://example.com/jump";
    Hook<void (*)(const char*, const char*)>("cefstub_set_redirect")(U8(jump).c_str(), U8(gamePage).c_str());
    const struct
    {
        const char* name;
        UnicodeString url;
        std::vector<std::string> pressed;
        TGame* game;
    } cases[] = {
        {"catalogue", GlobalConfig->GetCloudCatalogUrl(), {"CatalogButton"}, nullptr},
        {"top-up", GlobalConfig->GetSteamTopUpUrl(), {"TopupSteamButton"}, nullptr},
        {"home", GlobalConfig->GetCloudHomeUrl(), {"HomeButton"}, nullptr},
        {"elsewhere", u"https://example.com/elsewhere", {}, nullptr},
        // The before-navigation event of a game's page gives the panel the
        // game, which keeps every button up.
        {"game page", gamePage, {}, game},
        {"catalogue again", GlobalConfig->GetCloudCatalogUrl(), {"CatalogButton"}, nullptr},
        // A server redirect to a game's page is no navigation of the user's:
        // the panel stays empty.
        {"redirect to the game", jump, {}, nullptr},
    };
    for (const auto& c : cases)
        if (c.url != jump)
            AddPage(rewrite->Apply(c.url));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(NavigateAndWait(c.url)) << EventLog();
        const std::string log = MainBrowserLog();
        EXPECT_EQ(log.find("\"on_load_error\""), std::string::npos) << log;
        EXPECT_EQ(log.find("\"cancel\":1"), std::string::npos) << "no navigation is cancelled";
        EXPECT_EQ(Pressed(), c.pressed);
        EXPECT_EQ(form_->GameControlPanel()->Game, c.game);
    }
    // The redirect reached the window as one, and its page was shown.
    const std::string log = MainBrowserLog();
    EXPECT_NE(log.find("\"url\":\"" + U8(gamePage) + "\",\"cancel\":0,\"redirect\":1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\"on_address_change\",\"thread\":\"UI\",\"browser\":" + std::to_string(browserId_) +
                       ",\"url\":\"" + U8(gamePage) + "\""),
              std::string::npos)
        << log;
}

TEST_F(MainWindowTest, LeavingRegistrationAsksThePlanOnce)
{
    const std::string registration =
        "https://" + U8(GlobalConfig->TolvaConfig()->GetCloudHost()) + "/launch/registration";
    // Not signed in: leaving asks nothing.
    ASSERT_NE(login_->AuthState->State, tasAuthorized);
    form_->OnMainUrlChanged(Utf8ToStr(registration));
    form_->OnMainUrlChanged(GlobalConfig->GetCloudHomeUrl());
    EXPECT_FALSE(login_->TolvaClient->AnyMethodInCall(true)) << "nobody to ask for";

    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    const std::string before = ServerRequests("hint=CloudInfo");
    auto asked = [&] { return ServerRequests("hint=CloudInfo").size() > before.size(); };
    form_->OnMainUrlChanged(Utf8ToStr(registration + "?step=1"));
    form_->OnMainUrlChanged(Utf8ToStr(registration + "?step=2"));
    EXPECT_TRUE(form_->OnRegistrationPage);
    EXPECT_FALSE(login_->TolvaClient->AnyMethodInCall(true))
        << "moving between registration pages asks nothing";
    form_->OnMainUrlChanged(GlobalConfig->GetCloudHomeUrl());
    EXPECT_FALSE(form_->OnRegistrationPage);
    EXPECT_TRUE(login_->TolvaClient->AnyMethodInCall(true) || asked());
    ASSERT_TRUE(WaitUntil([&] {
        login_->TolvaClient->OnTimer(nullptr);
        return asked() && !login_->TolvaClient->AnyMethodInCall(true);
    }));
    // Once: the pages after it ask nothing more.
    form_->OnMainUrlChanged(GlobalConfig->GetCloudCatalogUrl());
    form_->OnMainUrlChanged(GlobalConfig->GetCloudHomeUrl());
    EXPECT_FALSE(login_->TolvaClient->AnyMethodInCall(true));
}

TEST_F(MainWindowTest, OverlayShowsOverAModalFormAndStaysOnTop)
{
    form_->ShowInInitialState();
    form_->UpdateOverlay();
    EXPECT_FALSE(form_->DarkShadowPanel->Visible);
    TYesNoForm* question = ShowYesNoForm(
        u"t", u"q", u"y", u"n", [](TForm*, int32_t&) {}, 0, 0, form_, false);
    app_->Tick(true);
    EXPECT_TRUE(form_->DarkShadowPanel->Visible);
    // Another child brought forward leaves the overlay in front.
    form_->BringChildToFront(form_->HomeButton);
    EXPECT_EQ(form_->Children.back(), form_->DarkShadowPanel);
    // The overlay darkens what lies under it.
    form_->PaintBuffer();
    const TRect home = form_->HomeButton->Bounds;
    const TBGRAColor shaded = form_->Buffer->GetPixel(home.Left + 2, home.Top + 2);
    question->Close(1);
    app_->Tick(true);
    EXPECT_FALSE(form_->DarkShadowPanel->Visible);
    form_->PaintBuffer();
    EXPECT_EQ(HalveColour(form_->Buffer->GetPixel(home.Left + 2, home.Top + 2)), shaded);
}

TEST_F(MainWindowTest, SearchAndTheAboutBoxOpenFromTheWindow)
{
    form_->ShowInInitialState();
    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    // Ctrl+F: event 310 and the search popup below the search button, which
    // darkens the window while it shows; a click on the button brings the
    // same popup back.
    SendKey(form_, true, GDK_KEY_f, GDK_CONTROL_MASK);
    TGamesSearchForm* search = GamesSearchForm();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(StatCount(kStatSearchOpened), 1);
    EXPECT_GE(search->GetScreenRect().Top, form_->SearchButton->GetScreenRect().Bottom - 1);
    app_->Tick(true);
    EXPECT_TRUE(form_->DarkShadowPanel->Visible);
    ClickCentre(form_, form_->SearchButton);
    EXPECT_EQ(GamesSearchForm(), search);
    EXPECT_EQ(StatCount(kStatSearchOpened), 2);
    search->Close(2);
    app_->ProcessThreadEvents();
    IterateMainContext();

    // The settings panel's version button opens the about box.
    form_->ShowSettingsPanel();
    ASSERT_NE(form_->SettingsPanel, nullptr);
    EXPECT_EQ(AboutForm(), nullptr);
    form_->SettingsPanel->VersionButton->OnClick(form_->SettingsPanel->VersionButton);
    ASSERT_NE(AboutForm(), nullptr);
    EXPECT_TRUE(AboutForm()->IsShowing());
}

TEST_F(MainWindowTest, HiddenDebugEntryTogglesTheTypedFlags)
{
    form_->ShowInInitialState();
    struct TKey
    {
        int64_t at;
        char digit;
        uint32_t mods;
        bool releaseBetween;
    };
    const struct
    {
        const char* name;
        std::vector<TKey> keys;
        const char* flags;
    } cases[] = {
        {"one number",
         {{1000, '1', kCtrlAlt, false}, {1500, '2', kCtrlAlt, false}, {2900, '3', kCtrlAlt, false}},
         "123"},
        {"slow keys",
         {{1000, '1', kCtrlAlt, false}, {2500, '2', kCtrlAlt, false}, {4000, '3', kCtrlAlt, false}},
         "1;2;3"},
        {"released between",
         {{1000, '1', kCtrlAlt, true}, {1100, '2', kCtrlAlt, true}, {1200, '3', kCtrlAlt, true}},
         "1;2;3"},
        {"with shift", {{1000, '5', kCtrlAlt | GDK_SHIFT_MASK, false}}, ""},
        // 314 is no flag: the toggle of 31 is undone and the next digit
        // starts a new number.
        {"not a flag",
         {{1000, '3', kCtrlAlt, false},
          {1100, '1', kCtrlAlt, false},
          {1200, '4', kCtrlAlt, false},
          {1300, '2', kCtrlAlt, false}},
         "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalConfig->SetDebugMode(u"");
        form_->LastDebugDigitTime = 0;
        form_->UpdateDebugLabel();
        form_->ShowSettingsPanel();
        for (const TKey& k : c.keys) {
            ClockAt(k.at);
            SendKey(form_, true, GDK_KEY_0 + (k.digit - '0'), k.mods);
            SendKey(form_, false, GDK_KEY_0 + (k.digit - '0'), k.releaseBetween ? 0 : k.mods);
        }
        EXPECT_EQ(U8(GlobalConfig->GetDebugModeText()), c.flags);
        EXPECT_EQ(form_->DebugModeLabel->Visible, std::string(c.flags) != "");
    }
    // The label names the build, the line and the flags.
    EXPECT_EQ(U8(form_->DebugModeLabel->Text), "19.71539  line=live  debugmode=2");
    // Ctrl+Alt+0 clears every flag, hides the label and says so.
    AppTestRecord().StatEvents.clear();
    ClockAt(9000);
    SendKey(form_, true, GDK_KEY_0, kCtrlAlt);
    EXPECT_EQ(U8(GlobalConfig->GetDebugModeText()), "");
    EXPECT_FALSE(form_->DebugModeLabel->Visible);
    EXPECT_EQ(StatCount(kStatDebugFlagsOff), 1);
    // With the settings panel hidden a digit does nothing.
    form_->NavigateMain(u"https://example.com/page");
    EXPECT_FALSE(form_->SettingsPanel->Visible);
    ClockAt(20000);
    SendKey(form_, true, GDK_KEY_7, kCtrlAlt);
    EXPECT_EQ(U8(GlobalConfig->GetDebugModeText()), "");
    EXPECT_EQ(StatCount(kStatDebugFlagsOn), 0);
}

TEST_F(MainWindowTest, LogoutHidesTheWindowAndTheNextLoginShowsItAgain)
{
    // The window comes back in the state it was left in.
    for (const TFormState left : {fsVisible, fsExpanded}) {
        SCOPED_TRACE(static_cast<int>(left));
        form_->SetFormState(left);
        ASSERT_EQ(form_->FormState, left);
        login_->RestoreMainFormPending = false;
        login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
        form_->OnLogoutConfirmed();
        EXPECT_EQ(form_->FormState, fsHidden);
        EXPECT_EQ(form_->InitialState(), left);
        EXPECT_NE(login_->AuthState->State, tasAuthorized);
        EXPECT_TRUE(login_->RestoreMainFormPending);
        // Not signed in yet: the window stays hidden.
        login_->LoginForm = nullptr;
        login_->OnTimer(nullptr);
        EXPECT_EQ(form_->FormState, fsHidden);
        login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
        login_->OnTimer(nullptr);
        EXPECT_EQ(form_->FormState, left);
        EXPECT_FALSE(login_->RestoreMainFormPending);
    }
}

TEST_F(MainWindowTest, AccountMenuLogsOutAndAltF4Closes)
{
    form_->ShowInInitialState();
    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    form_->SetUserName(u"Ann", u"");
    EXPECT_EQ(U8(form_->UserNameButton->Caption), "Ann");
    // The user-name button opens the account popup below it.
    ClickCentre(form_, form_->UserNameButton);
    ASSERT_NE(form_->AccountMenu, nullptr);
    EXPECT_TRUE(form_->AccountMenu->HasPopupForm());
    ASSERT_EQ(form_->AccountMenu->GetItemCount(), 3);
    EXPECT_EQ(U8(form_->AccountMenu->GetItem(0)->Caption), "Мой профиль");
    EXPECT_TRUE(form_->AccountMenu->GetItem(1)->IsSeparator());
    TMenuItem* logout = form_->AccountMenu->GetItem(2);
    EXPECT_EQ(U8(logout->Caption), "Выйти");
    // Closing the popup lets the button up.
    form_->AccountMenu->ClosePopup();
    EXPECT_FALSE(form_->UserNameButton->Down);
    logout->OnClick(logout);
    EXPECT_EQ(form_->FormState, fsHidden);
    EXPECT_NE(login_->AuthState->State, tasAuthorized);

    // Alt+F4 closes the window, which ends the application.
    form_->SetFormState(fsVisible);
    EXPECT_FALSE(app_->Terminated());
    SendKey(form_, true, GDK_KEY_F4, GDK_MOD1_MASK);
    EXPECT_TRUE(app_->Terminated());
}

TEST_F(MainWindowTest, TariffPanelFollowsTheCloudPlan)
{
    GlobalConfig->SetDebugMode(u"");
    const TRect homeBuilt = form_->HomeButton->Bounds;
    const int32_t gap = homeBuilt.Top - form_->FennickLogo->Bounds.Top;
    const struct
    {
        const char* name;
        bool newUser;
        const char* family;
        int64_t included, balance;
        bool shown;
        const char* hours; // empty: the unlimited sign
    } cases[] = {
        {"new user", true, "allgames", 100, 50, false, ""},
        {"no family", false, "", 100, 50, false, ""},
        {"150 minutes", false, "allgames", 600, 150, true, "2 ч."},
        {"210 minutes", false, "fennick", 600, 210, true, "4 ч."},
        {"negative balance", false, "other", 600, -5, true, "0 ч."},
        {"10000 included", false, "allgames", 10000, 500, true, ""},
        {"negative included", false, "allgames", -1, 500, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plan(c.newUser, c.family, c.included, c.balance);
        EXPECT_EQ(form_->TariffPanel->Visible, c.shown);
        if (!c.shown) {
            EXPECT_EQ(form_->TariffPanel->Children.size(), 0u);
            EXPECT_EQ(form_->HomeButton->Bounds, homeBuilt);
            continue;
        }
        ASSERT_NE(form_->TimeBar, nullptr);
        EXPECT_EQ(form_->HomeButton->Bounds.Top - form_->FennickLogo->Bounds.Top, gap);
        EXPECT_GT(form_->HomeButton->Bounds.Top, homeBuilt.Top);
        EXPECT_EQ(form_->FennickLogo->Bounds.Top, form_->TariffPanel->Bounds.Bottom);
        auto* hours = dynamic_cast<TLabel*>(FindChild(form_->TimeBar, u"HoursLeft"));
        if (*c.hours) {
            ASSERT_NE(hours, nullptr);
            EXPECT_EQ(U8(hours->Text), c.hours);
            EXPECT_EQ(FindChild(form_->TimeBar, u"UnlimitedSign"), nullptr);
        } else {
            EXPECT_EQ(hours, nullptr);
            EXPECT_NE(FindChild(form_->TimeBar, u"UnlimitedSign"), nullptr);
        }
    }
    // The gauge's skin follows the family.
    Plan(false, "fennick", 600, 210);
    EXPECT_EQ(FindChild(form_->TimeBar, u"CurTariff")->SkinId, siTariffCircleGaugeYellow);

    // An unlimited plan: a click on the bar opens the plans page.
    form_->ShowInInitialState();
    Plan(false, "allgames", 10000, 0);
    app_->Tick(true);
    ClickCentre(form_, form_->TimeBar);
    EXPECT_EQ(form_->MainUrl(), GlobalConfig->RewriteUrls()->Apply(GlobalConfig->GetCloudPlansUrl()));
    // Minutes left: the click asks for the plan again.
    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    Plan(false, "allgames", 600, 120);
    const std::string before = ServerRequests("hint=CloudInfo");
    ClickCentre(form_, form_->TimeBar);
    EXPECT_EQ(form_->TimeBar->Cursor, crAppStart);
    ASSERT_TRUE(WaitUntil([&] {
        login_->TolvaClient->OnTimer(nullptr);
        return ServerRequests("hint=CloudInfo").size() > before.size();
    }));
}

TEST_F(MainWindowTest, TheGaugeShowsItsRingWithTheHoursInside)
{
    form_->ShowInInitialState();
    Plan(false, "allgames", 600, 420);
    auto* gauge = dynamic_cast<TCircleGauge*>(FindChild(form_->TimeBar, u"CurTariff"));
    ASSERT_NE(gauge, nullptr);
    const double unit = form_->Dpi / 96.0;
    const double cx = (gauge->Bounds.Left + gauge->Bounds.Right) / 2.0;
    const double cy = (gauge->Bounds.Top + gauge->Bounds.Bottom) / 2.0;
    // Inside the ring's stroke (radius 44, stroke 7).
    const double inner = (44 - 3.5) * unit - 1;
    PaintAll(form_);
    // The middle of the ring holds the panel's grey and the grey texts only:
    // no part of the gauge's back image.
    int stray = 0;
    for (int32_t y = gauge->Bounds.Top; y < gauge->Bounds.Bottom; ++y)
        for (int32_t x = gauge->Bounds.Left; x < gauge->Bounds.Right; ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) < inner &&
                ColourSpread(form_->Buffer->GetPixel(x, y)) > 12)
                ++stray;
    EXPECT_EQ(stray, 0);
    // The back image's track in the family's green shows where the arc
    // (seven tenths of the circle, clockwise from the top) has not reached:
    // at the ring's left.
    const TBGRAColor track =
        form_->Buffer->GetPixel(static_cast<int32_t>(cx - 44 * unit), static_cast<int32_t>(cy));
    const int red = (track >> 16) & 0xFF, green = (track >> 8) & 0xFF, blue = track & 0xFF;
    EXPECT_GT(green - std::max(red, blue), 40) << std::hex << track;

    // The hours and the "left" word are drawn inside the ring, the hours
    // centred 4 units right of its middle.
    for (const char16_t* labelName : {u"HoursLeft", u"TimeLeft"}) {
        auto* label = dynamic_cast<TLabel*>(FindChild(form_->TimeBar, labelName));
        ASSERT_NE(label, nullptr);
        SCOPED_TRACE(U8(label->Name));
        const TRect text = ChangedPixels(form_, form_->TimeBar->Bounds, [&] { label->SetVisible(false); });
        label->SetVisible(true);
        ASSERT_FALSE(IsRectEmpty(text));
        for (const TPoint corner : {TPoint{text.Left, text.Top}, TPoint{text.Right, text.Top},
                                    TPoint{text.Left, text.Bottom}, TPoint{text.Right, text.Bottom}})
            EXPECT_LT(std::hypot(corner.X - cx, corner.Y - cy), inner) << corner.X << "," << corner.Y;
        if (label->Name == u"HoursLeft") {
            EXPECT_EQ(U8(label->Text), "7 ч.");
            EXPECT_NEAR((text.Left + text.Right) / 2.0, cx + 4 * unit, 3 * unit);
        }
    }
}

// The plan's expiry line sits centred in the time bar, as the gauge and the
// plan button above it, in the column's secondary text (no brighter than
// the "left" word); the plan button's light ground reaches
// past its caption on both sides by more than its rounded ends.
TEST_F(MainWindowTest, TheExpiryLineIsCentredSecondaryTextAndThePlanCaptionKeepsOffTheButtonsEnds)
{
    form_->ShowInInitialState();
    Plan(false, "allgames", 600, 420, 1800000000);
    const double unit = form_->Dpi / 96.0;
    const TRect bar = form_->TimeBar->Bounds;
    auto textOf = [&](const char16_t* name, TRect* box) {
        auto* label = dynamic_cast<TLabel*>(FindChild(form_->TimeBar, name));
        EXPECT_NE(label, nullptr) << U8(name);
        if (!label)
            return TBGRAColor{0};
        // The label's own pixels: what changes when it hides.
        PaintAll(form_);
        std::vector<TBGRAColor> shown;
        for (int32_t y = bar.Top; y < bar.Bottom; ++y)
            for (int32_t x = bar.Left; x < bar.Right; ++x)
                shown.push_back(form_->Buffer->GetPixel(x, y));
        *box = ChangedPixels(form_, bar, [&] { label->SetVisible(false); });
        label->SetVisible(true);
        int brightest = 0;
        TBGRAColor colour = 0;
        for (int32_t y = box->Top; y < box->Bottom; ++y)
            for (int32_t x = box->Left; x < box->Right; ++x) {
                const TBGRAColor c =
                    shown[size_t(y - bar.Top) * size_t(RectWidth(bar)) + size_t(x - bar.Left)];
                const int sum = ColorByte(c, 0) + ColorByte(c, 1) + ColorByte(c, 2);
                if (sum > brightest)
                    brightest = sum, colour = c;
            }
        return colour;
    };
    TRect expiry{}, left{};
    const TBGRAColor expiryColour = textOf(u"ExpirationDate", &expiry);
    const TBGRAColor leftColour = textOf(u"TimeLeft", &left);
    ASSERT_FALSE(IsRectEmpty(expiry));
    ASSERT_FALSE(IsRectEmpty(left));
    EXPECT_NEAR((expiry.Left + expiry.Right) / 2.0, (bar.Left + bar.Right) / 2.0, 2 * unit);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_LE(ColorByte(expiryColour, i), ColorByte(leftColour, i) + 8) << std::hex << expiryColour;

    // The plan button: its caption's ink against the button's ends.
    TButton* plan = nullptr;
    for (TVisualElement* child : form_->TimeBar->Children)
        if (auto* b = dynamic_cast<TButton*>(child); b && b->Name == u"CurTariff")
            plan = b;
    ASSERT_NE(plan, nullptr);
    const TRect button = plan->Bounds;
    const UnicodeString caption = plan->GetCaption();
    // The caption is dark on the light ground: the box of its dark pixels
    // within the button's middle rows.
    PaintAll(form_);
    TRect ink{button.Right, button.Bottom, button.Left, button.Top};
    for (int32_t y = button.Top + int32_t(4 * unit); y < button.Bottom - int32_t(4 * unit); ++y)
        for (int32_t x = button.Left; x < button.Right; ++x) {
            const TBGRAColor c = form_->Buffer->GetPixel(x, y);
            if (ColorByte(c, 0) + ColorByte(c, 1) + ColorByte(c, 2) < 3 * 0x60) {
                ink.Left = std::min(ink.Left, x);
                ink.Right = std::max(ink.Right, x + 1);
                ink.Top = std::min(ink.Top, y);
                ink.Bottom = std::max(ink.Bottom, y + 1);
            }
        }
    ASSERT_FALSE(IsRectEmpty(ink));
    // Radius 4 of the rounded ends, and as much again clear of them.
    EXPECT_GE(ink.Left - button.Left, 8 * unit) << U8(caption);
    EXPECT_GE(button.Right - ink.Right, 8 * unit) << U8(caption);
}

TEST_F(MainWindowTest, TheDebugLineIsLoggedWithTheFlagsOn)
{
    // Flag 1: the Debug lines are written.
    GlobalConfig->SetDebugMode(u"1");
    Plan(false, "allgames", 600, 150, 1700000000);
    EXPECT_EQ(CountLogLines("CloudInfo: PlanName=Pro IncludedMinutes=600 MinutesBalance=150 "
                            "ExpirationDate=1700000000 IsNewUser=False Slug=slug FamilyName=allgames"),
              1);
    EXPECT_NE(FindChild(form_->TimeBar, u"ExpirationDate"), nullptr);
}

TEST_F(MainWindowTest, SettingsPanelOffersTheLinesAndAsksBeforeRestarting)
{
    form_->ShowInInitialState();
    // Text 19 only in debug mode or with the alpha line configured.
    const struct
    {
        const char* flags;
        int32_t line;
        size_t items;
    } offers[] = {{"", 0, 2}, {"5", 0, 3}, {"", 2, 3}};
    for (const auto& o : offers) {
        SCOPED_TRACE(o.flags + std::to_string(o.line));
        GlobalConfig->SetDebugMode(Utf8ToStr(o.flags));
        GlobalConfig->Main()->SetKespLine(o.line);
        form_->ShowSettingsPanel();
        TComboBox* combo = form_->SettingsPanel->QWLineComboBox;
        EXPECT_EQ(static_cast<size_t>(combo->Items->Count()), o.items);
        EXPECT_EQ(combo->ItemIndex, o.line);
    }
    EXPECT_FALSE(form_->Browser()->Visible);
    GlobalConfig->SetDebugMode(u"");
    GlobalConfig->Main()->SetKespLine(0);
    form_->ShowSettingsPanel();
    TSettingsPanel* panel = form_->SettingsPanel;
    TComboBox* combo = panel->QWLineComboBox;

    // The same line again asks nothing.
    combo->SetItemIndex(0, true);
    EXPECT_EQ(NewestForm<TYesNoForm>(), nullptr);
    // Another line is stored and a "not now" restarts nothing.
    combo->SetItemIndex(1, true);
    EXPECT_EQ(GlobalConfig->Main()->GetKespLine(), 1);
    EXPECT_TRUE(GlobalConfig->Main()->GetTempBackEnabled());
    TYesNoForm* question = NewestForm<TYesNoForm>();
    ASSERT_NE(question, nullptr);
    question->Close(1);
    EXPECT_FALSE(PendingRestart.Requested);

    // Clearing the cache: cancelled changes nothing, yes restarts with only
    // "-clearcache".
    const TMessageFormStyle style = MessageFormStyle;
    panel->ClearCacheButton->Click();
    question = NewestForm<TYesNoForm>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->NoButton->SkinId, siMsgButtonGhost);
    EXPECT_TRUE(MessageFormStyle == style) << "the style is restored";
    question->Close(1);
    EXPECT_FALSE(PendingRestart.Requested);
    panel->ClearCacheButton->Click();
    NewestForm<TYesNoForm>()->Close(2);
    EXPECT_TRUE(PendingRestart.Requested);
    EXPECT_TRUE(PendingRestart.WithoutOwnParams);
    EXPECT_EQ(U8(PendingRestart.Params), "-clearcache");
    EXPECT_TRUE(app_->Terminated());
}

TEST_F(MainWindowTest, DebugMenuEditorsAndCustomUrl)
{
    form_->ShowInInitialState();
    GlobalConfig->SetDebugMode(u"5");
    form_->UpdateDebugLabel();
    form_->ShowDebugMenu(nullptr);
    ASSERT_NE(form_->DebugMenu, nullptr);
    TMenuItem* cloud = form_->DebugMenu->GetItem(1);
    ASSERT_NE(cloud->Submenu, nullptr);
    TMenuItem* homeEditor = cloud->Submenu->GetItem(0);
    EXPECT_EQ(U8(homeEditor->Caption), "Edit Cloud Home Url");

    // One editor at a time; cancel changes nothing, OK writes the key.
    form_->ShowCloudUrlEditor(homeEditor);
    TYesNoEditForm* editor = form_->CloudUrlEditForm;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(U8(editor->GetEditText()), U8(GlobalConfig->GetCloudHomeUrl()));
    form_->ShowCloudUrlEditor(cloud->Submenu->GetItem(1));
    EXPECT_EQ(form_->CloudUrlEditForm, editor);
    editor->Close(1);
    EXPECT_EQ(form_->CloudUrlEditForm, nullptr);
    EXPECT_EQ(U8(GlobalConfig->Main()->GetCloudHomeUrl()), "");
    form_->ShowCloudUrlEditor(homeEditor);
    form_->CloudUrlEditForm->Edit->SetText(u"https://home.example/");
    form_->CloudUrlEditForm->Close(2);
    EXPECT_EQ(U8(GlobalConfig->Main()->GetCloudHomeUrl()), "https://home.example/");

    // The custom URL: a command of the application's own scheme goes to the
    // application (a "show" command puts the game's page in the browser and
    // the game in the panel), any other address to the main browser; the
    // text is kept for the next time; a cancelled editor changes nothing.
    login_->AuthState->SetState(tasAuthorized, 0, 0, 0);
    TGame* game = GamesController()->GetGame(TGameId{7, 0});
    ASSERT_NE(game, nullptr);
    // The game's description is there: the command runs at once.
    TGameAttributeTablesInUse tables;
    auto* described = dynamic_cast<TShowcaseGame*>(game);
    ASSERT_NE(described, nullptr);
    const std::string xml = R"(<Game><GameItem Title="Seven"/></Game>)";
    DescribeGameFromXml(described, xml, 5);
    ASSERT_FALSE(game->IsDescriptionPending());
    const std::string show = "orvelplay://show/" + U8(GameIdToStr(game->GetGameKey()));
    const struct
    {
        std::string text;
        int32_t answer;
        std::string kept;
        bool gamePage; // else the text itself is the main address
        TGame* game;
    } customs[] = {
        {"https://example.com/custom", 2, "https://example.com/custom", false, nullptr},
        {show, 2, show, true, game},
        {"https://example.com/cancelled", 1, show, true, game},
    };
    for (const auto& c : customs) {
        SCOPED_TRACE(c.text);
        form_->OnOpenCustomUrlClick(nullptr);
        auto* custom = NewestForm<TYesNoEditForm>();
        ASSERT_NE(custom, nullptr);
        custom->Edit->SetText(Utf8ToStr(c.text));
        custom->Close(c.answer);
        EXPECT_EQ(U8(GlobalConfig->Main()->GetOpenCustomUrl()), c.kept);
        EXPECT_EQ(form_->GameControlPanel()->Game, c.game);
        if (c.gamePage) {
            EXPECT_EQ(GamesController()->FindGameByUrl(form_->MainUrl()), game) << U8(form_->MainUrl());
            EXPECT_EQ(StatCount(kStatNavigateGame), 1);
        } else {
            EXPECT_EQ(U8(form_->MainUrl()), c.text);
        }
    }

    // The stage switch restarts without parameters.
    const bool stage = GlobalConfig->Main()->GetStage();
    form_->OnToggleStageModeClick(nullptr);
    EXPECT_EQ(GlobalConfig->Main()->GetStage(), !stage);
    EXPECT_TRUE(PendingRestart.Requested);
    EXPECT_EQ(U8(PendingRestart.Params), "");
}

} // namespace
