/*
 * Drives the browser library's life in a process: a sub-process goes through RunCEFSubProcess and
 * ends there, while the browser process calls InitializeCEF and later ShutdownCEF. Both starting
 * paths load the library first, pass the same kept argument vector and hand over a TCefAppImp,
 * whose callback turns the parameters into command line switches. Every path that loaded the
 * library and fails or finishes calls FreeCEF, after the wrappers and interfaces made on the way
 * are gone. The log check stands apart and needs no loaded library.
 */
#include "browser/CEFStartup.h"

#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/system/CommandLine.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Together these bound the pauses of ShutdownCEF: 250 passes of 20 ms make 5 seconds, not counting
// the message loop work done in between.
constexpr int kShutdownPasses = 250;
constexpr uint32_t kShutdownPauseMs = 20;

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Gives the form that the feature switches take: {"A", "B"} becomes "A,B", with no comma at either
// end.
UnicodeString JoinItems(const TUnicodeStringDynArray& items)
{
    UnicodeString joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            joined += u',';
        joined += items[i];
    }
    return joined;
}

// The log lines of the library that tell of a damaged cache.
constexpr std::string_view kCacheErrorMarkers[] = {
    "] Failed to save user data",
    ": database or disk is full,",
    "Unable to move the cache",
    "] No file for",
};

} // namespace

void (*CEFShutdownSleep)(uint32_t ms) = SleepMs;

void InitAppParams(TAppParams& params)
{
    // Resets the whole structure first, so lists and settings from earlier use do not survive.
    params = TAppParams();
    params.EnableFeatures = {u"TextureLayerSkipWaitForActivation"};
    params.EnableBlinkFeatures = {u"CSSPseudoDir"};
    params.DisableFeatures = {
        u"WebRtcHideLocalIpsWithMdns",     u"MediaRouter",      u"MediaFoundationVideoCapture",
        u"TouchpadAndWheelScrollLatching", u"AsyncWheelEvents", u"SameSiteByDefaultCookies"};
    params.DisableBlinkFeatures = {u"RootLayerScrolling"};
}

void InitMainArgs(cef_main_args_t& args)
{
    // The library may keep the vector: it lives as long as the process.
    static std::vector<std::string> texts;
    static std::vector<char*> vector;
    // Built on the first call and reused afterwards. All texts are added before any address is
    // taken, because a growing vector moves its strings and would leave the char pointers
    // dangling.
    if (texts.empty()) {
        // The count leaves out the program itself at index 0, hence the inclusive loop: two
        // parameters give argc 3.
        const int count = AppParamCount();
        for (int i = 0; i <= count; ++i)
            texts.push_back(StrToUtf8(AppParamStr(i)));
        for (std::string& t : texts)
            vector.push_back(t.data());
        // The argument vector ends with a null pointer by C convention; argc is taken from texts
        // and so does not count it.
        vector.push_back(nullptr);
    }
    args.argc = static_cast<int>(texts.size());
    args.argv = vector.data();
    LogDebug(GlobalLogger.load(), u"InitMainArgs argc=" + IntToStr(args.argc), kCEFLogTag);
}

