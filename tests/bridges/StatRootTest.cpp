// The statistics sender core with a recording transport and a stepped clock.
#include "bridges/StatRootUtil.h"

#include "StatTestSupport.h"
#include "TestSupport.h"
#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using qs_test::BatchLines;
using qs_test::FieldOf;
using qs_test::SplitFields;
using qs_test::TCapturingLog;
using qs_test::TStatClock;

namespace {

// A sender whose transport records the batches and answers when told.
class TRecordingSender : public TStatRootSender
{
    QS_CLASS(TRecordingSender, TStatRootSender)

    UnicodeString GetSendUrl() override { return u"https://stat.invalid/statroot?q=1"; }
    TStatUserIds GetUserIds(const TGameId&) override { return Ids; }
    UnicodeString GetPersId(const TGameId&) override { return Pers; }
    bool IsSending() override { return Pending != nullptr; }
    UnicodeString GetSpoolFileName() override { return Spool; }
    void SendBatch(const UnicodeString& url, TOwned<TStatRootSendingInfo> batch) override
    {
        Urls.push_back(StrToUtf8(url));
        Bodies.push_back(ReadStreamRest(batch->Body()));
        if (AnswerAtOnce)
            OnSendResult(AnswerAtOnce, "", std::move(batch));
        else
            Pending = std::move(batch);
    }
    // Answers the batch in flight.
    void Answer(int32_t code, const RawByteString& error = {})
    {
        ASSERT_TRUE(Pending);
        OnSendResult(code, error, std::move(Pending));
    }

    UnicodeString Spool;
    TStatUserIds Ids = {4, u"user\t1", u"attr", u"vid"};
    UnicodeString Pers = u"pers";
    int32_t AnswerAtOnce = 0;
    TOwned<TStatRootSendingInfo> Pending;
    std::vector<std::string> Urls;
    std::vector<std::string> Bodies;
};

class StatRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        clock_.Start(1700000000);
        sender_ = New<TRecordingSender>();
    }
    void TearDown() override
    {
        sender_.reset();
        clock_.Stop();
    }

    void Event(int32_t id, uint64_t tag = 0, const UnicodeString& text = {})
    {
        sender_->AddEvent(id, TGameId{7, 3}, tag, 0, 0, 0, 0, text);
    }
    // Steps past the send interval and flushes.
    void FlushDue()
    {
        clock_.StepMs(sender_->SendInterval());
        sender_->Flush(false);
    }
    std::vector<std::string> LastLines() { return BatchLines(sender_->Bodies.back()); }

    TOwned<TCapturingLog> log_;
    TStatClock clock_;
    TOwned<TRecordingSender> sender_;
};

TEST_F(StatRootTest, EventLineHasItsNineteenFieldsInOrder)
{
    sender_->AddEvent(5, TGameId{7, 3}, 1, 2, 3, 4, 18446744073709551615ULL, u"free text");
    sender_->Flush(true);
    ASSERT_EQ(sender_->Bodies.size(), 1u);
    const std::vector<std::string> lines = LastLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> fields = SplitFields(lines[0]);
    const std::vector<std::string> names = {
        "EV",    "gtype:",  "gdistr:", "ev:",   "zm:",   "pers:", "uidtyp:", "uid:",    "vid:",   "scnt:",
        "clts:", "extinf:", "tag:",    "tag2:", "tag3:", "tag4:", "tag5:",   "repcnt:", "repsec:"};
    ASSERT_EQ(fields.size(), names.size()) << lines[0];
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(fields[i].rfind(names[i], 0), 0u) << i << ": " << fields[i];
    EXPECT_EQ(fields[1], "gtype:3");
    EXPECT_EQ(fields[2], "gdistr:7");
    EXPECT_EQ(fields[3], "ev:5");
    EXPECT_EQ(fields[4], "zm:attr");
    EXPECT_EQ(fields[7], "uid:user|1");
    EXPECT_EQ(fields[10], "clts:1700000000");
    EXPECT_EQ(fields[11], "extinf:free text");
    EXPECT_EQ(fields[16], "tag5:18446744073709551615");
    EXPECT_EQ(fields[17], "repcnt:1");
    EXPECT_EQ(fields[18], "repsec:0");
    // The log line: the event, its tags, the game and the text.
    EXPECT_EQ(log_->CountStartingWith(ltMessage,
                                      "Event: {5} 1 tag2=2 tag3=3 tag4=4 tag5=18446744073709551615 3.7 "
                                      "free text"),
              1);
}

