// How the launcher runs the browser library: where it keeps its cache, user
// data and log and when those are wiped, the switches and user agent it gets,
// how its message loop is driven (an external pump on the main loop unless
// [Chrome] MultiThread is above 0), the sub-process mode, the shutdown, and
// the two platform cookies copied into the ad store.
//
// Start-up and shutdown, the cookie reads and the pump's questions run on the
// main thread; OnScheduleMessagePumpWork comes from the library's threads.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "browser/CEFAppParams.h"
#include "browser/CEFCookies.h"
#include "browser/CEFHandlers.h"
#include "browser/ChromeMessagePump.h"

#include <cstdint>

class TList;
class TVisualElement;

// The browser's files and folders: configuration folder + "Chrome.log",
// cache folder + "Chrome", configuration folder + "ChromeUser", and the
// program folder + "/Chrome" (the library and its resources).
UnicodeString GetChromeLogFile();
UnicodeString GetChromeCacheDir();
UnicodeString GetChromeUserDataDir();
UnicodeString GetChromeSubProcessDir();

// The live launcher browser elements; exists from a successful start to the
// shutdown. Its life installs the cookie-write failure hook and, unless the
// library runs its own loop, the external message pump.
class TChromeController : public TObject
{
    QS_CLASS(TChromeController, TObject)

    TChromeController() = default;
    TChromeController(const TChromeController&) = delete;
    TChromeController& operator=(const TChromeController&) = delete;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    void RegisterControl(TVisualElement* control);
    void UnregisterControl(TVisualElement* control);
    int32_t ControlCount() const;

private:
    TOwned<TList> controls_;
    TOwned<TChromeExternalMessagePump> pump_;
};

// The process's controller; nil before the start and after the shutdown.
TChromeController* ChromeController();

// No library work from inside a libcurl multi step of the HTTP layer.
class TQWChromeExternalMessagePump : public TChromeExternalMessagePump
{
    QS_CLASS(TQWChromeExternalMessagePump, TChromeExternalMessagePump)

    bool CanPump() override;
};

class TChromeBrowserProcessHandler : public TCefBrowserProcessHandlerOwn
{
    QS_CLASS(TChromeBrowserProcessHandler, TCefBrowserProcessHandlerOwn)

    void OnRegisterCustomPreferences(cef_preferences_type_t, const TIntf<ICefPreferenceRegistrar>&) override
    {
    }
    void OnContextInitialized() override {}
    void OnBeforeChildProcessLaunch(const TIntf<ICefCommandLine>&) override {}
    // Any thread: the delay to the external pump when there is one, else
    // one more pending work step of the library's loop.
    void OnScheduleMessagePumpWork(int64 delayMs) override;
    TIntf<ICefClient> GetDefaultClient() override { return nullptr; }
};

// The defaults, the sub-process folder, no plugin discovery, no GPU, no GPU
// compositing and no GPU information collection.
void FillChromeAppParams(TAppParams& params);
// Starts the library in the launcher process after the clean-up pass (see
// InitChrome in ChromeUtil.cpp for the order). False: "Unable to init
// chrome" was logged and, after a clean-up pass, cache and user data are
// wiped.
bool InitChrome();
// The whole life of a browser sub-process; the process's exit code.
int32_t RunChromeSubProcess();
// Lets the library finish its work (at most 101 steps, 20 ms apart), ends
// it and frees the controller.
void ShutdownChrome();
// Wipes the browser cache and / or the user data, each logged.
void ClearChromeData(bool keepCache, bool keepUserData);
// Deletes everything inside the folder (inner entries first), never
// through a symbolic link; single failures are ignored and the folder stays.
void DeleteFolderContents(const UnicodeString& folder);
// The first non-empty value of the cookie of that name for the URL in the
// browser's store; waits for the store. Empty when there is none.
UnicodeString GetCookieValue(const UnicodeString& url, const RawByteString& name);
// "VID" and "vorn_lvid" of the platform's site into the ad store (a missing
// cookie gives an empty value); nothing while the library is not loaded.
// Each read waits up to `waitMs` for the store; a read it does not answer
// in time ends the sync (the values not read keep the ad store's ones) and
// makes the answer False; False, doing nothing, when called from inside the
// browser's loop work (a timer it dispatched), where the store cannot
// answer: try again later.
bool SyncAdCookies(uint32_t waitMs = kCEFPumpingWaitMs);
// The cookie-write failure hook: the first failure sets [Chrome] DiskError
// and logs "SetCookie error triggers clear cache"; the next start then
// deletes the browser log and clears the browser cache.
void OnSetCookieError(const TCookieData& cookie);

// The pause between ShutdownChrome's steps; replaceable for tests.
extern void (*ChromeShutdownSleep)(uint32_t ms);
