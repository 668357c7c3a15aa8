/*
 * Runs the portal client against the local server and checks its event queue, the cookies and
 * headers it sends, its reaction to error answers and what reaches the logs. A sending test puts a
 * marker into the vorn_lvid cookie, sends an event, pumps the client until no method is in call
 * and finds the request in the server's record by that marker. The same cookie also selects the
 * server's answer. Time comes from portalClockNow, so the age of a sign-in is set by moving that
 * variable and calling UpdateProcessClock.
 */
#include "services/PortalClient.h"

#include "PlatformTestSupport.h"
#include "base/system/MachineIdentity.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "services/TolvaClient.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace qs_test;

// Read by the clock source that SetUp installs. A new value counts only after UpdateProcessClock
// has taken a reading.
int64_t portalClockNow = 0;

class PortalClientTest : public TPlatformFixture
{
protected:
    void SetUp() override
    {
        TPlatformFixture::SetUp();
        // FailAnswers counts lines of level ltDebug, so debug logging is switched on here.
        log_->SetDebug(true);
        portalClockNow = 1800000000;
        SetProcessClockSource([] { return TClockReading{45000.0, portalClockNow}; });
        UpdateProcessClock();
        config_ = New<TTestTolvaConfig>(0, 1);
        // MakeRules also fills ini_, so it must run before the ad store is built from that file.
        rules_ = MakeRules(config_.get(), 0);
        ad_ = New<TTestAdStore>(ini_.get());
        tolva_ = New<TTolvaClient>(config_.get(), rules_.get(), ad_.get());
        client_ = New<TApiGamesPortalClient>(tolva_.get(), config_.get(), rules_.get(), ad_.get(),
                                             TPortalStatEvent(this, &PortalClientTest::StatEvent));
    }
    void TearDown() override
    {
        // Reverse order of creation: each object was handed raw pointers to the ones made before
        // it, so the users go first.
        client_.reset();
        tolva_.reset();
        ad_.reset();
        rules_.reset();
        config_.reset();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        TPlatformFixture::TearDown();
    }
    void StatEvent(int32_t id, const TGameId& game, uint32_t tag1, uint32_t tag2, uint32_t tag3,
                   uint32_t tag4, uint32_t tag5, const UnicodeString& text)
    {
        // The five tags are joined without separators: "1312 0.0 10000 path" is event 1312 for the
        // zero game with tag1 = 1 and the other four tags 0.
        stats_.push_back(std::to_string(id) + " " + StrToUtf8(GameIdToStr(game)) + " " +
                         std::to_string(tag1) + std::to_string(tag2) + std::to_string(tag3) +
                         std::to_string(tag4) + std::to_string(tag5) + " " + StrToUtf8(text));
    }
    // Signed in for the given seconds with a session of its own values.
    void SignIn(int64_t seconds)
    {
        TTolvaAuthStateData* auth = tolva_->AuthState.get();
        auth->SyncCookies[tscMc].Value = "mc-secret";
        auth->SyncCookies[tscSdcs].Value = "sdcs-secret";
        auth->SyncCookies[tscDqcu].Value = "dqcu-secret";
        auth->CSRFToken = "csrf-secret";
        // The state is set before the clock moves, so on return the sign-in already lies the given
        // number of seconds in the past.
        auth->SetState(tasAuthorized, 0, 0, 0);
        portalClockNow += seconds;
        UpdateProcessClock();
    }
    void WaitIdle()
    {
        PumpClient(client_.get(), [&] { return !client_->AnyMethodInCall(true); });
    }
    // Queues and sends one event, waits for its answer; the server's record
    // of the one request carrying the marker.
    std::string SendOne(int32_t eventId, const TGameId& game, uint32_t tag1, const std::string& marker)
    {
        // The queue must be empty and no call running on entry. SendNextStatEvent takes the oldest
        // event, so a leftover one would be sent in place of this one. The marker must already be
        // part of the request, usually through SetVornLvid.
        client_->QueueStatEvent(eventId, game, tag1, 0, 0, 0, 0, u"", false);
        client_->SendNextStatEvent();
        EXPECT_TRUE(client_->IsTrackerEventInCall());
        WaitIdle();
        const std::string record = ServerRequests(marker);
        // This separator stands between records, so finding it means that more than one request
        // matched the marker.
        EXPECT_EQ(record.find("\n=====\n"), std::string::npos) << "one request carries " << marker;
        return record;
    }
    // A vorn_lvid cookie that asks the server for the answer variant ("ok",
    // "hold-<id>"), unique to this run of the test: the server keeps every
    // request of its life, and other test processes and repeated runs share it.
    static std::string Lvid(const std::string& variant)
    {
        // A hold variant already contains an id from UniqueHoldId and has to stay unchanged,
        // because ReleaseHeld is called with that same id. So "ok" becomes "ans-ok-" plus a unique
        // id, while "hold-x" becomes just "ans-hold-x".
        return "ans-" + variant + (variant.starts_with("hold-") ? "" : "-" + UniqueHoldId("pc"));
    }
    static std::string Body(const std::string& record)
    {
        // The first blank line ends the headers; adding 2 skips its two newlines. A record without
        // one gives an empty body.
        const size_t at = record.find("\n\n");
        return at == std::string::npos ? std::string() : record.substr(at + 2);
    }

public:
    // Goes on from the user info of an Auth answer to the cookie chain.
    void ContinueLogin(const UnicodeString&, int32_t, TOwned<TTolvaUserInfo>&, TNOMNode*)
    {
        tolva_->RequestPortal(tolva_->GetSdcUrl(), false);
    }

protected:
    // The id depends on the machine, so expected bodies are put together at run time.
    static std::string Hwid() { return StrToUtf8(GetUserId2Str()); }

