// The region and server menus of the game panel opened on a form of the
// real skin library and read back from their forms' back buffers: the ping
// icon and text of each row, the best-ping badge by the UI language, the
// extra width of the ping and badge columns, the recommended server's
// badge, and the "Refresh pings" popup of a right press on a region row,
// whose choice measures again against a fake game gate on 127.0.0.1.
#include "GameTestSupport.h"

#include "app/BaseGameControlPanel.h"
#include "app/RegionMenus.h"
#include "base/text/Utf.h"
#include "bridges/PingController.h"
#include "tests/net/FakeGate.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/MenuTestSupport.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "texts/I18N.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

const TRect kAnchor{20, 20, 20, 20};

using TStrings = std::vector<std::string>;

class RegionMenusTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        // Menus of a shadow form are placed in the shadow host's area.
        app_->ShadowHostSize = TPoint{1280, 1000};
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        savedLanguage_ = CurrentI18NLanguage;
    }
    void TearDown() override
    {
        CurrentI18NLanguage = savedLanguage_;
        FinalizePingController();
        TPingController::SetTimings(TPingTimings{});
        SkinnedFormFixture::TearDown();
        log_.reset();
    }

    // A game with the regions "id" (named "Name id") and their pings, in
    // order; extra pairs follow.
    TTestGame* Game(const TStrings& ids, const std::vector<int32_t>& pings, TKeyValuePairDynArray extra = {})
    {
        TTestGame* game = games_.Add(kGame);
        TKeyValuePairDynArray pairs;
        int n = 0;
        for (const std::string& id : ids) {
            const UnicodeString suffix = Utf8ToStr(std::to_string(++n));
            pairs.push_back({u"TerritoryId" + suffix, Utf8ToStr(id)});
            pairs.push_back({u"TerritoryName" + suffix, Utf8ToStr("Name " + id)});
        }
        pairs.insert(pairs.end(), extra.begin(), extra.end());
        game->ClientDesc()->SetPairs(pairs, true);
        TClientTerritoryDynArray& list = game->ClientDesc()->GetTerritories();
        for (size_t i = 0; i < pings.size(); ++i)
            list[i].Ping = pings[i];
        return game;
    }

    // A region menu of the game's regions, as the game panel fills it.
    TTerritoryPopupMenu* RegionMenu(TTestGame* game, bool hasPings, const UnicodeString& best = {})
    {
        auto* menu = New<TTerritoryPopupMenu>().release();
        menu->SetTag(siTerritoryPopupMenuForm);
        menu->Game = game;
        menu->HasPings = hasPings;
        menu->BestPingTerritoryId = best;
        int32_t index = 0;
        for (const TClientTerritory& t : game->GetTerritoriesOfWorld(u"")) {
            TMenuItem* item = New<TMenuItem>(menu, t.TerritoryName, TMenuItemEvent()).release();
            item->Tag = t.TerritoryId;
            item->IntTag = index;
            item->Name = u"TerritoryMenuItem_" + Utf8ToStr(std::to_string(index++));
        }
        return menu;
    }

    TShardPopupMenu* ShardMenu(int32_t shards, int32_t marked)
    {
        auto* menu = New<TShardPopupMenu>().release();
        menu->SetTag(siTerritoryPopupMenuForm);
        menu->MarkedShardId = marked;
        for (int32_t i = 0; i < shards; ++i) {
            TMenuItem* item =
                New<TMenuItem>(menu, u"Server " + Utf8ToStr(std::to_string(i)), TMenuItemEvent()).release();
            item->IntTag = 100 + i;
        }
        return menu;
    }

    // Opens the menu and paints its form; answers the form.
    TPopupMenuForm* Open(TPopupMenu* menu)
    {
        app_->PopupMenuAt(form_, menu, kAnchor, 1);
        TPopupMenuForm* open = menu->OpenForm;
        if (open) {
            open->NeedsFullPaint = true;
            open->PaintBuffer();
        }
        return open;
    }

    static TRect RowRect(TPopupMenuForm* open, TPopupMenu* menu, int32_t index)
    {
        TMenuItemElement* row = MenuFormRow(open, menu->GetItem(index));
        return row ? row->Bounds : TRect{};
    }

    // The pixels of the rect moved from one row to another.
    static TRect Moved(const TRect& r, const TRect& from, const TRect& to)
    {
        return TRect{r.Left - from.Left + to.Left, r.Top - from.Top + to.Top, r.Right - from.Left + to.Left,
                     r.Bottom - from.Top + to.Top};
    }

    static TOwned<TImage> Copy(TImage* buffer, const TRect& r)
    {
        TOwned<TImage> copy = New<TImage>(0, 0, u"copy", 0);
        copy->CropFrom(buffer, r);
        return copy;
    }

    // What the area of the row looks like when the image is blended over the
    // same area of a plain row: the plain pixels with the image on top.
    static std::vector<TBGRAColor> Blended(TImage* buffer, const TRect& plain, TImage* image, TPoint at)
    {
        TOwned<TImage> scratch = Copy(buffer, plain);
        scratch->DrawImageOp(at, image, BlendPixel);
        return RectPixels(scratch.get(), scratch->Bounds());
    }

    static TImage* SkinImage(TForm* form, TSkinId id)
    {
        return SkinImageAt(form, GetSkinLibrary()->GetSkin(id));
    }

    TOwned<TCapturingLog> log_;
    TGameOwner games_;
    TI18NLanguage savedLanguage_ = lRu;
};

