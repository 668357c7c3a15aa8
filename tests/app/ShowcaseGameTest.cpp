// The games controller and the showcase game in a launcher application:
// descriptions fetched from the local server's platform block over HTTPS
// (the [RewriteUrls] rules map the API and click-tracking hosts there), the
// XML RPC client of the login services logging in through its own calls,
// the per-game keys of main.ini on disk, game logins and the click pixel.
#include "AppFixture.h"
#include "GameTestSupport.h"

#include "app/MainHttpServiceUtil.h"

#include "base/core/Exceptions.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "bridges/BridgeHooks.h"
#include "games/GameAttributeTables.h"
#include "games/GameLogin.h"
#include "games/GameServices.h"
#include "games/GameUiHooks.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "net/cache/HttpFileCache.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/PlatformSettings.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "texts/I18N.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/text/Label.h"

#include <cctype>
#include <map>

#include <unistd.h>

using namespace qs_test;

namespace {

// What the game's hooks and the login client's answers bring.
class TGameRecorder : public TObject
{
    QS_CLASS(TGameRecorder, TObject)

    void Navigate(const UnicodeString& url) { Navigated.push_back(U8(url)); }
    // Notes the start flag only; "pers 1" is what the login test expects when a successful login
    // has to choose a character first.
    void PersSelect(TBaseGame*, bool start, const TAutoAuthData&)
    {
        Calls.push_back(start ? "pers 1" : "pers 0");
    }
    // The two trailing flags are not recorded, so a test cannot tell calls apart by them. The last
    // digit is the delayed flag.
    void WebForm(TBaseGame*, const UnicodeString& url, const UnicodeString& caption, bool delayed, bool, bool)
    {
        Calls.push_back("web '" + U8(url) + "' '" + U8(caption) + "' " + (delayed ? "1" : "0"));
    }
    void Terms(TForm*, TBaseGame*, const UnicodeString& clientId, int32_t action)
    {
        Calls.push_back("terms " + U8(clientId) + " " + std::to_string(action));
    }
    // The login controller's part: the user record is taken, the cookie
    // chain goes on.
    void UserInfo(const UnicodeString&, int32_t, TOwned<TTolvaUserInfo>& info, TNOMNode*)
    {
        // The record is handed over before the portal request, so the client already knows its
        // user while the cookie chain runs. Without the request the login would stop here and
        // LogIn would wait in vain.
        Client->SetUserInfo(std::move(info));
        Client->RequestPortal(Client->GetSdcUrl(), false);
    }
    void GameLogin(int32_t status, int32_t errorCode, const TGameId& gameId, TAutoAuthData& data,
                   int32_t http)
    {
        // Counted for unknown games too, as the tests wait for this number. The answer is
        // processed within the same call, so its results are in place once the pump sees the new
        // count.
        ++LoginAnswers;
        // FindGame looks up without creating, so an answer for an unknown game leaves the game
        // list as it was.
        if (TGame* game = GamesController()->Games()->FindGame(gameId)) {
            try {
                game->ProcessLoginAnswer(status, errorCode, data, http);
            } catch (const Exception& e) {
                // The exception becomes a recorded call instead of passing through the client's
                // callback; a test that compares Calls then shows its text.
                Calls.push_back(std::string("raised ") + e.what());
            }
        }
    }

    // Start sets this before it connects the events, because UserInfo uses it unchecked.
    TTolvaClient* Client = nullptr;
    int32_t LoginAnswers = 0;
    std::vector<std::string> Navigated;
    std::vector<std::string> Calls;
};

// Start brings up the application and connects the recorder, Game creates or finds a game, and
// LogIn goes through the real cookie chain. Nothing arrives by itself: the tests turn the HTTP
// service and the description cache with PumpDescriptions, and the login client with PumpClient.
class ShowcaseGameTest : public AppFixture
{
protected:
    std::string LeadingRewriteRules() override
    {
        // Two from=to rules, one a line. The first covers just the description path of the API
        // host, so it leaves the other calls to that host alone; the second takes the whole
        // click-tracking host.
        return "https://" + U8(GlobalConfig->TolvaConfig()->GetApiHost()) +
               "/quarrow/meta_xml/=" + TestServer().Https("/api/quarrow/meta_xml/") + "\nhttps://" +
               U8(UnicodeString(kClickTrackingHost)) + "/=" + TestServer().Https("/click/") + "\n";
    }

