// The server and character selection dialogs in a launcher application on
// the test display: games whose server and character lists come from test
// descriptions, the answers handed over as the login controller hands them,
// rows clicked through the dialog's GTK handlers, the dialogs read back from
// their elements and their back buffers, and the log on disk.
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "LauncherScreens.h"

#include "app/GameIconPanel.h"
#include "app/SelectForms.h"
#include "base/text/Utf.h"
#include "games/GameAttributeTables.h"
#include "games/GameUiHooks.h"
#include "tests/app/FormMouse.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/CaptionButton.h"
#include "ui/widgets/controls/Gauges.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/panels/BackPanel.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/HtmlLabel.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// Both ids share TypeId 1 and differ in Id alone, so an answer sent under the second one shows
// that the dialogs match the whole id, not just the game type. The log prints the pair as type.id,
// here 1.77.
const TGameId kGameId{.Id = 77, .TypeId = 1};
const TGameId kOtherGameId{.Id = 78, .TypeId = 1};

// A game whose character list, selection and start the test holds; the
// starts are recorded and then run the test's action.
class TSelectGame : public TTestGame
{
    QS_CLASS(TSelectGame, TTestGame)
    using TTestGame::TTestGame;

    // SelectedPers is the one store behind getter and setter: a test presets the selection by
    // writing the field and reads back what the dialog made of it.
    UnicodeString GetSelectedPersId() override { return SelectedPers; }
    void SetSelectedPersId(const UnicodeString& id) override { SelectedPers = id; }
    // Nothing answers this request by itself. The test has to hand over the list through
    // HandlePersListResult, which lets it look at the waiting state first.
    void RequestPersList() override { Record("RequestPersList"); }
    TPersInfoDynArray GetPersList() override { return PersList; }
    void LoginAndPlay(bool inCloud) override
    {
        // Recorded before OnStart runs, because the action may free the dialog that is making this
        // call. The game itself stays alive, as the fixture owns it.
        Record(std::string("LoginAndPlay ") + (inCloud ? "1" : "0"));
        if (OnStart)
            OnStart();
    }
    void StartCloudPlay(bool inCloud) override
    {
        // The selection is read at the moment of the start, so an entry such as "StartCloudPlay 1
        // p2" also proves that the dialog stored the character before it started the game.
        Record(std::string("StartCloudPlay ") + (inCloud ? "1" : "0") + " " + U8(SelectedPers));
        if (OnStart)
            OnStart();
    }

    UnicodeString SelectedPers;
    TPersInfoDynArray PersList;
    // Empty unless a test sets it; a start is then just recorded.
    std::function<void()> OnStart;
};

