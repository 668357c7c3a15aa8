// The base game model: server flags, title and price, release dates, market
// queries, client switches, the project restriction, prices, the destructor
// check and the sorted game list.
#include "GameTestSupport.h"
#include "TestSupport.h"

#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "services/TolvaAuthState.h"
#include "texts/I18N.h"
#include "ui/widgets/text/UIFormats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qs_test::Load;
using qs_test::TCapturingLog;
using qs_test::TGameOwner;
using qs_test::TTestGame;
using qs_test::U8;

using qs_test::kGame;
using qs_test::kNow;

// Builds games, sets them up through attribute text or setters, and checks what the model answers
// about flags, dates, market state, access and prices. Most tests walk a table of inputs and
// expected answers and take a fresh game for each row, so nothing carries over between rows. The
// fixture sets up the model scope with kNow, the moment the date cases are counted from, and
// games_ holds the games a test adds. The last tests check the destructor report through the
// scope's log, and the order of the sorted list.
std::string Num(int64_t value)
{
    return std::to_string(value);
}

class BaseGameTest : public ::testing::Test
{
protected:
    // Declared before games_ and so destroyed after it: the games go away while the scope and its
    // log still exist.
    qs_test::TGameModelScope scope_{kNow};
    TGameOwner games_;
};

// Two ways lead to the same answer, the server flag and an installed name of "*". Both add bit
// 0x20, the one that prevents injection.
TEST_F(BaseGameTest, AnyInstalledNameSetsTheInjectionFlag)
{
    TTestGame* flagged = games_.Add(kGame, kServerFlagAnyInstalled);
    EXPECT_TRUE(flagged->HasAnyInstalledFlag());
    EXPECT_TRUE(flagged->IsAnyInstalledName());
    // 0x20 is added beside the 0x04 bit. The "*" game below gets 0x20 alone, so the name does not
    // set the server's own flag.
    EXPECT_EQ(flagged->ServerFlags(), 0x24u);

    TTestGame* star = games_.Add({43, 0});
    Load(star, R"(InstalledName="*")");
    EXPECT_TRUE(star->IsAnyInstalledNameText());
    EXPECT_TRUE(star->IsAnyInstalledName());
    EXPECT_EQ(star->ServerFlags(), 0x20u);

    TTestGame* plain = games_.Add({44, 0}, 0x10);
    EXPECT_FALSE(plain->IsAnyInstalledName());
    // Without either cause the flags come back exactly as given.
    EXPECT_EQ(plain->ServerFlags(), 0x10u);
}

// Reads a game before anything is loaded into it, then shows that a loaded title replaces the
// placeholder.
TEST_F(BaseGameTest, NewGameReadsTitleAndPriceDefaults)
{
    TTestGame* game = games_.Add(kGame);
    // The placeholder prints the type before the id, the reverse of the order in the braces of a
    // TGameId.
    EXPECT_EQ(U8(game->GetTitle()), "Unknown game (0.42)");
    EXPECT_TRUE(game->HasZeroPrice());
    // The price is zero but the currency is still unknown, so the text is empty. With a currency
    // set, the same zero reads "$0", as the price test shows.
    EXPECT_EQ(U8(game->GetPriceText()), "");
    EXPECT_EQ(game->GetMarketState(), msUnknown);
    EXPECT_EQ(game->Parent(), ZeroGameId);
    EXPECT_EQ(U8(game->GetUnavailableText()), "Download");
    EXPECT_EQ(U8(GameStateName(gsNotInstalled)), "gsNotInstalled");
    EXPECT_EQ(U8(GameStateName(43)), "gsPreparingLaunchInstalling");
    // A number that names no state gives an empty text.
    EXPECT_EQ(U8(GameStateName(14)), "");
    Load(game, R"(Title="Stone Age")");
    EXPECT_EQ(U8(game->GetTitle()), "Stone Age");
}

