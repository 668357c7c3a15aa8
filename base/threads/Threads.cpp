#include "base/threads/Threads.h"

#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/hash/Hashers.h"
#include "base/text/Format.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string SystemErrorText(int code)
{
    char buf[256];
    // The GNU form answers a pointer to the text (not always buf).
    const char* text = ::strerror_r(code, buf, sizeof buf);
    return text ? text : "";
}

// Thread objects abandoned with their thread still running. They stay
// reachable from here for the rest of the run.
std::mutex g_leakedMutex;
std::vector<TBaseThread*>* g_leaked = nullptr;

void KeepLeaked(TBaseThread* thread) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(g_leakedMutex);
        if (!g_leaked)
            g_leaked = new std::vector<TBaseThread*>();
        g_leaked->push_back(thread);
    } catch (...) {
        // Out of memory: the object stays leaked all the same.
    }
}

void DisableCancellation() noexcept
{
    int old;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    SetThreadKillable(false);
}

// The object whose thread procedure runs on this thread.
thread_local TBaseThread* tThreadObject = nullptr;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---------------------------------------------------------------------------
// TBaseThread

TBaseThread::TBaseThread(bool createSuspended) : startEvent_(New<TEvent>()), suspended_(createSuspended) {}

TBaseThread::~TBaseThread()
{
    // Only an object that was never prepared for destruction (one that is
    // not on the heap) still has its thread here.
    if (handle_ && !IsCurrentThread()) {
        Terminate();
        startEvent_->SetEvent();
        ::pthread_join(handle_, nullptr);
        handle_ = 0;
    }
}

void TBaseThread::AfterConstruction()
{
    TObject::AfterConstruction();
    pthread_attr_t attr;
    int rc = ::pthread_attr_init(&attr);
    if (rc == 0) {
        rc = ::pthread_attr_setstacksize(&attr, StackSize);
        if (rc == 0)
            rc = ::pthread_create(&handle_, &attr, &TBaseThread::ThreadProc, this);
        ::pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        handle_ = 0;
        throw EThread(Format("Thread creation error: %s", {SystemErrorText(rc)}));
    }
    // A thread that frees itself may be gone as soon as it is released, so
    // this is the last use of the object here.
    if (!suspended_.load())
        startEvent_->SetEvent();
}

void TBaseThread::BeforeDestruction()
{
    stopped_ = true;
    if (handle_) {
        if (IsCurrentThread()) {
            // Freeing itself: nothing to wait for.
            ::pthread_detach(handle_);
            handle_ = 0;
        } else {
            if (!Finished()) {
                Terminate();
                startEvent_->SetEvent();
            }
            JoinThread();
        }
    }
    TObject::BeforeDestruction();
}

