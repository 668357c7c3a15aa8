// The statistics sender's uploads (pixels, log chunks, exception reports)
// against the local test server's upload endpoints over HTTPS, with the
// application's thread-event queue and a stepped clock.
#include "bridges/BaseStatUtil.h"

#include "NetTestSupport.h"
#include "StatTestSupport.h"
#include "TestSupport.h"
#include "UploadTestSupport.h"
#include "base/core/Exceptions.h"
#include "base/system/MachineIdentity.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "services/QuarrowDebugUtil.h"
#include "tests/ui/framework/TestApplication.h"
#include "ui/framework/app/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using qs_test::BatchLines;
using qs_test::FieldOf;
using qs_test::TestServer;
using qs_test::TRecorded;
using qs_test::TUploadSender;

namespace {

// The Unix second at which each test's clock starts. SetPolicy moves the clock on, so tests that
// call it take later times from ProcessClockUnix() instead.
constexpr int64_t kNow = 1700000000;

// The process logger of the tests: its exception folder is a test folder.
class TUploadDebug : public TQuarrowDebug
{
    QS_CLASS(TUploadDebug, TQuarrowDebug)

    TUploadDebug(const UnicodeString& logName, const UnicodeString& base)
        : TQuarrowDebug(logName, true, false), base_(base)
    {
    }
    // Reports are looked for in the "Except" folder below this base, which SetUp creates; the base
    // is passed with its trailing slash.
    UnicodeString GetDumpBaseDir() override { return base_; }

private:
    UnicodeString base_;
};

// A stream that tells when it is freed.
class TWatchedStream : public TMemoryStream
{
    // The flag belongs to the caller and has to outlive the stream, because the destructor writes
    // through the pointer.
    QS_CLASS(TWatchedStream, TMemoryStream)

