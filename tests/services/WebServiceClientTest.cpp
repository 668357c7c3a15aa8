/*
 * Runs the web-service client against a local HTTP server and feeds hand-built node trees to the
 * readers of its answers. A small client subclass starts a request per method key and stores
 * status, key and body on delivery. Tests that make calls start one, pump the client until the
 * wanted number of answers is in, and then check the stored values, the captured log or the
 * traffic log file. The traffic log level, the log folder and the process clock are global, so a
 * test sets them before the call they should affect.
 */
#include "services/WebServiceClient.h"

#include "PlatformTestSupport.h"
#include "base/formats/NodeModel.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "services/WebServiceAnswers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace qs_test;

// Calls one URL per key and keeps what arrives.
class TTestWsClient : public TWebServiceClient
{
    // The tests expect this class name in the in-call error line and in the traffic log's file
    // name, WebServiceTTestWsClient.log, so a rename has to reach them too.
    QS_CLASS(TTestWsClient, TWebServiceClient)

    bool Start(TMethodKey key, const std::string& url, bool logCall = false,
               const TRawByteStringDynArray& masks = {})
    {
        // A key whose call is still out is turned down before its state is touched, so the running
        // request keeps its setup.
        if (IsMethodInCall(key, true, false))
            return false;
        // With true the state is created on first use; with false an unknown key gives nullptr.
        TMethodState* state = GetMethodState(key, true);
        TEasyCurl* easy = state->PrepareRequest(logCall, masks);
        if (!easy)
            return false;
        easy->SetUrl(url);
        if (!state->StartRequest())
            return false;
        // Marked only once the request has started: both failure paths return earlier and leave
        // the key free for another try.
        state->MarkInCall();
        return true;
    }

    void OnReceive(TMethodKey key, TEasyCurl* easy, TObject*) override
    {
        // The three vectors grow together, so one index describes one answer in all of them.
        Codes.push_back(GetResponseCode(easy));
        Keys.push_back(key);
        Bodies.push_back(StreamText(easy->BodyStream()));
        // Runs last, when this answer is already counted. A handler can therefore tell the first
        // answer by Codes.size() == 1, and may start the same key again.
        if (Handler)
            Handler(key);
    }

    std::vector<int32_t> Codes;
    std::vector<TMethodKey> Keys;
    std::vector<std::string> Bodies;
    std::function<void(TMethodKey)> Handler;
};

// A stepped process clock.
int64_t SteppedMs = 0;
TClockReading SteppedMsClock()
{
    // One instant in two units: days as a fraction, and whole seconds with the milliseconds cut
    // off. 3888000000000 ms gives 45000.0 days and 3888000000 seconds.
    return {static_cast<double>(SteppedMs) / 86400000.0, SteppedMs / 1000};
}

class WebServiceClientTest : public TPlatformFixture
{
protected:
    void SetUp() override
    {
        TPlatformFixture::SetUp();
        client_ = New<TTestWsClient>();
    }
    void TearDown() override
    {
        // The client goes first, while the clock and the base fixture it worked with are still in
        // place.
        client_.reset();
        // The stepped source is taken out and the clock read again, so that later tests do not
        // start from a stepped time.
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        TPlatformFixture::TearDown();
    }
    // Takes an absolute time, not a step: forty seconds later is passed as the start value plus
    // 40000. The clock then stands still until the next call.
    void StepClock(int64_t ms)
    {
        SteppedMs = ms;
        SetProcessClockSource(SteppedMsClock);
        UpdateProcessClock();
    }
    // Counts the answers since the client was made, not new ones: after a first Wait(1), the next
    // answer needs Wait(2).
    void Wait(size_t answers)
    {
        PumpClient(client_.get(), [&] { return client_->Codes.size() >= answers; });
    }

    TOwned<TTestWsClient> client_;
};

