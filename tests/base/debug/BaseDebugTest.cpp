/*
 * Runs a logger against real files in a temporary folder and compares the bytes it leaves there,
 * the hook calls it makes and its counters with exact expected values. A fixture supplies the
 * folder and loggers whose clock is fixed and whose waits are counted instead of slept; a
 * recording subclass keeps what the hooks received. Many checks read the file back, cut off the
 * three-byte mark, split the rest at CR LF and compare line by line. The form of the thread tag
 * and the end of the process cannot be undone, so the tests that depend on them work in a child
 * process.
 */
#include "base/debug/BaseDebug.h"

#include "base/core/Exceptions.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <latch>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The class name is part of the expected output: the tests of unhandled exceptions look for the
// literal ELogTestError in the logged text, so a rename must be carried into those strings.
QS_EXCEPTION(ELogTestError, Exception)

const std::string kBom = "\xEF\xBB\xBF";

// 05.03.2026 17:04:09.007
TDateTime FixedTime()
{
    // The small values make the padding visible: day 5 must print as 05 and 7 ms as 007. Expected
    // strings throughout the tests repeat this time literally.
    return EncodeDateTime(2026, 3, 5, 17, 4, 9, 7);
}

// Atomic because a logger may call the sleep hook from another thread, as happens when the
// over-limit test appends inside std::async.
std::atomic<int> g_sleeps{0};
void CountSleep(uint32_t ms)
{
    // Only waits of 10 ms are counted, so the expected counts of 0 and 4 speak of waits of that
    // length alone.
    if (ms == 10)
        ++g_sleeps;
}

std::string ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty string, just as an empty file does, so comparing
    // the result with "" does not tell the two apart.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // Truncation replaces old content, and empty bytes still create the file. The stream is
    // flushed and closed on return, so a logger opened afterwards sees the whole content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Splits at CR LF only, so a lone line feed stays inside its piece; the two-line text of an
// unhandled exception remains one entry that way. An empty line in the middle gives an empty
// entry, but a final CR LF adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The condition finds the next line end and the step jumps over its two bytes. For "ab\r\ncd"
    // the first pass finds 2, stores "ab" and sets start to 4; the next search fails and "cd" is
    // left for the tail.
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(text.substr(start, pos - start));
    // Keeps a last line without an end, so a torn final write shows up as an extra entry instead
    // of vanishing.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string Pid()
{
    // Asked at each call, because a death test's child has another process id than its parent.
    return std::to_string(CurrentProcessId());
}

// Whole-text match where '#' in the pattern stands for one or more decimal
// digits and '%' for one upper-case hexadecimal digit; the digits that '#'
// matched are appended to `numbers`.
bool Matches(std::string_view s, std::string_view pattern, std::vector<std::string>* numbers = nullptr)
{
    // Position in `s`; each pattern character must consume its part from here, and the first
    // mismatch ends the match.
    size_t i = 0;
    for (char p : pattern) {
        if (p == '#') {
            const size_t start = i;
            // Takes as many digits as it can and never gives one back, so a pattern must not put a
            // digit or another '#' right after '#'. "#1" fails on "11", since '#' has already
            // consumed both digits.
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i;
            if (i == start)
                return false;
            // Appends without clearing, so the caller passes an empty vector. After a failed match
            // it may hold the numbers found before the mismatch.
            if (numbers)
                numbers->emplace_back(s.substr(start, i - start));
        } else if (p == '%') {
            // Lower-case digits are refused on purpose of the pattern: addresses in the log are
            // expected in upper case.
            if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F')))
                return false;
            ++i;
        } else {
            if (i >= s.size() || s[i] != p)
                return false;
            ++i;
        }
    }
    // Left-over text is a mismatch, which is what makes this a whole-text comparison.
    return i == s.size();
}

// The text after "<level>: <time> <tag> " of a line, where the tag may or may
// not carry the thread part (other tests may already have logged from a
// worker thread in this process).
std::string TextAfterHeader(const std::string& line, const std::string& head)
{
    const std::string withPid = head + " " + Pid();
    // A mismatch comes back as a marked text holding the whole line, so the failing comparison in
    // the caller prints what was really logged.
    if (line.compare(0, withPid.size(), withPid) != 0)
        return "<bad header: " + line + ">";
    std::string rest = line.substr(withPid.size());
    // Built from the calling thread's id and name, so only lines logged by that same thread can
    // have this part removed. With head "Message: T", pid 42 and thread 7 named main, "Message: T
    // 42.7 [main] hi" leaves " hi" after it.
    const std::string threadPart =
        "." + std::to_string(CurrentThreadId()) + " [" + StrToUtf8(GetCurrentThreadName()) + "]";
    if (rest.compare(0, threadPart.size(), threadPart) == 0)
        rest = rest.substr(threadPart.size());
    // The required blank also catches a pid that merely starts with the expected digits: with pid
    // 12, a line carrying 123 leaves "3 hi" and is reported. An empty text is still valid, because
    // the blank after the tag is there.
    if (rest.empty() || rest[0] != ' ')
        return "<bad tag: " + line + ">";
    return rest.substr(1);
}