    explicit TWatchedStream(bool* freed) : freed_(freed) {}
    ~TWatchedStream() override { *freed_ = true; }

private:
    bool* freed_;
};

// The value of a query key ("<none>" when absent).
std::string QueryValue(const std::string& query, const std::string& key)
{
    // The "=" is part of the match, so asking for "tag" does not find "tag2=5". The value is
    // returned still percent-encoded, which is why expectations are written as
    // "Range%20check%20error".
    std::istringstream in(query);
    for (std::string pair; std::getline(in, pair, '&');)
        if (pair.rfind(key + "=", 0) == 0)
            return pair.substr(key.size() + 1);
    return "<none>";
}

// Gives each test its own folder, clock, application, service and sender. The unique id_ ties them
// to the server: answers are queued under it with Script, and what the sender requested is read
// back under it with Requests. Nothing moves by itself: tests step the clock, fire the event queue
// and pump the service.
class StatUploadTest : public qs_test::THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        folder_ = qs_test::MakeTempFolder("qs-statupload");
        fs::create_directories(folder_ + "/base/Except");
        debug_ = New<TUploadDebug>(Utf8ToStr(folder_ + "/main.log"), Utf8ToStr(folder_ + "/base/"));
        debug_->SetDebug(true);
        clock_.Start(kNow);
        ResetExceptionReportCount();
        SetExceptionPendingSince(0);
        app_ = CreateApplication<qs_test::TTestApplication>();
        // The sender is given a plain pointer to the service, so the service is made first here
        // and freed after the sender in TearDown.
        service_ = New<qs_test::TTestHttpService>(false, u"", false);
        id_ = qs_test::UniqueHoldId("upload");
        sender_ = New<TUploadSender>(service_.get(), id_);
    }
    void TearDown() override
    {
        // The sender goes while the application normally still exists, because its queued pixels
        // are taken out of the application's event queue when it is freed.
        sender_.reset();
        service_.reset();
        // PixelsNeedAnApplicationAndAnHttpsUrl finalizes the application itself, so there may be
        // none left here.
        if (Application)
            FinalizeApplication();
        // The pending time and the report count are not members of the fixture; clearing them
        // keeps one test's exceptions from affecting the next.
        SetExceptionPendingSince(0);
        ResetExceptionReportCount();
        clock_.Stop();
        debug_.reset();
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        THttpTest::TearDown();
    }

    // Queues one answer for the next upload request under the id; several calls are used up in
    // order, one per request. Requests beyond the queued answers are accepted by the server, which
    // is how tests with fewer scripts than requests still succeed. Only values are encoded, so
    // keys must be plain.
    void Script(const std::vector<std::pair<std::string, std::string>>& answer, const std::string& id = {})
    {
        std::string query = "/upload-script?id=" + (id.empty() ? id_ : id);
        for (const auto& [key, value] : answer)
            query += "&" + key + "=" + qs_test::QueryEncode(value);
        ASSERT_EQ(qs_test::ServerGet(query), "queued");
    }
    std::vector<TRecorded> Requests(const std::string& id = {})
    {
        return qs_test::UploadRequests(id.empty() ? id_ : id);
    }
    bool Idle()
    {
        // The done count matters too: a request that has finished but is still listed there keeps
        // this false, so pumping until Idle() also waits for that list to empty.
        return service_->QueuedCount() == 0 && service_->RunningCount() == 0 && service_->DoneCount() == 0;
    }
    std::string LogText()
    {
        // The file is read afresh on each call and in binary mode, so "\r\n" line ends can be
        // searched for. A missing file reads as empty text.
        std::ifstream in(folder_ + "/main.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Raw(const std::string& leaf) const { return folder_ + "/" + leaf; }
    void WriteRaw(const std::string& leaf, const std::string& content)
    {
        std::ofstream(Raw(leaf), std::ios::binary) << content;
    }

    // ---- pixels ----
    TThreadEventManager* Events() { return Application->ThreadEventManager(); }
    // The due time of the queued pixel event; -1 when none is queued.
    int64_t QueuedPicDue()
    {
        // Other kinds of event are passed over by the cast. With several pixels queued the last
        // one visited wins, so this is meant for tests with one pixel at a time.
        int64_t due = -1;
        Events()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
            if (auto* pic = dynamic_cast<TBaseQWStatRootSender::TPicThreadEvent*>(event))
                due = pic->DueTime();
        });
        return due;
    }
    // Fires due events and runs the request they make to its answer.
    void FireAndAnswer()
    {
        // A pixel must already be due when this is called. ProcessEvents starts the request
        // without waiting for it, so Idle() has to be false straight afterwards; the pump then
        // brings the answer in, and a retry may be queued by it.
        Events()->ProcessEvents();
        ASSERT_FALSE(Idle()) << "a request was made";
        qs_test::PumpUntil(service_.get(), [&] { return Idle(); });
    }

    // ---- exception policy through an accepted statistics answer ----
    void SetPolicy(int32_t policy)
    {
        // The policy reaches the sender only inside a statistics answer, so an event is queued to
        // have something to send, the clock is stepped by the send interval and the batch is
        // flushed. The clock is therefore later than kNow on return.
        ASSERT_EQ(
            qs_test::ServerGet("/statroot-script?id=" + id_ + "&ExceptPolicy=" + std::to_string(policy)),
            "queued");
        sender_->SendEvent(5, ZeroGameId, 0, 0, 0, 0, 0, {});
        clock_.StepMs(sender_->SendInterval());
        sender_->Flush(true);
        qs_test::PumpUntil(service_.get(), [&] { return !sender_->IsSending(); });
        ASSERT_EQ(sender_->ExceptPolicy(), policy);
    }
    // One exception step run to its answer; false when it made no request.
    bool ExceptionStep()
    {
        // Whether a request is made is known as soon as SendExceptionFiles returns, so the
        // in-flight flag is read before pumping. False covers each reason for not sending: policy,
        // waiting time, or no file fit to send.
        sender_->SendExceptionFiles();
        if (!sender_->ExceptionUploadInFlight())
            return false;
        qs_test::PumpUntil(service_.get(), [&] { return !sender_->ExceptionUploadInFlight(); });
        return true;
    }
    std::set<std::string> ExceptFiles()
    {
        // The directory iterator throws when "Except" is missing or is a plain file, so tests that
        // put a file in its place do not call this meanwhile.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Raw("base/Except")))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string folder_;
    TOwned<TUploadDebug> debug_;
    qs_test::TStatClock clock_;
    qs_test::TTestApplication* app_ = nullptr;
    TOwned<qs_test::TTestHttpService> service_;
    std::string id_;
    TOwned<TUploadSender> sender_;
};

// ---------------------------------------------------------------------------
// Pixels

TEST_F(StatUploadTest, PixelRetriesAServerErrorFourTimesAtGrowingDelays)
{
    for (int i = 0; i < 4; ++i)
        Script({{"status", "503"}});
    sender_->SendPic(Utf8ToStr(TestServer().Https("/pic/" + id_ + "?p=1")));
    ASSERT_TRUE(Idle()) << "nothing before the queue fires";
    FireAndAnswer();
    // The clock stands still during a request, so the next due time is exact. Monotonic time
    // starts at 1000000: the first retry is due at 1000200, does not fire at that value and fires
    // at 1000201, and the second is then due at 1000601.
    for (int64_t delay : {200, 400, 600}) {
        SCOPED_TRACE(delay);
        ASSERT_EQ(QueuedPicDue(), ProcessMonotonicMs() + delay);
        clock_.StepMs(delay);
        Events()->ProcessEvents();
        EXPECT_TRUE(Idle()) << "not yet due";
        clock_.StepMs(1);
        FireAndAnswer();
    }
    EXPECT_EQ(QueuedPicDue(), -1) << "four attempts in all";
    const std::vector<TRecorded> requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const TRecorded& r : requests) {
        EXPECT_EQ(r.Method, "GET");
        EXPECT_EQ(r.Target, "/pic/" + id_ + "?p=1");
        EXPECT_TRUE(r.HasHeader("User-Agent: UploadTest/1"));
        EXPECT_TRUE(r.HasHeader("Connection: close"));
        // Vid was left empty here; PixelAnswersBelow500AreFinalAndRedirectsAreNotFollowed sets it
        // and expects the cookie.
        EXPECT_EQ(r.Headers.find("Cookie:"), std::string::npos) << "no visitor id, no cookie";
    }
}

