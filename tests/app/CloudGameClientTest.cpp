// Cloud play in a launcher application: a page of the launcher's browser
// element (on the browser-library stand-in, whose event log records the
// scripts run in the page) asks for a cloud session, the login client asks
// the local server's platform block over HTTPS for the cloud login (the
// session key names the answer), and the cloud-game client stand-in, copied
// into a temporary program folder, runs as a real child. The test turns the
// GLib main loop and drives the 500 ms polls itself; the clock is stepped.
#include "AppFixture.h"
#include "GameTestSupport.h"
#include "StandInHooks.h"

#include "app/ChromeControlForm.h"
#include "app/ChromeUtil.h"
#include "app/MainChromeControl.h"
#include "app/MainResourceLoader.h"
#include "base/io/PathUtil.h"
#include "base/system/ShellProcessLauncher.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClient.h"
#include "games/CloudGameClient.h"
#include "services/Config.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

namespace fs = std::filesystem;

// The scripts the page ran that call qw_finish_cloud_game, as the page got
// them.
std::vector<std::string> FinishScripts()
{
    const std::string log = EventLog();
    const std::string start = "\"code\":\"" + Quoted("if (typeof qw_finish_cloud_game != 'undefined')");
    std::vector<std::string> scripts;
    for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) {
        std::string script;
        for (size_t i = at + 8; i < log.size() && log[i] != '"'; ++i) {
            if (log[i] == '\\')
                ++i;
            script += log[i];
        }
        scripts.push_back(script);
    }
    return scripts;
}

std::string AnswerScript(const std::string& json)
{
    return "if (typeof qw_finish_cloud_game != 'undefined') {qw_finish_cloud_game(" + json + ")}";
}

// Every log file of the configuration folder, one after another.
std::string AllLogs()
{
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(ConfigDir()))
        if (entry.is_regular_file() && entry.path().string().find(".log") != std::string::npos)
            text += ReadWholeFile(entry.path().string());
    return text;
}

