// Starting and ending the browser library against the stand-in: the
// application object's switches, the settings handed over, the shutdown
// passes and the look at the library's log for a damaged cache.
#include "CEFTestSupport.h"
#include "TestSupport.h"

#include "base/system/CommandLine.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFStartup.h"
#include "browser/CEFWrappers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// The switches of a command line, "name" or "name=value", in order.
std::vector<std::string> Switches(const TIntf<ICefCommandLine>& line)
{
    // For "qs --a=1 --b" the first " --" is at 2 and the next at 8, so three characters from 5
    // give "a=1"; the last switch runs to the end of the text. A value must not contain " --"
    // itself, or it would be split.
    std::vector<std::string> result;
    const std::string text = StrToUtf8(line->GetCommandLineString());
    size_t at = text.find(" --");
    while (at != std::string::npos) {
        const size_t next = text.find(" --", at + 3);
        result.push_back(text.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3));
        at = next;
    }
    return result;
}

class CEFAppSwitchesTest : public TCefLoadedTest
{
protected:
    // The switches the application object adds to a line that starts with
    // the given ones.
    std::vector<std::string> Processed(const TAppParams& params,
                                       const std::vector<std::pair<UnicodeString, UnicodeString>>& given = {})
    {
        // The line is the library's own object, so the tests see its rule of one value per switch
        // and its order. Initialisation is not needed, only a loaded library.
        TIntf<ICefCommandLine> line = TCefCommandLineRef::UnWrap(cef_command_line_create());
        EXPECT_TRUE(line);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded above and the empty result keeps the null line from being used.
        if (!line)
            return {};
        line->SetProgram(u"qs");
        // The given switches go in before the callback runs, as if the user had typed them, so the
        // application object finds them already present.
        for (const auto& [name, value] : given)
            line->AppendSwitchWithValue(name, value);
        TIntf<ICefApp> app(NewIntf<TCefAppImp>(params));
        // The callback is called directly, which tests the switches without starting the library.
        app->OnBeforeCommandLineProcessing(u"renderer", line);
        return Switches(line);
    }
    static TAppParams Defaults()
    {
        TAppParams params;
        InitAppParams(params);
        return params;
    }
};

// The order counts, because the tests compare whole vectors. The adjacent string pieces of
// "disable-features" join into one entry, which makes eleven entries in total.
const std::vector<std::string> kDefaultSwitches = {
    "disable-threaded-scrolling=1",
    "disable-site-isolation-trials",
    "override-plugin-power-saver-for-testing=never",
    "allow-outdated-plugins",
    "enable-features=TextureLayerSkipWaitForActivation",
    "enable-blink-features=CSSPseudoDir",
    "disable-features=WebRtcHideLocalIpsWithMdns,MediaRouter,MediaFoundationVideoCapture,"
    "TouchpadAndWheelScrollLatching,AsyncWheelEvents,SameSiteByDefaultCookies",
    "disable-blink-features=RootLayerScrolling",
    "enable-media-stream",
    "gtk-version=3",
    "disable-component-update",
};

} // namespace

TEST_F(CEFAppSwitchesTest, DefaultsGiveTheDefaultListInOrder)
{
    EXPECT_EQ(Processed(Defaults()), kDefaultSwitches);
}

TEST_F(CEFAppSwitchesTest, GivenSwitchesWinExceptForLists)
{
    const std::vector<std::string> switches =
        Processed(Defaults(), {{u"gtk-version", u"2"}, {u"enable-features", u"Given"}});
    // The list switch is appended regardless; the library's line keeps one
    // value per switch, so the appended value takes the given one's place.
    std::vector<std::string> expected = {"gtk-version=2",
                                         "enable-features=TextureLayerSkipWaitForActivation"};
    // The given switches stand first in the order they were given, and replacing the value of
    // "enable-features" does not move it. The other nine defaults follow in their usual order.
    for (const std::string& s : kDefaultSwitches)
        if (s != "gtk-version=3" && s != expected[1])
            expected.push_back(s);
    EXPECT_EQ(switches, expected);
}