TEST_F(StatRootTest, EqualEventsMergeIntoOneLine)
{
    Event(5, 1);
    const int32_t firstSequence = TStatEventDataItem::NextSequence() - 1;
    clock_.StepMs(7000);
    Event(6, 1);
    Event(5, 1);
    sender_->Flush(true);
    const std::vector<std::string> lines = LastLines();
    ASSERT_EQ(lines.size(), 3u); // 5, 6, LSR
    EXPECT_EQ(FieldOf(lines[0], "ev:"), "5");
    EXPECT_EQ(FieldOf(lines[0], "repcnt:"), "2");
    EXPECT_EQ(FieldOf(lines[0], "scnt:"), std::to_string(firstSequence));
    EXPECT_EQ(FieldOf(lines[0], "clts:"), "1700000000");
    EXPECT_EQ(FieldOf(lines[0], "repsec:"), "7");
    EXPECT_EQ(FieldOf(lines[1], "repcnt:"), "1");
}

TEST_F(StatRootTest, SpansOutsideTheRangeAreWrittenAsMarkers)
{
    struct TCase
    {
        int64_t First, Last;
        const char* Span;
    } cases[] = {{100, 99, "3000000001"},
                 {0, 2147483647LL, "2147483647"},
                 {0, 2147483648LL, "3000000002"},
                 // Times a spool may hold: the difference overflows 64 bits.
                 {INT64_MIN, INT64_MAX, "3000000002"},
                 {INT64_MAX, INT64_MIN, "3000000001"},
                 {-2147483647LL, 0, "2147483647"},
                 {INT64_MIN, INT64_MIN + 5, "5"}};
    for (const TCase& c : cases) {
        TStatEventDataItem item(u"ev:1", u"tag:0", 1, c.First, c.Last, 3);
        EXPECT_EQ(FieldOf(StrToUtf8(item.ToText()), "repsec:"), c.Span) << c.First << ".." << c.Last;
    }
}

TEST_F(StatRootTest, LongTextsAreCutInTheEventAndTheLogLine)
{
    // A page's megabyte URL, and a text of two-byte letters cut in the
    // middle of one.
    const std::string url = "https://a.invalid/" + std::string(1 << 20, 'u');
    std::string letters;
    for (int i = 0; i < 3000; ++i)
        letters += "\xD0\x9F";
    Event(1087, 0, Utf8ToStr(url));
    Event(1054, 0, Utf8ToStr("x" + letters));
    sender_->Flush(true);
    const std::vector<std::string> lines = LastLines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string cutUrl = FieldOf(lines[0], "extinf:");
    EXPECT_EQ(cutUrl, url.substr(0, 2048));
    const std::string cutLetters = FieldOf(lines[1], "extinf:");
    EXPECT_EQ(cutLetters, ("x" + letters).substr(0, 2047)) << "the cut goes before a split letter";

    const std::vector<std::string> logged = log_->TextsAt(ltMessage);
    ASSERT_EQ(logged.size(), 2u);
    for (const std::string& line : logged) {
        EXPECT_LE(line.size(), 2048u);
        EXPECT_EQ(StrToUtf8(Utf8ToStr(line)), line);
        EXPECT_EQ(line.find("\xED"), std::string::npos) << "no split letter";
    }
    EXPECT_EQ(logged[0].rfind("Event: {1087} 3.7 https://a.invalid/uuu", 0), 0u);
}

TEST_F(StatRootTest, SettingTheClockBackDoesNotHoldBatchesBack)
{
    Event(5);
    FlushDue();
    sender_->Answer(200);
    // The end of summer time: the local clock goes back an hour.
    clock_.SetWallClockByMs(-3600000);
    Event(6);
    clock_.StepMs(1999);
    sender_->Flush(false);
    EXPECT_EQ(sender_->Bodies.size(), 1u);
    clock_.StepMs(1);
    sender_->Flush(false);
    ASSERT_EQ(sender_->Bodies.size(), 2u) << "one send interval after the last batch";
    EXPECT_EQ(FieldOf(LastLines()[0], "ev:"), "6");
    sender_->Answer(200);
    // Nor does setting it forward send before the interval.
    clock_.SetWallClockByMs(7200000);
    Event(7);
    sender_->Flush(false);
    EXPECT_EQ(sender_->Bodies.size(), 2u);
}