class CloudGameClientTest : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }
    bool PlatformHostsOverTls() override { return true; }

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_NE(StandIn(), nullptr) << ::dlerror();
        Hook<void (*)(int)>("cefstub_set_fail_initialize")(0);
        StartApplication();
        // Debug lines on: the command must stay out of them too.
        GlobalConfig->SetDebugMode(u"1");
        // The browser library is found beside the test program.
        ASSERT_TRUE(InitChrome());
        MakeProgramFolder();
        StartServices();
        cloud_ = app_->CloudGameClient();
        ASSERT_NE(cloud_, nullptr);
        tolva_ = app_->LoginServices()->Client();
        element_ = OpenBrowserElement(form_, TPoint{100, 80}, TPoint{800, 600}, TRect{20, 60, 620, 460},
                                      [&] { Turn(); });
        ASSERT_NE(element_, nullptr);
        loader_ = NewIntf<TMainResourceLoader>(element_);
        element_->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));
        Hook<void (*)()>("cefstub_clear_event_log")();
        AppTestRecord().StatEvents.clear();
    }
    void TearDown() override
    {
        // A session the test left running is ended here.
        if (cloud_ && cloud_->Process() && cloud_->Process()->IsRunning())
            ::kill(cloud_->Process()->Pid(), SIGKILL);
        loader_ = nullptr;
        StopApplication();
        SetExeFileName(savedExe_);
        std::error_code ignored;
        fs::remove_all(programDir_, ignored);
        AppFixture::TearDown();
    }

    // A program folder of the test's own, holding the stand-in in the
    // cloud client's sub-folder.
    void MakeProgramFolder()
    {
        programDir_ = AppTestHome() + "/" + UniqueHoldId("prog");
        fs::create_directories(CloudDir());
        fs::copy_file(QS_CLOUD_CLIENT_PROGRAM, CloudDir() + "/diduvidovizudi");
        savedExe_ = GetExeFileName();
        SetExeFileName(Utf8ToStr(programDir_ + "/QuarrowShowcase"));
    }
    std::string CloudDir() const { return programDir_ + "/DiduvIdovIzudi"; }

    // One pass of what the application's main loop does between two polls:
    // the browser's and the application's queued events, the GLib sources
    // (the child's end among them), the login client's transfers.
    void Turn()
    {
        CEFMainThreadFireEvents();
        app_->ProcessThreadEvents();
        IterateMainContext();
        tolva_->OnTimer(nullptr);
    }

    // The page asks for the cloud game; the session key tells the local
    // server what to answer.
    void PageStarts(const std::string& sessionKey, const std::string& workMode = "wm",
                    const std::string& cloudId = "5")
    {
        tolva_->AuthState->SessionToken = sessionKey;
        EXPECT_TRUE(loader_->ExecuteCommand(
            element_, Utf8ToStr("StartCloudGame:{\"cloud_game_id\":\"" + cloudId +
                                "\",\"need_auth_code\":true,\"package_kind\":1,\"is_beta\":1,\"typeId\":13,"
                                "\"distribId\":7,\"work_mode\":\"" +
                                workMode + "\",\"api_domain\":\"api.test\"}")));
    }

    // Turns the loop until the client runs the program or is idle again.
    void WaitForAnswer()
    {
        ASSERT_TRUE(
            WaitUntil([&] { return cloud_->Process() || cloud_->CloudGameId() == 0; }, [&] { Turn(); }));
    }

    // Turns the loop and polls (the 500 ms tick) until the client is idle,
    // then lets the page answer run.
    void WaitForEnd()
    {
        ASSERT_TRUE(WaitUntil(
            [&] {
                app_->OnMediumTick(nullptr);
                return cloud_->CloudGameId() == 0;
            },
            [&] { Turn(); }));
        app_->ProcessThreadEvents();
    }

    // The statistics events 1058 the application handed on.
    std::vector<TRecordedStatEvent> FinishEvents()
    {
        std::vector<TRecordedStatEvent> events;
        for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
            if (e.EventId == TCloudGameClient::FinishStatEvent)
                events.push_back(e);
        return events;
    }

    // The arguments the stand-in logged, in order, for its last start.
    std::vector<std::string> LoggedArguments()
    {
        const std::string log = ReadWholeFile(CloudDir() + "/desktop.log");
        std::vector<std::string> args;
        size_t at = log.rfind("start cwd=");
        for (at = log.find("argv[", at); at != std::string::npos; at = log.find("argv[", at + 1)) {
            const size_t value = log.find("]=", at) + 2;
            args.push_back(log.substr(value, log.find('\n', value) - value));
        }
        return args;
    }

    std::string programDir_;
    UnicodeString savedExe_;
    TCloudGameClient* cloud_ = nullptr;
    TTolvaClient* tolva_ = nullptr;
    TTestBrowserForm* form_ = nullptr;
    TMainChromeControl* element_ = nullptr;
    TIntf<TMainResourceLoader> loader_;
};

} // namespace