TEST_F(RegionMenusTest, PingSkinsFollowTheTable)
{
    struct TCase
    {
        int32_t Ping;
        TSkinId Skin;
    };
    const TCase cases[] = {
        {-2, TSkinId(0)},          {-1, TSkinId(0)},
        {0, siPing5Image},         {65, siPing5Image},
        {66, siPing4Image},        {110, siPing4Image},
        {111, siPing3Image},       {150, siPing3Image},
        {151, siPing2Image},       {200, siPing2Image},
        {201, siPing1YellowImage}, {300, siPing1YellowImage},
        {301, siPing1RedImage},    {500, siPing1RedImage},
        {501, siPing0Image},       {kPingFailed, siPing0Image},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ping);
        EXPECT_EQ(TBaseGameControlPanel::PingToSkinId(c.Ping), c.Skin);
        EXPECT_EQ(TBaseGameControlPanel::GetPingSkin(c.Ping),
                  c.Skin == 0 ? nullptr : GetSkinLibrary()->GetSkin(c.Skin));
    }
}

// Each row shows its region's ping as an icon at the start of the ping
// column and as text 31 units further right; a row with -2 shows
// neither.
TEST_F(RegionMenusTest, RowsShowThePingIconAndText)
{
    struct TCase
    {
        int32_t Ping;
        TSkinId Icon;
        UnicodeString Text;
    };
    const UnicodeString ms = GetI18NString(iMilliseconds);
    const std::vector<TCase> cases = {
        {0, siPing5Image, u"0 " + ms},
        {65, siPing5Image, u"65 " + ms},
        {66, siPing4Image, u"66 " + ms},
        {500, siPing1RedImage, u"500 " + ms},
        {501, siPing0Image, u"- " + ms},
        {kPingFailed, siPing0Image, u"- " + ms},
        {-1, TSkinId(0), GetI18NString(iPingCalc)},
    };
    // Rows without a ping around the cases keep them off the frame's
    // rounded corners; the one after the cases is the plain row.
    TStrings ids{"top"};
    std::vector<int32_t> pings{kPingInvalidRequest};
    for (const TCase& c : cases) {
        ids.push_back("r" + std::to_string(ids.size()));
        pings.push_back(c.Ping);
    }
    for (const char* id : {"plain", "bottom"}) {
        ids.push_back(id);
        pings.push_back(kPingInvalidRequest);
    }
    TTestGame* game = Game(ids, pings);
    TTerritoryPopupMenu* menu = RegionMenu(game, true);
    TPopupMenuForm* open = Open(menu);
    ASSERT_NE(open, nullptr);
    TImage* buffer = open->GetBuffer();
    const TRect plain = RowRect(open, menu, static_cast<int32_t>(cases.size()) + 1);
    ASSERT_GT(RectWidth(plain), 0);

    const int32_t column = open->ScaleValue(0, 89);
    const int32_t textLeft = column - open->ScaleValue(0, 31);
    auto& skin = dynamic_cast<TPopupMenuFormSkin&>(*open->Skin);
    TDrawingFont* font = open->GetScaledFont(skin.ItemFont);
    ASSERT_NE(font, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Ping);
        const TRect row = RowRect(open, menu, static_cast<int32_t>(i) + 1);
        // The icon's area, from the column's left edge to the text.
        const TRect iconArea{row.Right - column, row.Top, row.Right - textLeft, row.Bottom};
        const TRect plainIcon = Moved(iconArea, row, plain);
        if (c.Icon == 0) {
            EXPECT_EQ(RectPixels(buffer, iconArea), RectPixels(buffer, plainIcon));
        } else {
            TImage* icon = SkinImage(open, c.Icon);
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(RectPixels(buffer, iconArea),
                      Blended(buffer, plainIcon, icon, TPoint{0, (RectHeight(row) - icon->Height()) / 2}));
        }
        // The text in the row's text colour over a plain row.
        const TRect textArea{row.Right - textLeft, row.Top, row.Right, row.Bottom};
        const TRect plainText = Moved(textArea, row, plain);
        TOwned<TImage> expected = Copy(buffer, plainText);
        font->DrawText(expected.get(), expected->Bounds(), skin.ItemTextColor, c.Text, 204);
        EXPECT_EQ(RectPixels(buffer, textArea), RectPixels(expected.get(), expected->Bounds()));
        EXPECT_NE(RectPixels(buffer, textArea), RectPixels(buffer, plainText)) << "some text is drawn";
    }
    EXPECT_EQ(TTerritoryPopupMenu::TTerritoryMenuItemElement::PingText(-2), u"");
}

