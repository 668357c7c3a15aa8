/*
 * Tests the process helpers: splitting and quoting of command lines, starting programs, ids and
 * names of processes and threads, time stamps, shared libraries and console output. Some behaviour
 * shows only in a second process, so several tests start this same executable again with a filter
 * that picks one disabled test. That child does its work and reports through its exit code, where
 * 42 means success, a value that an ordinary test run ending in 0 or 1 does not give.
 */
#include "base/system/ProcessUtil.h"

#include "base/system/CpuInfo.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so that the child test runs with the variables of this process.
extern char** environ;

namespace {

std::string TempPath(const std::string& tag)
{
    // The process id keeps runs side by side from sharing a file. Nothing is created here, and the
    // caller removes what it makes.
    return "/tmp/qs-proc-" + std::to_string(::getpid()) + "-" + tag;
}

// A file that cannot be opened gives empty text, which then fails the caller's search for the
// expected lines.
std::string ReadFile(const std::string& path)
{
    std::string result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return result;
}

// ---------------------------------------------------------------------------
// Command-line text

std::vector<UnicodeString> Tokens(const UnicodeString& s)
{
    std::vector<UnicodeString> result;
    const char16_t* p = s.c_str();
    UnicodeString token;
    for (;;) {
        // Each call returns the place from which the next one goes on. An empty token can only
        // mean the end, because empty quoted parts are skipped and not reported.
        p = NextCmdLineParam(p, token);
        if (token.empty())
            return result;
        result.push_back(token);
    }
}

TEST(CommandLineTest, Tokenizer)
{
    // Quotes are dropped and protect the blanks between them, even in the middle of a token: a"b
    // c"d gives "ab cd". An unterminated quote runs to the end of the text, and control characters
    // separate like blanks. The literal with \x01 is written in two pieces because the c after it
    // would otherwise be read as a further hexadecimal digit.
    struct Case
    {
        const char16_t* text;
        std::vector<UnicodeString> tokens;
    } cases[] = {
        {u"", {}},
        {u"   \t ", {}},
        {u"\"\"x", {u"x"}},
        {u"a\"b c\"d e", {u"ab cd", u"e"}},
        {u"prog \"\" arg", {u"prog", u"arg"}},
        {u"\"\" \"\"", {}},
        {u"\"unterminated text", {u"unterminated text"}},
        {u"\t a\r\nb\x01"
         u"c",
         {u"a", u"b", u"c"}},
        {u"\"C:/Program Files/x\" --opt=\"1 2\"", {u"C:/Program Files/x", u"--opt=1 2"}},
        {u"\u00e4\u00f6 \U0001F600", {u"\u00e4\u00f6", u"\U0001F600"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << StrToUtf8(c.text);
}

TEST(CommandLineTest, TokenizerStepStopsBehindTheTokenAndAtTheEnd)
{
    const UnicodeString text = u"  ab  cd";
    UnicodeString token;
    const char16_t* p = NextCmdLineParam(text.c_str(), token);
    EXPECT_EQ(token, u"ab");
    // Two blanks and two letters make 4: the pointer rests on the blank behind the token, which is
    // not consumed.
    EXPECT_EQ(p - text.c_str(), 4);
    const UnicodeString blanks = u"    ";
    p = NextCmdLineParam(blanks.c_str(), token);
    EXPECT_EQ(token, u"");
    // With nothing but blanks left the pointer stops on the terminator, so a further call cannot
    // run past the text.
    EXPECT_EQ(*p, 0);
}

TEST(CommandLineTest, ParamStrAndCount)
{
    const UnicodeString s = u"prog \"a b\" c";
    EXPECT_EQ(CmdLineParamStr(s, 0), u"prog");
    EXPECT_EQ(CmdLineParamStr(s, 1), u"a b");
    EXPECT_EQ(CmdLineParamStr(s, 2), u"c");
    EXPECT_EQ(CmdLineParamStr(s, 3), u"");
    EXPECT_EQ(CmdLineParamStr(u"", 0), u"");

    // The program name is not counted, so an empty text and a lone "prog" both give 0. An empty
    // quoted argument is not counted either.
    struct Case
    {
        const char16_t* text;
        int count;
    } cases[] = {{u"", 0},           {u"   ", 0}, {u"prog", 0}, {u"prog a", 1}, {u"prog \"a b\" c", 2},
                 {u"prog \"\" a", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CmdLineParamCount(c.text), c.count) << StrToUtf8(c.text);
}

TEST(CommandLineTest, QuoteAndUnquote)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    };
    // A blank inside the text or an & brings the quotes. A blank at either end alone does not, and
    // a text that already starts with a quote is left as it is.
    Case quote[] = {
        {u"abc", u"abc"},           {u"a b", u"\"a b\""},         {u"x&y", u"\"x&y\""}, {u"\"a b", u"\"a b"},
        {u" leading", u" leading"}, {u"trailing ", u"trailing "}, {u" &", u"\" &\""},   {u"", u""},
    };
    for (const Case& c : quote)
        EXPECT_EQ(QuoteParamIfNeeded(c.in), c.out) << StrToUtf8(c.in);
    // The quotes at the two ends are removed independently, so one without its partner goes as
    // well.
    Case unquote[] = {
        {u"\"", u""},   {u"\"\"", u""}, {u"\"a b\"", u"a b"}, {u"\"a", u"a"},
        {u"a\"", u"a"}, {u"a", u"a"},   {u"", u""},
    };
    for (const Case& c : unquote)
        EXPECT_EQ(UnquoteParam(c.in), c.out) << StrToUtf8(c.in);
}

TEST(CommandLineTest, ExecArgumentSplit)
{
    // These rules differ from those of the tokenizer above: an empty quoted pair yields an empty
    // argument, a carriage return does not separate, and a backslash before a quote stays in the
    // text together with the quote.
    struct Case
    {
        const char* text;
        TRawByteStringDynArray args;
    } cases[] = {
        {"", {}},
        {" a\tb\nc ", {"a", "b", "c"}},
        {"-c \"x y\" z", {"-c", "x y", "z"}},
        {"\"\"", {""}},
        {"\"open to the end", {"open to the end"}},
        {"a\\\"b", {"a\\\"b"}},
        {"a\rb", {"a\rb"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitExecArguments(c.text), c.args) << c.text;
}

TEST(CommandLineTest, OwnArguments)
{
    // Argument 0 is the full path of the running executable, which is what lets a test start
    // itself again through it.
    EXPECT_EQ(StrToUtf8(AppParamStr(0)), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(AppParamStr(AppParamCount() + 1), u"");
    EXPECT_EQ(AppParamStr(-1), u"");
}

// A long argument with multi-byte characters, no blanks.
std::string LongArgument()
{
    // Parent and child each build this text for themselves, so it must come out the same every
    // time. The running size makes the pieces differ: the first ends in x=0; and is 12 bytes long,
    // so the next ends in x=12; and a lost or moved part is noticed.
    std::string s;
    while (s.size() < 4000)
        s += "auth=\xc3\xa4&x=" + std::to_string(s.size()) + ";";
    return s;
}

TEST(CommandLineTest, LongArgumentArrivesWhole)
{
    TExecParams p;
    p.FileName = AppParamStr(0);
    // The long text goes last because the child compares its final argument.
    p.Params =
        Utf8ToStr("--gtest_also_run_disabled_tests --gtest_filter=ProcessUtilChild.DISABLED_LongArgument " +
                  LongArgument());
    EXPECT_TRUE(ExecProcess(p));
    EXPECT_EQ(p.ExitCode, 42);
}

// ---------------------------------------------------------------------------
// ExecProcess

TEST(ExecProcessTest, InitExecParams)
{
    // Each field gets a value other than its default, so that one the reset misses is noticed. The
    // default for Timeout is -1, not 0.
    TExecParams p;
    p.FileName = u"x";
    p.Params = u"y";
    p.Timeout = 5;
    p.Environment = {u"A=1"};
    p.ExitCode = 3;
    p.ProcessId = 4;
    InitExecParams(p);
    EXPECT_EQ(p.FileName, u"");
    EXPECT_EQ(p.Params, u"");
    EXPECT_EQ(p.Timeout, -1);
    EXPECT_TRUE(p.Environment.empty());
    EXPECT_EQ(p.ExitCode, 0);
    EXPECT_EQ(p.ProcessId, 0);
}

TEST(ExecProcessTest, ExitCodesAndResults)
{
    // The result says whether the program started and ended normally, not whether it succeeded, so
    // /bin/false still gives true. Exit code 127 is what a shell reports for a command it cannot
    // find and counts as a failed start. An end by signal gives -3, and an empty file name fails
    // with the code left at 0.
    struct Case
    {
        const char16_t* file;
        const char16_t* params;
        int32_t timeout;
        bool result;
        int32_t exitCode;
    } cases[] = {
        {u"/bin/true", u"", -1, true, 0},
        // Any normal end below 127 counts as a successful start.
        {u"/bin/false", u"", -1, true, 1},
        {u"/bin/sh", u"-c \"exit 126\"", -1, true, 126},
        {u"/bin/sh", u"-c \"exit 127\"", -1, false, 127},
        {u"/nonexistent/qs-no-such-program", u"", -1, false, 127},
        {u"/bin/sh", u"-c \"kill -9 $$\"", -1, false, -3},
        {u"", u"", -1, false, 0},
        // Arguments: "a", "b c" and "d" after the script name.
        {u"/bin/sh", u"-c \"[ $# -eq 3 ] && [ $1 = a ] && [ ${#2} -eq 3 ] && [ $3 = d ]\" sh a \"b c\" d", -1,
         true, 0},
        // A short program ends well within its time-out.
        {u"/bin/sh", u"-c \"exit 5\"", 20000, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.file) + " " + StrToUtf8(c.params));
        TExecParams p;
        p.FileName = c.file;
        p.Params = c.params;
        p.Timeout = c.timeout;
        EXPECT_EQ(ExecProcess(p), c.result);
        EXPECT_EQ(p.ExitCode, c.exitCode);
        // An id is handed back only for a child that is still running; all of these have ended.
        EXPECT_EQ(p.ProcessId, 0);
    }
}

TEST(ExecProcessTest, ChildOutlivingTheTimeoutIsLeftRunning)
{
    TExecParams p;
    p.FileName = u"/bin/sleep";
    p.Params = u"30";
    p.Timeout = 50;
    // Running out of time is not a failure: the call gives true with exit code 0 and leaves the
    // process id for the caller.
    ASSERT_TRUE(ExecProcess(p));
    EXPECT_EQ(p.ExitCode, 0);
    ASSERT_GT(p.ProcessId, 0);
    int status = 0;
    // With WNOHANG, 0 means a child that is ours and still running; -1 would mean that it had been
    // reaped already.
    EXPECT_EQ(::waitpid(p.ProcessId, &status, WNOHANG), 0) << "the child has already ended";
    // The child now belongs to the caller, who has to end it and wait for it, or it would sleep on
    // and then stay as a zombie.
    ASSERT_EQ(::kill(p.ProcessId, SIGKILL), 0);
    EXPECT_EQ(::waitpid(p.ProcessId, &status, 0), p.ProcessId);
}

TEST(ExecProcessTest, ChildReportedRunningWasNotReaped)
{
    // With a 1 ms time-out a short program either ends within the wait or is
    // reported running; a reported process id must still be ours to wait for
    // (it was not reaped by the poll that saw the time-out).
    for (int i = 0; i < 30; ++i) {
        TExecParams p;
        p.FileName = u"/bin/true";
        p.Timeout = 1;
        ASSERT_TRUE(ExecProcess(p));
        EXPECT_EQ(p.ExitCode, 0);
        // Which way it goes depends on timing, hence the 30 rounds, and both are valid. If the id
        // is set, waitpid blocks until the child ends and must answer that id; a child reaped
        // earlier would give -1 with ECHILD.
        if (p.ProcessId != 0) {
            int status = 0;
            EXPECT_EQ(::waitpid(p.ProcessId, &status, 0), p.ProcessId) << "errno " << errno;
        }
    }
}

TEST(ExecProcessTest, ExplicitEnvironmentReplacesTheInheritedOne)
{
    // Set in this process only, so a child that does not see it was given a replaced environment
    // and not an extended one.
    ASSERT_EQ(::setenv("QS_PARENT_ONLY", "set", 1), 0);
    struct Case
    {
        TUnicodeStringDynArray env;
        const char16_t* script;
    } cases[] = {
        {{u"QS_CHILD_VAR=yes"}, u"-c \"[ x$QS_CHILD_VAR = xyes ] && [ x$QS_PARENT_ONLY = x ]\""},
        {{u"QS_CHILD_VAR=\u00e9", u"OTHER=1"}, u"-c \"[ x$QS_CHILD_VAR = x\u00e9 ] && [ x$OTHER = x1 ]\""},
        {{}, u"-c \"[ x$QS_PARENT_ONLY = xset ]\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.script));
        TExecParams p;
        p.FileName = u"/bin/sh";
        p.Params = c.script;
        p.Environment = c.env;
        EXPECT_TRUE(ExecProcess(p));
        EXPECT_EQ(p.ExitCode, 0);
    }
    ::unsetenv("QS_PARENT_ONLY");
}

// ---------------------------------------------------------------------------
// Processes and threads

TEST(ProcessUtilTest, ProcessAndThreadIds)
{
    EXPECT_EQ(CurrentProcessId(), ::getpid());
    // Holds because the tests run on the main thread.
    EXPECT_EQ(MainThreadId(), CurrentThreadId());
    TThreadID other = 0;
    std::thread t([&] { other = CurrentThreadId(); });
    t.join();
    // The join above orders the thread's write before this read. The start value 0 lets the next
    // check tell that an id was stored at all.
    EXPECT_NE(other, MainThreadId());
    EXPECT_NE(other, 0u);
}

TEST(ProcessUtilTest, ForkedChildAnswersItsOwnId)
{
    // Asked for before the fork, so that an id remembered from this call would be copied into the
    // child, where it would be wrong.
    const int32_t parent = CurrentProcessId();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit leaves out the exit handlers and the flushing of buffers copied from the parent, which
    // would otherwise put out the same text twice.
    if (child == 0)
        ::_exit(CurrentProcessId() == ::getpid() && CurrentProcessId() != parent ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(CurrentProcessId(), parent);
}

TEST(ProcessUtilTest, ThreadNamesAreCutTo15Bytes)
{
    UnicodeString names[3];
    // A thread of its own, so that the name of the test's thread stays untouched.
    std::thread t([&] {
        SetCurrentThreadName("abcdefghijklmnopqrst");
        names[0] = GetCurrentThreadName();
        SetCurrentThreadName("");
        names[1] = GetCurrentThreadName();
        SetCurrentThreadName("w\xc3\xa4rker");
        names[2] = GetCurrentThreadName();
    });
    t.join();
    // Linux allows 16 bytes with the terminator, so 15 of the 20 letters remain.
    EXPECT_EQ(names[0], u"abcdefghijklmno");
    // An empty name is ignored and the one before it stays.
    EXPECT_EQ(names[1], u"abcdefghijklmno");
    EXPECT_EQ(names[2], u"w\u00e4rker");
}

// ---------------------------------------------------------------------------
// Time stamps

TEST(ProcessUtilTest, MonotonicMillisecondsAdvanceWithSleep)
{
    const int64_t before = MonotonicMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Only the lower bound is checked, since a sleep may last longer than asked for.
    EXPECT_GE(MonotonicMilliseconds() - before, 20);
}

TEST(ProcessUtilTest, MillisecondStamps)
{
    // A start stamp of 0 counts as elapsed whatever the time-out, even INT64_MAX, so it can stand
    // for "not stamped yet".
    for (int64_t timeout : {int64_t(0), int64_t(1000000000), INT64_MAX, int64_t(-5)})
        EXPECT_TRUE(IsTimeoutElapsed(0, timeout)) << timeout;

    const uint64_t now = GetMillisecondStamp();
    EXPECT_FALSE(IsTimeoutElapsed(now, 1000000000));
    // The limit is inclusive: exactly 5000 ms gone by is enough.
    EXPECT_TRUE(IsTimeoutElapsed(now - 5000, 5000));
    // A start in the future gives a negative difference and not a huge unsigned one.
    EXPECT_LT(MillisecondsSince(now + 100000), 0);
    EXPECT_GE(MillisecondsSince(now), 0);

    // The stamp is local wall-clock time counted from 1899-12-30.
    time_t t = ::time(nullptr);
    tm local{};
    ::localtime_r(&t, &local);
    // 25569 days lie between 1899-12-30 and 1970-01-01, and tm_gmtoff moves UTC to local time. The
    // margin of 2 seconds below covers the clock moving on between the two readings.
    const int64_t expectedSeconds = static_cast<int64_t>(t) + local.tm_gmtoff + 25569LL * 86400;
    EXPECT_NEAR(static_cast<double>(GetMillisecondStamp() / 1000), static_cast<double>(expectedSeconds), 2.0);
}

// ---------------------------------------------------------------------------
// Shared libraries

struct TFPState
{
    // The x87 unit and SSE each have a rounding control of their own: bits 10 and 11 here, bits 13
    // and 14 in mxcsr. Both bits set means towards zero, both clear means to nearest.
    uint16_t x87;
    uint32_t mxcsr;
};

TFPState ReadFPState()
{
    return {GetX87ControlWord(), GetMXCSR()};
}

void WriteFPState(const TFPState& s)
{
    SetX87ControlWord(s.x87);
    SetMXCSR(s.mxcsr);
}

TEST(SharedLibraryTest, FlagKeepsTheFloatingPointModes)
{
#if !defined(__x86_64__) && !defined(__i386__)
    GTEST_SKIP() << "x87 and SSE control words exist on x86 only";
#else
    // Both units must start at round-to-nearest, or a mode put back could not be told from one the
    // library has set.
    const TFPState before = ReadFPState();
    ASSERT_EQ(before.x87 & 0x0C00, 0) << "the test expects round-to-nearest";
    ASSERT_EQ(before.mxcsr & 0x6000, 0u);
    for (uint32_t flags : {slfKeepFPUState, 0u}) {
        SCOPED_TRACE(flags);
        // A fresh copy, so that the library's constructor runs on every load.
        const std::string copy = TempPath("fpu" + std::to_string(flags) + ".so");
        std::filesystem::copy_file(QS_FPU_FIXTURE_PATH, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        TLibHandle h = LoadSharedLibrary(Utf8ToStr(copy), flags);
        const TFPState after = ReadFPState();
        // The state is read straight after the load and restored before the first assertion, so
        // that a failure cannot leave later tests with changed rounding.
        WriteFPState(before);
        ASSERT_NE(h, nullptr);
        auto answer = reinterpret_cast<int (*)()>(GetLibProc(h, "FixtureAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(GetLibProc(h, "NoSuchSymbol"), nullptr);
        if (flags & slfKeepFPUState) {
            EXPECT_EQ(after.x87, before.x87);
            EXPECT_EQ(after.mxcsr, before.mxcsr);
        } else {
            // Without the flag the modes set by the library's constructor stay in force in the
            // calling thread.
            EXPECT_EQ(after.x87 & 0x0C00, 0x0C00);
            EXPECT_EQ(after.mxcsr & 0x6000, 0x6000u);
        }
        // The pointer in answer must not be called after this.
        UnloadSharedLibrary(h);
        std::filesystem::remove(copy);
    }
#endif
}

TEST(SharedLibraryTest, FailuresAnswerNil)
{
    // Tried with and without the flag, as both have to answer a null handle when the file is
    // missing.
    EXPECT_EQ(LoadSharedLibrary(u"/nonexistent/libqs-none.so", slfKeepFPUState), nullptr);
    EXPECT_EQ(LoadSharedLibrary(u"/nonexistent/libqs-none.so", 0), nullptr);
    // A null handle is accepted here and by the unload below, so callers need no check of their
    // own after a failed load.
    EXPECT_EQ(GetLibProc(nullptr, "x"), nullptr);
    UnloadSharedLibrary(nullptr);
}

// ---------------------------------------------------------------------------
// Console

// Runs a disabled child test with standard error sent to `stderrPath`.
int RunChildWithStderr(const std::string& childTest, const std::string& stderrPath)
{
    // Owns the characters that argv points into. It is complete before the pointers are taken,
    // because growing it later could move the strings.
    std::vector<std::string> args{"base_tests", "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=ProcessUtilChild." + childTest};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child only, so the standard error of this process stays as it is.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // -1 stands for a child that did not start or did not end normally. It cannot be mistaken for
    // an exit status, which lies between 0 and 255.
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ConsoleTest, LinesReachStandardErrorByExit)
{
    const std::string out = TempPath("console.txt");
    EXPECT_EQ(RunChildWithStderr("DISABLED_WriteLines", out), 42);
    const std::string text = ReadFile(out);
    // Searched for and not compared whole, so other output on standard error does no harm. The
    // unbroken text and the line after it have to come out joined, in the order written.
    EXPECT_NE(text.find("first line\nno break, then \xc3\xa4\n" + std::string(5000, 'x') + "\nlast\n"),
              std::string::npos)
        << text.substr(0, 200);
    ::unlink(out.c_str());
}

TEST(ConsoleTest, FailedWriteRaises)
{
    // Writes to /dev/full fail as on a full disk, which gives a real output error without filling
    // anything.
    EXPECT_EQ(RunChildWithStderr("DISABLED_WriteToFullDevice", "/dev/full"), 42);
}

// ---------------------------------------------------------------------------
// Child processes (run only when started by the tests above).

TEST(ProcessUtilChild, DISABLED_LongArgument)
{
    if (AppParamCount() < 1)
        GTEST_SKIP();
    // Leaving through std::exit bypasses the result of the test framework, so the parent sees
    // exactly this code.
    std::exit(StrToUtf8(AppParamStr(AppParamCount())) == LongArgument() ? 42 : 1);
}

TEST(ProcessUtilChild, DISABLED_WriteLines)
{
    WriteConsoleLine(u"first line");
    // The false leaves out the line break, so the next text goes on in the same line.
    WriteConsoleLine(u"no break, then ", false);
    WriteConsoleLine(u"\u00e4");
    WriteConsoleLine(UnicodeString(5000, u'x'));
    WriteConsoleLine(u"last");
    std::exit(42); // the rest reaches the file at exit
}

TEST(ProcessUtilChild, DISABLED_WriteToFullDevice)
{
    try {
        WriteConsoleLine(u"lost");
        // Forces the text out while the try block is still active. Left to the exit, the error
        // would come too late to be caught here.
        FlushConsole();
    } catch (const EInOutError&) {
        std::exit(42);
    }
    // Reached only if no error was raised, which the parent must see as a failure.
    std::exit(1);
}

} // namespace
