// Shards of a game: the last-shards file on disk (written, read back, missing,
// corrupt, a folder in its place), the throttled requests and the selected
// shard.
#include "GameTestSupport.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using qs_test::ParseXml;
using qs_test::TGameOwner;
using qs_test::TTestGame;
using qs_test::U8;

using qs_test::kGame;
using qs_test::kNow;

// Shard 5 is hidden but still belongs to the expected lists, and the region is kept apart from the
// shards. Only shard 3 has an English name, which the selected-shard test relies on.
const std::string kAnswer =
    R"(<Shards><Shard Id="3" Name="Alpha" NameEN="Alpha EN" Load="40" Allow="1"/>)"
    R"(<Shard Id="5" Name="Beta" Hidden="1"/><Region Id="1" Name="Europe"/></Shards>)";

// Reads in binary mode so that the byte order mark and any carriage returns reach the checks
// unchanged.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every game made by Game() has the same id and file, so a second one stands for a later program
// start that knows only what the first left on disk. Time comes from the scope's clock and moves
// only when a test advances it.
class GameShardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cache_ = qs_test::MakeTempFolder("qs-game-shards");
        ASSERT_FALSE(cache_.empty());
        // The path the concrete game builds from its cache folder and id.
        file_ = fs::path(cache_) / "Cloud" / "0.42" / "-drosk-" / "shards.xml";
    }
    void TearDown() override { fs::remove_all(cache_); }

    // The file name is what makes a game keep its shards on disk; one added without it, as in the
    // missing-file test, stores nothing.
    TTestGame* Game()
    {
        TTestGame* game = games_.Add(kGame);
        game->LastShardsFileName = Utf8ToStr(file_.string());
        return game;
    }
    static std::vector<int32_t> Ids(const TShardInfoDynArray& shards)
    {
        std::vector<int32_t> ids;
        for (const TShardInfo& shard : shards)
            ids.push_back(shard.Id);
        return ids;
    }

    qs_test::TGameModelScope scope_{kNow};
    TGameOwner games_;
    std::string cache_;
    fs::path file_;
};

