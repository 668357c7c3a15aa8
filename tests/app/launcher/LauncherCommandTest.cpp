// A protocol command handed over by a second copy of the program runs in the
// copy that is signed in: its main window shows the game's page; a page
// command waits for the sign-in; a second start without a command brings
// that window forward. The running
// copy logs in with a stored token against the local test server (its
// platform hosts rewritten there over HTTPS, the server's CA through
// CURL_CA_BUNDLE), which also describes the game.
#include "LauncherSandbox.h"
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "base/text/Utf.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using qs_test::FindLine;
using qs_test::kEndLimit;
using qs_test::kHandOverWait;
using qs_test::kMainWindow;
using qs_test::kStartLimit;
using qs_test::SignedInIni;
using qs_test::TLauncherSandbox;

TEST(LauncherCommandTest, ASecondCopysShowCommandBringsTheSignedInWindowToTheGame)
{
    TLauncherSandbox box;
    ASSERT_TRUE(box.Ready()) << box.Error();
    box.WriteMainIni(SignedInIni());
    const pid_t first = box.Start({});
    ASSERT_TRUE(box.WaitForWindow(kMainWindow, kStartLimit)) << box.Log();
    // Signed in with the stored token.
    ASSERT_TRUE(box.WaitForLog("Authorized Uid=", kStartLimit)) << box.Log();

    const pid_t second = box.Start({"orvelplay://show/0.42"}, {kHandOverWait});
    EXPECT_EQ(box.Wait(second, kEndLimit), 0) << box.Log();
    EXPECT_GE(FindLine(box.LinesOf(second), "Acknowledge from SelfServiceClient"), 0) << box.Log();

    // The running copy runs it from the source Interprocess and shows the
    // page the server's description gives the game.
    EXPECT_TRUE(box.WaitForLog("ProcessProtocolCommand: Command=orvelplay://show/0.42 Source=Interprocess",
                               kEndLimit))
        << box.Log();
    EXPECT_TRUE(box.WaitForLog("SetInitialMainFrameUrl https://store.orvel.invalid/g/", kEndLimit))
        << box.Log();
    const std::vector<std::string> lines = box.LinesOf(first);
    EXPECT_EQ(FindLine(lines, "Trying to access game"), -1) << box.Log();
    // The second copy ended before making a window of its own.
    EXPECT_EQ(FindLine(box.LinesOf(second), "Start PID="), -1);
}

TEST(LauncherCommandTest, TheCommandLinesLinkRunsOnceTheLoginHasEnded)
{
    TLauncherSandbox box;
    ASSERT_TRUE(box.Ready()) << box.Error();
    box.WriteMainIni(SignedInIni());
    const pid_t pid = box.Start({"orvelplay://show/0.42"});
    ASSERT_TRUE(box.WaitForLog("SetInitialMainFrameUrl https://store.orvel.invalid/g/", kStartLimit))
        << box.Log();
    const std::vector<std::string> lines = box.LinesOf(pid);
    const int authorized = FindLine(lines, "Authorized Uid=");
    ASSERT_GE(authorized, 0) << box.Log();
    // Nothing of the command before the login ended.
    const int first = FindLine(lines, "Source=CommandLine");
    EXPECT_GT(first, authorized) << box.Log();
    EXPECT_GT(FindLine(lines, "SetInitialMainFrameUrl https://store.orvel.invalid/g/"), first);
    EXPECT_EQ(FindLine(lines, "Trying to access game"), -1) << box.Log();
}

