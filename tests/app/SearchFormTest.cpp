// The game search popup over the main window: typed keys reach its edit as
// the main window forwards them, the refresh timer is fired by the test
// (no real 300 ms wait), the catalogue requests are counted as the local
// server received them, and the games' descriptions come from the server's
// platform block (0.5xx cloud-playable, 0.6xx not).
#include "app/SearchForm.h"
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "LauncherScreens.h"
#include "PlatformTestSupport.h"
#include "app/CachePictureDecoder.h"
#include "app/GameControlPanel.h"
#include "app/MainForm.h"
#include "app/MainHttpServiceUtil.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "net/cache/HttpFileCache.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "services/WebServiceUtil.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "texts/I18N.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ListBox.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

using namespace qs_test;

// The test's hand on the popup's refresh timer.
class TGamesSearchFormTestApi
{
public:
    // What the timer's expiry does.
    static void FireRefresh(TGamesSearchForm* form) { form->OnRefreshTimer(nullptr); }
};

namespace {

constexpr TBGRAColor kGreen = 0xFF00FF00;

// How many catalogue requests the server recorded whose query ends with
// "q=" and the text, coded as the form codes it.
int SearchRequests(const std::string& query)
{
    const std::string path = "/api/catalog/v1/search?page=1&pageSize=20&in_quarrow=1&q=" +
                             U8(UrlEncodeForm(Utf8ToStr(query), false));
    const std::string log = ServerRequestsWith(path);
    const std::string line = "GET " + path + "\n";
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}

// The login controller's part of a login: the user record is taken and the
// cookie chain goes on.
class TLoginStandIn : public TObject
{
    QS_CLASS(TLoginStandIn, TObject)

    void UserInfo(const UnicodeString&, int32_t, TOwned<TTolvaUserInfo>& info, TNOMNode*)
    {
        Client->SetUserInfo(std::move(info));
        Client->RequestPortal(Client->GetSdcUrl(), false);
    }
    TTolvaClient* Client = nullptr;
};

class TOneMonitor : public TMonitorSource
{
public:
    std::vector<TMonitorInfo> GetMonitors() override
    {
        return {TMonitorInfo{TRect{0, 0, 1600, 1024}, TRect{0, 0, 1600, 1000}}};
    }
};

class SearchFormTest : public AppFixture
{
protected:
    // The catalogue and the game descriptions over TLS (the application
    // never rewrites https addresses to http ones); the platform's other
    // hosts as the fixture maps them.
    std::string LeadingRewriteRules() override
    {
        const std::string api = "https://" + U8(GlobalConfig->TolvaConfig()->GetApiHost());
        return api + "/catalog/=" + TestServer().Https("/api/catalog/") + "\n" + api +
               "/quarrow/meta_xml/=" + TestServer().Https("/api/quarrow/meta_xml/") + "\n";
    }

    void SetUp() override
    {
        AppFixture::SetUp();
        previousMonitors_ = SetMonitorSource(&monitor_);
        StartApplication();
        StartServices();
        main_ = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(main_);
        unique_ = UniqueHoldId("sf");
    }
    void BeforeApplication() override { InitGameAttributeTables(); }
    void TearDown() override
    {
        AppFixture::TearDown();
        FreeGameAttributeTables();
        SetMonitorSource(previousMonitors_ == &monitor_ ? nullptr : previousMonitors_);
    }