// Counts entries that begin with the prefix: "LoginAndPlay" covers both "LoginAndPlay 0" and
// "LoginAndPlay 1", while "LoginAndPlay 1" narrows it to cloud starts. A numeric id at the end is
// a prefix too, so "SetStoredShardId 3" would also match an entry for 30.
int Count(const std::vector<std::string>& calls, const std::string& prefix)
{
    // rfind with start position 0 can match at the very beginning only, which makes it a
    // starts-with test.
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// The open OK boxes' texts.
std::vector<std::string> OpenBoxTexts()
{
    // Boxes already closed are skipped, so a message answered in an earlier case is not reported
    // again.
    std::vector<std::string> texts;
    for (TForm* form : Application->Forms)
        if (auto* box = dynamic_cast<TOkForm*>(form); box && !box->Closed)
            texts.push_back(StrToUtf8(box->MessageText));
    return texts;
}

// The first box in the application's order that is not closed, or null when there is none.
TOkForm* OpenBox()
{
    for (TForm* form : Application->Forms)
        if (auto* box = dynamic_cast<TOkForm*>(form); box && !box->Closed)
            return box;
    return nullptr;
}

template <class T> std::vector<T*> ChildrenOf(TVisualElement* parent)
{
    std::vector<T*> found;
    for (TVisualElement* child : parent->Children)
        if (auto* typed = dynamic_cast<T*>(child))
            found.push_back(typed);
    return found;
}

// Looks at direct children and stops at the first one with the name. Null means either that no
// child has the name or that the one found is of another type; the tests use null to show that a
// gauge or badge is absent.
template <class T> T* Child(TVisualElement* parent, const char16_t* name)
{
    for (TVisualElement* child : parent->Children)
        if (child->Name == name)
            return dynamic_cast<T*>(child);
    return nullptr;
}

// Integer division rounds the middle down for positive edges: Left 10 and Right 15 give 12, which
// still lies inside the rectangle.
TPoint Centre(const TRect& r)
{
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// A test calls Start once per application run, makes a game with MakeGame and lets OpenShards or
// OpenPersons open a dialog and answer it. Closing a dialog leaves the object readable until
// Application->FormsPass, which frees it and empties Instance. Loops over several cases therefore
// close the form and run the pass before they open the next dialog, as Execute keeps an open one.
class SelectFormsTest : public AppFixture
{
protected:
    // Returns whatever the test has put into extraIni_, so that field must be filled before Start
    // to have an effect on the application.
    std::string ExtraIni() override { return extraIni_; }

    void SetUp() override
    {
        AppFixture::SetUp();
        // The expected captions and messages are English, so the language is pinned here and the
        // previous value is put back in TearDown. A test that needs another language sets it after
        // this point and before Start.
        savedLanguage_ = CurrentI18NLanguage;
        CurrentI18NLanguage = lEn;
        InitGameAttributeTables();
    }

    void TearDown() override
    {
        // FormSkinId is static and one test changes it; without this reset the change would reach
        // the tests that run later in the process.
        TAbstractSelectForm::FormSkinId = siSimpleForm;
        // The base class goes first, while the games that dialogs may still point to exist. The
        // games follow, and the attribute tables are freed last, after the games that were loaded
        // with them.
        AppFixture::TearDown();
        // The flag is raised just for the time the games are destroyed and lowered again, so the
        // next test starts with it off.
        GameListDestroying = true;
        games_.clear();
        GameListDestroying = false;
        FreeGameAttributeTables();
        CurrentI18NLanguage = savedLanguage_;
    }

    // The application with its services and a shown main window.
    void Start()
    {
        StartApplication();
        StartServices();
        // release() takes the form out of the owning pointer, so main_ is a plain observer and the
        // fixture does not delete the form. The dialogs are expected to name this form as their
        // parent.
        main_ = New<TDialogForm>(siMainFormLinux, nullptr).release();
        const TPoint at{0, 0};
        const TPoint size{1000, 700};
        main_->SetWindowPlacement(&at, &size);
        app_->SetMainForm(main_);
        main_->ShowNormal();
    }

    // A game of the description with the selected region "eu" (territories
    // "eu" and "us") and the client description's extra pairs.
    TSelectGame* MakeGame(const std::string& description = "", TKeyValuePairDynArray pairs = {},
                          const TGameId& id = kGameId)
    {
        // Each call adds another game, usually with the same id, and keeps it until games_ is
        // cleared. The vector holds owning pointers, so the raw pointer returned here stays valid
        // when the vector grows.
        games_.push_back(New<TSelectGame>(id, 0));
        TSelectGame* game = games_.back().get();
        Load(game, description);
        // The two territories are appended after the caller's own pairs and handed to the client
        // description before "eu" is selected from them.
        pairs.push_back({u"TerritoryId1", u"eu"});
        pairs.push_back({u"TerritoryId2", u"us"});
        game->ClientDesc()->SetPairs(pairs, true);
        game->SetSelectedTerritory(u"eu", tsStoredOrDefault);
        return game;
    }

    // The game's last server list from the shards answer's inner XML.
    static void SetShards(TSelectGame* game, const std::string& shards)
    {
        // Callers pass bare Shard elements; the wrapper gives them the single root that an XML
        // document needs.
        TOwned<TNOMNode> root = ParseXml("<Shards>" + shards + "</Shards>");
        game->ReadShardsNode(root.get());
    }

    // The server dialog for the game, answered with the list.
    TShardSelectForm* OpenShards(TSelectGame* game, const std::string& shards)
    {
        // The servers are put into the game first, because the answer below carries an empty third
        // argument and the dialog fills its rows from the game's own list.
        SetShards(game, shards);
        TShardSelectForm::Execute(game, 1);
        // Taken before the answer is delivered, since the answer may close the dialog at once. The
        // returned form can therefore already be Closed, and if the game's OnStart runs a forms
        // pass it is already freed and must not be touched.
        TShardSelectForm* form = TShardSelectForm::Instance;
        EXPECT_NE(form, nullptr);
        TShardSelectForm::HandleShardsResult(true, game->GetGameKey(), {});
        return form;
    }

    TPersSelectForm* OpenPersons(TSelectGame* game, const TPersInfoDynArray& list, int32_t code = 0)
    {
        // Unlike the servers, the characters travel in the answer itself. The game's PersList
        // keeps the earlier list that the dialog compares with the new one. Code 0 is success, and
        // the returned pointer has the same limits as that of OpenShards.
        TPersSelectForm::Execute(game, 1, TAutoAuthData{});
        TPersSelectForm* form = TPersSelectForm::Instance;
        EXPECT_NE(form, nullptr);
        TPersSelectForm::HandlePersListResult(code, game->GetGameKey(), u"", list);
        return form;
    }

    static void Paint(TForm* form)
    {
        // Both calls are needed before pixels are read: the first marks the window as outdated,
        // the second paints it now instead of at some later turn of the event loop.
        form->Invalidate();
        form->UpdateWindow();
    }

    std::string extraIni_;
    TDialogForm* main_ = nullptr;
    // Owns the games of all cases of a test, so they outlive the dialogs opened for them.
    std::vector<TOwned<TSelectGame>> games_;
    TI18NLanguage savedLanguage_ = lRu;
};

// All three fit the selected region "eu": Alpha by its territory, Beta because it names none, and
// Gamma because the comparison ignores case. With three rows no server is the obvious choice, so
// the list is shown unless the switch and a stored server decide.
const char* const kThreeShards = R"(<Shard Id="3" Name="Alpha" Territory="eu"/>)"
                                 R"(<Shard Id="5" Name="Beta"/>)"
                                 R"(<Shard Id="6" Name="Gamma" Territory="EU"/>)";

} // namespace

// ---- the server dialog ----

TEST_F(SelectFormsTest, HooksOpenTheServerDialogInTheWaitingStateAndLogIt)
{
    Start();
    TSelectGame* game = MakeGame();
    OpenShardSelectForm(game, true, false);
    TShardSelectForm* form = TShardSelectForm::Instance;
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->IsModalForm());
    EXPECT_EQ(form->ParentForm, main_);
    EXPECT_EQ(form->SkinId, siSimpleForm);
    EXPECT_EQ(form->GetWindowFlags(), 24u);
    EXPECT_EQ(U8(form->Caption), "Server Selection");
    ASSERT_NE(form->WaitInfo, nullptr);
    EXPECT_EQ(U8(form->WaitInfo->Text), "Obtaining game server information…");
    ASSERT_NE(form->Waiting, nullptr);
    EXPECT_TRUE(form->Waiting->Ticking() || form->Waiting->Visible);
    EXPECT_EQ(Count(game->Calls, "RequestShards"), 1);
    // Exactly one line is expected, with the game written as type.id and the selected region
    // behind it.
    EXPECT_EQ(CountLogLines("TShardSelectForm Initialized for game=1.77 territory=eu"), 1);

    // A second request while it is open does nothing.
    const size_t forms = Application->Forms.size();
    OpenShardSelectForm(game, true, false);
    EXPECT_EQ(TShardSelectForm::Instance, form);
    EXPECT_EQ(Application->Forms.size(), forms);
    EXPECT_EQ(Count(game->Calls, "RequestShards"), 1);

    // An answer for another game leaves it waiting; its own fills it.
    HandleShardsResult(true, kOtherGameId, {});
    EXPECT_NE(form->WaitInfo, nullptr);
    EXPECT_TRUE(form->Rows.empty());
    SetShards(game, kThreeShards);
    HandleShardsResult(true, kGameId, {});
    EXPECT_EQ(form->WaitInfo, nullptr);
    EXPECT_EQ(form->Waiting, nullptr);
    EXPECT_EQ(form->Rows.size(), 3u);
    // The whole event list is compared, so this also shows that neither the waiting state nor the
    // answer for the other game recorded an event.
    EXPECT_EQ(game->Events, std::vector<std::string>{"1305:0,0,0,0,0:"});

    // The class-wide skin is the one of the next dialog.
    form->CloseForm();
    // CloseForm alone leaves Instance set; the forms pass frees the dialog and makes room for a
    // new one.
    Application->FormsPass();
    EXPECT_EQ(TShardSelectForm::Instance, nullptr);
    TAbstractSelectForm::FormSkinId = siSimpleFormLinux;
    OpenShardSelectForm(game, true, false);
    ASSERT_NE(TShardSelectForm::Instance, nullptr);
    EXPECT_EQ(TShardSelectForm::Instance->SkinId, siSimpleFormLinux);

    // The character dialog through its hooks as well.
    OpenPersSelectForm(game, true, TAutoAuthData{});
    // The second server dialog is still open and waiting here, so the two kinds of dialog exist
    // side by side, each with its own Instance.
    ASSERT_NE(TPersSelectForm::Instance, nullptr);
    EXPECT_EQ(U8(TPersSelectForm::Instance->WaitInfo->Text), "Retrieving character information…");
    // Two characters are sent because a single one would be chosen at once and close the dialog.
    HandlePersListResult(0, kGameId, u"", {{u"p1", u"Knight"}, {u"p2", u"Mage"}});
    EXPECT_EQ(TPersSelectForm::Instance->Rows.size(), 2u);

    // The application's shutdown empties the slots it filled.
    StopApplication();
    // The slots are tested as callables: the expression is false only if all four are empty.
    const TGameUiHooks& hooks = GameUiHooks();
    EXPECT_FALSE(hooks.OpenShardSelectForm || hooks.OpenPersSelectForm || hooks.ShardsResult ||
                 hooks.PersListResult);
    // Both dialogs were left open on purpose, so the shutdown itself has to get rid of them.
    EXPECT_EQ(TShardSelectForm::Instance, nullptr);
    EXPECT_EQ(TPersSelectForm::Instance, nullptr);
}

