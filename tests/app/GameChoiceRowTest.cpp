// The game panel's choice row on a form of the real skin library: the
// launcher's panel built as the main window builds it, with games made from
// test client descriptions, pings measured against fake game gates on
// 127.0.0.1 and the process clock stepped. What the row shows and where,
// the menus its buttons open (through synthesized clicks on the form and on
// the menu forms), the confirmations and what their answers change in the
// game, the statistics events and the "Refresh pings" popup.
#include "GameTestSupport.h"
#include "LauncherScreens.h"

#include "app/GameControlPanel.h"
#include "app/RegionMenus.h"
#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "bridges/PingController.h"
#include "tests/net/FakeGate.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/MenuTestSupport.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "texts/I18N.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/text/Label.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

using TStrings = std::vector<std::string>;

// A game with characters; the choice of one is recorded.
class TChoiceGame : public TTestGame
{
    QS_CLASS(TChoiceGame, TTestGame)
    using TTestGame::TTestGame;

    TPersInfoDynArray GetPersList() override { return Perses; }
    UnicodeString GetSelectedPersId() override { return SelectedPers; }
    UnicodeString GetSelectedPersTitle() override
    {
        for (const TPersInfo& pers : Perses)
            if (pers.Id == SelectedPers)
                return pers.Title;
        return UnicodeString();
    }
    void SetSelectedPersId(const UnicodeString& id) override
    {
        SelectedPers = id;
        Record("SetSelectedPersId " + U8(id));
    }

    TPersInfoDynArray Perses;
    UnicodeString SelectedPers;
};

// The launcher's panel with a state routine that only counts its runs.
class TRowPanel : public TGameControlPanel
{
    QS_CLASS(TRowPanel, TGameControlPanel)
    using TGameControlPanel::TGameControlPanel;

    void OnUpdateTimer() override { ++StateRuns; }
    TBaseGame* FindGame(const TGameId&) override { return nullptr; }
    TChromeControl* GetPageBrowser() override { return nullptr; }
    int StateRuns = 0;
};

class GameChoiceRowTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        // A shown form of its own: the confirmations are modal, which a
        // shadow form refuses.
        form_->SetFormState(fsVisible);
        form_->WindowMoved(TPoint{kWindowLeft, kWindowTop}, TPoint{kWindowLeft + 1100, kWindowTop + 400});
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        savedLanguage_ = CurrentI18NLanguage;
        CurrentI18NLanguage = lEn;
        TPingController::SetTimings(TPingTimings{300, 5});
        panel_ = New<TRowPanel>(form_, siMainPanel).release();
        panel_->SetBounds(TRect{20, 29, 990, 119});
        panel_->Rebuild();
    }
    void TearDown() override
    {
        app_->ClosePopupMenus();
        Free(panel_);
        // Games are freed the way the games controller frees them.
        GameListDestroying = true;
        games_.clear();
        GameListDestroying = false;
        FinalizePingController();
        TPingController::SetTimings(TPingTimings{});
        CurrentI18NLanguage = savedLanguage_;
        SkinnedFormFixture::TearDown();
        log_.reset();
    }

    // A game with the client description's pairs; regions "id[:world]" come
    // first, named "Name id".
    TChoiceGame* Game(const TStrings& regions, TKeyValuePairDynArray extra = {}, uint32_t flags = 0,
                      TGameId id = kGame)
    {
        TKeyValuePairDynArray pairs = Territories(regions);
        pairs.insert(pairs.end(), extra.begin(), extra.end());
        games_.push_back(New<TChoiceGame>(id, flags));
        TChoiceGame* game = games_.back().get();
        game->ClientDesc()->SetPairs(pairs, true);
        return game;
    }
    // One region, one language and a graphics setting: the region, language
    // and client-setting pairs show.
    TChoiceGame* RegionLanguageAndGraphicsGame()
    {
        return Game({"eu"}, {{u"ClientConfigSetting_0", u"low;Low"},
                             {u"ClientConfigSettingTitle", u"Graphics:"},
                             {u"ClientConfigSettingDefault", u"low"},
                             {u"LanguageId1", u"en"},
                             {u"LanguageName1", u"English"}});
    }
    // The game's servers from a "Shards" answer.
    static void SetShards(TChoiceGame* game, const std::string& shards)
    {
        auto stream = New<TMemoryStream>();
        const std::string xml = "<Shards>" + shards + "</Shards>";
        stream->WriteBuffer(xml.data(), static_cast<int32_t>(xml.size()));
        stream->SetPosition(0);
        UnicodeString error;
        TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error, nullptr, 0, 0);
        ASSERT_TRUE(root) << StrToUtf8(error);
        game->ReadShardsNode(root.get());
    }
    static TFakeGate::TResponder After(int delayMs)
    {
        TFakeGate::TResponder echo = TFakeGate::HandshakeAndEcho();
        return [echo, delayMs](const std::string& packet) {
            if (packet.compare(0, 8, TFakeGate::kEchoPrefix) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            return echo(packet);
        };
    }
    static void PingUntilDone(TChoiceGame* game)
    {
        game->PingTerritories(u"");
        ASSERT_TRUE(WaitUntil([game] { return !game->IsPingPending(); },
                              [game] {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                  game->PingTerritories(u"");
                              }));
    }

    // The territory pairs of regions 1 and 2 at the two gates.
    static TKeyValuePairDynArray TwoGatePairs(const TFakeGate& first, const TFakeGate& second)
    {
        TKeyValuePairDynArray pairs = GatePairs(1, first);
        const TKeyValuePairDynArray more = GatePairs(2, second);
        pairs.insert(pairs.end(), more.begin(), more.end());
        return pairs;
    }

    void Show(TChoiceGame* game) { panel_->SetGame(game); }

    // A click at the centre of the element, as the user makes it.
    void ClickOn(TVisualElement* element) { Click(CenterPoint(element->Bounds)); }

    // Runs the main loop and drains the thread events (as the launcher's
    // 45 ms tick does) until done answers true.
    void RunUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(WaitUntil(done, [this] {
            IterateMainContext();
            app_->ProcessThreadEvents();
        }));
    }

    // One click on the toggle button opens its menu.
    void OpenMenu(TButton* button, TPopupMenu*& menu)
    {
        ClickOn(button);
        ASSERT_TRUE(menu && menu->HasPopupForm());
    }

    // Escape typed while a menu is open.
    void PressEscape()
    {
        std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> event(gdk_event_new(GDK_KEY_PRESS),
                                                                   &gdk_event_free);
        event->key.keyval = GDK_KEY_Escape;
        event->key.string = g_strdup("\x1B");
        event->key.length = 1;
        form_->HandleKey(&event->key, true);
        app_->FormsPass();
    }

    // The ticked row of the menu, or nil.
    static TMenuItem* TickedItem(TPopupMenu* menu)
    {
        for (int32_t i = 0; i < menu->GetItemCount(); ++i)
            if (menu->GetItem(i)->Checked)
                return menu->GetItem(i);
        return nullptr;
    }

    // Clicks the row of the open menu and runs the loop until its action ran.
    void Choose(TPopupMenu* menu, const UnicodeString& itemName)
    {
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->HasPopupForm());
        TMenuItem* item = MenuItemNamed(menu, itemName);
        ASSERT_NE(item, nullptr) << StrToUtf8(itemName);
        ClickMenuRow(menu->OpenForm, item);
        RunMainLoopUntil([&] { return menu->DeferredItem == nullptr; });
        app_->FormsPass();
    }

    // The open question box, or nil.
    TYesNoForm* OpenQuestion()
    {
        for (TForm* form : app_->Forms)
            if (auto* box = dynamic_cast<TYesNoForm*>(form); box && !form->Closed)
                return box;
        return nullptr;
    }
    void Answer(int32_t result)
    {
        TYesNoForm* box = OpenQuestion();
        ASSERT_NE(box, nullptr);
        box->Close(result);
        app_->FormsPass();
    }

    TOwned<TCapturingLog> log_;
    std::vector<TOwned<TChoiceGame>> games_;
    TRowPanel* panel_ = nullptr;
    TI18NLanguage savedLanguage_ = lRu;
};

