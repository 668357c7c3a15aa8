/*
 * Keeps one process-wide container for the loaded browser library and carries work between the
 * main thread and the library's threads. LoadCEF publishes the container only after the library
 * has been bound and its build number accepted; FreeCEF withdraws it before destroying it, and the
 * helpers further down test that pointer first. Work for the library's UI thread is queued and
 * followed by a posted task that drains the queue, while work for the main thread waits until that
 * thread fires its own queue. The waiting functions keep the calling thread's own work going
 * between short waits, because the awaited answer may depend on it. The rest reads the process
 * role from the command line and fills version placeholders in texts.
 */
#include "browser/CEFUtil.h"

#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/system/CommandLine.h"
#include "base/system/CpuInfo.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFAppParams.h"
#include "browser/CEFTasks.h"

#include <atomic>
#include <chrono>

namespace {

// Owns the container as a plain pointer: LoadCEF releases it into here and FreeCEF frees it.
TCefContainer* g_container = nullptr;
// Requests counted by IncCEFPendingWork since DoCEFMessageLoopWork last took them.
std::atomic<int32_t> g_pendingWork{0};
// Keeps the loop work from being entered a second time, and tells WaitCEFEventPumping that it
// cannot turn the loop.
std::atomic<bool> g_loopWorkRunning{false};
// Stays set across FreeCEF; the next successful LoadCEF clears it.
std::atomic<bool> g_mainFiringDisabled{false};
// The last generation of the main-thread wait event each thread has seen.
thread_local uint64_t t_seenGeneration = 0;

// The longest a waiting thread sleeps before it looks after its own queue or loop again.
constexpr uint32_t kWaitSliceMs = 10;
constexpr uint32_t kMainThreadWaitMs = 100;

constexpr std::u16string_view kLibraryName = u"libcef.so";
// The six exception-mask bits of the x87 control word.
constexpr uint16_t kX87ExceptionMasks = 0x3F;

struct TFixedPlaceholder
{
    std::u16string_view Name;
    std::u16string_view Value;
};

// clang-format off
constexpr TFixedPlaceholder kFixedPlaceholders[] = {
    {u"%CEF_VERSION_MAJOR%", u"109"},
    {u"%CEF_VERSION_MINOR%", u"1"},
    {u"%CEF_VERSION_PATCH%", u"18"},
    {u"%CEF_COMMIT_NUMBER%", u"2719"},
    {u"%COPYRIGHT_YEAR%", u"2024"},
    {u"%CHROME_VERSION_MAJOR%", u"109"},
    {u"%CHROME_VERSION_MINOR%", u"0"},
    {u"%CHROME_VERSION_BUILD%", u"5414"},
    {u"%CHROME_VERSION_PATCH%", u"120"},
};
// clang-format on

// The x87 exception masks are set for this thread; threads started later
// inherit the control word. It is not put back.
void MaskX87Exceptions()
{
    // The OR changes only the six mask bits and keeps precision and rounding: 0x1332 becomes
    // 0x133F.
    SetX87ControlWord(static_cast<uint16_t>(GetX87ControlWord() | kX87ExceptionMasks));
}

} // namespace

// ---------------------------------------------------------------------------
// TCEFWaitGeneration

void TCEFWaitGeneration::Signal()
{
    // The count changes under the mutex, so a waiter cannot test the old value and then sleep
    // through the notification.
    std::lock_guard lock(mutex_);
    ++generation_;
    changed_.notify_all();
}

// Signals that came while the thread was not waiting still count, but merge into one. A thread
// that has seen generation 0 and finds 3 returns True at once, remembers 3, and its next call
// waits for 4.
bool TCEFWaitGeneration::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(mutex_);
    // The predicate also covers spurious wake-ups: the wait goes on until the generation differs
    // or the time is up.
    const bool fresh = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [this] { return generation_ != t_seenGeneration; });
    t_seenGeneration = generation_;
    return fresh;
}

uint64_t TCEFWaitGeneration::Generation()
{
    std::lock_guard lock(mutex_);
    return generation_;
}

// ---------------------------------------------------------------------------
// TCefContainer

TCefContainer::TCefContainer()
    : mainThreadEvents_(New<TThreadEventManager>()), uiThreadEvents_(New<TThreadEventManager>()),
      mainThreadWaitEvent_(New<TCEFWaitGeneration>())
{
}

TCefContainer::~TCefContainer() = default;