TEST_F(CEFAppSwitchesTest, ChoicesAddTheirSwitches)
{
    // A row names a change to the default parameters and the switches that then appear or vanish
    // compared with the default list. A changed value is listed as one removal and one addition,
    // since entries are compared as whole "name=value" texts.
    struct Case
    {
        const char* what;
        void (*change)(TAppParams&);
        std::vector<std::string> added;
        std::vector<std::string> removed;
    };
    const Case cases[] = {
        {"component update 1",
         [](TAppParams& p) { p.ComponentUpdate = 1; },
         {},
         {"disable-component-update"}},
        {"component update 2",
         [](TAppParams& p) { p.ComponentUpdate = 2; },
         {"component-updater=fast-update"},
         {"disable-component-update"}},
        {"flash path without version", [](TAppParams& p) { p.FlashPath = u"/f/libflash.so"; }, {}, {}},
        {"flash path and version",
         [](TAppParams& p) {
             p.FlashPath = u"/f/libflash.so";
             p.FlashVersion = u"32.0";
         },
         {"ppapi-flash-path=/f/libflash.so", "ppapi-flash-version=32.0"},
         {}},
        {"renderer limit",
         [](TAppParams& p) { p.RendererProcessLimit = 3; },
         {"renderer-process-limit=3"},
         {}},
        {"one feature each",
         [](TAppParams& p) {
             p.EnableFeatures = {u"A"};
             // An empty list drops the "disable-features" switch altogether instead of passing it
             // without a value.
             p.DisableFeatures.clear();
         },
         {"enable-features=A"},
         {"enable-features=TextureLayerSkipWaitForActivation",
          "disable-features=WebRtcHideLocalIpsWithMdns,MediaRouter,MediaFoundationVideoCapture,"
          "TouchpadAndWheelScrollLatching,AsyncWheelEvents,SameSiteByDefaultCookies"}},
        {"every flag",
         [](TAppParams& p) {
             p.FakeMediaDevice = p.FakeMediaUI = p.IgnoreCertificateErrors = p.DisableGpuInfoCollection =
                 true;
             p.DisableGpu = p.DisableGpuCompositing = p.DisableSmoothScrolling = true;
             p.AutoplayWithoutGesture = p.DisablePluginsDiscovery = true;
             p.ProxyPacUrl = u"http://127.0.0.1/p.pac";
         },
         {"use-fake-device-for-media-stream", "use-fake-ui-for-media-stream", "ignore-certificate-errors",
          "disable-gpu-process-for-dx12-vulkan-info-collection", "disable-gpu", "disable-gpu-compositing",
          "disable-smooth-scrolling", "autoplay-policy=no-user-gesture-required", "disable-plugins-discovery",
          "proxy-pac-url=http://127.0.0.1/p.pac"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAppParams params = Defaults();
        c.change(params);
        const std::vector<std::string> switches = Processed(params);
        for (const std::string& s : c.added)
            EXPECT_NE(std::find(switches.begin(), switches.end(), s), switches.end()) << s;
        for (const std::string& s : c.removed)
            EXPECT_EQ(std::find(switches.begin(), switches.end(), s), switches.end()) << s;
        // The size check catches switches that the row does not mention. For "one feature each" it
        // is 11 + 1 - 2 = 10; for a flash path without a version it stays 11, so neither flash
        // switch may appear.
        EXPECT_EQ(switches.size(), kDefaultSwitches.size() + c.added.size() - c.removed.size());
        // Component update 1 differs from 2 here: it removes the disabling switch but must not add
        // "component-updater" in any form.
        if (c.added.empty()) {
            for (const std::string& s : switches)
                EXPECT_EQ(s.find("component-updater"), std::string::npos);
        }
    }
}

// ---------------------------------------------------------------------------

namespace {

int g_sleeps = 0;
// Takes the place of the wait between shutdown passes. It checks the length asked for and returns
// at once, so a test can go through hundreds of passes without delay.
void CountSleep(uint32_t ms)
{
    EXPECT_EQ(ms, 20u);
    ++g_sleeps;
}

TLibHandle g_handle = nullptr;
bool g_failInitialize = false;
void OnLoaded(TLibHandle handle)
{
    g_handle = handle;
    reinterpret_cast<void (*)(int)>(GetLibProc(handle, "cefstub_set_fail_initialize"))(g_failInitialize ? 1
                                                                                                        : 0);
}

class CEFStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        g_handle = nullptr;
        g_failInitialize = false;
        g_sleeps = 0;
        savedSleep_ = CEFShutdownSleep;
        CEFShutdownSleep = CountSleep;
    }
    void TearDown() override
    {
        // The wait found in SetUp is put back first, so passes made by the shutdown below are not
        // counted.
        CEFShutdownSleep = savedSleep_;
        if (CefLoaded())
            ShutdownCEF();
        // ShutdownCEF leaves the library mapped, as the program does; the
        // tests unmap it so that the next one starts afresh.
        if (g_handle && !CefLoaded()) {
            // Unbinding comes before unloading, so that no entry point is left bound to code that
            // is no longer mapped.
            UnbindCEFAPI();
            UnloadSharedLibrary(g_handle);
        }
        log_.reset();
    }

    static TAppParams Params(void* sandbox = nullptr)
    {
        TAppParams params;
        InitAppParams(params);
        params.ChromePath = Utf8ToStr(std::filesystem::path(kCefStandIn).parent_path().string());
        params.OnLibraryLoaded = OnLoaded;
        params.SandboxInfo = sandbox;
        return params;
    }
    static bool Start(const TAppParams& params)
    {
        // The placeholders in the two agent texts are filled in from the library's version: the
        // product text arrives as "Chrome/109.5414 ", with its trailing space kept.
        return InitializeCEF(params, u"/tmp/qs-cache", u"/tmp/qs-user", u"Mozilla Chrome/%CEF_VERSION_MAJOR%",
                             u"Chrome/%CHROME_VERSION_MAJOR%.%CHROME_VERSION_BUILD% ", u"de-DE", 2,
                             u"/tmp/qs-cef.log", 0);
    }
    static std::string InitializeRecord()
    {
        auto log =
            reinterpret_cast<size_t (*)(char*, size_t)>(GetLibProc(g_handle, "cefstub_event_log_json"));
        // The first call, without a buffer, only asks for the length. The second one gets one byte
        // more for the terminator, which lands on the string's own closing null.
        std::string json(log(nullptr, 0), '\0');
        log(json.data(), json.size() + 1);
        const size_t at = json.find("{\"event\":\"initialize\"");
        // The text is cut at the first closing brace after "settings". The brace is left out,
        // which does not matter because callers only search for single fields.
        return at == std::string::npos ? std::string()
                                       : json.substr(at, json.find('}', json.find("settings", at)) - at);
    }

    TOwned<TCapturingLog> log_;
    void (*savedSleep_)(uint32_t) = nullptr;
};

} // namespace