void TCefAppImp::OnBeforeCommandLineProcessing(const UnicodeString&,
                                               const TIntf<ICefCommandLine>& commandLine)
{
    if (!commandLine)
        return;
    const TAppParams& p = params_;
    // A switch already on the command line wins over the parameters. An empty value appends the
    // bare switch, without a value.
    auto add = [&](bool when, const char16_t* name, const UnicodeString& value = UnicodeString()) {
        if (!when || commandLine->HasSwitch(name))
            return;
        if (value.empty())
            commandLine->AppendSwitch(name);
        else
            commandLine->AppendSwitchWithValue(name, value);
    };
    // Lists are appended even when the switch is there already.
    auto addList = [&](const char16_t* name, const TUnicodeStringDynArray& items) {
        if (!items.empty())
            commandLine->AppendSwitchWithValue(name, JoinItems(items));
    };
    add(p.FakeMediaDevice, u"use-fake-device-for-media-stream");
    add(p.FakeMediaUI, u"use-fake-ui-for-media-stream");
    add(p.IgnoreCertificateErrors, u"ignore-certificate-errors");
    add(p.DisableGpuInfoCollection, u"disable-gpu-process-for-dx12-vulkan-info-collection");
    add(p.DisableGpu, u"disable-gpu");
    add(p.DisableGpuCompositing, u"disable-gpu-compositing");
    add(p.DisableSmoothScrolling, u"disable-smooth-scrolling");
    add(true, u"disable-threaded-scrolling", u"1");
    add(true, u"disable-site-isolation-trials");
    add(true, u"override-plugin-power-saver-for-testing", u"never");
    add(p.AutoplayWithoutGesture, u"autoplay-policy", u"no-user-gesture-required");
    add(true, u"allow-outdated-plugins");
    addList(u"enable-features", p.EnableFeatures);
    addList(u"enable-blink-features", p.EnableBlinkFeatures);
    addList(u"disable-features", p.DisableFeatures);
    addList(u"disable-blink-features", p.DisableBlinkFeatures);
    add(true, u"enable-media-stream");
    add(true, u"gtk-version", u"3");
    // 0 turns component updates off and 2 asks for fast ones; any other value adds neither switch
    // and leaves the library's default.
    add(p.ComponentUpdate == 0, u"disable-component-update");
    add(p.ComponentUpdate == 2, u"component-updater", u"fast-update");
    add(p.RendererProcessLimit > 0, u"renderer-process-limit", IntToStr(p.RendererProcessLimit));
    add(p.DisablePluginsDiscovery, u"disable-plugins-discovery");
    add(!p.ProxyPacUrl.empty(), u"proxy-pac-url", p.ProxyPacUrl);
    // The path and the version go together: with either missing, or with a path already given on
    // the command line, neither is added from the parameters.
    if (!p.FlashPath.empty() && !p.FlashVersion.empty() && !commandLine->HasSwitch(u"ppapi-flash-path")) {
        commandLine->AppendSwitchWithValue(u"ppapi-flash-path", p.FlashPath);
        add(true, u"ppapi-flash-version", p.FlashVersion);
    }
}

bool InitializeCEF(const TAppParams& params, const UnicodeString& cachePath,
                   const UnicodeString& userDataPath, const UnicodeString& userAgent,
                   const UnicodeString& product, const UnicodeString& locale, int32_t logSeverity,
                   const UnicodeString& logFile, int32_t remoteDebuggingPort)
{
    if (!LoadCEF(params))
        return false;
    bool success = false;
    // The settings and the application object live inside this block on purpose. Freeing the
    // settings clears library strings, which calls into the library, so they must be gone before
    // FreeCEF(true) unloads it. That holds on both failure paths: unwinding destroys them before
    // the handler runs, and a plain refusal is dealt with after the block.
    try {
        cef_main_args_t args{};
        InitMainArgs(args);
        TOwned<TCefSettingsWrap> settings = TCefSettingsWrap::Create();
        cef_settings_t* s = settings->Record();
        // The wrapper leaves the size at 0; the library uses it to tell which layout of the
        // structure it was given.
        s->size = sizeof(cef_settings_t);
        settings->Field(&cef_settings_t::cache_path)->SetValue(cachePath);
        settings->Field(&cef_settings_t::user_data_path)->SetValue(userDataPath);
        settings->Field(&cef_settings_t::log_file)->SetValue(logFile);
        s->log_severity = static_cast<cef_log_severity_t>(logSeverity);
        if (!params.ChromePath.empty()) {
            settings->Field(&cef_settings_t::locales_dir_path)->SetValue(params.ChromePath);
            settings->Field(&cef_settings_t::resources_dir_path)->SetValue(params.ChromePath);
        }
        s->remote_debugging_port = remoteDebuggingPort;
        s->windowless_rendering_enabled = 1;
        // Without sandbox information the sandbox is switched off; the same pointer is passed to
        // CefInitialize below.
        s->no_sandbox = params.SandboxInfo ? 0 : 1;
        settings->Field(&cef_settings_t::user_agent)->SetValue(ExpandCEFVersionTemplate(userAgent));
        settings->Field(&cef_settings_t::user_agent_product)->SetValue(ExpandCEFVersionTemplate(product));
        settings->Field(&cef_settings_t::locale)->SetValue(locale);
        s->multi_threaded_message_loop = params.MultiThreadedMessageLoop ? 1 : 0;
        s->external_message_pump = params.ExternalMessagePump ? 1 : 0;
        TIntf<ICefApp> app(NewIntf<TCefAppImp>(params));
        success = CefInitialize(args, settings.get(), app, params.SandboxInfo);
    } catch (...) {
        FreeCEF(true);
        throw;
    }
    if (!success)
        FreeCEF(true);
    return success;
}

