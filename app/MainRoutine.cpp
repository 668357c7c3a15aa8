// The launcher's main routine.
#include "app/MainRoutine.h"

#include "app/AppUtil.h"
#include "app/ChromeUtil.h"
#include "app/MainForm.h"
#include "app/MainInterComUtil.h"
#include "app/SelectForms.h"
#include "app/WebForms.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/io/SystemCalls.h"
#include "base/system/CommandLine.h"
#include "base/system/CpuInfo.h"
#include "base/system/ProcessUtil.h"
#include "base/system/SystemInfo.h"
#include "base/text/FormatSettings.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/SyncObjs.h"
#include "browser/CEFUtil.h"
#include "games/GameAttributeTables.h"
#include "games/UpdateBinding.h"
#include "games/UpdateUtil.h"
#include "net/curl/CurlAPI.h"
#include "net/curl/TransferHeap.h"
#include "services/Config.h"
#include "services/LaunchParams.h"
#include "texts/I18N.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/text/UIFormats.h"

#include <glib.h>

#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// Debug flag 9: the first-start step runs on every start.
constexpr int32_t kDebugRepeatFirstStart = 9;

const UnicodeString kClearCacheParam = u"-clearcache";

#ifdef QS_TEST_SEAMS
// The test build answers every message box itself when the environment
// variable QS_TEST_MESSAGE_BOXES is set: the box's caption and text go to
// the log and the answer is OK.
int32_t LogMessageBox(const UnicodeString& text, const UnicodeString& caption, int32_t, int32_t)
{
    LogMessage(GlobalLogger, caption + u": " + text, u"MessageBox");
    return mbrOk;
}

void InstallTestSeams()
{
    if (std::getenv("QS_TEST_MESSAGE_BOXES"))
        SetMessageBoxHandler(&LogMessageBox);
}

// The test build holds the copy that a restart starts back before its first
// log line, as a busy machine does, when the restarting copy has
// QS_TEST_RESTART_HOLD (ms) in its environment: the restart hands the value
// on as QS_TEST_START_HOLD, which the new copy waits out first thing.
constexpr char kRestartHoldVariable[] = "QS_TEST_RESTART_HOLD";
constexpr char kStartHoldVariable[] = "QS_TEST_START_HOLD";

void HoldStart()
{
    const char* text = std::getenv(kStartHoldVariable);
    if (text && *text && !IsCEFSubProcess())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(text, nullptr, 10)));
}

// The test build ends the copy that a restart starts by a signal first thing,
// as a copy that crashes at once does, when the restarting copy has
// QS_TEST_RESTART_SIGNAL (the signal's number) in its environment: the
// restart hands the number on as QS_TEST_START_SIGNAL, and the restarting
// copy ends only once the new one has ended, as one still ending would.
constexpr char kRestartSignalVariable[] = "QS_TEST_RESTART_SIGNAL";
constexpr char kStartSignalVariable[] = "QS_TEST_START_SIGNAL";
// How long the restarting copy waits for the new copy's end (ms).
constexpr int kRestartSignalWait = 30000;

void SignalAtStart()
{
    const char* text = std::getenv(kStartSignalVariable);
    if (text && *text && !IsCEFSubProcess())
        ::raise(static_cast<int>(std::strtol(text, nullptr, 10)));
}

// Waits until the process has ended (or kRestartSignalWait has passed).
void WaitForEndOf(GPid pid)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return;
    pollfd ended{fd, POLLIN, 0};
    RetryIfInterrupted([&] { return ::poll(&ended, 1, kRestartSignalWait); });
    ::close(fd);
}
#endif

// The start-up's own profile: with debug lines on (debug flag 1), every
// step up to the main loop logs its wall and processor time, and both since
// the process started ("Startup: libraries 12.3 ms (CPU 11.9 ms), at 140.2
// ms (CPU 120.5 ms)"). The processor time counts from the exec, so the first
// step also holds the dynamic linker's work.
class TStartupClock
{
public:
    TStartupClock()
        : wall_(Read(CLOCK_MONOTONIC)), cpu_(Read(CLOCK_PROCESS_CPUTIME_ID)),
          startWall_(wall_ - SinceProcessStart())
    {
    }

