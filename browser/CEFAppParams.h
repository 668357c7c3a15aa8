// The process-wide choices of the browser library's start.
#pragma once

#include "base/core/CoreTypes.h"
#include "browser/CEFInterfaces.h"
#include "browser/CEFUtil.h"

#include <cstdint>

// Every process-wide browser choice; InitAppParams gives the defaults.
struct TAppParams
{
    // Folder of "libcef.so" and of the library's resources and locales;
    // empty: the executable's folder.
    UnicodeString ChromePath;
    bool DisablePluginsDiscovery = false;
    bool DisableGpu = false;
    bool DisableGpuCompositing = false;
    bool DisableSmoothScrolling = false;
    bool FakeMediaDevice = false;
    bool FakeMediaUI = false;
    // "renderer-process-limit" when above 0.
    int32_t RendererProcessLimit = -1;
    TIntf<ICefBrowserProcessHandler> BrowserProcessHandler;
    TCefResP<KObj<cef_render_process_handler_t>> RenderProcessHandler{};
    TCefLibraryLoadedProc OnLibraryLoaded = nullptr;
    UnicodeString FlashPath;
    UnicodeString FlashVersion;
    bool IgnoreCertificateErrors = false;
    // Passed to the library; nil also turns the sandbox off.
    void* SandboxInfo = nullptr;
    UnicodeString ProxyPacUrl;
    bool ExternalMessagePump = false;
    bool LogSubProcessExceptions = false;
    bool DisableGpuInfoCollection = false;
    bool MultiThreadedMessageLoop = false;
    TUnicodeStringDynArray EnableFeatures;
    TUnicodeStringDynArray EnableBlinkFeatures;
    TUnicodeStringDynArray DisableFeatures;
    TUnicodeStringDynArray DisableBlinkFeatures;
    bool AutoplayWithoutGesture = false;
    // 0: "disable-component-update"; 2: "component-updater" "fast-update".
    int32_t ComponentUpdate = 0;
};