    TGamesSearchForm* Open()
    {
        TGamesSearchForm* form = ShowGamesSearchForm(main_, main_->Top + 80);
        EXPECT_EQ(GamesSearchForm(), form);
        return form;
    }
    // Keys as the main window hands them to the open popup.
    static void Type(TGamesSearchForm* form, const std::string& text)
    {
        for (char16_t c : Utf8ToStr(text))
            form->PopupKeyChar(c);
    }
    // The refresh after typing; the edit's change armed it.
    static void Settle(TGamesSearchForm* form)
    {
        ASSERT_TRUE(form->RefreshArmed());
        TGamesSearchFormTestApi::FireRefresh(form);
    }
    // Runs the HTTP service and the caches' notifications; the popup
    // refreshes again whenever it armed its timer.
    void PumpUntil(TGamesSearchForm* form, const std::function<bool()>& condition)
    {
        EXPECT_TRUE(qs_test::PumpUntil(app_->HttpService(), [&] {
            app_->GameSearchCache()->OnTimer(nullptr);
            app_->GameDescriptionCache()->OnTimer(nullptr);
            if (form->RefreshArmed())
                TGamesSearchFormTestApi::FireRefresh(form);
            return condition();
        })) << ReadWholeFile(ConfigDir() + "main.log");
    }
    static std::vector<std::string> Rows(TGamesSearchForm* form)
    {
        std::vector<std::string> rows;
        TFoundListBox* list = form->List();
        for (int32_t i = 0; i < list->GetCount(); ++i)
            rows.push_back(U8(list->Items->Get(i)));
        return rows;
    }
    static std::string Status(TGamesSearchForm* form)
    {
        return form->StatusLabel()->Visible ? U8(form->StatusLabel()->Text) : std::string();
    }
    // The popup's end: the application's pass frees the released form.
    void Close(TGamesSearchForm* form)
    {
        ASSERT_TRUE(form->Closed);
        app_->FormsPass();
        EXPECT_EQ(GamesSearchForm(), nullptr);
    }
    std::vector<TRecordedStatEvent> Events(int32_t id)
    {
        std::vector<TRecordedStatEvent> found;
        for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
            if (e.EventId == id)
                found.push_back(e);
        return found;
    }
    void LogIn()
    {
        TTolvaClient* client = app_->LoginServices()->Client();
        login_ = New<TLoginStandIn>();
        login_->Client = client;
        client->OnUserInfo = TTolvaUserInfoEvent(login_.get(), &TLoginStandIn::UserInfo);
        client->AuthState->Reset(tasNone, 0, 0, 0);
        client->RequestAuth(Utf8ToStr("chain-" + unique_), u"");
        ASSERT_TRUE(PumpClient(client, [&] { return client->AuthState->State == tasAuthorized; }));
    }

    TOneMonitor monitor_;
    TMonitorSource* previousMonitors_ = nullptr;
    TMainForm* main_ = nullptr;
    std::string unique_;
    TOwned<TLoginStandIn> login_;
};

} // namespace

TEST_F(SearchFormTest, ThreeCharactersSendOneRequestAndTheSameQueryNoneAgain)
{
    TGamesSearchForm* form = Open();
    EXPECT_TRUE(form->StatusLabel()->Visible);
    EXPECT_EQ(Status(form), U8(GetI18NString(iEnterSearchSymbols)));
    // No other test asks for this text; the server's log may hold earlier
    // runs' requests.
    const std::string query = "Zqy";
    const int before = SearchRequests(query);

    Type(form, query.substr(0, 2));
    Settle(form);
    EXPECT_EQ(Status(form), U8(GetI18NString(iEnterSearchSymbols)));
    EXPECT_FALSE(form->List()->Visible);
    EXPECT_TRUE(form->SearchUrl().empty());
    EXPECT_FALSE(form->RequestPending());

    // Typing arms the timer again on every key; only the refresh asks.
    Type(form, query.substr(2));
    EXPECT_TRUE(form->RefreshArmed());
    EXPECT_EQ(SearchRequests(query), before);
    Settle(form);
    EXPECT_TRUE(form->RequestPending());
    EXPECT_EQ(Status(form), U8(GetI18NString(iSearchInProgress)));
    PumpUntil(form, [&] { return !form->RequestPending(); });
    EXPECT_EQ(SearchRequests(query), before + 1);
    EXPECT_EQ(Status(form), U8(GetI18NString(iNoGamesFound)));

    // Down to two characters and back: the cache answers, nothing is sent.
    form->PopupKeyDown(kcBackSpace);
    Settle(form);
    EXPECT_EQ(Status(form), U8(GetI18NString(iEnterSearchSymbols)));
    Type(form, query.substr(query.size() - 1));
    Settle(form);
    PumpUntil(form, [&] { return Status(form) == U8(GetI18NString(iNoGamesFound)); });
    EXPECT_EQ(SearchRequests(query), before + 1);

    // Escape closes it without a choice: event 1020 with the typed length.
    form->PopupKeyDown(kcEscape);
    Close(form);
    const auto closed = Events(kStatSearchClosed);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].GameId, ZeroGameId);
    EXPECT_EQ(closed[0].Tags[0], query.size());
    EXPECT_TRUE(Events(kStatSearchGameChosen).empty());
    EXPECT_EQ(main_->GameControlPanel()->Game, nullptr);
}

