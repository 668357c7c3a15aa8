// Starting and ending the browser library in the browser process, running
// the executable as one of the library's sub-processes, the application
// object whose switches every browser process gets, and the look at the
// library's log for a damaged cache.
#pragma once

#include "browser/CEFAppParams.h"
#include "browser/CEFHandlers.h"
#include "browser/CEFUtil.h"

// Sets every field to its default.
void InitAppParams(TAppParams& params);
// The process's argument count and vector (kept for the process's life).
void InitMainArgs(cef_main_args_t& args);

// The library's application object: the parameters' switches for every
// process kind, and the parameters' two process handlers. It keeps its own
// copy of the parameters.
class TCefAppImp : public TCefAppOwn
{
    QS_CLASS(TCefAppImp, TCefAppOwn)

    explicit TCefAppImp(const TAppParams& params) : params_(params) {}

    void OnBeforeCommandLineProcessing(const UnicodeString& processType,
                                       const TIntf<ICefCommandLine>& commandLine) override;
    void OnRegisterCustomSchemes(const TIntf<ICefSchemeRegistrar>&) override {}
    TCefResP<KObj<cef_resource_bundle_handler_t>> GetResourceBundleHandler() override { return {}; }
    TIntf<ICefBrowserProcessHandler> GetBrowserProcessHandler() override
    {
        return params_.BrowserProcessHandler;
    }
    TCefResP<KObj<cef_render_process_handler_t>> GetRenderProcessHandler() override
    {
        return params_.RenderProcessHandler;
    }

    const TAppParams& Params() const { return params_; }

private:
    TAppParams params_;
};

// Loads and starts the library in the browser process; on failure nothing
// stays loaded. Main thread, once, before any browser.
bool InitializeCEF(const TAppParams& params, const UnicodeString& cachePath,
                   const UnicodeString& userDataPath, const UnicodeString& userAgent,
                   const UnicodeString& product, const UnicodeString& locale, int32_t logSeverity,
                   const UnicodeString& logFile, int32_t remoteDebuggingPort);
// In a sub-process ("--type=" given) serves the library to its end and
// answers True with the exit code; answers False at once otherwise.
bool RunCEFSubProcess(const TAppParams& params, int32_t& exitCode);
// Lets live clients go (at most 250 passes of 20 ms), then ends the library;
// it stays mapped. Nothing when the library is not loaded.
void ShutdownCEF();
// The pause between the passes of ShutdownCEF; replaceable for tests.
extern void (*CEFShutdownSleep)(uint32_t ms);

// Whether the last `count` bytes of the library's log name a damaged cache;
// `tail` receives them. False when the file cannot be read.
bool CEFLogHasCacheErrors(const UnicodeString& fileName, RawByteString& tail, int32_t count);
