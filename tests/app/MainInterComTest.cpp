// The running copy's side of the command hand-over: a hand-over client on a
// thread of its own talks to the launcher's dispatch server, which the main
// thread pumps as the 45 ms tick does.
#include "AppFixture.h"
#include "app/AppUtil.h"
#include "app/MainForm.h"
#include "app/MainInterComUtil.h"
#include "app/MainRoutine.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "intercom/InterComTestDoubles.h"
#include "net/intercom/InterComSockets.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "tests/base/TestSupport.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qs_test::AppFixture;

namespace {

struct TQueuedCommand
{
    std::string Command;
    int32_t Number = 0;
    std::string Class;
};

class MainInterComTest : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Main]\nDebugMode=5\n"; }

    void SetUp() override
    {
        // The services' server listens under the program folder's name: a
        // folder name of this process's own keeps the test programs that run
        // side by side (the shards of this one among them) off each other's
        // servers.
        AppFixture::SetUp();
        StartApplication();
        exeFileName_ = GetExeFileName();
        SetExeFileName(GetExeDir() + Utf8ToStr("handover-" + std::to_string(::getpid()) + "/") +
                       ExtractFileName(exeFileName_));
        StartServices();
        name_ = Utf8ToStr("qs-app-handover-" + std::to_string(::getpid()));
        server_ = New<TMainICDispatchServer>(name_);
    }
    void TearDown() override
    {
        server_.reset();
        AppFixture::TearDown();
        SetExeFileName(exeFileName_);
    }

    // Hands the command over from another thread, waiting ackWait ms for the
    // acknowledgement, while the main thread pumps the server; answers
    // whether it was acknowledged.
    bool HandOver(const std::string& command, uint32_t ackWait)
    {
        std::atomic<int> result{-1};
        std::thread second([&] {
            TOwned<qs_test::TTestSelfServiceClient> client = New<qs_test::TTestSelfServiceClient>(name_);
            const bool ok = client->WaitConnected(kHandOverWait) && client->SendCommand(Utf8ToStr(command)) &&
                            client->WaitAcknowledge(ackWait);
            result = ok ? 1 : 0;
        });
        while (result.load() < 0) {
            server_->ProcessMessages(30);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        second.join();
        return result.load() == 1;
    }

    std::vector<TQueuedCommand> QueuedCommands()
    {
        std::vector<TQueuedCommand> commands;
        app_->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
            if (auto* command = dynamic_cast<TDelayedProcessCommandEvent*>(event))
                commands.push_back({StrToUtf8(command->Command), command->Number, command->ClassName()});
        });
        return commands;
    }

    void MakeMainWindow()
    {
        TMainForm* form = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(form);
    }

    UnicodeString name_;
    UnicodeString exeFileName_;
    TOwned<TMainICDispatchServer> server_;
};

// A copy that is still starting takes a command at once (the second copy
// need not wait in vain); the command waits for the main window.
TEST_F(MainInterComTest, CommandsBeforeTheMainWindowAreAcknowledgedAndWaitForIt)
{
    EXPECT_TRUE(ICTraceEnabled());
    ASSERT_TRUE(HandOver("orvelplay://show/0.42", kHandOverWait));
    EXPECT_EQ(qs_test::CountLogLines("Drop SelfServiceProtocolCommand"), 0);
    ASSERT_EQ(QueuedCommands().size(), 1u);
    EXPECT_EQ(QueuedCommands()[0].Number, csInterprocess);
    // The command arrived: the message log (debug flag 5) shows it.
    EXPECT_GE(qs_test::CountLogLines("Receive message (xml)"), 1);

    app_->ProcessThreadEvents();
    EXPECT_EQ(qs_test::CountLogLines("ProcessProtocolCommand: Mainform is not valid"), 1);
    ASSERT_EQ(QueuedCommands().size(), 1u);
    EXPECT_EQ(QueuedCommands()[0].Command, "orvelplay://show/0.42");

    // Once the window exists it runs; nobody is signed in yet (the login
    // window waits for the user), so it waits for the sign-in instead of
    // being dropped after its acknowledgement.
    MakeMainWindow();
    app_->ProcessThreadEvents();
    ASSERT_EQ(QueuedCommands().size(), 1u);
    EXPECT_EQ(QueuedCommands()[0].Command, "orvelplay://show/0.42");
    EXPECT_EQ(QueuedCommands()[0].Number, csInterprocess);
    EXPECT_EQ(QueuedCommands()[0].Class, "TAuthorizedDelayedProcessCommandEvent");
    EXPECT_EQ(qs_test::CountLogLines("Trying to access game in authorized state"), 0);
    app_->ProcessThreadEvents();
    EXPECT_EQ(QueuedCommands().size(), 1u);
}