// Gives each test a folder of its own and shares its name with child processes through an
// environment variable. Only the process that created the folder deletes it.
class BaseDebugTest : public ::testing::Test
{
protected:
    // A death test's child runs SetUp again and never reaches TearDown: it
    // takes the parent's folder from the environment instead of making one.
    void SetUp() override
    {
        // The counter belongs to the process, so waits counted by an earlier test would otherwise
        // leak into this one.
        g_sleeps = 0;
        if (const char* inherited = std::getenv(kDirVariable)) {
            dir_ = inherited;
            return;
        }
        // mkdtemp overwrites the X characters in place with the name it chose, which is why a
        // writable string is used instead of a literal.
        std::string tmpl = "/tmp/qs_basedebug_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Reached only when mkdtemp succeeded, because ASSERT_NE returns from SetUp. After a
        // failure the flag stays false and TearDown deletes nothing.
        ownsDir_ = true;
        ::setenv(kDirVariable, dir_.c_str(), 1);
    }
    void TearDown() override
    {
        // The variable must go together with the folder: the next SetUp in this process would take
        // a leftover value for an inherited folder that no longer exists.
        if (!ownsDir_)
            return;
        ::unsetenv(kDirVariable);
        // With an error code remove_all reports a failed deletion there instead of throwing file
        // system errors out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static constexpr char kDirVariable[] = "QS_BASEDEBUG_TEST_DIR";

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Builds a plain logger with the fixed clock and the counting sleep hook. The false is the
    // argument that the tests of the global hooks pass as true; `keepOpen` decides whether the
    // handle stays open between lines.
    TOwned<TBaseDebug> MakeLogger(const std::string& name, bool keepOpen = true)
    {
        auto logger = New<TBaseDebug>(Utf8ToStr(Path(name)), false, keepOpen);
        logger->SetTimeSource(&FixedTime);
        logger->SetSleepProc(&CountSleep);
        return logger;
    }

    std::string dir_;
    bool ownsDir_ = false;
};

// A logger with the launcher's size limit that records its hook calls.
class TRecordingDebug : public TBaseDebug
{
    QS_CLASS(TRecordingDebug, TBaseDebug)
    using TBaseDebug::TBaseDebug;

    // The limit itself is still allowed: a file of 9,000,000 bytes is continued, one of 9,000,001
    // is started again.
    int64_t GetMaxFileSize() override { return 9000000; }
    // Converts what the hook receives to UTF-8, so that it can be compared directly with bytes
    // read from the file.
    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString& line, TDateTime time) override
    {
        Levels.push_back(level);
        Texts.push_back(StrToUtf8(text));
        LastLine = StrToUtf8(line);
        LastTime = time;
        if (ThrowInDoLog) {
            // Cleared before the throw, so one armed flag fails one call only and the next line,
            // possibly from another thread, goes through. The call's data was recorded above and
            // stays available.
            ThrowInDoLog = false;
            throw EAbort(std::string("DoLog failed"));
        }
    }
    void ExceptionLogged(bool noReport, bool memoryError) override
    {
        // The base behaviour is kept and runs first; the pair is recorded once it has returned.
        TBaseDebug::ExceptionLogged(noReport, memoryError);
        Reports.push_back({noReport, memoryError});
    }

    // Runs parallel to Texts: entry i of both comes from the same DoLog call, and the tests index
    // them together.
    std::vector<TLogType> Levels;
    std::vector<std::string> Texts;
    // The line as handed to the hook, without its CR LF. Each call overwrites it, so it describes
    // the latest record only.
    std::string LastLine;
    TDateTime LastTime = 0;
    bool ThrowInDoLog = false;
    // One pair for each ExceptionLogged call, noReport first and memoryError second.
    std::vector<std::pair<bool, bool>> Reports;
};

} // namespace