// A launch date above 0 decides the release by itself. Without one, a game counts as released only
// if it has no wishlist date either. The two answers are never both true in the table, but both
// are false once the wishlist date has passed and the launch has not, as with launch at kNow + 100
// and wishlist at kNow - 100.
TEST_F(BaseGameTest, ReleaseAndLaunchDates)
{
    struct TCase
    {
        const char* Name;
        int64_t Launch;
        int64_t Wishlist;
        bool Released;
        bool BeforeLaunch;
    };
    const TCase cases[] = {
        {"neither set", 0, 0, true, false},
        {"launch 0, wishlist ahead", 0, kNow + 100, false, true},
        {"launch 0, wishlist passed", 0, kNow - 100, false, false},
        {"launch negative, wishlist passed", -5, kNow - 100, false, false},
        {"launch ahead, wishlist passed", kNow + 100, kNow - 100, false, false},
        {"launch ahead, no wishlist", kNow + 100, 0, false, true},
        {"launch ahead, wishlist ahead", kNow + 100, kNow + 200, false, true},
        {"launch passed, no wishlist", kNow - 100, 0, true, false},
        {"launch passed, wishlist ahead", kNow - 100, kNow + 100, true, false},
    };
    int32_t id = 100;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestGame* game = games_.Add({++id, 0});
        Load(game, "DateLaunch=\"" + Num(c.Launch) + "\" DateLaunchWishlist=\"" + Num(c.Wishlist) + "\"");
        EXPECT_EQ(game->IsReleased(), c.Released);
        EXPECT_EQ(game->IsBeforeLaunch(), c.BeforeLaunch);
    }
    // A store's ready state counts as released whatever the dates say.
    TTestGame* ready = games_.Add({++id, 0});
    // The same dates as the row "launch ahead, no wishlist", which is not released, so the true
    // below can only come from the state.
    Load(ready, "DateLaunch=\"" + Num(kNow + 100) + "\"");
    ready->SetMarket(msReady, false, false, false);
    EXPECT_TRUE(ready->IsReleased());
}

// The first five fields are input: the attributes to load and the four arguments of SetMarket. The
// last three are the expected answers.
TEST_F(BaseGameTest, MarketQueriesOverTypesKindsAndMarketFields)
{
    struct TCase
    {
        const char* Attributes;
        TMarketState State;
        bool Override;
        bool Last;
        bool Active;
        bool Offered;
        // What GetMarketState reports, which can differ from the state that was set. A ready
        // "code" game with Last set reads msNew, and msPreNew with Override reads msReady.
        TMarketState Effective;
        bool MarketActive;
    };
    const TCase cases[] = {
        {R"(GameType="")", msNew, false, false, false, false, msNew, false},
        {R"(GameType="partner")", msNew, false, false, false, false, msNew, false},
        {R"(GameType="code")", msReady, false, false, false, true, msReady, false},
        {R"(GameType="code")", msReady, false, true, false, true, msNew, true},
        {R"(RelationshipKind="bundle_full_price")", msPurchased, false, false, false, true, msPurchased,
         false},
        {R"(RelationshipKind="dlc_item")", msReady, false, false, false, true, msReady, false},
        {R"(RelationshipKind="dlc_item" ComponentParent="0.5")", msReady, false, false, false, false, msReady,
         false},
        {R"(RelationshipKind="zzz,dlc_fake" ComponentParent="5")", msNew, false, false, false, true, msNew,
         false},
        {R"(GameType="download")", msPurchased, false, false, false, false, msPurchased, false},
        {R"(GameType="download")", msGenerating, false, true, false, false, msGenerating, true},
        {R"(GameType="partner_download")", msReadyToPlayFree, false, false, false, false, msReadyToPlayFree,
         false},
        {R"(GameType="download")", msPreNew, false, true, false, true, msPreNew, false},
        {R"(GameType="download")", msPreNew, true, false, false, false, msReady, false},
        {R"(GameType="download")", msPreload, false, true, false, true, msPreload, true},
        {R"(GameType="download")", msNew, false, false, true, true, msNew, true},
    };
    int32_t id = 200;
    for (const TCase& c : cases) {
        // The attributes and the state together name the row in a failure, as several rows share
        // the same attributes.
        SCOPED_TRACE(std::string(c.Attributes) + " state " + Num(c.State));
        TTestGame* game = games_.Add({++id, 0});
        Load(game, c.Attributes);
        game->SetMarket(c.State, c.Override, c.Last, c.Active);
        // The offer depends on more than the state. A "dlc_item" is offered until a
        // ComponentParent of "0.5" is given, and a "download" in msPreNew is offered with Last but
        // not with Override.
        EXPECT_EQ(game->IsPurchaseOffered(), c.Offered);
        EXPECT_EQ(game->GetMarketState(), c.Effective);
        EXPECT_EQ(game->IsMarketActive(), c.MarketActive);
    }
}