TEST_F(SelectFormsTest, RowsForTheRegionsServersWithSeparatorsAndTheAllowedLine)
{
    struct TCase
    {
        const char* Name;
        std::string Ini;
        std::vector<std::string> Rows;
        std::string Line;
    };
    // Server 4 belongs to "us" and is missing in both cases. Server 5 is hidden and appears just
    // with the ini switch. Server 9 is written with its English name because the fixture pins that
    // language. The names in the log line are separated by two spaces.
    const TCase cases[] = {
        {"hidden servers left out",
         "",
         {"ShardItem3.0", "ShardItem6.0", "ShardItem9.0"},
         "Allowed shards:   Alpha  Gamma  Delta EN"},
        {"hidden servers shown",
         "[Main]\nShowHiddenShards=1\n",
         {"ShardItem3.0", "ShardItem5.0", "ShardItem6.0", "ShardItem9.0"},
         "Allowed shards:   Alpha  Beta  Gamma  Delta EN"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set before Start, and the application is started anew for each case, because the ini
        // text has to be there when it starts.
        extraIni_ = c.Ini;
        Start();
        TSelectGame* game = MakeGame();
        TShardSelectForm* form = OpenShards(game, R"(<Shard Id="3" Name="Alpha" Territory="eu"/>)"
                                                  R"(<Shard Id="4" Name="Other" Territory="us"/>)"
                                                  R"(<Shard Id="5" Name="Beta" Hidden="1"/>)"
                                                  R"(<Shard Id="6" Name="Gamma" Territory="EU"/>)"
                                                  R"(<Shard Id="9" Name="Delta" NameEN="Delta EN"/>)");
        std::vector<std::string> names;
        for (TButton* row : form->Rows)
            names.push_back(U8(row->Name));
        EXPECT_EQ(names, c.Rows);
        EXPECT_EQ(CountLogLines(c.Line), 1);
        // Separators stand between rows, so three rows have two and four rows have three. The
        // assertion also guards the index i - 1 used below.
        ASSERT_EQ(form->Delims.size(), c.Rows.size() - 1);

        // Rows 41 units apart in the list panel; each separator one grey
        // line at the top of the row below it.
        Paint(form);
        for (size_t i = 1; i < form->Rows.size(); ++i) {
            // Bounds are in the coordinates of the form, not of the parent element, so they can be
            // used directly to read the back buffer.
            const TRect row = form->Rows[i]->Bounds;
            EXPECT_EQ(row.Top - form->Rows[i - 1]->Bounds.Top, 41);
            EXPECT_EQ(form->Delims[i - 1]->Bounds, (TRect{row.Left, row.Top - 1, row.Right, row.Top}));
            EXPECT_EQ(form->Delims[i - 1]->Parent, form->ListPanel);
            EXPECT_EQ(form->Buffer->GetPixel(Centre(row).X, row.Top - 1), 0xFF606060u);
            // Just below the top edge the colour must be another one, which shows that the grey is
            // a thin line and not the row's own background.
            EXPECT_NE(form->Buffer->GetPixel(Centre(row).X, row.Top + 1), 0xFF606060u);
        }
        EXPECT_TRUE(form->IsModalForm());
        // The dialog is still open, so the application goes down before the game that the dialog
        // refers to is freed.
        StopApplication();
        GameListDestroying = true;
        games_.clear();
        GameListDestroying = false;
    }
}

TEST_F(SelectFormsTest, WidthGaugesAndTheRecommendedBadge)
{
    struct TCase
    {
        const char* Name;
        std::string Shards;
        int32_t Width;
        bool Gauges;
        int32_t GaugeRightGap;
    };
    // One server with a Load attribute is enough to widen the dialog from 364 to 482 and to give
    // every row a gauge. Load="0" counts as a load; only a missing attribute does not. A
    // recommended server shortens the gauges of both rows by 120, not just its own, so that they
    // end at the same place.
    const TCase cases[] = {
        {"no loads", R"(<Shard Id="3" Name="A"/><Shard Id="4" Name="B"/>)", 364, false, 0},
        {"a load", R"(<Shard Id="3" Name="A" Load="0"/><Shard Id="4" Name="B" Load="30"/>)", 482, true, 0},
        {"a load and a recommended server",
         R"(<Shard Id="3" Name="A" Load="70"/><Shard Id="4" Name="B" Load="30" Default="1"/>)", 482, true,
         120},
    };
    Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectGame* game = MakeGame();
        TShardSelectForm* form = OpenShards(game, c.Shards);
        ASSERT_EQ(form->Rows.size(), 2u);
        EXPECT_EQ(form->GetWidth(), c.Width);
        for (TButton* row : form->Rows) {
            auto* load = Child<TAnimatedGauge>(row, u"Load");
            ASSERT_EQ(load != nullptr, c.Gauges);
            if (load) {
                EXPECT_EQ(load->Bounds.Left, row->Bounds.Left + 200);
                EXPECT_EQ(load->Bounds.Right, row->Bounds.Right - c.GaugeRightGap);
                EXPECT_FALSE(load->GetEnabled());
            }
            // The cast is valid because the rows of the server dialog are TShardInfoItem objects;
            // the item carries the server the row was made for.
            auto* item = static_cast<TShardSelectForm::TShardInfoItem*>(row);
            if (load) {
                // The load is shown unscaled: Load="70" puts the gauge at position 70.
                EXPECT_EQ(load->Position, item->Shard.Load);
            }
            auto* badge = Child<TPanel>(row, u"Recommended");
            EXPECT_EQ(badge != nullptr, item->Shard.Default);
            if (badge) {
                EXPECT_EQ(badge->SkinId, siShardRecommendedENPanel);
                // The badge starts 100 units before the row's right edge and the gauge ends 120
                // before it, which leaves 20 units between them.
                EXPECT_EQ(badge->Bounds.Left, row->Bounds.Right - 100);
                Paint(form);
                // The comparison point lies 100 units left of the badge's centre and so outside
                // the badge. Equal colours would mean that no picture was painted there.
                EXPECT_NE(form->Buffer->GetPixel(Centre(badge->Bounds).X, Centre(badge->Bounds).Y),
                          form->Buffer->GetPixel(Centre(badge->Bounds).X - 100, Centre(badge->Bounds).Y))
                    << "the badge's picture is drawn";
            }
        }
        form->CloseForm();
        Application->FormsPass();
    }
}

