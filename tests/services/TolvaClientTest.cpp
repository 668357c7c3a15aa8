/*
 * Drives a TTolvaClient against a local test server and checks the events it raises, the request
 * text the server recorded and the login state left behind. The fixture builds the client with its
 * config, address rules and ad store, and the recorder turns an event into one line of text. A
 * test puts a session key or code into a request; that text selects the server's answer and later
 * serves as the marker for finding the request in the server's record. The test then pumps the
 * client until enough lines or the wanted state have arrived, and compares. The tests at the end
 * need no server: they work directly on the login state and user info classes.
 */
#include "services/TolvaClient.h"

#include "PlatformTestSupport.h"
#include "base/formats/NodeModel.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace qs_test;

// Every event of the client, as lines in arrival order.
class TRecorder : public TObject
{
    QS_CLASS(TRecorder, TObject)

    void Bind(TTolvaClient* c)
    {
        // The events hold a pointer to this recorder, so the client must be gone before the
        // recorder is.
        c->OnSessionToken = TTolvaSessionTokenEvent(this, &TRecorder::SessionToken);
        c->OnUserInfo = TTolvaUserInfoEvent(this, &TRecorder::UserInfo);
        c->OnContinueUrl = TTolvaContinueUrlEvent(this, &TRecorder::ContinueUrl);
        c->OnPersList = TTolvaPersListEvent(this, &TRecorder::PersList);
        c->OnGameLogin = TTolvaGameLoginEvent(this, &TRecorder::GameLogin);
        c->OnPortal = TTolvaPortalEvent(this, &TRecorder::Portal);
        c->OnSetPref = TTolvaSetPrefEvent(this, &TRecorder::SetPref);
        c->OnShards = TTolvaShardsEvent(this, &TRecorder::Shards);
        c->OnDownloadTicket = TTolvaDownloadTicketEvent(this, &TRecorder::DownloadTicket);
        c->OnCloudGameLogin = TTolvaCloudGameLoginEvent(this, &TRecorder::CloudGameLogin);
        c->OnCheckLogQuery = TTolvaCheckLogQueryEvent(this, &TRecorder::CheckLogQuery);
        c->OnCloudInfo = TTolvaCloudInfoEvent(this, &TRecorder::CloudInfo);
    }
    static std::string S(const UnicodeString& s) { return StrToUtf8(s); }
    // Status first, then code: an answer with status -2 and code 7 is written as "-2/7".
    static std::string Codes(int32_t status, int32_t code)
    {
        return std::to_string(status) + "/" + std::to_string(code);
    }
    // The text form puts the second number of the id first: {77, 13} is written as "13.77".
    static std::string Game(const TGameId& g) { return S(GameIdToStr(g)); }

    void SessionToken(const UnicodeString& t) { Events.push_back("SessionToken " + S(t)); }
    // The user record comes as a reference to its owner, so a receiver could take it over. This
    // one only reads it, and AuthAnswerWithSession relies on that when it finds the client's own
    // UserInfo still empty.
    void UserInfo(const UnicodeString& egs, int32_t country, TOwned<TTolvaUserInfo>& user, TNOMNode* node)
    {
        Events.push_back("UserInfo " + S(egs) + " " + std::to_string(country) + " " + S(user->Username));
        TNOMNode* project = node->FindChild(u"Project");
        // "?" means that there was no Project node, while an empty string means a node whose
        // password is blank; the tests need to tell the two apart.
        ProjectPassword = project ? S(NodeAttrText(project, u"Password")) : "?";
        // Runs after the line is recorded and still inside the client's event, so a hook can look
        // at the state at that moment or start the next request from there.
        if (OnUser)
            OnUser();
    }
    void ContinueUrl(const UnicodeString& url) { Events.push_back("ContinueUrl " + S(url)); }
    void PersList(int32_t status, int32_t code, const TGameId& game, const UnicodeString& persId,
                  const UnicodeString& account, const TPersInfoDynArray& pers)
    {
        // Empty fields still get their separating blank, so a list without id and account ends in
        // two blanks, as in "PersList 500/1 13.3  ".
        std::string text =
            "PersList " + Codes(status, code) + " " + Game(game) + " " + S(persId) + " " + S(account);
        for (const TPersInfo& p : pers)
            text += " " + S(p.Id) + ":" + S(p.Title);
        Events.push_back(text);
    }
    void GameLogin(int32_t status, int32_t code, const TGameId& game, TAutoAuthData& data, int32_t http)
    {
        Events.push_back("GameLogin " + Codes(status, code) + " " + Game(game) + " key=" + S(data.LoginKey) +
                         " acc=" + S(data.GameAccount) + " http=" + std::to_string(http));
    }
    void Portal(int32_t status, int32_t code, const UnicodeString& url, const UnicodeString& redirect)
    {
        Events.push_back("Portal " + Codes(status, code) + " " + S(url) + " " + S(redirect));
    }
    void SetPref(int32_t status, int32_t code) { Events.push_back("SetPref " + Codes(status, code)); }
    void Shards(int32_t status, int32_t code, const TGameId& game, TNOMNode* root)
    {
        // A failed call passes no tree, hence the null check; the line then ends in "nil".
        Events.push_back("Shards " + Codes(status, code) + " " + Game(game) + " " +
                         (root ? S(root->Name.Str()) : std::string("nil")));
    }
    void DownloadTicket(bool answered, const TDownloadTicketAnswer& a)
    {
        // std::to_string turns the bool into 1 or 0.
        Events.push_back("DownloadTicket " + std::to_string(answered) + " " + S(a.FileName) + " " +
                         S(a.DownloadId) + " " + S(a.VornLvidTS));
    }
    void CloudGameLogin(int32_t status, int32_t code, int64_t id, const UnicodeString& command,
                        TReasonData& reason)
    {
        Events.push_back("CloudGameLogin " + Codes(status, code) + " " + std::to_string(id) + " " +
                         S(command) + " " + S(reason.Text));
    }
    void CheckLogQuery(const UnicodeString& id) { Events.push_back("CheckLogQuery " + S(id)); }
    void CloudInfo(bool ok, const UnicodeString& error, const UnicodeString& slug,
                   const UnicodeString& family, const UnicodeString& plan, int64_t included, int64_t balance,
                   int64_t finishes)
    {
        // The brackets keep an empty error text visible in the line, as "[]".
        Events.push_back("CloudInfo " + std::to_string(ok) + " [" + S(error) + "] " + S(slug) + " " +
                         S(family) + " " + S(plan) + " " + std::to_string(included) + " " +
                         std::to_string(balance) + " " + std::to_string(finishes));
    }