TEST_F(CEFStartupTest, SettingsReachTheLibrary)
{
    // Only the address is used: a pointer that is not null turns "no_sandbox" from 1 to 0.
    int sandbox = 0;
    for (void* info : {static_cast<void*>(nullptr), static_cast<void*>(&sandbox)}) {
        SCOPED_TRACE(info ? "sandbox" : "no sandbox");
        ASSERT_TRUE(Start(Params(info)));
        const std::string record = InitializeRecord();
        const std::string folder = std::filesystem::path(kCefStandIn).parent_path().string();
        for (const std::string& part :
             {std::string("\"no_sandbox\":") + (info ? "0" : "1"),
              std::string("\"windowless_rendering_enabled\":1"),
              std::string("\"multi_threaded_message_loop\":0"),
              std::string("\"cache_path\":\"/tmp/qs-cache\""),
              std::string("\"user_agent\":\"Mozilla Chrome/109\""),
              std::string("\"user_agent_product\":\"Chrome/109.5414 \""), std::string("\"locale\":\"de-DE\""),
              std::string("\"log_file\":\"/tmp/qs-cef.log\""), std::string("\"log_severity\":2"),
              "\"resources_dir_path\":\"" + folder + "\"", "\"locales_dir_path\":\"" + folder + "\""})
            EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
        ShutdownCEF();
        EXPECT_FALSE(CefLoaded());
        // With no client object alive the shutdown has nothing to wait for, so not a single pass
        // sleeps.
        EXPECT_EQ(g_sleeps, 0);
        UnbindCEFAPI();
        UnloadSharedLibrary(g_handle);
        // The library has to be gone before the second round starts it again. Clearing the handle
        // also keeps TearDown from unloading it twice.
        g_handle = nullptr;
    }
}