// ---- what the row shows ----

TEST_F(GameChoiceRowTest, TheCharacterPairNeedsTwoCharactersAndIsCountedOncePerGame)
{
    const TKeyValuePairDynArray perses{{u"ShowPersesSwitch", u"1"}};
    TChoiceGame* one = Game({}, perses);
    one->Perses = {{u"p1", u"Hero"}};
    TChoiceGame* two = Game({}, perses, 0, TGameId{43, 0});
    two->Perses = {{u"p1", u"Hero"}, {u"p2", u"Mage"}};
    two->SelectedPers = u"p2";
    TChoiceGame* other = Game({}, perses, 0, TGameId{44, 0});
    other->Perses = {{u"a", u"A"}, {u"b", u"B"}, {u"c", u"C"}};

    Show(one);
    EXPECT_FALSE(panel_->PersBtn->GetVisible());
    EXPECT_FALSE(panel_->PersLbl->GetVisible());
    EXPECT_TRUE(one->Events.empty());

    Show(two);
    ASSERT_TRUE(panel_->PersBtn->GetVisible());
    EXPECT_TRUE(panel_->PersLbl->GetVisible());
    EXPECT_EQ(panel_->PersLbl->Text, GetI18NString(iGameCharacter));
    EXPECT_EQ(panel_->PersBtn->Caption, u"Mage");
    // Label first, the button 2 units after it.
    EXPECT_EQ(panel_->PersLbl->GetLeft96(), panel_->GetChoicesLeft());
    EXPECT_NEAR(panel_->PersBtn->GetLeft96(), panel_->PersLbl->GetRight96() + 2, 1);
    // Again for the same game, and on the 2000 ms tick: no second event.
    Show(two);
    panel_->UpdateChoices(false);
    EXPECT_EQ(two->Events, TStrings{"1291:2,0,0,0,0:"});
    // Another game in between counts the first again.
    Show(other);
    EXPECT_EQ(other->Events, TStrings{"1291:3,0,0,0,0:"});
    Show(two);
    EXPECT_EQ(two->Events, (TStrings{"1291:2,0,0,0,0:", "1291:2,0,0,0,0:"}));
    // No character selected: text 54.
    two->SelectedPers.clear();
    panel_->UpdateChoices(false);
    EXPECT_EQ(panel_->PersBtn->Caption, GetI18NString(iNotSelected));

    // The menu lists the characters; choosing one stores it and reports the
    // one selected before.
    two->SelectedPers = u"p1";
    ClickOn(panel_->PersBtn);
    TPopupMenu* menu = panel_->PersPopupMenu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Name, u"PersPopupMenu");
    EXPECT_EQ(menu->FormSkinId, siTerritoryPopupMenuForm);
    // Below the button (screen pixels; the frame may reach out by its
    // shadow).
    ASSERT_TRUE(menu->HasPopupForm());
    TPopupMenuForm* open = menu->OpenForm;
    EXPECT_GE(open->Top + open->GetBoundsRect().Top, form_->Top + panel_->PersBtn->Bounds.Bottom);
    EXPECT_EQ(MenuRows(menu), (std::vector<TMenuRow>{{"PersMenuItem_0", "Hero", "", true},
                                                     {"PersMenuItem_1", "Mage", "", true}}));
    EXPECT_TRUE(menu->GetItem(0)->Checked);
    EXPECT_FALSE(menu->GetItem(1)->Checked);
    Choose(menu, u"PersMenuItem_1");
    EXPECT_EQ(two->SelectedPers, u"p2");
    EXPECT_EQ(panel_->PersBtn->Caption, u"Mage");
    EXPECT_FALSE(panel_->PersBtn->IsDown()) << "the menu's close released the button";
    const TStrings tail(two->Events.end() - 2, two->Events.end());
    EXPECT_EQ(tail, (TStrings{"1292:2,0,0,0,0:", "1293:0,0,0,0,0:p1"}));
}