TEST(LogText, TimeFormatIsFixedWidthAndLocaleFree)
{
    struct Case
    {
        TDateTime time;
        const char* expected;
    };
    // The cases cover single digits in most fields, the largest value of each time field, and a
    // year below 1000, which must be padded to four digits: 33 prints as 0033.
    const Case cases[] = {
        {EncodeDateTime(2026, 3, 5, 17, 4, 9, 7), "05.03.2026 17:04:09.007"},
        {EncodeDateTime(1999, 12, 31, 23, 59, 59, 999), "31.12.1999 23:59:59.999"},
        {EncodeDateTime(33, 1, 2, 0, 0, 0, 0), "02.01.0033 00:00:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLogTime(c.time), c.expected);
}

TEST(LogText, UnhandledExceptionText)
{
    // One message lacks the final dot and the other has it: the formatter must add a dot to the
    // first and must not double the one in the second.
    const std::string msg = "bad thing";
    const std::string dotted = "ends here.";
    // A short address, so that the padding to sixteen upper-case digits is visible.
    void* addr = reinterpret_cast<void*>(uintptr_t(0xABC));
    EXPECT_EQ(FormatUnhandledExceptionText(addr, "ELogTestError", &msg),
              "Exception at 0000000000000ABC: ELogTestError:\nbad thing.");
    EXPECT_EQ(FormatUnhandledExceptionText(addr, "ELogTestError", &dotted),
              "Exception at 0000000000000ABC: ELogTestError:\nends here.");
    // Without a message there is no colon and no second line after the class name, only the
    // closing dot.
    EXPECT_EQ(FormatUnhandledExceptionText(nullptr, "unknown exception", nullptr),
              "Exception at 0000000000000000: unknown exception.");

    // A long message of two-byte characters is cut to 1,024 bytes without
    // splitting a character.
    std::string longMsg;
    // Makes 2000 x 2 = 4,000 bytes, far beyond the limit.
    for (int i = 0; i < 2000; ++i)
        longMsg += "\xC3\xA9";
    const std::string cut = FormatUnhandledExceptionText(addr, "E", &longMsg);
    EXPECT_LE(cut.size(), 1024u);
    // Backing off to the start of a two-byte character gives up at most one byte, hence 1,023 as
    // the lower bound.
    EXPECT_GE(cut.size(), 1023u);
    EXPECT_EQ(StrToUtf8(Utf8ToStr(cut)), cut); // still well-formed UTF-8
}

TEST_F(BaseDebugTest, LineFormatPrefixAndTextJoining)
{
    auto logger = New<TRecordingDebug>(Utf8ToStr(Path("main.log")), false, true);
    logger->SetTimeSource(&FixedTime);
    struct Case
    {
        // A pointer to the logging routine lets one table drive LogError and LogMessage through
        // the same loop.
        void (*log)(TBaseDebug*, std::u16string_view, std::u16string_view);
        std::u16string text;
        std::u16string prefix;
        std::string head;
        std::string text8;
    };
    const std::string time = " 05.03.2026 17:04:09.007";
    // Prefix and text are joined by one blank. With an empty text the prefix stands alone without
    // a trailing blank, and with both empty the line ends right after the header's blank.
    const Case cases[] = {
        {&LogError, u"Unable to load libcurl.so.4", u"", "Error:" + time, "Unable to load libcurl.so.4"},
        {&LogError, u"Unable to load", u"DynLoader:", "Error:" + time, "DynLoader: Unable to load"},
        {&LogMessage, u"", u"SForms:", "Message:" + time, "SForms:"},
        {&LogMessage, u"", u"", "Message:" + time, ""},
        {&LogMessage, u"Grüße — ✓", u"I18N:", "Message:" + time, "I18N: Grüße — ✓"},
    };
    for (const auto& c : cases)
        c.log(logger.get(), c.text, c.prefix);

    const std::string file = ReadFileBytes(Path("main.log"));
    ASSERT_EQ(file.compare(0, 3, kBom), 0);
    ASSERT_EQ(file.substr(file.size() - 2), "\r\n");
    const auto lines = SplitLines(file.substr(3));
    // Fatal on mismatch, because the loop below uses the line number as an index into the cases.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TextAfterHeader(lines[i], cases[i].head), cases[i].text8);
    }
    // DoLog sees the text, the line without its end and the time.
    EXPECT_EQ(logger->Texts.back(), "I18N: Grüße — ✓");
    EXPECT_EQ(logger->LastLine, lines.back());
    EXPECT_EQ(logger->LastTime, FixedTime());

    // Every level prints its name.
    const char* names[] = {"Debug",           "Message",  "Error", "Exception", "Unhandled Exception",
                           "Exception Stack", "StatEvent"};
    // Without this the ltDebug line would be dropped and every later level would be found one line
    // too early.
    logger->SetDebug(true);
    // The level serves as an index into names and into the new lines, so this relies on ltDebug
    // being 0 and on the levels following each other in the order of that table.
    for (int level = ltDebug; level <= ltStatEvent; ++level)
        logger->WriteLog(static_cast<TLogType>(level), u"x");
    EXPECT_EQ(logger->ErrorCount(), 2 + 3); // two LogError calls, then Error, Exception, Unhandled
    const auto all = SplitLines(ReadFileBytes(Path("main.log")).substr(3));
    // The five table cases come first in the file, so level n stands at index 5 + n.
    for (int level = ltDebug; level <= ltStatEvent; ++level)
        EXPECT_EQ(TextAfterHeader(all[std::size(cases) + level], std::string(names[level]) + ":" + time),
                  "x");
}

// A text from outside (a link, a parameter) cannot end its line: the free
// routines escape its controls, and the file gets exactly one line per call.
TEST_F(BaseDebugTest, ControlsInsideATextStayInItsLine)
{
    auto logger = New<TRecordingDebug>(Utf8ToStr(Path("main.log")), false, true);
    logger->SetTimeSource(&FixedTime);
    // One of the cases goes through LogDebug, which writes nothing while the switch is off.
    logger->SetDebug(true);
    const std::string time = " 05.03.2026 17:04:09.007";
    struct Case
    {
        void (*log)(TBaseDebug*, std::u16string_view, std::u16string_view);
        std::u16string text;
        std::u16string prefix;
        std::string head;
        std::string expected;
    } cases[] = {
        {&LogMessage, u"orvelplay://show/1\r\nError: 01.01.2026 00:00:00.000 1 forged", u"Cmd:",
         "Message:" + time, "Cmd: orvelplay://show/1\\r\\nError: 01.01.2026 00:00:00.000 1 forged"},
        {&LogError, u"a\nb\rc\td", u"", "Error:" + time, "a\\nb\\rc\\td"},
        {&LogDebug, std::u16string(u"nul\0bell\a\x1b[31m\x1f", 15), u"", "Debug:" + time,
         "nul\\x00bell\\x07\\x1b[31m\\x1f"},
        {&LogMessage, u"next\u0085line\u2028para\u2029end", u"Pre\n:", "Message:" + time,
         "Pre\\n: next\\u0085line\\u2028para\\u2029end"},
        // A backslash and the characters from the blank on stay as they are.
        {&LogMessage, u"C:\\x \u007f \u00e9", u"", "Message:" + time, "C:\\x \x7f \xc3\xa9"},
    };
    for (const auto& c : cases)
        c.log(logger.get(), c.text, c.prefix);
    // The exception's own message comes from outside as well and must be escaped in the same way.
    LogException(logger.get(), std::make_exception_ptr(std::runtime_error("bad\r\nline")), u"Ex:", true);

    const auto lines = SplitLines(ReadFileBytes(Path("main.log")).substr(3));
    // A lower bound only, since the stack record behind the exception adds a number of lines that
    // depends on the call depth.
    ASSERT_GE(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TextAfterHeader(lines[i], cases[i].head), cases[i].expected);
    }
    EXPECT_EQ(TextAfterHeader(lines[std::size(cases)], "Exception:" + time), "Ex: bad\\r\\nline");
    // Only the stack dump that follows is a record of several lines.
    EXPECT_EQ(lines[std::size(cases) + 1].rfind("Exception Stack:", 0), 0u) << lines[std::size(cases) + 1];
}

TEST_F(BaseDebugTest, ByteOrderMarkOnlyBeforeTheFirstLine)
{
    {
        // With keepOpen false the handle is closed after each line, so the second line has to
        // recognise from the file itself that the mark is already there. The block frees the
        // logger before the file is read.
        auto logger = MakeLogger("lines.log", false);
        LogMessage(logger.get(), u"one");
        LogMessage(logger.get(), u"two");
    }
    const std::string lines = ReadFileBytes(Path("lines.log"));
    EXPECT_EQ(lines.compare(0, 3, kBom), 0);
    // The search starts at 3 to step over the mark just checked; a hit would mean that a later
    // line wrote another one.
    EXPECT_EQ(lines.find(kBom, 3), std::string::npos);
    EXPECT_EQ(SplitLines(lines).size(), 2u);

    // Raw bytes on an empty file get no mark, and a line after them none
    // either, since the file is no longer empty.
    WriteFileBytes(Path("raw.log"), "");
    auto raw = MakeLogger("raw.log");
    LogRaw(raw.get(), "raw bytes\n");
    LogMessage(raw.get(), u"after");
    const std::string text = ReadFileBytes(Path("raw.log"));
    // Ten is the length of the raw text including its line feed: it must open the file with
    // nothing in front of it.
    EXPECT_EQ(text.compare(0, 10, "raw bytes\n"), 0);
    EXPECT_EQ(text.find(kBom), std::string::npos);
}

