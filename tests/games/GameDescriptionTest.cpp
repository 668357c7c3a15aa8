// Loading a description item into a game and the values derived from it:
// localized texts, normalized kinds, file lists, the client description,
// genres, lists, component rules, play-button caption, launch date, hidden
// state and disk space.
#include "GameTestSupport.h"
#include "TestSupport.h"

#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "games/GameBuiltinValues.h"
#include "texts/I18N.h"
#include "ui/widgets/text/UIFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qs_test::Load;
using qs_test::TCapturingLog;
using qs_test::TGameOwner;
using qs_test::TTestGame;
using qs_test::U8;

using qs_test::kGame;
using qs_test::kNow;

// Goes through U8 so that EXPECT_EQ can compare a whole list with plain literals and print both
// sides on a failure. Order and duplicates are kept, and several tests depend on that.
std::vector<std::string> Texts(const TUnicodeStringDynArray& list)
{
    std::vector<std::string> out;
    for (const UnicodeString& s : list)
        out.push_back(U8(s));
    return out;
}

// Each pair becomes Name=[Value]. The brackets make blanks and empty values visible: the value "
// 1" reads "a=[ 1]" and an empty one "ExeParams=[]". The order of the description is kept and so
// is checked too.
std::vector<std::string> Pairs(TDroskClientDesc* desc)
{
    std::vector<std::string> out;
    for (const TKeyValuePair& pair : desc->GetPairs())
        out.push_back(U8(pair.Name) + "=[" + U8(pair.Value) + "]");
    return out;
}

class GameDescriptionTest : public ::testing::Test
{
protected:
    // For tests that need a game with an id other than kGame. The game belongs to games_, so the
    // returned pointer must not outlive the fixture.
    TTestGame* NewGame(const TGameId& id, const std::string& attributes)
    {
        TTestGame* game = games_.Add(id);
        Load(game, attributes);
        return game;
    }

    // Declared first, therefore destroyed last: the games go away while the scope still stands.
    qs_test::TGameModelScope scope_{kNow};
    TGameOwner games_;
    // Initialized through games_, so it has to stay declared after it.
    TTestGame* game_ = games_.Add(kGame);
};

TEST_F(GameDescriptionTest, LocalizedTextsFollowTheUiLanguage)
{
    CurrentI18NLanguage = lRu;
    Load(game_, R"(Title="Plain" TitleRu="Русская" Description="D" LicenseTextRu="")");
    EXPECT_EQ(U8(game_->Title()), "Русская");
    // There is no DescriptionRu, so the plain attribute is used.
    EXPECT_EQ(U8(game_->Description()), "D");
    // An empty localized text counts as missing and does not blank the title.
    Load(game_, R"(Title="Plain" TitleRu="")");
    EXPECT_EQ(U8(game_->Title()), "Plain");
    CurrentI18NLanguage = lEn;
    Load(game_, R"(Title="Plain" TitleRu="Русская" TitleEn="English")");
    EXPECT_EQ(U8(game_->Title()), "English");
    EXPECT_EQ(U8(LocalizedAttrNames(lgaPictureHorizontalUrl)[lVi]), "PictureHorizontalUrlVi");
    // The names are indexed by language, and the entry one past the last language holds the plain
    // name without a suffix.
    EXPECT_EQ(U8(LocalizedAttrNames(lgaTitle)[kI18NLanguageCount]), "Title");
}

TEST_F(GameDescriptionTest, DevDemoReplacesAMissingDemoOnlyInADevEnvironment)
{
    Load(game_, R"(DevDemo="13.7")");
    // Outside a dev environment DevDemo is ignored, even though nothing else names a demo.
    EXPECT_EQ(game_->Demo(), ZeroGameId);
    game_->DevEnvironment = true;
    Load(game_, R"(DevDemo="13.7")");
    // The text form puts the type before the dot and the number after it, while TGameId takes the
    // number first: "13.7" becomes {7, 13}.
    EXPECT_EQ(game_->Demo(), (TGameId{7, 13}));
    // A Demo of its own wins over DevDemo in a dev environment as well. "5" has no dot, so its
    // second part is 0, and the unreadable Parent "x" gives the zero id.
    Load(game_, R"(Demo="5" DevDemo="13.7" Parent="x")");
    EXPECT_EQ(game_->Demo(), (TGameId{5, 0}));
    EXPECT_EQ(game_->Parent(), ZeroGameId);
}

