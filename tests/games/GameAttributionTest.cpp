// The attribution values a link gives a game, their hand-over to the ad store
// over a settings file, and game URLs decorated with the attribution query.
#include "GameTestSupport.h"
#include "PlatformTestSupport.h"
#include "TestSupport.h"

#include "base/formats/IniFiles.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "services/AdIniScheme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qs_test::TGameOwner;
using qs_test::TTestAdStore;
using qs_test::TTestGame;
using qs_test::U8;

using qs_test::kGame;
using qs_test::kNow;
// Added to the test clock, this gives the expiry that stored values are expected to carry.
constexpr int64_t kDay = 86400;

// Gives each test one game wired to an ad store over a settings file in a temporary folder. Tests
// can close the store to force a save and open it again.
class GameAttributionTest : public qs_test::TTempFolderTest
{
protected:
    GameAttributionTest() : TTempFolderTest("attribution") {}

    void SetUp() override
    {
        TTempFolderTest::SetUp();
        // The scope with the fixed time and the log is set up before the game is added, and
        // TearDown releases things in the reverse order.
        scope_ = std::make_unique<qs_test::TGameModelScope>(kNow);
        game_ = games_->Add(kGame);
        OpenStore();
    }
    void TearDown() override
    {
        // Comes first because CloseStore still writes to the game, which games_ owns.
        CloseStore();
        games_.reset();
        scope_.reset();
        TTempFolderTest::TearDown();
    }
    void OpenStore()
    {
        ini_ = New<TUnicodeIniFile>(Name("main.ini"), false, ieAuto, false, false);
        // The store gets a bare pointer to the settings file, and the game one to the store, so
        // each must outlive its user.
        store_ = New<TTestAdStore>(ini_.get());
        game_->AdClient = store_.get();
    }
    // Frees the store; the settings file is saved.
    void CloseStore()
    {
        // The game's pointer is cleared before the store is freed, and the store goes before the
        // settings file it uses.
        game_->AdClient = nullptr;
        store_.reset();
        ini_.reset();
    }
    // Lines add up over a whole test, so expected lists cover all the links set so far.
    std::vector<std::string> DebugLines() { return scope_->Log->TextsAt(ltDebug); }

    std::unique_ptr<qs_test::TGameModelScope> scope_;
    std::unique_ptr<TGameOwner> games_ = std::make_unique<TGameOwner>();
    // Owned by games_ and valid until that is reset.
    TTestGame* game_ = nullptr;
    TOwned<TUnicodeIniFile> ini_;
    TOwned<TTestAdStore> store_;
};

TEST_F(GameAttributionTest, SiteLinkIdNeedsTheZumbelFlag)
{
    game_->SetSiteIdsFromUrl(u"orvelplay://play/0.42?_zmd=v");
    EXPECT_EQ(U8(game_->Attribution().SiteLinkId), "");
    game_->SetSiteIdsFromUrl(u"orvelplay://play/0.42?_zmp=1&_zmd=v&x=1");
    EXPECT_EQ(U8(game_->Attribution().SiteLinkId), "v");
    // A link without _zmp=1 neither sets nor clears the id: v from the earlier link stays, and no
    // second line is logged.
    game_->SetSiteIdsFromUrl(u"orvelplay://play/0.42?_zmd=w");
    EXPECT_EQ(U8(game_->Attribution().SiteLinkId), "v");
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"SetSiteIdZumbel 0.42 -> v"}));
}