// The retry delays are distances: setting the local clock back an hour (the
// end of summer time) does not hold a retry back, nor does setting it
// forward bring one sooner.
TEST_F(StatUploadTest, PixelRetriesIgnoreTheLocalClockBeingSet)
{
    for (int i = 0; i < 3; ++i)
        Script({{"status", "503"}});
    sender_->SendPic(Utf8ToStr(TestServer().Https("/pic/" + id_)));
    FireAndAnswer();
    // If the due time were kept in local time, the 201 ms step would still leave the retry almost
    // an hour away.
    clock_.SetWallClockByMs(-3600000);
    clock_.StepMs(201);
    FireAndAnswer();
    ASSERT_EQ(Requests().size(), 2u) << "the first retry 200 ms later";
    // The opposite direction: two hours forward would make a retry kept in local time due at once,
    // while the monotonic distance of 400 ms has not begun to pass.
    clock_.SetWallClockByMs(7200000);
    Events()->ProcessEvents();
    EXPECT_TRUE(Idle()) << "the second retry is not due yet";
    clock_.StepMs(401);
    FireAndAnswer();
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(StatUploadTest, PixelAnswersBelow500AreFinalAndRedirectsAreNotFollowed)
{
    // The redirect points to an id of its own, so a request that followed it would be recorded
    // there and not be mistaken for one of the two expected pixels.
    const std::string followed = id_ + "-followed";
    Script({{"status", "404"}});
    Script({{"status", "302"}, {"location", "/pic/" + followed}});
    // The visitor id is sent as the VID cookie.
    sender_->Vid = u"v-42";
    sender_->SendPic(Utf8ToStr(TestServer().Https("/pic/" + id_)));
    FireAndAnswer();
    EXPECT_EQ(QueuedPicDue(), -1);
    sender_->SendPic(Utf8ToStr(TestServer().Https("/pic/" + id_)));
    FireAndAnswer();
    EXPECT_EQ(QueuedPicDue(), -1);
    const std::vector<TRecorded> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].HasHeader("Cookie: VID=v-42"));
    EXPECT_TRUE(Requests(followed).empty());
}

TEST_F(StatUploadTest, PixelsNeedAnApplicationAndAnHttpsUrl)
{
    // The insecure pixel is dropped when its event fires: no request is made and no retry is
    // queued, unlike after a server error.
    sender_->SendPic(Utf8ToStr(TestServer().Http("/pic/" + id_)));
    Events()->ProcessEvents();
    EXPECT_TRUE(Idle()) << "http is not requested";
    EXPECT_EQ(QueuedPicDue(), -1) << "and the pixel is finished";
    // A second insecure pixel with a different query must add no second log line.
    sender_->SendPic(Utf8ToStr(TestServer().Http("/pic/" + id_ + "?again=1")));
    Events()->ProcessEvents();
    const std::string log = LogText();
    const std::string line =
        "Insecure upload URL not requested: http://127.0.0.1:" + std::to_string(TestServer().HttpPort);
    // The line end directly after the port shows that the path and query are not logged.
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
    // The first and the last place being the same means the line occurs once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line per run";

    // Without an application there is no event queue for the pixel. Events() reads through
    // Application, so it must not be called from here on.
    FinalizeApplication();
    sender_->SendPic(Utf8ToStr(TestServer().Https("/pic/" + id_)));
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Requests().empty());
}

TEST_F(StatUploadTest, QueuedPixelsLeaveWithTheirSender)
{
    sender_->SendPic(Utf8ToStr(TestServer().Https("/pic/" + id_)));
    ASSERT_NE(QueuedPicDue(), -1);
    // A pixel event works on behalf of its sender, so freeing the sender must also take its events
    // out of the queue; the ProcessEvents call below would fire any that stayed.
    sender_.reset();
    EXPECT_EQ(QueuedPicDue(), -1);
    Events()->ProcessEvents();
    EXPECT_TRUE(Idle());
}

// ---------------------------------------------------------------------------
// Log upload

TOwned<TStream> Archive(size_t size, bool* freed = nullptr)
{
    // Serves as the target for callers that do not ask about freeing. It is static because the
    // stream may outlive this call and writes to the flag when it is freed.
    static bool ignored;
    TOwned<TMemoryStream> stream(New<TWatchedStream>(freed ? freed : &ignored).release());
    std::string bytes(size, '\0');
    // The pattern repeats every 251 bytes, which does not divide the chunk size of 100000. The
    // second chunk therefore begins with 212 and not 0, and a chunk sent from a wrong offset shows
    // up in the body comparison.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    if (size)
        stream->WriteBuffer(bytes.data(), static_cast<int32_t>(size));
    return TOwned<TStream>(stream.release());
}

// Rebuilds any slice of the pattern made by Archive from its offset alone, so expected chunks need
// no copy of the stream. The formula has to stay the same in both functions.
std::string ArchiveBytes(size_t from, size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((from + i) * 7 % 251);
    return bytes;
}