TEST_F(CloudGameClientTest, TheProgramGetsTheCommandTokensInItsFolderWithoutAShell)
{
    // A result left by an earlier run never reaches the page.
    WriteAll(CloudDir() + "/session_result.json", "{\"stale\": 1}");
    const std::string command =
        "--log --session \"secret 77\" --game \"$(touch x)\" \"--result\" none --run-ms 0";
    PageStarts("cloudcmd:" + command);
    EXPECT_EQ(cloud_->CloudGameId(), 5u);
    WaitForAnswer();
    ASSERT_NE(cloud_->Process(), nullptr);
    WaitForEnd();

    EXPECT_EQ(LoggedArguments(),
              (std::vector<std::string>{"--log", "--session", "secret 77", "--game", "$(touch x)", "--result",
                                        "none", "--run-ms", "0"}));
    const std::string cwd = fs::canonical(CloudDir()).string();
    EXPECT_NE(ReadWholeFile(CloudDir() + "/desktop.log").find("start cwd=" + cwd + "\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(CloudDir() + "/desktop.log.id"), "secret 77\n");
    EXPECT_FALSE(fs::exists(CloudDir() + "/x"));
    EXPECT_FALSE(fs::exists("x"));
    EXPECT_FALSE(fs::exists(CloudDir() + "/session_result.json"));
    EXPECT_EQ(FinishScripts(),
              std::vector<std::string>{AnswerScript("{ \"code\": 0, \"work_mode\": \"wm\" }")});

    EXPECT_EQ(CountLogLines("AppPath=" + programDir_ + "/DiduvIdovIzudi/diduvidovizudi"), 1);
    EXPECT_EQ(CountLogLines("Successfully started"), 1);
    EXPECT_EQ(CountLogLines("Process finished"), 1);
    EXPECT_EQ(AllLogs().find("secret 77"), std::string::npos);
    // The login asked for carries the page's values.
    const std::string request = ServerRequests("CloudGameLogin");
    EXPECT_NE(request.find("Id=\"5\""), std::string::npos) << request;
    EXPECT_NE(request.find("NeedAuthCode=\"1\" IsBeta=\"1\" WorkMode=\"wm\" ApiDomain=\"api.test\""),
              std::string::npos);
}

TEST_F(CloudGameClientTest, ANormalEndAnswersThePageAndStatisticsWithTheResult)
{
    ClockAt(4000);
    PageStarts("cloudcmd:--session s-2 --game \"13.7\" --run-ms 0");
    WaitForAnswer();
    ClockAt(9000);
    const int64_t endedAt = ProcessClockMs();
    WaitForEnd();

    const std::vector<TRecordedStatEvent> events = FinishEvents();
    ASSERT_EQ(events.size(), 1u);
    const TRecordedStatEvent& event = events[0];
    EXPECT_EQ(event.GameId, (TGameId{7, 13}));
    for (uint64_t tag : event.Tags)
        EXPECT_EQ(tag, 0u);
    // The statistics get the document as text, the page the document.
    const std::string result = U8(event.Text);
    EXPECT_EQ(result.find('\t'), std::string::npos);
    const std::string head = "{ \"session_id\": \"s-2\", \"game_id\": \"13.7\", \"duration_ms\": ";
    ASSERT_EQ(result.rfind(head, 0), 0u) << result;
    const std::string duration = result.substr(head.size(), result.find(',', head.size()) - head.size());
    EXPECT_EQ(result, head + duration + ", \"status\": \"finished\"}");
    EXPECT_EQ(FinishScripts(),
              std::vector<std::string>{AnswerScript("{ \"code\": 0, \"work_mode\": \"wm\", "
                                                    "\"session_result\": " +
                                                    head + duration + ", \"status\": \"finished\" } }")});

    EXPECT_EQ(app_->CloudStateChangedAt(), endedAt);
    EXPECT_EQ(cloud_->CloudGameId(), 0u);
    EXPECT_EQ(cloud_->Process(), nullptr);
    EXPECT_EQ(cloud_->PageEvent(), nullptr);
}

TEST_F(CloudGameClientTest, FailuresReportTheirCodeToThePageAndStatistics)
{
    enum Program { kPresent, kMissing, kNotExecutable };
    struct Case
    {
        const char* sessionKey;
        const char* workMode;
        Program program;
        const char* answer;
        uint64_t detail;
        const char* logLine;
        // The "Login error" box's text as the user reads it; nullptr: none.
        const char* box;
    };
    const std::string unavailable = U8(GetI18NString(iAuthServiceUnavailable));
    const Case cases[] = {
        {"cloudcmd:--exit 1 --run-ms 0", "wm", kPresent, "{ \"code\": 4, \"work_mode\": \"wm\" }", 1,
         "Execution error 0x00000001", nullptr},
        {"cloudcmd:--signal --run-ms 0", "wm", kPresent, "{ \"code\": 4, \"work_mode\": \"wm\" }", 6,
         "Execution error 0x00000006", nullptr},
        {"cloudcmd:--result invalid --run-ms 0", "", kPresent, "{ \"code\": 0 }", 0, "Process finished",
         nullptr},
        {"cloudcmd:--run-ms 0", "wm", kMissing, "{ \"code\": 3, \"work_mode\": \"wm\" }", 0,
         "Start error 0x00000000", nullptr},
        {"cloudcmd:--run-ms 0", "wm", kNotExecutable, "{ \"code\": 3, \"work_mode\": \"wm\" }", 0,
         "Start error 0x00000000", nullptr},
        {"cloud-empty", "wm", kPresent, "{ \"code\": 6, \"work_mode\": \"wm\" }", 0, nullptr,
         unavailable.c_str()},
        {"cloud-markup", "wm", kPresent, "{ \"code\": 6, \"work_mode\": \"wm\" }", 0, nullptr,
         "Busy <b> & full"},
        {"cloud-drop", "wm", kPresent, "{ \"code\": 6, \"work_mode\": \"wm\" }", 0, nullptr,
         unavailable.c_str()},
    };
    const std::string program = CloudDir() + "/diduvidovizudi";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionKey + std::string(" ") + std::to_string(c.program));
        Hook<void (*)()>("cefstub_clear_event_log")();
        AppTestRecord().StatEvents.clear();
        fs::remove(program);
        if (c.program != kMissing)
            fs::copy_file(QS_CLOUD_CLIENT_PROGRAM, program);
        if (c.program == kNotExecutable)
            fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
        const int startErrors = CountLogLines("Unable spawn");
        const int causes = CountLogLines("Unable spawn" + program + " : ");
        const char* cause = c.program == kMissing ? "(No such file or directory)" : "(Permission denied)";
        const int causeLines = CountLogLines(cause);
        const int lines = c.logLine ? CountLogLines(c.logLine) : 0;

        PageStarts(c.sessionKey, c.workMode);
        WaitForAnswer();
        WaitForEnd();

        EXPECT_EQ(FinishScripts(), std::vector<std::string>{AnswerScript(c.answer)});
        const std::vector<TRecordedStatEvent> events = FinishEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Tags[1], c.detail);
        EXPECT_EQ(events[0].Text, u"");
        if (c.logLine) {
            EXPECT_EQ(CountLogLines(c.logLine), lines + 1);
        }
        if (c.program != kPresent) {
            // The launcher's line names the program and the cause.
            EXPECT_EQ(CountLogLines("Unable spawn"), startErrors + 1);
            EXPECT_EQ(CountLogLines("Unable spawn" + program + " : "), causes + 1);
            EXPECT_EQ(CountLogLines(cause), causeLines + 1);
        }
        auto* box = dynamic_cast<TOkForm*>(Application->GetModalForm());
        if (!c.box) {
            EXPECT_EQ(box, nullptr);
            continue;
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->MessageCaption, GetI18NString(iAuthError));
        ASSERT_NE(box->HtmlTextLabel, nullptr);
        EXPECT_EQ(U8(box->HtmlTextLabel->GetDisplayText()), c.box);
        box->Close(2);
        Application->ProcessPendingMessages(0, 0);
    }
}

