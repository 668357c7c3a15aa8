// Exception report files, the crash throttle, the unwritten reports and the
// dump scan of the launcher's process logger, in temporary folders with a
// stepped clock.
#include "services/QuarrowDebugUtil.h"

#include "TestSupport.h"
#include "base/core/Exceptions.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/time.h>

namespace fs = std::filesystem;

namespace {

// Unix seconds. The value reappears as the leading number of the expected report file names.
constexpr int64_t kNow = 1700000000;
// Current time for SteppedSource. Storing a new value moves the process clock for the code under
// test: at kNow + 9 the next report is named 1700000009.
std::atomic<int64_t> g_unix{kNow};

TClockReading SteppedSource()
{
    // One load feeds both fields, so they describe the same instant. 25569 is the day number of
    // 1970-01-01 in TDateTime: kNow gives 19675.93 + 25569 = 45244.93.
    const int64_t unix = g_unix.load();
    return TClockReading{static_cast<TDateTime>(unix) / 86400.0 + 25569.0, unix};
}

// A logger whose dumps and exception folder lie below a test folder.
class TTestQuarrowDebug : public TQuarrowDebug
{
    QS_CLASS(TTestQuarrowDebug, TQuarrowDebug)

    TTestQuarrowDebug(const UnicodeString& logName, const UnicodeString& base)
        : TQuarrowDebug(logName, false, false), base_(base)
    {
    }
    UnicodeString GetDumpBaseDir() override { return base_; }
    // A fixed line that shows where state info lands in a report: after "Finish stack" and before
    // the closing BuildId line.
    void AppendStateInfo(UnicodeString& report) override { report += u"AppState=1\r\n"; }

private:
    UnicodeString base_;
};

// Clock source, report count and pending-since time belong to the process, not to the logger, so
// SetUp and TearDown both reset them; otherwise one test's exceptions would count against the next
// test's limit.
class ExceptionReportTest : public qs_test::TTempFolderTest
{
protected:
    ExceptionReportTest() : TTempFolderTest("xreport") {}

    void SetUp() override
    {
        TTempFolderTest::SetUp();
        g_unix = kNow;
        SetProcessClockSource(&SteppedSource);
        UpdateProcessClock();
        ResetExceptionReportCount();
        SetExceptionPendingSince(0);
        fs::create_directories(Raw("base"));
        debug_ = New<TTestQuarrowDebug>(Name("main.log"), Name("base/"));
    }
    void TearDown() override
    {
        // The logger goes first, while its folder and the stepped clock still exist.
        debug_.reset();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        SetExceptionPendingSince(0);
        ResetExceptionReportCount();
        TTempFolderTest::TearDown();
    }