TEST_F(StatUploadTest, LogGoesInChunksCarryingTheFirstAnswersTokens)
{
    // Only the first answer is scripted with tokens. The two later chunks must repeat them from
    // the sender's memory, as the default answers are not given any here.
    Script({{"body", "OK 20261215"}, {"iplong", "2130706433"}});
    bool freed = false;
    sender_->StartLogUpload(Archive(250000, &freed), 77);
    EXPECT_EQ(sender_->LogUploadState(), lusSending);
    qs_test::PumpUntil(service_.get(), [&] { return sender_->LogUploadState() != lusSending; });
    EXPECT_EQ(sender_->LogUploadState(), lusDone);
    // The upload owns the stream and has freed it by the time its state is done.
    EXPECT_TRUE(freed);
    const std::vector<TRecorded> requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    // 250000 bytes make two full chunks of 100000 and a rest of 50000.
    const size_t sizes[] = {100000, 100000, 50000};
    const std::string ids = "user_id=" + StrToUtf8(GetUserIdStr()) +
                            "&user_id2=" + StrToUtf8(GetUserId2Str()) +
                            "&device_id=" + StrToUtf8(GetDeviceIdStr());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].Method, "POST");
        EXPECT_EQ(requests[i].Body, ArchiveBytes(i * 100000, sizes[i]));
        EXPECT_TRUE(requests[i].HasHeader("Content-Type: application/octet-stream"));
        // The tokens stand between the ids and query_id, and the first chunk has none because no
        // answer has come yet. The whole target is compared, so the order of the keys counts.
        const std::string tokens = i == 0 ? "" : "&date=20261215&ip_long=2130706433";
        EXPECT_EQ(requests[i].Target, "/sl.php/" + id_ + "?" + ids + tokens + "&query_id=77");
    }
}

TEST_F(StatUploadTest, BareOkLeavesTheDateForTheNextAnswer)
{
    // The first answer accepts the chunk but brings no date, so the second request still has none.
    // The second answer supplies it, and only the third request carries it.
    Script({{"body", "OK"}});
    Script({{"body", "OK 2026-12-15 10:00"}, {"iplong", "1"}});
    sender_->StartLogUpload(Archive(250000), 0);
    qs_test::PumpUntil(service_.get(), [&] { return sender_->LogUploadState() != lusSending; });
    EXPECT_EQ(sender_->LogUploadState(), lusDone);
    const std::vector<TRecorded> requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(QueryValue(requests[1].Query(), "date"), "<none>");
    // A query id of 0, as passed to StartLogUpload above, is left out of the query altogether.
    EXPECT_EQ(QueryValue(requests[1].Query(), "query_id"), "<none>");
    // The token is all the text after "OK ", inner space included; it is kept as received and
    // encoded only for the query.
    EXPECT_EQ(QueryValue(requests[2].Query(), "date"), "2026-12-15%2010%3A00");
    EXPECT_EQ(QueryValue(requests[2].Query(), "ip_long"), "1");
    EXPECT_EQ(sender_->LogDateToken(), u"2026-12-15 10:00");
}

TEST_F(StatUploadTest, FiveFailuresOfAChunkEndTheUpload)
{
    // Four failures, then the chunk goes; the next chunk fails five times.
    for (int i = 0; i < 4; ++i)
        Script({{"status", "500"}});
    Script({{"body", "OK 1"}});
    // These five are different kinds of failure: a body that does not begin with OK, two server
    // errors, a dropped connection and a 404. Unlike for pixels, a 404 is not final here but one
    // more failed attempt.
    Script({{"body", "NO"}});
    Script({{"status", "503"}});
    Script({{"drop", "1"}});
    Script({{"status", "404"}});
    Script({{"status", "500"}});
    bool freed = false;
    sender_->StartLogUpload(Archive(150000, &freed), 0);
    qs_test::PumpUntil(service_.get(), [&] { return sender_->LogUploadState() != lusSending; });
    EXPECT_EQ(sender_->LogUploadState(), lusFailed);
    EXPECT_TRUE(freed);
    const std::vector<TRecorded> requests = Requests();
    // Five requests for each chunk. The count of failures starts again with a new chunk; otherwise
    // the upload would have ended at the sixth request, its fifth failure overall.
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[4].Body.size(), 100000u);
    EXPECT_EQ(requests[9].Body.size(), 50000u);
}

TEST_F(StatUploadTest, EmptyArchiveAndStartWhileSending)
{
    // An empty archive fails inside the call, with a log line and no request, so nothing has to be
    // pumped.
    sender_->StartLogUpload(Archive(0), 0);
    EXPECT_EQ(sender_->LogUploadState(), lusFailed);
    EXPECT_NE(LogText().find("Wrong log size"), std::string::npos);
    EXPECT_TRUE(Idle());

    sender_->StartLogUpload(Archive(10), 0);
    bool freed = false;
    // A second archive is refused while the first is under way. It is freed at once because the
    // call took ownership, and the first upload goes on undisturbed, as the ten bytes received
    // show.
    sender_->StartLogUpload(Archive(20, &freed), 0);
    EXPECT_TRUE(freed);
    EXPECT_NE(LogText().find("Already sending"), std::string::npos);
    qs_test::PumpUntil(service_.get(), [&] { return sender_->LogUploadState() != lusSending; });
    EXPECT_EQ(sender_->LogUploadState(), lusDone);
    const std::vector<TRecorded> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Body, ArchiveBytes(0, 10));
}