// The form widens by 84 units with pings and by 141 with a best-ping
// region; without pings the rows show nothing of the ping column.
TEST_F(RegionMenusTest, PingAndBadgeColumnsWidenTheMenu)
{
    TTestGame* game = Game({"eu", "us"}, {30, 90});
    int32_t widths[3] = {};
    std::vector<TBGRAColor> rowsWithoutPings;
    std::vector<TBGRAColor> plainRows;
    const std::pair<bool, const char16_t*> variants[] = {{false, u"eu"}, {true, u""}, {true, u"eu"}};
    for (int i = 0; i < 3; ++i) {
        TTerritoryPopupMenu* menu = RegionMenu(game, variants[i].first, variants[i].second);
        TPopupMenuForm* open = Open(menu);
        ASSERT_NE(open, nullptr);
        widths[i] = open->GetWidth();
        if (i == 0) {
            TRect rows = RowRect(open, menu, 0);
            rows.Bottom = RowRect(open, menu, 1).Bottom;
            rowsWithoutPings = RectPixels(open->GetBuffer(), rows);
        }
        menu->ClosePopup();
        app_->FormsPass();
        Free(menu);
    }
    TTerritoryPopupMenu* probe = RegionMenu(game, false);
    TPopupMenuForm* open = Open(probe);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(widths[1] - widths[0], open->ScaleValue(0, 84));
    EXPECT_EQ(widths[2] - widths[0], open->ScaleValue(0, 84) + open->ScaleValue(0, 57));

    // A plain menu of the same captions draws the same rows as a region menu
    // without pings (neither icon, text nor badge).
    auto* same = New<TPopupMenu>().release();
    same->SetTag(siTerritoryPopupMenuForm);
    for (const char16_t* caption : {u"Name eu", u"Name us"})
        New<TMenuItem>(same, caption, TMenuItemEvent()).release();
    probe->ClosePopup();
    app_->FormsPass();
    TPopupMenuForm* plain = Open(same);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetWidth(), widths[0]);
    TRect rows = RowRect(plain, same, 0);
    rows.Bottom = RowRect(plain, same, 1).Bottom;
    EXPECT_EQ(RectPixels(plain->GetBuffer(), rows), rowsWithoutPings);
}