// A value of -1 or one that is not a number leaves the choice to the server flags. 0 switches off
// even when the flag is set, and 2 switches on even when it is not.
TEST_F(BaseGameTest, ClientSwitchesFallBackToServerFlags)
{
    struct TCase
    {
        const char* Value;
        uint32_t Flags;
        bool Expected;
    };
    const TCase cases[] = {
        {"-1", 0, false},   {"-1", 0x30, true}, {"x", 0, false}, {"x", 0x30, true},
        {"0", 0x30, false}, {"0", 0, false},    {"2", 0, true},  {"2", 0x30, true},
    };
    int32_t id = 300;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Value) + " flags " + Num(c.Flags));
        TTestGame* game = games_.Add({++id, 0});
        // Misc holds one name and value per line. The line break is written as an entity because a
        // plain one inside an attribute would be read as a space. The flags go in as decimal text,
        // 0x30 as 48, which sets both bits so that one expected value serves both queries.
        Load(game, "ServerFlags=\"" + Num(c.Flags) + "\" Misc=\"ClientNeedElevation=" + c.Value +
                       "&#10;ClientPreventInjection=" + c.Value + "\"");
        EXPECT_EQ(game->NeedsElevation(), c.Expected);
        EXPECT_EQ(game->PreventsInjection(), c.Expected);
    }
    // Without the values the flags decide, each its own bit.
    TTestGame* bare = games_.Add({++id, 0}, 0x10);
    EXPECT_TRUE(bare->NeedsElevation());
    EXPECT_FALSE(bare->PreventsInjection());
}

// The restriction is lifted only when the flag's game is found in the user's project set. A
// missing login state or a set with other games keeps it in place.
TEST_F(BaseGameTest, RestrictedGamesNeedTheUsersProjectSet)
{
    TTestGame* game = games_.Add(kGame);
    // 4194304 is 1 << 22, a single flag bit.
    Load(game, R"(ServerFlags="4194304")");
    EXPECT_TRUE(game->IsServerRestricted()); // no login state
    TOwned<TTolvaAuthStateData> auth = New<TTolvaAuthStateData>(nullptr);
    // The game is handed a plain pointer while auth keeps the ownership, so auth has to live as
    // long as the game is queried.
    game->AuthState = auth.get();
    auth->ProjectGames->Add({7, 0});
    EXPECT_TRUE(game->IsServerRestricted());
    auth->ProjectGames->Add(kGame);
    // The set was changed after it was attached, so the answer follows its present content and is
    // not fixed at the first query.
    EXPECT_FALSE(game->IsServerRestricted());

    TTestGame* open = games_.Add({43, 0});
    // Without the flag the game is open even though it has no login state.
    EXPECT_FALSE(open->IsServerRestricted());
}