TEST_F(CEFStartupTest, RefusedInitializeUnloadsTheLibrary)
{
    g_failInitialize = true;
    EXPECT_FALSE(Start(Params()));
    EXPECT_FALSE(CefLoaded());
    // After a refusal the start itself unmaps the library, unlike an ordinary shutdown, which
    // leaves it mapped.
    EXPECT_FALSE(IsMapped(kCefStandIn));
    // The handle has been stale since the failed start, so TearDown must not see it.
    g_handle = nullptr;
}

TEST_F(CEFStartupTest, ShutdownWaitsAtMost250PassesForLiveClients)
{
    ASSERT_TRUE(Start(Params()));
    {
        // The client outlives the shutdown call inside this block, so the passes never see the
        // count of live clients fall. The shutdown gives up after 250 waits of 20 ms, which would
        // be five seconds in the program, and goes on.
        TIntf<TCefClientExOwn> client = NewIntf<TCefClientExOwn>();
        ShutdownCEF();
    }
    EXPECT_EQ(g_sleeps, 250);
    EXPECT_FALSE(CefLoaded());
    EXPECT_TRUE(IsMapped(kCefStandIn));
}

TEST_F(CEFStartupTest, NoSubProcessWithoutTypeSwitch)
{
    int32_t exitCode = 7;
    // This test program's own command line has no "--type" switch, so the call declines before it
    // loads the library.
    EXPECT_FALSE(RunCEFSubProcess(Params(), exitCode));
    EXPECT_FALSE(CefLoaded());
}

// ---------------------------------------------------------------------------

class CEFLogCacheErrorsTest : public TTempFolderTest
{
protected:
    CEFLogCacheErrorsTest() : TTempFolderTest("qs-cef-log") {}
};