// The "Login error" box is modal and stands over the last form locked to
// the main window (here an earlier message the user has not answered).
TEST_F(CloudGameClientTest, TheLoginErrorBoxIsModalOverTheMainWindowsLastLockedForm)
{
    app_->SetMainForm(form_);
    TOkForm* earlier = ShowOkForm(u"Earlier", u"earlier", UnicodeString(), nullptr, form_, true);
    ASSERT_EQ(TForm::GetLastLockForm(form_), earlier);
    PageStarts("cloud-empty");
    WaitForAnswer();
    auto* box = dynamic_cast<TOkForm*>(Application->GetModalForm());
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box, earlier);
    EXPECT_EQ(box->MessageCaption, GetI18NString(iAuthError));
    EXPECT_EQ(box->ParentForm, earlier);
    box->Close(2);
    earlier->Close(2);
    Application->ProcessPendingMessages(0, 0);
    EXPECT_EQ(Application->GetModalForm(), nullptr);
    app_->SetMainForm(nullptr);
}

// Cloud game id 0 names no game: the page hears code 6 at once and no
// cloud login goes to the platform.
TEST_F(CloudGameClientTest, CloudGameIdZeroIsRefusedWithoutAPlatformCall)
{
    PageStarts("cloudcmd:--run-ms 0", "wm", "0");
    EXPECT_FALSE(tolva_->AnyMethodInCall(true));
    EXPECT_EQ(cloud_->CloudGameId(), 0u);
    EXPECT_EQ(cloud_->PageEvent(), nullptr);
    EXPECT_EQ(CountLogLines("Unable start auth cloud game 0"), 1);
    WaitForEnd();
    for (int i = 0; i < 5; ++i)
        Turn();
    EXPECT_EQ(FinishScripts(),
              std::vector<std::string>{AnswerScript("{ \"code\": 6, \"work_mode\": \"wm\" }")});
    const std::vector<TRecordedStatEvent> events = FinishEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Tags[0], 6u);
    EXPECT_EQ(CountLogLines("Game mismatch"), 0);
    EXPECT_EQ(cloud_->Process(), nullptr);
    EXPECT_EQ(Application->GetModalForm(), nullptr);
}

