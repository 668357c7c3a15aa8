// The launcher's browser set-up.
#include "app/ChromeUtil.h"

#include "base/containers/Lists.h"
#include "base/containers/StringLists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/system/ProcessUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFStartup.h"
#include "browser/CEFUtil.h"
#include "net/curl/EasyCurl.h"
#include "services/Config.h"
#include "services/TolvaConfig.h"
#include "ui/framework/app/DesktopServices.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace {

// The browser log's tail that is searched for cache errors (32 MiB).
constexpr int32_t kLogScanBytes = 33554432;
// ShutdownChrome: the library's loop work runs once and then at most this
// many more times while it reports work.
constexpr int32_t kShutdownExtraSteps = 100;
// Milliseconds before each step; 101 steps pause for at most 2020 ms in total.
constexpr uint32_t kShutdownStepPause = 20;
// [Chrome] CacheVersion of a cache that has been cleared once since this
// layout was introduced.
constexpr int32_t kCurrentCacheVersion = 1;
// The platform cookies copied into the ad store.
constexpr const char* kVidCookie = "VID";
constexpr const char* kVornLvidCookie = "vorn_lvid";
// The user-agent product: the library's version, then the downloader's.
constexpr const char16_t* kUserAgentProduct =
    u"Chrome/%CHROME_VERSION_MAJOR%.%CHROME_VERSION_MINOR%.%CHROME_VERSION_BUILD%.%CHROME_VERSION_PATCH% ";

// Set as the last step of StartLibrary and freed as the last step of ShutdownChrome;
// ChromeController only lends the pointer.
TOwned<TChromeController> g_controller;

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Throws instead of answering nil when there is no configuration, so the callers use the result
// unchecked.
TChromeSection* ChromeSection()
{
    if (!GlobalConfig)
        throw Exception("No configuration");
    return GlobalConfig->Chrome();
}

// The older cache location; removed at start unless it is the cache folder.
void RemoveOldCacheFolder()
{
    const UnicodeString old = TConfig::GetConfigDir() + u"Cache";
    if (!UnicodeDirectoryExists(old))
        return;
    // Trailing delimiters are stripped so that "Cache" and "Cache/" count as the same folder;
    // without this test the cache in use would be wiped at each start.
    if (UnicodeSameText(ExcludeTrailingPathDelimiter(old),
                        ExcludeTrailingPathDelimiter(TConfig::GetCacheDir())))
        return;
    DeleteFolderContents(old);
    UnicodeRemoveDir(old);
}

// The clean-up pass before the start; answers whether it ran.
bool CleanUpBeforeStart()
{
    TChromeSection* chrome = ChromeSection();
    // A refused cookie write in the last run: that run's log goes and the
    // cache is cleared, as the log line of the failure announced.
    const bool diskError = chrome->GetDiskError();
    // The flag is reset as soon as it is acted on, so one refused write clears the cache at one
    // start only.
    if (diskError) {
        UnicodeDeleteFile(GetChromeLogFile());
        chrome->SetDiskError(false);
    }
    // With the clean-up switched off, only a disk error still clears the cache. The answer is
    // False even then, so InitChrome does not wipe the user data if the start fails.
    if (!chrome->GetCleanup()) {
        if (diskError)
            ClearChromeData(false, true);
        return false;
    }
    // Any one of three reasons clears the cache: a refused cookie write, cache errors in the log's
    // tail, or another cache version. The user data stays in all cases.
    bool keepCache = !diskError;
    RawByteString tail;
    if (CEFLogHasCacheErrors(GetChromeLogFile(), tail, kLogScanBytes))
        keepCache = false;
    if (chrome->GetCacheVersion() != kCurrentCacheVersion)
        keepCache = false;
    ClearChromeData(keepCache, true);
    // Storing the version makes this reason count once: a stored 0 clears the cache and becomes 1,
    // and the next start finds them equal.
    if (chrome->GetCacheVersion() != kCurrentCacheVersion)
        chrome->SetCacheVersion(kCurrentCacheVersion);
    // Deleted only after the scan above has read it; left in place, the same old errors could
    // clear the cache again at the next start.
    UnicodeDeleteFile(GetChromeLogFile());
    return true;
}