// The server pair comes before the region pair only when a server switch
// warns and a region switch does not.
TEST_F(GameChoiceRowTest, TheWarningFlagsOrderServerAndRegion)
{
    struct TCase
    {
        const char16_t* ShardWarning;
        const char16_t* TerritoryWarning;
        bool ServerFirst;
    };
    const TCase cases[] = {
        {u"1", u"0", true},
        {u"1", u"1", false},
        {u"0", u"0", false},
        {u"0", u"1", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.ShardWarning) + "/" + StrToUtf8(c.TerritoryWarning));
        TChoiceGame* game =
            Game({"eu", "us"},
                 {{u"GamePageShardSwitch", u"1"},
                  {u"SwitchShardWarning", c.ShardWarning},
                  {u"SwitchTerritoryWarning", c.TerritoryWarning}},
                 kServerFlagShardChoice, TGameId{static_cast<int32_t>(100 + games_.size()), 0});
        game->ClientInstalled = true;
        Show(game);
        ASSERT_TRUE(panel_->ShardBtn->GetVisible());
        ASSERT_TRUE(panel_->TerritoryBtn->GetVisible());
        const double shard = panel_->ShardLbl->GetLeft96();
        const double region = panel_->TerritoryLbl->GetLeft96();
        EXPECT_EQ(shard < region, c.ServerFirst);
        // The first pair starts the row; the next begins 20 units after the
        // first one's button.
        TButton* firstButton = c.ServerFirst ? panel_->ShardBtn : panel_->TerritoryBtn;
        EXPECT_EQ(std::min(shard, region), panel_->GetChoicesLeft());
        EXPECT_NEAR(std::max(shard, region), firstButton->GetRight96() + 20, 1);
        // The server pair is counted once, as is the region pair.
        EXPECT_EQ(std::count(game->Events.begin(), game->Events.end(), "1297:0,0,0,0,0:"), 1);
        EXPECT_EQ(std::count(game->Events.begin(), game->Events.end(), "1294:0,0,0,0,0:"), 1);
    }
}

// In the row every caption label is as wide as its text, the graphics
// pair's too: its button follows its label 2 units after the text, as the
// language button follows its label, and is drawn there, inside the panel.
TEST_F(GameChoiceRowTest, TheGraphicsButtonFollowsItsLabelLikeTheOthers)
{
    Show(RegionLanguageAndGraphicsGame());
    form_->ShowNormal();
    TLabel* label = panel_->ClientConfigLbl;
    TButton* button = panel_->ClientConfigBtn;
    ASSERT_TRUE(label->GetVisible());
    ASSERT_TRUE(button->GetVisible());
    const double languageText = panel_->LanguageLbl->GetTextSize(100000).X;
    EXPECT_NEAR(panel_->LanguageBtn->GetLeft96() - panel_->LanguageLbl->GetLeft96(), languageText + 3 + 2, 1);
    EXPECT_NEAR(button->GetLeft96() - label->GetLeft96(), label->GetTextSize(100000).X + 3 + 2, 1);
    EXPECT_LE(button->Bounds.Right, panel_->Bounds.Right);
    // Its pixels: the button's ground just right of its label's text.
    const TPoint inside{button->Bounds.Left + 3, CenterPoint(button->Bounds).Y};
    EXPECT_TRUE(qs_test::DrawnAt(form_, button, {inside})[0]);
}

TEST_F(GameChoiceRowTest, TheCompactRowRunsRightToLeft)
{
    TChoiceGame* game = RegionLanguageAndGraphicsGame();
    panel_->Compact = true;
    Show(game);
    const double start = panel_->GetChoicesLeft();
    ASSERT_TRUE(panel_->TerritoryBtn->GetVisible());
    ASSERT_TRUE(panel_->LanguageBtn->GetVisible());
    ASSERT_TRUE(panel_->ClientConfigBtn->GetVisible());
    // Region button ends at the start, its label 2 before it; the language
    // pair ends 8 before the region label; the client setting's label keeps
    // its built width.
    EXPECT_NEAR(panel_->TerritoryBtn->GetRight96(), start, 1);
    EXPECT_NEAR(panel_->TerritoryLbl->GetRight96(), panel_->TerritoryBtn->GetLeft96() - 2, 1);
    EXPECT_NEAR(panel_->LanguageBtn->GetRight96(), panel_->TerritoryLbl->GetLeft96() - 8, 1);
    EXPECT_NEAR(panel_->ClientConfigBtn->GetRight96(), panel_->LanguageLbl->GetLeft96() - 8, 1);
    EXPECT_EQ(panel_->ClientConfigLbl->GetWidth96(), 450);
    EXPECT_EQ(panel_->ClientConfigLbl->Text, u"Graphics:");
    EXPECT_EQ(panel_->ClientConfigBtn->Caption, u"Low");
}

