// The statistics protocol against the local test server's "/statroot" over
// HTTPS (its throw-away CA through CURL_CA_BUNDLE).
#include "bridges/BaseStatUtil.h"
#include "services/CommandSource.h"

#include "NetTestSupport.h"
#include "StatTestSupport.h"
#include "TestSupport.h"
#include "base/core/Exceptions.h"
#include "base/system/MachineIdentity.h"
#include "base/text/Utf.h"
#include "services/Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using qs_test::BatchLines;
using qs_test::FieldOf;
using qs_test::TestServer;

namespace {

// A concrete sender whose hooks give fixed replies and whose callbacks only record what the base
// class reports. The public members are both knobs and results: a test sets Secure or Line before
// a flush and reads the counters and strings after it.
class TTestProtocolSender : public TBaseQWStatRootSender
{
    QS_CLASS(TTestProtocolSender, TBaseQWStatRootSender)

    TTestProtocolSender(THttpService* service, std::string id, UnicodeString spool = {})
        : service_(service), id_(std::move(id)), spool_(std::move(spool))
    {
    }

    // The id in the path ties each request to one test's scripts and log on the server.
    // BuildQuery's text starts straight at user_id=, so the question mark has to be added here.
    UnicodeString GetSendUrl() override
    {
        return Utf8ToStr(Secure ? TestServer().Https("/statroot/" + id_ + "?")
                                : TestServer().Http("/statroot/" + id_ + "?")) +
               BuildQuery();
    }
    // The type and uid come back in the identity item, which
    // AcceptedAnswersSetTheServersInstructions expects as uidtyp:4 and uid:u1.
    TStatUserIds GetUserIds(const TGameId&) override { return {4, u"u1", {}, {}}; }
    UnicodeString GetPersId(const TGameId&) override { return {}; }
    THttpService* GetHttpService() override { return service_; }
    RawByteString GetUserAgent() override { return "User-Agent: StatTest/1"; }
    void CountSendResult(bool accepted) override { ++(accepted ? Ok : Fail); }
    void SetClientAddr(const UnicodeString& addr) override { ClientAddr = StrToUtf8(addr); }
    // Gprs starts at -1, so a test can tell "never called" from a call with false, which stores 0.
    void SetGprs(bool gprs) override { Gprs = gprs ? 1 : 0; }
    // Derived from Line, so setting Line to 1 changes this flag and the line reported by
    // GetLineAndChannel together.
    bool GetConfigFlag() override { return Line != 0; }
    void GetLineAndChannel(int32_t& line, int32_t& channel) override
    {
        line = Line;
        channel = kStatChannelId;
    }
    UnicodeString GetDumpUploadUrl() override { return {}; }
    UnicodeString GetLogUploadUrl() override { return {}; }
    UnicodeString GetSpoolFileName() override { return spool_; }

    void OnCheckLog(const UnicodeString& query) { CheckLogQueries.push_back(StrToUtf8(query)); }