// The server dialog as a user sees it (also a README picture): the servers
// with their load gauges, the recommended one with its blue badge.
TEST_F(SelectFormsTest, TheServerDialogShowsLoadsAndTheRecommendedServer)
{
    // The launcher's own interface language, as the demo shows it.
    CurrentI18NLanguage = lRu;
    Start();
    TSelectGame* game = MakeGame();
    TShardSelectForm* form = OpenShards(game, R"(<Shard Id="3" Name="Aurora" Load="70"/>)"
                                              R"(<Shard Id="4" Name="Borealis" Load="30" Default="1"/>)"
                                              R"(<Shard Id="5" Name="Cygnus" Load="10"/>)");
    ASSERT_EQ(form->Rows.size(), 3u);
    Paint(form);
    // Counts pixels of exactly one blue over the whole buffer; blended edge pixels do not count.
    // The threshold of 150 asks for a filled area, so a few stray matches cannot pass for the
    // badge.
    int32_t blue = 0;
    for (int32_t y = 0; y < form->Buffer->Height(); ++y)
        for (int32_t x = 0; x < form->Buffer->Width(); ++x)
            blue += form->Buffer->GetPixel(x, y) == 0xFF288DEAu;
    EXPECT_GT(blue, 150) << "the recommended badge";
    CheckScreen(form->Buffer.get(), "launcher-server-dialog.png");
    form->CloseForm();
    Application->FormsPass();
}

