// Loading the browser library, its version test, the version placeholders of
// user-agent texts and the process-role test.
//
// The single TCefContainer exists exactly while the library is loaded
// (CefLoaded); it holds the handle, the version numbers and API hashes read
// at load, and the browser layer's two event queues with the main-thread
// wait event. Loading, freeing and expanding run on the main thread.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/system/ProcessUtil.h"
#include "base/threads/SyncObjs.h"
#include "base/threads/ThreadEvents.h"
#include "interfaces/cef/cef_capi.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

class TChromiumClient; // browser/CEFClient.h
class TCEFUIThreadEvent;

// Called with the library handle once the library is loaded and accepted.
using TCefLibraryLoadedProc = void (*)(TLibHandle handle);

// Every process-wide browser choice (CEFAppParams.h).
struct TAppParams;

// The one build of the library that the program accepts: CEF major, minor,
// patch and commit number, Chrome major, minor, build and patch.
inline constexpr std::array<int32_t, 8> kCefRequiredVersion{109, 1, 18, 2719, 109, 0, 5414, 120};

// The main-thread wait event: each signal starts a new generation and wakes
// every waiter once; a wait ends at the first generation its thread has not
// seen yet, or after its time-out.
class TCEFWaitGeneration : public TObject
{
    QS_CLASS(TCEFWaitGeneration, TObject)

    void Signal();
    // True when a generation new to the calling thread came within `timeoutMs`.
    bool Wait(uint32_t timeoutMs);
    uint64_t Generation();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
};

class TCefContainer : public TObject
{
    QS_CLASS(TCefContainer, TObject)

    TCefContainer();
    ~TCefContainer() override;
    TCefContainer(const TCefContainer&) = delete;
    TCefContainer& operator=(const TCefContainer&) = delete;

    // Loads "libcef.so" from the parameters' folder, binds every export and
    // accepts only the required build; on failure the library is unloaded
    // again and the answer is False. The x87 exception masks are set first
    // and stay set.
    bool LoadLibrary(const TAppParams& params);
    // Replaces "%CEF_VERSION_INFO<i>%" (i 0 to 7) by version number i and
    // "%CEF_API_HASH<i>%" (i 0 to 2) by API hash i.
    UnicodeString ExpandVersionPlaceholders(std::u16string_view text) const;

    // Set only once the load has fully succeeded.
    TLibHandle Handle() const { return handle_; }
    const std::array<int32_t, 8>& Version() const { return version_; }
    const std::array<RawByteString, 3>& ApiHashes() const { return apiHashes_; }
    TThreadEventManager* MainThreadEvents() const { return mainThreadEvents_.get(); }
    TThreadEventManager* UIThreadEvents() const { return uiThreadEvents_.get(); }
    TCEFWaitGeneration* MainThreadWaitEvent() const { return mainThreadWaitEvent_.get(); }

    // Frees the queued main-thread events unfired once firing is disabled,
    // otherwise fires them. Main thread only.
    void FireMainThreadEvents();
    // Queues the event for the library's UI thread and posts the task that
    // fires that queue there.
    void PostUIThreadEvent(TOwned<TCEFUIThreadEvent> event);

private:
    TLibHandle handle_ = nullptr;
    std::array<int32_t, 8> version_{};
    std::array<RawByteString, 3> apiHashes_;
    TOwned<TThreadEventManager> mainThreadEvents_;
    TOwned<TThreadEventManager> uiThreadEvents_;
    TOwned<TCEFWaitGeneration> mainThreadWaitEvent_;
};

// The container while the library is loaded; nil otherwise.
TCefContainer* CefContainer();
// Makes the container and loads the library through it. False when a
// container already exists (it is left alone) or the load failed (nothing is
// kept).
bool LoadCEF(const TAppParams& params);
// Frees the container; with `unload` the library is unloaded too and the
// entry points are cleared, otherwise it stays mapped for the rest of the
// process.
void FreeCEF(bool unload);
bool CefLoaded();

// The version placeholders of a user-agent text: those of the loaded
// library (only while it is loaded), then the compiled-in ones. Every
// replacement is case-sensitive and replaces all occurrences.
UnicodeString ExpandCEFVersionTemplate(std::u16string_view text);

// The value of the first parameter starting with "--type=" (case-sensitive);
// empty when there is none. `params` are the parameters after the program.
UnicodeString GetCEFProcessTypeOf(const TUnicodeStringDynArray& params);
// The same for the process's own parameters.
UnicodeString GetCEFProcessType();
// Whether the library started this process as one of its sub-processes.
bool IsCEFSubProcess();