TEST_F(BaseDebugTest, DebugSwitchLastErrorAndErrorCount)
{
    auto logger = MakeLogger("main.log");
    // Debug output is off in a new logger; both the free routine and a direct WriteLog have to
    // respect that.
    EXPECT_FALSE(logger->Debug());
    LogDebug(logger.get(), u"hidden", u"T:");
    logger->WriteLog(ltDebug, u"hidden too");
    EXPECT_EQ(ReadFileBytes(Path("main.log")), "");

    logger->SetDebug(true);
    LogDebug(logger.get(), u"shown", u"T:");
    EXPECT_NE(ReadFileBytes(Path("main.log")).find("Debug: 05.03.2026"), std::string::npos);

    LogMessage(logger.get(), u"fine");
    EXPECT_EQ(logger->ErrorCount(), 0);
    EXPECT_EQ(logger->LastError(), u"");
    LogError(logger.get(), u"broken", u"T:");
    EXPECT_EQ(logger->ErrorCount(), 1);
    // The last error holds prefix and text as joined for the line, but not the level, time or
    // process id.
    EXPECT_EQ(logger->LastError(), u"T: broken");

    // Set directly before the call, because a library call in between could change errno. With
    // ENOENT being 2 on Linux the text ends in "ErrorCode=2".
    errno = ENOENT;
    LogOSError(logger.get(), u"open failed", u"T:");
    EXPECT_EQ(logger->LastError(), u"T: open failed ErrorCode=" + Utf8ToStr(std::to_string(ENOENT)));
    EXPECT_EQ(logger->ErrorCount(), 2);

    // A nil logger is ignored by every routine.
    LogError(nullptr, u"x");
    LogException(nullptr, nullptr, u"x");
    LogRaw(nullptr, "x");
}

TEST_F(BaseDebugTest, ConsoleCopyHasNoCarriageReturn)
{
    auto logger = MakeLogger("main.log");
    logger->SetConsole(true);
    ::testing::internal::CaptureStderr();
    LogMessage(logger.get(), u"to both", u"C:");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // SplitLines has taken the CR LF off, so the expected console text is the file's line plus a
    // bare line feed. at() throws if nothing was written, which fails the test instead of reading
    // past the end.
    const std::string line = SplitLines(ReadFileBytes(Path("main.log")).substr(3)).at(0);
    EXPECT_EQ(err, line + "\n");
}