// The row moves with the panel: placed anew (as the main window's live
// resize places it), every shown pair keeps its place in the panel at once,
// not only at the row's next refresh, and is drawn there.
TEST_F(GameChoiceRowTest, TheRowMovesWithThePanelAtOnce)
{
    TChoiceGame* game = RegionLanguageAndGraphicsGame();
    Show(game);
    form_->ShowNormal();
    const std::vector<TVisualElement*> row{panel_->TerritoryLbl, panel_->LanguageLbl, panel_->LanguageBtn,
                                           panel_->ClientConfigLbl, panel_->ClientConfigBtn};
    std::vector<TRect> before;
    for (TVisualElement* element : row) {
        ASSERT_TRUE(element->GetVisible()) << StrToUtf8(element->Name);
        before.push_back(element->Bounds);
    }
    const int32_t shift = 60;
    TRect moved = panel_->Bounds;
    OffsetRect(moved, shift, 0);
    panel_->SetBounds(moved);
    app_->FormsPass();
    for (size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(StrToUtf8(row[i]->Name));
        TRect expected = before[i];
        OffsetRect(expected, shift, 0);
        EXPECT_EQ(row[i]->Bounds, expected);
    }
    // The language button's pixels are where it now is.
    TButton* button = panel_->LanguageBtn;
    EXPECT_TRUE(qs_test::DrawnAt(form_, button, {CenterPoint(button->Bounds)})[0]);
}

// ---- choosing ----

// Choosing what is already selected sends the choice's event and changes
// nothing: no question, no stored value.
TEST_F(GameChoiceRowTest, ChoosingTheCurrentValueChangesNothing)
{
    TChoiceGame* game =
        Game({"eu:w1", "us:w2"}, {{u"GamePageShardSwitch", u"1"}, {u"GamePageWorldSwitch", u"1"}},
             kServerFlagShardChoice);
    game->ClientInstalled = true;
    game->StoredRegion = u"eu";
    game->StoredShard = 7;
    SetShards(game, R"(<Shard Id="7" Name="Seven"/><Shard Id="8" Name="Eight"/>)");
    Show(game);
    ASSERT_TRUE(panel_->WorldBtn->GetVisible());
    ASSERT_EQ(panel_->WorldBtn->Caption, u"w1");
    game->Calls.clear();
    game->Events.clear();

    ClickOn(panel_->TerritoryBtn);
    Choose(panel_->TerritoryPopupMenu, u"TerritoryMenuItem_0");
    ClickOn(panel_->ShardBtn);
    Choose(panel_->ShardPopupMenu, u"ShardMenuItem_0");
    ClickOn(panel_->WorldBtn);
    Choose(panel_->WorldPopupMenu, u"WorldMenuItem_0");
    EXPECT_EQ(OpenQuestion(), nullptr);
    EXPECT_EQ(game->Events, (TStrings{"1295:0,0,0,0,0:", "1296:0,0,0,0,0:eu", "1298:2,0,0,0,0:",
                                      "1299:7,0,0,0,0:", "1301:2,0,0,0,0:", "1302:0,0,0,0,0:w1"}));
    EXPECT_EQ(game->Calls, TStrings{});
    EXPECT_EQ(game->GetSelectedTerritoryId(), u"eu");
    EXPECT_EQ(game->GetSelectedShardId(), 7);
    EXPECT_EQ(panel_->TerritoryPopupMenu->Name, u"TerritoryPopupMenu");
    EXPECT_EQ(panel_->ShardPopupMenu->Name, u"ShardPopupMenu");
    EXPECT_EQ(panel_->WorldPopupMenu->Name, u"WorldPopupMenu");
}