// The ticked region: its check mark stands apart from its caption, and
// the captions of all rows start in one column after it.
TEST_F(RegionMenusTest, TheCheckMarkKeepsAGapBeforeTheCaption)
{
    TTestGame* game = Game({"a", "b", "c"}, {});
    TTerritoryPopupMenu* menu = RegionMenu(game, false);
    menu->GetItem(1)->Checked = true;
    TPopupMenuForm* open = Open(menu);
    ASSERT_NE(open, nullptr);
    TImage* buffer = open->GetBuffer();
    auto& skin = dynamic_cast<TPopupMenuFormSkin&>(*open->Skin);
    TImage* check = open->GetScaledImage(skin.CheckMarkImage);
    ASSERT_NE(check, nullptr);

    // The inked columns of a row: those with a pixel unlike the row's own
    // ground left of the check mark, in the same line.
    auto inked = [&](int32_t index) {
        const TRect row = RowRect(open, menu, index);
        const int32_t ground = row.Left + open->GetScaledSize(skin.CheckMarkIndent) - 1;
        std::vector<bool> columns(static_cast<size_t>(RectWidth(row)), false);
        for (int32_t x = ground + 1; x < row.Right; ++x)
            for (int32_t y = row.Top; y < row.Bottom; ++y)
                if (buffer->GetPixel(x, y) != buffer->GetPixel(ground, y))
                    columns[static_cast<size_t>(x - row.Left)] = true;
        return columns;
    };
    auto firstInked = [](const std::vector<bool>& columns, size_t from) {
        size_t x = from;
        while (x < columns.size() && !columns[x])
            ++x;
        return x;
    };
    const std::vector<bool> ticked = inked(1);
    const size_t checkLeft = static_cast<size_t>(open->GetScaledSize(skin.CheckMarkIndent));
    const size_t checkRight = checkLeft + static_cast<size_t>(check->Width());
    // The first inked run is the check mark, within its image.
    const size_t markStart = firstInked(ticked, 0);
    size_t markEnd = markStart;
    while (markEnd < ticked.size() && ticked[markEnd])
        ++markEnd;
    EXPECT_GE(markStart, checkLeft);
    EXPECT_LE(markEnd, checkRight) << "the check mark runs into the caption";
    // Then a clear gap, then the caption.
    const size_t caption = firstInked(ticked, markEnd);
    ASSERT_LT(caption, ticked.size()) << "the caption is drawn";
    EXPECT_GE(caption - markEnd, static_cast<size_t>(open->ScaleValue(0, 8)));
    EXPECT_GE(caption, checkRight);
    // The unticked captions (the same first letter) start where it does.
    for (int32_t index : {0, 2}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(firstInked(inked(index), 0), caption);
    }
}

// Two regions with the same ping: only the row named by
// BestPingTerritoryId carries the badge, 10 units left of its right edge.
TEST_F(RegionMenusTest, TheBadgeMarksOnlyTheBestPingRegion)
{
    CurrentI18NLanguage = lEn;
    TTestGame* game = Game({"eu", "us"}, {40, 40});
    TTerritoryPopupMenu* menu = RegionMenu(game, true, u"us");
    TPopupMenuForm* open = Open(menu);
    ASSERT_NE(open, nullptr);
    TImage* buffer = open->GetBuffer();
    TImage* badge = SkinImage(open, siBestPingENImage);
    ASSERT_NE(badge, nullptr);
    const TRect first = RowRect(open, menu, 0);
    const TRect second = RowRect(open, menu, 1);
    const int32_t right = second.Right - open->ScaleValue(0, 10);
    const TRect badgeArea{right - badge->Width(), second.Top, right, second.Bottom};
    const TRect plainArea = Moved(badgeArea, second, first);
    EXPECT_EQ(RectPixels(buffer, badgeArea),
              Blended(buffer, plainArea, badge, TPoint{0, (RectHeight(second) - badge->Height()) / 2}));
    EXPECT_NE(RectPixels(buffer, badgeArea), RectPixels(buffer, plainArea));
}

