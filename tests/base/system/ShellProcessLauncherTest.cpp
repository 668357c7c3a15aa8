#include "base/system/ShellProcessLauncher.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Helpers

using qs_test::TCapturingLog;

// Runs the default main context until the condition holds (the shared
// wait's bound).
template <class F> bool IterateMainLoopUntil(F condition)
{
    return qs_test::WaitUntil(condition, qs_test::IterateMainContext);
}

class ShellProcessLauncherTest : public qs_test::TTempFolderTest
{
protected:
    ShellProcessLauncherTest() : TTempFolderTest("qs-launcher") {}

    void SetUp() override
    {
        TTempFolderTest::SetUp();
        log = New<TCapturingLog>();
        launcher = New<TShellProcessLauncher>(true);
    }
    void TearDown() override
    {
        // A test that failed half-way may leave a child running.
        if (launcher && launcher->IsRunning()) {
            ::kill(launcher->Pid(), SIGKILL);
            IterateMainLoopUntil([&] { return !launcher->IsRunning(); });
        }
        launcher.reset();
        log.reset();
        TTempFolderTest::TearDown();
    }

    UnicodeString Dir() const { return Utf8ToStr(dir_); }

    // Runs the main loop until the child's end was handled.
    void WaitForEnd()
    {
        ASSERT_TRUE(IterateMainLoopUntil([&] { return !launcher->IsRunning(); }));
    }

    TOwned<TCapturingLog> log;
    TOwned<TShellProcessLauncher> launcher;
};

// ---------------------------------------------------------------------------
// Exit codes

TEST_F(ShellProcessLauncherTest, ProgramsFoundThroughPathEndWithTheirExitStatus)
{
    struct Case
    {
        const char16_t* program;
        const char16_t* params;
        int32_t exitCode;
    };
    for (const Case& c :
         {Case{u"true", u"", 0}, Case{u"false", u"", 1}, Case{u"sh", u"-c \"exit 42\"", 42}}) {
        SCOPED_TRACE(StrToUtf8(c.program));
        ASSERT_TRUE(launcher->Launch(c.program, c.params, Dir()));
        EXPECT_TRUE(launcher->IsRunning());
        EXPECT_NE(launcher->WatchId(), 0u);
        EXPECT_EQ(launcher->ExitCode(), 0); // reset by Launch
        WaitForEnd();
        EXPECT_EQ(launcher->ExitCode(), c.exitCode);
        EXPECT_EQ(launcher->Pid(), 0);
        EXPECT_EQ(launcher->WatchId(), 0u);
    }
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(ShellProcessLauncherTest, ChildKilledBySignalLeavesTheSignalNumber)
{
    ASSERT_TRUE(launcher->Launch(u"sleep", u"30", Dir()));
    const GPid pid = launcher->Pid();
    // A second start while the first child runs is refused and changes nothing.
    EXPECT_FALSE(launcher->Launch(u"true", u"", Dir()));
    EXPECT_EQ(launcher->Pid(), pid);
    EXPECT_TRUE(launcher->IsRunning());

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    WaitForEnd();
    EXPECT_EQ(launcher->ExitCode(), 9);
}

TEST(ShellProcessLauncherStatusTest, WaitStatusIsDecoded)
{
    struct Case
    {
        int status;
        int32_t exitCode;
    };
    for (const Case& c :
         {Case{W_EXITCODE(0, 0), 0}, Case{W_EXITCODE(255, 0), 255}, Case{W_EXITCODE(0, SIGTERM), 15},
          Case{W_STOPCODE(SIGSTOP), TShellProcessLauncher::OtherEndExitCode}}) {
        SCOPED_TRACE(c.status);
        TOwned<TShellProcessLauncher> l = New<TShellProcessLauncher>(false);
        l->ChildExited(c.status);
        EXPECT_EQ(l->ExitCode(), c.exitCode);
        EXPECT_FALSE(l->IsRunning());
    }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(ShellProcessLauncherTest, ProgramThatCannotBeStartedAnswersFalseAndIsLogged)
{
    // A previous run's exit code is reset by the failed start.
    ASSERT_TRUE(launcher->Launch(u"false", u"", Dir()));
    WaitForEnd();
    ASSERT_EQ(launcher->ExitCode(), 1);

    struct Case
    {
        UnicodeString program;
        UnicodeString folder;
    };
    const Case cases[] = {
        {u"qs-no-such-program-7f3a", Dir()},
        {u"true", Dir() + u"/missing-folder"},
        {u"true", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.program + u" in " + c.folder));
        const size_t before = log->Lines().size();
        EXPECT_FALSE(launcher->Launch(c.program, u"", c.folder));
        EXPECT_FALSE(launcher->IsRunning());
        EXPECT_EQ(launcher->ExitCode(), 0);
        const auto lines = log->Lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().Level, ltError);
        const std::string head = "TShellProcessLauncher Unable spawn" + StrToUtf8(c.program) + " : ";
        EXPECT_EQ(lines.back().Text.rfind(head, 0), 0u) << lines.back().Text;
        EXPECT_GT(lines.back().Text.size(), head.size()); // GLib's message follows
    }
}

// ---------------------------------------------------------------------------
// Arguments

TEST_F(ShellProcessLauncherTest, ParameterTextIsSplitIntoArgumentsWithoutAShell)
{
    // The script writes its arguments, one per line, into its working folder.
    const std::string script = dir_ + "/args.sh";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);

    struct Case
    {
        const char16_t* params;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {u"-a \"two words\" b", {"-a", "two words", "b"}},
        {u"", {}},
        {u"   ", {}},
        {u"$HOME;echo x `id` >out", {"$HOME;echo", "x", "`id`", ">out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.params));
        std::filesystem::remove(dir_ + "/args.txt");
        ASSERT_TRUE(launcher->Launch(Utf8ToStr(script), c.params, Dir()));
        WaitForEnd();
        ASSERT_EQ(launcher->ExitCode(), 0);
        std::ifstream in(dir_ + "/args.txt");
        std::vector<std::string> got;
        for (std::string line; std::getline(in, line);)
            got.push_back(line);
        std::vector<std::string> expected{script};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(got, expected);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/out"));
}

// ---------------------------------------------------------------------------
// Destruction

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 once the
// process is gone (reaped).
char ProcessState(GPid pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return 0;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

TEST_F(ShellProcessLauncherTest, ChildThatOutlivesTheLauncherIsReapedWhenItEnds)
{
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ends alone");
        launcher = New<TShellProcessLauncher>(true);
        // "sleep 30" is killed; "true" ends alone, usually after the free.
        ASSERT_TRUE(launcher->Launch(killed ? u"sleep" : u"true", killed ? u"30" : u"", Dir()));
        const GPid pid = launcher->Pid();
        const guint watch = launcher->WatchId();

        launcher.reset();
        if (killed) {
            EXPECT_NE(ProcessState(pid), 0); // still running, not waited for
            EXPECT_NE(ProcessState(pid), 'Z');
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
        }
        // Its end reaches no freed launcher, and no zombie is left: the
        // process disappears without anybody here waiting for it, and the
        // watch that reaped it is dispatched and gone.
        const bool gone = IterateMainLoopUntil(
            [&] { return ProcessState(pid) == 0 && !g_main_context_find_source_by_id(nullptr, watch); });
        if (!gone)
            ::waitpid(pid, nullptr, 0); // leave no zombie to the next test
        EXPECT_TRUE(gone) << "state " << ProcessState(pid);
        EXPECT_TRUE(log->Lines().empty());
    }
}

} // namespace