    // Grows through a whole test unless the test or Make clears it, so the counts given to
    // WaitEvents are totals.
    std::vector<std::string> Events;
    std::string ProjectPassword;
    // Optional; left empty, UserInfo just records.
    std::function<void()> OnUser;
};

// Owns the client and what it is built from. Tests that need another work mode or port call Make
// again, which replaces the whole set.
class TolvaClientTest : public TPlatformFixture
{
protected:
    void SetUp() override
    {
        TPlatformFixture::SetUp();
        // Work mode 1 with the local server is the default; requests then carry a Stage attribute,
        // which SetPref in work mode 0 lacks.
        Make(1, 0);
    }
    void TearDown() override
    {
        // Reverse order of creation: the client was given plain pointers to the three objects
        // released after it.
        client_.reset();
        ad_.reset();
        rules_.reset();
        config_.reset();
        // A test may have installed a fixed clock. The source is dropped first, so that the update
        // below no longer reads the test's time.
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        TPlatformFixture::TearDown();
    }
    // A client in the work mode whose hosts lead to the port (0: the local
    // server).
    void Make(int32_t workMode, int port)
    {
        // The old client has to go before the assignments below replace the config, rules and ad
        // store it points to.
        client_.reset();
        config_ = New<TTestTolvaConfig>(0, workMode);
        rules_ = MakeRules(config_.get(), port);
        ad_ = New<TTestAdStore>(ini_.get());
        client_ = New<TTolvaClient>(config_.get(), rules_.get(), ad_.get());
        // The totals for WaitEvents start at zero again with the new client; the OnUser hook is
        // kept.
        recorder_.Events.clear();
        recorder_.Bind(client_.get());
    }
    // Waits for a total, not for new lines, and accepts more than asked for. A surplus line shows
    // up only in the comparison that follows.
    void WaitEvents(size_t count)
    {
        PumpClient(client_.get(), [&] { return recorder_.Events.size() >= count; });
    }
    void WaitState(int32_t state)
    {
        // The state alone is not enough: a call may still be open when it changes, and a method
        // refuses a second call while its first is running.
        PumpClient(client_.get(),
                   [&] { return client_->AuthState->State == state && !client_->AnyMethodInCall(true); });
    }
    // The key is sent with the request, so it both selects the server's answer and marks the
    // request in the record.
    void Session(const std::string& key) { client_->AuthState->SessionToken = key; }
    // The attribute names of the recorded request body that contains the
    // marker, in order.
    static std::vector<std::string> AttributeNames(const std::string& marker)
    {
        const std::string log = ServerRequests(marker);
        // Skips the XML declaration, which ends in "?>", and takes the start tag of the root
        // element without its ">". If nothing was recorded, start is npos and substr throws
        // std::out_of_range, so the test fails instead of comparing an empty list.
        const size_t start = log.find("<", log.find("?>") + 2);
        const std::string element = log.substr(start, log.find(">", start) - start);
        // Every attribute is " name=" and a quoted value.
        std::vector<std::string> names;
        // Walks from blank to blank outside the values. In <A X="1 2" Y="3" the first blank leads
        // to X; the search then goes on from the quote that closes "1 2", so the blank inside the
        // value is not taken for a separator and the next name is Y.
        for (size_t at = element.find(' '); at != std::string::npos;) {
            const size_t equals = element.find('=', at);
            // A blank with no "=" after it, such as one before a closing slash, ends the list.
            if (equals == std::string::npos)
                break;
            names.push_back(element.substr(at + 1, equals - at - 1));
            const size_t close = element.find('"', element.find('"', equals) + 1);
            at = element.find(' ', close);
        }
        return names;
    }

    TOwned<TTestTolvaConfig> config_;
    TOwned<TRewriteUrls> rules_;
    TOwned<TTestAdStore> ad_;
    TOwned<TTolvaClient> client_;
    // Declared last and therefore destroyed first; TearDown resets the client before that, while
    // the events bound to the recorder still have their target.
    TRecorder recorder_;
};

// ---- XML RPC ----