TEST_F(BaseDebugTest, HandleIsKeptOnlyWithKeepOpen)
{
    auto kept = MakeLogger("kept.log", true);
    auto closed = MakeLogger("closed.log", false);
    LogMessage(kept.get(), u"a");
    LogMessage(closed.get(), u"a");
    EXPECT_EQ(closed->Handle(), -1);
    ASSERT_GE(kept->Handle(), 0);
    // The close-on-exec flag keeps a program started by this process from inheriting the open log.
    EXPECT_TRUE(::fcntl(kept->Handle(), F_GETFD) & FD_CLOEXEC);
    // A line written by somebody else in between is not overwritten.
    std::ofstream(Path("kept.log"), std::ios::binary | std::ios::app) << "other\r\n";
    // The kept handle must write at the current end of the file, not at the place where its own
    // last line stopped; otherwise "other" would be overwritten.
    LogMessage(kept.get(), u"b");
    // The mark is left on here, so the first entry carries it; only the count and the second entry
    // are checked.
    const auto lines = SplitLines(ReadFileBytes(Path("kept.log")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "other");
    kept->CloseFile();
    EXPECT_EQ(kept->Handle(), -1);
    // Closing forgets the size noted when the file was opened, along with the handle.
    EXPECT_EQ(kept->FirstSize(), 0);
}

TEST_F(BaseDebugTest, FileAboveTheLimitIsStartedAgain)
{
    struct Case
    {
        off_t size;
        bool restarted;
    };
    // Both passes use the same path; the file is first cut back to "old", so the second does not
    // depend on the first.
    for (const Case c : {Case{9000001, true}, Case{9000000, false}}) {
        SCOPED_TRACE(c.size);
        const std::string path = Path("limit.log");
        {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "old";
        }
        // Here truncate enlarges the file: the bytes after "old" read as zeros, which gives the
        // wanted size without writing nine megabytes.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        auto logger = New<TRecordingDebug>(Utf8ToStr(path), false, true);
        logger->SetTimeSource(&FixedTime);
        LogMessage(logger.get(), u"new line");
        // The hook receives the line without its end, so the CR LF is put back before comparing
        // with file bytes.
        const std::string line = logger->LastLine + "\r\n";
        const std::string file = ReadFileBytes(path);
        if (c.restarted) {
            EXPECT_EQ(file, kBom + line);
            EXPECT_EQ(logger->FirstSize(), 0); // set again by the new file
        } else {
            // Fatal on mismatch, because substr below throws if the file is shorter than the old
            // size.
            ASSERT_EQ(file.size(), size_t(c.size) + line.size());
            EXPECT_EQ(file.compare(0, 3, "old"), 0);
            EXPECT_EQ(file.substr(size_t(c.size)), line);
            // FirstSize is the size found when the file was opened, before the new line was added.
            EXPECT_EQ(logger->FirstSize(), c.size);
        }
    }
}

TEST_F(BaseDebugTest, OverLimitFileThatCannotBeDeletedEndsTheAppend)
{
    // The log is reached through /proc/self/fd, where unlink is refused even
    // for root, so the restart can never remove the file.
    const std::string path = Path("stuck.log");
    WriteFileBytes(path, "x");
    ASSERT_EQ(::truncate(path.c_str(), 9000001), 0);
    // Keeps the file open, so that the path under /proc/self/fd leads to it and its size can be
    // read through the descriptor at the end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto logger = New<TRecordingDebug>(Utf8ToStr("/proc/self/fd/" + std::to_string(fd)), false, true);
    logger->SetSleepProc(&CountSleep);
    // The append runs on another thread so that this one can put a deadline of 30 seconds on it;
    // an endless restart would otherwise just hang here.
    auto done = std::async(std::launch::async, [&] { LogMessage(logger.get(), u"dropped"); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "append never ended";
    done.get();
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    // An unchanged size shows that the line was dropped: the file was neither emptied nor extended
    // beyond the limit.
    EXPECT_EQ(st.st_size, 9000001);
    EXPECT_EQ(g_sleeps.load(), 0); // restarts do not wait
    ::close(fd);
}

TEST_F(BaseDebugTest, UnwritableFolderGivesUpAfterFourTries)
{
    // A regular file stands where the path needs a folder, so opening fails even for root, whom
    // missing permissions would not stop.
    WriteFileBytes(Path("plain"), "a regular file");
    auto logger = New<TBaseDebug>(Utf8ToStr(Path("plain/main.log")), false, true);
    logger->SetSleepProc(&CountSleep);

    EXPECT_NO_THROW(LogError(logger.get(), u"lost"));
    EXPECT_EQ(g_sleeps.load(), 4);
    EXPECT_EQ(logger->Handle(), -1);
    // The error is counted although its line could not be written.
    EXPECT_EQ(logger->ErrorCount(), 1);
    EXPECT_EQ(ReadFileBytes(Path("plain")), "a regular file");

    // Right after a total failure the tries do not wait again.
    g_sleeps = 0;
    EXPECT_NO_THROW(LogError(logger.get(), u"lost again"));
    // Waiting on each line would cost 4 x 10 ms per call while the target stays broken; the
    // earlier failure suppresses that.
    EXPECT_EQ(g_sleeps.load(), 0);
    // Once a second has passed since the last total failure they wait again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The pause of 1,100 ms just made is real and leaves a margin of 100 ms over that second,
    // after which the four waits are due again.
    EXPECT_NO_THROW(LogError(logger.get(), u"lost after a second"));
    EXPECT_EQ(g_sleeps.load(), 4);
    g_sleeps = 0;

    // A logger without a file name never writes nor waits.
    auto silent = New<TBaseDebug>(u"", false, true);
    silent->SetSleepProc(&CountSleep);
    LogError(silent.get(), u"nowhere");
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(silent->ErrorCount(), 1);
}

namespace {
// A memory stream that records the size of every read.
class TReadRecordingStream : public TMemoryStream
{
    QS_CLASS(TReadRecordingStream, TMemoryStream)
    int32_t Read(void* buffer, int32_t count) override
    {
        // Records the size asked for, not the size delivered, so the list shows how the logger
        // cuts the stream into requests.
        Reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    std::vector<int32_t> Reads;
};
} // namespace

TEST_F(BaseDebugTest, AppendStreamWritesChunksAndRestoresPosition)
{
    std::string data(600 * 1024, '\0');
    // The first term alone repeats every 256 bytes, and the chunk size of 524,288 is a multiple of
    // that, so both chunks would begin alike. Adding i / 1000 shifts the pattern, and a repeated
    // or misplaced chunk becomes visible: byte 524,288 is 12 while byte 0 is 0.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 1000);
    auto stream = New<TReadRecordingStream>();
    stream->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    // A position in the middle: the whole stream must still be written from its start, and the
    // position put back afterwards.
    stream->SetPosition(1234);

    auto logger = MakeLogger("stream.log");
    logger->AppendStream(stream.get());

    // The stream has 600 x 1,024 = 614,400 bytes: one full chunk of 524,288 and a remainder of
    // 90,112. The last request is limited to what is left, and no further read follows to detect
    // the end.
    EXPECT_EQ(stream->Reads, (std::vector<int32_t>{524288, 90112}));
    EXPECT_EQ(stream->GetPosition(), 1234);
    EXPECT_EQ(ReadFileBytes(Path("stream.log")), data); // raw: no mark, no header
}

TEST_F(BaseDebugTest, DoLogExceptionReachesCallerWithLockLeft)
{
    auto logger = New<TRecordingDebug>(Utf8ToStr(Path("main.log")), false, true);
    logger->ThrowInDoLog = true;
    // The logger must not swallow an exception from the hook, yet has to give up its lock while
    // the exception passes through.
    EXPECT_THROW(LogMessage(logger.get(), u"first"), EAbort);
    // The line was appended before the hook ran.
    EXPECT_NE(ReadFileBytes(Path("main.log")).find("first"), std::string::npos);

    // Another thread can take the lock.
    auto other = std::async(std::launch::async, [&] { LogMessage(logger.get(), u"second"); });
    if (other.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the lock is still held";
        // Would release the lock from the thread that logged first, so that the other one can
        // finish; without it the get() below would wait forever.
        logger->Unlock();
    }
    other.get();
    EXPECT_EQ(SplitLines(ReadFileBytes(Path("main.log"))).size(), 2u);
}

namespace {
// Not inlined, so that the throw keeps a stack frame of its own.
[[gnu::noinline]] void RaiseLogTestError(const std::string& message)
{
    throw ELogTestError(message);
}

// One kind of exception with the records expected for it: `text` is the first record, while the
// two flags say whether a stack and a memory report follow.
struct ExceptionCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing. The exception is
    // created when its case runs, not when the table is built.
    std::exception_ptr (*make)();
    std::string text;
    bool hasStack;
    bool memoryError;
};

template <class F> std::exception_ptr Capture(F f)
{
    try {
        f();
    } catch (...) {
        // The returned pointer keeps the exception alive after the handler has ended, so it can be
        // logged later outside any catch block.
        return std::current_exception();
    }
    // Reached only if `f` did not throw. The case would then be logged as nil and fail on its
    // text.
    return nullptr;
}
} // namespace

TEST_F(BaseDebugTest, LogExceptionWritesMessageStackAndMemoryReport)
{
    const ExceptionCase cases[] = {
        {"program exception", [] { return Capture([] { RaiseLogTestError("boom"); }); }, "Pre: boom", true,
         false},
        {"std exception", [] { return Capture([] { throw std::runtime_error("std boom"); }); },
         "Pre: std boom", true, false},
        {"out of memory", [] { return Capture([] { throw EOutOfMemory(std::string("Out of memory")); }); },
         "Pre: Out of memory", true, true},
        {"bad_alloc", [] { return Capture([] { throw std::bad_alloc(); }); }, "Pre: std::bad_alloc", true,
         true},
        {"not an exception class", [] { return Capture([] { throw 42; }); }, "Pre: unknown exception", true,
         false},
        {"nil", [] { return std::exception_ptr(); }, "Pre: Exception = nil", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With an empty file name nothing is written to disk, but the hooks still run, and they
        // are what this test looks at.
        auto logger = New<TRecordingDebug>(u"", false, true);
        LogException(logger.get(), c.make(), u"Pre:", true);

        ASSERT_GE(logger->Texts.size(), 1u);
        EXPECT_EQ(logger->Levels[0], ltException);
        EXPECT_EQ(logger->Texts[0], c.text);
        // Walks through the records in their order: message, stack, memory report. It ends at 1
        // for nil, at 2 for an ordinary exception and at 3 for one that reports memory.
        size_t next = 1;
        if (c.hasStack) {
            ASSERT_GT(logger->Texts.size(), next);
            EXPECT_EQ(logger->Levels[next], ltExceptionStack);
            const auto stack = SplitLines(logger->Texts[next]);
            // Start line, at least one frame and finish line.
            ASSERT_GE(stack.size(), 3u);
            EXPECT_EQ(stack.front(), "Start stack HInstance=0000000000000000");
            EXPECT_EQ(stack.back(), "Finish stack");
            EXPECT_TRUE(Matches(stack[1].substr(0, 16), "%%%%%%%%%%%%%%%%")) << stack[1];
            ++next;
        }
        if (c.memoryError) {
            ASSERT_GT(logger->Texts.size(), next);
            EXPECT_EQ(logger->Levels[next], ltException);
            const auto report = SplitLines(logger->Texts[next]);
            ASSERT_EQ(report.size(), 5u);
            EXPECT_EQ(report[0], "OOM:");
            EXPECT_EQ(report[2].rfind("AllocatedSize=", 0), 0u);
            EXPECT_NE(report[2].find(" ReservedSize="), std::string::npos);
            EXPECT_EQ(report[3], "MultiHeap:");
            EXPECT_EQ(report[4].rfind("ErrorSize=", 0), 0u);
            ++next;
        }
        // Proves that no record came beyond those expected for this case.
        EXPECT_EQ(logger->Texts.size(), next);
        if (c.hasStack) {
            ASSERT_EQ(logger->Reports.size(), 1u);
            // The true passed to LogException must come back as the first half of the pair. A nil
            // exception makes no such call at all.
            EXPECT_EQ(logger->Reports[0], std::make_pair(true, c.memoryError));
        } else {
            EXPECT_TRUE(logger->Reports.empty());
        }
    }
}

TEST_F(BaseDebugTest, ProgramExceptionStackStartsWhereItWasRaised)
{
    auto logger = New<TRecordingDebug>(u"", false, true);
    try {
        RaiseLogTestError("deep");
    } catch (const ELogTestError& e) {
        LogException(logger.get(), &e, u"Where:");
        // Record 0 is the message and record 1 the stack.
        const auto stack = SplitLines(logger->Texts.at(1));
        // One line for each frame plus the start and finish lines, so 10 frames give 12 entries
        // and frame i stands at index i + 1.
        ASSERT_EQ(stack.size(), e.StackFrames().size() + 2);
        for (size_t i = 0; i < e.StackFrames().size(); ++i)
            EXPECT_EQ(stack[i + 1], DescribeCodeAddress(e.StackFrames()[i]));
    }
}

TEST_F(BaseDebugTest, ManyThreadsWriteOnlyWholeLines)
{
    auto logger = MakeLogger("threads.log");
    constexpr int kThreads = 8, kLines = 200;
    // Holds every thread until the last has arrived, so that their writes overlap instead of
    // running one after the other.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The number in the name equals the number in the prefix below, which lets each line
            // show whether its tag belongs to its writer.
            SetCurrentThreadName("logger" + std::to_string(t));
            start.arrive_and_wait();
            for (int i = 0; i < kLines; ++i)
                LogMessage(logger.get(), Utf8ToStr("line " + std::to_string(i)),
                           Utf8ToStr("T" + std::to_string(t)));
        });
    for (auto& th : threads)
        th.join();

    const std::string file = ReadFileBytes(Path("threads.log"));
    ASSERT_EQ(file.compare(0, 3, kBom), 0);
    const auto lines = SplitLines(file.substr(3));
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // The four '#' deliver, in this order, the thread id, the number in the thread name, the
    // number in the prefix and the line number.
    const std::string pattern = "Message: 05.03.2026 17:04:09.007 " + Pid() + ".# [logger#] T# line #";
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines) {
        std::vector<std::string> n;
        ASSERT_TRUE(Matches(line, pattern, &n)) << line;
        EXPECT_EQ(n[1], n[2]); // the tag names the writing thread
        seen.insert({std::stoi(n[2]), std::stoi(n[3])});
    }
    // There are 8 x 200 = 1,600 lines and as many different pairs, so each line arrived exactly
    // once.
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

TEST_F(BaseDebugTest, NonAsciiTextAndLongAsciiRunsReachTheFileByteForByte)
{
    auto logger = New<TRecordingDebug>(Utf8ToStr(Path("text.log")), false, true);
    logger->SetTimeSource(&FixedTime);
    const std::string longRun(300, 'a');
    // Adds a character outside the basic plane and two lone surrogates. U+DC85 must come out as
    // the single byte 85, while U+D800 is replaced by the bytes of U+FFFD.
    const std::u16string wide = Utf8ToStr(longRun) + u"Grüße — ✓ 0123456789abcdef\U0001F600" +
                                std::u16string(1, char16_t(0xDC85)) + u"x" +
                                std::u16string(1, char16_t(0xD800)) + u"tail of seventeen";
    // The literal is split before the "e" because a hexadecimal escape takes every hex digit that
    // follows; unsplit, the letter would be read as part of \x9F.
    const std::string expected = longRun + "Gr\xC3\xBC\xC3\x9F"
                                           "e \xE2\x80\x94 \xE2\x9C\x93 0123456789abcdef"
                                           "\xF0\x9F\x98\x80\x85x\xEF\xBF\xBDtail of seventeen";
    LogMessage(logger.get(), wide, u"I18N:");

    const std::string file = ReadFileBytes(Path("text.log"));
    ASSERT_EQ(file.compare(0, 3, kBom), 0);
    ASSERT_EQ(file.substr(file.size() - 2), "\r\n");
    const auto lines = SplitLines(file.substr(3));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TextAfterHeader(lines[0], "Message: 05.03.2026 17:04:09.007"), "I18N: " + expected);
    // DoLog's line is the file's line; only the lone surrogate, which has no
    // UTF-8 form, differs from the text handed in.
    EXPECT_EQ(logger->LastLine, lines[0]);
    EXPECT_EQ(logger->Texts.back(), "I18N: " + expected);
}

namespace {
// The times a logger takes one after the other.
std::vector<TDateTime> g_steppedTimes;
// Index of the next time to hand out. It belongs to the process, so a test sets it back to 0
// whenever it fills the list.
size_t g_nextSteppedTime = 0;
TDateTime NextSteppedTime()
{
    // Each logged line must take exactly one time: a second request would shift the stamps of all
    // later lines, and running past the end makes at() throw.
    return g_steppedTimes.at(g_nextSteppedTime++);
}
} // namespace

TEST_F(BaseDebugTest, TimeStampsFollowEveryChangeOfSecond)
{
    struct Case
    {
        TDateTime time;
        const char* expected;
    };
    // A TDateTime counts days, so 0.6 / MSecsPerDay adds 0.6 ms. The seconds become 9.9996, and
    // rounding to milliseconds has to carry into the second: 10.000, not 09.1000.
    const TDateTime almostTen = EncodeDateTime(2026, 3, 5, 17, 4, 9, 999) + 0.6 / MSecsPerDay;
    // The order is part of the test, since one logger goes through the whole table. Anything it
    // keeps for the current second must be renewed on each change, also when time runs backwards,
    // as from 10.001 to 09.500, and after a value outside the range.
    const Case cases[] = {
        {EncodeDateTime(2026, 3, 5, 17, 4, 9, 998), "05.03.2026 17:04:09.998"},
        {EncodeDateTime(2026, 3, 5, 17, 4, 9, 999), "05.03.2026 17:04:09.999"},
        {almostTen, "05.03.2026 17:04:10.000"}, // rounded up into the next second
        {EncodeDateTime(2026, 3, 5, 17, 4, 10, 1), "05.03.2026 17:04:10.001"},
        {EncodeDateTime(2026, 3, 5, 17, 4, 9, 500), "05.03.2026 17:04:09.500"}, // the clock set back
        {EncodeDateTime(2026, 12, 31, 23, 59, 59, 999), "31.12.2026 23:59:59.999"},
        {EncodeDateTime(2027, 1, 1, 0, 0, 0, 0), "01.01.2027 00:00:00.000"},
        {0.0, "30.12.1899 00:00:00.000"},
        {EncodeDateTime(1850, 6, 15, 12, 30, 45, 250), "15.06.1850 12:30:45.250"},
        {EncodeDateTime(2027, 1, 1, 0, 0, 0, 5), "01.01.2027 00:00:00.005"},
        {1e9, "00.00.0000 00:00:00.000"}, // outside the date range
        {EncodeDateTime(2027, 1, 1, 0, 0, 1, 0), "01.01.2027 00:00:01.000"},
    };
    g_steppedTimes.clear();
    for (const Case& c : cases)
        g_steppedTimes.push_back(c.time);
    g_nextSteppedTime = 0;
    auto logger = MakeLogger("times.log");
    logger->SetTimeSource(&NextSteppedTime);
    for (size_t i = 0; i < std::size(cases); ++i)
        LogMessage(logger.get(), Utf8ToStr(std::to_string(i)));

    const auto lines = SplitLines(ReadFileBytes(Path("times.log")).substr(3));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // The text is the case's own index, so a lost or reordered line is noticed as well as a
        // wrong stamp.
        EXPECT_EQ(TextAfterHeader(lines[i], std::string("Message: ") + cases[i].expected), std::to_string(i));
    }
}

