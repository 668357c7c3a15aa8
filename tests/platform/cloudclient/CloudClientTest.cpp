// The cloud-game client stand-in as the launcher runs it: a child process in
// its working folder, judged by its exit status or signal, its standard
// error and the files it leaves there.
#include "base/formats/Json.h"
#include "base/formats/JsonParser.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Run fills exactly one of Exit and Signal when the child ends. If the spawn itself fails, both
// keep their defaults of -1 and 0, a pair that no row of the option table expects.
struct TRun
{
    // The exit status, or -1 when the child was killed.
    int Exit = -1;
    int Signal = 0;
    std::string Stderr;
};

// All runs of one test share the same folder, so files left by an earlier run are still there for
// the next. A test that checks the folder's content after each of several runs has to remove the
// old result itself.
class CloudClientTest : public qs_test::TTempFolderTest
{
protected:
    CloudClientTest() : TTempFolderTest("qs-cloudclient") {}

    // Runs the program with the arguments in the test's folder and waits.
    TRun Run(const std::vector<std::string>& args)
    {
        // With G_SPAWN_DEFAULT the first element is both the program to execute and its argv[0],
        // so the caller's first option becomes argv[1].
        std::vector<std::string> all{QS_CLOUD_CLIENT_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers borrow the strings in the vector above. It must not grow or be changed
        // until the spawn returns, as a reallocation would leave them dangling.
        std::vector<gchar*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        gchar* err = nullptr;
        gint status = 0;
        GError* error = nullptr;
        TRun run;
        // Blocks until the child has ended and its standard error is read to the end. Success
        // means only that the child ran; how it ended is in the wait status.
        if (!g_spawn_sync(dir_.c_str(), argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                          &err, &status, &error)) {
            // A non-fatal failure is used because the fatal ASSERT macros need a function
            // returning void, and this one returns a run.
            ADD_FAILURE() << (error ? error->message : "spawn failed");
            g_clear_error(&error);
            return run;
        }
        // GLib allocates the captured text, so it is copied first and then released with g_free.
        run.Stderr = err ? err : "";
        g_free(err);
        // The status is a raw wait status and has to be decoded. An exit with 255 gives Exit 255
        // and Signal 0, while an abort leaves Exit at -1 and sets Signal to SIGABRT.
        if (WIFEXITED(status))
            run.Exit = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run.Signal = WTERMSIG(status);
        return run;
    }

    bool Exists(const std::string& leaf) const { return std::filesystem::exists(Raw(leaf)); }

    // The names in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so without sorting a comparison with a fixed
        // list could fail at random.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The document of the text, or nil when it is not one complete JSON value.
TOwned<TJSONObject> ParseWhole(const std::string& text)
{
    TOwned<TSimpleJsonLoader> loader = New<TSimpleJsonLoader>();
    return JSONParseText(text, loader.get(), 1) ? loader->TakeRoot() : nullptr;
}

} // namespace

TEST_F(CloudClientTest, OptionsGiveTheirExitStatusAndResult)
{
    // kNotJson means the file is there but does not parse, while kNoFile means the folder stays
    // empty.
    enum Kind { kObject, kNotJson, kNoFile };
    struct Case
    {
        std::vector<std::string> args;
        int exit;
        int signal;
        Kind result;
    };
    // The rows also fix how options combine. With "--signal" and "--exit 1" together the signal
    // wins, and the result file is still written before the child dies.
    const Case cases[] = {
        {{"--run-ms", "0"}, 0, 0, kObject},
        {{"--session", "s-1", "--game", "13.7", "--exit", "1", "--run-ms", "0"}, 1, 0, kObject},
        {{"--exit", "255", "--run-ms", "0", "--result", "ok"}, 255, 0, kObject},
        {{"--result", "invalid", "--run-ms", "0"}, 0, 0, kNotJson},
        {{"--result", "none", "--exit", "3", "--run-ms", "0"}, 3, 0, kNoFile},
        {{"--signal", "--run-ms", "0", "--exit", "1"}, -1, SIGABRT, kObject},
        {{"--signal", "--result", "none", "--run-ms", "0"}, -1, SIGABRT, kNoFile},
    };
    for (const Case& c : cases) {
        const std::string label = ::testing::PrintToString(c.args);
        // Removing a missing file is no error. Without this step the kNoFile row that follows the
        // "invalid" row would find that row's file and fail.
        std::filesystem::remove(Raw("session_result.json"));
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Exit, c.exit) << label << run.Stderr;
        EXPECT_EQ(run.Signal, c.signal) << label;
        // Only the result is left behind: no temporary file.
        EXPECT_EQ(Files(), c.result == kNoFile ? std::vector<std::string>{}
                                               : std::vector<std::string>{"session_result.json"})
            << label;
        if (c.result == kNoFile)
            continue;
        TOwned<TJSONObject> doc = ParseWhole(ReadRaw("session_result.json"));
        if (c.result == kNotJson) {
            EXPECT_EQ(doc, nullptr) << label;
            continue;
        }
        ASSERT_NE(doc, nullptr) << label;
        EXPECT_EQ(StrToUtf8(doc->GetString("status", u"")), "finished") << label;
        // The default of -1 tells a missing member from a real duration of 0, which is valid for
        // "--run-ms 0".
        EXPECT_GE(doc->GetInt64("duration_ms", -1), 0) << label;
    }
}