TEST_F(TolvaClientTest, GameLoginSendsItsAttributesInTableOrder)
{
    Session("order-login");
    ASSERT_TRUE(client_->RequestGameLogin({77, 13}, 4, true, u"fl", u"vl", u"de", u"rd", true));
    // The first call has not been answered yet, so the same method refuses a second one. The
    // single expected event belongs to the first.
    EXPECT_FALSE(client_->RequestGameLogin({77, 13}, 4, true, u"fl", u"vl", u"de", u"rd", true));
    WaitEvents(1);
    EXPECT_EQ(recorder_.Events[0], "GameLogin 0/0 13.77 key=c-1 acc=acc http=200");
    // The vector is compared as a whole, so a moved, missing or added attribute fails the test.
    EXPECT_EQ(AttributeNames("order-login"),
              (std::vector<std::string>{"SessionKey", "Stage", "UserId", "UserId2", "DeviceId", "TypeId",
                                        "ProjectId", "ShardId", "Dry", "Language", "QwLang", "TermsAware",
                                        "FirstLink", "VornLvid", "RegionData"}));
    const std::string request = ServerRequests("order-login");
    EXPECT_NE(request.find("POST /authdl/tolva.php?hint=Login&o=a"), std::string::npos);
    EXPECT_NE(request.find("Content-Type: text/xml"), std::string::npos);
    EXPECT_NE(request.find("User-Agent: TestLauncher/1"), std::string::npos);
    EXPECT_NE(request.find("TermsAware=\"1\""), std::string::npos);
}

TEST_F(TolvaClientTest, SetPrefWithoutStageOrUndefinedPreferences)
{
    // Work mode 0 instead of the fixture's 1: the expected lists below have no Stage.
    Make(0, 0);
    Session("tolva-pref-undefined");
    // An undefined value leaves its attribute out altogether instead of sending it empty.
    ASSERT_TRUE(client_->RequestSetPref({3, 13}, kUndefinedPrefValue, kUndefinedPrefValue));
    WaitEvents(1);
    EXPECT_EQ(AttributeNames("tolva-pref-undefined"),
              (std::vector<std::string>{"SessionKey", "TypeId", "ProjectId"}));
    // In work mode 0 the address lacks the "&o=a" that the login test above finds after its hint.
    EXPECT_EQ(ServerRequests("tolva-pref-undefined").find("hint=SetPref&o=a"), std::string::npos);
    Session("tolva-pref-lang");
    ASSERT_TRUE(client_->RequestSetPref({3, 13}, kUndefinedPrefValue, u"fr"));
    // Two in total: the line of the first call is still in the list.
    WaitEvents(2);
    EXPECT_EQ(AttributeNames("tolva-pref-lang"),
              (std::vector<std::string>{"SessionKey", "TypeId", "ProjectId", "Lang"}));
    // Leaving preferences out is no error; both calls end with 0/0.
    EXPECT_EQ(recorder_.Events, (std::vector<std::string>{"SetPref 0/0", "SetPref 0/0"}));
}

TEST_F(TolvaClientTest, ErrorRootsAndCheckLogQueries)
{
    // The answer to this key is an error root, which reaches the event as status -2 with the
    // error's own number, 7.
    Session("error7");
    ASSERT_TRUE(client_->RequestSetPref({3, 13}, u"eu", u"en"));
    WaitEvents(1);
    Session("cl");
    ASSERT_TRUE(client_->RequestPersList({3, 13}, 1));
    // From one to three: this answer raises a CheckLogQuery event as well as the PersList event,
    // and the query comes first.
    WaitEvents(3);
    Session("clown");
    ASSERT_TRUE(client_->RequestSetPref({3, 13}, u"eu", u"en"));
    // Again two more. The query is reported beside a successful answer too, not just beside the
    // failed list above.
    WaitEvents(5);
    EXPECT_EQ(recorder_.Events,
              (std::vector<std::string>{"SetPref -2/7", "CheckLogQuery q42", "PersList 500/1 13.3  ",
                                        "CheckLogQuery q43", "SetPref 0/0"}));
}

TEST_F(TolvaClientTest, OwnAnswersOfTheGameMethods)
{
    Session("own-pers");
    ASSERT_TRUE(client_->RequestPersList({8, 13}, 2));
    WaitEvents(1);
    Session("keyonly");
    ASSERT_TRUE(client_->RequestGameLogin({8, 13}, 2, false, u"", u"", u"en", u"", false));
    WaitEvents(2);
    // The session key is still the one of the game login before it; just the method differs.
    ASSERT_TRUE(client_->RequestCloudGameLogin(555, true, 0, u"wm", u"api", {8, 13}, 2, u"p", u"", u""));
    WaitEvents(3);
    Session("404");
    ASSERT_TRUE(client_->RequestCloudInfo(0, u"api"));
    WaitEvents(4);
    // Returns nothing that could be asserted, so the event is the only sign that the call went
    // out.
    client_->RequestDownloadTicket(u"ticket-1");
    WaitEvents(5);
    // CloudInfo reports failure here (flag 0) and still hands over the fields that the answer
    // held: s, f, p, 30 and 1700000000. After a transport failure the same fields are empty or -1.
    EXPECT_EQ(recorder_.Events,
              (std::vector<std::string>{
                  "PersList 0/0 13.8 p2 acc 1:A 2:B 3:C", "GameLogin 0/0 13.8 key=k-123 acc=acc http=200",
                  "CloudGameLogin 0/0 555 run ", "CloudInfo 0 [] s f p -1 30 1700000000",
                  "DownloadTicket 1 v-FileName v-DownloadId v-VornLvidTS"}));
    EXPECT_NE(ServerRequests("ticket-1").find("<DownloadTicket Ticket=\"ticket-1\" Stage=\"1\""),
              std::string::npos);
    // Cloud login 555 carries NeedAuthCode="1". Login 556 in the next test has no such attribute
    // at all, rather than one set to 0.
    EXPECT_NE(ServerRequests("SelectedPersId").find("NeedAuthCode=\"1\""), std::string::npos);
}

