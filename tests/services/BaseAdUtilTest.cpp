/*
 * Checks how attribution values travel from a link or from stored settings into the [Ad] section
 * of main.ini, and from there into a query string. A test writes the file, builds a client over
 * it, feeds values in through the client, then looks at the stored keys, the query and the log.
 * Two times are in play: the process clock, which the tests step to make values expire, and the
 * system time, fixed when a client is made. Building a query also erases expired game values, so a
 * key check after a query sees that side effect.
 */
#include "services/BaseAdUtil.h"

#include "TestSupport.h"
#include "base/formats/IniFiles.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"

#include <gtest/gtest.h>

namespace {

using qs_test::TCapturingLog;

// The stepped clock: the tests set the Unix time and update the process
// clock.
constexpr int64_t kStart = 1900000000;
// Shared state, as the clock source is a plain function. SetUp puts it back to kStart, so a
// stepped time does not reach the next test.
int64_t clockNow = kStart;
TClockReading SteppedClock()
{
    return {0, clockNow};
}
void SetNow(int64_t value)
{
    clockNow = value;
    UpdateProcessClock();
}

// Type 1, id 1177: "1.1177".
const TGameId kGame{1177, 1};

// Answers the hooks of its base from members, so a test decides what they say. It owns its two
// sections but not the ini file they were made over, which must outlive it.
class TTestAdClient : public TBaseAdClient
{
    QS_CLASS(TTestAdClient, TBaseAdClient)

    TTestAdClient(TUnicodeIniFile* ini, int64_t systemTime) : systemTime_(systemTime)
    {
        ad_ = New<TAdSection>(ini);
        ext_ = New<TAdExtCfgSection>(ini);
    }
    bool IsDefaultLinkGame(const TGameId&) override { return DefaultLinkGame; }
    TAdSection* GetAdSection() override { return ad_.get(); }
    TAdExtCfgSection* GetExtCfgSection() override { return ext_.get(); }

    bool DefaultLinkGame = false;

protected:
    // Comes from the constructor and does not follow clockNow. A restart at kStart + 50 can thus
    // be played while the process clock still stands at kStart.
    int64_t SystemUnixTime() override { return systemTime_; }

private:
    int64_t systemTime_;
    TOwned<TAdSection> ad_;
    TOwned<TAdExtCfgSection> ext_;
};

class AdClientTest : public qs_test::TTempFolderTest
{
protected:
    AdClientTest() : TTempFolderTest("adstore") {}

    void SetUp() override
    {
        TTempFolderTest::SetUp();
        SetProcessClockSource(SteppedClock);
        SetNow(kStart);
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
    }
    void TearDown() override
    {
        // The client goes before the file, as its sections were made over a plain pointer to it.
        client_.reset();
        ini_.reset();
        log_.reset();
        SetProcessClockSource(nullptr);
        TTempFolderTest::TearDown();
    }

    // A fresh settings file with the text, and a client over it.
    TTestAdClient* Start(const std::string& text = "", int64_t systemTime = kStart)
    {
        client_.reset();
        ini_.reset();
        WriteRaw("main.ini", text);
        ini_ = New<TUnicodeIniFile>(Name("main.ini"), false, ieAuto, false, false);
        // Stored values are checked and the tracker link from [ExtCfg] is taken over while the
        // client is made, so the text must be in place by now.
        client_ = New<TTestAdClient>(ini_.get(), systemTime);
        return client_.get();
    }
    // A second client over the same file, as after a restart.
    TTestAdClient* Restart(int64_t systemTime)
    {
        client_.reset();
        // The same ini object serves on, so keys set by the first client are still there without a
        // save. New are the client, its sections and its system time.
        client_ = New<TTestAdClient>(ini_.get(), systemTime);
        return client_.get();
    }
    std::string Ad(const std::string& key) { return StrToUtf8(ini_->ReadString(u"Ad", Utf8ToStr(key), u"")); }
    // Tells an absent key from an empty one, which Ad cannot: it gives an empty text for both.
    bool HasAd(const std::string& key)
    {
        UnicodeString value;
        return ini_->ReadValue(u"Ad", Utf8ToStr(key), value);
    }
    std::string Query(const TGameId& game = kGame, bool noFallback = false)
    {
        return StrToUtf8(client_->GetAttributionQuery(game, noFallback));
    }