TEST_F(StatRootTest, EscapingReplacesLineBreaksAndDropsControls)
{
    struct TCase
    {
        const char* In;
        const char* Out;
    } cases[] = {
        {"a\tb", "a|b"},
        {"a\r\nb", "a|b"},
        {"a\rb\nc", "a|b|c"},
        {"a\n\r\nb", "a||b"},
        {"a\x01"
         "b\x1f",
         "ab"},
        {"\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StrToUtf8(StatEscapeValue(Utf8ToStr(c.In))), c.Out) << c.In;
    EXPECT_EQ(StatEscapeError("x\r\ny\tz\x02"), "x|y|z");
}

TEST_F(StatRootTest, FullQueuesDropAndCountWhatDoesNotFit)
{
    for (int32_t i = 0; i < 1002; ++i)
        Event(100000 + i);
    EXPECT_EQ(sender_->GroupedCount(), 1000);
    EXPECT_EQ(log_->CountStartingWith(ltException, "Too many QW statistic grouped items"), 1);

    // A smaller grouped queue would hide the 999 event; start again.
    sender_ = New<TRecordingSender>();
    for (int32_t i = 0; i < 2001; ++i)
        sender_->AddItem(New<TStatDataItem>(sikPing, u"n:" + UnicodeString(u"x"), 0));
    EXPECT_EQ(sender_->OtherCount(), 2000);
    ASSERT_EQ(sender_->GroupedCount(), 1);
    sender_->AddItem(New<TStatDataItem>(sikPing, u"n:y", 0));
    sender_->Flush(true);
    // The full queue also turns the batch's "LSR" item into a 999 event.
    const std::vector<std::string> lines = LastLines();
    ASSERT_EQ(lines.size(), 2002u);
    EXPECT_EQ(FieldOf(lines[0], "ev:"), "999");
    EXPECT_EQ(FieldOf(lines[0], "tag:"), "5");
    EXPECT_EQ(FieldOf(lines[0], "gtype:"), "0");
    EXPECT_EQ(FieldOf(lines[0], "repcnt:"), "2");
    EXPECT_EQ(FieldOf(lines[1], "tag:"), "8");
    EXPECT_EQ(lines[2], "PING\tn:x");
    EXPECT_EQ(lines[2001], "PING\tn:x");
}

TEST_F(StatRootTest, BatchesCarryIdentityAndLastResult)
{
    sender_->Flush(true);
    EXPECT_TRUE(sender_->Bodies.empty()) << "an empty queue sends nothing";

    Event(5);
    sender_->Flush(true);
    ASSERT_EQ(sender_->Bodies.size(), 1u);
    std::string body = sender_->Bodies.back();
    EXPECT_EQ(body.back(), '\n');
    std::vector<std::string> lines = LastLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "LSR\tcode:-3\terr:");
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "TRecordingSender Force send GrpCount=1 NonGrpCount=0"), 1);
    sender_->Answer(500, "line one\r\nline\ttwo");

    sender_->Flush(true); // the event came back: event and LSR again
    lines = LastLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "LSR\tcode:500\terr:line one|line|two");
    sender_->Answer(200);

    sender_->AddUidItem();
    sender_->Flush(true);
    lines = LastLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "UID\tuidtyp:4\tuid:user|1");
    EXPECT_EQ(lines[1], "LSR\tcode:200\terr:");
    EXPECT_EQ(sender_->Bodies.back().back(), '\n');
}

TEST_F(StatRootTest, UrlCarriesChecksumAndOrder)
{
    EXPECT_EQ(StatChecksumText(0xABCD), "abcd");
    EXPECT_EQ(StatChecksumText(0), "0");
    EXPECT_EQ(StatChecksumText(0xF0000001), "f0000001");

    Event(5);
    FlushDue();
    ASSERT_EQ(sender_->Urls.size(), 1u);
    const std::string& url = sender_->Urls.back();
    EXPECT_EQ(url.rfind("https://stat.invalid/statroot?q=1&chksum=", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 6), "&ord=1");
    sender_->Answer(200);
    EXPECT_EQ(sender_->OrderNumber(), 2);

    Event(5);
    sender_->Flush(true);
    EXPECT_EQ(sender_->Urls.back().find("&ord="), std::string::npos);
    sender_->Answer(200);
    EXPECT_EQ(sender_->OrderNumber(), 2) << "a forced batch keeps the order number";
}