TEST_F(TolvaClientTest, PortalOutsideTheLoginAndCloudLoginReason)
{
    // With this switch on, the request below carries a Confirm attribute.
    config_->PortalConfirm = true;
    Session("portal-page");
    ASSERT_TRUE(client_->RequestPortal(u"https://page.invalid/", true));
    WaitEvents(1);
    // The order belongs to the method: here Stage comes before SessionKey, while the game login
    // sends SessionKey first.
    EXPECT_EQ(AttributeNames("portal-page"),
              (std::vector<std::string>{"Stage", "SessionKey", "Confirm", "Url"}));
    Session("reason");
    ASSERT_TRUE(client_->RequestCloudGameLogin(556, false, 1, u"wm", u"api", {8, 13}, 2, u"p", u"", u""));
    WaitEvents(2);
    // The refused cloud login has an empty command, hence the two blanks before "Busy", which is
    // the text of the reason record.
    EXPECT_EQ(recorder_.Events,
              (std::vector<std::string>{"Portal 0/0 page next", "CloudGameLogin -2/-2 556  Busy"}));
    EXPECT_EQ(ServerRequests("reason").find("NeedAuthCode"), std::string::npos);
}

// A page's address handed to the portal method may hold a sign-in code and
// a login state: the full traffic log masks them as it masks the session key.
TEST_F(TolvaClientTest, PortalAddressSecretsAreMaskedInTheTrafficLog)
{
    // Level 2 writes the traffic file that is read back below.
    HttpTrafficLogLevel = 2;
    Session("portal-secrets");
    ASSERT_TRUE(
        client_->RequestPortal(u"https://page.invalid/in?code=CODESECRET&state=STATESECRET&x=1", true));
    WaitEvents(1);
    // The record shows the address as it stands in the XML, with "&" escaped as "&amp;"; the
    // masking has to cope with that form.
    EXPECT_NE(ServerRequests("portal-secrets").find("code=CODESECRET&amp;state=STATESECRET"),
              std::string::npos)
        << "the request carries the address whole";
    const std::string traffic = ReadWholeFile(dir_ + "/WebServiceTTolvaClient.log");
    // A mask is as long as the value it covers: 10 stars for CODESECRET and 11 for STATESECRET.
    // The harmless x=1 stays readable.
    EXPECT_NE(traffic.find("Url=\"https://page.invalid/in?code=**********&amp;state=***********&amp;x=1\""),
              std::string::npos)
        << traffic;
    // Both values end in this word, so one search over the whole file covers them wherever they
    // might turn up.
    EXPECT_EQ(traffic.find("SECRET"), std::string::npos);
}

TEST_F(TolvaClientTest, SecondShardsCallRefusedAndTheFirstGameKept)
{
    ASSERT_TRUE(client_->RequestShards({99, 13}, true));
    // Waits until the first request has reached the server, which holds its answer until
    // ReleaseHeld. The marker is percent-encoded: %22 is the quote, so this looks for
    // ProjectId="99".
    PumpClient(client_.get(), [] { return !ServerRequests("ProjectId=%2299%22").empty(); });
    // Both calls are refused, but the second argument decides about the log: false leaves the
    // count of InCall errors at 0, true raises it to 1.
    EXPECT_FALSE(client_->RequestShards({5, 13}, false));
    EXPECT_EQ(log_->CountStartingWith(ltError, "InCall class=TTolvaClient method=Shards_0"), 0);
    EXPECT_FALSE(client_->RequestShards({5, 13}, true));
    EXPECT_EQ(log_->CountStartingWith(ltError, "InCall class=TTolvaClient method=Shards_0"), 1);
    ReleaseHeld("shards");
    WaitEvents(1);
    // 13.99 is the game of the first call. Had a refused call stored its own game, 13.5 would
    // appear here.
    EXPECT_EQ(recorder_.Events[0], "Shards 0/0 13.99 Shards");
}

TEST_F(TolvaClientTest, TransportFailureRaisesEveryEventWithoutValues)
{
    // Nothing listens on port 1.
    Make(1, 1);
    // Seven different methods are started without waiting in between. A running call blocks its
    // own method, not the others.
    ASSERT_TRUE(client_->RequestSetPref({3, 13}, u"eu", u"en"));
    ASSERT_TRUE(client_->RequestPersList({3, 13}, 1));
    ASSERT_TRUE(client_->RequestGameLogin({3, 13}, 1, false, u"", u"", u"en", u"", false));
    ASSERT_TRUE(client_->RequestShards({3, 13}, true));
    ASSERT_TRUE(client_->RequestCloudGameLogin(9, false, 0, u"", u"", {3, 13}, 1, u"", u"", u""));
    ASSERT_TRUE(client_->RequestCloudInfo(0, u""));
    client_->RequestDownloadTicket(u"t");
    // Takes the place of a return value, which RequestDownloadTicket does not give.
    ASSERT_TRUE(client_->IsDownloadTicketInCall());
    WaitEvents(7);
    // The order in which the seven failures arrive is not part of the contract, so the lines are
    // sorted before the comparison.
    std::sort(recorder_.Events.begin(), recorder_.Events.end());
    // A caller gets its event even when nothing was received: status and code are -1, texts are
    // empty, numbers are -1, the HTTP code is 0 and the tree is null. The game id still comes from
    // the request, as 13.3.
    EXPECT_EQ(recorder_.Events,
              (std::vector<std::string>{"CloudGameLogin -1/-1 9  ", "CloudInfo 0 []    -1 -1 -1",
                                        "DownloadTicket 0   ", "GameLogin -1/-1 13.3 key= acc= http=0",
                                        "PersList -1/-1 13.3  ", "SetPref -1/-1", "Shards -1/-1 13.3 nil"}));
    EXPECT_EQ(log_->CountStartingWith(ltError, "CloudInfo failed, 0"), 1);
}