TEST_F(RegionMenusTest, TheBadgeFollowsTheUILanguage)
{
    struct TCase
    {
        TI18NLanguage Language;
        TSkinId Badge;
    };
    const TCase cases[] = {
        {lRu, siBestPingRUImage}, {lEn, siBestPingENImage}, {lDe, siBestPingDEImage},
        {lEs, siBestPingESImage}, {lFr, siBestPingFRImage}, {lPl, siBestPingPLImage},
        {lTr, siBestPingTRImage}, {lCn, siBestPingCNImage}, {lIt, siBestPingENImage},
        {lJa, siBestPingENImage}, {lVi, siBestPingENImage},
    };
    TTestGame* game = Game({"eu"}, {20});
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Language));
        CurrentI18NLanguage = c.Language;
        TTerritoryPopupMenu* regions = RegionMenu(game, true, u"eu");
        TShardPopupMenu* shards = ShardMenu(1, 100);
        TPopupMenuForm* open = Open(regions);
        ASSERT_NE(open, nullptr);
        auto* regionRow = dynamic_cast<TTerritoryPopupMenu::TTerritoryMenuItemElement*>(
            MenuFormRow(open, regions->GetItem(0)));
        ASSERT_NE(regionRow, nullptr);
        EXPECT_EQ(regionRow->BadgeSkin, GetSkinLibrary()->GetSkin(c.Badge));
        regions->ClosePopup();
        open = Open(shards);
        ASSERT_NE(open, nullptr);
        auto* shardRow =
            dynamic_cast<TShardPopupMenu::TShardMenuItemElement*>(MenuFormRow(open, shards->GetItem(0)));
        ASSERT_NE(shardRow, nullptr);
        EXPECT_EQ(shardRow->BadgeSkin, GetSkinLibrary()->GetSkin(c.Badge));
        shards->ClosePopup();
        app_->FormsPass();
        Free(regions);
        Free(shards);
    }
}

// The marked server's row alone carries the badge and the menu is 57
// units wider; with MarkedShardId -1 nothing is marked and nothing widens.
TEST_F(RegionMenusTest, TheRecommendedServerCarriesTheBadge)
{
    CurrentI18NLanguage = lEn;
    TShardPopupMenu* unmarked = ShardMenu(3, -1);
    TPopupMenuForm* open = Open(unmarked);
    ASSERT_NE(open, nullptr);
    const int32_t plainWidth = open->GetWidth();
    std::vector<std::vector<TBGRAColor>> plainRows;
    for (int32_t i = 0; i < 3; ++i)
        plainRows.push_back(RectPixels(open->GetBuffer(), RowRect(open, unmarked, i)));
    unmarked->ClosePopup();
    app_->FormsPass();

    TShardPopupMenu* marked = ShardMenu(3, 101);
    open = Open(marked);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetWidth() - plainWidth, open->ScaleValue(0, 57));
    TImage* buffer = open->GetBuffer();
    TImage* badge = SkinImage(open, siBestPingENImage);
    ASSERT_NE(badge, nullptr);
    const TRect first = RowRect(open, marked, 0);
    const TRect second = RowRect(open, marked, 1);
    const TRect third = RowRect(open, marked, 2);
    const int32_t right = second.Right - open->ScaleValue(0, 10);
    const TRect badgeArea{right - badge->Width(), second.Top, right, second.Bottom};
    EXPECT_EQ(RectPixels(buffer, badgeArea), Blended(buffer, Moved(badgeArea, second, first), badge,
                                                     TPoint{0, (RectHeight(second) - badge->Height()) / 2}));
    // The other rows look alike: no badge on either.
    EXPECT_EQ(RectPixels(buffer, Moved(badgeArea, second, first)),
              RectPixels(buffer, Moved(badgeArea, second, third)));
    EXPECT_NE(RectPixels(buffer, badgeArea), RectPixels(buffer, Moved(badgeArea, second, first)));
}