// An unknown currency or a price that is not a number gives an empty text. Thousands are parted by
// spaces, and a fraction is shown with two digits, 1234.5 as "1 234.50". With divisor 100 the
// price 12399 becomes 123, cut off and not rounded up from 123.99. Divisors 0 and 1 leave the
// price as it is. The dollar and euro signs stand in front, the rouble sign behind a space.
TEST_F(BaseGameTest, FormatPrice)
{
    struct TCase
    {
        TCurrencyKind Currency;
        const char16_t* Price;
        int32_t Divisor;
        const char* Expected;
    };
    const TCase cases[] = {
        {ckUnknown, u"100", 0, ""},
        {ckRUB, u"abc", 0, ""},
        {ckRUB, u"", 0, ""},
        {ckUSD, u"1234567", 0, "$1 234 567"},
        {ckEUR, u"1234.5", 0, "\u20AC1 234.50"},
        {ckRUB, u"1234.5", 0, "1 234.50 \u20BD"},
        {ckRUB, u"12399", 100, "123 \u20BD"},
        {ckUSD, u"12399", 1, "$12 399"},
        {ckUSD, u"0", 0, "$0"},
    };
    TTestGame* game = games_.Add(kGame);
    for (const TCase& c : cases) {
        SCOPED_TRACE(U8(c.Price) + " / " + Num(c.Divisor));
        game->SetCurrency(c.Currency);
        EXPECT_EQ(U8(game->FormatPrice(c.Price, c.Divisor)), c.Expected);
    }
    game->SetCurrency(ckUSD);
    // No price was loaded, so this is the default zero, now shown because the currency is known.
    EXPECT_EQ(U8(game->GetPriceText()), "$0");
    EXPECT_EQ(U8(game->GetCurrencySign()), "$");
}

// Counts over the captured lines of the whole scope, so a caller gets a running total and not the
// lines since its last call.
int CountWrongDestructorLines(TCapturingLog* log)
{
    int count = 0;
    for (const TCapturingLog::TLine& line : log->Lines())
        if (line.Text.find("Wrong game destructor") != std::string::npos)
            ++count;
    return count;
}

// The only test that frees games outside the list destruction: the report
// limit counts for the whole run.
TEST_F(BaseGameTest, WrongDestructorIsReportedFiveTimesARun)
{
    {
        // The inner block frees both games through their owner before the log is read, and that
        // way must report nothing.
        TGameOwner owner;
        owner.Add({1, 0});
        owner.Add({2, 0});
    }
    EXPECT_EQ(CountWrongDestructorLines(scope_.Log.get()), 0);
    // Each game is freed on the spot without a list. Seven are needed to go past the limit of
    // five. A further test freeing games like this would use up part of that limit.
    for (int i = 0; i < 7; ++i)
        New<TTestGame>(TGameId{i, 0}, 0u).reset();
    EXPECT_EQ(CountWrongDestructorLines(scope_.Log.get()), 5);
}

// The type is compared first, so the game with id 5 and type 0 comes before the ones with smaller
// ids.
TEST_F(BaseGameTest, SortedGameListOrdersTypeUnsignedThenIdSigned)
{
    // As a signed number this type is -1 and would sort first. Read as unsigned it is the largest
    // and must come last.
    TTestGame* high = games_.Add({1, static_cast<int32_t>(0xFFFFFFFFu)});
    TTestGame* typed = games_.Add({1, 13});
    // Has the same type as the game above, so the id decides, and -1 goes before 1 only in a
    // signed comparison.
    TTestGame* negative = games_.Add({-1, 13});
    TTestGame* zero = games_.Add({5, 0});
    TOwned<TSortedGameList> list = New<TSortedGameList>();
    // Added out of order, so the expected places can only come from Sort.
    for (TTestGame* game : {high, typed, negative, zero})
        list->Add(game);
    list->Sort();
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Get(0), zero);
    EXPECT_EQ(list->Get(1), negative);
    EXPECT_EQ(list->Get(2), typed);
    EXPECT_EQ(list->Get(3), high);
    // The search takes the address of an id, so no game object has to be made for a lookup.
    TGameId key{1, 13};
    // Starts at a value that is no index, so the 2 below must have been written by Find.
    int32_t at = -1;
    EXPECT_TRUE(list->Find(&key, at));
    EXPECT_EQ(at, 2);
}

} // namespace