TEST_F(TolvaClientTest, NonXmlAnswerIsLoggedMasked)
{
    Session("notxml");
    ASSERT_TRUE(client_->RequestSetPref({3, 13}, u"eu", u"en"));
    WaitEvents(1);
    // The transport worked and the HTTP code was 200, yet the caller sees the same -1/-1 as for a
    // lost connection; the log line below keeps the difference.
    EXPECT_EQ(recorder_.Events[0], "SetPref -1/-1");
    EXPECT_EQ(log_->CountStartingWith(ltError, "Tolva:  OnReceive: SetPref_0 responseCode=200 "), 1);
    // Goes through all captured lines, not just the one counted above, so a leak through another
    // message is found as well.
    for (const auto& line : log_->Lines())
        EXPECT_EQ(line.Text.find("sk-leak"), std::string::npos) << line.Text;
}

// ---- login ----

TEST_F(TolvaClientTest, AuthCodeAnswers)
{
    struct TCase
    {
        const char16_t* Code;
        int32_t State;
        const char* Line;
    };
    // Error codes 796 and 407 with status 400 count as wrong credentials; the failure with error
    // code 0 and status 500 counts as a network error.
    const TCase cases[] = {
        {u"bad796", tasWrongCredentials, "Tolva:  AuthCode WrongCredentials ErrorCode=796 Status=400"},
        {u"bad407", tasWrongCredentials, "Tolva:  AuthCode WrongCredentials ErrorCode=407 Status=400"},
        {u"other", tasNetworkError, "Tolva:  AuthCode NetworkError ErrorCode=0 Status=500"},
    };
    for (const TCase& c : cases) {
        client_->RequestAuthCodeToken(c.Code);
        // The state changes inside the request call itself, before the client has been pumped.
        EXPECT_EQ(client_->AuthState->State, tasAuthCodeSent);
        WaitState(c.State);
        EXPECT_EQ(log_->CountStartingWith(ltError, c.Line), 1) << c.Line;
        // Two neighbouring cases end in the same state; starting over keeps a leftover from
        // satisfying the next wait.
        client_->AuthState->SetState(tasStarting, 0, 0, 0);
    }
    // A planted value: the default found below proves that the answer replaced it.
    client_->AuthState->SetReauthPeriod(5);
    client_->RequestAuthCodeToken(u"good");
    WaitEvents(1);
    EXPECT_EQ(recorder_.Events[0], "SessionToken rt-good");
    EXPECT_EQ(client_->AuthState->ReauthPeriod, kDefaultReauthPeriod);
    // Success raises the token event but does not move the state on; the login is not finished
    // with this answer.
    EXPECT_EQ(client_->AuthState->State, tasAuthCodeSent);
    const std::string request = ServerRequests("%22code%22:%20%22good%22");
    EXPECT_NE(request.find("{ \"client_id\": \"launcher.orvel.invalid\", \"code\": \"good\" }"),
              std::string::npos);
    EXPECT_NE(request.find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(request.find("Sec-Downloader: test"), std::string::npos);
}

TEST_F(TolvaClientTest, RefreshTokenAnswers)
{
    client_->RequestRefreshToken(u"e6");
    EXPECT_EQ(client_->AuthState->State, tasRequestSent);
    WaitState(tasWrongCredentials);
    client_->RequestRefreshToken(u"e5");
    WaitState(tasNetworkError);
    // The error number stays readable in the state, also where the state itself just says network
    // error.
    EXPECT_EQ(client_->AuthState->LastErrorCodeDetail, 5);
    const std::string form = ServerRequests("refresh_token=e5");
    EXPECT_NE(form.find("client_id=" + StrToUtf8(config_->GetOAuthClientId()) +
                        "&grant_type=refresh_token&refresh_token=e5"),
              std::string::npos);
    EXPECT_NE(form.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);

    // A token without a lifetime keeps the old one and still re-authorizes.
    client_->AuthState->SetAccessTokenExpirePeriod(1234);
    client_->RequestRefreshToken(u"zero");
    // Two events, because the token answer leads straight to an Auth call, whose answer raises
    // SessionToken and UserInfo.
    WaitEvents(2);
    EXPECT_EQ(client_->AuthState->TokenLifetime, 1234);
    // The access token from the first answer, at-zero, serves as the session key of the Auth
    // request; that request's answer then replaces it with sk-re.
    EXPECT_NE(ServerRequests("SessionKey=%22at-zero%22").find("hint=Auth"), std::string::npos);
    EXPECT_EQ(recorder_.Events[0], "SessionToken rt-auth");
    EXPECT_EQ(client_->AuthState->SessionToken, "sk-re");
    // Not authorized yet: no hook is set here that would start the cookie chain.
    EXPECT_EQ(client_->AuthState->State, tasRequestSent);

    // A negative lifetime, in the token answer and in the re-authorization,
    // is none too: the token is not taken as expired at once, which would
    // make the login ask for a new one at every tick.
    recorder_.Events.clear();
    client_->RequestRefreshToken(u"negative");
    WaitEvents(2);
    EXPECT_NE(ServerRequests("SessionKey=%22at-negative%22").find("hint=Auth"), std::string::npos);
    EXPECT_EQ(client_->AuthState->TokenLifetime, 1234);
    EXPECT_FALSE(client_->AuthState->IsTokenExpired());
}

TEST_F(TolvaClientTest, AuthAnswerWithSession)
{
    // Checked from inside the UserInfo event: the session and CSRF tokens must already be stored
    // by then, because a receiver may start its next request right there.
    recorder_.OnUser = [&] {
        EXPECT_EQ(client_->AuthState->SessionToken, "sk-ok");
        EXPECT_EQ(client_->AuthState->CSRFToken, "csrf-1");
    };
    HttpTrafficLogLevel = 2;
    client_->RequestAuth(u"ok", u"sdcs-in");
    EXPECT_EQ(client_->AuthState->State, tasRequestSent);
    WaitEvents(2);
    // The answer's secrets are masked in the traffic log although the call
    // could not know them.
    const std::string traffic = ReadWholeFile(dir_ + "/WebServiceTTolvaClient.log");
    // Proves that the call was logged at all; without it the searches below would also succeed on
    // an empty file.
    EXPECT_NE(traffic.find("Name: Auth_0"), std::string::npos);
    for (const char* secret : {"sk-ok", "rt-auth", "csrf-1", "pw-secret", "egs-1", "sdcs-in"})
        EXPECT_EQ(traffic.find(secret), std::string::npos) << secret;
    // The token event comes before the user info.
    EXPECT_EQ(recorder_.Events, (std::vector<std::string>{"SessionToken rt-auth", "UserInfo egs-1 7 ann"}));
    TTolvaAuthStateData* auth = client_->AuthState.get();
    EXPECT_EQ(auth->State, tasRequestSent);
    EXPECT_EQ(auth->ReauthPeriod, kDefaultReauthPeriod) << "RefreshExpires 50 is too short";
    EXPECT_EQ(auth->TokenLifetime, 7200);
    EXPECT_EQ(auth->Origin, u"e");
    EXPECT_TRUE(auth->Verified);
    ASSERT_EQ(auth->ClientProfiles.size(), 2u);
    EXPECT_EQ(auth->ClientProfiles[0].GameId, (TGameId{12, 13}));
    // The profile keeps the password, while the tree handed to the event has it blanked. The ""
    // below, rather than "?", shows that the Project node was there.
    EXPECT_EQ(auth->ClientProfiles[0].Password, u"pw-secret");
    EXPECT_EQ(recorder_.ProjectPassword, "") << "the password is blanked in the answer";
    EXPECT_EQ(auth->ClientProfiles[1].GameId, (TGameId{0, 0}));
    EXPECT_TRUE(auth->BetaGames->Contains({12, 13}));
    EXPECT_TRUE(auth->DevGames->Contains({0, 0}));
    // The id {0, 0} counts as a dev game above but is left out of the project games.
    EXPECT_EQ(auth->ProjectGames->Items(), (TGameIdDynArray{{12, 13}}));
    EXPECT_EQ(AttributeNames("sdcs-in"),
              (std::vector<std::string>{"mc", "sdcs", "ChannelId", "QwLang", "Stage", "UserId", "UserId2",
                                        "DeviceId", "StatPer"}));
    EXPECT_EQ(client_->UserInfo->Username, u"") << "the receiver did not take the record";
}

TEST_F(TolvaClientTest, AuthAnswerFailures)
{
    struct TCase
    {
        const char16_t* Mc;
        int32_t State;
        const char* Line;
    };
    // The three cases end in three different states, so no reset is needed between them. An answer
    // that cannot be used leaves the session token empty.
    const TCase cases[] = {
        {u"nouid", tasNetworkError, "Tolva:  Auth NetworkError ErrorCode=0 Status=0"},
        {u"err407", tasWrongCredentials, "Tolva:  Auth WrongCredentials ErrorCode=407 Status=400"},
        {u"newver", tasNewVersion,
         "Tolva:  Auth NewVersion ErrorCode=1 Status=500 needVersion=25 workingVersion=19"},
    };
    for (const TCase& c : cases) {
        client_->RequestAuth(c.Mc, u"");
        WaitState(c.State);
        EXPECT_EQ(log_->CountStartingWith(ltError, c.Line), 1) << c.Line;
        EXPECT_TRUE(client_->AuthState->SessionToken.empty());
    }
    // Neither success nor failure: the client passes on an address, keeps waiting in
    // tasRequestSent and stores no session.
    client_->RequestAuth(u"continue", u"");
    WaitEvents(1);
    EXPECT_EQ(recorder_.Events[0], "ContinueUrl https://continue.invalid/go");
    EXPECT_EQ(client_->AuthState->State, tasRequestSent);
    EXPECT_TRUE(client_->AuthState->SessionToken.empty());
}

TEST_F(TolvaClientTest, CookieChainEndsAuthorizedAndReauthKeepsTheCookies)
{
    // The portal call made from the user info event starts the cookie chain; without it the login
    // would stay in tasRequestSent, as in AuthAnswerWithSession.
    recorder_.OnUser = [&] { client_->RequestPortal(client_->GetSdcUrl(), false); };
    client_->RequestAuth(u"chain-ok", u"");
    WaitState(tasAuthorized);
    EXPECT_NE(client_->AuthState->AuthorizedSince, 0);
    // The steps pass cookies on: the first sends act, the second mc, ssdc and dqcu, and the third
    // mc and dqcu without ssdc. After the last one sdcs is stored and the state is tasAuthorized.
    EXPECT_NE(ServerRequests("/authac/mcssdc?v=ok").find("Cookie: act=actval-ok"), std::string::npos);
    EXPECT_NE(ServerRequests("/authac/sdc?from=http://return.invalid/v-ok")
                  .find("Cookie: mc=mc-ok; ssdc=ssdc-ok; dqcu=dqcu-ok"),
              std::string::npos);
    EXPECT_NE(ServerRequests("/api/sdc?v=ok").find("Cookie: mc=mc-ok; dqcu=dqcu-ok"), std::string::npos);
    EXPECT_EQ(client_->AuthState->SyncCookies[tscSdcs].Value, "sdcs-ok");

    TRawByteStringDynArray headers;
    client_->AddAuthHeaders(headers, true, true);
    // The expected value fixes the order of the cookies too. The ad store holds no ids yet, so
    // none are appended.
    EXPECT_EQ(headers, (TRawByteStringDynArray{"Cookie: mc=mc-ok; sdcs=sdcs-ok; dqcu=dqcu-ok",
                                               "X-JWTCSRFToken: csrf-1"}));
    ad_->SetVID(u"vid1");
    ad_->SetVornLvid(u"lv2");
    headers.clear();
    // With the first argument true, both ids of the ad store follow the login cookies; with false,
    // VID is left out and vorn_lvid stays.
    client_->AddAuthHeaders(headers, true, true);
    EXPECT_EQ(headers[0], "Cookie: mc=mc-ok; sdcs=sdcs-ok; dqcu=dqcu-ok; VID=vid1; vorn_lvid=lv2");
    headers.clear();
    client_->AddAuthHeaders(headers, false, true);
    EXPECT_EQ(headers[0], "Cookie: mc=mc-ok; sdcs=sdcs-ok; dqcu=dqcu-ok; vorn_lvid=lv2");

    // The refresh below raises UserInfo again; with the hook still set, it would start the cookie
    // chain a second time.
    recorder_.OnUser = nullptr;
    client_->RequestRefreshToken(u"good");
    // Renewing the tokens of an authorized client does not fall back to tasRequestSent, as it does
    // during a login.
    EXPECT_EQ(client_->AuthState->State, tasAuthorized);
    // The state does not change here, so the new session token is what shows that the answer has
    // arrived.
    PumpClient(client_.get(), [&] { return client_->AuthState->SessionToken == "sk-re"; });
    EXPECT_EQ(client_->AuthState->State, tasAuthorized);
    EXPECT_EQ(client_->AuthState->SyncCookies[tscMc].Value, "mc-ok");
}

TEST_F(TolvaClientTest, CookieChainBadVariants)
{
    // In each case one step of the chain goes wrong. A missing redirect status or an answer that
    // is not XML ends as a network error, the rest as wrong credentials.
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"chain-no302", tasNetworkError},         {u"chain-noloc", tasWrongCredentials},
        {u"chain-nomc", tasWrongCredentials},      {u"chain-nossdc", tasWrongCredentials},
        {u"chain-badprefix", tasWrongCredentials}, {u"chain-noslash", tasWrongCredentials},
        {u"chain-nosdcs", tasWrongCredentials},    {u"chain-noredirect", tasWrongCredentials},
        {u"chain-notxml", tasNetworkError},
    };
    recorder_.OnUser = [&] { client_->RequestPortal(client_->GetSdcUrl(), false); };
    for (const auto& [mc, state] : cases) {
        // Neighbouring cases often end in the same state; without this a leftover state could
        // satisfy WaitState.
        client_->AuthState->SetState(tasStarting, 0, 0, 0);
        client_->RequestAuth(mc, u"");
        WaitState(state);
        // A broken chain must not leave part of its cookies behind.
        EXPECT_EQ(client_->AuthState->SyncCookies[tscMc].Value, "") << StrToUtf8(mc);
    }
}