    bool Secure = true;
    int32_t Line = 0;
    int Ok = 0;
    int Fail = 0;
    int Gprs = -1;
    std::string ClientAddr;
    std::vector<std::string> CheckLogQueries;

private:
    THttpService* service_;
    std::string id_;
    UnicodeString spool_;
};

// Stands in for ApplicationStateHook during a test: it gives state 1 and returns true on each
// call, so the result doesn't depend on a real application.
bool RunningApplication(int32_t& state)
{
    state = 1;
    return true;
}

// Gives each test its own temporary folder, log file, stepped clock, HTTP service and sender. The
// unique id_ keeps the server's scripted answers and recorded requests of one test apart from
// those of another.
class StatProtocolTest : public qs_test::THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        folder_ = qs_test::MakeTempFolder("qs-statproto");
        logName_ = folder_ + "/main.log";
        logger_ = New<TBaseDebug>(Utf8ToStr(logName_), true, false);
        // Started before the sender is made, because the first unforced batch is due one send
        // interval after the sender's creation and must be measured on the stepped clock.
        clock_.Start(1700000000);
        service_ = New<qs_test::TTestHttpService>(false, u"", false);
        id_ = qs_test::UniqueHoldId("stat");
        sender_ = New<TTestProtocolSender>(service_.get(), id_);
        sender_->CheckLogHandler =
            TBaseQWStatRootSender::TCheckLogEvent(sender_.get(), &TTestProtocolSender::OnCheckLog);
        // The hook is a global, so the old value is kept and put back in TearDown; otherwise later
        // tests would run with this fixture's stub.
        savedStateHook_ = ApplicationStateHook;
        ApplicationStateHook = RunningApplication;
    }
    void TearDown() override
    {
        ApplicationStateHook = savedStateHook_;
        // The sender holds a plain pointer to the service, so it has to go first. The logger goes
        // before its folder is removed.
        sender_.reset();
        service_.reset();
        clock_.Stop();
        logger_.reset();
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        THttpTest::TearDown();
    }

    // Queues one scripted answer ("status=204&server=..." style pairs).
    void Script(const std::vector<std::pair<std::string, std::string>>& answer)
    {
        // Answers are used up in the order they were queued, one for each request. The pair status
        // and 204 becomes "&status=204" after the id. A request with no script left gets the
        // server's default answer, which the sender accepts.
        std::string query = "/statroot-script?id=" + id_;
        for (const auto& [key, value] : answer)
            query += "&" + key + "=" + qs_test::QueryEncode(value);
        ASSERT_EQ(qs_test::ServerGet(query), "queued");
    }
    // Flushes once the interval has passed and waits for the answer.
    void SendAndWait(bool force = false)
    {
        // The interval is read at the time of the call because failures lengthen it: the step is
        // 2000 ms at first and 4000 ms after one failure. Stepping exactly that far makes an
        // unforced flush due.
        clock_.StepMs(sender_->SendInterval());
        sender_->Flush(force);
        // Without this check a flush that sent nothing would look like one already answered, as
        // the wait below ends at once when nothing is in flight.
        ASSERT_TRUE(sender_->IsSending());
        qs_test::PumpUntil(service_.get(), [&] { return !sender_->IsSending(); });
    }
    // Events made here differ only in id and tag, so two calls with the same pair are equal and
    // merge into one line with a higher repcnt.
    void Event(int32_t id, uint64_t tag = 0) { sender_->SendEvent(id, ZeroGameId, tag, 0, 0, 0, 0, {}); }
    // The requests the server received for this test.
    std::vector<std::string> Requests()
    {
        const std::string text = qs_test::ServerGet("/statroot-log?id=" + id_);
        std::vector<std::string> requests;
        size_t start = 0;
        // The text never changes, so this condition only skips an empty log, which gives no
        // requests. Otherwise the loop ends at the break, after the last record, which has no
        // separator behind it.
        while (!text.empty()) {
            const size_t end = text.find("\n=====\n", start);
            requests.push_back(
                text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            // The separator is 7 characters long: five equal signs and a line break on either
            // side.
            start = end + 7;
        }
        return requests;
    }
    std::string LogText()
    {
        std::ifstream in(logName_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The file is read anew from its start on each call, so counts add up over the whole test: a
    // second report turns 1 into 2.
    int CountInLog(const std::string& text) { return qs_test::CountOccurrences(LogText(), text); }
    // The lines of a forced batch of the queue, as the server received them.
    std::vector<std::string> QueuedLinesAfterSend();

    std::string folder_;
    std::string logName_;
    TOwned<TBaseDebug> logger_;
    qs_test::TStatClock clock_;
    TOwned<qs_test::TTestHttpService> service_;
    std::string id_;
    TOwned<TTestProtocolSender> sender_;
    TApplicationStateHook savedStateHook_ = nullptr;
};

// The body of a recorded request (after the header block's empty line).
std::string BodyOf(const std::string& request)
{
    // The first empty line ends the header block, so later empty lines stay in the body. A request
    // without one gives an empty body.
    const size_t split = request.find("\n\n");
    return split == std::string::npos ? std::string() : request.substr(split + 2);
}

// This really sends: it empties the queue, uses up a scripted answer if one is left and steps the
// clock by an interval. The batch just sent is the last request in the server's log.
std::vector<std::string> StatProtocolTest::QueuedLinesAfterSend()
{
    SendAndWait(true);
    return BatchLines(BodyOf(Requests().back()));
}

TEST_F(StatProtocolTest, BatchRequestCarriesQueryChecksumAndHeaders)
{
    Event(5);
    SendAndWait();
    EXPECT_EQ(sender_->Ok, 1);
    // The number rises once an unforced batch is accepted, while the query below still carries the
    // 1 that was current when it was built.
    EXPECT_EQ(sender_->OrderNumber(), 2) << "QWStat/1.0 is accepted";
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::istringstream in(requests[0]);
    std::string crc, query;
    // A recorded request starts with the server's verdict on the checksum, then the query, then
    // the headers.
    std::getline(in, crc);
    std::getline(in, query);
    EXPECT_EQ(crc, "crc ok");
    // The comparison stops at "chksum=", since the checksum depends on the body. The server's "crc
    // ok" covers its value.
    const std::string expected = "user_id=" + StrToUtf8(GetUserIdStr()) +
                                 "&user_id2=" + StrToUtf8(GetUserId2Str()) +
                                 "&device_id=" + StrToUtf8(GetDeviceIdStr()) +
                                 "&build_id=19&revision_id=71539&line=0&stand=1&os=2&channel_id=20&chksum=";
    EXPECT_EQ(query.substr(0, expected.size()), expected);
    EXPECT_EQ(query.substr(query.size() - 6), "&ord=1");
    // The extra header lines in their order; the empty Expect line sends none.
    const size_t agent = requests[0].find("User-Agent: StatTest/1\n");
    const size_t connection = requests[0].find("Connection: close\n");
    const size_t type = requests[0].find("Content-Type: application/octet-stream\n");
    ASSERT_NE(agent, std::string::npos);
    ASSERT_NE(connection, std::string::npos);
    ASSERT_NE(type, std::string::npos);
    EXPECT_LT(agent, connection);
    EXPECT_LT(connection, type);
    EXPECT_EQ(requests[0].find("Expect:"), std::string::npos);
    const std::vector<std::string> lines = BatchLines(BodyOf(requests[0]));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(FieldOf(lines[0], "ev:"), "5");
    // The last-result line reports the outcome before this batch; -3 is what it holds until a
    // first answer arrives.
    EXPECT_EQ(lines[1], "LSR\tcode:-3\terr:");
}

// The three scripted answers serve the first three sends, which all fail. The fourth send, made by
// QueuedLinesAfterSend, gets the default answer and accounts for the single Ok at the end.
TEST_F(StatProtocolTest, AnswerWithoutTheServerIdentityIsAFailureReportedHourly)
{
    Script({{"server", "-"}, {"cookie", "SID=secret-cookie-value"}});
    Script({{"server", "Other"}});
    Script({{"server", "Other"}});
    Event(5);
    SendAndWait();
    EXPECT_EQ(sender_->Fail, 1);
    EXPECT_EQ(sender_->OrderNumber(), 1);
    EXPECT_EQ(sender_->SendInterval(), 4000);
    EXPECT_EQ(CountInLog("Unexpected stat server response header"), 1);
    EXPECT_GE(CountInLog("/statroot/" + id_ + "?user_id="), 1) << "the answer is logged";

    // Only 4000 ms pass here, far less than the report period, so this failure is counted but
    // neither logged nor queued as a second report.
    SendAndWait(); // "Other" within the hour: no second report
    EXPECT_EQ(CountInLog("Unexpected stat server response header"), 1);
    // The answer's headers are logged, but the cookie's value must be masked before they reach the
    // file.
    EXPECT_EQ(LogText().find("secret-cookie-value"), std::string::npos);
    EXPECT_NE(LogText().find("Set-Cookie: *"), std::string::npos);
    clock_.StepMs(kStatUnexpectedReportPeriod);
    SendAndWait();
    EXPECT_EQ(CountInLog("Unexpected stat server response header"), 2);

    // One report without a value, one an hour later with "Other".
    std::vector<std::string> reports;
    for (const std::string& line : QueuedLinesAfterSend())
        if (FieldOf(line, "ev:") == "997")
            reports.push_back(FieldOf(line, "tag:") + " " + FieldOf(line, "tag2:") + " " +
                              FieldOf(line, "extinf:") + " x" + FieldOf(line, "repcnt:"));
    // Sorted so that the check doesn't depend on the order of the lines. The first expected text
    // has two spaces in a row because its extinf is empty.
    std::sort(reports.begin(), reports.end());
    const std::vector<std::string> expected = {"200 2130706433  x1", "200 2130706433 Other x1"};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(sender_->Fail, 3);
    EXPECT_EQ(sender_->Ok, 1);
}

// A 204 counts as accepted and raises the order number, yet it is still logged as "Unable to
// send". LinesCount is 2 because the batch holds the event and the last-result line.
TEST_F(StatProtocolTest, NoContentCountsAndADroppedConnectionGivesTheTraceTail)
{
    Script({{"status", "204"}});
    Event(5);
    SendAndWait();
    EXPECT_EQ(sender_->Ok, 1);
    EXPECT_EQ(sender_->OrderNumber(), 2);
    EXPECT_EQ(CountInLog("Unable to send TTestProtocolSender LinesCount=2 ResponseCode=204"), 1);

    Script({{"drop", "1"}});
    Event(6);
    SendAndWait();
    EXPECT_EQ(sender_->LastResultCode(), 0);
    EXPECT_EQ(CountInLog("Unable to send TTestProtocolSender LinesCount=2 ResponseCode=0"), 1);

    // The result of the dropped request shows only in the next batch. Event 6 was re-queued by the
    // failure, so there is something to send without a new event.
    SendAndWait();
    const std::vector<std::string> lines = BatchLines(BodyOf(Requests().back()));
    ASSERT_FALSE(lines.empty());
    const std::string& lsr = lines.back();
    EXPECT_EQ(lsr.rfind("LSR\tcode:0\terr:", 0), 0u) << lsr;
    EXPECT_GT(lsr.size(), std::string("LSR\tcode:0\terr:").size()) << "the trace's tail";
    // Line breaks in the trace must be replaced before it goes into the line, or the error would
    // split into several lines of the batch.
    EXPECT_EQ(lsr.find('\r'), std::string::npos);
}

TEST_F(StatProtocolTest, AcceptedAnswersSetTheServersInstructions)
{
    sender_->CheckCcuRefresh();
    EXPECT_EQ(sender_->OtherCount(), 0) << "no refresh period before the first accepted 200";

    // "0", "86400" and "abc" all end in the default of 1800000 ms, while "60" is taken as seconds
    // and gives 60000 ms. It comes last so that its period is in force for the steps after the
    // loop.
    struct TCase
    {
        const char* Refresh;
        int64_t Period;
    } cases[] = {{"0", 1800000}, {"86400", 1800000}, {"abc", 1800000}, {"60", 60000}};
    for (const TCase& c : cases) {
        Script(
            {{"CCURefresh", c.Refresh}, {"ExceptPolicy", "1;2"}, {"ClientAddr", "10.1.2.3"}, {"GPRS", "0"}});
        Event(5);
        SendAndWait();
        EXPECT_EQ(sender_->CcuRefreshPeriod(), c.Period) << c.Refresh;
        // The header holds one value per line kind: of "1;2" the sender takes 1 while Line is 0
        // and 2 once Line is 1.
        EXPECT_EQ(sender_->ExceptPolicy(), 1) << "main line";
    }
    EXPECT_EQ(sender_->ClientAddr, "10.1.2.3");
    EXPECT_EQ(sender_->Gprs, 0);

    // 60 s after the last batch the identity item is queued.
    clock_.StepMs(59000);
    sender_->CheckCcuRefresh();
    EXPECT_EQ(sender_->OtherCount(), 0);
    // 59000 + 1000 is exactly the 60000 ms period, so the item is due at the boundary and not only
    // past it.
    clock_.StepMs(1000);
    sender_->CheckCcuRefresh();
    EXPECT_EQ(sender_->OtherCount(), 1);

    sender_->Line = 1;
    Script({{"ExceptPolicy", "1;2"}, {"GPRS", "1"}});
    // No event is queued here: the identity item alone makes the batch, and the last-result line
    // is the second of its two lines.
    SendAndWait();
    EXPECT_EQ(sender_->ExceptPolicy(), 2) << "beta line";
    EXPECT_EQ(sender_->Gprs, 1);
    const std::vector<std::string> lines = BatchLines(BodyOf(Requests().back()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "UID\tuidtyp:4\tuid:u1");

    Event(5);
    SendAndWait();
    EXPECT_EQ(sender_->ExceptPolicy(), 0) << "an accepted 200 without the header";
}

// A body of 1 to 39 characters is passed to CheckLogHandler; an empty one or one of 40 is not. The
// cases sit on both sides of each bound, so two of the four answers become queries.
TEST_F(StatProtocolTest, ShortBodiesAreLogQueries)
{
    struct TCase
    {
        std::string Body;
        bool Query;
    } cases[] = {{"q", true}, {std::string(39, 'a'), true}, {std::string(40, 'b'), false}, {"", false}};
    for (const TCase& c : cases) {
        Script({{"body", c.Body}});
        Event(5);
        SendAndWait();
    }
    ASSERT_EQ(sender_->CheckLogQueries.size(), 2u);
    EXPECT_EQ(sender_->CheckLogQueries[0], "q");
    EXPECT_EQ(sender_->CheckLogQueries[1], std::string(39, 'a'));
    EXPECT_EQ(CountInLog("Check log Body:"), 2);
    EXPECT_NE(LogText().find("DL-Server: QWStat/1.0\r\n"), std::string::npos);
}

TEST_F(StatProtocolTest, InsecureUrlsAreNotRequested)
{
    sender_->Secure = false;
    Event(5);
    // SendAndWait can't be used here, as it asserts that a request is in flight. The refusal
    // happens inside Flush and counts as a failed send at once: result 0, the event back in the
    // queue and the interval doubled from 2000 to 4000, then to 8000.
    clock_.StepMs(sender_->SendInterval());
    sender_->Flush(false);
    EXPECT_FALSE(sender_->IsSending());
    EXPECT_EQ(sender_->LastResultCode(), 0);
    EXPECT_EQ(sender_->SendInterval(), 4000);
    EXPECT_EQ(sender_->GroupedCount(), 1) << "re-queued";
    clock_.StepMs(sender_->SendInterval());
    sender_->Flush(false);
    EXPECT_EQ(sender_->SendInterval(), 8000);
    // Two flushes were refused but only the first is logged.
    EXPECT_EQ(CountInLog("Insecure statistics URL not requested"), 1);
    EXPECT_EQ(sender_->Fail, 2);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(StatProtocolTest, EventRulesFollowUpsAndReservedIds)
{
    // Event 906 switches follow-ups on. From then on an event also queues a 907 whose tag is the
    // event's id, so 5 adds 907 with tag 5. A 907 gets no follow-up of its own.
    Event(906);
    Event(5);
    Event(907);
    EXPECT_TRUE(sender_->FollowUp());
    // Both ends of the reserved range throw, and neither shows up in the sent batch. The
    // neighbours 1999 and 3000 below are ordinary events.
    for (int32_t reserved : {2000, 2999}) {
        try {
            Event(reserved);
            ADD_FAILURE() << reserved;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Reserved event " + std::to_string(reserved) + " for calculated stat monitoring.");
        }
    }
    Event(1999);
    Event(3000);
    const std::vector<std::string> lines = QueuedLinesAfterSend();
    std::vector<std::string> events;
    // Keeps the event lines only; the batch also ends with a last-result line.
    for (const std::string& line : lines)
        if (line.rfind("EV\t", 0) == 0)
            events.push_back(FieldOf(line, "ev:") + "/" + FieldOf(line, "tag:") + "x" +
                             FieldOf(line, "repcnt:"));
    // 906 alone; 5 and its 907; 907 alone; 1999 and 3000 with their 907s.
    const std::vector<std::string> expected = {"906/0x1",  "5/0x1",      "907/5x1",  "907/0x1",
                                               "1999/0x1", "907/1999x1", "3000/0x1", "907/3000x1"};
    EXPECT_EQ(events, expected);
}

TEST_F(StatProtocolTest, SystemInformationAndNames)
{
    TStatSystemInfo info;
    info.KernelMajor = 6;
    info.KernelMinor = 1;
    info.KernelPatch = 55;
    info.OSKind = 1;
    info.LanguageIndex = 3;
    info.Microarchitecture = 0;
    // With microarchitecture 0 the extinf is this value followed by the last three of Leaf0, eight
    // hex digits each. Leaf0's first value, 0x16, is left out. With 18 the extinf is empty.
    info.Leaf1.EAX = 0x000906EA;
    info.Leaf0 = {0x16, 0x756E6547, 0x6C65746E, 0x49656E69};
    // The third value has only the top bit set, which shows that tags are written as unsigned
    // 64-bit numbers: 9223372036854775808, not a negative one.
    info.Features = {1, 2, 0x8000000000000000ULL, 4};
    sender_->SendSystemInfoStatFrom(ZeroGameId, info);
    info.Microarchitecture = 18;
    sender_->SendSystemInfoStatFrom(ZeroGameId, info);
    const std::vector<std::string> lines = QueuedLinesAfterSend();
    // The two 1124 events differ in tag5 (0 and 18) and stay apart, while the two 1214 events are
    // equal and merge into one line with repcnt 2.
    ASSERT_EQ(lines.size(), 4u); // 1124 twice, 1214, LSR
    // The major version goes into the upper 32 bits and the minor into the lower: 6 and 1 give
    // 25769803777. The patch number has a tag to itself.
    EXPECT_EQ(FieldOf(lines[0], "tag:"), std::to_string((6ULL << 32) + 1));
    EXPECT_EQ(FieldOf(lines[0], "tag2:"), "55");
    EXPECT_EQ(FieldOf(lines[0], "tag3:"), "1");
    EXPECT_EQ(FieldOf(lines[0], "tag4:"), "3");
    EXPECT_EQ(FieldOf(lines[0], "tag5:"), "0");
    EXPECT_EQ(FieldOf(lines[0], "extinf:"), "000906EA756E65476C65746E49656E69");
    EXPECT_EQ(FieldOf(lines[1], "ev:"), "1214");
    EXPECT_EQ(FieldOf(lines[1], "tag3:"), "9223372036854775808");
    EXPECT_EQ(FieldOf(lines[1], "repcnt:"), "2");
    EXPECT_EQ(FieldOf(lines[2], "tag5:"), "18");
    EXPECT_EQ(FieldOf(lines[2], "extinf:"), "");

    EXPECT_EQ(StrToUtf8(sender_->EventToStr(931)), "TheEvent {error} ExceptionSendError {931}");
    EXPECT_EQ(StrToUtf8(sender_->EventToStr(1090)), "TheEvent {error} OtherPlatformLoginNetworkError {1090}");
    EXPECT_EQ(StrToUtf8(sender_->EventToStr(5)), "TheEvent: {5}");
    // The index is the command source's number. 8 has no name, so its decimal text is expected.
    const char* names[] = {"Unknown",       "Browser",  "Interprocess", "History", "Balloon",
                           "ShadowBalloon", "Detector", "CommandLine",  "8"};
    for (int32_t i = 0; i <= 8; ++i)
        EXPECT_EQ(StrToUtf8(CommandSourceToStr(i)), names[i]);
    // The tail is the last three lines with their line ends untouched; a text with fewer lines
    // comes back whole.
    EXPECT_EQ(StatTraceTail("a\r\n\r\nbb\r\n c\nddd\r\neee\r\n"), " c\nddd\r\neee\r\n");
    EXPECT_EQ(StatTraceTail("only\n"), "only\n");
}

// A sender that goes while its batch is unanswered keeps the batch's
// events in its spool: nobody knows whether they arrived.
TEST_F(StatProtocolTest, ABatchUnansweredWhenTheSenderGoesIsSpooled)
{
    // The server holds the answer back until this id is released, so the batch is sure to be
    // unanswered when the sender is destroyed.
    const std::string hold = qs_test::UniqueHoldId("stat-hold");
    Script({{"hold", hold}});
    const UnicodeString spool = Utf8ToStr(folder_ + "/stat.spool");
    TOwned<TTestProtocolSender> leaving = New<TTestProtocolSender>(service_.get(), id_, spool);
    leaving->SendEvent(5, ZeroGameId, 0, 0, 0, 0, 0, u"in flight");
    // Forced, because the clock has not been stepped and an ordinary flush would not be due yet.
    leaving->Flush(true);
    ASSERT_TRUE(leaving->IsSending());
    service_->ProcessRequests();
    // Destroying the sender writes the spool, including the batch still in flight. The service
    // outlives it, and the answer is released only afterwards.
    leaving.reset();
    ASSERT_EQ(qs_test::ServerGet("/release?id=" + hold), "released");

    TOwned<TTestProtocolSender> next = New<TTestProtocolSender>(service_.get(), id_, spool);
    next->LoadSpool();
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/stat.spool")) << "loaded and deleted";
    ASSERT_EQ(next->GroupedCount(), 1);
    EXPECT_EQ(next->OtherCount(), 0) << "the identity and last-result lines are not kept";
}

} // namespace