    // Logs the time since the last step (the first step also logs the time
    // from the process start to the main routine).
    void Step(std::u16string_view name)
    {
        const int64_t wall = Read(CLOCK_MONOTONIC);
        const int64_t cpu = Read(CLOCK_PROCESS_CPUTIME_ID);
        if (first_) {
            first_ = false;
            Log(u"exec to main", startWall_, 0, wall_, cpu_);
        }
        Log(name, wall_, cpu_, wall, cpu);
        wall_ = wall;
        cpu_ = cpu;
    }

private:
    void Log(std::u16string_view name, int64_t wallFrom, int64_t cpuFrom, int64_t wall, int64_t cpu) const
    {
        if (TBaseDebug* logger = GlobalLogger.load(); logger && logger->Debug())
            LogDebug(logger,
                     UnicodeString(name) + u" " + Ms(wall - wallFrom) + u" ms (CPU " + Ms(cpu - cpuFrom) +
                         u" ms), at " + Ms(wall - startWall_) + u" ms (CPU " + Ms(cpu) + u" ms)",
                     u"Startup:");
    }

    // Microseconds of the clock.
    static int64_t Read(clockid_t clock)
    {
        timespec ts{};
        ::clock_gettime(clock, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    // Microseconds from the process start (the start time of /proc/self/stat
    // in clock ticks since boot) to now; 0 when unknown.
    static int64_t SinceProcessStart()
    {
        std::ifstream file("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The fields after the name in parentheses, from the state on; the
        // start time is the 20th of them.
        size_t at = text.rfind(')');
        for (int field = 0; field < 20 && at != std::string::npos; ++field)
            at = text.find(' ', at + 1);
        const long ticks = ::sysconf(_SC_CLK_TCK);
        if (at == std::string::npos || ticks <= 0)
            return 0;
        int64_t start = 0;
        for (size_t i = at + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            start = start * 10 + (text[i] - '0');
        const int64_t since = Read(CLOCK_BOOTTIME) - start * 1000000 / ticks;
        return since > 0 ? since : 0;
    }
    // Milliseconds with one decimal.
    static UnicodeString Ms(int64_t microseconds)
    {
        const int64_t tenths = std::max<int64_t>(microseconds, 0) / 100;
        return IntToStr(static_cast<int32_t>(tenths / 10)) + u"." +
               IntToStr(static_cast<int32_t>(tenths % 10));
    }

    int64_t wall_;
    int64_t cpu_;
    int64_t startWall_;
    bool first_ = true;
};

// The clock of this run of the main routine; nil outside it.
TStartupClock* StartupClock = nullptr;

void StartupStep(std::u16string_view name)
{
    if (StartupClock)
        StartupClock->Step(name);
}

// Step 3, 16 and 20.1: the floating-point unit back to its standard state.
void ResetFPU()
{
    (void)ResetFPUAndDescribe();
}

bool BindLibraries()
{
    if (!LoadCurlLibrary(u"libcurl.so.4", false)) {
        ShowStartupError(u"curl");
        return false;
    }
    CurlGlobalInit();
    SetTransferHeapThresholds();
    if (!LoadUpdateLibrary(GetExeDir(), true)) {
        ShowStartupError(u"libmendra.so");
        return false;
    }
    if (!LoadCanvoraLibrary(GetExeDir(), true)) {
        ShowStartupError(u"libcanvora.so");
        return false;
    }
    StartupStep(u"libraries");
    return true;
}

void InitTables()
{
    InitImageFormats();
    CreateFontsLibrary();
    InitGameAttributeTables();
    SetCurrentThreadName("Main thread");
    TFormatSettings settings = GetDefaultFormatSettings();
    settings.ShortDateFormat = u"dd.MM.yy";
    settings.DateSeparator = u'.';
    SetDefaultFormatSettings(settings);
    InitDateFormats();
    StartupStep(u"tables");
}

// Step 12: True when a running copy took the pending command.
bool HandedOverAtStart()
{
    if (PendingProtocolCommand.empty())
        return false;
    TOwned<TNamedMutex> mutex = New<TNamedMutex>(UnicodeString(kInstanceMutexName), false);
    return mutex->IsLocked() && HandOverCommand();
}

void LogStartLines()
{
    LogMessage(GlobalLogger, StartLine());
    LogMessage(GlobalLogger, TConfig::GetCommandLineText());
    ResetFPU();
    LogMessage(GlobalLogger, u"curl: " + Utf8ToStr(Curl::curl_version ? Curl::curl_version() : ""));
}

void CheckFirstStart()
{
    TMainSection* main = GlobalConfig->Main();
    if (!main->GetMountedVolumesChecked() || GlobalConfig->IsDebugFlag(kDebugRepeatFirstStart))
        main->SetMountedVolumesChecked(true);
}

// Steps 16 to 20.6, with the application object holding the lock; False
// when the browser could not start.
bool RunWithApplication(TMainApplication* application)
{
    // A second copy's command is taken from now on, while the launcher
    // starts; it runs once the main window exists.
    application->CreateInterComServer();
    LogStartLines();
    CheckFirstStart();
    SetFormSkins();
    StartupStep(u"start lines");
    if (application->CheckSelfUpdate())
        return true;
    StartupStep(u"self-update check");
    ResetFPU();
    if (ClearCacheRequested)
        ClearQWCache();
    if (!InitChrome()) {
        ShowMessageBox(u"Unable to init chrome", u"Chrome", mbError, mbButtonsOk);
        return false;
    }
    StartupStep(u"browser");
    application->CreateServices();
    StartupStep(u"services");
    TMainForm* form =
        New<TMainForm>(GlobalConfig->IsLinuxLook() ? siMainFormLinux : siMainForm, nullptr).release();
    application->SetMainForm(form);
    StartupStep(u"main window");
    // The login window comes first; the login controller shows the main
    // window once the user is signed in.
    application->Run();
    return true;
}

// Steps 13 to 20: the application object's life; False when the browser
// could not start or a command of the command line reached no running copy.
bool RunApplication()
{
    TMainApplication* application = CreateApplication<TMainApplication>();
    StartupStep(u"application object");
    const TMainApplication::TInstanceLock lock = application->AcquireInstanceMutex();
    StartupStep(u"instance lock");
    if (lock != TMainApplication::ilAcquired && lock != TMainApplication::ilUnlocked) {
        FinalizeApplication();
        return lock == TMainApplication::ilHandedOver || PendingProtocolCommand.empty();
    }

    bool started = false;
    try {
        started = RunWithApplication(application);
    } catch (...) {
        PassOnCommandsOfAnUnstartedRun(application);
        FinalizeApplication();
        throw;
    }
    PassOnCommandsOfAnUnstartedRun(application);
    FinalizeApplication();
    return started;
}

// Steps 5 to 20 of a launcher process; False when it could not start (a
// library that cannot be bound, the browser) or an Exception ended it.
bool RunLauncher()
{
    if (!BindLibraries())
        return false;
    InitTables();
    try {
        ParseCommandLine();
        if (HandedOverAtStart())
            return true;
        StartupStep(u"command line");
        return RunApplication();
    } catch (const Exception& e) {
        LogException(GlobalLogger, &e);
        return false;
    }
}

// Step 1. A configuration that cannot be read (a preinstall file that
// cannot be opened, for one) ends the process: its reason goes to the log,
// or to standard error when even the log could not start.
bool StartConfigAndLog()
{
    try {
        CreateConfigAndLog();
        return true;
    } catch (const Exception& e) {
        if (GlobalLogger) {
            LogException(GlobalLogger, &e);
            LogMessage(GlobalLogger, u"Finish PID=" + IntToStr(CurrentProcessId()));
        } else {
            std::fputs(("QuarrowShowcase: " + e.Message() + "\n").c_str(), stderr);
        }
    }
    FreeConfigAndLog();
    return false;
}

} // namespace

void PassOnCommandsOfAnUnstartedRun(TMainApplication* application)
{
    if (application->RunState() != TApplication::rsCreated)
        return;
    // It runs while an exception may be on its way out: one of its own is
    // logged and goes no further.
    try {
        application->PassOnHandedOverCommands();
    } catch (const Exception& e) {
        LogException(GlobalLogger, &e);
    } catch (...) {
        LogError(GlobalLogger, u"Handed-over commands not passed on");
    }
}

void SetFormSkins()
{
    if (!GlobalConfig->IsLinuxLook())
        return;
    // The web forms and the selection forms take siSimpleFormLinux too.
    WebFormSkinId = siSimpleFormLinux;
    TAbstractSelectForm::FormSkinId = siSimpleFormLinux;
    UpdateFormSkinId = siSimpleFormLinux;
    UpdateFormCaption = GetI18NString(iAppTitle) + u" - " + GetI18NString(iUpdating);
}

int RunMainApplication()
{
#ifdef QS_TEST_SEAMS
    SignalAtStart();
    HoldStart();
#endif
    TStartupClock clock;
    StartupClock = &clock;
    if (!StartConfigAndLog()) {
        StartupClock = nullptr;
        return 1;
    }
    StartupStep(u"configuration and log");
    PendingRestart = TRestartState();
#ifdef QS_TEST_SEAMS
    InstallTestSeams();
#endif
    ResetFPU();
    int exitStatus = 0;
    if (IsCEFSubProcess())
        exitStatus = RunChromeSubProcess();
    else if (!RunLauncher())
        exitStatus = 1;
    StartupClock = nullptr;
    if (PendingRestart.Requested)
        LogMessage(GlobalLogger, RestartLine(PendingRestart, OwnParams()));
    LogMessage(GlobalLogger, u"Finish PID=" + IntToStr(CurrentProcessId()));
    FreeConfigAndLog();
    if (SelfRestart() == rrFailed)
        exitStatus = 1;
    return exitStatus;
}

// ---------------------------------------------------------------------------

void ParseCommandLine()
{
    ParseCommandLine(OwnParams());
}

void ParseCommandLine(const std::vector<UnicodeString>& params)
{
    const TProtocolDescDynArray& protocols = GlobalConfig ? GlobalConfig->Protocols() : LauncherProtocols();
    PendingProtocolCommand.clear();
    PendingProtocolCommandSource = csCommandLine;
    // The marker is no secret: a user who types it before a link gets the
    // source Interprocess for that command, which any local program already
    // gets by handing the command over to a running copy; it grants nothing
    // a command line could not reach anyway.
    bool passedOn = false;
    for (const UnicodeString& param : params) {
        UnicodeString rest;
        if (SplitProtocolLink(protocols, param, rest)) {
            PendingProtocolCommand = param;
            PendingProtocolCommandSource = passedOn ? csInterprocess : csCommandLine;
        }
        if (param == kClearCacheParam)
            ClearCacheRequested = true;
        passedOn = param == kPassedOnParam;
    }
}

void ShowStartupError(const UnicodeString& component)
{
    ShowMessageBox(FormatI18NString(iDllLoadError, {component}), GetI18NString(iAppTitle), mbError,
                   mbButtonsOk);
}

UnicodeString StartLine()
{
    return u"Start PID=" + IntToStr(CurrentProcessId()) + u" BuildId=" + IntToStr(kBuildId) + u" Revision=" +
           IntToStr(kRevisionId) + u" Path=" + UnicodeString(kSourcePath) + u" OS=" + GetOSInfo() + u" CPU=" +
           Utf8ToStr(GetCPUBrandString()) + u" " + GetCPUMicroarchitectureName() + u"," +
           GetCPUFeatureNames();
}

// ---------------------------------------------------------------------------

std::vector<UnicodeString> OwnParams()
{
    std::vector<UnicodeString> params;
    for (int i = 1; i <= AppParamCount(); ++i)
        params.push_back(AppParamStr(i));
    return params;
}

bool CarriesSignInCode(const UnicodeString& text)
{
    return LaunchLinkLogText(text) != text;
}

bool CanPassOnToRestart(const UnicodeString& text)
{
    const TProtocolDescDynArray& protocols = GlobalConfig ? GlobalConfig->Protocols() : LauncherProtocols();
    UnicodeString rest;
    TLaunchParams params;
    return SplitProtocolLink(protocols, text, rest) && params.Parse(text) && params.Command != lcAuthCode &&
           !CarriesSignInCode(text);
}

std::vector<UnicodeString> RestartArguments(const TRestartState& state, const std::vector<UnicodeString>& own)
{
    std::vector<UnicodeString> arguments;
    if (!state.WithoutOwnParams)
        std::copy_if(own.begin(), own.end(), std::back_inserter(arguments),
                     [](const UnicodeString& param) { return !CarriesSignInCode(param); });
    for (const RawByteString& piece : SplitExecArguments(StrToUtf8(state.Params)))
        arguments.push_back(Utf8ToStr(piece));
    if (CanPassOnToRestart(state.Command)) {
        arguments.push_back(UnicodeString(kPassedOnParam));
        arguments.push_back(state.Command);
    }
    return arguments;
}

UnicodeString RestartProgram(const TRestartState& state)
{
    return state.FileName.empty() ? GetExeFileName() : state.FileName;
}

UnicodeString RestartLine(const TRestartState& state, const std::vector<UnicodeString>& own)
{
    UnicodeString parameters;
    for (const UnicodeString& argument : RestartArguments(state, own))
        parameters += (parameters.empty() ? u"" : u" ") + QuoteParamIfNeeded(LaunchLinkLogText(argument));
    return u"Restart: " + RestartProgram(state) +
           (parameters.empty() ? UnicodeString(u", no parameters") : u", parameters: " + parameters);
}

bool StartRestart(const TRestartState& state, const std::vector<UnicodeString>& own, RawByteString* reason)
{
    std::vector<RawByteString> texts;
    texts.push_back(StrToUtf8(RestartProgram(state)));
    for (const UnicodeString& argument : RestartArguments(state, own))
        texts.push_back(StrToUtf8(argument));
    std::vector<gchar*> argv;
    for (RawByteString& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // The new process gets this one's environment.
    gchar** environment = nullptr;
#ifdef QS_TEST_SEAMS
    if (const char* hold = std::getenv(kRestartHoldVariable))
        environment = g_environ_setenv(g_get_environ(), kStartHoldVariable, hold, TRUE);
    const char* signal = std::getenv(kRestartSignalVariable);
    if (signal)
        environment =
            g_environ_setenv(environment ? environment : g_get_environ(), kStartSignalVariable, signal, TRUE);
#endif
    // Without G_SPAWN_DO_NOT_REAP_CHILD the new process does not stay this
    // one's child (it is started by a child that ends at once, so it goes
    // to the nearest subreaper, else to init); descriptors other than the
    // standard ones are closed in it.
    GError* error = nullptr;
    GPid pid = 0;
    const gboolean started =
        g_spawn_async(nullptr, argv.data(), environment, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, &error);
    g_strfreev(environment);
    if (error) {
        if (reason)
            *reason = error->message;
        g_error_free(error);
    }
#ifdef QS_TEST_SEAMS
    if (started && signal)
        WaitForEndOf(pid);
#endif
    return started != FALSE;
}

TRestartResult SelfRestart()
{
    if (!PendingRestart.Requested)
        return rrNotRequested;
    RawByteString reason = "it failed";
    try {
        if (StartRestart(PendingRestart, OwnParams(), &reason))
            return rrStarted;
    } catch (const Exception& e) {
        reason = e.Message();
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    // The log is closed by now: the reason goes to standard error.
    const RawByteString line = "QuarrowShowcase: the restart of " +
                               StrToUtf8(RestartProgram(PendingRestart)) +
                               " could not be started: " + reason + "\n";
    (void)WriteAllToHandle(STDERR_FILENO, line.data(), line.size());
    return rrFailed;
}