TEST_F(WebServiceClientTest, KeysOrderByIdThenSequenceAndNameBoth)
{
    EXPECT_EQ(client_->GetMethodName(MakeMethodKey(7, 3)), u"7_3");
    EXPECT_EQ(client_->GetMethodName(MakeMethodKey(-2, 0)), u"-2_0");
    // Created out of order on purpose: 8_0, 7_1, -1_5 must be listed as -1_5, 7_1, 8_0, which also
    // shows that ids compare as signed numbers.
    client_->GetMethodState(MakeMethodKey(8, 0), true);
    client_->GetMethodState(MakeMethodKey(7, 1), true);
    client_->GetMethodState(MakeMethodKey(-1, 5), true);
    ASSERT_EQ(client_->States()->Count(), 3);
    EXPECT_EQ(client_->States()->GetKey(0), MakeMethodKey(-1, 5));
    EXPECT_EQ(client_->States()->GetKey(1), MakeMethodKey(7, 1));
    EXPECT_EQ(client_->States()->GetKey(2), MakeMethodKey(8, 0));
    EXPECT_EQ(client_->GetMethodState(MakeMethodKey(9, 0), false), nullptr);
}

TEST_F(WebServiceClientTest, SecondCallRefusedWhileInCallAndAcceptedFromOnReceive)
{
    const TMethodKey key = MakeMethodKey(3, 0);
    ASSERT_TRUE(client_->Start(key, TestServer().Http("/fixed")));
    EXPECT_TRUE(client_->HasMethodInCall(false));
    EXPECT_FALSE(client_->Start(key, TestServer().Http("/fixed")));
    EXPECT_EQ(log_->CountStartingWith(ltError, "InCall class=TTestWsClient method=3_0"), 1);
    bool againAccepted = false;
    client_->Handler = [&](TMethodKey) {
        // True only during the first answer. Without this check the second answer would start a
        // third call, and so on.
        if (client_->Codes.size() == 1)
            againAccepted = client_->Start(key, TestServer().Http("/status/204"));
    };
    Wait(2);
    EXPECT_TRUE(againAccepted);
    EXPECT_EQ(client_->Codes, (std::vector<int32_t>{200, 204}));
    EXPECT_EQ(client_->Bodies[0], "hello world");
    EXPECT_FALSE(client_->HasMethodInCall(false));
    // Both calls used one key and one state, yet each is counted as done.
    EXPECT_EQ(singleton_->DoneCount, 2);
}

TEST_F(WebServiceClientTest, TrafficLogFollowsTheLevelAtEachFinishedCall)
{
    HttpTrafficLogLevel = 1;
    ASSERT_TRUE(client_->Start(MakeMethodKey(7, 0), TestServer().Http("/fixed")));
    Wait(1);
    ASSERT_NE(client_->TrafficLog(), nullptr);
    const std::string file = dir_ + "/WebServiceTTestWsClient.log";
    EXPECT_NE(ReadWholeFile(file).find("Name: 7_0"), std::string::npos);
    HttpTrafficLogLevel = 0;
    // Lowering the level does not close the log by itself; it is dropped when the next call
    // finishes, as the check after Wait(2) shows.
    EXPECT_NE(client_->TrafficLog(), nullptr);
    ASSERT_TRUE(client_->Start(MakeMethodKey(7, 0), TestServer().Http("/fixed")));
    Wait(2);
    EXPECT_EQ(client_->TrafficLog(), nullptr);
}

TEST_F(WebServiceClientTest, FailedCallDumpAndTrafficLogMaskEveryOccurrence)
{
    // A mask gives one star per character, nine for "topsecret", and the empty entry in the list
    // changes nothing.
    EXPECT_EQ(MaskValues("a topsecret b topsecret", {"topsecret", ""}), "a ********* b *********");
    HttpTrafficLogLevel = 1;
    ASSERT_TRUE(client_->Start(MakeMethodKey(4, 0), TestServer().Http("/status/500?a=topsecret&b=topsecret"),
                               true, {"topsecret"}));
    Wait(1);
    EXPECT_EQ(client_->Codes[0], 500);
    const std::string line = "Method=4_0 Url=" + TestServer().Http("/status/500?a=*********&b=*********");
    EXPECT_EQ(log_->CountStartingWith(ltError, line), 1);
    const std::string traffic = ReadWholeFile(dir_ + "/WebServiceTTestWsClient.log");
    EXPECT_NE(traffic.find("a=*********&b=*********"), std::string::npos);
    EXPECT_EQ(traffic.find("topsecret"), std::string::npos);
    // The secret must be missing from each captured line of whatever level, not just from the
    // error line counted above.
    for (const auto& entry : log_->Lines())
        EXPECT_EQ(entry.Text.find("topsecret"), std::string::npos) << entry.Text;
}