TEST_F(GameShardsTest, SavedAnswerIsAnXmlFileWithBomAndLfThatANewGameReads)
{
    TTestGame* game = Game();
    TOwned<TNOMNode> answer = ParseXml(kAnswer);
    // One call updates the shards, the regions and the list time and writes the file, creating the
    // folders above it, which the fixture has not made.
    game->SaveLastShards(answer.get());
    EXPECT_EQ(Ids(game->GetLastShards()), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(Ids(game->LastRegions()), std::vector<int32_t>{1});
    EXPECT_EQ(game->GetLastShardsTime(), kNow);
    EXPECT_FALSE(game->IsShardListStale());

    const std::string bytes = ReadFile(file_);
    ASSERT_GE(bytes.size(), 3u);
    // The byte order mark takes three bytes, so the 38-character XML declaration starts at offset
    // 3.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.substr(3, 38), R"(<?xml version="1.0" encoding="UTF-8"?>)");
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_NE(bytes.find('\n'), std::string::npos);
    EXPECT_NE(bytes.find(R"(NameEN="Alpha EN")"), std::string::npos);

    // A later save replaces the content.
    TOwned<TNOMNode> shorter = ParseXml(R"(<Shards><Shard Id="9" Name="Gamma"/></Shards>)");
    scope_.Clock.Advance(60);
    game->SaveLastShards(shorter.get());
    EXPECT_EQ(game->GetLastShardsTime(), kNow + 60);
    // The shorter list must replace the longer one completely; leftover text from the first save
    // would still contain "Alpha".
    EXPECT_EQ(ReadFile(file_).find("Alpha"), std::string::npos);
    game->SaveLastShards(answer.get());

    // Another game object reads the file once: time 1, so the list is shown
    // but a fresh request follows.
    TTestGame* reader = Game();
    // GetLastShards is what reads the file, so it has to come before the checks of the time and
    // regions, which that read fills in.
    EXPECT_EQ(Ids(reader->GetLastShards()), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(reader->GetLastShardsTime(), 1);
    EXPECT_TRUE(reader->IsShardListStale());
    EXPECT_EQ(Ids(reader->LastRegions()), std::vector<int32_t>{1});
    EXPECT_TRUE(scope_.Log->TextsAt(ltError).empty());
}

TEST_F(GameShardsTest, MissingFileIsLookedForAgainAndACorruptOneReadOnce)
{
    TTestGame* game = Game();
    // A missing file leaves the time at 0, which lets a later call look for it again.
    EXPECT_TRUE(game->GetLastShards().empty());
    EXPECT_EQ(game->GetLastShardsTime(), 0);
    EXPECT_TRUE(game->IsShardListStale());
    // The file appears: the next call finds it.
    fs::create_directories(file_.parent_path());
    // This text has neither a byte order mark nor an XML declaration, and the reader accepts it
    // all the same.
    std::ofstream(file_) << kAnswer;
    EXPECT_EQ(Ids(game->GetLastShards()), (std::vector<int32_t>{3, 5}));

    std::ofstream(file_, std::ios::trunc) << "<Shards><Shard Id=";
    TTestGame* corrupt = Game();
    EXPECT_TRUE(corrupt->GetLastShards().empty());
    // The second call must not parse the broken file again. The time is already 1, which counts as
    // read, so just one error is logged below.
    EXPECT_TRUE(corrupt->GetLastShards().empty());
    EXPECT_EQ(corrupt->GetLastShardsTime(), 1);
    EXPECT_TRUE(corrupt->IsShardListStale());
    const std::vector<std::string> errors = scope_.Log->TextsAt(ltError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("GetLastShardsInfo failed, parse error: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" for file " + file_.string()), std::string::npos) << errors[0];

    // A game that keeps no file reads nothing and saves nothing.
    TTestGame* none = games_.Add({43, 0});
    TOwned<TNOMNode> answer = ParseXml(kAnswer);
    // Without a file name the save also leaves the list empty and the time at 0, rather than
    // merely skipping the disk.
    none->SaveLastShards(answer.get());
    EXPECT_TRUE(none->GetLastShards().empty());
    EXPECT_EQ(none->GetLastShardsTime(), 0);
}

TEST_F(GameShardsTest, FolderInPlaceOfTheFileKeepsTheListsUpdated)
{
    // This makes a folder named shards.xml, so opening that path as a file fails.
    fs::create_directories(file_);
    TTestGame* game = Game();
    TOwned<TNOMNode> answer = ParseXml(kAnswer);
    game->SaveLastShards(answer.get());
    EXPECT_EQ(scope_.Log->TextsAt(ltError),
              std::vector<std::string>{"UpdateLastShardsFile failed, open file error: " + file_.string()});
    // The lists come from the answer even though the file could not be written. The time stays at
    // 0, so the list still counts as stale and will be requested again.
    EXPECT_EQ(Ids(game->GetLastShards()), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(game->GetLastShardsTime(), 0);
    EXPECT_TRUE(fs::is_directory(file_));
}

// A save that stops halfway (at the file-size limit, as on a full disk)
// keeps the last good file whole, so the next start still shows its list.
TEST_F(GameShardsTest, ASaveStoppedHalfwayKeepsTheLastGoodFile)
{
    TOwned<TNOMNode> answer = ParseXml(kAnswer);
    Game()->SaveLastShards(answer.get());
    const std::string good = ReadFile(file_);
    // A hundred shards of 41 characters each come to about 4,100 bytes, well past the 1,000-byte
    // limit, while the good file fits below it.
    std::string big = "<Shards>";
    for (int id = 100; id < 200; ++id)
        big += R"(<Shard Id=")" + std::to_string(id) + R"(" Name="Shard number )" + std::to_string(id) +
               R"("/>)";
    big += "</Shards>";
    TTestGame* game = Game();
    TOwned<TNOMNode> bigAnswer = ParseXml(big);
    ASSERT_TRUE(qs_test::WithFileSizeLimit(1000, [&] { game->SaveLastShards(bigAnswer.get()); }));
    // The failure is logged and the list time is not advanced.
    EXPECT_EQ(scope_.Log->CountStartingWith(ltException, "UpdateLastShardsFile:"), 1);
    EXPECT_EQ(game->GetLastShardsTime(), 0);
    EXPECT_EQ(ReadFile(file_), good);
    EXPECT_EQ(Ids(Game()->GetLastShards()), (std::vector<int32_t>{3, 5}));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file_.parent_path()))
        names.push_back(e.path().filename().string());
    // The good file must be the only one left: a partly written file under another name would show
    // up here.
    EXPECT_EQ(names, std::vector<std::string>{"shards.xml"});
}

TEST_F(GameShardsTest, ThrottledRequestsKeepTheListFreshForTenSeconds)
{
    TTestGame* game = Game();
    // Sending a request makes the list count as fresh although no answer has come, which keeps
    // callers that check IsShardListStale from asking again at once.
    game->RequestShardsThrottled();
    EXPECT_FALSE(game->IsShardListStale());
    scope_.Clock.Advance(5);
    EXPECT_FALSE(game->IsShardListStale());
    // The second request, at 5 s, restarts the ten seconds: the list is still fresh at 14 s and
    // stale at 15 s.
    game->RequestShardsThrottled();
    scope_.Clock.Advance(9);
    EXPECT_FALSE(game->IsShardListStale());
    scope_.Clock.Advance(1);
    EXPECT_TRUE(game->IsShardListStale());
    // An answer saved meanwhile keeps it fresh for 1,800 s.
    TOwned<TNOMNode> answer = ParseXml(kAnswer);
    game->SaveLastShards(answer.get());
    scope_.Clock.Advance(1799);
    EXPECT_FALSE(game->IsShardListStale());
    // The limit itself already counts as stale: fresh at 1,799 s, stale at 1,800 s.
    scope_.Clock.Advance(1);
    EXPECT_TRUE(game->IsShardListStale());
    // A request not sent changes nothing.
    TTestGame* refused = Game();
    refused->RefuseShards = true;
    refused->RequestShardsThrottled();
    // The file saved above exists, but this game has not called GetLastShards, so its time is
    // still 0 and not 1.
    EXPECT_EQ(refused->GetLastShardsTime(), 0);
    // Both calls reached RequestShards, even the one inside the ten seconds. The limit therefore
    // lies in IsShardListStale, not in RequestShardsThrottled.
    EXPECT_EQ(game->Calls, (std::vector<std::string>{"RequestShards", "RequestShards"}));
}

TEST_F(GameShardsTest, SelectedShardFromTerritoryOrStore)
{
    TTestGame* game = Game();
    // Territory "eu" names shard 5, while "us" has no shard of its own; the territory steps below
    // depend on that difference.
    game->ClientDesc()->SetPairs({{u"TerritoryId1", u"eu"},
                                  {u"TerritoryShardId1", u"5"},
                                  {u"TerritoryId2", u"us"},
                                  {u"ShowPersesSwitch", u"1"},
                                  {u"SwitchShardWarning", u"0"}},
                                 true);
    TOwned<TNOMNode> answer = ParseXml(kAnswer);
    game->SaveLastShards(answer.get());
    // Nothing selected, nothing stored.
    EXPECT_EQ(game->GetSelectedShardId(), -1);
    EXPECT_EQ(game->GetSelectedShardIdOrZero(), 0);
    EXPECT_EQ(U8(game->GetSelectedShardName()), "Not defined");
    EXPECT_EQ(game->GetSelectedShardInfo().Id, 0);
    // The stored shard, shown with the UI language's name.
    game->SetShardId(3);
    EXPECT_EQ(game->GetSelectedShardId(), 3);
    EXPECT_EQ(U8(game->GetSelectedShardName()), "Alpha EN");
    EXPECT_EQ(game->GetSelectedShardInfo().Load, 40);
    // An id the list does not hold.
    game->SetShardId(77);
    EXPECT_EQ(U8(game->GetSelectedShardName()), "Not defined");
    // The territory's shard wins over the stored one.
    game->SetSelectedTerritory(u"eu", tsPlayer);
    EXPECT_EQ(game->GetSelectedShardId(), 5);
    EXPECT_EQ(U8(game->GetSelectedShardName()), "Beta");
    game->SetSelectedTerritory(u"us", tsPlayer);
    // "us" has no shard id, so the selection stays at 5 from "eu" instead of returning to the
    // stored 77.
    EXPECT_EQ(game->GetSelectedShardId(), 5);

    EXPECT_TRUE(game->ShowPersesSwitch());
    EXPECT_FALSE(game->GetSwitchShardWarning());
    // The GamePageShardSwitch key is not among the pairs set above, and a missing key means no
    // switch.
    EXPECT_FALSE(game->GetGamePageShardSwitch());
}

TEST_F(GameShardsTest, ShardSwitchNeedsTheFlagAnInstalledOrCloudClientAndTheKey)
{
    struct TCase
    {
        const char* Description;
        bool Installed;
        const char16_t* Switch;
        bool Expected;
    };
    // The first two rows pass, one through an installed client and one through a cloud game that
    // is not installed. Each other row breaks a single condition: neither installed nor cloud, a
    // key of "0", a key that is not a number, and server flags of 0 despite both installed and
    // cloud.
    const TCase cases[] = {
        {R"(ServerFlags="128")", true, u"1", true},   {R"(ServerFlags="128" IsCloud="1")", false, u"1", true},
        {R"(ServerFlags="128")", false, u"1", false}, {R"(ServerFlags="128")", true, u"0", false},
        {R"(ServerFlags="128")", true, u"x", false},  {R"(ServerFlags="0" IsCloud="1")", true, u"1", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Description) + " " + U8(c.Switch));
        // A new game for each row keeps flags and pairs of an earlier row from leaking into the
        // next.
        TTestGame* game = games_.Add(kGame);
        qs_test::Load(game, c.Description);
        game->ClientDesc()->SetPairs({{u"GamePageShardSwitch", c.Switch}}, true);
        game->ClientInstalled = c.Installed;
        EXPECT_EQ(game->GetGamePageShardSwitch(), c.Expected);
    }
}

} // namespace