    TOwned<TTestTolvaConfig> config_;
    TOwned<TRewriteUrls> rules_;
    TOwned<TTestAdStore> ad_;
    TOwned<TTolvaClient> tolva_;
    TOwned<TApiGamesPortalClient> client_;
    std::vector<std::string> stats_;
};

TEST_F(PortalClientTest, MethodTableAndTrackerEvents)
{
    EXPECT_EQ(client_->GetMethodName(MakeMethodKey(miTrackerCustomAdd, 0)), u"events/tracker/custom/add_0");
    EXPECT_EQ(client_->GetMethodName(MakeMethodKey(miSocialOnlineSet, 7)), u"social/online/set_7");
    EXPECT_EQ(PortalMethodPath(miSolvaneGetGameInWishlist), u"play/pockets/solvane-boost-catalog-web/");
    // Walking the whole id range makes the test fail when any further method becomes callable
    // without a sign-in, not only when one of these four stops being so.
    std::vector<int32_t> anonymous;
    for (int32_t id = 0; id < kPortalMethodCount; ++id)
        if (IsAnonymousPortalMethod(id))
            anonymous.push_back(id);
    EXPECT_EQ(anonymous, (std::vector<int32_t>{miQuarrowRB, miTrackerCustomAdd, miSolvaneGetGameList,
                                               miSolvaneGetWssParams}));
    EXPECT_EQ(client_->TrackerEvents->Count(), 64);
}

TEST_F(PortalClientTest, QueueKeepsTheFirst51AndWaitsWhileSignedOut)
{
    // Of the 60 events, numbered 0 to 59, the first 51 stay. Index 50 therefore holds "seconds" =
    // "50", and the newest nine are dropped instead of pushing out older ones. The test neither
    // signs in nor sets a vorn_lvid, so the send starts no call and takes nothing from the queue.
    for (int32_t i = 0; i < 60; ++i)
        client_->QueueStatEvent(1361, {3, 13}, static_cast<uint32_t>(i), 0, 0, 0, 0, u"", false);
    client_->SendNextStatEvent();
    EXPECT_FALSE(client_->IsTrackerEventInCall());
    ASSERT_EQ(client_->TrackerQueue->Count(), 51);
    auto* last = static_cast<TQuillonEvent*>(client_->TrackerQueue->Get(50));
    EXPECT_EQ(last->Params, (TUnicodeStringKeyValues{{u"seconds", u"50"}}));
}