// The handle is stored in the container last, so a null handle_ means that the load has not been
// accepted and has to be undone.
bool TCefContainer::LoadLibrary(const TAppParams& params)
{
    // An empty ChromePath means the folder of the program itself, taken from parameter 0.
    const UnicodeString folder = IncludeTrailingPathDelimiter(
        params.ChromePath.empty() ? ExtractFilePath(AppParamStr(0)) : params.ChromePath);
    const UnicodeString fileName = folder + UnicodeString(kLibraryName);

    // Comes before the load, so that code run while the library is being mapped, such as its
    // static initialisers, already finds the exceptions masked.
    MaskX87Exceptions();
    TLibHandle handle = LoadSharedLibrary(fileName, 0);
    if (!handle) {
        LogDebug(GlobalLogger.load(), u"ChromePath " + fileName, kCEFLogTag);
        return false;
    }
    try {
        // Binding has to come first, since the version and hash queries below are themselves
        // library entry points.
        bool accepted = BindCEFAPI(handle);
        if (accepted) {
            for (size_t i = 0; i < version_.size(); ++i)
                version_[i] = cef_version_info(static_cast<int>(i));
            // All eight numbers must match: 109.1.18.2719 with Chrome 109.0.5414.119 is refused.
            accepted = version_ == kCefRequiredVersion;
            if (!accepted)
                LogError(GlobalLogger.load(), u"CEF Version mismatch", kCEFLogTag);
        }
        if (accepted) {
            for (size_t i = 0; i < apiHashes_.size(); ++i) {
                // A null hash is kept as an empty string, so its placeholder later expands to
                // nothing.
                const char* hash = cef_api_hash(static_cast<int>(i));
                apiHashes_[i] = hash ? RawByteString(hash) : RawByteString();
            }
            handle_ = handle;
            if (params.OnLibraryLoaded)
                params.OnLibraryLoaded(handle_);
            return true;
        }
    } catch (...) {
        // Still null when binding or one of the queries threw; only then are the entry points
        // cleared and the library unloaded here.
        if (!handle_) {
            UnbindCEFAPI();
            UnloadSharedLibrary(handle);
        }
        throw;
    }
    // Reached when binding failed or the version differs. The entry points are cleared before the
    // code they point to is unmapped.
    UnbindCEFAPI();
    UnloadSharedLibrary(handle);
    return false;
}

// The index is part of the placeholder's name: with the accepted build, "%CEF_VERSION_INFO3%"
// becomes "2719".
UnicodeString TCefContainer::ExpandVersionPlaceholders(std::u16string_view text) const
{
    UnicodeString result(text);
    for (size_t i = 0; i < version_.size(); ++i)
        result = StrReplaceAll(result, u"%CEF_VERSION_INFO" + IntToStr(static_cast<int32_t>(i)) + u"%",
                               IntToStr(version_[i]));
    for (size_t i = 0; i < apiHashes_.size(); ++i)
        result = StrReplaceAll(result, u"%CEF_API_HASH" + IntToStr(static_cast<int32_t>(i)) + u"%",
                               Utf8ToStr(apiHashes_[i]));
    return result;
}

// ---------------------------------------------------------------------------
// Loading

TCefContainer* CefContainer()
{
    return g_container;
}

bool LoadCEF(const TAppParams& params)
{
    if (g_container)
        return false;
    // Owned locally until the load succeeds, so a refusal or an exception frees the container and
    // leaves the global pointer null.
    TOwned<TCefContainer> container = New<TCefContainer>();
    if (!container->LoadLibrary(params))
        return false;
    // Reset before the container is published, so that an earlier shutdown does not make the new
    // container drop its events.
    g_mainFiringDisabled = false;
    g_container = container.release();
    return true;
}

void FreeCEF(bool unload)
{
    if (!g_container)
        return;
    TCefContainer* container = g_container;
    // Cleared before the container is freed, so that whatever runs during its destruction already
    // sees the library as not loaded.
    g_container = nullptr;
    // Read now because the handle is stored in the container that the next line frees.
    const TLibHandle handle = container->Handle();
    Free(container);
    if (unload && handle) {
        UnbindCEFAPI();
        UnloadSharedLibrary(handle);
    }
}

bool CefLoaded()
{
    return g_container != nullptr;
}

UnicodeString ExpandCEFVersionTemplate(std::u16string_view text)
{
    UnicodeString result = g_container ? g_container->ExpandVersionPlaceholders(text) : UnicodeString(text);
    for (const TFixedPlaceholder& p : kFixedPlaceholders)
        result = StrReplaceAll(result, p.Name, p.Value);
    return result;
}

// ---------------------------------------------------------------------------
// Process role