// A second start without a command asks the running copy to come forward:
// acknowledged, nothing queued.
TEST_F(MainInterComTest, AnActivationIsAcknowledgedAndQueuesNoCommand)
{
    MakeMainWindow();
    ASSERT_TRUE(HandOver("activate", kHandOverWait));
    EXPECT_TRUE(QueuedCommands().empty());
    EXPECT_EQ(qs_test::CountLogLines("SelfService: Brought forward by another start"), 1);
}

TEST_F(MainInterComTest, CommandsAreAcknowledgedAndPostedInTheirOrder)
{
    MakeMainWindow();
    ASSERT_TRUE(HandOver("orvelplay://show/0.42", kHandOverWait));
    ASSERT_TRUE(HandOver("orvelplay://play_now/0.43", kHandOverWait));
    const std::vector<TQueuedCommand> commands = QueuedCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].Command, "orvelplay://show/0.42");
    EXPECT_EQ(commands[1].Command, "orvelplay://play_now/0.43");
    for (const TQueuedCommand& command : commands)
        EXPECT_EQ(command.Number, csInterprocess);
    EXPECT_EQ(qs_test::CountLogLines("Drop "), 0);
}

// A copy outside the standard folder, with no copy there: the command goes
// to the copy of its own folder at once, without waiting out the standard
// folder's hand-over time first (a wait of ten minutes here).
TEST_F(MainInterComTest, HandOverTakesTheFirstCopyThatIsThere)
{
    ASSERT_NE(GetExeDir(), TConfig::GetInstallPath());
    ASSERT_NE(app_->ICServer(), nullptr);
    MakeMainWindow();
    ASSERT_EQ(setenv("QS_TEST_HANDOVER_WAIT", "600000", 1), 0);
    PendingProtocolCommand = u"orvelplay://show/0.44";
    std::atomic<int> result{-1};
    std::thread second([&] { result = HandOverCommand() ? 1 : 0; });
    while (result.load() < 0) {
        app_->ICServer()->ProcessMessages(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    second.join();
    unsetenv("QS_TEST_HANDOVER_WAIT");
    PendingProtocolCommand.clear();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(qs_test::CountLogLines("Acknowledge from SelfServiceClient"), 1);
    const std::vector<TQueuedCommand> commands = QueuedCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].Command, "orvelplay://show/0.44");
}