TEST_F(StatRootTest, FailuresBackOffAndSuccessReturnsToTwoSeconds)
{
    Event(5);
    clock_.StepMs(1999);
    sender_->Flush(false);
    EXPECT_TRUE(sender_->Bodies.empty()) << "not before one interval after creation";
    const int64_t expected[] = {4000, 8000, 16000, 32000, 64000, 128000, 150000, 150000};
    for (int64_t interval : expected) {
        clock_.StepMs(sender_->SendInterval());
        const size_t sent = sender_->Bodies.size();
        sender_->Flush(false);
        ASSERT_EQ(sender_->Bodies.size(), sent + 1);
        sender_->Answer(0, "gone");
        EXPECT_EQ(sender_->SendInterval(), interval);
        clock_.StepMs(interval - 1);
        sender_->Flush(false);
        EXPECT_EQ(sender_->Bodies.size(), sent + 1) << "too early after " << interval;
        clock_.StepMs(-(interval - 1));
    }
    FlushDue();
    sender_->Answer(204);
    EXPECT_EQ(sender_->SendInterval(), 2000);
}

TEST_F(StatRootTest, FailedBatchDropsFlagOneItemsAndMergesTheRest)
{
    Event(5);
    sender_->AddItem(New<TStatDataItem>(sikPing, u"p:1", 0));
    FlushDue();
    Event(5);
    sender_->Answer(503);
    EXPECT_EQ(sender_->GroupedCount(), 1);
    EXPECT_EQ(sender_->OtherCount(), 1) << "UID and LSR are dropped, PING comes back";
    FlushDue();
    const std::vector<std::string> lines = LastLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(FieldOf(lines[0], "repcnt:"), "2");
    EXPECT_EQ(lines[1], "PING\tp:1");
    EXPECT_EQ(lines[2], "LSR\tcode:503\terr:");
}

TEST_F(StatRootTest, FlushFromAnotherThreadLogsOnceAndSendsNothing)
{
    Event(5);
    std::thread([&] {
        sender_->Flush(true);
        sender_->Flush(true);
    }).join();
    EXPECT_TRUE(sender_->Bodies.empty());
    EXPECT_EQ(log_->CountStartingWith(ltException, "TRecordingSender Process from non-main thread"), 1);
    EXPECT_EQ(sender_->GroupedCount(), 1);
}

TEST_F(StatRootTest, EventsFromManyThreadsWhileFlushingLoseNoCount)
{
    sender_->AnswerAtOnce = 200;
    constexpr int kThreads = 8;
    constexpr int kEach = 300;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                sender_->AddEvent(10 + (i % 3), TGameId{t % 2, 0}, 0, 0, 0, 0, 0, {});
            --running;
        });
    while (running.load() > 0)
        sender_->Flush(true);
    for (auto& thread : threads)
        thread.join();
    sender_->Flush(true);
    int64_t total = 0;
    for (const std::string& body : sender_->Bodies)
        for (const std::string& line : BatchLines(body))
            if (line.rfind("EV\t", 0) == 0)
                total += std::stoll(FieldOf(line, "repcnt:"));
    EXPECT_EQ(total, kThreads * kEach);
}

class StatSpoolTest : public qs_test::TTempFolderTest
{
protected:
    StatSpoolTest() : TTempFolderTest("qs-statspool") {}
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        clock_.Start(1700000000);
    }
    void TearDown() override
    {
        clock_.Stop();
        TTempFolderTest::TearDown();
    }
    TOwned<TCapturingLog> log_;
    TStatClock clock_;
};

// A sender that loads its spool as soon as it is made.
class TSpoolSender : public TRecordingSender
{
    QS_CLASS(TSpoolSender, TRecordingSender)

    explicit TSpoolSender(const UnicodeString& spool) { Spool = spool; }
    void AfterConstruction() override
    {
        TRecordingSender::AfterConstruction();
        LoadSpool();
    }
};

// A sender of the spool that has not loaded it (a second copy of the
// program, which leaves the spool to the running one).
TOwned<TRecordingSender> SenderOf(const UnicodeString& spool)
{
    TOwned<TRecordingSender> sender = New<TRecordingSender>();
    sender->Spool = spool;
    return sender;
}