// Runs inside InitChrome's try block, so an exception from any step here counts as a failed start.
bool StartLibrary(TAppParams& params)
{
    TChromeSection* chrome = ChromeSection();
    if (chrome->GetStartupDialog())
        ShowMessageBox(u"ProcessId: " + IntToStr(CurrentProcessId()) + u"\r\nPath: " +
                           GetChromeSubProcessDir(),
                       u"Chrome", mbInformation, mbButtonsOk);
    const UnicodeString userAgent = Utf8ToStr(GlobalConfig->GetDownloaderUserAgent(2));
    const UnicodeString product = kUserAgentProduct + Utf8ToStr(GlobalConfig->GetDownloaderUserAgent(1));
    if (!InitializeCEF(params, GetChromeCacheDir(), GetChromeUserDataDir(), userAgent, product,
                       GlobalConfig->GetDefaultLanguage(), GlobalConfig->GetChromeLogSeverity(),
                       GetChromeLogFile(), GlobalConfig->GetRemoteDebuggingPort()))
        return false;
    SetCurrentThreadName("Main thread");
    // The answer is ignored: cookies that could not be read do not fail the start. The controller
    // is made after this, so its pump and its cookie failure hook are not yet in place during
    // these reads.
    SyncAdCookies();
    g_controller = New<TChromeController>();
    return true;
}

} // namespace

void (*ChromeShutdownSleep)(uint32_t ms) = SleepMs;

UnicodeString GetChromeLogFile()
{
    return TConfig::GetConfigDir() + u"Chrome.log";
}

UnicodeString GetChromeCacheDir()
{
    return TConfig::GetCacheDir() + u"Chrome";
}

UnicodeString GetChromeUserDataDir()
{
    return TConfig::GetConfigDir() + u"ChromeUser";
}

UnicodeString GetChromeSubProcessDir()
{
    UnicodeString dir = GetExeDir();
    if (dir.empty() || dir.back() != u'/')
        dir += u'/';
    return dir + u"Chrome";
}

// ---------------------------------------------------------------------------

void TChromeController::AfterConstruction()
{
    TObject::AfterConstruction();
    OnSetCefCookieFailed = OnSetCookieError;
    // Must stay the same condition as in InitChrome, which asks the library for an external pump
    // in exactly this case.
    if (ChromeSection()->GetMultiThread() <= 0) {
        pump_ = New<TQWChromeExternalMessagePump>();
        ChromeExternalMessagePump.store(pump_.get());
    }
    controls_ = New<TList>();
}

void TChromeController::BeforeDestruction()
{
    controls_.reset();
    // Withdrawn before the pump is freed, so OnScheduleMessagePumpWork finds nil from here on and
    // counts pending work instead.
    ChromeExternalMessagePump.store(nullptr);
    pump_.reset();
    // A hook that someone else has installed meanwhile is left alone.
    if (OnSetCefCookieFailed == OnSetCookieError)
        OnSetCefCookieFailed = nullptr;
    TObject::BeforeDestruction();
}

void TChromeController::RegisterControl(TVisualElement* control)
{
    // A control registered twice is listed once, so ControlCount counts it once.
    if (controls_->IndexOf(control) < 0)
        controls_->Add(control);
}

void TChromeController::UnregisterControl(TVisualElement* control)
{
    controls_->Remove(control);
}

int32_t TChromeController::ControlCount() const
{
    return controls_->Count();
}

TChromeController* ChromeController()
{
    return g_controller.get();
}

bool TQWChromeExternalMessagePump::CanPump()
{
    return TChromeExternalMessagePump::CanPump() && !InCurlMultiPerform;
}

void TChromeBrowserProcessHandler::OnScheduleMessagePumpWork(int64 delayMs)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if the shared one
    // changes in between.
    if (TChromeExternalMessagePump* pump = ChromeExternalMessagePump.load())
        pump->InvokeOnMainContext(static_cast<int32_t>(delayMs));
    else
        IncCEFPendingWork();
}

// ---------------------------------------------------------------------------

void FillChromeAppParams(TAppParams& params)
{
    InitAppParams(params);
    params.ChromePath = GetChromeSubProcessDir();
    params.DisablePluginsDiscovery = true;
    params.DisableGpu = true;
    params.DisableGpuCompositing = true;
    params.DisableGpuInfoCollection = true;
}

int32_t RunChromeSubProcess()
{
    TAppParams params;
    FillChromeAppParams(params);
    int32_t exitCode = 0;
    RunCEFSubProcess(params, exitCode);
    return exitCode;
}

// The order matters: old folder, clean-up pass, parameters, library. The clean-up deletes the
// cache and log files that the library works with once started, so it has to be over before
// StartLibrary.
bool InitChrome()
{
    RemoveOldCacheFolder();
    bool cleanUpRan = CleanUpBeforeStart();
    TAppParams params;
    FillChromeAppParams(params);
    params.BrowserProcessHandler = NewIntf<TChromeBrowserProcessHandler>();
    if (ChromeSection()->GetMultiThread() > 0)
        params.MultiThreadedMessageLoop = true;
    else
        params.ExternalMessagePump = true;
    bool started = false;
    try {
        started = StartLibrary(params);
        if (started)
            cleanUpRan = false;
    } catch (const Exception& e) {
        LogException(GlobalLogger, &e);
    }
    if (started)
        return true;
    LogError(GlobalLogger, u"Unable to init chrome");
    // The pass before the start spared the user data; this wipe takes it along with the cache.
    // Without such a pass a failed start deletes nothing.
    if (cleanUpRan)
        ClearChromeData(false, false);
    return false;
}