TEST_F(CloudGameClientTest, OneSessionAtATime)
{
    // An answer while idle starts nothing.
    TReasonData reason;
    tolva_->OnCloudGameLogin(0, 0, 0, u"--run-ms 0", reason);
    EXPECT_EQ(CountLogLines("Game mismatch 0 vs 0"), 1);
    EXPECT_EQ(cloud_->Process(), nullptr);

    PageStarts("cloudcmd:--run-ms 60000");
    // Requested: the login answer has not come yet.
    PageStarts("cloudcmd:--run-ms 0", "other", "7");
    EXPECT_EQ(CountLogLines("Already started 7 vs 5"), 1);
    tolva_->AuthState->SessionToken = "cloudcmd:--run-ms 60000";
    WaitForAnswer();
    ASSERT_NE(cloud_->Process(), nullptr);
    // Running.
    PageStarts("cloudcmd:--run-ms 0", "other", "7");
    EXPECT_EQ(CountLogLines("Already started 7 vs 5"), 2);

    tolva_->OnCloudGameLogin(0, 0, 9, u"--run-ms 0", reason);
    EXPECT_EQ(CountLogLines("Game mismatch 9 vs 5"), 1);
    tolva_->OnCloudGameLogin(0, 0, 5, u"--run-ms 0", reason);
    EXPECT_EQ(CountLogLines("Process already launched"), 1);
    EXPECT_EQ(cloud_->CloudGameId(), 5u);

    // The first session goes on until its program ends; only its page
    // gets an answer.
    ::kill(cloud_->Process()->Pid(), SIGKILL);
    WaitForEnd();
    EXPECT_EQ(FinishScripts(),
              std::vector<std::string>{AnswerScript("{ \"code\": 4, \"work_mode\": \"wm\" }")});
    ASSERT_EQ(FinishEvents().size(), 1u);
    EXPECT_EQ(FinishEvents()[0].Tags[1], static_cast<uint64_t>(SIGKILL));
}

TEST_F(CloudGameClientTest, WithoutAPageEventOrElementOnlyStatisticsHearOfTheEnd)
{
    // No page event: statistics still get the end, and the client is idle.
    tolva_->AuthState->SessionToken = "cloud-drop";
    EXPECT_TRUE(cloud_->StartCloudGame(11, false, false, 0, u"", u"", TGameId{}, nullptr));
    WaitForAnswer();
    ASSERT_EQ(FinishEvents().size(), 1u);
    EXPECT_EQ(FinishEvents()[0].Tags[0], 6u);
    EXPECT_EQ(cloud_->CloudGameId(), 0u);
    if (auto* box = dynamic_cast<TOkForm*>(Application->GetModalForm())) {
        box->Close(2);
        Application->ProcessPendingMessages(0, 0);
    }

    // The page's element is gone before the answer: it is dropped.
    PageStarts("cloudcmd:--run-ms 0");
    WaitForAnswer();
    element_->SetResourceLoader(rlkPrimary, nullptr);
    loader_ = nullptr;
    Free(element_);
    element_ = nullptr;
    form_->Element = nullptr;
    WaitForEnd();
    app_->ProcessThreadEvents();
    EXPECT_EQ(FinishEvents().size(), 2u);
    EXPECT_TRUE(FinishScripts().empty());
}