TEST_F(SelectFormsTest, RecommendedBadgeByInterfaceLanguage)
{
    // The language is passed as an argument, so no application is started. Spanish and Japanese
    // stand for languages without a badge of their own, which get the English one.
    const std::pair<TI18NLanguage, TSkinId> cases[] = {
        {lRu, siShardRecommendedRUPanel}, {lEn, siShardRecommendedENPanel}, {lDe, siShardRecommendedDEPanel},
        {lFr, siShardRecommendedFRPanel}, {lPl, siShardRecommendedPLPanel}, {lTr, siShardRecommendedTRPanel},
        {lEs, siShardRecommendedENPanel}, {lJa, siShardRecommendedENPanel},
    };
    for (const auto& [language, skin] : cases)
        EXPECT_EQ(RecommendedBadgeSkin(language), skin) << language;
}

TEST_F(SelectFormsTest, ObviousChoicesApplyWithoutShowingTheList)
{
    struct TCase
    {
        const char* Name;
        std::string Shards;
        int32_t Stored;
        bool Switch;
        bool Applies;
    };
    // A single allowed server is taken even with no stored one and the switch off; B drops out
    // because of its region. With several servers both conditions are needed: the switch on and
    // the stored id in the list. So 5 (Beta) applies, 8 is not listed and shows the list, and -1
    // means that nothing is stored.
    const TCase cases[] = {
        {"one allowed server", R"(<Shard Id="3" Name="A"/><Shard Id="4" Name="B" Territory="us"/>)", -1,
         false, true},
        {"switch with a listed selection", kThreeShards, 5, true, true},
        {"switch with a selection not listed", kThreeShards, 8, true, false},
        {"a listed selection without switch", kThreeShards, 5, false, false},
        {"nothing selected", kThreeShards, -1, true, false},
    };
    Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectGame* game =
            MakeGame(R"(ServerFlags="128")", {{u"GamePageShardSwitch", c.Switch ? u"1" : u"0"}});
        game->ClientInstalled = true;
        game->StoredShard = c.Stored;
        TShardSelectForm* form = OpenShards(game, c.Shards);
        EXPECT_EQ(Count(game->Calls, "LoginAndPlay 1"), c.Applies ? 1 : 0);
        EXPECT_EQ(game->Events.empty(), c.Applies) << "event 1305 only when the list is shown";
        // The form may still be read after it closed, because it is freed in the forms pass at the
        // end of the loop body.
        EXPECT_EQ(form->Closed, c.Applies);
        if (c.Applies) {
            EXPECT_EQ(form->ModalResult, mrOk);
            EXPECT_EQ(form->FormState, fsHidden);
        } else {
            EXPECT_EQ(form->FormState, fsVisible);
            // ApplySelection without a selected server does nothing.
            form->ApplySelection(nullptr);
            // Null stands for no row picked, and the stored server decides: with 5 or 8 stored one
            // start is counted, even though 8 is not in the list, and with -1 there is none and
            // the dialog stays open.
            EXPECT_EQ(Count(game->Calls, "LoginAndPlay"), game->StoredShard >= 0 ? 1 : 0);
            if (game->StoredShard < 0) {
                EXPECT_FALSE(form->Closed);
            }
        }
        if (std::string(c.Name) == "one allowed server") {
            EXPECT_EQ(Count(game->Calls, "SetStoredShardId 3"), 1) << "stored before the start";
        }
        if (!form->Closed)
            form->CloseForm();
        Application->FormsPass();
        EXPECT_EQ(TShardSelectForm::Instance, nullptr);
    }
}

TEST_F(SelectFormsTest, NoServerLeftShowsTheMaintenanceMessageWithTheGamesPage)
{
    struct TCase
    {
        const char* Name;
        std::string Description;
        std::string Link;
    };
    // The news page is preferred over the home page, which is used when there is no news page.
    // With neither, or with an address that is no web link, the sentence stays without an anchor.
    // The last case needs the raw string delimiter x because its text contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    const TCase cases[] = {
        {"news page", R"(NewsUrl="https://news.test/n?a=1&amp;b=2" HomeUrl="https://home.test/")",
         R"(<a href="https://news.test/n?a=1&amp;b=2">)"},
        {"home page", R"(HomeUrl="http://home.test/")", R"(<a href="http://home.test/">)"},
        {"no page", "", ""},
        {"a script address is no link", R"x(NewsUrl="javascript:alert(1)")x", ""},
    };
    Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Reading the XML turns the title into Crow <b> & Co. The message must escape it again,
        // otherwise the <b> would act as a tag in the HTML label.
        TSelectGame* game = MakeGame(R"(Title="Crow &lt;b&gt; &amp; Co" )" + c.Description);
        // The answer is not empty, but nothing remains of it: B belongs to another region and C is
        // hidden.
        TShardSelectForm* form = OpenShards(game, R"(<Shard Id="4" Name="B" Territory="us"/>)"
                                                  R"(<Shard Id="5" Name="C" Hidden="1"/>)");
        EXPECT_TRUE(form->Closed) << "the dialog is released";
        // The request is the one call made, so no server was stored and no start was tried.
        EXPECT_TRUE(game->Calls.size() == 1 && game->Calls[0] == "RequestShards");
        const std::string close = c.Link.empty() ? "" : "</a>";
        const std::string text =
            "Game servers are currently unavailable. They are probably undergoing maintenance "
            "work.<br/>In the meantime, you can visit " +
            c.Link + "website Crow &lt;b&gt; &amp; Co" + close + " and read the latest game news.";
        EXPECT_EQ(OpenBoxTexts(), std::vector<std::string>{text});
        TOkForm* box = OpenBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->ParentForm, main_);
        ASSERT_NE(box->HtmlTextLabel, nullptr);
        // Index of the label item that carries the link flag, or -1 when the message has no link.
        int32_t link = -1;
        for (size_t i = 0; i < box->HtmlTextLabel->Items.size(); ++i)
            if (box->HtmlTextLabel->Items[i]->Flags & kHtmlLink)
                link = static_cast<int32_t>(i);
        EXPECT_EQ(link >= 0, !c.Link.empty());
        if (link >= 0) {
            // The link opens through the launcher's URL policy: an
            // untrusted web page is queued after its event 1088.
            AppTestRecord().StatEvents.clear();
            box->HtmlTextLabel->LinkClicked(link);
            const std::string href = StrToUtf8(box->HtmlTextLabel->Items[static_cast<size_t>(link)]->Href);
            // The last entry is compared because the queue may still hold the address from an
            // earlier case.
            EXPECT_EQ(QueuedUrls().back(), href);
            // The events were cleared just before the click, so the single one found here comes
            // from it.
            EXPECT_EQ(AppTestRecord().StatEvents.size(), 1u);
            EXPECT_EQ(AppTestRecord().StatEvents.at(0).EventId, 1088);
        }
        // The box has to be gone before the next case, which expects exactly one open message.
        box->Close(mrOk);
        Application->FormsPass();
        EXPECT_EQ(TShardSelectForm::Instance, nullptr);
    }
}