// ---------------------------------------------------------------------------
// Work between the main thread and the library's threads

// The library's thread ids used here.
inline constexpr cef_thread_id_t kCefUIThread = TID_UI;
inline constexpr cef_thread_id_t kCefIOThread = TID_IO;

// A main-thread event bound to one client (not owned). Fire runs DoExecute;
// an exception is logged and goes no further.
class TCEFThreadEvent : public TThreadEvent
{
    QS_CLASS(TCEFThreadEvent, TThreadEvent)

    explicit TCEFThreadEvent(TChromiumClient* client) : client_(client) {}

    void Fire(int32_t& action) override;
    TChromiumClient* Client() const { return client_; }

protected:
    virtual void DoExecute() = 0;

private:
    TChromiumClient* client_;
};

// A one-shot completion event, made and freed by the waiting side.
class TCEFEvent : public TEvent
{
    QS_CLASS(TCEFEvent, TEvent)
};

// The completion event of a browser creation, with the URL to open.
class TCEFCreateBrowserEvent : public TCEFEvent
{
    QS_CLASS(TCEFCreateBrowserEvent, TCEFEvent)

    explicit TCEFCreateBrowserEvent(const UnicodeString& url) : Url(url) {}
    UnicodeString Url;
};

// Work for the library's UI thread: it receives the client and the
// completion event and signals the event in every case.
using TCEFUIThreadProc = std::function<void(TChromiumClient* client, TCEFEvent* event)>;
// May turn the can-fire answer false; receives the can-fire argument.
using TCEFCanFireProc = std::function<void(void* arg, bool& canFire)>;

class TCEFUIThreadEvent : public TThreadEvent
{
    QS_CLASS(TCEFUIThreadEvent, TThreadEvent)

    TCEFUIThreadEvent(TCEFUIThreadProc proc, TChromiumClient* client, TCEFCanFireProc canFireProc,
                      void* canFireArg, TCEFEvent* event);

    bool CanFire() override;
    void Fire(int32_t& action) override;

private:
    TCEFUIThreadProc proc_;
    TChromiumClient* client_;
    TCEFCanFireProc canFireProc_;
    void* canFireArg_;
    TCEFEvent* event_;
};

// Posts to the main-thread queue; without a library the event is freed.
void PostCEFMainThreadEvent(TOwned<TThreadEvent> event);
// Fires the main-thread queue; main thread only.
void CEFMainThreadFireEvents();
// From now on queued main-thread events are freed unfired; main thread only.
void DisableCEFMainThreadFireEvents();
bool CEFMainThreadFireEventsDisabled();
// Starts a new generation of the main-thread wait event.
void SetCEFMainThreadWaitEvent();
// On the library's UI thread: waits up to 100 ms for a new generation of the
// main-thread wait event, then fires the UI-thread queue.
void WaitCEFMainThreadWaitEvent();
// Waits for the event; on the main thread with the library loaded, fires the
// main-thread queue after every 10 ms without the signal.
void WaitCEFEvent(TCEFEvent* event);
// On the library's UI thread, runs the library's loop work after every 10 ms
// without the signal, for at most `timeoutMs`; elsewhere WaitCEFEvent. False
// (logged) when the time ran out, or at once when the caller is itself inside
// the library's loop work, which then cannot deliver the answer: what the
// library calls later must not rely on the caller's stack.
constexpr uint32_t kCEFPumpingWaitMs = 10000;
bool WaitCEFEventPumping(TCEFEvent* event, uint32_t timeoutMs = kCEFPumpingWaitMs);
// Raises "Wrong cookie thread usage" on the library's IO thread.
void CheckNotCEFIOThread();
// Runs the work on the library's UI thread and waits for it: at once when
// called there, else through the UI-thread queue and WaitCEFEvent.
void RunOnCEFUIThread(const TCEFUIThreadProc& proc, TChromiumClient* client, TCEFEvent* event,
                      const TCEFCanFireProc& canFireProc = nullptr, void* canFireArg = nullptr);
// Frees, unfired, every queued main-thread event bound to the client.
void RemoveCEFPendingEvents(const TChromiumClient* client);

void IncCEFPendingWork();
int32_t CEFPendingWork();
// Runs the library's loop work once per pending request (at least once);
// True when work was pending. Does nothing when already running.
bool DoCEFMessageLoopWork();
bool IsCEFMessageLoopWorkRunning();