    // Turns on the per-revision throttle with counters under Q/Except. The first argument shows up
    // in the file names, which end in src1 after this call and in src0 without it.
    void Throttled() { debug_->CheckCrashThrottle(1, u"Q/Except", Name("")); }
    void Raise(const std::string& message, bool noReport = false)
    {
        try {
            throw Exception(Utf8ToStr(message));
        } catch (const Exception& e) {
            LogException(debug_.get(), &e, {}, noReport);
        }
    }
    std::set<std::string> ExceptFiles()
    {
        std::set<std::string> names;
        // With an error_code a missing folder, or a plain file in its place, yields an empty set
        // instead of an exception; several tests count on that.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(Raw("base/Except"), ignored))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string Settings() { return ReadRaw("Q/Except/user_settings.ini"); }
    void WriteSettings(int32_t revision, int32_t count, int64_t stamp)
    {
        fs::create_directories(Raw("Q/Except"));
        WriteRaw("Q/Except/user_settings.ini", "[main]\nLastRevision=" + std::to_string(revision) +
                                                   "\nLastCount=" + std::to_string(count) +
                                                   "\nLastTimeStamp=" + std::to_string(stamp) + "\n");
    }

    TOwned<TTestQuarrowDebug> debug_;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(ExceptionReportTest, ReportFileHoldsTheLinesJoinedByCrLfUnderTheFirstFreeName)
{
    Throttled();
    Raise("first failure");
    const std::string name = "1700000000build19rev71539src1.xpt";
    ASSERT_EQ(ExceptFiles(), (std::set<std::string>{name}));
    EXPECT_EQ(GetExceptionPendingSince(), kNow);
    const std::string text = ReadRaw("base/Except/" + name);
    EXPECT_EQ(text.rfind("Exception: ", 0), 0u) << text;
    EXPECT_TRUE(Contains(text, " first failure\r\nException Stack: ")) << text;
    EXPECT_TRUE(Contains(text, "Finish stack\r\nAppState=1\r\n")) << text;
    const std::string build =
        "\r\n\r\nBuildId=19 Revision=71539 StThread=" + std::to_string(CurrentThreadId()) +
        " pid=" + std::to_string(CurrentProcessId()) + "." + std::to_string(CurrentThreadId());
    // Without this size check a short report would make the unsigned subtraction below wrap and
    // substr throw.
    ASSERT_GE(text.size(), build.size());
    EXPECT_EQ(text.substr(text.size() - build.size()), build) << text;
    // Every line break is CR LF.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << at;
    EXPECT_TRUE(debug_->PendingReport().empty());

    // The same second: the "_0" name; the pending-since time stays.
    g_unix = kNow;
    Raise("second failure");
    EXPECT_TRUE(ExceptFiles().count("1700000000_0build19rev71539src1.xpt"));
    EXPECT_EQ(GetExceptionPendingSince(), kNow);

    // All ten names taken: nothing is written, nothing queued.
    for (int i = 1; i <= 8; ++i)
        WriteRaw("base/Except/1700000000_" + std::to_string(i) + "build19rev71539src1.xpt", "x");
    // The plain name, "_0" and "_1" to "_8" make ten. Unlike a folder that cannot be created, a
    // full set of names drops the report rather than keeping it in memory.
    Raise("third failure");
    EXPECT_EQ(ExceptFiles().size(), 10u);
    EXPECT_TRUE(debug_->PopPendingException().empty());
    // The third exception raised the counter although it left no file.
    EXPECT_TRUE(Contains(Settings(), "LastCount=3"));
}

TEST_F(ExceptionReportTest, ThrottleOfTheRevision)
{
    struct TCase
    {
        const char* Name;
        int32_t Revision;
        int32_t Count;
        int64_t Stamp;
        bool File;
        const char* Keys; // the counters afterwards
    };
    // A count of 9 within the day blocks the file and leaves count and stamp as they were: kNow -
    // 3600 is 1699996400. The same count two days old starts again at 1, and so does a count of 30
    // from another revision. A count of 4 moves on to 5 and gets the present stamp.
    const TCase cases[] = {
        {"nine within the day", 71539, 9, kNow - 3600, false,
         "LastRevision=71539|LastCount=9|LastTimeStamp=1699996400"},
        {"nine two days ago", 71539, 9, kNow - 2 * 86400, true,
         "LastRevision=71539|LastCount=1|LastTimeStamp=1700000000"},
        {"four of this revision", 71539, 4, kNow - 10, true,
         "LastRevision=71539|LastCount=5|LastTimeStamp=1700000000"},
        {"another revision", 70000, 30, kNow, true,
         "LastRevision=71539|LastCount=1|LastTimeStamp=1700000000"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The clock stands still, so a file left from the previous row would hold the same name
        // and spoil the count.
        fs::remove_all(Raw("base/Except"));
        WriteSettings(c.Revision, c.Count, c.Stamp);
        Throttled();
        Raise("throttled failure");
        EXPECT_EQ(ExceptFiles().size(), c.File ? 1u : 0u);
        std::string keys = Settings();
        std::istringstream in(c.Keys);
        for (std::string key; std::getline(in, key, '|');)
            EXPECT_TRUE(Contains(keys, key)) << key << "\n" << keys;
    }
}

TEST_F(ExceptionReportTest, SettingsThatCannotBeOpenedSuppressTheFileNotTheLog)
{
    // A plain file named Q keeps the settings folder from being created. With no counters to
    // consult the report is dropped, neither written nor queued, and the log text alone remains.
    WriteRaw("Q", "a file where the settings folder belongs");
    Throttled();
    Raise("unthrottleable failure");
    EXPECT_TRUE(ExceptFiles().empty());
    EXPECT_TRUE(debug_->PopPendingException().empty());
    EXPECT_TRUE(Contains(ReadRaw("main.log"), "unthrottleable failure"));
}

TEST_F(ExceptionReportTest, EleventhExceptionAndTheNoReportFlagWriteNoFile)
{
    // No settings sub-folder: no throttle.
    Raise("not reported", true);
    EXPECT_TRUE(ExceptFiles().empty());
    EXPECT_TRUE(debug_->PendingReport().empty()) << "the text is dropped";
    ResetExceptionReportCount();
    for (int i = 0; i < 11; ++i) {
        // A new second per exception gives plain names without the "_0" suffix: i = 9 makes the
        // tenth and last file, i = 10 is counted but not written.
        g_unix = kNow + i;
        Raise("failure " + std::to_string(i));
    }
    const std::set<std::string> files = ExceptFiles();
    EXPECT_EQ(files.size(), 10u);
    EXPECT_TRUE(files.count("1700000009build19rev71539src0.xpt"));
    EXPECT_FALSE(files.count("1700000010build19rev71539src0.xpt"));
    EXPECT_EQ(ExceptionReportCount(), 11);
}

TEST_F(ExceptionReportTest, ReportsWithoutAFolderWaitInMemoryOldestFirst)
{
    // A plain file blocks the creation of the folder. Here the reports are queued, and a pop
    // removes the oldest one.
    WriteRaw("base/Except", "a file where the exception folder belongs");
    Raise("kept one");
    g_unix = kNow + 1;
    Raise("kept two");
    const RawByteString first = debug_->PopPendingException();
    const RawByteString second = debug_->PopPendingException();
    EXPECT_TRUE(Contains(first, "kept one")) << first;
    EXPECT_TRUE(Contains(first, "BuildId=19 Revision=71539"));
    EXPECT_TRUE(Contains(second, "kept two")) << second;
    EXPECT_TRUE(debug_->PopPendingException().empty());
}

void SetModified(const std::string& path, int64_t unix)
{
    // utimes takes the access time first and the modified time second; both get the same whole
    // second, which the scan test expects in the name of the copy.
    const timeval times[2] = {{static_cast<time_t>(unix), 0}, {static_cast<time_t>(unix), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// An hour-old dump with build, revision and src numbers is copied to Except under its file time,
// 1699996400, and renamed with a leading "s". The dump without a revision and the fifteen-day-old
// one are renamed but not copied. Of two files renamed earlier, the one 15 days old is deleted and
// the one 13 days old stays.
TEST_F(ExceptionReportTest, DumpScanCopiesRenamesAndAgesOut)
{
    const int64_t today = kNow - 3600;
    WriteRaw("base/dump_build19rev71539src3.dmp", "DUMP BYTES");
    SetModified(Raw("base/dump_build19rev71539src3.dmp"), today);
    WriteRaw("base/dump_build19.dmp", "no revision");
    SetModified(Raw("base/dump_build19.dmp"), today);
    WriteRaw("base/dump_build19rev71539.dmp", "too old");
    SetModified(Raw("base/dump_build19rev71539.dmp"), kNow - 15 * 86400);
    WriteRaw("base/sdump_gone.dmp", "old");
    SetModified(Raw("base/sdump_gone.dmp"), kNow - 15 * 86400);
    WriteRaw("base/sdump_kept.dmp", "recent");
    SetModified(Raw("base/sdump_kept.dmp"), kNow - 13 * 86400);
    // Already holds the name that dump_build19.dmp is about to get; the rename has to replace it,
    // as the last check shows.
    WriteRaw("base/sdump_build19.dmp", "an earlier rename");

    debug_->ScanDumpFiles();

    EXPECT_EQ(ExceptFiles(), (std::set<std::string>{std::to_string(today) + "build19rev71539src3.dmp"}));
    EXPECT_EQ(ReadRaw("base/Except/" + std::to_string(today) + "build19rev71539src3.dmp"), "DUMP BYTES");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(Raw("base")))
        if (entry.is_regular_file())
            left.insert(entry.path().filename().string());
    // sdump_build19rev71539.dmp is 15 days old as well, but it was renamed in this very scan,
    // which does not delete it.
    EXPECT_EQ(left, (std::set<std::string>{"sdump_build19rev71539src3.dmp", "sdump_build19.dmp",
                                           "sdump_build19rev71539.dmp", "sdump_kept.dmp"}));
    EXPECT_EQ(ReadRaw("base/sdump_build19.dmp"), "no revision");
}

TEST_F(ExceptionReportTest, DumpThatCannotBeCopiedIsStillRenamed)
{
    WriteRaw("base/Except", "a file where the exception folder belongs");
    WriteRaw("base/dump_build19rev71539src1.dmp", "DUMP");
    debug_->ScanDumpFiles();
    EXPECT_FALSE(fs::exists(Raw("base/dump_build19rev71539src1.dmp")));
    EXPECT_EQ(ReadRaw("base/sdump_build19rev71539src1.dmp"), "DUMP");
    EXPECT_TRUE(Contains(ReadRaw("main.log"), "Unable to copy"));
}

TEST(ParseNumberAfterTest, Table)
{
    struct TCase
    {
        const char16_t* Text;
        const char16_t* Key;
        bool Found;
        uint32_t Value;
    };
    // The digits must follow the key directly, so "buildx" fails, and the first occurrence counts.
    // 4294967295 is the largest uint32_t; one more is refused instead of wrapping to 0. "rev0" is
    // found with value 0, so callers have to go by the result and not by the value.
    const TCase cases[] = {
        {u"dump_build19rev71539src3", u"rev", true, 71539},
        {u"dump_build19", u"rev", false, 0},
        {u"dump_buildxrev5", u"build", false, 0},
        {u"rev4294967295", u"rev", true, 4294967295u},
        {u"rev4294967296", u"rev", false, 0},
        {u"rev0", u"rev", true, 0},
        {u"rev7rev8", u"rev", true, 7},
        {u"src", u"src", false, 0},
    };
    for (const TCase& c : cases) {
        // No row expects 12345, so a true result without a stored value fails. After false the
        // content is not checked.
        uint32_t value = 12345;
        EXPECT_EQ(TQuarrowDebug::ParseNumberAfter(c.Text, c.Key, value), c.Found) << StrToUtf8(c.Text);
        if (c.Found) {
            EXPECT_EQ(value, c.Value) << StrToUtf8(c.Text);
        }
    }
}

} // namespace