TEST_F(StatSpoolTest, QueueSurvivesThroughTheSpoolFile)
{
    const UnicodeString spool = Name("stat.spool");
    std::string before;
    {
        TOwned<TSpoolSender> first = New<TSpoolSender>(spool);
        first->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, Utf8ToStr("\xd0\x9f"));
        clock_.StepMs(3000);
        first->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, Utf8ToStr("\xd0\x9f"));
        // The longest string the spool holds, in the long form.
        first->AddItem(New<TStatDataItem>(sikGst, UnicodeString(kStatMaxSpoolStringBytes, u'g'), 1));
    }
    const std::string bytes = ReadRaw("stat.spool");
    ASSERT_EQ(bytes.substr(0, 4), "VER1");
    EXPECT_EQ(bytes[4], 2);

    TOwned<TSpoolSender> second = New<TSpoolSender>(spool);
    EXPECT_FALSE(std::filesystem::exists(Raw("stat.spool"))) << "deleted after loading";
    EXPECT_EQ(second->GroupedCount(), 1);
    EXPECT_EQ(second->OtherCount(), 1);
    second->Spool.clear();
    second->Flush(true);
    const std::vector<std::string> lines = BatchLines(second->Bodies.back());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(FieldOf(lines[0], "repcnt:"), "2");
    EXPECT_EQ(FieldOf(lines[0], "repsec:"), "3");
    EXPECT_EQ(FieldOf(lines[0], "extinf:"), "\xd0\x9f");
    EXPECT_EQ(lines[1], "GST\t" + std::string(kStatMaxSpoolStringBytes, 'g'));
}

// The longest event a sender makes (its numbers at their longest, its
// values over the bound, which cuts each) is spooled whole: its text is
// the longest string the spool holds. An item over the bound that a
// subclass made itself is not spooled.
TEST_F(StatSpoolTest, TheLongestEventASenderMakesFitsTheSpool)
{
    const UnicodeString spool = Name("stat.spool");
    const UnicodeString over(kStatMaxValueBytes / 2 + 1, u'\u044f'); // 2 bytes each
    {
        TOwned<TRecordingSender> sender = SenderOf(spool);
        sender->Ids = {INT_MIN, u"uu" + over, u"zz" + over, u"vv" + over};
        sender->Pers = u"pp" + over;
        sender->AddEvent(INT_MIN, TGameId{INT_MIN, INT_MIN}, 1, 0, 0, 0, 0, u"longest");
        sender->AddItem(New<TStatDataItem>(sikGst, UnicodeString(kStatMaxSpoolStringBytes + 1, u'g'), 0));
    }
    EXPECT_EQ(log_->CountStartingWith(ltError, "TRecordingSender Spool items too long dropped: 1"), 1);
    TOwned<TSpoolSender> next = New<TSpoolSender>(spool);
    ASSERT_EQ(next->GroupedCount(), 1);
    EXPECT_EQ(next->OtherCount(), 0);
    next->Spool.clear();
    next->Flush(true);
    const std::string line = BatchLines(next->Bodies.back()).front();
    const std::string cut = StrToUtf8(over).substr(0, kStatMaxValueBytes - 2);
    // (Compared as truths: the values are too long to print.)
    EXPECT_TRUE(FieldOf(line, "zm:") == "zz" + cut);
    EXPECT_TRUE(FieldOf(line, "pers:") == "pp" + cut);
    EXPECT_TRUE(FieldOf(line, "uid:") == "uu" + cut);
    EXPECT_TRUE(FieldOf(line, "vid:") == "vv" + cut);
    const std::string text = line.substr(3, line.find("\tscnt:") - 3);
    EXPECT_EQ(text.size(), kStatMaxSpoolStringBytes);
}

// The spool bytes of the items: events with the given texts, then GST items.
std::string SpoolBytes(int events, int others)
{
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    stream->WriteBuffer("VER1", 4);
    const int32_t count = events + others;
    stream->WriteBuffer(&count, 4);
    for (int i = 0; i < events; ++i) {
        TStatEventDataItem item(u"ev:" + IntToStr(i), u"tag:0", i + 1, 1700000000, 1700000000 + i, 1);
        EXPECT_TRUE(item.SaveToStream(stream.get()));
    }
    for (int i = 0; i < others; ++i) {
        TStatDataItem item(sikGst, u"g" + IntToStr(i), 0);
        EXPECT_TRUE(item.SaveToStream(stream.get()));
    }
    return std::string(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->GetSize()));
}