    TOwned<TCapturingLog> log_;
    TOwned<TUnicodeIniFile> ini_;
    TOwned<TTestAdClient> client_;
};

// The link is split at its hyphens. The fourth part is the id, as d in "a-b-c-d"; when it is
// missing or empty the third is taken, as c in "a-b-c-"; with two parts there is no id.
TEST_F(AdClientTest, LinkIdsFromTheFirstLink)
{
    struct
    {
        const char16_t* Link;
        const char* Id;
    } const cases[] = {{u"a-b-c-d", "d"}, {u"a-b-c", "c"}, {u"a-b-c-", "c"}, {u"a-b", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Link));
        TTestAdClient* client = Start();
        client->ApplyAttribution(c.Link, u"", u"", u"", u"", u"", u"");
        EXPECT_EQ(Ad("TempZumbel"), c.Id);
        EXPECT_EQ(HasAd("TempZumbelOutdateMoment"), *c.Id != 0);
        EXPECT_EQ(Ad("StartZumbel"), StrToUtf8(c.Link));
    }
    EXPECT_EQ(Ad("TempZumbelOutdateMoment"), "");
    // The log is kept through the four cases. The space after "a-b" in the prefix keeps the lines
    // of the longer links out of the count.
    EXPECT_EQ(
        log_->CountStartingWith(ltMessage, "FirstLink=a-b FirstLinkExt= AdId= FBC= FBP= GA= Cookiesync="), 1);
}

// StartZumbel keeps the whole first link, while the temporary id follows the latest one: after
// x-y-first and x-y-second it is "second", valid for 172800 seconds or 48 hours.
TEST_F(AdClientTest, StartZumbelIsNeverReplaced)
{
    TTestAdClient* client = Start();
    client->ApplyAttribution(u"x-y-first", u"", u"", u"", u"", u"", u"");
    client->ApplyAttribution(u"x-y-second", u"e", u"", u"", u"", u"", u"");
    EXPECT_EQ(Ad("StartZumbel"), "x-y-first");
    EXPECT_EQ(log_->CountStartingWith(ltMessage, "Skip due StartZumbel=x-y-first"), 1);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "SetTemporaryZumbel to second e"), 1);
    EXPECT_EQ(Ad("TempZumbel"), "second");
    EXPECT_EQ(Ad("TempZumbelExt"), "e");
    EXPECT_EQ(Ad("TempZumbelOutdateMoment"), std::to_string(kStart + 172800));
}

TEST_F(AdClientTest, OtherAttributionValues)
{
    TTestAdClient* client = Start();
    client->ApplyAttribution(u"", u"", u"ad1", u"fbc1", u"", u"ga1", u"sync1");
    EXPECT_EQ(Ad("AdId"), "ad1");
    EXPECT_EQ(Ad("Cookiesync"), "sync1");
    EXPECT_EQ(Ad("StartZumbel"), "");
    EXPECT_FALSE(HasAd("TempZumbel"));
    UnicodeString fbc, fbp;
    client->GetTempFacebookIds(fbc, fbp);
    EXPECT_EQ(fbc, u"fbc1");
    EXPECT_EQ(fbp, u"");
    EXPECT_EQ(client->GetTempGA(), u"ga1");
    EXPECT_EQ(client->GetAdId(), u"ad1");
    // Valid up to their moment, gone one second after.
    SetNow(kStart + 172800);
    EXPECT_EQ(client->GetTempGA(), u"ga1");
    SetNow(kStart + 172801);
    EXPECT_EQ(client->GetTempGA(), u"");
    client->GetTempFacebookIds(fbc, fbp);
    EXPECT_EQ(fbc, u"");
}

