// Territories, worlds and the ping-based territory choice: the selection
// chain, the sources, worlds, captions, the choice by the limits with its
// statistics event, and pings measured against fake game gates on
// 127.0.0.1.
#include "GameTestSupport.h"

#include "base/text/Utf.h"
#include "bridges/PingController.h"
#include "services/TolvaAuthState.h"
#include "tests/net/FakeGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using qs_test::GatePairs;
using qs_test::Territories;
using qs_test::TFakeGate;
using qs_test::TGameOwner;
using qs_test::TTestGame;
using qs_test::U8;

using qs_test::kGame;
using qs_test::kNow;

using TStrings = std::vector<std::string>;

// The members are declared so that destruction runs backwards: the games go first, while the auth
// data they point to and the attribute tables held by scope_ still exist. TearDown runs before any
// of that, so the ping controller is shut down while the games are still alive.
class GameTerritoriesTest : public ::testing::Test
{
protected:
    // Gives kGame a profile whose territory is "us", the one the selection chain can fall back to
    // while authorized.
    void SetUp() override { auth_->ClientProfiles.push_back({kGame, false, false, u"us", u"de", u""}); }
    void TearDown() override { FinalizePingController(); }

    // Territory pairs come first and `extra` is appended, so a test can add any description key to
    // the territories. The returned pointer is borrowed: games_ owns the game until the fixture is
    // destroyed.
    TTestGame* Game(const TStrings& territories, const TKeyValuePairDynArray& extra = {}, uint32_t flags = 0)
    {
        TTestGame* game = games_.Add(kGame, flags);
        TKeyValuePairDynArray pairs = Territories(territories);
        pairs.insert(pairs.end(), extra.begin(), extra.end());
        game->ClientDesc()->SetPairs(pairs, true);
        // All games of a test share this one auth object, so a change to its state or profile is
        // seen by games created earlier too.
        game->AuthState = auth_.get();
        return game;
    }
    // Sets the measured pings in place, in list order.
    static void SetPings(TTestGame* game, const std::vector<int32_t>& pings)
    {
        // The list is changed through a reference, so `pings` must not be longer than it. A
        // shorter vector leaves the remaining territories as they were.
        TClientTerritoryDynArray& list = game->ClientDesc()->GetTerritories();
        for (size_t i = 0; i < pings.size(); ++i)
            list[i].Ping = pings[i];
    }
    static std::vector<int32_t> Pings(TTestGame* game)
    {
        std::vector<int32_t> pings;
        for (const TClientTerritory& t : game->ClientDesc()->GetTerritories())
            pings.push_back(t.Ping);
        return pings;
    }

    // Must stay the first member: it is then built before the games and undone after them.
    qs_test::TGameModelScope scope_{kNow};
    TOwned<TTolvaAuthStateData> auth_ = New<TTolvaAuthStateData>(nullptr);
    TGameOwner games_;
};