TEST_F(GameDescriptionTest, LoginKindsAreNormalized)
{
    // Pairs of given and stored kind. 0, 2 and 10 stay as they are, 1, 5 and 9 become 6, and the
    // other values tried, -1 included, fall back to 0.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 6},   {2, 2},  {5, 6},  {7, 0}, {8, 0},
                                         {9, 6}, {10, 10}, {11, 0}, {12, 0}, {-1, 0}};
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        Load(game_, "AcceptLogin=\"" + std::to_string(given) + "\"");
        EXPECT_EQ(game_->DescribedLoginKind(), stored);
        EXPECT_EQ(game_->LoginKind(), stored);
    }
    // The effective kind comes from the client description as it was before
    // the load refreshes it.
    Load(game_, R"(AcceptLogin="0" Misc="AcceptLogin=3")");
    // The 3 from this load's Misc is not seen yet, so the described 0 still counts.
    EXPECT_EQ(game_->LoginKind(), 0);
    Load(game_, R"(AcceptLogin="0" Misc="AcceptLogin=x")");
    // Now the 3 left by the load before takes effect and comes out as 6, although this load
    // describes 0 and has already put "x" into the pairs for the next one.
    EXPECT_EQ(game_->LoginKind(), 6);
    Load(game_, R"(AcceptLogin="2")");
    EXPECT_EQ(game_->LoginKind(), 2); // "x" is no number: the described kind
}

TEST_F(GameDescriptionTest, InstalledFileLists)
{
    // Entries are separated by colons. One that starts with "~" goes to the patterns without that
    // sign, the others go to the names.
    Load(game_, R"(Exe32="a.exe" Exe64="" InstalledFileNames="a.exe:~b.dll")");
    EXPECT_EQ(Texts(game_->InstalledFileNames()), (std::vector<std::string>{"a.exe"}));
    EXPECT_EQ(Texts(game_->InstalledFilePatterns()), (std::vector<std::string>{"b.dll"}));
    // Exe32 alone puts nothing into the list.
    Load(game_, R"(Exe32="a.exe" InstalledFileNames="")");
    EXPECT_TRUE(game_->InstalledFileNames().empty());
    EXPECT_TRUE(game_->InstalledFilePatterns().empty());
    // A removed copy's place goes to the last entry.
    Load(game_, R"(InstalledFileNames="a:b:A::c:d")");
    // "A" repeats "a" because case is ignored, so "d" moves from the end into its place and "c"
    // becomes the last entry. The empty part between the two colons leaves no entry.
    EXPECT_EQ(Texts(game_->InstalledFileNames()), (std::vector<std::string>{"a", "b", "d", "c"}));
}