void ShutdownChrome()
{
    // The loop may only be stepped on the library's UI thread. When the library runs its own loop,
    // the main thread is not that thread and the steps are skipped.
    if (CefLoaded() && g_controller && cef_currently_on && cef_currently_on(kCefUIThread)) {
        ChromeShutdownSleep(kShutdownStepPause);
        // The result of this first step is not looked at, so at least two steps run; the loop then
        // stops at the first one that reports no work.
        DoCEFMessageLoopWork();
        for (int32_t i = 0; i < kShutdownExtraSteps; ++i) {
            ChromeShutdownSleep(kShutdownStepPause);
            if (!DoCEFMessageLoopWork())
                break;
        }
    }
    ShutdownCEF();
    // Freed after the library has ended, so work scheduled during ShutdownCEF still finds the
    // pump.
    g_controller.reset();
}

void ClearChromeData(bool keepCache, bool keepUserData)
{
    if (!keepCache) {
        LogMessage(GlobalLogger, u"Clear chrome cache");
        DeleteFolderContents(GetChromeCacheDir());
    }
    if (!keepUserData) {
        LogMessage(GlobalLogger, u"Clear chrome user data");
        DeleteFolderContents(GetChromeUserDataDir());
    }
}

void DeleteFolderContents(const UnicodeString& folder)
{
    // Everything the enumeration lists gets deleted, so an empty path must not reach it.
    if (folder.empty())
        return;
    TOwned<TUnicodeStringList> entries = New<TUnicodeStringList>();
    EnumFolderEntries(folder, entries.get(), efFiles | efFolders | efRecursive | efNoFollowLinks);
    // A non-null pointer marks an entry as a folder. Files go in a first pass because a folder can
    // be removed only once it is empty; for the same reason the second pass needs "a/b" listed
    // before "a".
    for (int32_t i = 0; i < entries->Count(); ++i)
        if (entries->GetPointer(i) == nullptr)
            UnicodeDeleteFile(entries->Get(i));
    for (int32_t i = 0; i < entries->Count(); ++i)
        if (entries->GetPointer(i) != nullptr)
            UnicodeRemoveDir(entries->Get(i));
}

namespace {

// Keeps two outcomes apart: nullopt means the store did not answer, an empty string means it
// answered without a non-empty value. SyncAdCookies retries only the first; GetCookieValue turns
// both into an empty string.
std::optional<UnicodeString> TryGetCookieValue(const UnicodeString& url, const RawByteString& name,
                                               uint32_t waitMs = kCEFPumpingWaitMs)
{
    TCookieData pattern;
    pattern.Name = name;
    std::optional<TCookieDataDynArray> cookies = TryGetCefCookies(url, pattern, false, waitMs);
    if (!cookies)
        return std::nullopt;
    for (const TCookieData& cookie : *cookies)
        if (!cookie.Value.empty())
            return Utf8ToStr(cookie.Value);
    return UnicodeString();
}

} // namespace

UnicodeString GetCookieValue(const UnicodeString& url, const RawByteString& name)
{
    return TryGetCookieValue(url, name).value_or(UnicodeString());
}

bool SyncAdCookies(uint32_t waitMs)
{
    // True here means there is nothing to retry, not that values were copied.
    if (!CefLoaded() || !GlobalConfig)
        return true;
    // From inside the browser's own loop work (a timer it dispatched) the
    // store cannot answer; the caller tries again later.
    if (IsCEFMessageLoopWorkRunning())
        return false;
    const UnicodeString url = u"https://" + GlobalConfig->TolvaConfig()->GetDomain();
    TBaseAdClient* ads = GlobalConfig->AdClient();
    // A value the store did not give keeps the one the ad store holds, and
    // the caller asks again on its next tick; a store that did not answer
    // one read is not waited for a second time now.
    const std::optional<UnicodeString> vid = TryGetCookieValue(url, kVidCookie, waitMs);
    if (!vid)
        return false;
    // Stored before the second read, so a timeout there still leaves the new VID in place.
    ads->SetVID(*vid);
    const std::optional<UnicodeString> lvid = TryGetCookieValue(url, kVornLvidCookie, waitMs);
    if (!lvid)
        return false;
    ads->SetVornLvid(*lvid);
    return true;
}

void OnSetCookieError(const TCookieData&)
{
    // A browser callback: nothing may leave it.
    try {
        // Once the flag is set, further failures return here, so a run with many refused cookies
        // logs the error once.
        if (!GlobalConfig || GlobalConfig->Chrome()->GetDiskError())
            return;
        GlobalConfig->Chrome()->SetDiskError(true);
        LogError(GlobalLogger, u"SetCookie error triggers clear cache");
    } catch (...) {
        LogException(GlobalLogger, std::current_exception());
    }
}