TEST_F(SearchFormTest, TheStatusLineShowsOnlyItsCurrentText)
{
    TGamesSearchForm* form = Open();
    TLabel* label = form->StatusLabel();
    // The popup painted as its window shows it: the status line's text and
    // nothing of an earlier one around or under it.
    const auto painted = [&](const char* what) {
        SCOPED_TRACE(what);
        form->UpdateWindow();
        TImage* buffer = form->GetBuffer();
        EXPECT_NE(buffer, nullptr);
        if (!buffer)
            return std::vector<TBGRAColor>();
        const TRect bounds = label->Bounds;
        const TBGRAColor ground = buffer->GetPixel(bounds.Left, bounds.Top);
        TRect text = label->TextRect;
        InflateRect(text, 2, 2);
        int32_t ink = 0, strays = 0;
        for (int32_t y = bounds.Top; y < bounds.Bottom; ++y)
            for (int32_t x = bounds.Left; x < bounds.Right; ++x) {
                if (buffer->GetPixel(x, y) == ground)
                    continue;
                if (PtInRect(text, TPoint{x, y}))
                    ++ink;
                else
                    ++strays;
            }
        EXPECT_GT(ink, 0) << "no text";
        EXPECT_EQ(strays, 0) << "drawn outside the text";
        return RectPixels(buffer, bounds);
    };
    EXPECT_EQ(Status(form), U8(GetI18NString(iEnterSearchSymbols)));
    const std::vector<TBGRAColor> enter = painted("enter");
    // No other test asks for this text.
    Type(form, "Qzw");
    Settle(form);
    EXPECT_EQ(Status(form), U8(GetI18NString(iSearchInProgress)));
    painted("searching");
    PumpUntil(form, [&] { return !form->RequestPending(); });
    EXPECT_EQ(Status(form), U8(GetI18NString(iNoGamesFound)));
    const std::vector<TBGRAColor> none = painted("nothing found");
    form->NeedsFullPaint = true;
    EXPECT_EQ(painted("nothing found again"), none) << "painted over itself";
    // Back below three characters: the first text as it was drawn first.
    form->PopupKeyDown(kcBackSpace);
    Settle(form);
    EXPECT_EQ(Status(form), U8(GetI18NString(iEnterSearchSymbols)));
    EXPECT_EQ(painted("enter again"), enter);
    form->PopupKeyDown(kcEscape);
    Close(form);
}