TEST_F(SelectFormsTest, AFailedRequestShowsTheErrorAndClose)
{
    Start();
    TSelectGame* game = MakeGame();
    TShardSelectForm::Execute(game, 1);
    TShardSelectForm* form = TShardSelectForm::Instance;
    ASSERT_NE(form, nullptr);
    // Kept for comparison: the error layout keeps the waiting dialog's width and takes a new
    // height from its content.
    const TRect before = form->GetWindowRect();
    HandleShardsResult(false, kGameId, {});
    EXPECT_EQ(form->WaitInfo, nullptr);
    ASSERT_NE(form->ErrorText, nullptr);
    EXPECT_EQ(U8(form->ErrorText->Markup), "Failed to obtain game server info. Please try again later.");
    ASSERT_NE(form->ErrorCloseButton, nullptr);
    EXPECT_EQ(U8(form->ErrorCloseButton->Name), "CloseButton");
    EXPECT_EQ(U8(form->ErrorCloseButton->Caption), "Close");
    const TRect button = form->ErrorCloseButton->Bounds;
    EXPECT_EQ(RectWidth(button), 100);
    EXPECT_EQ(button.Top - form->ErrorText->Bounds.Bottom, 30);
    // The height follows from the last element, with 50 units left below the button.
    EXPECT_EQ(form->GetHeight(), button.Bottom + 50);
    EXPECT_EQ(form->GetWidth(), RectWidth(before));
    EXPECT_NE(form->GetHeight(), RectHeight(before));

    // The text is drawn.
    Paint(form);
    const TRect text = form->ErrorText->Bounds;
    // Sampled 10 units below the text, inside the 30 unit gap above the button, where neither of
    // the two is drawn. Any pixel of the text area that differs from it counts as drawn text.
    const TBGRAColor background = form->Buffer->GetPixel(text.Left + 1, text.Bottom + 10);
    bool drawn = false;
    for (int x = text.Left; x < text.Right && !drawn; ++x)
        for (int y = text.Top; y < text.Bottom && !drawn; ++y)
            drawn = form->Buffer->GetPixel(x, y) != background;
    EXPECT_TRUE(drawn);

    ClickAt(form, Centre(button));
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(form->ModalResult, mrClose);
    EXPECT_EQ(Count(game->Calls, "LoginAndPlay"), 0);
    Application->FormsPass();

    // A later answer of the same game replaces the error state.
    TShardSelectForm::Execute(game, 1);
    form = TShardSelectForm::Instance;
    // The error state is produced again in a new dialog, since the first one was closed and freed,
    // and this time the dialog stays open for the second answer.
    HandleShardsResult(false, kGameId, {});
    SetShards(game, kThreeShards);
    HandleShardsResult(true, kGameId, {});
    EXPECT_EQ(form->ErrorText, nullptr);
    EXPECT_EQ(form->ErrorCloseButton, nullptr);
    EXPECT_EQ(form->Rows.size(), 3u);
}

// ---- the character dialog ----

TEST_F(SelectFormsTest, AnEmptyCharacterListReleasesTheDialogWithItsMessage)
{
    Start();
    // The list is empty both times and the code picks the message: 0 means the request worked and
    // found no characters, another value means the request itself failed.
    const std::pair<int32_t, std::string> cases[] = {
        {0, "Unable to log in: no characters found."},
        {5, "Unable to log in: Failed to retrieve character info."},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        TSelectGame* game = MakeGame();
        TPersSelectForm* form = OpenPersons(game, {}, code);
        EXPECT_TRUE(form->Closed);
        EXPECT_EQ(OpenBoxTexts(), std::vector<std::string>{text});
        EXPECT_EQ(U8(OpenBox()->MessageCaption), "Orvel Play");
        EXPECT_EQ(Count(game->Calls, "StartCloudPlay"), 0);
        OpenBox()->Close(mrOk);
        Application->FormsPass();
        EXPECT_EQ(TPersSelectForm::Instance, nullptr);
    }
}