// The running copy answers late (its main thread was busy): the second copy
// does not offer the command again, so it runs once.
TEST_F(MainInterComTest, ALateAcknowledgementNeverSendsTheCommandTwice)
{
    ::setenv("QS_TEST_HANDOVER_WAIT", "300", 1);
    PendingProtocolCommand = u"orvelplay://show/0.77";
    // The services' server listens under the program folder's name, and
    // nobody pumps it while the second copy waits.
    EXPECT_FALSE(HandOverCommand());
    for (int i = 0; i < 20; ++i) {
        app_->ICServer()->ProcessMessages(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(QueuedCommands().size(), 1u);
    EXPECT_EQ(QueuedCommands()[0].Command, "orvelplay://show/0.77");

    // A later try of the same process answers what the first one found.
    EXPECT_FALSE(HandOverCommand());
    for (int i = 0; i < 20; ++i) {
        app_->ICServer()->ProcessMessages(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(QueuedCommands().size(), 1u);
    EXPECT_EQ(qs_test::CountLogLines("<SelfServiceProtocolCommand Text=\"orvelplay://show/0.77\"/>"), 1);
    PendingProtocolCommand.clear();
    ::unsetenv("QS_TEST_HANDOVER_WAIT");
}

// A start that ends in a restart (here the self-update's) before its
// services run passes the last command handed over meanwhile on to the new
// process, unless the restart carries its own command line's command; each
// command left behind is named in the log.
TEST_F(MainInterComTest, ARestartPassesTheLastHandedOverCommandOn)
{
    const struct
    {
        const char* what;
        bool restart;
        const char16_t* ownCommand;
        bool withoutOwnParams;
        const char* passedOn; // "" for none
    } cases[] = {
        {"restart", true, u"", false, "orvelplay://show/0.2"},
        {"restart with the own command", true, u"orvelplay://show/0.9", false, ""},
        {"restart without the own parameters", true, u"orvelplay://show/0.9", true, "orvelplay://show/0.2"},
        {"no restart", false, u"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto count = [](const std::string& text) { return qs_test::CountLogLines(text); };
        const int passedBefore = count("Passed on to the restarted copy: orvelplay://show/0.2");
        const int keptBefore = count("Not passed on to the restarted copy: orvelplay://show/0.2");
        const int firstBefore = count("Not passed on to the restarted copy: orvelplay://show/0.1");
        ASSERT_TRUE(HandOver("orvelplay://show/0.1", kHandOverWait));
        ASSERT_TRUE(HandOver("orvelplay://show/0.2", kHandOverWait));
        app_->ThreadEventManager()->Post(
            New<TDelayedProcessCommandEvent>(u"orvelplay://show/0.3", csBrowser));
        PendingRestart = TRestartState();
        PendingRestart.Requested = c.restart;
        PendingRestart.WithoutOwnParams = c.withoutOwnParams;
        PendingProtocolCommand = c.ownCommand;

        app_->PassOnHandedOverCommands();
        EXPECT_EQ(StrToUtf8(PendingRestart.Command), c.passedOn);
        ASSERT_EQ(QueuedCommands().size(), 1u) << "only the handed-over ones are taken out";
        EXPECT_EQ(QueuedCommands()[0].Command, "orvelplay://show/0.3");
        const bool passed = *c.passedOn != 0;
        EXPECT_EQ(count("Passed on to the restarted copy: orvelplay://show/0.2") - passedBefore,
                  passed ? 1 : 0);
        EXPECT_EQ(count("Not passed on to the restarted copy: orvelplay://show/0.2") - keptBefore,
                  passed ? 0 : 1);
        EXPECT_EQ(count("Not passed on to the restarted copy: orvelplay://show/0.1") - firstBefore, 1);
        app_->ThreadEventManager()->Clear();
    }
    PendingRestart = TRestartState();
    PendingProtocolCommand.clear();
}

// Only a link the restarted copy can run goes on to it: a sign-in link
// (written any way) would put its code on the new process's command line,
// readable by every local user, and a text that is no link could read as one
// of its switches. Neither is passed on nor takes the place of a real link
// handed over before it; each is logged without its code.
TEST_F(MainInterComTest, ARestartPassesOnNoSignInLinkAndNoOtherText)
{
    const struct
    {
        const char* what;
        std::vector<std::string> handedOver;
        const char* passedOn; // "" for none
        std::vector<std::string> notPassedOn;
    } cases[] = {
        {"a sign-in link after a link",
         {"orvelplay://show/0.61", "orvelplay://authcode/?code=LIVE-CODE-1&state=s"},
         "orvelplay://show/0.61",
         {"orvelplay://authcode/"}},
        {"a sign-in link written another way",
         {"orvelplay://show/0.62", "orvelplay:///authcode/?code=LIVE-CODE-2"},
         "orvelplay://show/0.62",
         {"orvelplay:///authcode/?code=***"}},
        {"a switch and a word",
         {"orvelplay://show/0.63", "-clearcache", "activate now"},
         "orvelplay://show/0.63",
         {"-clearcache", "activate now"}},
        {"a link of no command, a code in a game link",
         {"orvelplay://nosuch/0.64", "orvelplay://show/0.64?code=LIVE-CODE-3"},
         "",
         {"orvelplay://nosuch/0.64", "orvelplay://show/0.64?code=***"}},
        {"a sign-in link alone", {"orvelplay://AuthCode/?code=LIVE-CODE-4"}, "", {"orvelplay://AuthCode/"}},
    };
    const std::string notPassed = "Not passed on to the restarted copy: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int notPassedBefore = qs_test::CountLogLines(notPassed);
        const int passedBefore = qs_test::CountLogLines("Passed on to the restarted copy: ");
        for (const std::string& text : c.handedOver)
            ASSERT_TRUE(HandOver(text, kHandOverWait));
        PendingRestart = TRestartState();
        PendingRestart.Requested = true;
        PendingRestart.Params = u"-skipselfupdate";
        PendingProtocolCommand.clear();

        app_->PassOnHandedOverCommands();
        EXPECT_EQ(StrToUtf8(PendingRestart.Command), c.passedOn);
        EXPECT_TRUE(QueuedCommands().empty());
        EXPECT_EQ(qs_test::CountLogLines("Passed on to the restarted copy: ") - passedBefore,
                  *c.passedOn ? 1 : 0);
        EXPECT_EQ(qs_test::CountLogLines(notPassed) - notPassedBefore,
                  static_cast<int>(c.notPassedOn.size()));
        for (const std::string& text : c.notPassedOn)
            EXPECT_GE(qs_test::CountLogLines(notPassed + text), 1) << text;
        // What the new process gets: the own parameters and the link alone.
        std::vector<UnicodeString> expected = {u"-x", u"-skipselfupdate"};
        if (*c.passedOn) {
            expected.push_back(UnicodeString(kPassedOnParam));
            expected.push_back(Utf8ToStr(c.passedOn));
        }
        EXPECT_EQ(RestartArguments(PendingRestart, {u"-x"}), expected);
    }
    for (const char* leak :
         {"restarted copy: orvelplay://authcode/?", "restarted copy: orvelplay:///authcode/?code=L",
          "restarted copy: orvelplay://show/0.64?code=L", "restarted copy: orvelplay://AuthCode/?"})
        EXPECT_EQ(qs_test::CountLogLines(leak), 0) << leak;
    // Nor does the message log of debug flag 5, which shows what arrived.
    EXPECT_GE(qs_test::CountLogLines("Receive message (xml)"), 1);
    EXPECT_EQ(qs_test::CountLogLines("LIVE-CODE-"), 0);
    PendingRestart = TRestartState();
}

// Any start that ends before its services run (the browser failing, an
// exception, a restart) accounts for each command it took: passed on to the
// restarted copy or logged as not passed on. Once the services ran, the
// queue runs them and nothing is taken out.
TEST_F(MainInterComTest, AStartEndingBeforeItsServicesDropsNoCommandSilently)
{
    const struct
    {
        const char* what;
        int32_t runState;
        bool restart;
        bool passed;
        bool kept;
    } cases[] = {
        {"browser failed", TApplication::rsCreated, false, false, false},
        {"restart", TApplication::rsCreated, true, true, false},
        {"services ran", TApplication::rsServicesStarted, false, false, true},
        {"services ran, then a restart", TApplication::rsServicesStarted, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto count = [](const std::string& text) { return qs_test::CountLogLines(text); };
        const int passedBefore = count("Passed on to the restarted copy: orvelplay://show/0.5");
        const int notPassedBefore = count("Not passed on to the restarted copy: orvelplay://show/0.5");
        ASSERT_TRUE(HandOver("orvelplay://show/0.5", kHandOverWait));
        PendingRestart = TRestartState();
        PendingRestart.Requested = c.restart;
        PendingProtocolCommand.clear();
        app_->SetRunState(c.runState);

        PassOnCommandsOfAnUnstartedRun(app_);
        EXPECT_EQ(QueuedCommands().size(), c.kept ? 1u : 0u);
        EXPECT_EQ(StrToUtf8(PendingRestart.Command), c.passed ? "orvelplay://show/0.5" : "");
        EXPECT_EQ(count("Passed on to the restarted copy: orvelplay://show/0.5") - passedBefore,
                  c.passed ? 1 : 0);
        EXPECT_EQ(count("Not passed on to the restarted copy: orvelplay://show/0.5") - notPassedBefore,
                  !c.passed && !c.kept ? 1 : 0);
        app_->ThreadEventManager()->Clear();
    }
    app_->SetRunState(TApplication::rsServicesStarted);
    PendingRestart = TRestartState();
}

// A lock file that cannot be used (here a folder at its name) says nothing
// of a running copy: the start offers its command, or "activate", first and
// ends when a running copy takes it; only without an answer does it start.
TEST_F(MainInterComTest, AnUnusableLockStillBringsTheRunningCopyForward)
{
    // In the runtime folder the running copy's server listens in: the
    // second copy looks for both in the same folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::string lock =
        std::string(runtime) + "/.X-" + std::to_string(::getuid()) + "-QuarrowShowcase-lock";
    ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    MakeMainWindow();
    const struct
    {
        const char* what;
        const char16_t* command;
        bool answered; // the running copy pumps its messages
        TMainApplication::TInstanceLock lock;
        const char* handedOver; // "" for none
    } cases[] = {
        {"a plain start", u"", true, TMainApplication::ilHandedOver, "activate"},
        {"a start with a command", u"orvelplay://show/0.71", true, TMainApplication::ilHandedOver,
         "orvelplay://show/0.71"},
        {"no answer", u"", false, TMainApplication::ilUnlocked, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int broughtForward = qs_test::CountLogLines("SelfService: Brought forward by another start");
        const int started = qs_test::CountLogLines("Single-instance lock not used: " + lock +
                                                   " cannot be opened (EISDIR); starting anyway");
        const std::string handedLine = "Handed over to the running copy: " + std::string(c.handedOver);
        const int handedOver = qs_test::CountLogLines(handedLine);
        PendingProtocolCommand = c.command;
        ::setenv("QS_TEST_HANDOVER_WAIT", c.answered ? "600000" : "300", 1);
        std::atomic<int> result{-1};
        std::thread second([&] { result = app_->AcquireInstanceMutex(); });
        while (result.load() < 0) {
            if (c.answered)
                app_->ICServer()->ProcessMessages(30);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        second.join();
        EXPECT_EQ(result.load(), c.lock);
        EXPECT_EQ(qs_test::CountLogLines(handedLine) - handedOver, *c.handedOver ? 1 : 0);
        EXPECT_EQ(qs_test::CountLogLines("Single-instance lock not used: " + lock +
                                         " cannot be opened (EISDIR); starting anyway") -
                      started,
                  c.answered ? 0 : 1);
        if (c.answered && !*c.command) {
            EXPECT_EQ(
                qs_test::CountLogLines("SelfService: Brought forward by another start") - broughtForward, 1);
        }
        if (*c.command) {
            ASSERT_EQ(QueuedCommands().size(), 1u);
            EXPECT_EQ(QueuedCommands()[0].Command, StrToUtf8(c.command));
        }
        // The activation that went unanswered is taken now and changes
        // nothing of this case.
        for (int i = 0; i < 10; ++i)
            app_->ICServer()->ProcessMessages(30);
        app_->ThreadEventManager()->Clear();
    }
    ::unsetenv("QS_TEST_HANDOVER_WAIT");
    PendingProtocolCommand.clear();
    ::rmdir(lock.c_str());
}

TEST_F(MainInterComTest, ServerOfTheServicesListensOnTheProgramFolderName)
{
    ASSERT_NE(app_->ICServer(), nullptr);
    EXPECT_EQ(app_->ICServer()->SocketName(), TConfig::GetIpcName(GetExeDir()));
    EXPECT_EQ(New<TSelfServiceClient>()->GetSocketName(), TConfig::GetIpcName(GetExeDir()));
    EXPECT_EQ(New<TSelfServiceStandardPathClient>()->GetSocketName(),
              TConfig::GetIpcName(TConfig::GetInstallPath()));
}

} // namespace