TEST_F(TolvaClientTest, ResetDropsTheHeldAnswer)
{
    client_->RequestAuth(u"hold:reset", u"");
    EXPECT_EQ(client_->AuthState->State, tasRequestSent);
    // The request must be at the server before the reset, otherwise there would be no open answer
    // to drop.
    PumpClient(client_.get(), [] { return !ServerRequests("hold:reset").empty(); });
    client_->AuthState->Reset(tasNone, 0, 0, 0);
    // The first look reports the change and uses it up, so the second finds none.
    EXPECT_TRUE(client_->AuthState->HasChanged());
    EXPECT_FALSE(client_->AuthState->HasChanged());
    ReleaseHeld("reset");
    // A later call of another method arrives; the dropped one never does.
    Session("after-reset");
    ASSERT_TRUE(client_->RequestSetPref({3, 13}, u"eu", u"en"));
    WaitEvents(1);
    // Extra ticks give the late answer time to arrive, should it wrongly be delivered after all.
    for (int i = 0; i < 20; ++i)
        client_->OnTimer(nullptr);
    EXPECT_EQ(recorder_.Events, (std::vector<std::string>{"SetPref 0/0"}));
    EXPECT_EQ(client_->AuthState->State, tasNone);
}

TEST_F(TolvaClientTest, ReauthPeriod)
{
    // Static because the clock source is a lambda without captures. It is set again on the next
    // line, so a repeated run starts from the same time.
    static int64_t now = 0;
    now = 1800000000;
    SetProcessClockSource([] { return TClockReading{45000.0, now}; });
    UpdateProcessClock();
    TTolvaAuthStateData* auth = client_->AuthState.get();
    auth->SetState(tasAuthorized, 0, 0, 0);
    EXPECT_EQ(auth->AuthorizedSince, 1800000000);
    // 3600 seconds of 7200 have passed, so nothing expires and the state stays.
    now += 3600;
    UpdateProcessClock();
    EXPECT_FALSE(auth->CheckReauthPeriod(7200));
    EXPECT_EQ(auth->State, tasAuthorized);
    // Now exactly 7200 have passed. The limit itself already counts as expired, and the check then
    // sets the state to tasNone as well as returning true.
    now += 3600;
    UpdateProcessClock();
    EXPECT_TRUE(auth->CheckReauthPeriod(7200));
    EXPECT_EQ(auth->State, tasNone);
    auth->SetState(tasAuthorized, 0, 0, 0);
    // Authorized without a known start time counts as expired at once.
    auth->AuthorizedSince = 0;
    EXPECT_TRUE(auth->CheckReauthPeriod(7200));
    EXPECT_EQ(auth->State, tasNone);
    // With both the stored period and the argument at zero, no expiry is reported.
    auth->ReauthPeriod = 0;
    EXPECT_FALSE(auth->CheckReauthPeriod(0));
}