TEST_F(GameAttributionTest, TrackerLinkWithSubsAndAdSet)
{
    game_->SetSiteIdsFromUrl(u"https://h/p?ql_link_id=7&ql_sub2=x");
    // A reference to the game's own values, so the checks after later links see the new state
    // without fetching it again.
    const TGameAttribution& a = game_->Attribution();
    EXPECT_EQ(U8(a.TrackerLinkId), "7");
    // Subs are numbered from 1 in the link and from 0 here: ql_sub2 lands at index 1. The log uses
    // the link's numbers and names only those that are set.
    const std::vector<std::string> subs = {U8(a.TrackerSubs[0]), U8(a.TrackerSubs[1]), U8(a.TrackerSubs[2]),
                                           U8(a.TrackerSubs[3]), U8(a.TrackerSubs[4])};
    EXPECT_EQ(subs, (std::vector<std::string>{"", "x", "", "", ""}));
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"SetSiteIdQuillonLink 0.42 -> 7 Subs=;2=x Adset="}));

    // A link without an ad set keeps the previous one; subs are replaced.
    game_->SetSiteIdsFromUrl(u"https://h/p?ql_link_id=8&ql_adset=A&ql_sub5=z");
    game_->SetSiteIdsFromUrl(u"https://h/p?ql_link_id=9&ql_sub1=y");
    EXPECT_EQ(U8(a.TrackerLinkId), "9");
    EXPECT_EQ(U8(a.TrackerAdSet), "A");
    EXPECT_EQ(U8(a.TrackerSubs[0]), "y");
    // The middle link had set ql_sub5=z, and the last one, which has only ql_sub1, emptied it.
    EXPECT_EQ(U8(a.TrackerSubs[4]), "");
}

TEST_F(GameAttributionTest, UtmValuesAndTheirFlag)
{
    game_->SetSiteIdsFromUrl(u"https://h/p?a=1&utm_source=a&utm_marketing_tactic=t");
    const TGameAttribution& a = game_->Attribution();
    EXPECT_TRUE(a.HasUtms);
    EXPECT_EQ(U8(a.Utms[1]), "a");
    EXPECT_EQ(U8(a.Utms[8]), "t");
    EXPECT_EQ(DebugLines(),
              (std::vector<std::string>{"SetSiteIdGoogleUTM 0.42 ;utm_source=a;utm_marketing_tactic=t"}));
    // A link without UTM parameters clears the values and the flag, unlike the site link id, which
    // stays. Clearing is not logged, so the count remains one.
    game_->SetSiteIdsFromUrl(u"https://h/p?b=2");
    EXPECT_FALSE(a.HasUtms);
    EXPECT_EQ(U8(a.Utms[1]), "");
    EXPECT_EQ(DebugLines().size(), 1u);
}

TEST_F(GameAttributionTest, StoredValuesReachTheSettingsFileForADay)
{
    game_->SetSiteIdsFromUrl(u"orvelplay://play/0.42?_zmp=1&_zmd=v&ql_link_id=7&ql_sub2=x&utm_source=a");
    game_->StoreSiteIds();
    // Closing saves the file, so the values below are read back from disk through a separate
    // object.
    CloseStore();

    TOwned<TUnicodeIniFile> saved = New<TUnicodeIniFile>(Name("main.ini"), false, ieAuto, true, false);
    // The dash is returned for a key that is missing, which tells it from one stored empty.
    auto ad = [&](const char16_t* key) { return U8(saved->ReadString(u"Ad", key, u"-")); };
    const std::string until = std::to_string(kNow + kDay);
    EXPECT_EQ(ad(u"IdZumbel0.42"), "v");
    EXPECT_EQ(ad(u"IdZumbelTS0.42"), until);
    EXPECT_EQ(ad(u"IdQLLink0.42"), "7");
    EXPECT_EQ(ad(u"2IdQLSub0.42"), "x");
    EXPECT_EQ(ad(u"1IdQLSub0.42"), "-");
    EXPECT_EQ(ad(u"IdQLLinkTS0.42"), until);
    // The keys count from 1 while the array counts from 0: utm_source is Utms[1] and is stored
    // under 2. Subs follow the same pattern.
    EXPECT_EQ(ad(u"2IdUTM0.42"), "a");
    EXPECT_EQ(ad(u"IdUTMTS0.42"), until);

    // Nothing collected: nothing stored; no ad client: nothing happens.
    TTestGame* other = games_->Add({43, 0});
    // This game has no ad client yet, so the call must return without touching a store.
    other->StoreSiteIds();
    OpenStore();
    other->AdClient = store_.get();
    other->StoreSiteIds();
    EXPECT_EQ(U8(ini_->ReadString(u"Ad", u"IdZumbelTS0.43", u"-")), "-");
}