TEST_F(CEFLogCacheErrorsTest, FindsMarkersInTheTailOnly)
{
    struct Case
    {
        const char* what;
        std::string content;
        // The number of bytes to read from the end of the file.
        int32_t count;
        bool found;
    };
    const std::string filler(64, 'x');
    // The filler is as long as the 64-byte tail. Text after it falls inside the tail, while in the
    // row that starts with the marker the last 64 of 82 bytes are pure filler and the marker is
    // out of reach.
    const Case cases[] = {
        {"save user data", filler + "[0101] Failed to save user data\n", 64, true},
        {"disk full", filler + "sql: database or disk is full, code 13\n", 64, true},
        {"move cache", filler + "Unable to move the cache: 5\n", 64, true},
        {"no file", filler + "[x] No file for 17\n", 64, true},
        {"straddling the tail start", "[x] No file for 17" + filler, 64, false},
        {"short file read whole", "Unable to move the cache", 4096, true},
        {"case matters", filler + "unable to move the cache", 64, false},
        {"nothing", filler, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRaw("cef.log", c.content);
        RawByteString tail;
        EXPECT_EQ(CEFLogHasCacheErrors(Name("cef.log"), tail, c.count), c.found);
        // A file shorter than the count is read whole: 24 bytes for "Unable to move the cache"
        // with a count of 4096.
        const size_t expected = std::min<size_t>(c.content.size(), static_cast<size_t>(c.count));
        // The tail is handed back whether or not a marker was found.
        EXPECT_EQ(tail, c.content.substr(c.content.size() - expected));
    }
    RawByteString tail;
    EXPECT_FALSE(CEFLogHasCacheErrors(Name("missing.log"), tail, 64));
}

// ---------------------------------------------------------------------------
// External message pump

namespace {

// Stands in for the launcher's browser-process handler: asks for loop work
// by raising the pending-work counter.
class TTestBrowserProcessHandler : public TCefBrowserProcessHandlerOwn
{
    QS_CLASS(TTestBrowserProcessHandler, TCefBrowserProcessHandlerOwn)

    void OnRegisterCustomPreferences(cef_preferences_type_t, const TIntf<ICefPreferenceRegistrar>&) override
    {
    }
    void OnContextInitialized() override { ++ContextInitialized; }
    void OnBeforeChildProcessLaunch(const TIntf<ICefCommandLine>&) override {}
    void OnScheduleMessagePumpWork(int64 delayMs) override
    {
        ++Requests;
        LastDelay = delayMs;
        // One request raises the counter by one, which lets the test compare the counter with
        // Requests.
        IncCEFPendingWork();
    }
    TIntf<ICefClient> GetDefaultClient() override { return nullptr; }

    std::atomic<int> ContextInitialized{0};
    std::atomic<int> Requests{0};
    // Starts at -1 so that a recorded delay of 0 can only come from a real request.
    std::atomic<int64> LastDelay{-1};
};

} // namespace

TEST_F(CEFStartupTest, ExternalPumpWorkIsCountedAndRun)
{
    TIntf<TTestBrowserProcessHandler> handler = NewIntf<TTestBrowserProcessHandler>();
    TAppParams params = Params();
    // In this mode the library does not run its own work. It asks the handler, and the program
    // runs the work when it next calls DoCEFMessageLoopWork.
    params.ExternalMessagePump = true;
    params.BrowserProcessHandler = handler;
    ASSERT_TRUE(Start(params));
    // The library queued its context-initialised call and asked for work.
    EXPECT_EQ(handler->ContextInitialized.load(), 0);
    ASSERT_GE(handler->Requests.load(), 1);
    EXPECT_EQ(handler->LastDelay.load(), 0);
    EXPECT_EQ(CEFPendingWork(), handler->Requests.load());
    // The queued call runs only here: the counter of pending work was at least 1 before, the
    // context-initialised count goes from 0 to 1, and the pending work falls back to 0.
    EXPECT_TRUE(DoCEFMessageLoopWork());
    EXPECT_EQ(handler->ContextInitialized.load(), 1);
    EXPECT_EQ(CEFPendingWork(), 0);
    // Shut down here, while the handler and the parameters are still alive. TearDown runs only
    // after the locals of the test body are gone.
    ShutdownCEF();
}

// ---------------------------------------------------------------------------
// Sub-process mode: this binary run again with "--type=renderer"

TEST(CEFSubProcessChild, DISABLED_Run)
{
    // The parent test names the report file in this variable. Without it the body stops here, so
    // running disabled tests by hand fails instead of leaving the process.
    const char* report = std::getenv("QS_CEF_CHILD_REPORT");
    ASSERT_NE(report, nullptr);
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    log->SetDebug(true);
    TAppParams params;
    InitAppParams(params);
    params.ChromePath = Utf8ToStr(std::filesystem::path(kCefStandIn).parent_path().string());
    // A call that leaves this value alone would end the process with status 255, which the parent
    // tells apart from the expected 0.
    int32_t exitCode = -1;
    const bool served = RunCEFSubProcess(params, exitCode);
    std::string text = std::string("served=") + (served ? "1" : "0") + "\n";
    for (const std::string& line : log->TextsAt(ltDebug))
        text += line + "\n";
    FILE* out = std::fopen(report, "w");
    ASSERT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    // The file is closed by hand because _Exit need not flush open streams, and the parent reads
    // the report afterwards.
    std::fclose(out);
    // The process ends with the library's answer, as the program's does.
    std::_Exit(exitCode);
}

class CEFSubProcessTest : public TTempFolderTest
{
protected:
    CEFSubProcessTest() : TTempFolderTest("qs-cef-sub") {}
};

TEST_F(CEFSubProcessTest, TypedRunServesTheLibraryAndExitsWithItsAnswer)
{
    // The child gets the parent's whole environment as well as the report path, so anything the
    // test program needs to start is still there.
    std::vector<std::string> env{"QS_CEF_CHILD_REPORT=" + Raw("report")};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    // The name filter picks the one disabled test. With the program name these are four arguments,
    // the "argc=4" looked for in the report, so the test framework's own flags still count.
    const pid_t pid = SpawnSelf({"browser_tests", "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=CEFSubProcessChild.DISABLED_Run", "--type=renderer"},
                                std::move(env));
    ASSERT_GT(pid, 0);
    // The wait comes before the report is read, since the child writes it just before it ends.
    EXPECT_EQ(WaitExitStatus(pid), 0);
    const std::string report = ReadRaw("report");
    EXPECT_EQ(report.substr(0, 9), "served=1\n");
    EXPECT_NE(report.find("CEF: InitMainArgs argc=4\n"), std::string::npos) << report;
    EXPECT_NE(report.find("CEF: CefExecuteProcess 0\n"), std::string::npos) << report;
}

// ---------------------------------------------------------------------------
// An empty library folder: "libcef.so" beside the program

// Exits 0 when the library beside the program was loaded, 1 when nothing
// was loaded and 2 when a library elsewhere was.
TEST(CEFProgramFolderChild, DISABLED_Load)
{
    TAppParams params;
    const bool loaded = LoadCEF(params);
    // This relies on the first argument holding the full path of the program, which is how
    // RunFromFolder starts it.
    const std::string beside =
        (std::filesystem::path(StrToUtf8(AppParamStr(0))).parent_path() / "libcef.so").string();
    // The mapping is looked up before FreeCEF, which may remove it.
    const bool fromBeside = loaded && IsMapped(beside);
    FreeCEF(true);
    std::_Exit(!loaded ? 1 : (fromBeside ? 0 : 2));
}

class CEFProgramFolderTest : public TTempFolderTest
{
protected:
    CEFProgramFolderTest() : TTempFolderTest("qs-cef-folder") {}

    // Runs this test program from the temporary folder (a hard link to it,
    // or a copy) and answers the child's exit status.
    int RunFromFolder()
    {
        const std::string program = Raw("browser_tests");
        std::error_code error;
        // The second run in the same test finds the program already in place and uses it again.
        if (!std::filesystem::exists(program)) {
            const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
            // A hard link avoids copying a large file but cannot cross file systems, for instance
            // when the temporary folder is on another one; the copy below covers that.
            std::filesystem::create_hard_link(self, program, error);
            if (error)
                std::filesystem::copy_file(self, program);
        }
        std::vector<std::string> args{program, "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=CEFProgramFolderChild.DISABLED_Load"};
        // The pointers lead into the strings of args, which must stay unchanged until the child
        // has started. The closing null marks the end of the array for posix_spawn.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // A failed start answers -1, which cannot be mistaken for the child's own answers 0, 1 and
        // 2.
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        return WaitExitStatus(pid);
    }
};

TEST_F(CEFProgramFolderTest, EmptyChromePathLoadsTheLibraryBesideTheProgram)
{
    // The run without the library has to come first. It shows that nothing is picked up from
    // elsewhere, so the 0 after the copy can only come from the file beside the program.
    EXPECT_EQ(RunFromFolder(), 1) << "no library beside the program";
    std::filesystem::copy_file(kCefStandIn, Raw("libcef.so"));
    EXPECT_EQ(RunFromFolder(), 0);
}