TEST_F(WebServiceClientTest, AnswerSecretsAreFoundByName)
{
    TRawByteStringDynArray masks;
    // The names must match in full, so MyKey is passed over although it ends in Key. Either quote
    // sign and spaces around "=" are accepted. The result is not in text order: c3 comes before k2
    // although it stands after it in the text.
    CollectSecretValues(
        R"(<Auth SessionKey="sk1" Key='k2' MyKey="no" CSRFToken = "c3"/> {"access_token": "at4"})", masks);
    EXPECT_EQ(masks, (TRawByteStringDynArray{"sk1", "c3", "k2", "at4"}));
}

TEST_F(WebServiceClientTest, ServerTimeOffsetOnlyBeyondThirtySeconds)
{
    // With the clock standing still, the timestamp written below and the one the client compares
    // it with are taken from the same second.
    StepClock(3888000000000);
    // Pairs of server lead in seconds and expected offset: 20 is small enough to count as no
    // difference, while 100 and -45 are kept with their sign.
    for (const auto& [ahead, offset] : {std::pair{100, 100}, {20, 0}, {-45, -45}, {0, 0}}) {
        // No case expects 77, so a result of 0 proves that the field was written and not merely
        // left alone.
        client_->ServerTimeOffset = 77;
        TOwned<TNOMNode> root = New<TNOMNode>(u"Error");
        root->AddAttr(u"Timestamp", Int64ToStr(ProcessClockUnix() + ahead));
        client_->ReadMinVersionAndTimestamp(root.get());
        EXPECT_EQ(client_->ServerTimeOffset, offset) << ahead;
    }
    TOwned<TNOMNode> root = New<TNOMNode>(u"Error");
    root->AddAttr(u"MinVersion", u"25");
    client_->ReadMinVersionAndTimestamp(root.get());
    EXPECT_EQ(client_->MinVersion, 25);
    // The node was built without this attribute, so finding it shows that reading adds the missing
    // one.
    EXPECT_NE(root->FindAttr(u"Timestamp"), nullptr);
    // Text that is no number leaves the earlier 25 in place.
    root->FindAttr(u"MinVersion")->Value = u"x";
    client_->ReadMinVersionAndTimestamp(root.get());
    EXPECT_EQ(client_->MinVersion, 25);
    EXPECT_EQ(client_->LastMinVersion, 0);
}

TEST_F(WebServiceClientTest, IdleStatesFreedByTopLevelTickOnly)
{
    const TMethodKey early = MakeMethodKey(1, 0);
    const TMethodKey idle = MakeMethodKey(2, 0);
    StepClock(3888000000000);
    ASSERT_TRUE(client_->Start(idle, TestServer().Http("/fixed")));
    Wait(1);
    // Forty seconds after the idle call is still too soon: the tick that follows keeps its state.
    StepClock(3888000000000 + 40000);
    client_->OnTimer(nullptr);
    EXPECT_NE(client_->GetMethodState(idle, false), nullptr);
    bool keptInNestedTick = false;
    client_->Handler = [&](TMethodKey key) {
        if (key != early)
            return;
        // Now sixty seconds have passed for the idle key, but only twenty for the early one, whose
        // call began at forty.
        StepClock(3888000000000 + 60000);
        // This tick runs inside the delivery of an answer, itself part of an outer tick. Freeing
        // states here could remove one the outer tick is still working with, so the idle state
        // must survive until that tick does its own cleanup.
        client_->OnTimer(nullptr);
        keptInNestedTick = client_->GetMethodState(idle, false) != nullptr;
        // A run under way is not entered again.
        client_->GetMethodState(early, false)->Process();
    };
    // The re-entry message is a debug line, counted at the end, so debug output has to be on
    // before the call.
    log_->SetDebug(true);
    ASSERT_TRUE(client_->Start(early, TestServer().Http("/fixed")));
    Wait(2);
    EXPECT_TRUE(keptInNestedTick);
    EXPECT_EQ(client_->GetMethodState(idle, false), nullptr);
    EXPECT_NE(client_->GetMethodState(early, false), nullptr);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "TMethodState Reentry"), 1);
}