// A region switch with warnings asks texts 167 and 168, a server or a world
// switch 167 and 170; Cancel keeps the old value, the confirm button
// switches.
TEST_F(GameChoiceRowTest, SwitchesAskFirst)
{
    TChoiceGame* game =
        Game({"eu:w1", "us:w1", "asia:w2"}, {{u"GamePageShardSwitch", u"1"}, {u"GamePageWorldSwitch", u"1"}},
             kServerFlagShardChoice);
    game->ClientInstalled = true;
    game->StoredRegion = u"eu";
    game->StoredShard = 7;
    SetShards(game, R"(<Shard Id="7" Name="Seven"/><Shard Id="8" Name="Eight"/>)");
    Show(game);
    const UnicodeString title = GetI18NString(iAppTitle) + GetI18NString(iSwitchServerTitle);
    struct TCase
    {
        const char* Name;
        TButton* Button;
        TPopupMenu** Menu;
        const char16_t* Item;
        TI18N Message;
        std::function<bool()> Switched;
    };
    const TCase cases[] = {
        {"region", panel_->TerritoryBtn, &panel_->TerritoryPopupMenu, u"TerritoryMenuItem_1",
         iSwitchServerWarning, [&] { return game->GetSelectedTerritoryId() == u"us"; }},
        {"server", panel_->ShardBtn, &panel_->ShardPopupMenu, u"ShardMenuItem_1", iSwitchServerWarning2,
         [&] { return game->GetSelectedShardId() == 8; }},
        {"world", panel_->WorldBtn, &panel_->WorldPopupMenu, u"WorldMenuItem_1", iSwitchServerWarning2,
         [&] { return panel_->WorldBtn->Caption == u"w2" && game->GetSelectedWorldName(false) == u"w2"; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const int32_t answer : {3, 2}) {
            OpenMenu(c.Button, *c.Menu);
            Choose(*c.Menu, c.Item);
            TYesNoForm* box = OpenQuestion();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->MessageCaption, title);
            EXPECT_EQ(box->MessageText, GetI18NString(c.Message));
            EXPECT_EQ(box->YesText, GetI18NString(iSwitchServerUnderstood));
            EXPECT_EQ(box->NoText, GetI18NString(iCancel));
            EXPECT_FALSE(c.Switched()) << "nothing changes before the answer";
            Answer(answer);
            EXPECT_EQ(c.Switched(), answer == 2);
        }
    }
    EXPECT_NE(std::find(game->Calls.begin(), game->Calls.end(), "SetStoredShardId 8"), game->Calls.end());
}

// Leaving the best-ping region (region warnings off) asks text 165; No
// switches, Yes keeps the best region.
TEST_F(GameChoiceRowTest, LeavingTheBestPingRegionAsks)
{
    TFakeGate fast(TFakeGate::kUnlimited, After(0));
    TFakeGate slow(TFakeGate::kUnlimited, After(40));
    TKeyValuePairDynArray pairs = TwoGatePairs(fast, slow);
    pairs.push_back({u"SwitchTerritoryWarning", u"0"});
    TChoiceGame* game = Game({"eu", "us"}, pairs);
    game->StoredRegion = u"eu";
    PingUntilDone(game);
    ASSERT_EQ(game->GetBestPingTerritory(u"", 100), u"eu");
    Show(game);
    // The region button shows the selected region's ping icon.
    EXPECT_TRUE(panel_->TerritoryBtn->ShowIcon);
    EXPECT_EQ(panel_->TerritoryBtn->NormalIcon,
              SkinImageAt(form_, TBaseGameControlPanel::GetPingSkin(game->FindTerritory(u"eu").Ping)));
    EXPECT_TRUE(panel_->TerritoryBtn->GetEnabled());

    for (const int32_t answer : {2, 4}) {
        SCOPED_TRACE(answer);
        ClickOn(panel_->TerritoryBtn);
        Choose(panel_->TerritoryPopupMenu, u"TerritoryMenuItem_1");
        TYesNoForm* box = OpenQuestion();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->MessageCaption,
                  GetI18NString(iAppTitle) + u" - " + GetI18NString(iRegionSelectFormTitle));
        EXPECT_EQ(box->MessageText, FormatI18NString(iBestPingWarning, {UnicodeString(u"Name eu")}));
        Answer(answer);
        EXPECT_EQ(game->GetSelectedTerritoryId(), answer == 4 ? u"us" : u"eu");
        EXPECT_EQ(panel_->TerritoryBtn->Caption, answer == 4 ? u"Name us" : u"Name eu");
    }
    EXPECT_EQ(game->GetTerritorySource(), tsPlayer);
    EXPECT_EQ(game->StoredRegion, u"us");
}

// The region button shows a drop-down chevron (light strokes on its dark
// ground) until the selected region's ping icon takes its place.
TEST_F(GameChoiceRowTest, TheRegionButtonShowsItsChevronUntilAPingIconReplacesIt)
{
    TButton* button = panel_->TerritoryBtn;
    auto iconPixels = [&] {
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        return RectPixels(form_->GetBuffer(), button->IconRect);
    };
    // Regions without a ping address: no ping, no icon of one.
    Show(Game({"eu", "us"}, {}, 0, TGameId{201, 0}));
    ASSERT_TRUE(button->GetVisible());
    ASSERT_EQ(button->NormalIcon, nullptr);
    const std::vector<TBGRAColor> chevron = iconPixels();
    ASSERT_FALSE(chevron.empty()) << "an icon is drawn beside the caption";
    const auto light = [](TBGRAColor c) {
        return ((c >> 16) & 0xFF) > 160 && ((c >> 8) & 0xFF) > 160 && (c & 0xFF) > 160;
    };
    EXPECT_GT(std::count_if(chevron.begin(), chevron.end(), light), 3);

    // A measured region: its ping icon takes the chevron's place.
    TFakeGate first(TFakeGate::kUnlimited, After(0));
    TFakeGate second(TFakeGate::kUnlimited, After(0));
    TChoiceGame* game = Game({"eu", "us"}, TwoGatePairs(first, second), 0, TGameId{202, 0});
    game->StoredRegion = u"eu";
    PingUntilDone(game);
    Show(game);
    ASSERT_NE(button->NormalIcon, nullptr);
    EXPECT_NE(iconPixels(), chevron);
}