TEST_F(SelectFormsTest, CharacterChoiceByListAndSelection)
{
    // The list the game already knew before the answer; each case compares its own list with it.
    const TPersInfoDynArray known{{u"p1", u"Knight"}, {u"p2", u"Mage"}};
    struct TCase
    {
        const char* Name;
        TPersInfoDynArray List;
        std::string Selected;
        bool Switch;
        bool Applies;
        // The selection and the row set down afterwards ("" none).
        std::string SelectedAfter;
    };
    // One character is taken at once. Otherwise a start needs a list equal to the known one, a
    // selection and the switch, all three. A title changed from Mage to Wizard is enough to make
    // the lists differ: the dialog is shown, though p2 stays selected. If p2 is missing from the
    // new list, the selection is cleared.
    const TCase cases[] = {
        {"one character", {{u"p9", u"Solo"}}, "", false, true, "p9"},
        {"equal list, selection, switch", known, "p2", true, true, "p2"},
        {"equal list, no switch", known, "p2", false, false, "p2"},
        {"equal list, switch, nothing selected", known, "", true, false, ""},
        {"changed title, selection still listed",
         {{u"p1", u"Knight"}, {u"p2", u"Wizard"}},
         "p2",
         true,
         false,
         "p2"},
        {"changed list without the selection",
         {{u"p1", u"Knight"}, {u"p3", u"Rogue"}},
         "p2",
         true,
         false,
         ""},
    };
    Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectGame* game = MakeGame("", {{u"ShowPersesSwitch", c.Switch ? u"1" : u"0"}});
        // Both must be in place before the dialog gets its answer, because the choice is made
        // while the answer is handled.
        game->PersList = known;
        game->SelectedPers = Utf8ToStr(c.Selected);
        TPersSelectForm* form = OpenPersons(game, c.List);
        EXPECT_EQ(Count(game->Calls, "RequestPersList"), 1);
        // When nothing remains selected the prefix ends after "1 ", so the expected zero rules out
        // a cloud start for any character.
        EXPECT_EQ(Count(game->Calls, "StartCloudPlay 1 " + c.SelectedAfter), c.Applies ? 1 : 0);
        EXPECT_EQ(form->Closed, c.Applies);
        EXPECT_EQ(game->Events.empty(), c.Applies) << "event 1303 only when the list is shown";
        if (!c.Applies) {
            EXPECT_EQ(game->Events, std::vector<std::string>{"1303:0,0,0,0,0:"});
            EXPECT_EQ(form->FormState, fsVisible);
            EXPECT_EQ(U8(form->Caption), "Game account selection");
        }
        EXPECT_EQ(U8(game->SelectedPers), c.SelectedAfter);
        ASSERT_EQ(form->Rows.size(), c.List.size());
        for (size_t i = 0; i < c.List.size(); ++i) {
            // One row at most is down, the selected one. With an empty selection none is, since no
            // id in the lists is empty.
            EXPECT_EQ(form->Rows[i]->Down, c.List[i].Id == Utf8ToStr(c.SelectedAfter));
            auto* title = Child<TLabel>(form->Rows[i], u"Title");
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->Text, c.List[i].Title);
        }
        if (!form->Closed)
            form->CloseForm();
        Application->FormsPass();
    }
}

TEST_F(SelectFormsTest, ALongCharacterListStopsAt500PixelsAndScrolls)
{
    Start();
    TSelectGame* game = MakeGame();
    TPersInfoDynArray list;
    for (int i = 0; i < 14; ++i)
        list.push_back({Utf8ToStr("p" + std::to_string(i)), Utf8ToStr("Hero " + std::to_string(i))});
    TPersSelectForm* form = OpenPersons(game, list);
    ASSERT_EQ(form->Rows.size(), 14u);
    // At 40 units a row, 14 rows need 560, more than the 500 at which the dialog stops growing.
    EXPECT_EQ(form->GetHeight(), 500);
    TPanel* panel = form->ListPanel;
    ASSERT_NE(panel, nullptr);
    EXPECT_LE(panel->Bounds.Bottom, form->GetHeight());
    // Rows past the end keep their full place in the layout and are reached by scrolling; they are
    // not squeezed or left out.
    EXPECT_GT(form->Rows.back()->Bounds.Bottom, panel->Bounds.Bottom) << "the last rows lie below the panel";
    ASSERT_NE(panel->VScrollBar, nullptr);
    EXPECT_TRUE(panel->VScrollBar->Visible);
    EXPECT_GT(panel->VScrollBar->Max, panel->VScrollBar->Min);
    // One unit less than in the server dialog, where the rows are 41 apart and a separator line
    // lies between them.
    for (size_t i = 1; i < form->Rows.size(); ++i)
        EXPECT_EQ(form->Rows[i]->Bounds.Top - form->Rows[i - 1]->Bounds.Top, 40);

    // The titles are drawn light on the dark dialog.
    Paint(form);
    const TRect title = Child<TLabel>(form->Rows[0], u"Title")->Bounds;
    int brightest = 0;
    // Takes the green part of the pixel, bits 8 to 15, as a measure of brightness. The maximum
    // over the area is used because most of it may be background.
    for (int x = title.Left; x < title.Right; ++x)
        for (int y = title.Top; y < title.Bottom; ++y)
            brightest = std::max(brightest, static_cast<int>((form->Buffer->GetPixel(x, y) >> 8) & 0xFF));
    EXPECT_GT(brightest, 0xC0);

    const int32_t top = form->Rows.back()->Bounds.Top;
    // Scrolling moves the rows themselves, so their Bounds change: the last row rises, and at the
    // maximum it must end within the panel.
    panel->VScrollBar->SetPosition(panel->VScrollBar->Max);
    EXPECT_LT(form->Rows.back()->Bounds.Top, top);
    EXPECT_LE(form->Rows.back()->Bounds.Bottom, panel->Bounds.Bottom);

    // A short list fits its rows.
    form->CloseForm();
    Application->FormsPass();
    TPersSelectForm* small = OpenPersons(MakeGame(), {{u"a", u"A"}, {u"b", u"B"}});
    EXPECT_LT(small->GetHeight(), 500);
    // The scroll bar object exists for a short list too; it is just not visible.
    EXPECT_FALSE(small->ListPanel->VScrollBar->Visible);
}