TEST_F(PortalClientTest, QueuedNamesGamesAndParameters)
{
    struct TCase
    {
        int32_t Id;
        bool Demo;
        std::u16string Name; // empty: dropped
        TGameId Game;
        TUnicodeStringKeyValues Params;
    };
    // Every case queues game {7, 13} with tag1 = 3600. Event 5 gains the suffix "_Demo" in demo
    // mode, whereas event 2 is dropped there. Event 1027 has its game replaced by ZeroGameId, and
    // only 1361 turns tag1 into a parameter. Ids 9999 and 1312 add nothing to the queue.
    const TCase cases[] = {
        {5, false, u"GameRun", {7, 13}, {}},
        {5, true, u"GameRun_Demo", {7, 13}, {}},
        {2, true, u"", {}, {}},
        {2, false, u"Start", {7, 13}, {}},
        {1027, false, u"MainFormShow2", ZeroGameId, {}},
        {1361, false, u"GameFinish", {7, 13}, {{u"seconds", u"3600"}}},
        {9999, false, u"", {}, {}},
        {1312, false, u"", {}, {}},
    };
    for (const TCase& c : cases) {
        // Nothing is sent in this loop, so the old count is also the index of an event that gets
        // queued.
        const int32_t before = client_->TrackerQueue->Count();
        client_->QueueStatEvent(c.Id, {7, 13}, 3600, 1, 2, 3, 4, u"t", c.Demo);
        if (c.Name.empty()) {
            EXPECT_EQ(client_->TrackerQueue->Count(), before) << c.Id;
            continue;
        }
        ASSERT_EQ(client_->TrackerQueue->Count(), before + 1) << c.Id;
        auto* event = static_cast<TQuillonEvent*>(client_->TrackerQueue->Get(before));
        EXPECT_EQ(event->Name, c.Name);
        EXPECT_EQ(event->GameId, c.Game) << c.Id;
        EXPECT_EQ(event->Params, c.Params) << c.Id;
    }
}

TEST_F(PortalClientTest, AnonymousCallCarriesOnlyTheTrackerCookie)
{
    const std::string lvid = Lvid("ok");
    const std::string vid = UniqueHoldId("vid");
    ad_->SetVornLvid(Utf8ToStr(lvid));
    ad_->SetVID(Utf8ToStr(vid));
    const std::string record = SendOne(1361, {7, 13}, 3600, lvid);
    EXPECT_NE(record.find("POST /api/events/tracker/custom/add\n"), std::string::npos) << record;
    EXPECT_NE(record.find("Cookie: vorn_lvid=" + lvid + "\n"), std::string::npos) << record;
    // The VID is set in the ad store, yet it must appear nowhere in a signed-out request.
    EXPECT_EQ(record.find(vid), std::string::npos) << record;
    EXPECT_EQ(record.find("X-JWTCSRFToken"), std::string::npos) << record;
    EXPECT_NE(record.find("Content-Type: application/json"), std::string::npos) << record;
    // The game id is written with its second number first, so {7, 13} becomes "13.7".
    EXPECT_EQ(Body(record), "{ \"customEventName\": \"GameFinish\", \"hwid\": \"" + Hwid() +
                                "\", \"qwId\": \"13.7\", \"customEventParams\": { \"seconds\": \"3600\" } }");
    const std::string second = Lvid("ok");
    ad_->SetVornLvid(Utf8ToStr(second));
    // Event 5 ignores the same tag1 of 3600. With no parameters the customEventParams member is
    // left out altogether, not sent as an empty object.
    EXPECT_EQ(Body(SendOne(5, {7, 13}, 3600, second)),
              "{ \"customEventName\": \"GameRun\", \"hwid\": \"" + Hwid() + "\", \"qwId\": \"13.7\" }");
    EXPECT_EQ(client_->TrackerQueue->Count(), 0);
}