// ---- tables ----

TEST(TolvaAuthStateTest, ChangesWithinOneMillisecondAreAllSeen)
{
    // The clock stands still: every change must still be seen once.
    SetProcessClockSource([] { return TClockReading{46000.5, 1000}; });
    UpdateProcessClock();
    TTolvaAuthStateData state(nullptr);
    // A fresh state counts as changed, so the first look has something to show.
    EXPECT_TRUE(state.HasChanged());
    for (int32_t next : {tasStarting, tasRequestSent, tasCookieSync, tasAuthorized, tasNone}) {
        state.SetState(next, 0, 0, 0);
        EXPECT_TRUE(state.HasChanged()) << next;
        EXPECT_FALSE(state.HasChanged()) << next;
    }
    // Two changes between two looks.
    for (int32_t round = 0; round < 3; ++round) {
        // Two changes must not cancel each other out, as they would with a flag that is flipped on
        // every change.
        state.SetState(tasRequestSent, 0, 0, 0);
        state.SetState(tasCookieSync, 0, 0, 0);
        EXPECT_TRUE(state.HasChanged()) << round;
    }
    // There is no fixture here to restore the clock, so the test does it itself.
    SetProcessClockSource(nullptr);
    UpdateProcessClock();
}

TEST(TolvaUserInfoTest, DisplayNames)
{
    struct TCase
    {
        const char16_t *First, *Last, *Nick, *User, *Single, *Multi;
    };
    // The rows show the order of choice: first and last name if both exist and differ; the
    // nickname alone if they are equal; nickname and first name if the last is missing; the user
    // name if all are empty. The multi-line form puts a CR LF where the other has a blank.
    const TCase cases[] = {
        {u"Ann", u"Lee", u"", u"u", u"Ann Lee", u"Ann\r\nLee"},
        {u"Ann", u"Ann", u"Annie", u"u", u"Annie", u"Annie"},
        {u"Ann", u"", u"Bob", u"u", u"Bob Ann", u"Bob\r\nAnn"},
        {u"", u"", u"", u"user1", u"user1", u"user1"},
    };
    // One object serves all rows; the loop sets all four fields, so nothing is left from the row
    // before.
    TTolvaUserInfo user(nullptr);
    for (const TCase& c : cases) {
        user.FirstName = c.First;
        user.LastName = c.Last;
        user.NickName = c.Nick;
        user.Username = c.User;
        EXPECT_EQ(user.GetDisplayName(false), c.Single);
        EXPECT_EQ(user.GetDisplayName(true), c.Multi);
    }
}