// Senders that end one after another add to the spool: the items of the one
// that ended first stay, an equal event counts both occurrences, and a
// sender with nothing queued leaves the spool as it is.
TEST_F(StatSpoolTest, EachSenderAddsItsItemsToTheSpool)
{
    const UnicodeString spool = Name("stat.spool");
    TOwned<TRecordingSender> first = SenderOf(spool);
    TOwned<TRecordingSender> second = SenderOf(spool);
    TOwned<TRecordingSender> idle = SenderOf(spool);
    first->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, u"both");
    first->AddItem(New<TStatDataItem>(sikGst, u"first", 0));
    clock_.StepMs(4000);
    second->AddEvent(6, TGameId{7, 3}, 1, 0, 0, 0, 0, u"second only");
    second->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, u"both");
    second->AddItem(New<TStatDataItem>(sikGst, u"second", 0));
    first.reset();
    second.reset();
    const std::string bytes = ReadRaw("stat.spool");
    idle.reset();
    EXPECT_EQ(ReadRaw("stat.spool"), bytes) << "nothing to add";

    TOwned<TSpoolSender> next = New<TSpoolSender>(spool);
    EXPECT_FALSE(std::filesystem::exists(Raw("stat.spool")));
    next->Spool.clear();
    next->Flush(true);
    const std::vector<std::string> lines = BatchLines(next->Bodies.back());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(FieldOf(lines[0], "extinf:"), "both");
    EXPECT_EQ(FieldOf(lines[0], "repcnt:"), "2");
    EXPECT_EQ(FieldOf(lines[0], "repsec:"), "4");
    EXPECT_EQ(FieldOf(lines[1], "extinf:"), "second only");
    EXPECT_EQ(lines[2], "GST\tfirst");
    EXPECT_EQ(lines[3], "GST\tsecond");
    EXPECT_EQ(lines[4].rfind("LSR\t", 0), 0u);
}

// What a sender adds to a full spool stays within the queue limits: the
// spool's own items are kept, an equal event is still counted.
TEST_F(StatSpoolTest, AddingToAFullSpoolKeepsTheQueueLimits)
{
    WriteRaw("full.spool", SpoolBytes(1000, 1999));
    {
        TOwned<TRecordingSender> sender = SenderOf(Name("full.spool"));
        sender->AddItem(New<TStatEventDataItem>(u"ev:0", u"tag:0", 1700000100));
        sender->AddItem(New<TStatEventDataItem>(u"ev:new", u"tag:0", 1700000100));
        sender->AddItem(New<TStatDataItem>(sikGst, u"fits", 0));
        sender->AddItem(New<TStatDataItem>(sikGst, u"over", 0));
    }
    EXPECT_EQ(
        log_->CountStartingWith(ltMessage, "TRecordingSender Spool items over the queue limits dropped: 2"),
        1);
    // Nothing of the save is left beside the spool.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(Raw("")), std::filesystem::directory_iterator()),
        1);
    TOwned<TSpoolSender> sender = New<TSpoolSender>(Name("full.spool"));
    EXPECT_EQ(sender->GroupedCount(), 1000);
    EXPECT_EQ(sender->OtherCount(), 2000);
    sender->Spool.clear();
    sender->Flush(true);
    const std::vector<std::string> lines = BatchLines(sender->Bodies.back());
    EXPECT_EQ(FieldOf(lines[0], "ev:"), "0");
    EXPECT_EQ(FieldOf(lines[0], "repcnt:"), "2");
    EXPECT_EQ(lines[1000], "GST\tg0");
    EXPECT_EQ(lines[2999], "GST\tfits");
}