TEST_F(WebServiceClientTest, TlsConnectErrorReachesTheHandlerWithTheHost)
{
    struct TCatcher : TObject
    {
        void Catch(int32_t code, bool package, const UnicodeString& host)
        {
            Code = code;
            Package = package;
            Host = host;
        }
        int32_t Code = 0;
        // Starts as true, so the check for false proves that the event passed its own value.
        bool Package = true;
        UnicodeString Host;
    } catcher;
    client_->OnTlsError = TTlsErrorEvent(&catcher, &TCatcher::Catch);
    // TLS spoken to the plain HTTP port fails in the handshake.
    ASSERT_TRUE(client_->Start(MakeMethodKey(1, 0),
                               "https://127.0.0.1:" + std::to_string(TestServer().HttpPort) + "/", true));
    Wait(1);
    // 35 is libcurl's CURLE_SSL_CONNECT_ERROR.
    EXPECT_EQ(catcher.Code, 35);
    EXPECT_FALSE(catcher.Package);
    EXPECT_EQ(catcher.Host, u"127.0.0.1");
    // No HTTP status was ever received, hence 0, but the call is still delivered; otherwise
    // Wait(1) would not end.
    EXPECT_EQ(client_->Codes[0], 0);
}

TEST_F(WebServiceClientTest, AbortedCallIsNeverDelivered)
{
    const TMethodKey key = MakeMethodKey(5, 0);
    ASSERT_TRUE(client_->Start(key, TestServer().Http("/slow?chunks=2&delay=50")));
    client_->AbortMethod(key);
    EXPECT_FALSE(client_->IsMethodInCall(key, false, true));
    // Asks for more chunks and longer delays than the aborted call, so a stray answer of that one
    // would come in first and show up in Keys.
    ASSERT_TRUE(client_->Start(MakeMethodKey(6, 0), TestServer().Http("/slow?chunks=3&delay=100")));
    Wait(1);
    EXPECT_EQ(client_->Keys, (std::vector<TMethodKey>{MakeMethodKey(6, 0)}));
}

// ---- answer records ----

TEST(WebServiceAnswersTest, ShardSelectability)
{
    TShardInfo shard;
    struct TCase
    {
        bool Hidden;
        const char16_t* ShardTerritory;
        const char16_t* Territory;
        bool ShowHidden;
        bool Selectable;
    };
    // A hidden shard needs ShowHidden. Territories are compared without regard to letter case, and
    // an empty one on either side matches: EU with us fails, EU with eu or with nothing passes.
    const TCase cases[] = {
        {true, u"", u"", false, false},      {true, u"", u"", true, true},
        {false, u"EU", u"us", false, false}, {false, u"EU", u"eu", false, true},
        {false, u"EU", u"", false, true},    {false, u"", u"us", false, true},
    };
    for (const TCase& c : cases) {
        shard.Hidden = c.Hidden;
        shard.Territory = c.ShardTerritory;
        EXPECT_EQ(shard.IsSelectable(c.Territory, c.ShowHidden), c.Selectable)
            << StrToUtf8(c.ShardTerritory) << "/" << StrToUtf8(c.Territory);
    }
}

TEST(WebServiceAnswersTest, ShardListReadsOnlyTheNamedChildren)
{
    TOwned<TNOMNode> root = New<TNOMNode>(u"Shards");
    TNOMNode* first = root->AddChildNode(u"Shard");
    first->AddAttr(u"Id", u"4");
    first->AddAttr(u"Hidden", u"1");
    first->AddAttr(u"Name", u"Four");
    first->AddAttr(u"NameRU", u"Четыре");
    // Only Hidden, written as "1", reads as true; "yes" leaves Allow false.
    first->AddAttr(u"Allow", u"yes");
    // A child of another name between the two shards: it must neither be read nor end the list.
    root->AddChildNode(u"Region")->AddAttr(u"Id", u"9");
    root->AddChildNode(u"Shard")->AddAttr(u"Territory", u"EU");
    const TShardInfoDynArray shards = ReadShardList(u"Shard", root.get());
    ASSERT_EQ(shards.size(), 2u);
    EXPECT_EQ(shards[0].Id, 4);
    EXPECT_TRUE(shards[0].Hidden);
    EXPECT_FALSE(shards[0].Allow);
    EXPECT_EQ(shards[0].Names[lRu], u"Четыре");
    EXPECT_EQ(shards[1].Territory, u"EU");
    EXPECT_EQ(first->Attributes.Count(), 5) << "reading adds no attribute";
    const TLanguageTexts empty{};
    EXPECT_EQ(shards[1].Names, empty);
}