bool RunCEFSubProcess(const TAppParams& params, int32_t& exitCode)
{
    exitCode = 0;
    if (!IsCEFSubProcess())
        return false;
    // The answer says that this is a sub-process, not that it ran well: after a failed load it is
    // still True, with exitCode 0, so the caller does not go on as the browser process.
    if (!LoadCEF(params))
        return true;
    try {
        cef_main_args_t args{};
        InitMainArgs(args);
        TIntf<ICefApp> app(NewIntf<TCefAppImp>(params));
        try {
            exitCode = CefExecuteProcess(args, app, params.SandboxInfo);
            LogDebug(GlobalLogger.load(), u"CefExecuteProcess " + IntToStr(exitCode), kCEFLogTag);
        } catch (...) {
            // An exception while serving ends here, logged if the parameters ask for it; exitCode
            // stays 0 and the function still answers True. Failures before that reach the outer
            // handler, which frees the library and raises again.
            if (params.LogSubProcessExceptions)
                LogException(GlobalLogger.load(), std::current_exception(), kCEFLogTag);
        }
    } catch (...) {
        FreeCEF(false);
        throw;
    }
    FreeCEF(false);
    return true;
}

void ShutdownCEF()
{
    if (!CefLoaded())
        return;
    try {
        // The message loop may be pumped only on the library's UI thread; on another thread the
        // passes below just wait.
        const bool onUI = cef_currently_on(kCefUIThread) != 0;
        if (onUI)
            cef_do_message_loop_work();
        // Clients are released by work that the message loop still has to do, so each pass pumps
        // before it sleeps. The loop ends early once no client is live; after the last pass the
        // library is shut down even if some remain.
        for (int pass = 0; pass < kShutdownPasses && CefLiveClientCount() != 0; ++pass) {
            if (onUI)
                cef_do_message_loop_work();
            CEFShutdownSleep(kShutdownPauseMs);
        }
        cef_shutdown();
    } catch (...) {
        FreeCEF(false);
        throw;
    }
    FreeCEF(false);
}

bool CEFLogHasCacheErrors(const UnicodeString& fileName, RawByteString& tail, int32_t count)
{
    tail.clear();
    try {
        TOwned<TUnicodeFileStream> stream = OpenFileStream(fileName, fomRead | fomShareDenyNone);
        if (!stream || count <= 0)
            return false;
        tail.resize(static_cast<size_t>(count));
        const int64_t size = stream->Seek(0, soFromEnd);
        // Starts at the last `count` bytes, or at the beginning of a shorter file: size 1000 with
        // count 400 starts at 600, size 300 at 0.
        stream->SetPosition(size > count ? size - count : 0);
        const int32_t read = stream->Read(tail.data(), count);
        if (read <= 0) {
            tail.clear();
            return false;
        }
        // A read may return fewer bytes than asked for; cutting the buffer keeps the unread
        // remainder out of the search and out of the caller's copy.
        tail.resize(static_cast<size_t>(read));
        for (std::string_view marker : kCacheErrorMarkers)
            if (tail.find(marker) != RawByteString::npos)
                return true;
    } catch (...) {
        // A log that cannot be opened or read counts as one without cache errors, so the check
        // never raises to its caller.
        return false;
    }
    return false;
}