TEST_F(SearchFormTest, EveryIdFieldListsItsCloudGameOnceAndOthersNever)
{
    const struct
    {
        const char* variant;
        std::vector<std::string> rows;
    } cases[] = {
        // "qw_id", "qwId", "extra"."qw_id"; the local 0.601 and the entry
        // without an id left out, 0.501 met twice listed once.
        {"mix", {"Cloud 501", "Cloud 502", "Cloud 503"}},
        {"one", {"Cloud 504"}},
        {"local", {}},
        {"bad", {}},
        {"err", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        TGamesSearchForm* form = Open();
        const std::string query = std::string(c.variant) + " " + unique_;
        Type(form, query);
        Settle(form);
        PumpUntil(form, [&] {
            if (!c.rows.empty())
                return Rows(form) == c.rows;
            return Status(form) == U8(GetI18NString(iNoGamesFound));
        });
        EXPECT_EQ(SearchRequests(query), 1);
        EXPECT_EQ(form->List()->Visible, !c.rows.empty());
        if (c.rows.empty())
            EXPECT_EQ(Status(form), U8(GetI18NString(iNoGamesFound)));
        else
            EXPECT_FALSE(form->StatusLabel()->Visible);
        form->PopupKeyDown(kcEscape);
        Close(form);
    }
    // The catalogue made the games it named, the local one among them.
    EXPECT_NE(GamesController()->Games()->FindGame(TGameId{601, 0}), nullptr);
    EXPECT_NE(GamesController()->Games()->FindGame(TGameId{602, 0}), nullptr);
}

TEST_F(SearchFormTest, EnterWithTheOnlyResultOpensItsPage)
{
    TGamesSearchForm* form = Open();
    const std::string query = "one " + unique_;
    Type(form, query);
    Settle(form);
    PumpUntil(form, [&] { return Rows(form) == std::vector<std::string>{"Cloud 504"}; });
    EXPECT_EQ(form->List()->ItemIndex, -1) << "nothing selected";

    form->PopupKeyDown(kcEnter);
    TGame* game = GamesController()->Games()->FindGame(TGameId{504, 0});
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(form->ChosenGame(), game);
    Close(form);
    const auto chosen = Events(kStatSearchGameChosen);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].GameId, (TGameId{504, 0}));
    EXPECT_EQ(chosen[0].Tags[0], query.size());
    EXPECT_TRUE(Events(kStatSearchClosed).empty());
    // The main window shows the game's page with it in the game panel.
    EXPECT_NE(main_->MainUrl().find(u"/g/504"), UnicodeString::npos) << U8(main_->MainUrl());
    EXPECT_EQ(main_->GameControlPanel()->Game, game);
    EXPECT_EQ(Events(1137).size(), 1u);
}

TEST_F(SearchFormTest, EnterTakesTheSelectedRowAndWithoutOneOfSeveralClosesEmptyHanded)
{
    const std::string query = "mix " + unique_;
    TGamesSearchForm* form = Open();
    Type(form, query);
    Settle(form);
    PumpUntil(form, [&] { return Rows(form).size() == 3; });
    // Down moves from the edit into the list; Enter takes that row.
    form->PopupKeyDown(kcDown);
    EXPECT_EQ(form->List()->ItemIndex, 0);
    form->PopupKeyDown(kcDown);
    form->PopupKeyDown(kcEnter);
    Close(form);
    auto chosen = Events(kStatSearchGameChosen);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].GameId, (TGameId{502, 0}));
    EXPECT_NE(main_->MainUrl().find(u"/g/502"), UnicodeString::npos) << U8(main_->MainUrl());

    // Several results and none selected: Enter closes without a game (the
    // cache answers the same query).
    form = Open();
    Type(form, query);
    Settle(form);
    PumpUntil(form, [&] { return Rows(form).size() == 3; });
    form->PopupKeyDown(kcEnter);
    EXPECT_EQ(form->ChosenGame(), nullptr);
    Close(form);
    EXPECT_EQ(Events(kStatSearchGameChosen).size(), 1u);
    const auto closed = Events(kStatSearchClosed);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Tags[0], query.size());
    EXPECT_EQ(SearchRequests(query), 1);
}

