// The game's languages and client configuration settings, and the player's
// choices sent as platform preferences through a real XML RPC client to the
// local test server.
#include "GameTestSupport.h"
#include "PlatformTestSupport.h"

#include "base/text/Utf.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qs_test::TGameOwner;
using qs_test::TTestGame;
using qs_test::U8;

using qs_test::kNow;
// A game of type 13.
constexpr TGameId kType13Game{42, 13};
using TStrings = std::vector<std::string>;

class GameLanguagesTest : public ::testing::Test
{
protected:
    // The pairs go straight into the client description, without loading a description item. The
    // game only borrows the auth state, which the fixture owns.
    TTestGame* Game(const TKeyValuePairDynArray& pairs)
    {
        TTestGame* game = games_.Add(kType13Game);
        game->ClientDesc()->SetPairs(pairs, true);
        game->AuthState = auth_.get();
        return game;
    }

    qs_test::TGameModelScope scope_{kNow};
    // Stands before games_ so that it outlives the games pointing to it.
    TOwned<TTolvaAuthStateData> auth_ = New<TTolvaAuthStateData>(nullptr);
    TGameOwner games_;
};

// The number in the key ties an id to its name. The order matters to the tests: "de" is the first
// listed language, and neither "ru" nor "it" is offered.
const TKeyValuePairDynArray kThreeLanguages = {
    {u"LanguageId1", u"de"},         {u"LanguageName1", u"Deutsch"}, {u"LanguageId2", u"fr"},
    {u"LanguageName2", u"Français"}, {u"LanguageId3", u"en"},        {u"LanguageName3", u"English"},
};