    void SetUp() override
    {
        AppFixture::SetUp();
        InitGameAttributeTables();
        // Part of login keys and session tokens, so that the requests of this test can be told
        // from others in the server's log.
        unique_ = UniqueHoldId("sg");
    }

    void TearDown() override
    {
        // The hooks point into recorder_, so they are cleared before the application shuts down.
        // The attribute tables are freed last, once the application and its games are gone.
        GameUiHooks() = TGameUiHooks();
        AppFixture::TearDown();
        FreeGameAttributeTables();
    }

    // The application with its services; the hooks and the client's
    // answers go to the recorder.
    void Start(const char16_t* debugMode = nullptr)
    {
        // The order matters: the configuration is there after StartApplication, the debug mode is
        // set before the services start, and the login client can be fetched only after
        // StartServices. A second Start in the same test replaces the recorder and connects
        // everything again.
        StartApplication();
        if (debugMode)
            GlobalConfig->SetDebugMode(debugMode);
        StartServices();
        client_ = app_->LoginServices()->Client();
        recorder_ = New<TGameRecorder>();
        recorder_->Client = client_;
        client_->OnUserInfo = TTolvaUserInfoEvent(recorder_.get(), &TGameRecorder::UserInfo);
        client_->OnGameLogin = TTolvaGameLoginEvent(recorder_.get(), &TGameRecorder::GameLogin);
        GameServices().NavigateMain =
            TMethodPtr<void(const UnicodeString&)>(recorder_.get(), &TGameRecorder::Navigate);
        TGameUiHooks& hooks = GameUiHooks();
        hooks.OpenPersSelectForm =
            decltype(hooks.OpenPersSelectForm)(recorder_.get(), &TGameRecorder::PersSelect);
        hooks.ShowGameWebForm = decltype(hooks.ShowGameWebForm)(recorder_.get(), &TGameRecorder::WebForm);
        hooks.ShowGameTermsForm = decltype(hooks.ShowGameTermsForm)(recorder_.get(), &TGameRecorder::Terms);
    }

    // Auth with the mc key, then the cookie chain, to state 4.
    void LogIn(const std::string& key)
    {
        // Starts from tasNone even if a user is logged in, so that a second login in the same
        // application is a real one and the wait below is not met by the old state.
        client_->AuthState->Reset(tasNone, 0, 0, 0);
        client_->RequestAuth(Utf8ToStr("chain-" + key), u"");
        // An ASSERT in a helper leaves only the helper. The test itself goes on after a failed
        // login, with the failure noted.
        ASSERT_TRUE(PumpClient(client_, [&] { return client_->AuthState->State == tasAuthorized; }));
    }

    TShowcaseGame* Game(const TGameId& id)
    {
        // GetGame creates the game if it may, and a new game asks for its description at once. The
        // result is null if no game is created or if it has another type.
        return dynamic_cast<TShowcaseGame*>(GamesController()->GetGame(id));
    }

    // Runs the HTTP service and delivers the description cache's changes
    // until the condition holds.
    void PumpDescriptions(const std::function<bool()>& condition)
    {
        THttpFileCache* cache = app_->GameDescriptionCache();
        EXPECT_TRUE(PumpUntil(app_->HttpService(), [&] {
            // The cache's timer is called by hand on each turn, because a finished download
            // reaches the game only through it. The log is read for the message if the condition
            // is not met.
            cache->OnTimer(nullptr);
            return condition();
        })) << ReadWholeFile(ConfigDir() + "main.log");
    }

    // Loads the attribute text as the game's description from memory.
    static void Describe(TShowcaseGame* game, const std::string& attributes, int64_t cacheTime = 0)
    {
        // The text goes into the XML as it is, so callers have to escape it themselves, for
        // example "&amp;" for an '&' in a URL.
        const std::string xml = "<Game><GameItem " + attributes + "/></Game>";
        TOwned<TMemoryStream> stream = New<TMemoryStream>();
        stream->WriteBuffer(xml.data(), static_cast<int32_t>(xml.size()));
        // Writing leaves the position at the end; without going back the game would read an empty
        // document.
        stream->SetPosition(0);
        game->ReloadFromXml(stream.get(), 200, cacheTime);
    }