TEST_F(SearchFormTest, LoginHeadersCountryAndUserOnlyWhileLoggedIn)
{
    const std::string out = "one out " + unique_;
    TGamesSearchForm* form = Open();
    Type(form, out);
    Settle(form);
    PumpUntil(form, [&] { return !form->RequestPending(); });
    const std::string anonymous = ServerRequestsWith("q=one%20out%20" + unique_);
    EXPECT_NE(anonymous.find("User-Agent: "), std::string::npos) << anonymous;
    EXPECT_EQ(anonymous.find("X-QW-Country"), std::string::npos) << anonymous;
    EXPECT_EQ(anonymous.find("X-JWTCSRFToken"), std::string::npos) << anonymous;
    EXPECT_EQ(app_->GameSearchCache()->GetFileDesc(form->SearchUrl(), false)->LocalTag, u"");
    form->PopupKeyDown(kcEscape);
    Close(form);

    LogIn();
    const std::string in = "one in " + unique_;
    form = Open();
    Type(form, in);
    Settle(form);
    PumpUntil(form, [&] { return !form->RequestPending(); });
    const std::string signedIn = ServerRequestsWith("q=one%20in%20" + unique_);
    EXPECT_NE(signedIn.find("X-QW-Country: 188\n"), std::string::npos) << signedIn;
    EXPECT_NE(signedIn.find("X-JWTCSRFToken: "), std::string::npos) << signedIn;
    EXPECT_NE(signedIn.find("Cookie: mc="), std::string::npos) << signedIn;
    EXPECT_NE(signedIn.find("User-Agent: "), std::string::npos) << signedIn;
    EXPECT_EQ(app_->GameSearchCache()->GetFileDesc(form->SearchUrl(), false)->LocalTag,
              app_->LoginServices()->Uid());
    EXPECT_FALSE(app_->LoginServices()->Uid().empty());
    form->PopupKeyDown(kcEscape);
    Close(form);
}

TEST_F(SearchFormTest, OnlyOnePopupAtATime)
{
    TGamesSearchForm* form = Open();
    EXPECT_EQ(ShowGamesSearchForm(main_, main_->Top + 80), form);
    // Centred on the main window, 700 units wide, below the given row.
    EXPECT_EQ(form->Top, main_->Top + 80);
    EXPECT_NEAR(form->Left + form->GetWidth() / 2.0, main_->Left + main_->GetWidth() / 2.0, 1);
    EXPECT_EQ(form->Edit()->Placeholder, GetI18NString(iSearch));
    form->PopupKeyDown(kcEscape);
    Close(form);
    TGamesSearchForm* second = Open();
    EXPECT_NE(second, nullptr);
    second->PopupKeyDown(kcEscape);
    Close(second);
    // Closed twice without a word typed.
    const auto closed = Events(kStatSearchClosed);
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[1].Tags[0], 0u);
}

TEST_F(SearchFormTest, RowsShowTheirTitlesRightOfThePicture)
{
    TGamesSearchForm* form = Open();
    Type(form, "mix " + unique_);
    Settle(form);
    PumpUntil(form, [&] { return Rows(form).size() == 3; });
    TFoundListBox* list = form->List();
    // The list grows to its rows.
    EXPECT_EQ(list->GetHeight(), 3 * list->GetItemHeight());
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    TImage* buffer = form->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    // The text column of each row (right of the 193-unit picture): drawn,
    // and another title in every row.
    std::set<std::vector<TBGRAColor>> titles;
    for (int32_t row = 0; row < 3; ++row) {
        const int32_t top = list->GetItemsRect(false).Top + row * list->GetItemHeight();
        const TRect text{list->Bounds.Left + form->ScaleValue(rmNearestEven, 193 + 15), top,
                         list->Bounds.Left + form->ScaleValue(rmNearestEven, 193 + 15 + 120),
                         top + list->GetItemHeight()};
        const std::vector<TBGRAColor> pixels = RectPixels(buffer, text);
        const std::set<TBGRAColor> colours(pixels.begin(), pixels.end());
        EXPECT_GT(colours.size(), 2u) << "row " << row << " has no title";
        titles.insert(pixels);
    }
    EXPECT_EQ(titles.size(), 3u);
    form->PopupKeyDown(kcEscape);
    Close(form);
}