// A candidate counts only if the game lists it. The order is the stored language, the profile's
// while authorized, the game's default, the UI language and last the first listed one.
TEST_F(GameLanguagesTest, SelectedLanguagePrecedence)
{
    struct TCase
    {
        const char* Name;
        const char16_t* Stored;
        int32_t State;
        const char16_t* Profile;
        const char16_t* Default;
        TI18NLanguage Ui;
        const char* Expected;
        // What the lookup itself recorded. Only a language taken from the profile is written back
        // to the store.
        TStrings Calls;
    };
    // In each row the candidates before the winner are empty, unlisted or, for the profile, not
    // allowed by the state. In the last row the UI language is Russian, which the game lacks, so
    // "de" wins as the first listed.
    const TCase cases[] = {
        {"stored", u"fr", tasAuthorized, u"de", u"en", lEn, "fr", {}},
        {"unlisted stored, profile", u"xx", tasAuthorized, u"de", u"en", lEn, "de", {"SetStoredLanguage de"}},
        {"profile only while authorized", u"", tasCookieSync, u"de", u"fr", lEn, "fr", {}},
        {"unlisted profile, default", u"", tasAuthorized, u"it", u"fr", lEn, "fr", {}},
        {"UI language", u"", tasNone, u"", u"xx", lEn, "en", {}},
        {"first listed", u"", tasNone, u"", u"xx", lRu, "de", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auth_->State = c.State;
        // Replaces the whole list, so no profile of an earlier case remains.
        auth_->ClientProfiles = {{kType13Game, false, false, u"", c.Profile, u""}};
        CurrentI18NLanguage = c.Ui;
        TTestGame* game = Game(kThreeLanguages);
        game->StoredLanguage = c.Stored;
        game->DefaultLanguage = c.Default;
        EXPECT_EQ(U8(game->GetSelectedLanguage()), c.Expected);
        EXPECT_EQ(game->Calls, c.Calls);
        // The UI language is global, so it is put back before the next case and the checks after
        // the loop.
        CurrentI18NLanguage = lEn;
        // The stored value is never cleared.
        EXPECT_EQ(U8(game->StoredLanguage), c.Calls.empty() ? U8(c.Stored) : std::string("de"));
    }
    // Without any listed language nothing is selected, whatever is stored.
    TTestGame* none = Game({});
    none->StoredLanguage = u"de";
    EXPECT_FALSE(none->HasLanguages());
    EXPECT_EQ(U8(none->GetSelectedLanguage()), "");
    EXPECT_EQ(U8(none->GetSelectedLanguageName()), "");
}

TEST_F(GameLanguagesTest, SetSelectedLanguageStoresAndTellsTheProfile)
{
    // Signed out, the choice is still stored and noted in the local profile list, but no
    // preference is requested.
    auth_->State = tasNone;
    TTestGame* game = Game(kThreeLanguages);
    game->SetSelectedLanguage(u"fr");
    EXPECT_EQ(game->Calls, TStrings{"SetStoredLanguage fr"});
    // The list was empty before, so the call has to add an entry for this game.
    ASSERT_EQ(auth_->ClientProfiles.size(), 1u);
    EXPECT_EQ(auth_->ClientProfiles[0].GameId, kType13Game);
    EXPECT_EQ(U8(auth_->ClientProfiles[0].Lang), "fr");
    EXPECT_EQ(U8(game->SelectedLanguage()), "fr");
    EXPECT_EQ(U8(game->GetSelectedLanguageName()), "Français");

    auth_->State = tasAuthorized;
    // Drops the record of the signed-out call, so that the next check sees the authorized one
    // alone.
    game->Calls.clear();
    game->SetSelectedLanguage(u"de");
    // While authorized the platform request goes out first, and the local store follows.
    EXPECT_EQ(game->Calls, (TStrings{"RequestSetPref {undefined pref value}--- de", "SetStoredLanguage de"}));
    EXPECT_EQ(U8(auth_->ClientProfiles[0].Lang), "de");
}

TEST_F(GameLanguagesTest, ClientConfigSettings)
{
    // A setting reads "id;title;rest", and only the first two semicolons split: "hi;High;x;y"
    // leaves "x;y" as the rest. The parameters come from a key of their own with the same number.
    TTestGame* game = Game({{u"ClientConfigSetting_1", u"hi;High;x;y"},
                            {u"ClientConfigSettingParams_1", u"-quality high"},
                            {u"ClientConfigSetting_2", u"solo"},
                            {u"ClientConfigSetting_3", u""},
                            {u"ClientConfigSetting_4", u"lo;Low"},
                            {u"ClientConfigSetting_5", u"beyond;Five"},
                            {u"ClientConfigSettingTitle", u"Quality"},
                            {u"ClientConfigSettingDefault", u"lo"}});
    const TClientConfigSettingDynArray settings = game->GetClientConfigSettings();
    // Settings 1, 2 and 4 remain. The empty third one is skipped without ending the list, and the
    // fifth is beyond the numbers that are read.
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(U8(settings[0].Id), "hi");
    EXPECT_EQ(U8(settings[0].Title), "High");
    EXPECT_EQ(U8(settings[0].Rest), "x;y");
    EXPECT_EQ(U8(settings[0].Params), "-quality high");
    EXPECT_EQ(U8(settings[1].Id), "solo");
    EXPECT_EQ(U8(settings[1].Title), "");
    EXPECT_EQ(U8(settings[1].Rest), "");
    // Index 2 holds setting number 4, because the empty one leaves no gap in the result.
    EXPECT_EQ(U8(settings[2].Title), "Low");
    EXPECT_EQ(U8(settings[2].Rest), "");
    EXPECT_EQ(U8(game->GetClientConfigSettingTitle()), "Quality");

    // The default until a choice is written.
    EXPECT_EQ(U8(game->GetClientConfigSettingSelectedId()), "lo");
    EXPECT_EQ(U8(game->GetClientConfigSettingName()), "Low");
    const int32_t revision = game->ClientDesc()->Revision();
    game->SetClientConfigSettingSelectedId(u"hi");
    // The choice is kept in the client description, so a change raises its revision by one.
    // Writing the same id again, as below, must not.
    EXPECT_EQ(game->ClientDesc()->Revision(), revision + 1);
    EXPECT_EQ(U8(game->GetClientConfigSettingName()), "High");
    game->SetClientConfigSettingSelectedId(u"hi");
    EXPECT_EQ(game->ClientDesc()->Revision(), revision + 1);
    game->SetClientConfigSettingSelectedId(u"gone");
    // An unknown id gives no name. It does not fall back to the default "lo".
    EXPECT_EQ(U8(game->GetClientConfigSettingName()), "");
}

// Counts the answers of SetPref.
class TPrefAnswers : public TObject
{
    QS_CLASS(TPrefAnswers, TObject)

    void SetPref(int32_t, int32_t) { ++Count; }
    // Only grows. Send compares it with the value from before its own request.
    int Count = 0;
};

class GamePrefRequestTest : public qs_test::TPlatformFixture
{
protected:
    // The base set-up runs first because the ad store takes ini_ from it. The client comes after
    // the config, rules and ad store it is given, and the game is connected last.
    void SetUp() override
    {
        TPlatformFixture::SetUp();
        config_ = New<qs_test::TTestTolvaConfig>(0, 1);
        rules_ = MakeRules(config_.get(), 0);
        ad_ = New<qs_test::TTestAdStore>(ini_.get());
        client_ = New<TTolvaClient>(config_.get(), rules_.get(), ad_.get());
        // Without this handler Send could not tell that the server has answered.
        client_->OnSetPref = TTolvaSetPrefEvent(answers_.get(), &TPrefAnswers::SetPref);
        game_ = games_.Add(kType13Game);
        game_->ClientDesc()->SetPairs({{u"TerritoryId1", u"eu"}, {u"LanguageId1", u"fr"}}, true);
        game_->AuthState = client_->AuthState.get();
        game_->Client = client_.get();
    }
    // Undoes SetUp in reverse: the client goes before the objects it was built with, and the base
    // class comes last.
    void TearDown() override
    {
        client_.reset();
        ad_.reset();
        rules_.reset();
        config_.reset();
        TPlatformFixture::TearDown();
    }
    // Sends the choice with the session key the server records it under and
    // waits for the answer.
    void Send(const RawByteString& key, const std::function<void()>& choice)
    {
        // Has to be set before the choice is made, since the request is later looked up in the
        // server's record by this key.
        client_->AuthState->SessionToken = key;
        const int before = answers_->Count;
        choice();
        // Keeps the client running until the count passes the earlier value, so a test may read
        // the server's record right after Send.
        EXPECT_TRUE(qs_test::PumpClient(client_.get(), [&] { return answers_->Count > before; }));
    }
    // The attributes of the recorded SetPref request with the key.
    static std::string Request(const std::string& key)
    {
        const std::string log = qs_test::ServerRequests(key);
        const size_t start = log.find("<SetPref");
        return start == std::string::npos ? std::string() : log.substr(start, log.find('>', start) - start);
    }

    TGameOwner games_;
    TOwned<qs_test::TTestTolvaConfig> config_;
    TOwned<TRewriteUrls> rules_;
    TOwned<qs_test::TTestAdStore> ad_;
    TOwned<TTolvaClient> client_;
    TOwned<TPrefAnswers> answers_ = New<TPrefAnswers>();
    TTestGame* game_ = nullptr;
};

TEST_F(GamePrefRequestTest, PlayersChoicesReachThePlatformOnlyWhileAuthorized)
{
    client_->AuthState->State = tasAuthorized;
    // A key per choice keeps the two requests apart in the server's record.
    Send("games-territory-pref", [&] { game_->SetSelectedTerritory(u"eu", tsPlayer); });
    const std::string territory = Request("games-territory-pref");
    EXPECT_NE(territory.find(R"(Territory="eu")"), std::string::npos) << territory;
    // Only the changed preference may be sent, so a territory choice must not carry a language
    // along. The language request below is checked the other way round.
    EXPECT_EQ(territory.find("Lang="), std::string::npos) << territory;
    // 42 is the number of kType13Game, without its type.
    EXPECT_NE(territory.find(R"(ProjectId="42")"), std::string::npos) << territory;

    Send("games-language-pref", [&] { game_->SetSelectedLanguage(u"fr"); });
    const std::string language = Request("games-language-pref");
    EXPECT_NE(language.find(R"(Lang="fr")"), std::string::npos) << language;
    EXPECT_EQ(language.find("Territory="), std::string::npos) << language;

    // Signed out: the profile changes, nothing is sent.
    client_->AuthState->State = tasNone;
    game_->Calls.clear();
    game_->SetSelectedLanguage(u"fr");
    game_->SetSelectedTerritory(u"eu", tsPlayer);
    EXPECT_EQ(game_->Calls, (TStrings{"SetStoredLanguage fr", "SetStoredRegion eu"}));
    // Send is not used here, as there is no answer to wait for. That no call is under way shows
    // that nothing was sent.
    EXPECT_FALSE(client_->AnyMethodInCall(true));
}

} // namespace