TEST(AdValueTest, PageValuesAreBoundedAndWithoutControlCharacters)
{
    const std::u16string max(kAdValueMaxChars, u'x');
    // Unwanted characters are dropped before the length is counted, so two line feeds in front of
    // a text of full length cost it nothing. The last character takes two code units: after a text
    // one short of the limit it does not fit and is left out whole, after one two short it fits
    // exactly.
    struct
    {
        std::u16string In;
        std::u16string Out;
    } const cases[] = {
        {u"a-b-c-d", u"a-b-c-d"},
        {u"a\nb\rc\td\u0085e\u2028f\x7F", u"abcdef"},
        {max + u"y", max},
        {u"\n\n" + max, max},
        // A pair is not cut in two.
        {max.substr(1) + u"\U0001F600", max.substr(1)},
        {max.substr(2) + u"\U0001F600", max.substr(2) + u"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.In.substr(0, 20)));
        EXPECT_EQ(BoundAdValue(c.In), c.Out);
    }
}

TEST_F(AdClientTest, LongValuesAreCutBeforeTheyAreStoredLoggedOrSent)
{
    TTestAdClient* client = Start();
    const UnicodeString link = u"a-b-c-d\nINJECTED " + UnicodeString(100000, u'L');
    client->ApplyAttribution(link, u"", UnicodeString(3000, u'i'), u"", u"", u"", UnicodeString(3000, u's'));
    EXPECT_EQ(Ad("StartZumbel"), StrToUtf8(BoundAdValue(link)));
    EXPECT_EQ(Ad("StartZumbel").size(), kAdValueMaxChars);
    // The six characters of "a-b-c-" count towards the limit before the id is taken out, so the id
    // is six shorter.
    EXPECT_EQ(Ad("TempZumbel"), StrToUtf8(BoundAdValue(link)).substr(6)); // from "dINJECTED"
    EXPECT_EQ(Ad("AdId").size(), kAdValueMaxChars);
    EXPECT_EQ(Ad("Cookiesync").size(), kAdValueMaxChars);
    const std::vector<std::string> lines = log_->TextsAt(ltMessage);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    EXPECT_EQ(lines[0].rfind("FirstLink=a-b-c-dINJECTED LLL", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("L... (512 bytes) FirstLinkExt= AdId=iii"), std::string::npos) << lines[0];
    // Three stored values of 512 characters make 1536, so a line below 1200 shows that they are
    // shortened once more for the log.
    EXPECT_LT(lines[0].size(), 1200u);

    // The next game address carries the bounded link id.
    client->ApplyAttribution(u"x-y-" + UnicodeString(5000, u'z'), u"", u"", u"", u"", u"", u"");
    const std::string query = Query();
    // "x-y-" takes four characters of the limit before the id is taken out, which leaves the limit
    // less four for z.
    EXPECT_EQ(query, "_zmp=1&_zmd=" + std::string(kAdValueMaxChars - 4, 'z') + "&_zmnh=1");
}

TEST_F(AdClientTest, OverlongStoredPageValuesAreDroppedOnLoad)
{
    const std::string longText(kAdValueMaxChars + 1, 'v');
    const std::string bound(kAdValueMaxChars, 'w');
    Start("[Ad]\nStartZumbel=" + longText + "\nTempZumbel=" + longText + "\nTempZumbelOutdateMoment=" +
          std::to_string(kStart + 10) + "\nAdId=" + bound + "\nCookiesync=" + longText +
          "\nIdZumbel1.1177=G\nIdZumbelTS1.1177=" + std::to_string(kStart + 10) + "\n");
    for (const char* key : {"StartZumbel", "TempZumbel", "Cookiesync"})
        EXPECT_FALSE(HasAd(key)) << key;
    EXPECT_EQ(Ad("AdId"), bound);
    EXPECT_EQ(Query(), "_zmp=1&_zmd=G");
    // A new first link is taken, as for a fresh installation.
    client_->ApplyAttribution(u"n-e-w", u"", u"", u"", u"", u"", u"");
    EXPECT_EQ(Ad("StartZumbel"), "n-e-w");
}

TEST_F(AdClientTest, StageOrder)
{
    const std::string stored = "IdZumbel1.1177=G\nIdZumbelTS1.1177=" + std::to_string(kStart + 10) + "\n";
    const std::string temporary = "TempZumbel=L\nTempZumbelOutdateMoment=" + std::to_string(kStart + 10) +
                                  "\nTempQLLink=T\nTempQLLinkOutdateMoment=" + std::to_string(kStart + 10) +
                                  "\n";
    // Sources of the site link are tried in a fixed order: the temporary link, the game's stored
    // one, the game's persistent one, the one from ExtCfg, then the fixed fallback. The first rows
    // leave lower sources in place, so a wrong order would show. _zmp is 1 for the first two
    // sources and 0 for the rest.
    struct
    {
        std::string Ad;
        std::string ExtCfg;
        const char* Query;
    } const cases[] = {
        {temporary + stored, "PersistRef=I\n", "_zmp=1&_zmd=L&_zmnh=1&ql_link_id=T"},
        {stored + "PersistZumbel1.1177=P\n", "PersistRef=I\n", "_zmp=1&_zmd=G"},
        {"PersistZumbel1.1177=P\nPersistQLLink1.1177=Q\n", "PersistRef=I\n", "_zmp=0&_zmd=P&ql_link_id=Q"},
        {"", "PersistRef=I\nPersistTRef=J\n", "_zmp=0&_zmd=I&ql_link_id=J"},
        {"", "", "_zmp=0&_zmd=3633221_8"},
        // The extension joins every site-link part but the stored game's.
        {"TempZumbelExt=X\nTempZumbelOutdateMoment=" + std::to_string(kStart) + "\n", "PersistRef=I\n",
         "_zmp=0&_zmd=I&dqzmext=X"},
        {"TempZumbel=L\nTempZumbelExt=X\nTempZumbelOutdateMoment=" + std::to_string(kStart) + "\n", "",
         "_zmp=1&_zmd=L&dqzmext=X&_zmnh=1"},
        {"TempZumbelExt=X\nTempZumbelOutdateMoment=" + std::to_string(kStart) + "\n" + stored, "",
         "_zmp=1&_zmd=G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query);
        Start("[Ad]\n" + c.Ad + "[ExtCfg]\n" + c.ExtCfg);
        EXPECT_EQ(Query(), c.Query);
    }
    // Without a game id only the installation's values and the fallback.
    Start("[Ad]\n" + stored + "PersistZumbel0.0=P\n");
    // PersistZumbel0.0 is present and still not used, as a zero id is not looked up as a game.
    // With noFallback set nothing is left and the query is empty.
    EXPECT_EQ(Query(ZeroGameId), "_zmp=0&_zmd=3633221_8");
    EXPECT_EQ(Query(ZeroGameId, true), "");
}

TEST_F(AdClientTest, DefaultLinkGame)
{
    TTestAdClient* client =
        Start("[Ad]\nTempZumbel=L\nTempZumbelOutdateMoment=" + std::to_string(kStart) + "\n");
    // Overrides even a temporary link that is still valid: L does not appear, and the query
    // carries a fixed link instead.
    client->DefaultLinkGame = true;
    EXPECT_EQ(Query(), "_zmp=0&_zmd=7246699_2");
}

TEST_F(AdClientTest, StoredGameValuesWithMoments)
{
    TTestAdClient* client = Start();
    client->StoreSiteLinkId(kGame, u"S", kStart + 5);
    client->StoreQLLink(kGame, u"Q", {u"s1", u"", u"s3", u"", u"s5"}, u"ad", kStart + 6);
    TGoogleUTMs utms;
    // The index is one less than the number in the key: utms[1] is stored under 2IdUTM1.1177 and
    // sent as utm_source.
    utms[1] = u"src";
    utms[8] = u"tac";
    client->StoreGoogleUTMs(kGame, utms, kStart + 7);
    EXPECT_EQ(Ad("2IdUTM1.1177"), "src");
    int64_t site, tracker, utm;
    EXPECT_EQ(StrToUtf8(client->BuildAttributionQuery(kGame, false, site, tracker, utm)),
              "_zmp=1&_zmd=S&ql_link_id=Q&ql_sub1=s1&ql_sub3=s3&ql_sub5=s5&ql_adset=ad&"
              "utm_source=src&utm_marketing_tactic=tac");
    EXPECT_EQ(site, kStart + 5);
    EXPECT_EQ(tracker, kStart + 6);
    EXPECT_EQ(utm, kStart + 7);
    // "IdUTMTS" equal to now still counts.
    SetNow(kStart + 7);
    // At kStart + 7 the site link (kStart + 5) and the tracker link (kStart + 6) are past. The
    // query leaves both out and erases their keys, while the UTM part alone keeps the fallback
    // away.
    EXPECT_EQ(Query(), "utm_source=src&utm_marketing_tactic=tac");
    EXPECT_FALSE(HasAd("IdZumbel1.1177"));
    EXPECT_FALSE(HasAd("IdQLLink1.1177"));
    EXPECT_FALSE(HasAd("1IdQLSub1.1177"));
    EXPECT_FALSE(HasAd("IdQLAdset1.1177"));
    EXPECT_FALSE(HasAd("IdQLLinkTS1.1177"));
    // One second later the UTM values are erased as well.
    SetNow(kStart + 8);
    EXPECT_EQ(Query(), "_zmp=0&_zmd=3633221_8");
    EXPECT_FALSE(HasAd("2IdUTM1.1177"));
    EXPECT_FALSE(HasAd("IdUTMTS1.1177"));
}

// Values are kept as they came and percent-encoded where the query is
// written: none can end its pair early or add a pair of its own.
TEST_F(AdClientTest, EveryValueIsEncodedInTheQueryAndStoredAsItCame)
{
    TTestAdClient* client = Start();
    client->ApplyAttribution(u"a-b-c-L&id=9#f", u"e x", u"", u"", u"", u"", u"");
    EXPECT_EQ(Ad("TempZumbel"), "L&id=9#f");
    EXPECT_EQ(Ad("TempZumbelExt"), "e x");
    EXPECT_EQ(Query(), "_zmp=1&_zmd=L%26id%3D9%23f&dqzmext=e%20x&_zmnh=1");

    client = Start("[Ad]\nStartZumbel=s&mcid=1\n");
    client->StoreSiteLinkId(kGame, u"S=1", kStart + 5);
    // A letter beyond ASCII is encoded by its UTF-8 bytes, here two of them: %C3%BC.
    client->StoreQLLink(kGame, u"Q?", {u"s&1", u"", u"", u"", u"%"}, u"\u00FC", kStart + 5);
    TGoogleUTMs utms;
    utms[0] = u"+1";
    client->StoreGoogleUTMs(kGame, utms, kStart + 5);
    EXPECT_EQ(Ad("IdQLLink1.1177"), "Q?");
    EXPECT_EQ(Ad("1IdQLSub1.1177"), "s&1");
    UnicodeString vid;
    EXPECT_EQ(StrToUtf8(client->GetStatAttribution(kGame, vid)),
              "_zmp=1&_zmd=S%3D1&ql_link_id=Q%3F&ql_sub1=s%261&ql_sub5=%25&ql_adset=%C3%BC&utm_id=%2B1&"
              "dqzmad=s%26mcid%3D1");
}

TEST_F(AdClientTest, ExpiredSiteLinkIsErasedAndFallsThrough)
{
    // The moment lies one second back, so the stored link is past and the game's persistent link,
    // which has no moment, takes over.
    Start("[Ad]\nIdZumbel1.1177=G\nIdZumbelTS1.1177=" + std::to_string(kStart - 1) +
          "\nPersistZumbel1.1177=P\n");
    EXPECT_EQ(Query(), "_zmp=0&_zmd=P");
    EXPECT_FALSE(HasAd("IdZumbel1.1177"));
    EXPECT_FALSE(HasAd("IdZumbelTS1.1177"));
    EXPECT_TRUE(HasAd("PersistZumbel1.1177"));
}

TEST_F(AdClientTest, StatAttribution)
{
    TTestAdClient* client = Start("[Ad]\nStartZumbel=S\n");
    client->SetVID(u"v1");
    client->SetVornLvid(u"w1");
    UnicodeString vid;
    EXPECT_EQ(client->GetStatAttribution(kGame, vid), u"_zmp=0&_zmd=3633221_8&dqzmad=S");
    EXPECT_EQ(vid, u"v1");
    EXPECT_EQ(client->VornLvid(), u"w1");
}

TEST_F(AdClientTest, TemporaryTrackerLinkFromExtCfg)
{
    // TTL 0 is ignored.
    Start("[ExtCfg]\nTempQLLink=T\nTempQLLinkTTL=0\n");
    EXPECT_FALSE(HasAd("TempQLLink"));

    // On load the link is copied from [ExtCfg] to [Ad] with a moment of system time plus TTL, here
    // kStart + 100.
    Start("[ExtCfg]\nTempQLLink=T\nTempQLLinkTTL=100\n", kStart);
    EXPECT_EQ(Ad("TempQLLink"), "T");
    EXPECT_EQ(Ad("TempQLLinkOutdateMoment"), std::to_string(kStart + 100));
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "SetTemporaryQLLink to T"), 1);
    // A restart with the same value does not extend the moment.
    Restart(kStart + 50);
    EXPECT_EQ(Ad("TempQLLinkOutdateMoment"), std::to_string(kStart + 100));
    // The log is not cleared between starts, so a count of one shows that neither the TTL of 0 nor
    // the restart set the link.
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "SetTemporaryQLLink to"), 1);
    EXPECT_EQ(Query(), "ql_link_id=T");
    SetNow(kStart + 101);
    EXPECT_EQ(Query(), "_zmp=0&_zmd=3633221_8");
}

TEST_F(AdClientTest, CachedSettersWriteOnlyChanges)
{
    Start("[Ad]\nAdId=a\n");
    TAdSection* ad = client_->GetAdSection();
    // Changed behind the copy's back: setting the copy's value writes
    // nothing, getters see the file.
    ini_->WriteString(u"Ad", u"AdId", u"b");
    ad->SetAdId(u"a");
    EXPECT_EQ(ad->GetAdId(), u"b");
    ad->SetAdId(u"c");
    EXPECT_EQ(ad->GetAdId(), u"c");
    ad->SetAdId(u"");
    EXPECT_FALSE(HasAd("AdId"));
    EXPECT_EQ(ad->Cached().AdId, u"");
}

} // namespace