// The region menu as a user sees it: each region's ping icon and figure,
// the best-ping badge on the fastest one (also a README picture).
TEST_F(GameChoiceRowTest, TheRegionMenuShowsPingsAndTheBestPingBadge)
{
    TFakeGate first(TFakeGate::kUnlimited, After(0));
    TFakeGate second(TFakeGate::kUnlimited, After(0));
    TChoiceGame* game = Game({"eu", "us"}, TwoGatePairs(first, second), 0, TGameId{203, 0});
    game->StoredRegion = u"eu";
    PingUntilDone(game);
    // Figures of the user's own network, fixed for the picture.
    for (TClientTerritory& region : game->ClientDesc()->GetTerritories())
        TPingController::SetResult(region.PingRequest, region.TerritoryId == u"eu" ? 24 : 87);
    game->PingTerritories(u"");
    Show(game);
    ClickOn(panel_->TerritoryBtn);
    TPopupMenu* menu = panel_->TerritoryPopupMenu;
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->HasPopupForm());
    TPopupMenuForm* open = menu->OpenForm;
    open->NeedsFullPaint = true;
    open->PaintBuffer();
    TImage* shown = open->GetBuffer();
    // The badge's green and the ping icons' bars.
    int32_t green = 0;
    for (int32_t y = 0; y < shown->Height(); ++y)
        for (int32_t x = 0; x < shown->Width(); ++x)
            green += shown->GetPixel(x, y) == 0xFF4CAF50u;
    EXPECT_GT(green, 200);
    CheckScreen(shown, "launcher-region-menu.png");
    menu->ClosePopup();
    // The figures set here are no other test's.
    TPingController::ResetPingResults();
}

// While another form locks the panel's form, character, region, server and
// world choices are dropped; language and client settings still apply.
TEST_F(GameChoiceRowTest, ALockedFormIgnoresChoices)
{
    TChoiceGame* game = Game({"eu:w1", "us:w2"}, {{u"SwitchTerritoryWarning", u"0"},
                                                  {u"SwitchShardWarning", u"0"},
                                                  {u"ShowPersesSwitch", u"1"},
                                                  {u"LanguageId1", u"en"},
                                                  {u"LanguageName1", u"English"},
                                                  {u"LanguageId2", u"de"},
                                                  {u"LanguageName2", u"Deutsch"},
                                                  {u"ClientConfigSetting_0", u"low;Low"},
                                                  {u"ClientConfigSetting_1", u"high;High"},
                                                  {u"ClientConfigSettingDefault", u"low"}});
    game->Perses = {{u"p1", u"Hero"}, {u"p2", u"Mage"}};
    game->SelectedPers = u"p1";
    game->StoredRegion = u"eu";
    game->StoredShard = 7;
    game->StoredLanguage = u"en";
    Show(game);
    TBaseGameControlPanel* row = panel_;
    using TChoose = std::function<void(TMenuItem*)>;
    struct TCase
    {
        const char* Name;
        TChoose Handler;
        const char16_t* Value;
        int32_t Number;
        bool Locked;
        std::function<bool()> Changed;
    };
    const TCase cases[] = {
        {"character", [row](TMenuItem* item) { row->OnPersChosen(item); }, u"p2", 0, true,
         [&] { return game->SelectedPers == u"p2"; }},
        {"region", [row](TMenuItem* item) { row->OnTerritoryChosen(item); }, u"us", 0, true,
         [&] { return game->GetSelectedTerritoryId() == u"us"; }},
        {"server", [row](TMenuItem* item) { row->OnShardChosen(item); }, u"", 8, true,
         [&] { return game->GetSelectedShardId() == 8; }},
        {"world", [row](TMenuItem* item) { row->OnWorldChosen(item); }, u"w3", 0, true,
         [&] { return game->GetSelectedWorldName(false) == u"w3"; }},
        {"language", [row](TMenuItem* item) { row->OnLanguageChosen(item); }, u"de", 0, false,
         [&] { return game->GetSelectedLanguage() == u"de" && panel_->LanguageBtn->Caption == u"Deutsch"; }},
        {"client setting", [row](TMenuItem* item) { row->OnClientConfigChosen(item); }, u"high", 0, false,
         [&] {
             return game->GetClientConfigSettingSelectedId() == u"high" &&
                    panel_->ClientConfigBtn->Caption == u"High";
         }},
    };
    // The items as the menus make them: the value as tag text, the server
    // id as number.
    TOwned<TPopupMenu> items = New<TPopupMenu>();
    TOkForm* lock = ShowOkForm(u"Lock", u"Locked", u"", nullptr, form_, true);
    ASSERT_TRUE(form_->HasLockForm());
    game->Events.clear();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMenuItem* item = New<TMenuItem>(items.get(), u"x", TMenuItemEvent()).release();
        item->Tag = c.Value;
        item->IntTag = c.Number;
        c.Handler(item);
        EXPECT_EQ(c.Changed(), !c.Locked);
    }
    EXPECT_EQ(game->Events, TStrings{})
        << "a dropped choice is not counted; languages and settings never are";
    EXPECT_EQ(OpenQuestion(), nullptr);

    lock->Close(1);
    app_->FormsPass();
    ASSERT_FALSE(form_->HasLockForm());
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].Name);
        cases[i].Handler(items->GetItem(i));
        // A world switch always asks while a world is selected.
        if (OpenQuestion())
            Answer(2);
        EXPECT_TRUE(cases[i].Changed());
    }
}