// A found game's logo is decoded off the main thread: the row draws without
// it first, and the list repaints when the decoded picture arrives.
TEST_F(SearchFormTest, ARowsLogoShowsOnceDecoded)
{
    TGamesSearchForm* form = Open();
    Type(form, "Cloud");
    Settle(form);
    PumpUntil(form, [&] { return Rows(form) == std::vector<std::string>{"Cloud 504"}; });
    auto* game = static_cast<TGame*>(form->List()->Items->GetObject(0));
    ASSERT_NE(game, nullptr);
    // The game's logo: a green picture the image cache holds, fresh.
    Load(game, R"(LogoUrl="https://img.test/logo-504.png")");
    TStrictImageFileCache* big = app_->BigImageCache();
    TCacheFileDesc* item = big->GetFileDesc(big->MakeAbsoluteUrl(game->Picture(gpkLogo).Url), true);
    TOwned<TImage> logo = New<TImage>(193, 116, u"logo", 0);
    logo->Fill(kGreen);
    TMemoryStream png;
    ASSERT_TRUE(logo->SaveToStream(&png, ifPng, TImageSaveOptions{}));
    item->StoreStream(&png);
    item->CacheTime = ProcessClockUnix();

    TFoundListBox* list = form->List();
    const TRect row = list->GetItemsRect(false);
    const TPoint middle{row.Left + form->ScaleValue(rmNearestEven, 96), row.Top + list->GetItemHeight() / 2};
    const auto pixel = [&] { return form->GetBuffer()->GetPixel(middle.X, middle.Y); };
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    EXPECT_NE(pixel(), kGreen) << "the paint waited for the decode";
    EXPECT_EQ(app_->PictureDecoder()->RunningCount() + app_->PictureDecoder()->QueuedCount(), 1);
    RunLoopUntil([&] { return pixel() == kGreen; });
    EXPECT_TRUE(item->Image());
    form->PopupKeyDown(kcEscape);
    Close(form);
}

// The popup with one game found, as a user sees it (also a README picture).
TEST_F(SearchFormTest, AFoundGameShowsAsARowUnderTheQuery)
{
    TGamesSearchForm* form = Open();
    // The catalogue finds the game whose title holds the query.
    Type(form, "Cloud");
    Settle(form);
    PumpUntil(form, [&] { return Rows(form) == std::vector<std::string>{"Cloud 504"}; });
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    TImage* buffer = form->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    TFoundListBox* list = form->List();
    const std::vector<TBGRAColor> row = RectPixels(buffer, list->GetItemsRect(false));
    EXPECT_GT(std::set<TBGRAColor>(row.begin(), row.end()).size(), 8u) << "the row's title";
    CheckScreen(buffer, "launcher-search.png");
    form->PopupKeyDown(kcEscape);
    Close(form);
}

// The empty edit's hint stands where the typed text will start, beside the
// caret at the edit's left, not at its right end: the hint's pixels are those
// that differ from the edit painted without one.
TEST_F(SearchFormTest, TheHintStandsWhereTheTextWillStart)
{
    TGamesSearchForm* form = Open();
    TGamesSearchEdit* edit = form->Edit();
    // Active as the window manager makes the popup once it shows: the caret
    // stands in the edit.
    form->Active = true;
    ASSERT_TRUE(edit->IsFocused());
    const TRect area = edit->GetTextAreaRect();
    auto paint = [&] {
        form->NeedsFullPaint = true;
        form->PaintBuffer();
        return RectPixels(form->GetBuffer(), area);
    };
    const std::vector<TBGRAColor> hinted = paint();
    const UnicodeString hint = edit->Placeholder;
    ASSERT_EQ(hint, GetI18NString(iSearch));
    edit->Placeholder.clear();
    const std::vector<TBGRAColor> bare = paint();
    edit->Placeholder = hint;
    const int32_t width = RectWidth(area);
    int32_t first = width, last = -1;
    for (size_t i = 0; i < hinted.size(); ++i)
        if (hinted[i] != bare[i]) {
            first = std::min(first, static_cast<int32_t>(i % width));
            last = std::max(last, static_cast<int32_t>(i % width));
        }
    ASSERT_GE(last, 0) << "no hint drawn";
    EXPECT_LE(first, form->ScaleValue(rmNearestEven, 4)) << "the hint starts at the text's start";
    EXPECT_LT(last, width / 2) << "the hint runs from the left, its width " << last - first + 1;
    form->PopupKeyDown(kcEscape);
    Close(form);
}
