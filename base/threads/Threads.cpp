#include "base/threads/Threads.h"

#include "base/debug/BaseDebug.h"
#include "base/hash/Hashers.h"
#include "base/text/Format.h"
#include "base/text/Utf.h"

#include <cxxabi.h>

#include <cerrno>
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

// The cancellation unwind is caught by reference only to be raised again;
// it carries no object, which the null-reference check would report.
__attribute__((no_sanitize("null"))) void* TBaseThread::ThreadProc(void* arg)
{
    TBaseThread* self = static_cast<TBaseThread*>(arg);
    try {
        self->WaitForStart();
        if (!self->Terminated()) {
            try {
                self->Execute();
            } catch (abi::__forced_unwind&) {
                // A kill: the unwind must go on to the end of the thread.
                throw;
            } catch (...) {
                self->fatalException_ = std::current_exception();
            }
        }
        // Only Execute may be cancelled; the rest runs to its end.
        DisableCancellation();
        FreeThreadHashers();
        self->AfterExecute();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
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
    if (Handle() && !IsCurrentThread() && !Finished()) {
        if (!TerminateAndWait(destroyTimeout_))
            Kill();
    }
    TBaseThread::BeforeDestruction();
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