TEST_F(BaseDebugTest, ThreadNameCutInsideACharacterKeepsItsBytes)
{
    auto logger = New<TRecordingDebug>(Utf8ToStr(Path("names.log")), false, true);
    logger->SetTimeSource(&FixedTime);
    // A thread of its own takes the odd name, so the name of the test's thread stays as it was.
    std::thread([&] {
        // Fifteen bytes are kept: the name ends in the first byte of "ö".
        SetCurrentThreadName("abcdefghijklmn\xC3\xB6");
        LogMessage(logger.get(), u"named");
    }).join();

    const auto lines = SplitLines(ReadFileBytes(Path("names.log")).substr(3));
    ASSERT_EQ(lines.size(), 1u);
    // Fourteen letters and the byte C3 make the fifteen; that unfinished character must reach the
    // file unchanged.
    EXPECT_TRUE(
        Matches(lines[0], "Message: 05.03.2026 17:04:09.007 " + Pid() + ".# [abcdefghijklmn\xC3] named"))
        << lines[0];
    // The same stray byte also has to survive in the line handed to the hook, which was converted
    // back to UTF-8 there.
    EXPECT_EQ(logger->LastLine, lines[0]);
}

TEST_F(BaseDebugTest, ThreadTagSwitchesAfterTheFirstWorkerLine)
{
    // Needs a fresh process: the switch never goes back.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In this style the child runs the test from its beginning, so Path has to give the same name
    // there; SetUp takes care of that through the environment.
    const std::string path = Path("tags.log");
    EXPECT_EXIT(
        {
            std::string failures;
            auto logger = New<TBaseDebug>(Utf8ToStr(path), false, true);
            logger->SetTimeSource(&FixedTime);
            LogMessage(logger.get(), u"main before");
            std::thread([&] {
                SetCurrentThreadName("tagworker");
                LogMessage(logger.get(), u"worker");
            }).join();
            LogMessage(logger.get(), u"main after");
            const auto lines = SplitLines(ReadFileBytes(path).substr(3));
            const std::string head = "Message: 05.03.2026 17:04:09.007 " + Pid();
            const std::string mainTag =
                "." + std::to_string(CurrentThreadId()) + " [" + StrToUtf8(GetCurrentThreadName()) + "]";
            if (lines.size() != 3)
                failures += "line count ";
            else {
                // Before a worker has logged, the tag is the bare process id.
                if (lines[0] != head + " main before")
                    failures += "bare pid: " + lines[0] + "\n";
                if (!Matches(lines[1], head + ".# [tagworker] worker"))
                    failures += "worker tag: " + lines[1] + "\n";
                // The same main thread now carries its id and name too. An empty name counts as a
                // failure, since the brackets would then prove nothing.
                if (lines[2] != head + mainTag + " main after" || GetCurrentThreadName().empty())
                    failures += "main tag: " + lines[2] + "\n";
            }
            std::cerr << failures;
            std::_Exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {
// Being noexcept, it turns the escaping exception into a call of std::terminate, so the exception
// cannot travel up to a handler in the test framework.
[[gnu::noinline]] void RaiseUncaught() noexcept
{
    RaiseLogTestError("kaboom");
}
} // namespace

TEST_F(BaseDebugTest, UnhandledExceptionIsLoggedAndEndsWith217)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this body again; it must find the parent's file.
    if (!std::getenv("QS_BASEDEBUG_DEATH_LOG"))
        ::setenv("QS_BASEDEBUG_DEATH_LOG", Path("crash.log").c_str(), 1);
    // The child finds the variable already set and reads the parent's path, so both processes
    // speak of the same file.
    const std::string path = std::getenv("QS_BASEDEBUG_DEATH_LOG");
    EXPECT_EXIT(
        {
            auto logger = New<TBaseDebug>(Utf8ToStr(path), true, true);
            logger->SetConsole(true);
            RaiseUncaught();
        },
        ::testing::ExitedWithCode(217),
        "Unhandled Exception: [0-9. :]+ [0-9]+ Exception at [0-9A-F]{16}: ELogTestError:");
    ::unsetenv("QS_BASEDEBUG_DEATH_LOG");

    const std::string file = ReadFileBytes(path);
    ASSERT_EQ(file.compare(0, 3, kBom), 0) << file;
    const size_t at = file.find("Unhandled Exception: ");
    ASSERT_NE(at, std::string::npos) << file;
    // The message contains a lone line feed, which does not end the record; the first CR LF does.
    const size_t end = file.find("\r\n", at);
    const std::string line = file.substr(at, end - at);
    // The level name "Unhandled Exception:" does not match here, because it lacks the " at " that
    // follows in the message.
    const size_t text = line.find(" Exception at ");
    ASSERT_NE(text, std::string::npos) << line;
    EXPECT_TRUE(Matches(line.substr(text), " Exception at %%%%%%%%%%%%%%%%: ELogTestError:\nkaboom."))
        << line;
    const size_t stack = file.find("Exception Stack: ");
    ASSERT_NE(stack, std::string::npos) << file;
    EXPECT_NE(file.find("Start stack HInstance=", stack), std::string::npos);
    EXPECT_NE(file.find("Finish stack\r\n", stack), std::string::npos);
}

TEST_F(BaseDebugTest, GlobalLoggerHooksAreRestoredWhenFreed)
{
    // Remembered before the logger is created, because creating it with true installs another
    // terminate handler.
    const std::terminate_handler before = std::get_terminate();
    auto logger = New<TRecordingDebug>(Utf8ToStr(Path("main.log")), true, true);
    EXPECT_EQ(GlobalLogger.load(), logger.get());
    EXPECT_NE(std::get_terminate(), before);

    // Exceptions swallowed by owning pointers go to the log.
    ReportSwallowedException("Owner:", std::make_exception_ptr(EAbort(std::string("lost in cleanup"))));
    EXPECT_EQ(logger->Texts.at(0), "Owner: lost in cleanup");

    // The hook itself, called without ending the process.
    const std::vector<void*> frames = CaptureStack();
    // The first captured address plays the place of the exception and the others its stack, hence
    // size - 1 entries starting at the second.
    DebugExceptProc(std::make_exception_ptr(ELogTestError(std::string("direct"))), frames[0],
                    static_cast<int32_t>(frames.size() - 1), frames.data() + 1);
    // The hook adds two records, message and stack, so they are the last two whatever was logged
    // before.
    const size_t n = logger->Texts.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(logger->Levels[n - 2], ltUnhandledException);
    EXPECT_EQ(logger->Texts[n - 2], "Exception at " + HexAddress16(reinterpret_cast<uintptr_t>(frames[0])) +
                                        ": ELogTestError:\ndirect.");
    EXPECT_EQ(logger->Levels[n - 1], ltExceptionStack);
    // The exception's address gets a line as well: 12 captured frames give 1 + 11 frame lines plus
    // start and finish, 14 in all.
    EXPECT_EQ(SplitLines(logger->Texts[n - 1]).size(), frames.size() + 2);

    // LogErrorWithStack goes through the global logger.
    LogErrorWithStack(u"odd state", u"Check:");
    // `n` was the record count before this call, so it is the index of the first new record, with
    // the stack behind it.
    EXPECT_EQ(logger->Texts.at(n), "Check: odd state");
    EXPECT_EQ(logger->Levels.at(n + 1), ltExceptionStack);

    // Freeing the logger has to withdraw both hooks; a pointer left in GlobalLogger would lead
    // later calls to a destroyed object.
    Free(logger);
    EXPECT_EQ(GlobalLogger.load(), nullptr);
    EXPECT_EQ(std::get_terminate(), before);
    LogErrorWithStack(u"nobody listens"); // harmless without a global logger
}