TEST_F(GameDescriptionTest, NamesBecomeIndexesAndBits)
{
    Load(game_, R"(MarketPlatform="Rockstar Social Club" BaseShowcases="0,2,5, 1" GameType="mobile" )"
                R"(RelationshipKind="dlc_item,zzz,demo" MirrorsPolicy="3" MirrorsUrls=" m1  m2 " )"
                R"x(Labels="keyboard,,new,Key" InstalledName="Example Saga (Former Brand)")x");
    EXPECT_EQ(game_->MarketPlatform(), mpRock);
    // Bits 0 and 2 make 0x5. The 5 sets no bit, and neither does " 1" with its leading blank.
    EXPECT_EQ(game_->BaseShowcases(), 0x5u);
    EXPECT_EQ(game_->GameType(), gtMobile);
    // The two known names set bits 0 and 7, 0x01 + 0x80 = 0x81. The unknown "zzz" adds nothing and
    // does not spoil the rest.
    EXPECT_EQ(game_->RelationshipKinds(), 0x81u);
    EXPECT_TRUE(game_->IsDlc());
    EXPECT_TRUE(game_->IsKindFlag7());
    // A policy of 3 is not taken over and reads as 0, whereas the 2 in the second load is kept.
    EXPECT_EQ(game_->MirrorPolicy(), 0);
    EXPECT_EQ(Texts(game_->MirrorUrls()), (std::vector<std::string>{"m1", "m2"}));
    // "keyboard" is stored as "key" and the empty label is dropped. "Key" stays beside "key", so
    // labels differing only in case are not merged.
    EXPECT_EQ(Texts(game_->Labels()), (std::vector<std::string>{"key", "new", "Key"}));
    EXPECT_EQ(U8(game_->InstalledName()), "Example Saga (Former Brand)");

    // With edition 1 the installed name loses its bracketed tail, which the load above kept.
    game_->Edition = 1;
    Load(game_, R"(MarketPlatform="steam" GameType="Code" MirrorsPolicy="2" )"
                R"x(InstalledName="Example Saga (Former Brand)")x");
    EXPECT_EQ(game_->MarketPlatform(), mpUnknown);
    // The text survives even though it matches no known platform, so callers can still show it.
    EXPECT_EQ(U8(game_->GetMarketPlatformText()), "steam");
    // Type names are matched with their case: "Code" is not "code".
    EXPECT_EQ(game_->GameType(), gtNone);
    EXPECT_EQ(game_->MirrorPolicy(), 2);
    // The second load has no RelationshipKind, so the bits of the first one are gone.
    EXPECT_EQ(game_->RelationshipKinds(), 0u);
    EXPECT_EQ(U8(game_->InstalledName()), "Example Saga");

    int32_t index = -1;
    EXPECT_TRUE(GetGenreIndex(u"roguelike", index));
    EXPECT_EQ(index, ggRoguelike);
    // The lookup itself is case-sensitive. Loading "RPG" works all the same, as the genre test
    // below shows.
    EXPECT_FALSE(GetGenreIndex(u"RPG", index));
    EXPECT_TRUE(GetRelationshipKindIndex(u"demo", index));
    EXPECT_EQ(index, rkDemo);
}