// A second start without a command brings the signed-in user's main window
// (with the form locked over it on top) forward; the second copy ends with
// status 0.
TEST(LauncherCommandTest, ASecondStartBringsTheSignedInMainWindowForward)
{
    TLauncherSandbox box;
    ASSERT_TRUE(box.Ready()) << box.Error();
    ASSERT_TRUE(box.StartWindowManager());
    box.WriteMainIni(SignedInIni());
    const pid_t first = box.Start({});
    ASSERT_TRUE(box.WaitForLog("Authorized Uid=", kStartLimit)) << box.Log();
    ASSERT_TRUE(box.WaitForWindow(kMainWindow, kStartLimit)) << box.Log();
    // The main window's chain is active once the login has shown it (the
    // form locked over the main window, as the user sees it).
    std::string window;
    const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < shown) {
        const std::vector<std::string> windows = box.VisibleWindows(kMainWindow);
        window = box.ActiveWindow();
        if (std::find(windows.begin(), windows.end(), window) != windows.end())
            break;
        window.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(window, "") << box.Log();
    const std::string other = box.ShowOtherWindow();
    ASSERT_NE(other, "");
    box.Xdotool({"windowactivate", "--sync", other});
    ASSERT_EQ(box.ActiveWindow(), other);

    const pid_t second = box.Start({}, {kHandOverWait});
    EXPECT_EQ(box.Wait(second, kEndLimit), 0) << box.Log();
    EXPECT_GE(FindLine(box.LinesOf(second), "Handed over to the running copy: activate"), 0) << box.Log();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (box.ActiveWindow() != window && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(box.ActiveWindow(), window);
    EXPECT_GE(FindLine(box.LinesOf(first), "SelfService: Brought forward by another start"), 0) << box.Log();
}

// A second copy's "urlhttps" command while the running copy is not signed
// in yet (its sign-in held by the server) neither shows the hidden main
// window nor loads the page; once the user is signed in, the page shows.
TEST(LauncherCommandTest, AUrlCommandOfASecondCopyWaitsForTheSignIn)
{
    qs_test::BindSystemCurl();
    TLauncherSandbox box;
    ASSERT_TRUE(box.Ready()) << box.Error();
    const std::string held = qs_test::UniqueHoldId("held");
    box.WriteMainIni(SignedInIni("1;5;8", {}, "chain-" + held));
    const pid_t first = box.Start({});
    ASSERT_TRUE(qs_test::WaitUntil([&] {
        return qs_test::ServerGet("/pf-log?match=at-chain-" + held).find("hint=Auth") != std::string::npos;
    })) << box.Log();

    const std::string page = "https://portal-one.invalid/" + held;
    const pid_t second = box.Start({"orvelplay://urlhttps/portal-one.invalid/" + held}, {kHandOverWait});
    EXPECT_EQ(box.Wait(second, kEndLimit), 0) << box.Log();
    ASSERT_TRUE(box.WaitForLog(
        "Command=orvelplay://urlhttps/portal-one.invalid/" + held + " Source=Interprocess", kEndLimit))
        << box.Log();
    // Posted again and again while it waits: a second of drains.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(box.VisibleWindows(kMainWindow).empty()) << box.Log();
    EXPECT_EQ(FindLine(box.LinesOf(first), "SetInitialMainFrameUrl " + page), -1) << box.Log();
    EXPECT_EQ(FindLine(box.LinesOf(first), "Authorized Uid="), -1) << box.Log();

    EXPECT_EQ(qs_test::ServerGet("/pf-release?id=" + held), "released");
    ASSERT_TRUE(box.WaitForLog("Authorized Uid=", kStartLimit)) << box.Log();
    EXPECT_TRUE(box.WaitForLog("SetInitialMainFrameUrl " + page, kEndLimit)) << box.Log();
    EXPECT_TRUE(box.WaitForWindow(kMainWindow, kEndLimit)) << box.Log();
}

// A page a second copy's "urlhttps" command opens cannot carry a command
// past the source rules: the command in its address runs from the source
// Interprocess, so what only the browser may do is refused.
TEST(LauncherCommandTest, ACommandInsideAUrlCommandsAddressKeepsTheSecondCopysSource)
{
    TLauncherSandbox box;
    ASSERT_TRUE(box.Ready()) << box.Error();
    box.WriteMainIni(SignedInIni());
    const pid_t first = box.Start({});
    ASSERT_TRUE(box.WaitForLog("Authorized Uid=", kStartLimit)) << box.Log();
    ASSERT_TRUE(box.WaitForWindow(kMainWindow, kStartLimit)) << box.Log();

    const pid_t second = box.Start({"orvelplay://urlhttps/portal-one.invalid/"
                                    "x?orvelplay=openexternalbrowser%2Fhttps%3A%2F%2Felsewhere.test%2Fy"},
                                   {kHandOverWait});
    EXPECT_EQ(box.Wait(second, kEndLimit), 0) << box.Log();
    EXPECT_TRUE(box.WaitForLog("ProcessProtocolCommand: Unsupported source for "
                               "orvelplay://openexternalbrowser/https://elsewhere.test/y",
                               kEndLimit))
        << box.Log();
    const std::vector<std::string> lines = box.LinesOf(first);
    EXPECT_GE(
        FindLine(lines,
                 "Command=orvelplay://openexternalbrowser/https://elsewhere.test/y Source=Interprocess"),
        0)
        << box.Log();
    EXPECT_EQ(FindLine(lines, "elsewhere.test/y Source=Browser"), -1) << box.Log();
}