// An empty server list asks for it and opens nothing; the next click shows
// the list: selectable servers only, the recommended one marked while
// nothing is selected.
TEST_F(GameChoiceRowTest, TheServerMenuWaitsForTheListAndMarksTheRecommendedServer)
{
    TChoiceGame* game = Game({}, {{u"GamePageShardSwitch", u"1"}}, kServerFlagShardChoice);
    game->ClientInstalled = true;
    Show(game);
    ASSERT_TRUE(panel_->ShardBtn->GetVisible());
    game->Calls.clear();
    ClickOn(panel_->ShardBtn);
    EXPECT_EQ(game->Calls, TStrings{"RequestShards"});
    ASSERT_NE(panel_->ShardPopupMenu, nullptr);
    EXPECT_FALSE(panel_->ShardPopupMenu->HasPopupForm());

    SetShards(game, R"(<Shard Id="3" Name="Alpha"/><Shard Id="4" Name="Hidden" Hidden="1" Default="1"/>)"
                    R"(<Shard Id="5" Name="Beta" Default="1"/><Shard Id="6" Name="Gamma"/>)");
    ClickOn(panel_->ShardBtn);
    auto* menu = dynamic_cast<TShardPopupMenu*>(panel_->ShardPopupMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->HasPopupForm());
    EXPECT_EQ(MenuRows(menu), (std::vector<TMenuRow>{{"ShardMenuItem_0", "Alpha", "", true},
                                                     {"ShardMenuItem_2", "Beta", "", true},
                                                     {"ShardMenuItem_3", "Gamma", "", true}}));
    EXPECT_EQ(menu->MarkedShardId, 5);
    EXPECT_EQ(game->Events.back(), "1298:4,0,0,0,0:");
    // The row of the marked server carries the badge.
    auto* marked = dynamic_cast<TShardPopupMenu::TShardMenuItemElement*>(
        MenuFormRow(menu->OpenForm, MenuItemNamed(menu, u"ShardMenuItem_2")));
    ASSERT_NE(marked, nullptr);
    EXPECT_NE(marked->BadgeSkin, nullptr);
    Choose(menu, u"ShardMenuItem_3");
    EXPECT_EQ(game->GetSelectedShardId(), 6) << "nothing was selected: no question";
    EXPECT_EQ(OpenQuestion(), nullptr);
    EXPECT_EQ(panel_->ShardBtn->Caption, u"Gamma");

    // With a server selected nothing is marked.
    OpenMenu(panel_->ShardBtn, panel_->ShardPopupMenu);
    EXPECT_EQ(menu->MarkedShardId, -1);
}

// Each of the six menus opens at every click however often it was closed
// before, by Escape or by choosing the ticked value (which changes nothing),
// and its button is up again once the menu is gone. Two games: six pairs
// in one row would reach under the cloud button.
TEST_F(GameChoiceRowTest, EveryMenuOpensAtEachClickAfterItClosed)
{
    TChoiceGame* servers =
        Game({"eu:w1", "us:w1", "asia:w2"},
             {{u"GamePageShardSwitch", u"1"}, {u"GamePageWorldSwitch", u"1"}, {u"ShowPersesSwitch", u"1"}},
             kServerFlagShardChoice);
    servers->ClientInstalled = true;
    servers->Perses = {{u"p1", u"Hero"}, {u"p2", u"Mage"}};
    servers->SelectedPers = u"p1";
    servers->StoredRegion = u"eu";
    servers->StoredShard = 7;
    SetShards(servers, R"(<Shard Id="7" Name="Seven"/><Shard Id="8" Name="Eight"/>)");
    TChoiceGame* settings = Game({},
                                 {{u"LanguageId1", u"en"},
                                  {u"LanguageName1", u"English"},
                                  {u"LanguageId2", u"de"},
                                  {u"LanguageName2", u"Deutsch"},
                                  {u"ClientConfigSetting_0", u"low;Low"},
                                  {u"ClientConfigSetting_1", u"high;High"},
                                  {u"ClientConfigSettingDefault", u"low"}},
                                 0, TGameId{43, 0});
    settings->ClientInstalled = true;
    settings->StoredLanguage = u"en";
    struct TCase
    {
        const char* Name;
        TChoiceGame* Game;
        TButton* Button;
        TPopupMenu** Menu;
    };
    const TCase cases[] = {
        {"character", servers, panel_->PersBtn, &panel_->PersPopupMenu},
        {"world", servers, panel_->WorldBtn, &panel_->WorldPopupMenu},
        {"region", servers, panel_->TerritoryBtn, &panel_->TerritoryPopupMenu},
        {"server", servers, panel_->ShardBtn, &panel_->ShardPopupMenu},
        {"language", settings, panel_->LanguageBtn, &panel_->LanguagePopupMenu},
        {"client setting", settings, panel_->ClientConfigBtn, &panel_->ClientConfigPopupMenu},
    };
    // Enough rounds for each way of closing to come twice.
    constexpr int kRounds = 4;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Show(c.Game);
        ASSERT_TRUE(c.Button->GetVisible());
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            ClickOn(c.Button);
            TPopupMenu* menu = *c.Menu;
            ASSERT_TRUE(menu && menu->HasPopupForm()) << "one click opens the menu";
            EXPECT_TRUE(menu->OpenForm->IsShowing());
            if (round % 2 == 0) {
                PressEscape();
            } else {
                TMenuItem* ticked = TickedItem(menu);
                ASSERT_NE(ticked, nullptr);
                ClickMenuRow(menu->OpenForm, ticked);
                RunMainLoopUntil([&] { return menu->DeferredItem == nullptr; });
                app_->FormsPass();
                EXPECT_EQ(OpenQuestion(), nullptr) << "the ticked value changes nothing";
            }
            EXPECT_FALSE(menu->HasPopupForm());
            EXPECT_FALSE(c.Button->IsDown()) << "the button is up once its menu closed";
        }
    }
}