TEST_F(StatUploadTest, InsecureChunkUrlCountsAsFailedAttempts)
{
    // With Secure off the chunk URL is http. The refusals use up the attempts inside
    // StartLogUpload, so the state is already failed on return without any pumping.
    sender_->Secure = false;
    sender_->StartLogUpload(Archive(10), 0);
    EXPECT_EQ(sender_->LogUploadState(), lusFailed);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Requests().empty());
    EXPECT_NE(LogText().find("Insecure upload URL not requested: http://127.0.0.1:"), std::string::npos);
    EXPECT_EQ(LogText().find("user_id="), std::string::npos) << "the query stays out of the log";
}

// ---------------------------------------------------------------------------
// Exception upload

TEST_F(StatUploadTest, NothingGoesWithoutPolicyOrBefore120Seconds)
{
    WriteRaw("base/Except/1700000000build19rev71539src1.xpt", "Exception: x");
    // The report is old enough here, so only the missing policy holds it back.
    SetExceptionPendingSince(kNow - 200);
    EXPECT_FALSE(ExceptionStep()) << "policy 0";
    SetPolicy(1);
    // The time is taken from the clock again because SetPolicy has stepped it. One second short of
    // the wait sends nothing, while exactly 120 seconds, tried below, is enough.
    SetExceptionPendingSince(ProcessClockUnix() - 119);
    EXPECT_FALSE(ExceptionStep()) << "119 s";
    SetExceptionPendingSince(0);
    EXPECT_FALSE(ExceptionStep()) << "nothing pending";
    EXPECT_EQ(ExceptFiles().size(), 1u);
    SetExceptionPendingSince(ProcessClockUnix() - 120);
    EXPECT_TRUE(ExceptionStep());
    EXPECT_TRUE(ExceptFiles().empty());
}

TEST_F(StatUploadTest, UnwrittenReportGoesFirstAsText)
{
    SetPolicy(1);
    // A plain file in the folder's place makes writing the report impossible, so LogException has
    // to keep its text in the logger for the sender to pick up.
    fs::remove_all(Raw("base/Except"));
    WriteRaw("base/Except", "a file where the exception folder belongs");
    try {
        throw Exception(u"Access violation at \u00e9 address 1");
    } catch (const Exception& e) {
        LogException(debug_.get(), &e);
    }
    ASSERT_NE(GetExceptionPendingSince(), 0);
    // LogException has set the pending time itself, so here the wait is passed by stepping the
    // clock and not by setting the time back.
    clock_.StepMs(120000);
    ASSERT_TRUE(ExceptionStep());
    const std::vector<TRecorded> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET") << "policy 1: no body";
    EXPECT_TRUE(requests[0].Body.empty());
    const std::string query = requests[0].Query();
    EXPECT_EQ(query.rfind("user_id=", 0), 0u) << query;
    EXPECT_NE(query.find("&xpt=txt&src=0&xbuild_id=19&xrevision_id=71539&line=3&ext_info="
                         "Access%20violation%20at%20%C3%A9%20address%201&tag=0&tag2=0&tag3=0"),
              std::string::npos)
        << query;
    // A report that was sent must be gone from the logger, or the next step would send it again.
    EXPECT_TRUE(debug_->PopPendingException().empty());
}