TEST_F(GameAttributionTest, DecorateUrl)
{
    game_->SetSiteIdsFromUrl(u"https://h/p?utm_source=a");
    game_->StoreSiteIds();
    // The decoration uses this query, so it is pinned first; a wrong one would upset most rows
    // below.
    ASSERT_EQ(U8(game_->GetAttributionQuery()), "utm_source=a");

    struct TCase
    {
        const char16_t* Url;
        const char* Expected;
    };
    // An address on the Zumbel host, or one that already has _zmd or _zmp, comes back untouched. A
    // parameter already present takes the new value in place, others are appended. Names must
    // match in full, so x_zmd does not count as _zmd.
    const TCase cases[] = {
        {u"https://www.zumbel.example/p?x=1", "https://www.zumbel.example/p?x=1"},
        {u"https://h/p?_zmd=q", "https://h/p?_zmd=q"},
        {u"https://h/p?a=1&_zmp=0", "https://h/p?a=1&_zmp=0"},
        {u"https://h/p?utm_source=old&b=2", "https://h/p?utm_source=a&b=2"},
        {u"https://h/p", "https://h/p?utm_source=a"},
        {u"https://h/p?x_zmd=1", "https://h/p?x_zmd=1&utm_source=a"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(U8(game_->DecorateUrl(c.Url)), c.Expected) << U8(c.Url);

    TAdSection* ad = store_->GetAdSection();
    ad->SetTempFBC(u"c");
    // The value counts until this moment, which lies 100 seconds after the test clock.
    ad->SetTempFBOutdateMoment(kNow + 100);
    // Once _fbc is known _fbp is written too, even though it is still empty.
    EXPECT_EQ(U8(game_->DecorateUrl(u"https://h/p")), "https://h/p?utm_source=a&_fbc=c&_fbp=");
    ad->SetTempGA(u"g");
    ad->SetTempGAOutdateMoment(kNow + 100);
    // An old _fbp in the address is overwritten where it stands, here with the empty value, and
    // not appended a second time.
    EXPECT_EQ(U8(game_->DecorateUrl(u"https://h/p?_fbp=old")), "https://h/p?_fbp=&utm_source=a&_fbc=c&_ga=g");
    // A page's values stay values: the game's and the user's parameters are
    // kept and nothing reaches the fragment.
    ad->SetTempFBC(u"c&id=1");
    ad->SetTempFBP(u"p#x");
    // The expected text has these values percent-encoded: & becomes %26, = becomes %3D and #
    // becomes %23, so the mcid inside a value cannot replace the address's own mcid=7.
    ad->SetTempGA(u"g&mcid=2");
    EXPECT_EQ(U8(game_->DecorateUrl(u"https://h/p?id=0.42&mcid=7")),
              "https://h/p?id=0.42&mcid=7&utm_source=a&_fbc=c%26id%3D1&_fbp=p%23x&_ga=g%26mcid%3D2");
}

TEST_F(GameAttributionTest, GameUrlsAreDecorated)
{
    qs_test::Load(game_, R"(HomeUrl="https://h/home" NewsUrl="https://h/news" SupportUrl="https://h/help" )"
                         R"(RegisterWebFormUrl="https://h/reg?x=1")");
    game_->SetSiteIdsFromUrl(u"https://h/p?utm_source=a");
    game_->StoreSiteIds();
    // The argument decides whether the home address is decorated; with false it comes back as
    // loaded.
    EXPECT_EQ(U8(game_->GetHomeUrl(false)), "https://h/home");
    EXPECT_EQ(U8(game_->GetHomeUrl(true)), "https://h/home?utm_source=a");
    EXPECT_EQ(U8(game_->GetNewsUrl()), "https://h/news?utm_source=a");
    EXPECT_EQ(U8(game_->GetSupportUrl()), "https://h/help?utm_source=a");
    // The address already has a query, so the addition is joined with an ampersand instead of a
    // question mark.
    EXPECT_EQ(U8(game_->GetRegisterWebFormUrl()), "https://h/reg?x=1&utm_source=a");
}

} // namespace