UnicodeString GetCEFProcessTypeOf(const TUnicodeStringDynArray& params)
{
    constexpr std::u16string_view kTypeSwitch = u"--type=";
    // The clipped substring makes a parameter shorter than the switch compare unequal.
    // "--type=renderer" yields "renderer"; a bare "--type=" ends the search with an empty value.
    for (const UnicodeString& p : params)
        if (std::u16string_view(p).substr(0, kTypeSwitch.size()) == kTypeSwitch)
            return p.substr(kTypeSwitch.size());
    return UnicodeString();
}

UnicodeString GetCEFProcessType()
{
    TUnicodeStringDynArray params;
    const int count = AppParamCount();
    // Starts at 1 because parameter 0 is the program itself.
    for (int i = 1; i <= count; ++i)
        params.push_back(AppParamStr(i));
    return GetCEFProcessTypeOf(params);
}

bool IsCEFSubProcess()
{
    return !GetCEFProcessType().empty();
}

// ---------------------------------------------------------------------------
// Work between the main thread and the library's threads

namespace {

bool OnMainThread()
{
    return CurrentThreadId() == MainThreadId();
}

// The entry point is a pointer that is null while unbound, so without a library the answer is
// False instead of a call through null.
bool CurrentlyOn(cef_thread_id_t thread)
{
    return g_container && cef_currently_on && cef_currently_on(thread) != 0;
}

void FireUIThreadEvents(TCefContainer* container, void*)
{
    // A task that outlives its container finds nothing to fire.
    if (container && container == g_container)
        container->UIThreadEvents()->ProcessEvents();
}

} // namespace

void TCEFThreadEvent::Fire(int32_t&)
{
    try {
        DoExecute();
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kCEFLogTag);
    }
}

TCEFUIThreadEvent::TCEFUIThreadEvent(TCEFUIThreadProc proc, TChromiumClient* client,
                                     TCEFCanFireProc canFireProc, void* canFireArg, TCEFEvent* event)
    : proc_(std::move(proc)), client_(client), canFireProc_(std::move(canFireProc)), canFireArg_(canFireArg),
      event_(event)
{
}

// Starts from the inherited answer, which the procedure may then change. If the inherited test
// throws, the answer is False; if the procedure throws, the last value written stands.
bool TCEFUIThreadEvent::CanFire()
{
    bool result = false;
    try {
        result = TThreadEvent::CanFire();
        if (canFireProc_)
            canFireProc_(canFireArg_, result);
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kCEFLogTag);
    }
    return result;
}

void TCEFUIThreadEvent::Fire(int32_t&)
{
    try {
        if (proc_)
            proc_(client_, event_);
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kCEFLogTag);
    }
}

void TCEFNotifyEventTask::Execute()
{
    try {
        if (proc_)
            proc_(container_, data_);
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kCEFLogTag);
    }
}

void TCefContainer::FireMainThreadEvents()
{
    if (g_mainFiringDisabled)
        mainThreadEvents_->Clear();
    else
        mainThreadEvents_->ProcessEvents();
}

void TCefContainer::PostUIThreadEvent(TOwned<TCEFUIThreadEvent> event)
{
    // Queued before the task is posted: in the other order the task could run first on the UI
    // thread, find the queue empty and leave the event waiting.
    uiThreadEvents_->Post(TOwned<TThreadEvent>(event.release()));
    TIntf<TCEFNotifyEventTask> task = NewIntf<TCEFNotifyEventTask>(FireUIThreadEvents, this, nullptr);
    // The library takes over the reference that Wrap adds.
    cef_post_task(kCefUIThread, static_cast<cef_task_t*>(task->Wrap()));
}

void PostCEFMainThreadEvent(TOwned<TThreadEvent> event)
{
    if (!g_container) {
        LogDebug(GlobalLogger.load(), u"Add CEF thread event to nil", kCEFLogTag);
        return;
    }
    // The queue takes over the event; it runs when the main thread next fires its queue.
    g_container->MainThreadEvents()->Post(std::move(event));
}

void CEFMainThreadFireEvents()
{
    if (!OnMainThread()) {
        LogError(GlobalLogger.load(), u"Wrong CEFMainThreadFireEvents usage", kCEFLogTag);
        return;
    }
    if (g_container)
        g_container->FireMainThreadEvents();
}

void DisableCEFMainThreadFireEvents()
{
    if (!OnMainThread()) {
        LogError(GlobalLogger.load(), u"Wrong CEFMainThreadFireEvents usage", kCEFLogTag);
        return;
    }
    // Frees nothing by itself: events already queued go at the next FireMainThreadEvents.
    g_mainFiringDisabled = true;
}

bool CEFMainThreadFireEventsDisabled()
{
    return g_mainFiringDisabled;
}

void SetCEFMainThreadWaitEvent()
{
    if (g_container)
        g_container->MainThreadWaitEvent()->Signal();
}