TEST_F(PortalClientTest, OneEventPerTickAndNoneWhileInCall)
{
    const std::string held = UniqueHoldId("pc");
    // The server holds back its answer to this request, which keeps the first call open until
    // ReleaseHeld and lets the second send be tried while it runs.
    ad_->SetVornLvid(Utf8ToStr(Lvid("hold-" + held)));
    client_->QueueStatEvent(5, {7, 13}, 0, 0, 0, 0, 0, u"", false);
    client_->QueueStatEvent(4, {7, 13}, 0, 0, 0, 0, 0, u"", false);
    client_->SendNextStatEvent();
    EXPECT_TRUE(client_->IsTrackerEventInCall());
    EXPECT_EQ(client_->TrackerQueue->Count(), 1);
    client_->SendNextStatEvent();
    EXPECT_EQ(client_->TrackerQueue->Count(), 1);
    ReleaseHeld(held);
    WaitIdle();
    // A fresh marker separates the second request from the held one, so the name found below can
    // only come from the event queued last.
    const std::string lvid = Lvid("ok");
    ad_->SetVornLvid(Utf8ToStr(lvid));
    client_->SendNextStatEvent();
    EXPECT_EQ(client_->TrackerQueue->Count(), 0);
    WaitIdle();
    EXPECT_NE(ServerRequests(lvid).find("DistribInstallStarted"), std::string::npos);
}

TEST_F(PortalClientTest, SignedInCallCarriesTheSessionAndRefusedMethodsSendNothing)
{
    // miUserGames is not among the anonymous methods, so while signed out the call returns null
    // and logs an error.
    EXPECT_EQ(client_->CallMethod(miUserGames, "{}"), nullptr);
    EXPECT_EQ(
        log_->CountStartingWith(ltError, "api.games.portal: Not authorized for quarrow/user_games.json"), 1);

    SignIn(10);
    const std::string lvid = Lvid("ok");
    ad_->SetVornLvid(Utf8ToStr(lvid));
    ad_->SetVID(u"vid-in1");
    const std::string record = SendOne(1027, {7, 13}, 0, lvid);
    // Matching from the header name to the line end fixes the order of the cookies and proves that
    // no further one, such as the VID, follows.
    EXPECT_NE(
        record.find("Cookie: mc=mc-secret; sdcs=sdcs-secret; dqcu=dqcu-secret; vorn_lvid=" + lvid + "\n"),
        std::string::npos)
        << record;
    EXPECT_NE(record.find("X-JWTCSRFToken: csrf-secret\n"), std::string::npos) << record;
    // Event 1027 loses the queued game {7, 13} and carries "0.0"; the closing brace right after it
    // shows that there are no parameters.
    EXPECT_NE(Body(record).find("\"qwId\": \"0.0\" }"), std::string::npos) << record;
}

TEST_F(PortalClientTest, FailAnswers)
{
    struct TCase
    {
        const char16_t* Variant;
        int64_t SignedIn;
        int32_t State;
        std::vector<std::string> Stats;
        std::string DebugLine; // empty: no error line
    };
    const std::string prefix = "api.games.portal: events/tracker/custom/add error code: ";
    // Only "nosdc" touches the session, and its age decides: after 7300 seconds the client falls
    // back to tasNone and reports tag1 = 1, after 100 seconds it stays signed in and reports 0.
    // The other answers leave the state alone and report no statistics. "notjson" and "500" do not
    // even produce the error code line.
    const TCase cases[] = {
        {u"nosdc",
         7300,
         tasNone,
         {"1312 0.0 10000 events/tracker/custom/add"},
         prefix + "12; error msg: no sdc"},
        {u"nosdc",
         100,
         tasAuthorized,
         {"1312 0.0 00000 events/tracker/custom/add"},
         prefix + "12; error msg: no sdc"},
        {u"apierr", 7300, tasAuthorized, {}, prefix + "4; error msg: m"},
        {u"intcode", 7300, tasAuthorized, {}, prefix + "5; error msg: i"},
        {u"notjson", 7300, tasAuthorized, {}, ""},
        {u"500", 7300, tasAuthorized, {}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Variant));
        stats_.clear();
        // The first case ends signed out and others end signed in, so each one starts again from
        // tasNone. The clock is not set back, as SignIn counts from its current value.
        tolva_->AuthState->Reset(tasNone, 0, 0, 0);
        SignIn(c.SignedIn);
        ad_->SetVornLvid(u"ans-" + UnicodeString(c.Variant));
        // The log keeps growing over the cases, so the checks compare the increase and not the
        // total.
        const int before = log_->CountStartingWith(ltDebug, prefix);
        const int beforeLine = c.DebugLine.empty() ? 0 : log_->CountStartingWith(ltDebug, c.DebugLine);
        ASSERT_TRUE(client_->SendTrackerEvent(u"Start", ZeroGameId, {}));
        WaitIdle();
        EXPECT_EQ(tolva_->AuthState->State, c.State);
        EXPECT_EQ(stats_, c.Stats);
        // Counting by the bare prefix also catches an unexpected error line with another code or
        // message.
        EXPECT_EQ(log_->CountStartingWith(ltDebug, prefix), before + (c.DebugLine.empty() ? 0 : 1));
        if (!c.DebugLine.empty()) {
            EXPECT_EQ(log_->CountStartingWith(ltDebug, c.DebugLine), beforeLine + 1);
        }
    }
}