// A load that a crash cut off after it took the spool out of the way left
// it under its process's id: the next load takes it too, unless that process
// still runs (its load is under way).
TEST_F(StatSpoolTest, ALoadCutOffByACrashLeavesNothingBehind)
{
    const UnicodeString spool = Name("stat.spool");
    const auto spoolOf = [&](const char16_t* text) {
        TOwned<TRecordingSender> sender = SenderOf(spool);
        sender->AddItem(New<TStatDataItem>(sikGst, text, 0));
    };
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // Taken by processes that are gone, by one that runs (init) and by an
    // earlier process of this one's id (id 0, never a process's, comes before
    // it in any order of the names).
    const std::vector<std::pair<std::string, const char16_t*>> taken = {
        {"stat.spool." + std::to_string(gone) + ".loading", u"crashed"},
        {"stat.spool.0.loading", u"crashed too"},
        {"stat.spool.1.loading", u"loading elsewhere"},
        {"stat.spool." + std::to_string(::getpid()) + ".loading", u"same id"},
    };
    for (const auto& [leaf, text] : taken) {
        spoolOf(text);
        std::filesystem::rename(Raw("stat.spool"), Raw(leaf));
    }
    spoolOf(u"spool");

    TOwned<TSpoolSender> next = New<TSpoolSender>(spool);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Raw("")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"stat.spool.1.loading"});
    next->Spool.clear();
    next->Flush(true);
    std::vector<std::string> lines = BatchLines(next->Bodies.back());
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected = {"GST\tcrashed", "GST\tcrashed too", "GST\tsame id",
                                               "GST\tspool"};
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("GST\t", 0) != 0; }),
                lines.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(StatSpoolTest, LoadingStopsAtTheQueueLimits)
{
    WriteRaw("big.spool", SpoolBytes(3000, 2500));
    TOwned<TSpoolSender> sender = New<TSpoolSender>(Name("big.spool"));
    EXPECT_EQ(sender->GroupedCount(), 1000);
    EXPECT_EQ(sender->OtherCount(), 2000);
    // The items first in the file are the ones kept.
    sender->Spool.clear();
    sender->Flush(true);
    const std::vector<std::string> lines = BatchLines(sender->Bodies.back());
    EXPECT_EQ(FieldOf(lines.front(), "ev:"), "0");
    EXPECT_EQ(FieldOf(lines[999], "ev:"), "999");
    EXPECT_EQ(lines[1000], "GST\tg0");
}

TEST_F(StatSpoolTest, ACutSpoolKeepsTheItemsBeforeTheCut)
{
    // Where each item of a two-event, one-other spool ends.
    const std::string whole = SpoolBytes(2, 1);
    const size_t ends[] = {SpoolBytes(1, 0).size(), SpoolBytes(2, 0).size(), whole.size()};
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        WriteRaw("cut.spool", whole.substr(0, cut));
        TOwned<TSpoolSender> sender = New<TSpoolSender>(Name("cut.spool"));
        int whole_items = 0;
        for (size_t end : ends)
            whole_items += cut >= end ? 1 : 0;
        EXPECT_EQ(sender->GroupedCount() + sender->OtherCount(), whole_items) << "cut at " << cut;
        EXPECT_FALSE(std::filesystem::exists(Raw("cut.spool")));
        sender->Spool.clear();
    }
}

TEST_F(StatSpoolTest, AnEmptyQueueLeavesNoSpool)
{
    WriteRaw("stat.spool", SpoolBytes(1, 0));
    {
        TOwned<TSpoolSender> sender = New<TSpoolSender>(Name("stat.spool"));
        sender->AnswerAtOnce = 200;
        sender->Flush(true);
        EXPECT_EQ(sender->Bodies.size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(Raw("stat.spool")));
    // Nothing but the spool itself is left in its folder.
    EXPECT_TRUE(std::filesystem::is_empty(Raw("")));
}

// The extinf texts of the events that a load of the spool queues (the
// loading sender saves nothing).
std::vector<std::string> LoadedTexts(TOwned<TRecordingSender> loader)
{
    loader->Spool.clear();
    loader->Flush(true);
    std::vector<std::string> texts;
    if (!loader->Bodies.empty())
        for (const std::string& line : BatchLines(loader->Bodies.back()))
            if (line.rfind("EV\t", 0) == 0)
                texts.push_back(FieldOf(line, "extinf:"));
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Runs the two steps on two threads that start them at the same moment.
void AtOnce(const std::function<void()>& one, const std::function<void()>& two)
{
    std::atomic<int> ready{0};
    const auto run = [&ready](const std::function<void()>& step) {
        ++ready;
        while (ready.load() < 2) {
        }
        step();
    };
    std::thread first(run, one);
    std::thread second(run, two);
    first.join();
    second.join();
}

// Two senders of one spool that end at the same moment (two copies of the
// program closing together) both keep their items: neither save writes over
// the other's.
TEST_F(StatSpoolTest, SendersEndingAtOnceBothKeepTheirItems)
{
    const UnicodeString spool = Name("stat.spool");
    constexpr int kRounds = 200;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        TOwned<TRecordingSender> first = SenderOf(spool);
        TOwned<TRecordingSender> second = SenderOf(spool);
        first->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, u"first");
        second->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, u"second");
        AtOnce([&] { first.reset(); }, [&] { second.reset(); });
        const std::vector<std::string> loaded = LoadedTexts(New<TSpoolSender>(spool));
        if (loaded != std::vector<std::string>{"first", "second"})
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds of " << kRounds << " that lost an event";
    // Neither the lock nor a save left anything beside the spool.
    EXPECT_TRUE(std::filesystem::is_empty(Raw("")));
}