TEST_F(SelectFormsTest, ClickingARowStartsWithItAndTheCloseButtonAbandons)
{
    enum TAction { aClick, aDoubleClick, aCloseButton };
    struct TCase
    {
        const char* Name;
        bool Shards;
        TAction Action;
    };
    // Row 1 is clicked in every case that starts a game, so server 5 or character p2 is expected,
    // not the first entry, which a default choice could also produce.
    const TCase cases[] = {
        {"server row", true, aClick},
        {"server dialog closed", true, aCloseButton},
        {"character row", false, aClick},
        {"character double click", false, aDoubleClick},
        {"character dialog closed", false, aCloseButton},
    };
    Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectGame* game = MakeGame();
        // The base class is enough, as rows, close button and modal result are shared by both
        // dialogs.
        TAbstractSelectForm* form;
        if (c.Shards)
            form = OpenShards(game, kThreeShards);
        else
            form = OpenPersons(game, {{u"p1", u"Knight"}, {u"p2", u"Mage"}, {u"p3", u"Rogue"}});
        ASSERT_EQ(form->Rows.size(), 3u);
        ASSERT_TRUE(form->IsModalForm());
        // Worked out before any click, while the dialog is still open.
        const TPoint row = Centre(form->Rows[1]->Bounds);
        if (c.Action == aCloseButton) {
            ASSERT_NE(form->CloseButton, nullptr);
            ClickAt(form, Centre(form->CloseButton->Bounds));
        } else if (c.Action == aDoubleClick) {
            // The second press of a double click applies before its release.
            SendMouse(form, GDK_MOTION_NOTIFY, row);
            SendMouse(form, GDK_2BUTTON_PRESS, row);
            EXPECT_EQ(Count(game->Calls, "StartCloudPlay"), 1);
            // The release reaches a dialog that has already closed but has not been freed, as no
            // forms pass has run yet. It must not start the game a second time, which the count
            // below checks.
            SendMouse(form, GDK_BUTTON_RELEASE, row);
        } else {
            ClickAt(form, row);
        }
        EXPECT_TRUE(form->Closed);
        const bool started = c.Action != aCloseButton;
        EXPECT_EQ(form->ModalResult, started ? mrOk : mrClose);
        if (c.Shards) {
            EXPECT_EQ(Count(game->Calls, "LoginAndPlay 1"), started ? 1 : 0);
            EXPECT_EQ(Count(game->Calls, "SetStoredShardId 5"), started ? 1 : 0);
        } else {
            EXPECT_EQ(Count(game->Calls, "StartCloudPlay"), started ? 1 : 0)
                << "one start for a double click";
            EXPECT_EQ(Count(game->Calls, "StartCloudPlay 1 p2"), started ? 1 : 0);
        }
        Application->FormsPass();
    }
    EXPECT_EQ(TShardSelectForm::Instance, nullptr);
    EXPECT_EQ(TPersSelectForm::Instance, nullptr);
}

TEST_F(SelectFormsTest, AStartThatFreesTheDialogLeavesNothingUsedAfterwards)
{
    // The double releases the dialog and runs the forms pass, which frees
    // it while the dialog's own code waits for the game (AddressSanitizer
    // reports any use after that).
    const char* const cases[] = {"server", "character", "server row"};
    Start();
    // Each entry is copied into a std::string so that the comparisons below look at the text and
    // not at pointers.
    for (const std::string c : cases) {
        SCOPED_TRACE(c);
        TSelectGame* game = MakeGame();
        // The loop only marks the dialogs for release, and the forms pass comes after it, because
        // freeing forms inside the loop would change the list being walked.
        game->OnStart = [] {
            for (TForm* form : Application->Forms)
                if (dynamic_cast<TAbstractSelectForm*>(form))
                    form->Release();
            Application->FormsPass();
        };
        if (c == "server") {
            // With one server the start happens while the answer is handled, so the form is freed
            // before OpenShards returns. Its return value is a dangling pointer by then and is
            // ignored.
            OpenShards(game, R"(<Shard Id="3" Name="A"/>)");
            EXPECT_EQ(TShardSelectForm::Instance, nullptr) << "freed during the start";
        } else if (c == "character") {
            OpenPersons(game, {{u"p1", u"Knight"}});
            EXPECT_EQ(TPersSelectForm::Instance, nullptr);
        } else {
            // With three servers the dialog waits, so here the start comes from the mouse handler
            // and the dialog is freed during the click. The form pointer is not used after
            // ClickAt.
            TShardSelectForm* form = OpenShards(game, kThreeShards);
            ClickAt(form, Centre(form->Rows[2]->Bounds));
            Application->FormsPass();
            EXPECT_EQ(TShardSelectForm::Instance, nullptr);
        }
        // Freeing the dialog in the middle of a start must not lose the start or repeat it.
        EXPECT_EQ(Count(game->Calls, c == "character" ? "StartCloudPlay" : "LoginAndPlay"), 1);
        // The next start opens a new dialog.
        TShardSelectForm::Execute(game, 1);
        EXPECT_NE(TShardSelectForm::Instance, nullptr);
        TShardSelectForm::Instance->CloseForm();
        Application->FormsPass();
    }
}