// The whole login of the XML RPC client, then tracker calls signed out and
// in, all with full traffic logging: no log holds a secret in clear.
TEST_F(PortalClientTest, LogsHoldNoSecretInClear)
{
    HttpTrafficLogLevel = 2;
    // The unique suffix comes after "ans-ok-lvidsecret", so searching for that beginning finds
    // both cookies of this test.
    const std::string lvid = Lvid("ok-lvidsecret");
    ad_->SetVornLvid(Utf8ToStr(lvid));
    ad_->SetVID(u"vidsecret");
    SendOne(5, {7, 13}, 0, lvid);

    tolva_->OnUserInfo =
        TTolvaUserInfoEvent(static_cast<PortalClientTest*>(this), &PortalClientTest::ContinueLogin);
    tolva_->RequestAuthCodeToken(u"good");
    PumpClient(tolva_.get(), [&] { return !tolva_->AnyMethodInCall(true); });
    // Clears whatever state the code token call left, so that the wait below can only be met by
    // the login that follows.
    tolva_->AuthState->SetState(tasNone, 0, 0, 0);
    tolva_->RequestAuth(u"chain-ok", u"");
    PumpClient(tolva_.get(),
               [&] { return tolva_->AuthState->State == tasAuthorized && !tolva_->AnyMethodInCall(true); });
    // Without the handler, later answers no longer start the cookie chain through ContinueLogin.
    tolva_->OnUserInfo = nullptr;
    tolva_->RequestRefreshToken(u"good");
    PumpClient(tolva_.get(), [&] { return tolva_->AuthState->SessionToken == "sk-re"; });
    ASSERT_EQ(tolva_->AuthState->State, tasAuthorized);
    const std::string lvid2 = Lvid("ok-lvidsecret");
    ad_->SetVornLvid(Utf8ToStr(lvid2));
    const std::string signedIn = SendOne(1361, {7, 13}, 60, lvid2);
    // Proves that the session token really went out; otherwise its absence from the logs would
    // mean nothing.
    ASSERT_NE(signedIn.find("X-JWTCSRFToken: csrf-1"), std::string::npos) << signedIn;

    std::string all;
    for (const auto& line : log_->Lines())
        all += line.Text + "\n";
    size_t logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (entry.path().extension() == ".log") {
            ++logs;
            all += ReadWholeFile(entry.path().string());
        }
    // Empty or missing logs would pass the search for secrets, so the test first makes sure that
    // traffic of both clients was written.
    EXPECT_GE(logs, 2u);
    EXPECT_NE(all.find("events/tracker/custom/add"), std::string::npos);
    EXPECT_NE(all.find("tolva.php"), std::string::npos);
    for (const char* secret :
         {"ans-ok-lvidsecret", "vidsecret", "rt-good", "at-good", "sk-chain-ok", "sk-re", "rt-auth", "csrf-1",
          "egs-1", "pw-secret", "mc-ok", "ssdc-ok", "sdcs-ok", "dqcu-ok", "actval-ok"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

} // namespace