// Each row gets a fresh game with the territories eu and us, so a selection remembered by one row
// cannot leak into the next. Only auth_ carries over, and its state is set anew in each row.
TEST_F(GameTerritoriesTest, SelectionChainFromRegionDefaultAndProfile)
{
    struct TCase
    {
        const char* Name;
        const char16_t* Stored;
        const char16_t* Default;
        const char16_t* Limits;
        int32_t State;
        int32_t Edition;
        const char* Selected;
        int32_t Source;
        TStrings Calls;
    };
    // The rows walk the chain from its strongest source down. "xx" is not in the list, so that row
    // falls through to the default "us"; once ping limits are present, neither the default nor the
    // profile is used and the selection stays empty.
    const TCase cases[] = {
        {"stored region", u"eu", u"us", u"", tasAuthorized, 0, "eu", tsStoredOrDefault, {}},
        {"unlisted region, default", u"xx", u"us", u"", tasNone, 0, "us", tsStoredOrDefault, {}},
        {"default skipped with limits", u"", u"eu", u"50", tasAuthorized, 0, "", tsNone, {}},
        {"profile while authorized",
         u"",
         u"",
         u"",
         tasAuthorized,
         0,
         "us",
         tsProfile,
         {"SetStoredRegion us"}},
        {"profile not while signed out", u"", u"", u"", tasNone, 0, "", tsNone, {}},
        {"profile not in edition 1", u"", u"", u"", tasAuthorized, 1, "", tsNone, {}},
        {"profile not in edition 2", u"", u"", u"", tasAuthorized, 2, "", tsNone, {}},
        {"profile not with limits", u"", u"", u"50", tasAuthorized, 0, "", tsNone, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auth_->State = c.State;
        TTestGame* game = Game(
            {"eu", "us"}, {{u"DefaultTerritoryId", c.Default}, {u"TerritorySelectionMaxPings", c.Limits}});
        // Written to the field directly, not through SetStoredRegion, so Calls holds only what the
        // model does itself.
        game->StoredRegion = c.Stored;
        game->Edition = c.Edition;
        // The getter resolves the selection as a side effect, so it has to run before the source
        // and the calls are checked.
        EXPECT_EQ(U8(game->GetSelectedTerritoryId()), c.Selected);
        EXPECT_EQ(game->GetTerritorySource(), c.Source);
        EXPECT_EQ(game->Calls, c.Calls);
        // Asking again changes nothing.
        EXPECT_EQ(U8(game->GetSelectedTerritoryId()), c.Selected);
        EXPECT_EQ(game->Calls, c.Calls);
    }
}

// Whatever the source, the territory's shard is stored. The region is stored only for a source
// that represents a new choice, not for one that was read from the stored region or default, or
// that came from a world.
TEST_F(GameTerritoriesTest, SourcesStoreTheRegionAndTheTerritorysShard)
{
    auth_->State = tasAuthorized;
    struct TCase
    {
        int32_t Source;
        TStrings Calls;
    };
    // Calls are compared in order: for the player's choice the preference request goes out first,
    // then the region is stored, then the shard.
    const TCase cases[] = {
        {tsStoredOrDefault, {"SetStoredShardId 7"}},
        {tsProfile, {"SetStoredRegion eu", "SetStoredShardId 7"}},
        {tsPingSeveral, {"SetStoredRegion eu", "SetStoredShardId 7"}},
        {tsPingSingle, {"SetStoredRegion eu", "SetStoredShardId 7"}},
        {tsPlayer,
         {"RequestSetPref eu {undefined pref value}---", "SetStoredRegion eu", "SetStoredShardId 7"}},
        {tsWorld, {"SetStoredShardId 7"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        TTestGame* game = Game({"eu:w:7", "us:w"});
        game->SetSelectedTerritory(u"eu", c.Source);
        EXPECT_EQ(game->Calls, c.Calls);
        EXPECT_EQ(U8(game->GetSelectedTerritoryId()), "eu");
        EXPECT_EQ(game->GetTerritorySource(), c.Source);
    }
    // A territory without a shard stores none; the player's choice goes into
    // the profile also while signed out, but is sent only while authorized.
    auth_->State = tasNone;
    TTestGame* game = Game({"eu:w:7", "us:w"});
    game->SetSelectedTerritory(u"us", tsPlayer);
    EXPECT_EQ(game->Calls, TStrings{"SetStoredRegion us"});
    EXPECT_EQ(U8(auth_->ClientProfiles[0].Territory), "us");
    // The profile starts as "us" from SetUp, so moving it to "eu" proves that the choice is
    // written while signed out.
    game->SetSelectedTerritory(u"eu", tsPlayer);
    EXPECT_EQ(U8(auth_->ClientProfiles[0].Territory), "eu");
}

TEST_F(GameTerritoriesTest, ShardChoiceGamesStoreTheTerritoryShardOnlyWithRegionServers)
{
    // Bit 7 alone asks for a shard choice: the territory's shard is not stored.
    TTestGame* choice = Game({"eu::7"}, {}, kServerFlagShardChoice);
    EXPECT_TRUE(choice->NeedsShardSelection());
    choice->SetSelectedTerritory(u"eu", tsPingSingle);
    EXPECT_EQ(choice->Calls, TStrings{"SetStoredRegion eu"});
    // With region servers the territory decides the shard.
    TTestGame* region = Game({"eu::7"}, {{u"RegionServersType", u"1"}}, kServerFlagShardChoice);
    EXPECT_FALSE(region->NeedsShardSelection());
    region->SetSelectedTerritory(u"eu", tsPingSingle);
    EXPECT_EQ(region->Calls, (TStrings{"SetStoredRegion eu", "SetStoredShardId 7"}));
    EXPECT_EQ(region->GetSelectedShardId(), 7);
    // The region-servers answer is kept for the life of the game.
    region->ClientDesc()->SetValue(u"RegionServersType", u"0");
    EXPECT_FALSE(region->NeedsShardSelection());
}

// Two territories share Europe, America has one and "x" has no world, which covers the ambiguous,
// the unique and the worldless case in one game.
TEST_F(GameTerritoriesTest, WorldsSelectTheirOnlyTerritoryOrClearTheSelection)
{
    TTestGame* game = Game({"eu1:Europe", "eu2:Europe", "us1:America", "x"});
    // Worlds are listed once each, in the order of the territories, and "x" adds no empty entry.
    EXPECT_EQ(game->GetWorlds(), (TUnicodeStringDynArray{u"Europe", u"America"}));
    EXPECT_EQ(game->GetTerritoriesOfWorld(u"Europe").size(), 2u);
    // An empty world name means no filter and returns all four territories, while a name that
    // differs only in case matches none.
    EXPECT_EQ(game->GetTerritoriesOfWorld(u"").size(), 4u);
    EXPECT_EQ(game->GetTerritoriesOfWorld(u"europe").size(), 0u);

    game->SetSelectedTerritory(u"us1", tsPlayer);
    // Drops the calls of the player's choice, so the later check sees only what SelectWorld does.
    game->Calls.clear();
    // Europe has two territories, so none can be picked for the player: the selection is cleared,
    // nothing is stored, and only the world's name is remembered.
    game->SelectWorld(u"Europe");
    EXPECT_EQ(U8(game->GetSelectedTerritoryId()), "");
    EXPECT_EQ(game->GetTerritorySource(), tsWorld);
    EXPECT_TRUE(game->Calls.empty());
    EXPECT_EQ(U8(game->GetSelectedWorldName(true)), "Europe");
    EXPECT_EQ(U8(game->GetSelectedTerritoryName()), "Not defined");

    // America has a single territory, so choosing the world also chooses "us1".
    game->SelectWorld(u"America");
    EXPECT_EQ(U8(game->GetSelectedTerritoryId()), "us1");
    EXPECT_EQ(game->GetTerritorySource(), tsWorld);
    EXPECT_EQ(U8(game->GetSelectedWorld()), "America");
    EXPECT_EQ(U8(game->GetSelectedTerritoryName()), "Name us1");
    // The world of the selection wins and the remembered one is forgotten.
    EXPECT_EQ(U8(game->GetSelectedWorldName(true)), "America");
    // "x" has no world. If "Europe" were still remembered, the call with true would return it here
    // instead of "Not defined".
    game->SetSelectedTerritory(u"x", tsPlayer);
    EXPECT_EQ(U8(game->GetSelectedWorldName(false)), "");
    EXPECT_EQ(U8(game->GetSelectedWorldName(true)), "Not defined");

    // Lookups: exact ids only, a cleared record otherwise.
    EXPECT_EQ(U8(game->GetTerritoryIdText(u"EU1")), "");
    EXPECT_EQ(U8(game->GetTerritoryName(u"eu2")), "Name eu2");
    const TClientTerritory none = game->FindTerritory(u"");
    EXPECT_EQ(none.TerritoryShardId, -1);
    EXPECT_EQ(none.Ping, -1);
    EXPECT_EQ(game->GetShardIdOfTerritory(u"zz"), -1);
}

// A recognised caption decides the text by itself, whatever its case. For an unrecognised one the
// world switch decides: region hint with the switch, server hint without it.
TEST_F(GameTerritoriesTest, TerritoryCaptionAndSwitches)
{
    struct TCase
    {
        const char16_t* Caption;
        TGameId Id;
        bool WorldSwitch;
        TI18N Expected;
    };
    const TCase cases[] = {
        {u"Region", kGame, false, iRegionHint}, {u"SERVER", kGame, true, iServerHint},
        {u"lang", kGame, false, iLanguage},     {u"other", kGame, false, iServerHint},
        {u"other", kGame, true, iRegionHint},   {u"", {1177, 0}, false, iServerHintEx},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(U8(c.Caption));
        TTestGame* game = games_.Add(c.Id);
        TKeyValuePairDynArray pairs = Territories({"a:w1", "b:w2"});
        pairs.push_back({u"TerritoryCaption", c.Caption});
        pairs.push_back({u"GamePageWorldSwitch", u"1"});
        game->ClientDesc()->SetPairs(pairs, true);
        // The description asks for the world switch in every row, so the installed client alone
        // turns it on or off.
        game->ClientInstalled = c.WorldSwitch;
        EXPECT_EQ(game->GetGamePageWorldSwitch(), c.WorldSwitch);
        EXPECT_EQ(game->GetTerritoryCaption(), c.Expected);
    }
    TTestGame* game =
        Game({"a"}, {{u"SwitchTerritoryWarning", u"x"}, {u"TerritorySelectionMaxPings", u"50;x;;150"}});
    EXPECT_TRUE(game->GetSwitchTerritoryWarning());
    game->ClientDesc()->SetValue(u"SwitchTerritoryWarning", u"0");
    EXPECT_FALSE(game->GetSwitchTerritoryWarning());
    EXPECT_EQ(game->GetTerritorySelectionMaxPings(), (std::vector<int32_t>{50, 150}));
    EXPECT_TRUE(game->HasPingTerritories());
    // Switching the choice off stops territories from being chosen by ping, but the pings
    // themselves are still needed.
    game->PingChoiceOff = true;
    EXPECT_FALSE(game->HasPingTerritories());
    EXPECT_TRUE(game->NeedsTerritoryPing());
}

TEST_F(GameTerritoriesTest, ChoiceByPingLimits)
{
    // The limits are tried in order, and the first one that any ping meets decides. With 80 and
    // 120 nobody is within 50, both are within 150, and the lower ping wins.
    const TKeyValuePairDynArray limits = {{u"TerritorySelectionMaxPings", u"50;150"}};
    struct TCase
    {
        const char* Name;
        std::vector<int32_t> Pings;
        const char16_t* Chosen;
        int32_t ChosenSource;
        const char* Selected;
        int32_t Source;
        TStrings Events;
    };
    // In the event, the second tag is the winning ping and the third is 3 for a choice among
    // several or 4 for a single candidate. The text marks each territory True or False by the
    // limit that decided, so 120 is False under 50 but True under 150, and "old=" gives the
    // selection before the choice.
    const TCase cases[] = {
        {"second limit picks among two",
         {80, 120},
         u"",
         tsNone,
         "eu",
         tsPingSeveral,
         {"1072:2,80,3,0,0:eu=80_True_SELECTED; us=120_True; old="}},
        {"first limit picks the only one",
         {40, 120},
         u"",
         tsNone,
         "eu",
         tsPingSingle,
         {"1072:1,40,4,0,0:eu=40_True_SELECTED; us=120_False; old="}},
        {"player's choice survives among two", {80, 120}, u"us", tsPlayer, "us", tsPlayer, {}},
        {"player's choice yields to the only one",
         {40, 120},
         u"us",
         tsPlayer,
         "eu",
         tsPingSingle,
         {"1072:1,40,4,0,0:eu=40_True_SELECTED; us=120_False; old=us"}},
        {"no territory within any limit", {200, 2147483647}, u"", tsNone, "", tsNone, {}},
        {"failed and unmeasured pings are excluded",
         {2147483647, 30, -2},
         u"",
         tsNone,
         "us",
         tsPingSingle,
         {"1072:1,30,4,0,0:eu=2147483647_False; us=30_True_SELECTED; ru=-2_False; old="}},
        {"a tie goes to the first",
         {60, 60},
         u"",
         tsNone,
         "eu",
         tsPingSeveral,
         {"1072:2,60,3,0,0:eu=60_True_SELECTED; us=60_True; old="}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestGame* game =
            Game(c.Pings.size() == 3 ? TStrings{"eu", "us", "ru"} : TStrings{"eu", "us"}, limits);
        // An empty string means no earlier choice; the game then starts without a selection, since
        // the limits rule out the default and the profile.
        if (*c.Chosen)
            game->SetSelectedTerritory(c.Chosen, c.ChosenSource);
        SetPings(game, c.Pings);
        game->ChooseTerritoryByPing();
        EXPECT_EQ(U8(game->GetSelectedTerritoryId()), c.Selected);
        EXPECT_EQ(game->GetTerritorySource(), c.Source);
        EXPECT_EQ(game->Events, c.Events);
        // The same result again sends nothing.
        game->ChooseTerritoryByPing();
        EXPECT_EQ(game->Events, c.Events);
    }
    // The single choice needs no further pings; a choice switched off does
    // nothing.
    TTestGame* single = Game({"eu", "us"}, limits);
    SetPings(single, {40, 120});
    single->ChooseTerritoryByPing();
    EXPECT_FALSE(single->NeedsTerritoryPing());
    TTestGame* off = Game({"eu", "us"}, limits);
    off->PingChoiceOff = true;
    // These pings would select "eu" if the choice were on, so the empty event list is due to the
    // switch alone.
    SetPings(off, {40, 120});
    off->ChooseTerritoryByPing();
    EXPECT_TRUE(off->Events.empty());
}

TEST_F(GameTerritoriesTest, PingResultsTextAndEnoughPings)
{
    // Suffix 3 gets no address, so the territory "none" cannot be pinged. The .invalid names are
    // reserved and never resolve, and the test sets its pings by hand.
    TKeyValuePairDynArray pairs = {{u"TerritoryPingAddr1", u"eu.invalid"},
                                   {u"TerritoryPingAddr2", u"us.invalid"},
                                   {u"TerritoryPingAddr4", u"low.invalid"}};
    TTestGame* game = Game({"eu", "us", "none", "low"}, pairs);
    game->StoredRegion = u"eu";
    SetPings(game, {40, 2147483647, 10, -2000});
    // The stored region leads the text. The failed ping 2147483647 is cut to 9999 and -2000 to
    // -999, while "none" is left out although it has a ping of 10.
    EXPECT_EQ(U8(game->BuildPingResultsText(u"")), "eu;eu:40;us:9999;low:-999");
    EXPECT_EQ(U8(game->PingResults()), "eu;eu:40;us:9999;low:-999");
    EXPECT_TRUE(TBaseGame::HasValidPingRequest(game->GetTerritoriesOfWorld(u"")));
    // Two of four measured is not more than half.
    EXPECT_FALSE(game->HasEnoughPings(u""));
    // Three of four are measured now, which is more than half; -1 does not count as measured.
    SetPings(game, {40, 50, 10, -1});
    EXPECT_TRUE(game->HasEnoughPings(u""));
    // A territory without an address offers nothing to ping, so the list holds no valid request.
    EXPECT_FALSE(TBaseGame::HasValidPingRequest(Game({"a"})->GetTerritoriesOfWorld(u"")));
}

// Two gates 127.0.0.1 answering at once and after 60 ms.
class GameTerritoryPingTest : public GameTerritoriesTest
{
protected:
    void SetUp() override
    {
        GameTerritoriesTest::SetUp();
        // The timings belong to the controller and not to a game, so TearDown has to restore the
        // defaults for the tests that follow.
        TPingController::SetTimings(TPingTimings{300, 5});
    }
    void TearDown() override
    {
        // The controller is shut down before the timings change, so no ping of this test runs on
        // under the default ones.
        FinalizePingController();
        TPingController::SetTimings(TPingTimings{});
    }
    // Only echo packets are delayed; the handshake is answered at once. The delay therefore shows
    // up in the measured round trip as a lower bound.
    static TFakeGate::TResponder After(int delayMs)
    {
        TFakeGate::TResponder echo = TFakeGate::HandshakeAndEcho();
        // The lambda captures by copy because it outlives this function: the gate keeps it and
        // calls it later.
        return [echo, delayMs](const std::string& packet) {
            if (packet.compare(0, 8, TFakeGate::kEchoPrefix) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            return echo(packet);
        };
    }
    // Pings until nothing is pending (bounded).
    static void PingUntilDone(TTestGame* game)
    {
        game->PingTerritories(u"");
        qs_test::WaitUntil([game] { return !game->IsPingPending(); },
                           [game] {
                               std::this_thread::sleep_for(std::chrono::milliseconds(5));
                               game->PingTerritories(u"");
                           });
    }
};

TEST_F(GameTerritoryPingTest, GatePingsDecideTheTerritory)
{
    TFakeGate fast(TFakeGate::kUnlimited, After(0));
    TFakeGate slow(TFakeGate::kUnlimited, After(60));
    // Suffix 1 belongs to "slow" and 2 to "fast", following their order in the list below; "plain"
    // gets no gate.
    TKeyValuePairDynArray pairs = GatePairs(1, slow);
    const TKeyValuePairDynArray second = GatePairs(2, fast);
    pairs.insert(pairs.end(), second.begin(), second.end());
    // The slow gate needs at least 60 ms and so can never meet the limit of 30, which leaves
    // "fast" as the only candidate under it.
    pairs.push_back({u"TerritorySelectionMaxPings", u"30;500"});
    TTestGame* game = Game({"slow", "fast", "plain"}, pairs);

    game->PingTerritories(u"");
    EXPECT_TRUE(game->IsPingPending());
    // A pending ping postpones the choice.
    game->ChooseTerritoryByPing();
    EXPECT_TRUE(game->Events.empty());

    PingUntilDone(game);
    // Stops the test if the wait ran out, since all later checks read finished pings.
    ASSERT_FALSE(game->IsPingPending());
    const std::vector<int32_t> pings = Pings(game);
    EXPECT_GE(pings[0], 60);
    EXPECT_LT(pings[0], 500);
    EXPECT_GE(pings[1], 0);
    EXPECT_LT(pings[1], 30);
    // Without a usable request the controller answers -2.
    EXPECT_EQ(pings[2], -2);
    // Each territory changed once (pending answers equal the initial -1).
    EXPECT_EQ(game->GetChangedPingCount(), 3);
    EXPECT_GT(fast.CountStartingWith(TFakeGate::kEchoPrefix), 0);
    EXPECT_GT(slow.CountStartingWith(TFakeGate::kEchoPrefix), 0);
    // Two of three are measured, which is more than half even with "plain" at -2.
    EXPECT_TRUE(game->HasEnoughPings(u""));

    game->ChooseTerritoryByPing();
    EXPECT_EQ(U8(game->GetSelectedTerritoryId()), "fast");
    EXPECT_EQ(game->GetTerritorySource(), tsPingSingle);
    // Real round trips vary, so the expected event is built from the measured values.
    const std::string fastPing = std::to_string(pings[1]);
    EXPECT_EQ(game->Events, TStrings{"1072:1," + fastPing + ",4,0,0:slow=" + std::to_string(pings[0]) +
                                     "_False; fast=" + fastPing + "_True_SELECTED; plain=-2_False; old="});
    EXPECT_EQ(game->Calls, TStrings{"SetStoredRegion fast"});

    // A refresh forgets every ping and asks again.
    game->RefreshPings();
    EXPECT_TRUE(game->IsPingPending());
    EXPECT_EQ(Pings(game)[0], -1);
    PingUntilDone(game);
    // The ping was -1 after the refresh, so a value of 60 or more must come from a new
    // measurement.
    EXPECT_GE(Pings(game)[0], 60);
}

// Neither territory of the first game has a gate. A ping already at 0 stays 0, while -1 becomes
// -2, so only one change is counted.
TEST_F(GameTerritoryPingTest, UnmeasuredAnswersLeaveZeroAndSkippedPingsAskNothing)
{
    TTestGame* game = Game({"zero", "plain"});
    SetPings(game, {0, -1});
    game->PingTerritories(u"");
    EXPECT_FALSE(game->IsPingPending());
    EXPECT_EQ(Pings(game), (std::vector<int32_t>{0, -2}));
    EXPECT_EQ(game->GetChangedPingCount(), 1);

    TFakeGate gate(TFakeGate::kUnlimited, After(0));
    TTestGame* skipping = Game({"eu"}, GatePairs(1, gate));
    // The gate could answer, so -2 and the controller's empty request list show that the ping was
    // skipped and not that it failed.
    skipping->SkipPings = true;
    skipping->PingTerritories(u"");
    EXPECT_FALSE(skipping->IsPingPending());
    EXPECT_EQ(Pings(skipping), std::vector<int32_t>{-2});
    EXPECT_TRUE(TPingController::GetPendingRequests().empty());
}

} // namespace