// A world without regions makes the region button advise choosing a world
// (text 171) instead of opening the menu.
TEST_F(GameChoiceRowTest, AWorldWithoutRegionsAdvisesChoosingOne)
{
    TChoiceGame* game = Game({"eu:w1", "us:w2"}, {{u"GamePageWorldSwitch", u"1"}});
    game->ClientInstalled = true;
    game->SelectWorld(u"w3");
    Show(game);
    ASSERT_TRUE(panel_->WorldBtn->GetVisible());
    ASSERT_EQ(panel_->WorldBtn->Caption, u"w3");
    ClickOn(panel_->TerritoryBtn);
    EXPECT_TRUE(panel_->WorldBtn->IsAdviceShown());
    ASSERT_NE(panel_->WorldBtn->Advice, nullptr);
    EXPECT_EQ(panel_->WorldBtn->Advice->Text, GetI18NString(iDoSelectGameWorld));
    EXPECT_TRUE(panel_->TerritoryPopupMenu == nullptr || !panel_->TerritoryPopupMenu->HasPopupForm());
    EXPECT_FALSE(panel_->TerritoryBtn->IsDown());

    // A world with regions lists only them.
    game->SelectWorld(u"w2");
    panel_->UpdateChoices(false);
    ClickOn(panel_->TerritoryBtn);
    ASSERT_TRUE(panel_->TerritoryPopupMenu->HasPopupForm());
    EXPECT_EQ(MenuRows(panel_->TerritoryPopupMenu),
              (std::vector<TMenuRow>{{"TerritoryMenuItem_0", "Name us", "", true}}));
}

// New ping results reopen an open region menu when a best-ping region
// appears or goes, so that its width follows.
TEST_F(GameChoiceRowTest, PingResultsReopenTheRegionMenu)
{
    TFakeGate gate(TFakeGate::kUnlimited, After(0));
    TChoiceGame* game = Game({"eu", "plain"}, GatePairs(1, gate));
    Show(game);
    ASSERT_TRUE(game->IsPingPending());
    EXPECT_FALSE(panel_->TerritoryBtn->GetEnabled()) << "disabled while a ping is pending";
    // The ping controller's notification reaches the panel's listener.
    RunUntil([&] { return panel_->TerritoryBtn->GetEnabled(); });
    ClickOn(panel_->TerritoryBtn);
    auto* menu = dynamic_cast<TTerritoryPopupMenu*>(panel_->TerritoryPopupMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->HasPopupForm());
    EXPECT_TRUE(menu->HasPings);
    EXPECT_EQ(menu->BestPingTerritoryId, u"eu");
    const int32_t wide = menu->OpenForm->GetWidth();
    const int32_t badge = menu->OpenForm->ScaleValue(0, 57);

    // Measuring again: the best region goes until the answers are back.
    game->RefreshPings();
    panel_->OnPingResults(nullptr);
    ASSERT_TRUE(menu->HasPopupForm());
    EXPECT_EQ(menu->BestPingTerritoryId, u"");
    EXPECT_EQ(menu->OpenForm->GetWidth(), wide - badge);
    EXPECT_TRUE(panel_->TerritoryBtn->IsDown());

    RunUntil([&] { return !menu->BestPingTerritoryId.empty(); });
    ASSERT_TRUE(menu->HasPopupForm());
    EXPECT_EQ(menu->OpenForm->GetWidth(), wide);
    EXPECT_TRUE(panel_->TerritoryBtn->IsDown());
}

// "Refresh pings" is offered on a right click only when a region has a ping
// address; its choice measures again.
TEST_F(GameChoiceRowTest, RefreshPingsNeedsAPingAddress)
{
    TChoiceGame* plain = Game({"eu"});
    Show(plain);
    const TPoint at = CenterPoint(panel_->TerritoryBtn->Bounds);
    Button(at, true, 3);
    Button(at, false, 3);
    EXPECT_EQ(panel_->RefreshPingsPopupMenu, nullptr);

    TFakeGate gate(TFakeGate::kUnlimited, After(0));
    TChoiceGame* pinged = Game({"eu"}, GatePairs(1, gate), 0, TGameId{43, 13});
    Show(pinged);
    PingUntilDone(pinged);
    panel_->UpdateChoices(false);
    const int echoes = gate.CountStartingWith(TFakeGate::kEchoPrefix);
    Button(at, true, 3);
    Button(at, false, 3);
    TPopupMenu* popup = panel_->RefreshPingsPopupMenu;
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->HasPopupForm());
    EXPECT_EQ(MenuRows(popup),
              (std::vector<TMenuRow>{{"RefreshPings", CurrentText(iRefreshPings), "", true}}));
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "ShowRefreshPingsPopup 13.43"), 1);
    Choose(popup, u"RefreshPings");
    PingUntilDone(pinged);
    EXPECT_GT(gate.CountStartingWith(TFakeGate::kEchoPrefix), echoes);
}

} // namespace
