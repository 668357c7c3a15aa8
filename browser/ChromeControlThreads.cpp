// Main-thread work of the browser element's callbacks and the detach that
// releases browser threads still waiting for the main thread.
//
// One SyncState serves every waiting thread of an element: once any sync
// event finished, all its waiters return; a detach (state 2) releases them
// without their events and refuses new ones.
#include "browser/ChromeControl.h"

#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFHandlers.h"

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kSyncWaitMs = 100;
constexpr auto kDetachStep = std::chrono::milliseconds(10);

bool IsMainThread()
{
    return CurrentThreadId() == MainThreadId();
}

// One wait of a browser thread for the main thread. On the library's UI
// thread its own queue keeps running meanwhile.
void WaitForMainThread()
{
    if (cef_currently_on && cef_currently_on(TID_UI)) {
        WaitCEFMainThreadWaitEvent();
        return;
    }
    if (TCefContainer* container = CefContainer())
        container->MainThreadWaitEvent()->Wait(kSyncWaitMs);
}

} // namespace

TChromeControl::TMainThreadThreadEvent::TMainThreadThreadEvent(TChromeControl* control)
    : TCEFThreadEvent(control->ChromiumClient.get()), control_(control)
{
}

void TChromeControl::TMainThreadThreadEvent::RunWork()
{
    try {
        ExecuteInMainThread();
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), Utf8ToStr(ClassName()));
    }
}

void TChromeControl::TMainThreadSyncThreadEvent::DoExecute()
{
    RunWork();
    TChromeControl* control = Control();
    {
        TCriticalSectionGuard guard(control->Lock.get());
        if (control->SyncState == 1)
            control->SyncState = 0;
    }
    SetCEFMainThreadWaitEvent();
}

void TChromeControl::TMainThreadAsyncThreadEvent::DoExecute()
{
    RunWork();
}

void TChromeControl::RunMainThreadAsyncEvent(TOwned<TMainThreadAsyncThreadEvent> event)
{
    if (!event)
        return;
    if (IsMainThread()) {
        event->RunWork();
        return;
    }
    TCriticalSectionGuard guard(Lock.get());
    if (SyncState == 2 || CEFMainThreadFireEventsDisabled())
        return;
    PostCEFMainThreadEvent(std::move(event));
}

void TChromeControl::RunMainThreadSyncEvent(TOwned<TMainThreadSyncThreadEvent> event)
{
    if (!event)
        return;
    if (IsMainThread()) {
        event->RunWork();
        return;
    }
    {
        TCriticalSectionGuard guard(Lock.get());
        if (SyncState == 2 || CEFMainThreadFireEventsDisabled())
            return;
        ++PendingSyncEvents;
        SyncState = 1;
        PostCEFMainThreadEvent(std::move(event));
    }
    for (;;) {
        WaitForMainThread();
        TCriticalSectionGuard guard(Lock.get());
        if (SyncState != 1 || CEFMainThreadFireEventsDisabled()) {
            --PendingSyncEvents;
            return;
        }
    }
}

void TChromeControl::DetachFromBrowser()
{
    {
        TCriticalSectionGuard guard(Lock.get());
        SyncState = 2;
        if (CefLoaded())
            SetCEFMainThreadWaitEvent();
    }
    for (;;) {
        {
            TCriticalSectionGuard guard(Lock.get());
            if (PendingSyncEvents <= 0)
                break;
        }
        std::this_thread::sleep_for(kDetachStep);
    }
    TIntf<ICefAccessibilityHandler> accessibility;
    TIntf<ICefResourceRequestHandler> handler;
    {
        TCriticalSectionGuard guard(Lock.get());
        accessibility = std::move(AccessibilityHandler);
        AccessibilityHandler = nullptr;
    }
    {
        TCriticalSectionGuard guard(Lock.get());
        handler = std::move(ResourceRequestHandler);
        ResourceRequestHandler = nullptr;
    }
    // Outside Lock: the handler forwards into the element holding its own
    // lock, and the element then takes Lock.
    if (TIntf<ICefHandlerDisconnect> disconnect = handler.Query<ICefHandlerDisconnect>())
        disconnect->Disconnect();
}