TEST_F(CloudClientTest, TheResultNamesSessionAndGameEscaped)
{
    // The child receives a "b"\c as the session. Written without escaping, its quotes would end
    // the JSON string early, so the parse and the comparison below both depend on the escaping.
    ASSERT_EQ(Run({"--session", "a \"b\"\\c", "--game", "0.42", "--run-ms", "5"}).Exit, 0);
    TOwned<TJSONObject> doc = ParseWhole(ReadRaw("session_result.json"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(StrToUtf8(doc->GetString("session_id", u"")), "a \"b\"\\c");
    EXPECT_EQ(StrToUtf8(doc->GetString("game_id", u"")), "0.42");
    EXPECT_GE(doc->GetInt64("duration_ms", -1), 5);
}

TEST_F(CloudClientTest, UnknownOptionsAndBadValuesExitWithTheUsageLine)
{
    // Each row breaks one rule: an unknown option, a bare word, a missing value or a value out of
    // range. 256 is just past the largest exit status, as 255 is accepted in the option table
    // above.
    const std::vector<std::string> cases[] = {
        {"--bogus"},      {"run"},          {"--exit"},         {"--exit", "256"},
        {"--exit", "-1"}, {"--exit", "1x"}, {"--run-ms", "-5"}, {"--result", "maybe"},
        {"--session"},    {"--log", "--x"},
    };
    for (const std::vector<std::string>& args : cases) {
        const TRun run = Run(args);
        EXPECT_EQ(run.Exit, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.Stderr.find("usage: diduvidovizudi [--session ID]"), std::string::npos) << run.Stderr;
    }
    // This also covers the row with a valid "--log" before a bad option: no log file may appear,
    // so nothing is written before all arguments are checked.
    EXPECT_TRUE(Files().empty());
}

TEST_F(CloudClientTest, LogKeepsEveryArgumentOfEveryRun)
{
    ASSERT_EQ(Run({"--log", "--session", "first", "--run-ms", "0", "--result", "none"}).Exit, 0);
    ASSERT_EQ(Run({"--game", "13.7", "--session", "a b", "--log", "--run-ms", "0"}).Exit, 0);
    // The child reports its working folder with symbolic links resolved, so the expected path is
    // resolved too, in case the temporary folder is reached through a link.
    const std::string cwd = std::filesystem::canonical(dir_).string();
    EXPECT_EQ(ReadRaw("desktop.log"),
              "start cwd=" + cwd +
                  "\nargv[1]=--log\nargv[2]=--session\nargv[3]=first\nargv[4]=--run-ms\n"
                  "argv[5]=0\nargv[6]=--result\nargv[7]=none\n"
                  "start cwd=" +
                  cwd +
                  "\nargv[1]=--game\nargv[2]=13.7\nargv[3]=--session\nargv[4]=a b\n"
                  "argv[5]=--log\nargv[6]=--run-ms\nargv[7]=0\n");
    // Unlike the log, which grows with each run, this file holds just the latest session: "first"
    // has been replaced.
    EXPECT_EQ(ReadRaw("desktop.log.id"), "a b\n");
}

TEST_F(CloudClientTest, TheWindowEndsByItselfAfterItsRunTime)
{
    if (!g_getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    const TRun run = Run({"--window", "--run-ms", "200", "--game", "13.7"});
    EXPECT_EQ(run.Exit, 0) << run.Stderr;
    TOwned<TJSONObject> doc = ParseWhole(ReadRaw("session_result.json"));
    ASSERT_NE(doc, nullptr);
    EXPECT_GE(doc->GetInt64("duration_ms", -1), 200);
}

TEST_F(CloudClientTest, AReaderNeverSeesAPartResult)
{
    int complete = 0;
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove(Raw("session_result.json"));
        // The session of 2000 characters makes the result long, which widens the moment in which a
        // write in pieces could be seen.
        std::vector<std::string> all{QS_CLOUD_CLIENT_PROGRAM, "--run-ms", "0", "--session",
                                     std::string(2000, 's')};
        std::vector<gchar*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GPid pid = 0;
        // The flag leaves the child for waitpid below. Without it GLib would reap the child itself
        // and the exit status would be lost.
        ASSERT_TRUE(g_spawn_async(dir_.c_str(), argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid, nullptr));
        int status = 0;
        bool ended = false;
        while (!ended) {
            // The end is checked before the file is looked at, so the last pass reads the file
            // after the child has gone. That gives every successful round at least one complete
            // read.
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!Exists("session_result.json"))
                continue;
            const std::string text = ReadRaw("session_result.json");
            ASSERT_NE(ParseWhole(text), nullptr) << "round " << round << ": " << text.size() << " bytes";
            ++complete;
        }
        g_spawn_close_pid(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Reads are counted, not rounds, so the sum may exceed 20; one read in each of the 20 rounds
    // is the minimum.
    EXPECT_GE(complete, 20);
}