void TBaseThread::JoinThread()
{
    if (!killed_) {
        ::pthread_join(handle_, nullptr);
        handle_ = 0;
        return;
    }
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += KillJoinTimeout / 1000;
    deadline.tv_nsec += static_cast<long>(KillJoinTimeout % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc;
    do
        rc = ::pthread_clockjoin_np(handle_, nullptr, CLOCK_MONOTONIC, &deadline);
    while (rc == EINTR);
    if (rc != 0) {
        // Still running (no cancellation point reached): the object must
        // outlive it, so it is never freed.
        ::pthread_detach(handle_);
        abandoned_ = true;
        LogError(GlobalLogger.load(),
                 u"Thread did not end after it was cancelled; its object is left in memory",
                 Utf8ToStr(ClassName() + ":"));
    }
    handle_ = 0;
}

void TBaseThread::operator delete(TBaseThread* p, std::destroying_delete_t)
{
    TKillDeferral deferral;
    if (!p->stopped_) {
        // Deleted without Free: stop the thread before any destructor runs.
        try {
            p->BeforeDestruction();
        } catch (...) {
            ReportSwallowedException("BeforeDestruction", std::current_exception());
        }
    }
    if (p->abandoned_) {
        KeepLeaked(p);
        return;
    }
    void* whole = dynamic_cast<void*>(p);
    p->~TBaseThread();
    ::operator delete(whole);
}

void* TBaseThread::operator new(std::size_t size)
{
    return ::operator new(size);
}

void TBaseThread::operator delete(void* p) noexcept
{
    ::operator delete(p);
}

int TBaseThread::LeakedThreadCount()
{
    std::lock_guard<std::mutex> lock(g_leakedMutex);
    return g_leaked ? static_cast<int>(g_leaked->size()) : 0;
}

void TBaseThread::Start()
{
    if (!suspended_.load() || finished_.load())
        throw EThread("Cannot call Start on a running or suspended thread");
    suspended_.store(false);
    startEvent_->SetEvent();
}

void TBaseThread::Terminate()
{
    terminated_.store(true);
}

void TBaseThread::AfterExecute() {}

void TBaseThread::WaitForStart()
{
    startEvent_->WaitFor(INFINITE);
}

void TBaseThread::Kill()
{
    if (handle_ && !IsCurrentThread() && ::pthread_cancel(handle_) == 0)
        killed_ = true;
}

bool TBaseThread::IsCurrentThread() const
{
    return handle_ && ::pthread_equal(handle_, ::pthread_self());
}

TBaseThread* TBaseThread::CallingThread()
{
    return tThreadObject;
}

void TBaseThread::AnnounceOwnStop(int64_t endByMs)
{
    int64_t known = ownStopsEndBy_.load();
    while (known < endByMs && !ownStopsEndBy_.compare_exchange_weak(known, endByMs)) {
    }
}

void* TBaseThread::ThreadProc(void* arg)
{
    TBaseThread* self = static_cast<TBaseThread*>(arg);
    tThreadObject = self;
    SetThreadKillable(true);
    try {
        self->WaitForStart();
        if (!self->Terminated()) {
            try {
                self->Execute();
            } catch (...) {
                // A kill: the unwind goes on to the end of the thread.
                RethrowIfThreadKill();
                self->fatalException_ = std::current_exception();
            }
        }
        // Only Execute may be cancelled; the rest runs to its end.
        DisableCancellation();
        FreeThreadHashers();
        self->AfterExecute();
    } catch (...) {
        RethrowIfThreadKill();
        DisableCancellation();
        LogCaughtException(Utf8ToStr(self->ClassName() + ":"));
    }
    const int32_t result = self->ReturnValue();
    if (self->FreeOnTerminate()) {
        self->finished_.store(true);
        try {
            Free(self);
        } catch (...) {
            LogCaughtException(u"Free Thread");
        }
        tThreadObject = nullptr;
    } else {
        // The owner may free the object from here on.
        self->finished_.store(true);
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// ---------------------------------------------------------------------------
// TThreadEx

TThreadEx::TThreadEx(bool createSuspended, uint32_t destroyTimeout)
    : TBaseThread(createSuspended), doneEvent_(New<TEvent>()), wakeUpEvent_(New<TEvent>()),
      destroyTimeout_(destroyTimeout)
{
}

void TThreadEx::BeforeDestruction()
{
    // Stopping another: not killed meanwhile (see the top of the header).
    TKillDeferral deferral;
    TBaseThread* caller = CallingThread();
    if (Handle() && !IsCurrentThread() && !Finished()) {
        if (!Killed())
            StopBy(SteadyMs() + destroyTimeout_, caller);
        else if (caller)
            caller->AnnounceOwnStop(SteadyMs() + KillJoinTimeout + StopSlackMs);
    }
    TBaseThread::BeforeDestruction();
}

void TThreadEx::StopTogether(const std::vector<TThreadEx*>& threads)
{
    TKillDeferral deferral;
    const int64_t start = SteadyMs();
    for (TThreadEx* thread : threads) {
        thread->Terminate();
        thread->WakeUp();
    }
    TBaseThread* caller = CallingThread();
    for (TThreadEx* thread : threads)
        if (thread->Handle() && !thread->IsCurrentThread() && !thread->Finished() && !thread->Killed())
            thread->StopBy(start + thread->destroyTimeout_, caller);
}

void TThreadEx::StopBy(int64_t deadlineMs, TBaseThread* caller)
{
    if (caller)
        caller->AnnounceOwnStop(deadlineMs + KillJoinTimeout + StopSlackMs);
    Terminate();
    WakeUp();
    if (WaitForDone(static_cast<uint32_t>(std::max<int64_t>(deadlineMs - SteadyMs(), 0))))
        return;
    // The thread may itself be stopping workers of its own: their announced
    // end is waited for too (and announced further up).
    for (;;) {
        const int64_t endBy = OwnStopsEndBy();
        const int64_t now = SteadyMs();
        if (endBy <= now)
            break;
        if (caller)
            caller->AnnounceOwnStop(endBy + KillJoinTimeout + StopSlackMs);
        if (WaitForDone(static_cast<uint32_t>(endBy - now)))
            return;
    }
    if (!Handle() || Finished())
        return;
    LogError(GlobalLogger.load(),
             u"Thread killed: it did not end within " + UIntToStr(destroyTimeout_) + u" ms",
             Utf8ToStr(ClassName() + ":"));
    Kill();
}

void TThreadEx::WakeUp()
{
    wakeUpEvent_->SetEvent();
}

void TThreadEx::ResetWakeUp()
{
    wakeUpEvent_->ResetEvent();
}

bool TThreadEx::Sleep(uint32_t ms)
{
    if (Terminated())
        return false;
    const TWaitResult r = wakeUpEvent_->WaitFor(ms);
    if (Terminated())
        return false;
    if (r == wrSignaled)
        wakeUpEvent_->ResetEvent();
    return true;
}

bool TThreadEx::WaitForDone(uint32_t ms)
{
    return doneEvent_->WaitFor(ms) != wrTimeout;
}

bool TThreadEx::TerminateAndWait(uint32_t ms)
{
    Terminate();
    WakeUp();
    if (!Handle() || Finished())
        return true;
    return doneEvent_->WaitFor(ms) == wrSignaled;
}

void TThreadEx::AfterExecute()
{
    TBaseThread::AfterExecute();
    doneEvent_->SetEvent();
}