TEST_F(GameDescriptionTest, MiscBecomesTheClientDescription)
{
    // The character references stand for CR and LF, and both a lone CR and a CR LF end a line. "b"
    // has no "=" and is dropped, "c=2=3" is split at its first "=", and blanks are cut from the
    // name but not from the value.
    Load(game_, R"(Misc="a = 1&#13;b&#13;&#10;c=2=3" Exe32="g.exe" Params64="-x")");
    TDroskClientDesc* desc = game_->ClientDesc();
    EXPECT_TRUE(desc->IsLoaded());
    EXPECT_EQ(Pairs(desc),
              (std::vector<std::string>{"a=[ 1]", "c=[2=3]", "ExeFileName=[g.exe]", "ExeFileName64bit=[]",
                                        "ExeParams=[]", "ExeParams64bit=[-x]", "GAMEID=[0.42]"}));
    const int32_t revision = desc->Revision();
    Load(game_, R"(Misc="a = 1&#13;b&#13;&#10;c=2=3" Exe32="g.exe" Params64="-x")");
    // Loading the same content again must not count as a change, so the revision stays.
    EXPECT_EQ(desc->Revision(), revision);

    // Without "Misc" the pairs stay, with the launch values refreshed.
    Load(game_, R"(Exe32="h.exe")");
    EXPECT_TRUE(desc->IsLoaded());
    EXPECT_EQ(Pairs(desc),
              (std::vector<std::string>{"a=[ 1]", "c=[2=3]", "ExeFileName=[h.exe]", "ExeFileName64bit=[]",
                                        "ExeParams=[]", "ExeParams64bit=[]", "GAMEID=[0.42]"}));
    // Only growth is checked, not by how many steps the revision rises.
    EXPECT_GT(desc->Revision(), revision);
}

TEST_F(GameDescriptionTest, DevEnvironmentMayKeepALoadedClientDescription)
{
    game_->DevEnvironment = true;
    // Keeping needs both switches. The first load still fills the description, since nothing was
    // loaded before it.
    game_->KeepDesc = true;
    Load(game_, R"(Misc="x=1")");
    Load(game_, R"(Misc="y=2" Exe32="new.exe")");
    EXPECT_EQ(U8(game_->GetClientDescValue(u"x")), "1");
    EXPECT_EQ(U8(game_->GetClientDescValue(u"y")), "");
    // The launch values are not refreshed either: the name stays as empty as the first load left
    // it.
    EXPECT_EQ(U8(game_->GetClientDescValue(u"ExeFileName")), "");

    // KeepDesc is still set here. Leaving the dev environment is enough to have the description
    // replaced again.
    game_->DevEnvironment = false;
    Load(game_, R"(Misc="y=2" Exe32="new.exe")");
    EXPECT_EQ(U8(game_->GetClientDescValue(u"x")), "");
    EXPECT_EQ(U8(game_->GetClientDescValue(u"y")), "2");
    EXPECT_EQ(U8(game_->GetClientDescValue(u"ExeFileName")), "new.exe");
}

TEST_F(GameDescriptionTest, GenresLogWhatTheListLacks)
{
    // Names are lowered before the lookup, so "RPG" is found and the unknown one is logged as
    // "zzz". An unknown name does not stop the known one from being set.
    Load(game_, R"(Genre="RPG,Zzz")");
    EXPECT_TRUE(game_->HasGenre(ggRpg));
    EXPECT_EQ(game_->GenreCount(), 1u);
    EXPECT_EQ(scope_.Log->TextsAt(ltDebug),
              (std::vector<std::string>{"SetGenreFromString failed Genre id not found, zzz game=0.42"}));
    Load(game_, R"(Title="x")");
    EXPECT_EQ(game_->GenreCount(), 0u);
}

TEST_F(GameDescriptionTest, ReloadReplacesDescribedFieldsAndKeepsChoices)
{
    Load(game_, R"(Title="A" HomeUrl="https://home/" Genre="rpg" ServerFlags="128" IsCloud="1")");
    // These three values are set by calls and not by the description, so the second load must
    // leave them alone, while the described fields it lacks return to empty or zero.
    game_->SetSelectedLanguage(u"de");
    game_->SetSiteIdsFromUrl(u"orvelplay://play?_zmp=1&_zmd=v");
    game_->SetPingResults(u"eu:40");
    Load(game_, R"(Title="B")");
    EXPECT_EQ(U8(game_->Title()), "B");
    EXPECT_EQ(U8(game_->HomeUrlText()), "");
    EXPECT_EQ(game_->GenreCount(), 0u);
    EXPECT_EQ(game_->ServerFlags(), 0u);
    EXPECT_FALSE(game_->IsCloudPlayable());
    EXPECT_EQ(U8(game_->SelectedLanguage()), "de");
    EXPECT_EQ(U8(game_->Attribution().SiteLinkId), "v");
    EXPECT_EQ(U8(game_->PingResults()), "eu:40");
}

TEST_F(GameDescriptionTest, ComponentParentAndDroskUrlBaseRules)
{
    TTestGame* component = NewGame(kBuiltinComponentGame, R"(ComponentParent="5")");
    // For this built-in component the parent is fixed and the attribute's 5 is overruled. The
    // other game below takes what its attribute says.
    EXPECT_EQ(component->ComponentParent(), kBuiltinBaseGame);
    TTestGame* other = NewGame({7, 0}, R"(ComponentParent="13.5")");
    EXPECT_EQ(other->ComponentParent(), (TGameId{5, 13}));

    struct TCase
    {
        const char* Attributes;
        bool Kept;
    };
    // The base is dropped for an InstalledName of "*", for the type "code" and for "paid_content"
    // without a component parent. The fourth case differs from the third only in having that
    // parent.
    const TCase cases[] = {
        {R"(DroskUrlBase="d" InstalledName="*")", false},
        {R"(DroskUrlBase="d" GameType="code")", false},
        {R"(DroskUrlBase="d" GameType="paid_content")", false},
        {R"(DroskUrlBase="d" GameType="paid_content" ComponentParent="9")", true},
        {R"(DroskUrlBase="d" InstalledName="game")", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Attributes);
        Load(game_, c.Attributes);
        EXPECT_EQ(game_->HasDroskUrlBase(), c.Kept);
    }
}

TEST_F(GameDescriptionTest, PlayButtonCaption)
{
    struct TCase
    {
        const char* Attributes;
        bool Removed;
        const char* Caption;
    };
    // The custom caption needs a DroskUrlBase or a removed game, and it must not be empty. An
    // InstalledName of "*" gives "Play" even when removed, or "Download" with the server flag
    // 134217728 (1 << 27). With a DroskUrlBase, a component parent leads to the main game instead.
    const TCase cases[] = {
        {R"(InstalledName="*" ServerFlags="134217728")", false, "Download"},
        {R"(InstalledName="*")", false, "Play"},
        {R"(DroskUrlBase="d" Misc="PlayBtnCaption=Start")", false, "Start"},
        {R"(Misc="PlayBtnCaption=Start")", true, "Start"},
        {R"(Misc="PlayBtnCaption=Start")", false, "Play"},
        {R"(InstalledName="*" Misc="PlayBtnCaption=Start")", true, "Play"},
        {R"(DroskUrlBase="d" Misc="PlayBtnCaption=")", false, "Play"},
        {R"(DroskUrlBase="d" ComponentParent="3")", false, "Open main game"},
    };
    int32_t id = 500;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Attributes);
        // Each case needs a new game: a load without Misc keeps the old pairs, so a caption from
        // one case would leak into the next.
        TTestGame* game = games_.Add({++id, 0});
        game->Removed = c.Removed;
        Load(game, c.Attributes);
        EXPECT_EQ(U8(game->GetPlayButtonCaption()), c.Caption);
    }
}

TEST_F(GameDescriptionTest, LaunchDateInTheFixedZone)
{
    // 1735678800 is 21:00 UTC on 31 December 2024, which is midnight of 1 January in the fixed
    // UTC+3 zone. One second less must still give the old year.
    Load(game_, R"(DateLaunch="1735678800")");
    EXPECT_EQ(U8(game_->GetLaunchDateText()), "Launch date: 01 January 2025");
    Load(game_, R"(DateLaunch="1735678799")");
    EXPECT_EQ(U8(game_->GetLaunchDateText()), "Launch date: 31 December 2024");
    // Zero means that no date is set, so not even the label is shown.
    Load(game_, R"(DateLaunch="0")");
    EXPECT_EQ(U8(game_->GetLaunchDateText()), "");
}

TEST_F(GameDescriptionTest, HideTimeRunsOut)
{
    EXPECT_FALSE(game_->IsPanelHidden());
    // The deadline is in milliseconds while Advance takes seconds, so the 2 below goes one second
    // past it.
    game_->SetHideUntil(ProcessClockMs() + 1000);
    EXPECT_TRUE(game_->IsHideTimeActive());
    EXPECT_TRUE(game_->IsPanelHidden());
    scope_.Clock.Advance(2);
    EXPECT_FALSE(game_->IsHideTimeActive());
    // Cleared: stepping back does not revive it.
    scope_.Clock.Advance(-2);
    EXPECT_FALSE(game_->IsHideTimeActive());
}

TEST_F(GameDescriptionTest, DiskSpaceEstimate)
{
    // The estimate adds 2 % of the size, at least 512000 and at most 524288000 bytes, and an empty
    // game needs nothing. Halves round to the even number: 25600025 / 50 = 512000.5 gives 512000,
    // and 25600075 / 50 = 512001.5 gives 512002. For 100 GiB the 2 % would be about 2 GiB, so the
    // upper limit applies.
    const std::pair<int64_t, int64_t> cases[] = {
        {0, 0},
        {1000, 513000},
        {25600025, 25600025 + 512000},
        {25600075, 25600075 + 512002},
        {100LL * 1024 * 1024 * 1024, 100LL * 1024 * 1024 * 1024 + 524288000},
    };
    for (const auto& [size, expected] : cases)
        EXPECT_EQ(TBaseGame::EstimateDiskSpace(size), expected) << size;
}

} // namespace