void WaitCEFMainThreadWaitEvent()
{
    if (!g_container)
        return;
    if (!CurrentlyOn(kCefUIThread)) {
        LogError(GlobalLogger.load(), u"Wrong WaitCEFMainThreadWaitEvent usage", kCEFLogTag);
        return;
    }
    // The result is ignored on purpose: the UI-thread queue is fired after a time-out as well.
    g_container->MainThreadWaitEvent()->Wait(kMainThreadWaitMs);
    g_container->UIThreadEvents()->ProcessEvents();
}

void WaitCEFEvent(TCEFEvent* event)
{
    // The awaited work may itself need a main-thread event to finish. Blocking here without firing
    // the queue would leave both sides waiting for each other.
    if (g_container && OnMainThread()) {
        while (event->WaitFor(kWaitSliceMs) == wrTimeout)
            if (g_container)
                g_container->FireMainThreadEvents();
        return;
    }
    event->WaitFor(INFINITE);
}

bool WaitCEFEventPumping(TCEFEvent* event, uint32_t timeoutMs)
{
    if (!CurrentlyOn(kCefUIThread)) {
        WaitCEFEvent(event);
        return true;
    }
    // Tested before the loop-work check, so an answer that is already there counts even inside the
    // loop work.
    if (event->WaitFor(0) == wrSignaled)
        return true;
    // Called from a callback that the library's loop work dispatched (a
    // timer of the main loop, say): the loop cannot be turned again from
    // here, and nothing else turns it on this thread, so the answer could
    // only come after the caller returned.
    if (g_loopWorkRunning) {
        LogError(GlobalLogger.load(), u"Browser answer awaited inside the browser's loop work", kCEFLogTag);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The deadline is looked at only after a whole slice: with 25 ms the slices end near 10, 20
    // and 30 ms, so the wait gives up at about 30 ms, plus the time the loop work took.
    while (event->WaitFor(kWaitSliceMs) == wrTimeout) {
        if (std::chrono::steady_clock::now() >= deadline) {
            LogError(GlobalLogger.load(),
                     u"Browser answer not received within " + IntToStr(static_cast<int64_t>(timeoutMs)) +
                         u" ms",
                     kCEFLogTag);
            return false;
        }
        DoCEFMessageLoopWork();
    }
    return true;
}

void CheckNotCEFIOThread()
{
    if (CurrentlyOn(kCefIOThread))
        throw Exception(std::string("Wrong cookie thread usage"));
}

void RunOnCEFUIThread(const TCEFUIThreadProc& proc, TChromiumClient* client, TCEFEvent* event,
                      const TCEFCanFireProc& canFireProc, void* canFireArg)
{
    // Without a library the work also runs at once, on the calling thread, so the procedure must
    // cope with there being no browser.
    if (!g_container || CurrentlyOn(kCefUIThread)) {
        proc(client, event);
        return;
    }
    // The queued event holds bare pointers to the client and the completion event; the wait that
    // follows keeps the caller's objects alive until the procedure has signalled.
    g_container->PostUIThreadEvent(New<TCEFUIThreadEvent>(proc, client, canFireProc, canFireArg, event));
    WaitCEFEvent(event);
}

void RemoveCEFPendingEvents(const TChromiumClient* client)
{
    if (!g_container) {
        LogError(GlobalLogger.load(), u"CEF not initialized", kCEFLogTag);
        return;
    }
    // Events of other types keep the answer they were handed. The client pointer is only compared,
    // never followed.
    g_container->MainThreadEvents()->ForEachEvent([client](TThreadEvent* event, bool&, bool& freeEvent) {
        if (auto* cefEvent = dynamic_cast<TCEFThreadEvent*>(event))
            freeEvent = cefEvent->Client() == client;
    });
}

void IncCEFPendingWork()
{
    ++g_pendingWork;
}

int32_t CEFPendingWork()
{
    return g_pendingWork;
}

bool DoCEFMessageLoopWork()
{
    if (g_loopWorkRunning)
        return false;
    g_loopWorkRunning = true;
    // Clears the flag on every way out, an exception from the library's work included.
    struct TClearFlag
    {
        ~TClearFlag() { g_loopWorkRunning = false; }
    } clearFlag;
    // Takes the whole count in one step; requests that arrive during the calls below are left for
    // the next run.
    const int32_t taken = g_pendingWork.exchange(0);
    int32_t calls = 0;
    // With 0 requests taken there is still one call and the answer is False; with 3 there are
    // three calls and the answer is True.
    do {
        cef_do_message_loop_work();
        ++calls;
    } while (calls < taken);
    return taken > 0;
}

bool IsCEFMessageLoopWorkRunning()
{
    return g_loopWorkRunning;
}
