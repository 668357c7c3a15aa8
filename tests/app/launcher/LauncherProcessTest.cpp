// The launcher program as a user starts it: its start and end lines (a
// parameter's line breaks kept inside its line), the libraries it refuses to
// start without, the browser sub-process, one copy per user with the
// hand-over of a command (also while the running copy starts; the failure
// status of one that no running copy takes), a second start that brings the
// running copy forward, a lock file of another user, "-clearcache", and a
// restart whose program cannot be started.
#include "LauncherSandbox.h"

#include "NetTestSupport.h"
#include "TestSupport.h"
#include "base/text/Utf.h"
#include "base/threads/SyncObjs.h"
#include "services/PlatformSettings.h"
#ifdef QS_MENDRA_DIR
#include "UpdateSiteSupport.h"
#endif

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using qs_test::Contains;
using qs_test::FindLine;
using qs_test::kEndLimit;
using qs_test::kHandOverWait;
using qs_test::kMainWindow;
using qs_test::kStartLimit;
using qs_test::TLauncherSandbox;

namespace {

// The login window comes first (its caption is the title and "Login" in the
// UI language).
const std::string kLoginWindow = "Orvel Play - .+";
// No self-update (8), and the InterCom message log (5).
const std::string kIni = "[Main]\nDebugMode=5;8\n";

// Where a library named as libcurl but without its entry points is put; the
// loader finds it first through LD_LIBRARY_PATH.
constexpr const char* kFakeCurl = "fakecurl/libcurl.so.4";

// A live child process of the parent whose name begins with the stem,
// waited for up to limitMs; 0 when none came.
pid_t WaitForChild(pid_t parent, const std::string& stem, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    do {
        if (const pid_t child = qs_test::FindChildProcess(parent, stem))
            return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

class LauncherProcessTest : public ::testing::Test
{
protected:
    std::string FakeCurlPath() const { return "LD_LIBRARY_PATH=" + box_.ProgramDir() + "/fakecurl"; }

    void SetUp() override { ASSERT_TRUE(box_.Ready()) << box_.Error(); }

    // Starts a copy with the ini and waits for its login window (nobody is
    // signed in; the main window waits for the login).
    pid_t StartRunning(const std::vector<std::string>& args = {})
    {
        box_.WriteMainIni(kIni);
        const pid_t pid = box_.Start(args);
        EXPECT_TRUE(box_.WaitForWindow(kLoginWindow, kStartLimit)) << box_.Log();
        EXPECT_TRUE(box_.VisibleWindows(kMainWindow).empty());
        return pid;
    }
    // Closes the login window, which ends the program before a login, and
    // answers the exit status.
    int CloseMainWindow(pid_t pid)
    {
        const std::vector<std::string> windows = box_.VisibleWindows(kLoginWindow);
        EXPECT_EQ(windows.size(), 1u);
        if (!windows.empty())
            box_.CloseWindow(windows.front());
        return box_.Wait(pid, kEndLimit);
    }

    // Writes an ini of a signed-in user whose self-update finds a patch on an
    // update site whose download is held ("held") until released; answers
    // the site's folder, empty when it could not be made. The folders made
    // are removed when the test ends.
    std::string WriteHeldSelfUpdate()
    {
        qs_test::BindSystemCurl();
        const std::string site = qs_test::MakeUpdateSiteFolder("qs-launcher-site");
        const std::string oldTree = qs_test::MakeTempFolder("qs-launcher-old");
        const std::string newTree = qs_test::MakeTempFolder("qs-launcher-new");
        made_.insert(made_.end(), {site, oldTree, newTree});
        qs_test::WriteFileText(oldTree + "/notes.txt", "old notes");
        qs_test::WriteFileText(newTree + "/notes.txt", "new notes");
        if (!qs_test::BuildUpdateSite(oldTree, newTree, site, "held"))
            return std::string();
        box_.WriteMainIni(qs_test::SignedInIni(
            "1;5", "https://" + StrToUtf8(UnicodeString(kSelfUpdateHost)) +
                       "/raroduz/update.php=" + qs_test::UpdateSiteUrl("held", site) + "description.txt\n"));
        return site;
    }

    void TearDown() override
    {
        for (const std::string& folder : made_)
            std::filesystem::remove_all(folder);
    }

    TLauncherSandbox box_;
    std::vector<std::string> made_;
};

TEST_F(LauncherProcessTest, NormalStartLogsItsLinesAndClosingTheWindowEndsIt)
{
    const pid_t pid = StartRunning({"-autostart"});
    const std::vector<std::string> lines = box_.LinesOf(pid);
    const int start = FindLine(lines, "Start PID=" + std::to_string(pid) +
                                          " BuildId=19 Revision=71539 Path=master OS=Linux");
    ASSERT_GE(start, 0) << box_.Log();
    EXPECT_TRUE(Contains(lines[start], " CPU=")) << lines[start];
    ASSERT_LT(start + 2, static_cast<int>(lines.size()));
    EXPECT_TRUE(Contains(lines[start + 1], box_.ProgramDir() + "/QuarrowShowcase -autostart"))
        << lines[start + 1];
    EXPECT_TRUE(Contains(lines[start + 2], "curl: libcurl/")) << lines[start + 2];
    EXPECT_GT(FindLine(lines, "MainFormScaleDpi="), start);
    // Without debug lines the start-up steps keep their times to themselves.
    EXPECT_EQ(FindLine(lines, "Startup:"), -1) << box_.Log();

    EXPECT_EQ(CloseMainWindow(pid), 0) << box_.Log();
    const std::vector<std::string> after = box_.LinesOf(pid);
    EXPECT_GT(FindLine(after, "Finish PID=" + std::to_string(pid)), start);
    EXPECT_TRUE(box_.VisibleWindows(kMainWindow).empty());
    EXPECT_TRUE(box_.VisibleWindows(kLoginWindow).empty());
    EXPECT_GE(FindLine(after, "Login form close in non authorized state, finishing app"), 0);
}

// With debug lines on (flag 1) each step of the start-up logs its wall and
// processor time and both since the process started, in the main routine's
// order, before the first window shows.
TEST_F(LauncherProcessTest, DebugLinesTimeEachStartUpStepInTheMainRoutinesOrder)
{
    box_.WriteMainIni("[Main]\nDebugMode=1;5;8\n");
    const pid_t pid = box_.Start({});
    ASSERT_TRUE(box_.WaitForWindow(kLoginWindow, kStartLimit)) << box_.Log();
    const std::vector<std::string> lines = box_.LinesOf(pid);
    const char* const steps[] = {"exec to main",      "configuration and log",
                                 "libraries",         "tables",
                                 "command line",      "application object",
                                 "instance lock",     "start lines",
                                 "self-update check", "browser",
                                 "services",          "main window"};
    const std::regex form(R"(Startup: ([a-z -]+) ([0-9]+\.[0-9]) ms \(CPU ([0-9]+\.[0-9]) ms\), at )"
                          R"(([0-9]+\.[0-9]) ms \(CPU ([0-9]+\.[0-9]) ms\))");
    int previous = -1;
    double previousAt = 0;
    double previousCpuAt = 0;
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        const int at = FindLine(lines, std::string("Startup: ") + step + " ");
        ASSERT_GT(at, previous) << box_.Log();
        std::smatch parts;
        ASSERT_TRUE(std::regex_search(lines[at], parts, form)) << lines[at];
        // The times since the start grow, and no step takes longer than
        // the whole start up to its end.
        EXPECT_GE(std::stod(parts[4]), previousAt);
        EXPECT_GE(std::stod(parts[5]), previousCpuAt);
        EXPECT_LE(std::stod(parts[2]), std::stod(parts[4]));
        EXPECT_LE(std::stod(parts[3]), std::stod(parts[5]));
        previous = at;
        previousAt = std::stod(parts[4]);
        previousCpuAt = std::stod(parts[5]);
    }
    // The start lines come after the lock and before the update check.
    const int start = FindLine(lines, "Start PID=" + std::to_string(pid));
    EXPECT_GT(start, FindLine(lines, "Startup: instance lock "));
    EXPECT_LT(start, FindLine(lines, "Startup: start lines "));
    EXPECT_EQ(CloseMainWindow(pid), 0) << box_.Log();
}

// Nothing of the program's tree draws with GL: with the WebKit browser the
// login window shows without a GL driver loaded into the program or its web
// process, and the environment the program passes on to the processes it
// starts is the one it was given.
TEST_F(LauncherProcessTest, TheProgramLoadsNoGLDriverAndPassesItsEnvironmentOn)
{
    // As on a desktop where a GTK program ran before: GDK's visuals are on
    // the root window, so no later GTK program (WebKit's web process, which
    // opens the display with GL allowed) loads GLX to choose them.
    box_.RunOnDisplay(QS_GL_VISUALS_PROBE, {});
    ASSERT_TRUE(Contains(box_.RunOnDisplay("xprop", {"-root", "GDK_VISUALS"}), "GDK_VISUALS("));
    box_.WriteMainIni(kIni);
    const pid_t pid = box_.Start({}, {"CEFSTUB_BACKEND=webkit"});
    ASSERT_TRUE(box_.WaitForWindow(kLoginWindow, kStartLimit)) << box_.Log();
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(Contains(mapped, "libwebkit2gtk")) << "the WebKit backend did not load";
    for (const char* driver : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM"})
        EXPECT_FALSE(Contains(mapped, driver)) << driver;
    // WebKit's web process, started by the program after its own set-up,
    // sets up its EGL display on the stand-in's vendor without
    // configurations, and has no GL driver either.
    const pid_t web = WaitForChild(pid, "WebKitWebProces", kStartLimit);
    ASSERT_GT(web, 0);
    std::string webMapped;
    for (int waited = 0; waited < kStartLimit && !Contains(webMapped, "libcefstub-egl.so"); waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream webMaps("/proc/" + std::to_string(web) + "/maps");
        webMapped.assign(std::istreambuf_iterator<char>(webMaps), std::istreambuf_iterator<char>());
    }
    EXPECT_TRUE(Contains(webMapped, "libcefstub-egl.so"));
    for (const char* driver : {"libEGL_mesa", "_dri.so", "libLLVM"})
        EXPECT_FALSE(Contains(webMapped, driver)) << driver;
    std::ifstream environ("/proc/" + std::to_string(web) + "/environ");
    std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    for (const char* name : {"GDK_GL=", "__EGL_VENDOR_LIBRARY_FILENAMES="})
        EXPECT_FALSE(Contains(variables, name)) << name;
    EXPECT_EQ(CloseMainWindow(pid), 0) << box_.Log();
}

// The browser starts the program with the sign-in link when no copy runs;
// the start lines name the link without the authorization code it carries.
TEST_F(LauncherProcessTest, ASignInLinkOnTheCommandLineLeavesItsCodeOutOfTheLog)
{
    const pid_t pid = StartRunning({"orvelplay://authcode/?code=SECRET-CODE-7&state=S"});
    const std::vector<std::string> lines = box_.LinesOf(pid);
    const int start = FindLine(lines, "Start PID=" + std::to_string(pid));
    ASSERT_GE(start, 0) << box_.Log();
    ASSERT_LT(start + 1, static_cast<int>(lines.size()));
    EXPECT_TRUE(Contains(lines[start + 1], box_.ProgramDir() + "/QuarrowShowcase orvelplay://authcode/"))
        << lines[start + 1];
    EXPECT_EQ(CloseMainWindow(pid), 0);
    EXPECT_EQ(box_.Log().find("SECRET-CODE-7"), std::string::npos) << box_.Log();
}

// A parameter cannot forge lines of main.log, which support reports carry.
TEST_F(LauncherProcessTest, AParameterWithLineBreaksStaysInItsLogLine)
{
    const pid_t pid = StartRunning({"orvelplay://show/0.42\r\nError: 01.01.2026 00:00:00.000 1 forged"});
    const std::vector<std::string> lines = box_.LogLines();
    const int start = FindLine(lines, "Start PID=" + std::to_string(pid));
    ASSERT_GE(start, 0) << box_.Log();
    ASSERT_LT(start + 1, static_cast<int>(lines.size()));
    EXPECT_TRUE(
        Contains(lines[start + 1], "orvelplay://show/0.42\\r\\nError: 01.01.2026 00:00:00.000 1 forged"))
        << lines[start + 1];
    for (const std::string& line : lines)
        EXPECT_FALSE(line.starts_with("Error: 01.01.2026")) << line;
    EXPECT_EQ(CloseMainWindow(pid), 0);
}

TEST_F(LauncherProcessTest, ALibraryThatCannotBeBoundIsNamedAndNothingShows)
{
    const struct
    {
        const char* component;
        const char* leaf;
        const char* replacement; // nil: removed
    } cases[] = {
        // The browser library is bound last, after the start lines.
        {"Chrome", "Chrome/libcef.so", nullptr},
        {"libcanvora.so", "libcanvora.so", nullptr},
        // A library of interface version 1.
        {"libmendra.so", "libmendra.so", QS_FAKE_MENDRA_PATH},
        // A shared library without libcurl's entry points, found first
        // (left in place: the last case).
        {"curl", kFakeCurl, QS_FAKE_MENDRA_PATH},
    };
    box_.WriteMainIni(kIni);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        if (c.replacement)
            box_.PutProgramFile(c.leaf, c.replacement);
        else
            box_.RemoveProgramFile(c.leaf);
        const bool browser = std::string(c.component) == "Chrome";
        const pid_t pid = box_.Start({}, {FakeCurlPath()});
        // A start that failed ends with a failure status, after the box.
        EXPECT_EQ(box_.Wait(pid, kEndLimit), 1);
        const std::vector<std::string> lines = box_.LinesOf(pid);
        const int box = FindLine(lines, "MessageBox ");
        ASSERT_GE(box, 0) << box_.Log();
        if (browser)
            EXPECT_TRUE(Contains(lines[box], "Chrome: Unable to init chrome")) << lines[box];
        else
            EXPECT_TRUE(Contains(lines[box], std::string("\"") + c.component + "\"")) << lines[box];
        EXPECT_GT(FindLine(lines, "Finish PID=" + std::to_string(pid)), box);
        EXPECT_EQ(FindLine(lines, "Start PID=") >= 0, browser) << box_.Log();
        EXPECT_EQ(FindLine(lines, "MainFormScaleDpi="), -1);
        EXPECT_TRUE(box_.VisibleWindows(kLoginWindow).empty());
        // The next case finds this one's library back in place.
        if (std::string(c.leaf) != kFakeCurl)
            box_.PutProgramFile(c.leaf, std::string(QS_LAUNCHER_BIN_DIR) + "/" + c.leaf);
    }
}

TEST_F(LauncherProcessTest, BrowserSubProcessLoadsNothingElse)
{
    // Every other library would fail to load, and say so.
    box_.RemoveProgramFile("libcanvora.so");
    box_.RemoveProgramFile("libmendra.so");
    box_.PutProgramFile(kFakeCurl, QS_FAKE_MENDRA_PATH);
    box_.WriteMainIni(kIni);
    const pid_t pid = box_.Start({"--type=renderer"}, {FakeCurlPath()});
    EXPECT_GE(box_.Wait(pid, kEndLimit), 0);
    const std::vector<std::string> lines = box_.LinesOf(pid);
    EXPECT_GE(FindLine(lines, "Finish PID=" + std::to_string(pid)), 0) << box_.Log();
    EXPECT_EQ(FindLine(lines, "MessageBox "), -1) << box_.Log();
    EXPECT_EQ(FindLine(lines, "Start PID="), -1);
}

TEST_F(LauncherProcessTest, AStartWithoutADisplayEndsWithAFailureStatus)
{
    box_.WriteMainIni(kIni);
    // No X server answers there.
    const pid_t pid = box_.Start({}, {"DISPLAY=:65000"});
    EXPECT_EQ(box_.Wait(pid, kEndLimit), 1);
    const std::vector<std::string> lines = box_.LinesOf(pid);
    const int error = FindLine(lines, "Unable to get screen");
    ASSERT_GE(error, 0) << box_.Log();
    EXPECT_GT(FindLine(lines, "Finish PID=" + std::to_string(pid)), error);
    EXPECT_EQ(FindLine(lines, "Start PID="), -1);
}

TEST_F(LauncherProcessTest, AnUnreadablePreinstallFileEndsTheStartWithAFailureStatus)
{
    box_.WriteMainIni(kIni);
    const std::string path = box_.ProgramDir() + "/QuarrowShowcase.preinstall";
    const int fd = qs_test::BindUnopenableName(path);
    ASSERT_GE(fd, 0);
    const pid_t pid = box_.Start({});
    // An orderly end, not an abort.
    EXPECT_EQ(box_.Wait(pid, kEndLimit), 1);
    ::close(fd);
    const std::vector<std::string> lines = box_.LinesOf(pid);
    const int error = FindLine(lines, "QuarrowShowcase.preinstall");
    ASSERT_GE(error, 0) << box_.Log();
    EXPECT_GT(FindLine(lines, "Finish PID=" + std::to_string(pid)), error);
    EXPECT_EQ(FindLine(lines, "Start PID="), -1);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(box_.VisibleWindows(kLoginWindow).empty());
}

// The user starts the launcher again while it runs with its window put
// away: the running copy's window comes forward, and the second copy ends
// at once.
TEST_F(LauncherProcessTest, ASecondStartBringsTheRunningCopysWindowForward)
{
    ASSERT_TRUE(box_.StartWindowManager());
    const pid_t first = StartRunning();
    const std::vector<std::string> windows = box_.VisibleWindows(kLoginWindow);
    ASSERT_EQ(windows.size(), 1u) << box_.Log();
    const std::string window = windows.front();
    // The user went on in another program's window.
    const std::string other = box_.ShowOtherWindow();
    ASSERT_NE(other, "");
    box_.Xdotool({"windowactivate", "--sync", other});
    ASSERT_EQ(box_.ActiveWindow(), other);

    const pid_t second = box_.Start({}, {kHandOverWait});
    EXPECT_EQ(box_.Wait(second, kEndLimit), 0) << box_.Log();
    const std::vector<std::string> secondLines = box_.LinesOf(second);
    EXPECT_GE(FindLine(secondLines, "Handed over to the running copy: activate"), 0) << box_.Log();
    EXPECT_EQ(FindLine(secondLines, "Start PID="), -1);
    EXPECT_TRUE(box_.WaitForLog("SelfService: Brought forward by another start", kEndLimit)) << box_.Log();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (box_.ActiveWindow() != window && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(box_.ActiveWindow(), window);
    EXPECT_EQ(box_.VisibleWindows(kLoginWindow), windows);
    EXPECT_TRUE(box_.VisibleWindows(kMainWindow).empty()) << "signed out: the login window only";
    box_.StopWindowManager();
    EXPECT_EQ(CloseMainWindow(first), 0);
}

// Another user's file at the lock's name cannot be locked; the launcher says
// why and starts without the lock instead of ending unseen.
TEST_F(LauncherProcessTest, ALockFileOfAnotherUserDoesNotKeepTheLauncherFromStarting)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    const std::string lock =
        box_.RuntimeDir() + "/.X-" + std::to_string(::getuid()) + "-QuarrowShowcase-lock";
    const int fd = ::open(lock.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    const pid_t pid = StartRunning();
    const std::vector<std::string> lines = box_.LinesOf(pid);
    EXPECT_GE(
        FindLine(lines, "Single-instance lock not used: " + lock + " belongs to user 65534; starting anyway"),
        0)
        << box_.Log();
    EXPECT_GE(FindLine(lines, "Start PID=" + std::to_string(pid)), 0);
    EXPECT_EQ(CloseMainWindow(pid), 0);
    EXPECT_TRUE(std::filesystem::exists(lock)) << "another user's file is left alone";
}

TEST_F(LauncherProcessTest, CommandsOfSecondCopiesReachTheRunningCopy)
{
    const pid_t first = StartRunning();
    const pid_t a = box_.Start({"orvelplay://show/0.42"}, {kHandOverWait});
    const pid_t b = box_.Start({"orvelplay://play_now/0.43"}, {kHandOverWait});
    EXPECT_EQ(box_.Wait(a, kEndLimit), 0);
    EXPECT_EQ(box_.Wait(b, kEndLimit), 0);
    // Each was acknowledged by the program-folder client (the standard
    // install folder is another one) and ended before making a window.
    for (pid_t pid : {a, b}) {
        const std::vector<std::string> lines = box_.LinesOf(pid);
        EXPECT_GE(FindLine(lines, "Acknowledge from SelfServiceClient"), 0) << box_.Log();
        EXPECT_EQ(FindLine(lines, "Start PID="), -1);
    }
    EXPECT_EQ(box_.VisibleWindows(kLoginWindow).size(), 1u);
    // The running copy's message log holds both. It acknowledges and posts
    // each command in the order it receives them (the in-process InterCom
    // test checks that order); when the two copies log their
    // acknowledgement depends on how they are scheduled, so it is not
    // compared here.
    const std::string log = box_.Log();
    EXPECT_NE(log.find("orvelplay://show/0.42\""), std::string::npos) << log;
    EXPECT_NE(log.find("orvelplay://play_now/0.43\""), std::string::npos) << log;
    EXPECT_EQ(CloseMainWindow(first), 0);
}

// A second copy cannot reach what only the launcher's own pages may do by
// wrapping it in "demandbrowserform": the inner command keeps the source
// Interprocess and is refused.
TEST_F(LauncherProcessTest, ACommandWrappedInAnotherKeepsTheSecondCopysSource)
{
    // Debug lines (1) name each command's source.
    box_.WriteMainIni("[Main]\nDebugMode=1;5;8\n");
    const pid_t first = box_.Start({});
    ASSERT_TRUE(box_.WaitForWindow(kLoginWindow, kStartLimit)) << box_.Log();
    const pid_t second =
        box_.Start({"orvelplay://demandbrowserform/"
                    "?url=orvelplay%3A%2F%2Fopenexternalbrowser%2Fhttps%3A%2F%2Felsewhere.test%2Fx"},
                   {kHandOverWait});
    EXPECT_EQ(box_.Wait(second, kEndLimit), 0) << box_.Log();
    EXPECT_TRUE(box_.WaitForLog("ProcessProtocolCommand: Unsupported source for "
                                "orvelplay://openexternalbrowser/https://elsewhere.test/x",
                                kEndLimit))
        << box_.Log();
    const std::vector<std::string> lines = box_.LinesOf(first);
    EXPECT_GE(
        FindLine(lines,
                 "Command=orvelplay://openexternalbrowser/https://elsewhere.test/x Source=Interprocess"),
        0)
        << box_.Log();
    EXPECT_EQ(FindLine(lines, "elsewhere.test/x Source=Browser"), -1) << box_.Log();
    EXPECT_EQ(CloseMainWindow(first), 0);
}

#ifdef QS_MENDRA_DIR
// A command handed over while the running copy still starts (here: waiting
// for its self-update download) is acknowledged at once, so the second copy
// ends within seconds instead of waiting in vain. The update then ends the
// start in a restart: the command goes with it and runs in the new copy once
// its user is signed in.
TEST_F(LauncherProcessTest, ACommandDuringTheStartUpIsTakenAtOnceAndRunsAfterTheRestart)
{
    // No debug flag 8: the self-update runs, and its download is held.
    const std::string site = WriteHeldSelfUpdate();
    ASSERT_FALSE(site.empty());
    const pid_t first = box_.Start({});
    ASSERT_TRUE(box_.WaitForLog("Try update download", kStartLimit)) << box_.Log();

    const auto begin = std::chrono::steady_clock::now();
    const pid_t second = box_.Start({"orvelplay://show/0.42"}, {kHandOverWait});
    EXPECT_EQ(box_.Wait(second, kEndLimit), 0) << box_.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    const std::vector<std::string> lines = box_.LinesOf(second);
    EXPECT_GE(FindLine(lines, "Acknowledge from SelfServiceClient"), 0) << box_.Log();
    EXPECT_GE(FindLine(lines, "Handed over to the running copy: orvelplay://show/0.42"), 0) << box_.Log();
    // Sent once: the running copy received one command.
    const std::string log = box_.Log();
    size_t received = 0;
    for (size_t at = log.find("<SelfServiceProtocolCommand Text=\"orvelplay://show/0.42\"/>");
         at != std::string::npos; at = log.find("<SelfServiceProtocolCommand Text=", at + 1))
        ++received;
    EXPECT_EQ(received, 1u) << log;
    EXPECT_EQ(FindLine(box_.LinesOf(first), "Drop SelfServiceProtocolCommand"), -1);
    EXPECT_EQ(box_.Wait(first, 0), -1) << "still in its start-up";

    // The download goes on, the update is made and the copy restarts itself
    // with the command.
    qs_test::ReleaseUpdateSite(site);
    EXPECT_EQ(box_.Wait(first, kEndLimit), 0) << box_.Log();
    EXPECT_GE(FindLine(box_.LinesOf(first), "Passed on to the restarted copy: orvelplay://show/0.42"), 0)
        << box_.Log();
    ASSERT_TRUE(
        box_.WaitForLog("QuarrowShowcase -skipselfupdate -passedon orvelplay://show/0.42", kStartLimit))
        << box_.Log();
    EXPECT_TRUE(box_.WaitForLog("ProcessProtocolCommand: Command=orvelplay://show/0.42 Source=Interprocess",
                                kStartLimit))
        << box_.Log();
    EXPECT_TRUE(box_.WaitForLog("SetInitialMainFrameUrl https://store.orvel.invalid/g/", kEndLimit))
        << box_.Log();
    // The restarted copy is no child of the sandbox's: ended here.
    const std::vector<std::string> all = box_.LogLines();
    const int restart = FindLine(all, "QuarrowShowcase -skipselfupdate -passedon orvelplay://show/0.42");
    ASSERT_GE(restart, 0);
    const size_t tag = all[restart].find(' ', all[restart].find(' ', all[restart].find(' ') + 1) + 1);
    const pid_t restarted = static_cast<pid_t>(std::strtol(all[restart].c_str() + tag + 1, nullptr, 10));
    ASSERT_GT(restarted, 0) << all[restart];
    const std::vector<std::string> restartedLines = box_.LinesOf(restarted);
    EXPECT_EQ(std::count_if(restartedLines.begin(), restartedLines.end(),
                            [](const std::string& line) {
                                return Contains(line,
                                                "SetInitialMainFrameUrl https://store.orvel.invalid/g/");
                            }),
              1)
        << "it ran once: " << box_.Log();
    ::kill(restarted, SIGKILL);
}

// The program file made unexecutable under the running copy, as a broken
// update leaves it: the restart after the update is named in the log before
// it closes, cannot start, says why on standard error (the log is closed by
// then), and the copy ends with a failure status instead of vanishing with
// a success.
TEST_F(LauncherProcessTest, ARestartThatCannotStartSaysWhyOnStandardErrorAndFails)
{
    const std::string site = WriteHeldSelfUpdate();
    ASSERT_FALSE(site.empty());
    box_.CaptureStandardError();
    const pid_t pid = box_.Start({"-autostart"});
    ASSERT_TRUE(box_.WaitForLog("Try update download", kStartLimit)) << box_.Log();
    // A file of its own in place of the program's link, readable only.
    const std::string program = box_.ProgramDir() + "/QuarrowShowcase";
    box_.RemoveProgramFile("QuarrowShowcase");
    qs_test::WriteFileText(program, "a program cut short by a broken update");
    ::chmod(program.c_str(), 0600);
    qs_test::ReleaseUpdateSite(site);

    EXPECT_EQ(box_.Wait(pid, kEndLimit), 1) << box_.Log() << box_.StandardError();
    const std::vector<std::string> lines = box_.LinesOf(pid);
    const int restart = FindLine(lines, "Restart: " + program + ", parameters: -autostart -skipselfupdate");
    EXPECT_GE(restart, 0) << box_.Log();
    EXPECT_GT(FindLine(lines, "Finish PID=" + std::to_string(pid)), restart) << box_.Log();
    const std::string error = box_.StandardError();
    EXPECT_TRUE(Contains(error, "QuarrowShowcase: the restart of " + program + " could not be started: "))
        << error;
    EXPECT_TRUE(Contains(error, "Permission denied")) << error;
    // No copy started after it.
    EXPECT_EQ(FindLine(box_.LogLines(), "Start PID=", FindLine(box_.LogLines(), "Finish PID=")), -1)
        << box_.Log();
}
#endif

TEST_F(LauncherProcessTest, ACommandThatNoRunningCopyTakesEndsWithAFailureStatus)
{
    // The lock (in the launchers' runtime folder) is held by a process that
    // takes no command.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    ::setenv("XDG_RUNTIME_DIR", box_.RuntimeDir().c_str(), 1);
    TNamedMutex lock(u"QuarrowShowcase", false);
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(lock.GetLockFileName(),
              box_.RuntimeDir() + "/.X-" + std::to_string(::getuid()) + "-QuarrowShowcase-lock");
    ASSERT_TRUE(lock.TryLock());
    const pid_t pid =
        box_.Start({"orvelplay://authcode?code=secret-code&state=1"}, {"QS_TEST_HANDOVER_WAIT=200"});
    EXPECT_EQ(box_.Wait(pid, kEndLimit), 1) << box_.Log();
    const std::vector<std::string> lines = box_.LinesOf(pid);
    EXPECT_GE(FindLine(lines, "No running copy took the command orvelplay://authcode"), 0) << box_.Log();
    EXPECT_EQ(box_.Log().find("secret-code"), std::string::npos) << box_.Log();
    EXPECT_EQ(FindLine(lines, "Start PID="), -1);
    EXPECT_GE(FindLine(lines, "Finish PID=" + std::to_string(pid)), 0) << box_.Log();
}

// Neither the lock nor the socket file a killed copy leaves keeps the next
// copy from starting and from taking a second copy's command.
TEST_F(LauncherProcessTest, AKilledCopyLeavesNothingThatBlocksTheNext)
{
    const pid_t first = StartRunning();
    ::kill(first, SIGKILL);
    EXPECT_EQ(box_.Wait(first, kEndLimit), 128 + SIGKILL);
    const pid_t next = StartRunning();
    EXPECT_GE(FindLine(box_.LinesOf(next), "Start PID=" + std::to_string(next)), 0) << box_.Log();
    const pid_t second = box_.Start({"orvelplay://show/0.42"}, {kHandOverWait});
    EXPECT_EQ(box_.Wait(second, kEndLimit), 0);
    EXPECT_GE(FindLine(box_.LinesOf(second), "Acknowledge from SelfServiceClient"), 0) << box_.Log();
    EXPECT_EQ(CloseMainWindow(next), 0);
}

TEST_F(LauncherProcessTest, ClearCacheEmptiesTheCacheBeforeTheBrowserStarts)
{
    const std::string stale = box_.CacheDir() + "Big.Img/stale.bin";
    std::filesystem::create_directories(std::filesystem::path(stale).parent_path());
    std::ofstream(stale) << "old";
    const pid_t pid = StartRunning({"-clearcache", "orvelplay://show/0.42"});
    const std::vector<std::string> lines = box_.LinesOf(pid);
    const int cleared = FindLine(lines, "ClearQWCache Completed.");
    EXPECT_GT(cleared, FindLine(lines, "Start PID="));
    EXPECT_LT(cleared, FindLine(lines, "MainFormScaleDpi="));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(CloseMainWindow(pid), 0);
}

TEST(LauncherStandardFolder, ARunningCopyThereIsReachedByTheStandardPathClient)
{
    TLauncherSandbox box(true);
    ASSERT_TRUE(box.Ready()) << box.Error();
    box.WriteMainIni(kIni);
    const pid_t first = box.Start({});
    ASSERT_TRUE(box.WaitForWindow(kLoginWindow, kStartLimit)) << box.Log();
    // A copy elsewhere (with its own configuration and log).
    const std::string elsewhere = box.AddProgramFolder("elsewhere");
    const pid_t second = box.Start({"orvelplay://show/0.42"}, {kHandOverWait}, elsewhere);
    EXPECT_EQ(box.Wait(second, kEndLimit), 0);
    EXPECT_GE(FindLine(box.LinesOf(second, elsewhere), "Acknowledge from SelfServiceStandardPathClient"), 0)
        << box.Log(elsewhere);
    EXPECT_NE(box.Log().find("<SelfServiceProtocolCommand Text=\"orvelplay://show/0.42\"/>"),
              std::string::npos)
        << box.Log();
    box.CloseWindow(box.VisibleWindows(kLoginWindow).front());
    EXPECT_EQ(box.Wait(first, kEndLimit), 0);
}

} // namespace