// Gates on 127.0.0.1 answer at once; the ping thread's waits are short.
class RegionMenusPingTest : public RegionMenusTest
{
protected:
    void SetUp() override
    {
        RegionMenusTest::SetUp();
        TPingController::SetTimings(TPingTimings{300, 5});
    }
    static void PingUntilDone(TTestGame* game)
    {
        game->PingTerritories(u"");
        ASSERT_TRUE(WaitUntil([game] { return !game->IsPingPending(); },
                              [game] {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                  game->PingTerritories(u"");
                              }));
    }
    // A right press and release at the centre of the row.
    static void RightClickRow(TPopupMenuForm* open, TMenuItem* item)
    {
        TMenuItemElement* row = MenuFormRow(open, item);
        ASSERT_NE(row, nullptr);
        const TPoint p = CenterPoint(row->Bounds);
        for (const bool press : {true, false}) {
            TGdkEventOwned e(gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE));
            e->button.button = 3;
            e->button.x_root = p.X + open->Left;
            e->button.y_root = p.Y + open->Top;
            open->HandleButton(&e->button, press);
        }
    }
};

TEST_F(RegionMenusPingTest, ARightPressOffersToRefreshThePings)
{
    TFakeGate gate(TFakeGate::kUnlimited, TFakeGate::HandshakeAndEcho());
    TTestGame* game = Game({"eu"}, {}, GatePairs(1, gate));
    PingUntilDone(game);
    const int echoes = gate.CountStartingWith(TFakeGate::kEchoPrefix);
    ASSERT_GT(echoes, 0);

    // Without pings a right press opens nothing.
    TTerritoryPopupMenu* quiet = RegionMenu(game, false);
    TPopupMenuForm* open = Open(quiet);
    ASSERT_NE(open, nullptr);
    const size_t forms = app_->Forms.size();
    RightClickRow(open, quiet->GetItem(0));
    EXPECT_EQ(app_->Forms.size(), forms);
    EXPECT_EQ(RegionRowsRefreshPingsHolder(), nullptr);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "ShowRefreshPingsPopup"), 0);
    quiet->ClosePopup();
    app_->FormsPass();

    TTerritoryPopupMenu* menu = RegionMenu(game, true);
    open = Open(menu);
    ASSERT_NE(open, nullptr);
    RightClickRow(open, menu->GetItem(0));
    // The press chose no region.
    EXPECT_EQ(menu->DeferredItem, nullptr);
    TPopupMenu* refresh = RegionRowsRefreshPingsHolder();
    ASSERT_NE(refresh, nullptr);
    ASSERT_NE(refresh->OpenForm, nullptr);
    EXPECT_EQ(MenuRows(refresh),
              (std::vector<TMenuRow>{{"RefreshPings", CurrentText(iRefreshPings), "", true}}));
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "ShowRefreshPingsPopup 0.42"), 1);

    ClickMenuRow(refresh->OpenForm, refresh->GetItem(0));
    RunMainLoopUntil([&] { return refresh->DeferredItem == nullptr; });
    // Every ping is asked again: pending until the gate answered anew.
    EXPECT_EQ(game->FindTerritory(u"eu").Ping, kPingPending);
    PingUntilDone(game);
    EXPECT_GT(gate.CountStartingWith(TFakeGate::kEchoPrefix), echoes);
    EXPECT_GE(game->FindTerritory(u"eu").Ping, 0);
}

} // namespace