TEST(TolvaUserInfoTest, TermsTest)
{
    TOwned<TCapturingLog> owned = New<TCapturingLog>();
    TCapturingLog& log = *owned;
    TTestTolvaConfig config(0, 0);
    TTolvaUserInfo user(&config);
    user.IsOrvelPlayTermsAccepted = true;
    EXPECT_TRUE(IsTermsAccepted(&user, false));
    // A pending user state outweighs the accepted flag, which is still true here.
    user.UserState = u"needs_terms";
    EXPECT_FALSE(IsTermsAccepted(&user, true));
    EXPECT_FALSE(IsTermsAccepted(&user, false));
    // The two refusals above leave one line, not two.
    EXPECT_EQ(log.CountStartingWith(ltMessage, "Terms: userState=needs_terms"), 1);
    // Clears the user state; as the flag was true all along, the terms count as accepted again.
    user.AcceptTermsLocally();
    EXPECT_TRUE(user.UserState.empty());
    EXPECT_TRUE(IsTermsAccepted(&user, false));
    // Now the flag alone refuses, and the log gives this reason in a different line.
    user.IsOrvelPlayTermsAccepted = false;
    EXPECT_FALSE(IsTermsAccepted(&user, false));
    EXPECT_EQ(log.CountStartingWith(ltMessage, "Terms: not accepted"), 1);
    EXPECT_TRUE(IsAuthorizingState(tasAuthCodeSent));
    EXPECT_FALSE(IsAuthorizingState(tasAuthorized));
}

} // namespace