std::string Gunzip(const std::string& folder, const std::string& packed)
{
    const std::string gz = folder + "/body.gz";
    // The temporary stream is closed at the end of this statement, so the packed bytes are on disk
    // before gzip reads them.
    std::ofstream(gz, std::ios::binary) << packed;
    const std::string out = folder + "/body.out";
    // A failed unpacking returns a marker text, which then shows in the comparison of bodies. The
    // paths stand in single quotes, so the folder name must not contain one.
    if (std::system(("gzip -dc '" + gz + "' > '" + out + "'").c_str()) != 0)
        return "<gzip -d failed>";
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(StatUploadTest, ReportFilesGoOneAStepByKindCompressedWithPolicy2)
{
    SetPolicy(2);
    std::string dump(70000, '\0');
    // A fixed seed gives the same dump on each run, and random bytes hardly compress, so the
    // packed body stays large.
    std::mt19937 random(7);
    for (char& c : dump)
        c = static_cast<char>(random());
    const std::string xpt =
        "\r\nException: 15.12.2026 10:00:00.000 [M] Range check error\r\nException Stack: ...";
    WriteRaw("base/Except/1700000000build19rev71539src1.xpt", xpt);
    WriteRaw("base/Except/1700000001build19rev71539src3.dmp", dump);
    WriteRaw("base/Except/1700000002build19rev71539.fmm", "leak report");
    // The extension is not one of the report kinds, so this file is neither sent nor deleted, but
    // it still counts in the tag value checked below.
    WriteRaw("base/Except/a.txt", "left alone");
    SetExceptionPendingSince(ProcessClockUnix() - 120);

    // Collecting by kind, text and source makes the test independent of the order in which the
    // files are taken.
    std::map<std::string, std::string> sent; // kind+ext_info -> body
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const size_t listed = ExceptFiles().size();
        ASSERT_TRUE(ExceptionStep());
        EXPECT_EQ(ExceptFiles().size(), listed - 1) << "deleted once taken";
        const TRecorded r = Requests().back();
        EXPECT_EQ(r.Method, "POST");
        const std::string query = r.Query();
        // The tag is the number of files in the folder when the step begins, a.txt included: 4, 3
        // and then 2.
        EXPECT_EQ(QueryValue(query, "tag"), std::to_string(listed));
        EXPECT_LT(std::stoul(QueryValue(query, "tag2")), listed);
        sent[QueryValue(query, "xpt") + "|" + QueryValue(query, "ext_info") + "|" +
             QueryValue(query, "src")] = Gunzip(folder_, r.Body);
    }
    // For an .xpt file ext_info is its header line and src comes from the "src1" in its name. The
    // .dmp file has no such text, and the .fmm file goes as txt with a fixed ext_info and src 0,
    // its name having no src part.
    EXPECT_EQ(sent["txt|Range%20check%20error|1"], xpt);
    EXPECT_EQ(sent["dmp||3"], dump);
    EXPECT_EQ(sent["txt|FastMM|0"], "leak report");
    EXPECT_EQ(sent.size(), 3u);

    // Accepted files follow one another without a new wait. The step that finds nothing more to
    // send clears the pending time.
    EXPECT_FALSE(ExceptionStep()) << "only a.txt is left";
    EXPECT_EQ(ExceptFiles(), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(GetExceptionPendingSince(), 0);
}

TEST_F(StatUploadTest, EmptyAndUnnamedReportsAreDeletedUnsent)
{
    SetPolicy(2);
    // Three reasons to discard a file: no content, a name without time, build and revision, and a
    // build number of 0. One step deals with all of them without making a request.
    WriteRaw("base/Except/1700000000build19rev71539src1.xpt", "");
    WriteRaw("base/Except/x.dmp", "dump");
    WriteRaw("base/Except/1700000000build0rev71539src1.xpt", "zero build");
    SetExceptionPendingSince(ProcessClockUnix() - 120);
    EXPECT_FALSE(ExceptionStep());
    EXPECT_TRUE(ExceptFiles().empty());
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(GetExceptionPendingSince(), 0);
}

TEST_F(StatUploadTest, RefusedUploadSendsEvent931AndWaits120Seconds)
{
    SetPolicy(1);
    Script({{"status", "500"}});
    WriteRaw("base/Except/1700000000build19rev71539src1.xpt", "Exception: a b c refused");
    WriteRaw("base/Except/1700000001build19rev71539src1.xpt", "Exception: a b c second");
    SetExceptionPendingSince(ProcessClockUnix() - 120);
    ASSERT_TRUE(ExceptionStep());
    EXPECT_EQ(ExceptFiles().size(), 2u) << "the refused file waits for the next step";
    // A refusal starts the wait again from the present moment, so the next try comes 120 seconds
    // later and not at the next step.
    EXPECT_EQ(GetExceptionPendingSince(), ProcessClockUnix());
    clock_.StepMs(119000);
    EXPECT_FALSE(ExceptionStep());
    clock_.StepMs(1000);
    EXPECT_TRUE(ExceptionStep());
    EXPECT_EQ(QueryValue(Requests().back().Query(), "ext_info"), "refused") << "the same file again";
    // After a success the second file needs no further wait.
    EXPECT_TRUE(ExceptionStep());
    EXPECT_TRUE(ExceptFiles().empty());

    // Event 931 with the status went into the statistics queue.
    sender_->Flush(true);
    qs_test::PumpUntil(service_.get(), [&] { return !sender_->IsSending(); });
    const std::string batches = qs_test::ServerGet("/statroot-log?id=" + id_);
    bool found = false;
    for (const std::string& line : BatchLines(batches))
        found = found || (FieldOf(line, "ev:") == "931" && FieldOf(line, "tag:") == "500");
    EXPECT_TRUE(found) << batches;
}

// The local clock set back an hour after a refusal (the end of summer time)
// holds the next try back by one wait, not by the hour.
TEST_F(StatUploadTest, SettingTheClockBackDoesNotHoldReportsForAnHour)
{
    SetPolicy(1);
    Script({{"status", "500"}});
    WriteRaw("base/Except/1700000000build19rev71539src1.xpt", "Exception: a b c refused");
    SetExceptionPendingSince(ProcessClockUnix() - 120);
    ASSERT_TRUE(ExceptionStep());
    // The pending time now lies almost an hour ahead of the clock. The next step has to notice
    // this and start the wait from its own time; else nothing would go until the clock had caught
    // up and the wait had passed as well.
    clock_.SetWallClockByMs(-3600000);
    clock_.StepMs(2000);
    EXPECT_FALSE(ExceptionStep());
    // One second less than a whole wait, counted from the step just made.
    clock_.StepMs(kExceptionUploadDelaySeconds * 1000 - 1000);
    EXPECT_FALSE(ExceptionStep()) << "a whole wait from the step that saw the clock set back";
    clock_.StepMs(1000);
    EXPECT_TRUE(ExceptionStep());
    EXPECT_TRUE(ExceptFiles().empty());
}

// A report goes only once the server has answered for it.
TEST_F(StatUploadTest, ReportsStayUntilTheServerHasAnsweredForThem)
{
    SetPolicy(1);
    struct TCase
    {
        std::vector<std::pair<std::string, std::string>> Answer;
        // Whether the report must still be there after the answer. A 200 and a 404 both settle it,
        // while a server error, a dropped connection and a redirect leave it for another try.
        bool Kept;
    } cases[] = {
        {{{"status", "200"}}, false}, {{{"status", "404"}}, false}, {{{"status", "503"}}, true},
        {{{"drop", "1"}}, true},      {{{"status", "302"}}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answer[0].first + "=" + c.Answer[0].second);
        // A report file, and one the logger could not write.
        for (const bool fromText : {false, true}) {
            // The answer is used up by the first step below; a second request in the same round
            // gets the default answer and is accepted.
            Script(c.Answer);
            if (fromText) {
                fs::remove_all(Raw("base/Except"));
                WriteRaw("base/Except", "a file where the exception folder belongs");
                // Each round logs a new exception, so the count is cleared to keep earlier rounds
                // from limiting it.
                ResetExceptionReportCount();
                const Exception raised(u"Access violation");
                LogException(debug_.get(), &raised);
            } else {
                WriteRaw("base/Except/1700000000build19rev71539src1.xpt", "Exception: a b c report");
            }
            // Skips the wait in both variants: a file written by hand sets no pending time, and
            // LogException starts the wait only now.
            SetExceptionPendingSince(ProcessClockUnix() - 120);
            ASSERT_TRUE(ExceptionStep());
            // In the text variant a plain file stands where the folder belongs, so it cannot be
            // listed.
            if (!fromText) {
                EXPECT_EQ(ExceptFiles().size(), c.Kept ? 1u : 0u);
            }
            // What was kept goes at the next step.
            SetExceptionPendingSince(ProcessClockUnix() - 120);
            // A second request is made exactly when the first answer left the report in place,
            // which is also how the text variant shows what was kept.
            EXPECT_EQ(ExceptionStep(), c.Kept) << fromText;
            // Puts a real, empty folder back for the next round, whether a folder or a plain file
            // stood there.
            fs::remove_all(Raw("base/Except"));
            fs::create_directories(Raw("base/Except"));
        }
    }
}

// A file that keeps failing is tried three times a run, then left.
TEST_F(StatUploadTest, AReportIsTriedAFewTimesARun)
{
    SetPolicy(1);
    WriteRaw("base/Except/1700000000build19rev71539src1.xpt", "Exception: a b c failing");
    for (int i = 0; i < kExceptionFileMaxAttempts; ++i) {
        Script({{"status", "503"}});
        // Each refusal restarts the wait, so it is skipped again to reach the next attempt at
        // once.
        SetExceptionPendingSince(ProcessClockUnix() - 120);
        ASSERT_TRUE(ExceptionStep()) << i;
    }
    SetExceptionPendingSince(ProcessClockUnix() - 120);
    // The wait is over once more, so only the number of attempts holds the file back. It stays on
    // disk and is not discarded.
    EXPECT_FALSE(ExceptionStep());
    EXPECT_EQ(ExceptFiles().size(), 1u);
    EXPECT_EQ(Requests().size(), static_cast<size_t>(kExceptionFileMaxAttempts));
}

// A file that cannot be deleted while it lives: its folder is read-only
// for a user, and for root (whom permissions do not bind) the file carries
// the immutable flag. Holds() is false where neither works here.
class TUndeletableFile
{
public:
    // The file must already exist, because its folder may no longer be writable afterwards.
    explicit TUndeletableFile(const std::string& path) : path_(path)
    {
        const std::string folder = fs::path(path).parent_path().string();
        if (::geteuid() != 0) {
            folder_ = folder;
            // Deleting an entry needs write permission on its folder, not on the file, so the
            // folder is the one made read-only.
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            SetImmutable(true);
        }
        // A probe: a hard link beside it must not go either.
        const std::string probe = path + ".probe";
        // Holds when the link cannot be made, or when it was made but cannot be removed. The
        // second call runs only if the first succeeded, so a false result means that a file here
        // could be both linked and deleted.
        holds_ = ::link(path.c_str(), probe.c_str()) != 0 || ::unlink(probe.c_str()) != 0;
        if (!holds_)
            ::unlink(probe.c_str());
    }
    // Undoes the protection so that TearDown can remove the folder. An object local to the test
    // body is destroyed before TearDown runs.
    ~TUndeletableFile()
    {
        if (!folder_.empty())
            fs::permissions(folder_, fs::perms::owner_all);
        else
            SetImmutable(false);
    }
    // A copy would lift the protection when destroyed while the first object still relies on it.
    TUndeletableFile(const TUndeletableFile&) = delete;
    TUndeletableFile& operator=(const TUndeletableFile&) = delete;
    bool Holds() const { return holds_; }

private:
    void SetImmutable(bool on) const
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        int flags = 0;
        // The flags are read first so that only the immutable bit changes. Errors are not
        // reported: on a file system without such flags nothing happens, and the probe in the
        // constructor finds that out.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    std::string path_;
    std::string folder_;
    bool holds_ = false;
};

// A report the server has taken but that cannot be deleted goes once.
TEST_F(StatUploadTest, ATakenReportThatCannotBeDeletedIsNotSentAgain)
{
    SetPolicy(1);
    const std::string leaf = "base/Except/1700000000build19rev71539src1.xpt";
    WriteRaw(leaf, "Exception: a b c taken");
    TUndeletableFile undeletable(Raw(leaf));
    if (!undeletable.Holds())
        GTEST_SKIP() << "no way to keep a file from being deleted here";
    // Runs one step more than the number of attempts allowed. Only the first may make a request,
    // so the sender has to remember that the file was taken and not merely count tries.
    for (int step = 0; step <= kExceptionFileMaxAttempts; ++step) {
        SetExceptionPendingSince(ProcessClockUnix() - 120);
        EXPECT_EQ(ExceptionStep(), step == 0) << step;
    }
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(ExceptFiles().size(), 1u);
    EXPECT_EQ(GetExceptionPendingSince(), 0) << "nothing left to send";
    EXPECT_NE(LogText().find("Unable to delete " + Raw(leaf)), std::string::npos) << LogText();
}

TEST_F(StatUploadTest, InsecureReportUrlLeavesTheFilesAndWaits)
{
    SetPolicy(1);
    sender_->Secure = false;
    WriteRaw("base/Except/1700000000build19rev71539src1.xpt", "Exception: kept");
    // The report is long overdue, so only the insecure URL stops it. The wait then starts again
    // from now, as after a refusal, and the file stays.
    SetExceptionPendingSince(ProcessClockUnix() - 500);
    EXPECT_FALSE(ExceptionStep());
    EXPECT_EQ(ExceptFiles().size(), 1u);
    EXPECT_EQ(GetExceptionPendingSince(), ProcessClockUnix());
    EXPECT_TRUE(Requests().empty());
}

// ---------------------------------------------------------------------------
// ReadExceptionHeader

TEST(ReadExceptionHeaderTest, Table)
{
    struct TCase
    {
        const char* Text;
        const char16_t* Header;
    };
    // The header begins after the first ": ", or at the start without one, and up to three words
    // (date, time, thread) are skipped, though the last word stays: "Prefix: a: b c d e" gives "d
    // e" and "Error: one" gives "one". Leading blank lines do not count. After "4242.4243" the
    // bracketed "[worker]" is dropped as well, while "[not a name]" after "4242" is kept.
    const TCase cases[] = {
        {"Exception: 15.12.2026 10:00:00.000 [M] Division by zero\r\nException Stack: x",
         u"Division by zero"},
        {"\r\n \r\n\r\nException: 15.12.2026 10:00:00.000 T1 Out of range", u"Out of range"},
        {"no separator at all here", u"all here"},
        {"Error: one two", u"two"},
        {"Error: one", u"one"},
        {"Exception: 15.12.2026 10:00:00.000 4242.4243 [worker] Named thread", u"Named thread"},
        {"Exception: 15.12.2026 10:00:00.000 4242 [not a name] kept", u"[not a name] kept"},
        {"Prefix: a: b c d e", u"d e"},
        {"", u""},
        {"\r\n\r\n", u""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TBaseQWStatRootSender::ReadExceptionHeader(c.Text), c.Header) << c.Text;
}

TEST(ReadExceptionHeaderTest, ReadsNoMoreThan1800BytesOfAnyInput)
{
    std::mt19937 random(11);
    // Separators, line ends and bytes above 0x7F are drawn one at a time, so the text is often not
    // valid UTF-8 and the limit can fall inside a character.
    const char alphabet[] = " :\r\nab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF";
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 0 to 3999, on both sides of the limit.
        const size_t size = random() % 4000;
        std::string text(size, '\0');
        for (char& c : text)
            c = alphabet[random() % (sizeof(alphabet) - 1)];
        // The stream holds exactly the text: ASan sees a read past it.
        const TOwned<TMemoryStream> stream = New<TMemoryStream>();
        if (size)
            stream->WriteBuffer(text.data(), static_cast<int32_t>(size));
        const UnicodeString header = TBaseQWStatRootSender::ReadExceptionHeader(stream.get());
        EXPECT_LE(stream->GetPosition(), kExceptionHeaderBytes);
        // The stream overload must agree with the text overload given the first
        // kExceptionHeaderBytes bytes, so bytes beyond the limit have no influence on the result.
        EXPECT_EQ(header, TBaseQWStatRootSender::ReadExceptionHeader(std::string_view(text).substr(
                              0, std::min<size_t>(size, kExceptionHeaderBytes))));
        // Decoding UTF-8 gives at most one UTF-16 unit per byte, so the byte limit bounds the
        // length of the header too.
        EXPECT_LE(header.size(), static_cast<size_t>(kExceptionHeaderBytes));
    }
}

} // namespace