    // The requests for the game's description that carry the text.
    static int MetaRequests(const std::string& id, const std::string& text)
    {
        const std::string log = ServerRequestsWith("meta_xml/?id=" + id);
        int count = 0;
        // Counts occurrences of the text, not requests, so it should be a text that stands once in
        // each request, such as a header.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // main.ini as written to disk, as "[Section] key=value" lines (the file
    // is UTF-16LE; these keys and values are ASCII).
    static std::vector<std::string> IniOnDisk()
    {
        // Pending changes are written out first; otherwise the file could still show the state
        // before the last setter.
        GlobalConfig->IniFile()->UpdateFile();
        std::vector<std::string> lines;
        std::string section, line;
        // The added line break closes a last line that has none, which would otherwise be lost.
        for (char c : ReadWholeFile(ConfigDir() + "main.ini") + "\n") {
            // In UTF-16LE an ASCII character is its byte followed by a zero byte, so dropping the
            // zeros leaves plain text: 61 00 62 00 becomes "ab".
            if (c == '\0' || c == '\r')
                continue;
            if (c != '\n') {
                line += c;
                continue;
            }
            // A section header is kept with its brackets and put before each of its keys, so
            // "0.404=3" under [GameShards] becomes "[GameShards] 0.404=3".
            if (line.rfind("[", 0) == 0)
                section = line;
            else if (!line.empty())
                lines.push_back(section + " " + line);
            line.clear();
        }
        return lines;
    }
    static bool HasLine(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Matches a part of a line, where HasLine needs the whole one; this suits checks that a key is
    // gone whatever its value was.
    static bool HasLineWith(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Waits until the description download of the game has ended and its
    // notification was delivered.
    void WaitDelivered(const TGameId& id)
    {
        THttpFileCache* cache = app_->GameDescriptionCache();
        // The false asks for an existing entry only, so a game that requested nothing fails at the
        // assertion and does not get a new entry here.
        TCacheFileDesc* item = cache->GetFileDesc(GetGameMetaXmlUrl(id), false);
        ASSERT_NE(item, nullptr);
        // Both counts are needed: the download of this entry has to be over, and no notification
        // may still wait in the cache's queue.
        PumpDescriptions([&] { return cache->PendingCount(item) == 0 && cache->QueuedCount() == 0; });
    }

    std::string unique_;
    TTolvaClient* client_ = nullptr;
    // Owns the object to which the client's events and the hooks are bound, so it must live as
    // long as they can be called.
    TOwned<TGameRecorder> recorder_;
};

// ---- controller ----

TEST_F(ShowcaseGameTest, GetGameCreatesOnlyShowcaseTypesOnceAndLookupsNeverCreate)
{
    Start();
    TGamesController* games = GamesController();
    ASSERT_NE(games, nullptr);
    // Neither the empty id nor type 5 makes a game, while types 0 and 13 do below. The second
    // number of the id is the type, and it is written first: {404, 0} reads "0.404".
    EXPECT_EQ(games->GetGame(TGameId{0, 0}), nullptr);
    EXPECT_EQ(games->GetGame(TGameId{77, 5}), nullptr);
    EXPECT_EQ(games->AllGames()->Count(), 0);

    // Statistics never create games.
    EXPECT_EQ(DescribeGameHook(TGameId{404, 0}), u"");
    EXPECT_EQ(games->AllGames()->Count(), 0);

    // The change counter goes up by one for the new game; asking for the same id again must return
    // the same object.
    const int32_t counter = games->ChangeCounter();
    TShowcaseGame* game = Game(TGameId{404, 0});
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(games->ChangeCounter(), counter + 1);
    EXPECT_EQ(Game(TGameId{404, 0}), game);
    EXPECT_NE(Game(TGameId{404, 13}), nullptr);
    EXPECT_EQ(games->AllGames()->Count(), 2);
    EXPECT_EQ(games->Games()->Count(), 2);
    // The creation asked for the description: the server answers 404.
    EXPECT_TRUE(game->IsDescriptionPending());
    PumpDescriptions([&] { return !game->IsDescriptionPending(); });
    // A 404 ends the waiting but does not mark the game for another request after a login, unlike
    // the refusal in the test for game 42.
    EXPECT_FALSE(game->NeedRequestOnUserAuthorized());
    EXPECT_EQ(DescribeGameHook(TGameId{404, 0}), u"TShowcaseGame." + game->GetTitle());

    try {
        // With false a second game of the same id is an error. With true, below, the same call
        // passes quietly and the count stays 2.
        games->AllGames()->Add(game, false);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Game Id duplication in TGameList.Add 0.404");
    }
    games->AllGames()->Add(game, true);
    EXPECT_EQ(games->AllGames()->Count(), 2);
}

TEST_F(ShowcaseGameTest, FindGameByUrlMatchesPagesTheirParametersAndTheDefaultPage)
{
    Start();
    TGamesController* games = GamesController();
    TShowcaseGame* game = Game(TGameId{404, 0});
    TShowcaseGame* other = Game(TGameId{405, 0});
    // Both games share the page path and differ in p alone, so a lookup has to compare the page's
    // own parameters as well as the id.
    Describe(game, "Title=\"A\" GamePageUrl=\"https://store.orvel.invalid/g/a?p=1\"");
    Describe(other, "Title=\"B\" GamePageUrl=\"https://store.orvel.invalid/g/a?p=2\"");
    const std::string def = U8(games->GetDefaultGamePageUrl());
    EXPECT_EQ(def, "https://" + U8(GlobalConfig->TolvaConfig()->GetStoreHost()) + "/quarrow/game/");

    // The page's parameters must all be there, in any order and among others. "?id=0.404" finds
    // nothing because p=1 is missing, and "p=1&id=0.405" finds nothing because game 0.405 needs
    // p=2. On the default page the id alone decides, and "404" without a type means type 0.
    const std::pair<std::string, TGame*> cases[] = {
        {"https://store.orvel.invalid/g/a?p=1&id=0.404", game},
        {"https://store.orvel.invalid/g/a?x=9&id=0.404&p=1#top", game},
        {"https://store.orvel.invalid/g/a?id=0.405&p=2", other},
        {"https://store.orvel.invalid/g/a?id=0.404", nullptr},
        {"https://store.orvel.invalid/g/a?p=1&id=0.405", nullptr},
        {def + "?id=0.404", game},
        {def + "?x=1&id=404", game},
        {def + "?id=0.999", nullptr},
        {"https://store.orvel.invalid/other?id=0.404", nullptr},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(games->FindGameByUrl(Utf8ToStr(url)), expected) << url;
    EXPECT_EQ(games->Games()->FindGame(TGameId{999, 0}), nullptr) << "the lookup created no game";

    // A reload with a new page is found by the next lookup.
    Describe(game, "Title=\"A\" GamePageUrl=\"https://store.orvel.invalid/g/new\"");
    EXPECT_EQ(games->FindGameByUrl(u"https://store.orvel.invalid/g/new?id=0.404"), game);
    // The old address must stop working too, so a page remembered from the earlier description may
    // not be used after a reload.
    EXPECT_EQ(games->FindGameByUrl(u"https://store.orvel.invalid/g/a?p=1&id=0.404"), nullptr);
}

// ---- descriptions ----

TEST_F(ShowcaseGameTest, RefusedDescriptionIsAskedAgainOncePerAuthorizedUser)
{
    Start();
    // Asked for while nobody is logged in, and refused. The game notes this and waits for a login
    // instead of asking again on its own.
    TShowcaseGame* game = Game(TGameId{42, 0});
    EXPECT_TRUE(game->IsDescriptionPending());
    PumpDescriptions([&] { return game->AnswerTime() != 0; });
    EXPECT_TRUE(game->NeedRequestOnUserAuthorized());
    EXPECT_EQ(CountLogLines("TShowcaseGame ReloadFromXml NeedRequestOnUserAuthorized 0.42"), 1);
    EXPECT_FALSE(game->IsDescriptionPending()) << "nobody is logged in";

    // The clock stands still: A's answer has the cache time of the refusal
    // and is applied all the same (another LocalTag).
    const std::string userA = unique_ + "a";
    LogIn(userA);
    EXPECT_TRUE(game->IsDescriptionPending()) << "asked again for user A";
    // The request remembers for whom it was made: user A's login brings uid 42, and user B's key,
    // ending in "-userb", brings uid 77.
    EXPECT_EQ(game->RequestUid(), u"42");
    PumpDescriptions([&] { return game->AnswerTime() != 0; });
    EXPECT_EQ(U8(game->Title()), "Game for mc-" + userA);
    EXPECT_EQ(game->LoadedUid(), u"42");
    EXPECT_EQ(game->GetGamePageUrl(), Utf8ToStr("https://store.orvel.invalid/g/mc-" + userA + "?a=1"));
    // The login headers were on the wire.
    EXPECT_EQ(MetaRequests("0.42", "Cookie: mc=mc-" + userA + ";"), 1);
    // Equal counts show that the token goes along with the login cookie, and on the next line that
    // every GET for this game, logged in or not, has the Sec-Downloader header.
    EXPECT_EQ(MetaRequests("0.42", "X-JWTCSRFToken: csrf-1"), MetaRequests("0.42", "Cookie: mc=mc-"));
    EXPECT_EQ(MetaRequests("0.42", "Sec-Downloader: "), MetaRequests("0.42", "GET "));

    // Not again for A.
    EXPECT_FALSE(game->IsDescriptionPending());
    EXPECT_EQ(MetaRequests("0.42", "Cookie: mc=mc-" + userA + ";"), 1);

    // Once more for user B (a refusal for A marks the game again).
    game->ReloadFromXml(nullptr, 403, 0);
    const std::string userB = unique_ + "-userb";
    LogIn(userB);
    EXPECT_TRUE(game->IsDescriptionPending());
    EXPECT_EQ(game->RequestUid(), u"77");
    PumpDescriptions([&] { return game->AnswerTime() != 0; });
    EXPECT_EQ(U8(game->Title()), "Game for mc-" + userB);
    EXPECT_FALSE(game->IsDescriptionPending());
    EXPECT_EQ(MetaRequests("0.42", "Cookie: mc=mc-" + userB + ";"), 1);
    THttpFileCache* cache = app_->GameDescriptionCache();
    // The cache entry carries the uid of the user it was fetched for; the next test relies on this
    // to tell one user's description from another's.
    EXPECT_EQ(cache->GetFileDesc(GetGameMetaXmlUrl(TGameId{42, 0}), false)->LocalTag, u"77");
}

TEST_F(ShowcaseGameTest, CachedDescriptionOfOneUserIsNotAppliedForAnotherAtStartUp)
{
    // The first run only fills the cache with the description for uid 42; the two runs below start
    // from that stored entry.
    Start();
    LogIn(unique_);
    TShowcaseGame* game = Game(TGameId{42, 0});
    PumpDescriptions([&] { return game->AnswerTime() != 0; });
    ASSERT_EQ(U8(game->Title()), "Game for mc-" + unique_);
    StopApplication();

    struct TCase
    {
        const char16_t* Uid;
        bool Applied;
    };
    // The foreign user comes first and must get nothing from the cache. That the rightful user
    // still gets the description afterwards shows that the entry survived the refusal to apply it.
    for (const TCase& c : {TCase{u"77", false}, TCase{u"42", true}}) {
        SCOPED_TRACE(U8(c.Uid));
        Start();
        // The user is set by hand and without a network login, and before Game is called, because
        // creating the game is what loads the cached description. Nothing is pumped, so what the
        // game shows can come from the cache alone.
        client_->SetUserInfo(New<TTolvaUserInfo>(GlobalConfig->TolvaConfig()));
        client_->UserInfo->Uid = c.Uid;
        client_->AuthState->State = tasAuthorized;
        game = Game(TGameId{42, 0});
        EXPECT_EQ(game->LoadedCacheTime() != 0, c.Applied);
        EXPECT_EQ(U8(game->Title()) == "Game for mc-" + unique_, c.Applied);
        StopApplication();
    }
}

TEST_F(ShowcaseGameTest, AnswersOfEveryKindEndThePendingStateAndBadDocumentsKeepTheDescription)
{
    Start(u"1");
    // Held until released: pending whatever comes.
    const int32_t heldId = 100000 + static_cast<int32_t>(::getpid() % 800000);
    TShowcaseGame* held = Game(TGameId{heldId, 0});
    EXPECT_TRUE(held->IsDescriptionPending());
    PumpUntil(app_->HttpService(), [] { return true; });
    EXPECT_TRUE(held->IsDescriptionPending());
    // The name has to be "meta-" and the game's id; until it is released the server keeps the
    // answer back and the game stays pending.
    ReleaseHeld("meta-" + std::to_string(heldId));
    PumpDescriptions([&] { return !held->IsDescriptionPending(); });
    EXPECT_TRUE(held->NeedRequestOnUserAuthorized()) << "<Game/> without item";
    EXPECT_EQ(CountLogLines("TShowcaseGame Empty game-xml received, 0." + std::to_string(heldId) +
                            " is not available for me"),
              1);

    struct TCase
    {
        int32_t Id;
        const char* Line;
        bool Marked;
    };
    // An error status, a document that cannot be used, a wrong tag and an empty game. Only the
    // empty one counts as "not available for me" and marks the game for a new request after a
    // login.
    const TCase cases[] = {
        {404, nullptr, false},
        {43, "TShowcaseGame HttpCode=200 ", false},
        {44, "TShowcaseGame Invalid xml biggame tag", false},
        {45, "TShowcaseGame Empty game-xml received, 0.45 is not available for me", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        TShowcaseGame* game = Game(TGameId{c.Id, 0});
        EXPECT_TRUE(game->IsDescriptionPending());
        // Given while the download is still under way, so that the bad answer meets a game that
        // already has a description. The title must still be "Before" afterwards.
        Describe(game, "Title=\"Before\"");
        // Waits for the cache and not for the game's pending state, because the description from
        // memory has already given the game an answer.
        WaitDelivered(TGameId{c.Id, 0});
        EXPECT_EQ(game->NeedRequestOnUserAuthorized(), c.Marked);
        EXPECT_EQ(game->Title(), u"Before");
        if (c.Line) {
            EXPECT_EQ(CountLogLines(c.Line), 1);
        }
    }

    // The same cache time is applied once.
    TShowcaseGame* game = Game(TGameId{404, 0});
    TCacheFileDesc* item =
        app_->GameDescriptionCache()->GetFileDesc(GetGameMetaXmlUrl(TGameId{404, 0}), false);
    ASSERT_NE(item, nullptr);
    // The change counter shows whether a load was applied: time 1234 counts once, the same time
    // again changes nothing, and 1235 counts a second time.
    item->CacheTime = 1234;
    const int32_t counter = GamesController()->ChangeCounter();
    game->LoadDescriptionFromCache(item);
    EXPECT_EQ(GamesController()->ChangeCounter(), counter + 1);
    game->LoadDescriptionFromCache(item);
    EXPECT_EQ(GamesController()->ChangeCounter(), counter + 1);
    item->CacheTime += 1;
    game->LoadDescriptionFromCache(item);
    EXPECT_EQ(GamesController()->ChangeCounter(), counter + 2);
}

// ---- choices, URLs, genres ----

TEST_F(ShowcaseGameTest, ChoicesLandInTheirSectionsAndDefaultsDelete)
{
    Start();
    TShowcaseGame* game = Game(TGameId{404, 0});
    // Each choice has its own section, and the last two add a suffix to the game's id in the key.
    // No user is logged in here, and the selected character is then stored under "*".
    game->SetStoredShardId(3);
    game->SetStoredRegion(u"eu");
    game->SetStoredLanguage(u"de");
    game->SetCloudDisabled(true);
    game->SetSelectedPersId(u"p7");
    std::vector<std::string> ini = IniOnDisk();
    for (const char* expected : {"[GameShards] 0.404=3", "[GameRegion] 0.404=eu", "[GameLanguages] 0.404=de",
                                 "[GameSettings] 0.404_cld=1", "[GamePersIds] 0.404_sel_*=p7"})
        EXPECT_TRUE(HasLine(ini, expected)) << expected;
    EXPECT_EQ(game->GetStoredShardId(), 3);
    EXPECT_TRUE(game->IsCloudDisabled());
    EXPECT_EQ(game->GetSelectedPersId(), u"p7");

    // Setting the default value removes the key and does not write the default: -1 for the shard,
    // an empty text for the others and false for the cloud switch.
    game->SetStoredShardId(-1);
    game->SetStoredRegion(u"");
    game->SetStoredLanguage(u"");
    game->SetCloudDisabled(false);
    game->SetSelectedPersId(u"");
    ini = IniOnDisk();
    // The leading space is the one IniOnDisk puts between section and key, so the search starts at
    // the beginning of a key.
    for (const char* gone : {" 0.404=", " 0.404_cld", " 0.404_sel_"})
        EXPECT_FALSE(HasLineWith(ini, gone)) << gone;
}

TEST_F(ShowcaseGameTest, CharacterListsArePerUserAndFreshForAnHour)
{
    Start();
    TShowcaseGame* game = Game(TGameId{404, 0});
    // The lists are kept per user id, so a user has to be in place before one is stored.
    client_->SetUserInfo(New<TTolvaUserInfo>(GlobalConfig->TolvaConfig()));
    client_->UserInfo->Uid = u"42";
    EXPECT_FALSE(game->IsPersListFresh());
    game->SetPersList({{u"1", u"Hero"}, {u"2", u"Mage"}});
    game->SetSelectedPersId(u"2");
    EXPECT_EQ(game->GetSelectedPersTitle(), u"Mage");
    // The clock is in milliseconds: 3599000 is one second short of the hour and still fresh, while
    // at 3600000, exactly one hour, the list is already too old.
    ClockAt(3599000);
    EXPECT_TRUE(game->IsPersListFresh());
    ClockAt(3600000);
    EXPECT_FALSE(game->IsPersListFresh());

    // Stored for user 77 while 42 is still the current one. After the change of user the game must
    // show the new list, and the selection "2" made by user 42 must not give a title any more.
    GlobalConfig->SetGamePersList(TGameId{404, 0}, u"77", {{u"9", u"Other"}});
    client_->UserInfo->Uid = u"77";
    EXPECT_EQ(game->GetPersList(), (TPersInfoDynArray{{u"9", u"Other"}}));
    EXPECT_EQ(game->GetSelectedPersTitle(), u"");
}

TEST_F(ShowcaseGameTest, PageAndNavigateUrlsAndGenres)
{
    Start();
    client_->SetUserInfo(New<TTolvaUserInfo>(GlobalConfig->TolvaConfig()));
    client_->UserInfo->Uid = u"42";
    TShowcaseGame* game = Game(TGameId{404, 0});
    const std::string def = U8(GamesController()->GetDefaultGamePageUrl());
    // Without a page of its own the game gives no page address, while the address to open falls
    // back to the default page with the game's and the user's ids.
    EXPECT_EQ(game->GetGamePageUrlWithId(), u"");
    EXPECT_EQ(game->GetNavigateUrl(), game->DecorateUrl(Utf8ToStr(def + "?id=0.404&mcid=42")));

    // The id is added behind the existing parameters but before the '#' part, and a page that
    // already has an id parameter keeps its own.
    const std::pair<const char*, const char*> pages[] = {
        {"https://s.invalid/g", "https://s.invalid/g?id=0.404"},
        {"https://s.invalid/g?x=1#f", "https://s.invalid/g?x=1&id=0.404#f"},
        {"https://s.invalid/g?id=7", "https://s.invalid/g?id=7"},
    };
    for (const auto& [page, withId] : pages) {
        Describe(game, std::string("GamePageUrl=\"") + page + "\"");
        EXPECT_EQ(U8(game->GetGamePageUrlWithId()), withId) << page;
    }
    Describe(game, "GamePageUrl=\"https://s.invalid/g?mcid=old&amp;x=1\"");
    // A stale mcid is replaced where it stands and the game's id goes to the end. The comparison
    // runs through DecorateUrl as well, since GetNavigateUrl adds the same decoration.
    EXPECT_EQ(game->GetNavigateUrl(), game->DecorateUrl(u"https://s.invalid/g?mcid=42&x=1&id=0.404"));

    Describe(game, "Genre=\"rpg,action\"");
    // The genre names are translated one by one through their text ids, 202 and 208, and joined in
    // the order of the attribute.
    EXPECT_EQ(game->GetGenresText(),
              GetI18NString(static_cast<TI18N>(202)) + u", " + GetI18NString(static_cast<TI18N>(208)));
}

// ---- game login and play ----

TEST_F(ShowcaseGameTest, GameLoginSendsTheChoicesAndItsAnswerLeadsOn)
{
    Start();
    TShowcaseGame* game = Game(TGameId{404, 0});
    game->SetStoredShardId(3);
    // The token is unique, so it finds exactly this login among the requests the server has
    // logged.
    client_->AuthState->SessionToken = "sk-" + unique_;
    game->RequestGameLogin(laPlay);
    EXPECT_EQ(PendingLoginAction, laPlay);
    EXPECT_NE(PendingLoginTime, 0);
    ASSERT_TRUE(PumpClient(client_, [&] { return recorder_->LoginAnswers == 1; }));
    const std::string sent = ServerRequestsWith("SessionKey=\"sk-" + unique_ + "\"");
    EXPECT_NE(sent.find("ShardId=\"3\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("Dry=\"1\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("hint=Login"), std::string::npos) << sent;
    std::string attribution = U8(game->GetAttributionQuery());
    ASSERT_FALSE(attribution.empty());
    // The query stands in an XML attribute, so "a=1&b=2" is sent as "a=1&amp;b=2". The search goes
    // on behind the '&' just handled; otherwise it would find the same one for ever.
    for (size_t at = attribution.find('&'); at != std::string::npos; at = attribution.find('&', at + 1))
        attribution.insert(at + 1, "amp;");
    EXPECT_NE(sent.find("FirstLink=\"" + attribution + "\""), std::string::npos) << sent;
    // The answer clears the time of the pending login, which was checked to be set after the
    // request above.
    EXPECT_EQ(PendingLoginTime, 0);
    ASSERT_EQ(recorder_->Navigated.size(), 1u);
    // This game asks for no character yet, so the successful login leads straight to the cloud
    // page.
    EXPECT_EQ(recorder_->Navigated[0],
              U8(game->DecorateUrl(GlobalConfig->GetCloudLaunchUrl() + u"?game_id=0.404")));
    EXPECT_EQ(recorder_->Navigated[0].rfind("https://cloud.", 0), 0u) << recorder_->Navigated[0];

    // Success for a game that asks for a character.
    Describe(game, "ServerFlags=\"262144\" RegistrationKind=\"1\" RegisterWebFormUrl=\"https://r.invalid/\"");
    struct TCase
    {
        const char* Key; // the session key picks the answer
        const char* Call;
    };
    const TCase cases[] = {
        {"ok", "pers 1"},
        {"err-447", "web '' '' 1"},
        {"err-794", "terms lk-terms 2"},
        {"err-799", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key);
        recorder_->Calls.clear();
        // The wait is for one answer more than before, as the recorder's counter runs on through
        // the whole test.
        const int32_t answers = recorder_->LoginAnswers;
        client_->AuthState->SessionToken = c.Key;
        game->RequestGameLogin(laPlay);
        ASSERT_TRUE(PumpClient(client_, [&] { return recorder_->LoginAnswers == answers + 1; }));
        // A null Call means that no hook may be called at all, so the recorded list must be empty
        // and not just lack a certain entry.
        EXPECT_EQ(recorder_->Calls, c.Call ? std::vector<std::string>{c.Call} : std::vector<std::string>{});
    }
    // Still the one navigation from the first login: with a character to choose, even the
    // successful answer opens the form and not the cloud page.
    EXPECT_EQ(recorder_->Navigated.size(), 1u);

    // A kind that ShowLoginError declines shows the "Login error" box.
    PendingLoginAction = laPlay;
    // Called directly, without a server answer, to reach the branch for kinds that have no form of
    // their own.
    game->ContinueAfterLogin(lakShardChoice, TAutoAuthData());
    auto* box = dynamic_cast<TOkForm*>(Application->GetModalForm());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->MessageCaption, GetI18NString(iAuthError));
    ASSERT_NE(box->TextLabel, nullptr);
    EXPECT_EQ(box->TextLabel->GetText(), GetI18NString(iAuthServiceUnavailable));
    // The box is closed and its messages are processed before the test goes on, so that no modal
    // form is left open for the steps below.
    box->Close(2);
    Application->ProcessPendingMessages(0, 0);

    // Local play is not built.
    PendingLoginAction = laNone;
    EXPECT_THROW(game->ContinueAfterLogin(lakSuccess, TAutoAuthData()), Exception);
    EXPECT_THROW(game->LoginAndPlay(false), Exception);
    EXPECT_THROW(game->StartCloudPlay(false), Exception);
    // Cloud play with true is the one call here that does not throw, and it adds the second
    // navigation.
    game->StartCloudPlay(true);
    EXPECT_EQ(recorder_->Navigated.size(), 2u);
}

TEST_F(ShowcaseGameTest, PlayInCloudSendsItsEventAndTheClickPixel)
{
    Start();
    // Between 1000 and 90999, from the process id, so that the click path below is most likely
    // this run's own.
    const int32_t id = 1000 + static_cast<int32_t>(::getpid() % 90000);
    TShowcaseGame* game = Game(TGameId{id, 0});
    game->PlayInCloud(7);
    ASSERT_FALSE(AppTestRecord().StatEvents.empty());
    const TRecordedStatEvent& event = AppTestRecord().StatEvents.back();
    EXPECT_EQ(event.EventId, 1068);
    EXPECT_EQ(event.GameId, (TGameId{id, 0}));
    // The argument of PlayInCloud turns up twice: as the first tag of the event and as context=7
    // in the click address.
    EXPECT_EQ(event.Tags[0], 7u);
    const std::string path =
        "/click/r/adid/3218563_1/pid/104213/f/3/?_zmarg_sub=0_" + std::to_string(id) + "&context=7";
    // The server's log may already hold this path from an earlier run with the same id, so the
    // test waits for the text to grow and not just for a match.
    const size_t before = ServerRequestsWith(path).size();
    // The pixel goes through the statistics service, not the one for descriptions, and the
    // application's fast tick is called by hand on each turn to move it along.
    EXPECT_TRUE(PumpUntil(app_->StatHttpService(), [&] {
        app_->OnFastTick(nullptr);
        return ServerRequestsWith(path).size() > before;
    }));
}

} // namespace