// A sender that ends while another loads the spool: each item is loaded
// once, by the load or by the next one, never by both and never by none.
TEST_F(StatSpoolTest, ASenderEndingWhileAnotherLoadsLoadsEachItemOnce)
{
    const UnicodeString spool = Name("stat.spool");
    constexpr int kRounds = 200;
    int wrong = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            TOwned<TRecordingSender> earlier = SenderOf(spool);
            earlier->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, u"earlier");
        }
        TOwned<TRecordingSender> ending = SenderOf(spool);
        ending->AddEvent(5, TGameId{7, 3}, 1, 0, 0, 0, 0, u"ending");
        TOwned<TSpoolSender> loading;
        AtOnce([&] { ending.reset(); }, [&] { loading = New<TSpoolSender>(spool); });
        std::vector<std::string> loaded = LoadedTexts(std::move(loading));
        for (const std::string& text : LoadedTexts(New<TSpoolSender>(spool)))
            loaded.push_back(text);
        std::sort(loaded.begin(), loaded.end());
        if (loaded != std::vector<std::string>{"earlier", "ending"})
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "rounds of " << kRounds << " that lost or doubled an event";
    EXPECT_TRUE(std::filesystem::is_empty(Raw("")));
}

// The peak of the process's resident memory since the reset, and the
// resident memory now, in bytes (/proc/self/status); -1 when not known.
int64_t StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

// A spool that announces a string longer than any sender writes is broken:
// the load allocates nothing for it (the file is sparse: its length alone
// would have passed the check against the bytes left), loads nothing and
// says why.
TEST_F(StatSpoolTest, AStringLongerThanAnySenderWritesLoadsNothingAndCostsNoMemory)
{
    constexpr uint32_t kAnnounced = 100u << 20;
    // One GST item, flags 0, a text in the long form.
    std::string head("VER1\x01\0\0\0\x02\0\0\0\0\0\0\0\xff\xff", 18);
    head.append(reinterpret_cast<const char*>(&kAnnounced), sizeof(kAnnounced));
    WriteRaw("sparse.spool", head);
    std::filesystem::resize_file(Raw("sparse.spool"), head.size() + kAnnounced);

    // The peak is set back to the resident memory of now (clear_refs 5).
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    if (!reset)
        GTEST_SKIP() << "the peak of the resident memory cannot be reset here";
    const int64_t before = StatusBytes("VmRSS");
    TOwned<TSpoolSender> sender = New<TSpoolSender>(Name("sparse.spool"));
    const int64_t peak = StatusBytes("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 8 << 20) << "bytes the load added to the peak";
    EXPECT_EQ(sender->GroupedCount() + sender->OtherCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(Raw("sparse.spool")));
    EXPECT_EQ(log_->CountStartingWith(ltError, "StatRoot: Broken spool: a string of 104857600 bytes"), 1);
    sender->Spool.clear();
}

TEST_F(StatSpoolTest, BrokenSpoolFilesAreDeletedAndLoadNothing)
{
    // kind 7, flags 3, a text of 500 bytes of which 3 are there.
    const std::string truncated = std::string("VER1\x01\0\0\0\x07\0\0\0\x03\0\0\0\xf4\x01"
                                              "abc",
                                              21);
    const std::string cases[] = {std::string("VER2\0\0\0\0", 8), truncated,
                                 std::string("VER1\x01\0\0\0\x09\0\0\0", 12)};
    for (const std::string& content : cases) {
        WriteRaw("bad.spool", content);
        TOwned<TSpoolSender> sender = New<TSpoolSender>(Name("bad.spool"));
        EXPECT_FALSE(std::filesystem::exists(Raw("bad.spool")));
        EXPECT_EQ(sender->GroupedCount() + sender->OtherCount(), 0);
        sender->Spool.clear();
    }
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "TSpoolSender Version mismatch 844252502"), 1);
}

} // namespace