TEST(WebServiceAnswersTest, ReasonsTextsAndOrder)
{
    // The text is chosen in steps: the current language's text if there is one, else the plain
    // text, else the id in brackets. The reason is filled in the reverse order, so each new value
    // must win over the last.
    TReasonData reason;
    reason.Id = u"E5";
    EXPECT_EQ(GetReasonText(reason), u"(E5)");
    reason.Text = u"plain";
    EXPECT_EQ(GetReasonText(reason), u"plain");
    reason.Texts[CurrentI18NLanguage] = u"local";
    EXPECT_EQ(GetReasonText(reason), u"local");

    TOwned<TNOMNode> root = New<TNOMNode>(u"Login");
    root->AddAttr(u"Reason", u"top");
    root->AddAttr(u"Rank", u"3");
    TNOMNode* child = root->AddChildNode(u"Reason");
    child->AddAttr(u"Id", u"E7");
    // A reason with no content is dropped. The root's own attribute, E7 and this one make three
    // candidates, of which two are kept.
    root->AddChildNode(u"Reason");
    TAutoAuthData data;
    InitAutoAuthData(data);
    // -1 marks a rank that was not read, which a real rank of 0 could not do.
    EXPECT_EQ(data.Rank, -1);
    ReadAutoAuthData(data, root.get());
    ASSERT_EQ(data.Reasons.size(), 2u);
    EXPECT_EQ(data.Rank, 3);
    // The flag picks the separator: an HTML break for true, a CR LF pair for false.
    EXPECT_EQ(GetAutoAuthReasonText(data, true), u"top<br/>(E7)");
    EXPECT_EQ(GetAutoAuthReasonText(data, false), u"top\r\n(E7)");
    EXPECT_NE(root->FindAttr(u"ReasonRU"), nullptr) << "reading adds the missing attributes";
    EXPECT_TRUE(IsReasonDataEmpty(data.ReasonCaption));
}

TEST_F(WebServiceClientTest, EachCallDumpsItsOwnTraceOnly)
{
    const std::string processLog = dir_ + "/process.log";
    TOwned<TBaseDebug> fileLog = New<TBaseDebug>(Utf8ToStr(processLog), true, false);
    TOwned<TTestWsClient> client = New<TTestWsClient>();
    HttpTrafficLogLevel = 2;
    const TMethodKey key = MakeMethodKey(5, 0);
    // All five calls share one key and so one state, the place where an old trace could linger.
    // Each answer is awaited, because a key still in call would refuse the next start.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(client->Start(key, TestServer().Http("/fixed?unlogged=" + std::to_string(i)), false));
        PumpClient(client.get(), [&] { return client->Codes.size() == static_cast<size_t>(i + 1); });
    }
    ASSERT_TRUE(client->Start(key, TestServer().Http("/status/500?logged=1"), true));
    PumpClient(client.get(), [&] { return client->Codes.size() == 6; });
    // Client and log are released before the file is read, the client first because it may still
    // write to the log.
    client.reset();
    fileLog.reset();
    const std::string log = ReadWholeFile(processLog);
    const size_t failed = log.find("Method=5_0 Url=");
    ASSERT_NE(failed, std::string::npos);
    // Everything from the failed call's line onward is its dump, so a trace left from an earlier
    // call would show here as "unlogged".
    const std::string dump = log.substr(failed);
    EXPECT_NE(dump.find("GET /status/500?logged=1"), std::string::npos);
    EXPECT_EQ(dump.find("unlogged"), std::string::npos);
}

TEST_F(WebServiceClientTest, WithoutALogFolderTheTrafficLogLiesBesideTheProgram)
{
    WebServiceLogDir.clear();
    const UnicodeString file = GetExeDir() + u"WebServiceTTestWsClient.log";
    // A file left by an earlier run would make the existence check below pass without any logging.
    UnicodeDeleteFile(file);
    HttpTrafficLogLevel = 1;
    TOwned<TTestWsClient> client = New<TTestWsClient>();
    ASSERT_TRUE(client->Start(MakeMethodKey(1, 0), TestServer().Http("/fixed"), false));
    PumpClient(client.get(), [&] { return client->Codes.size() == 1; });
    client.reset();
    EXPECT_TRUE(UnicodeFileExists(file));
    EXPECT_NE(ReadWholeFile(StrToUtf8(file)).find("Name: 1_0"), std::string::npos);
    UnicodeDeleteFile(file);
}

} // namespace
