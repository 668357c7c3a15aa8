// Worker threads.
//
// A worker derives from TThreadEx, overrides Execute, loops until it is
// terminated, pauses with the interruptible Sleep and hands its results to
// the main thread as thread events. Thread objects are made with New<T>: the
// operating-system thread is created once the object is complete and, unless
// created suspended, released into Execute at once.
//
// Freeing a thread object stops it before any destructor runs (in
// BeforeDestruction): TBaseThread waits for the thread's end; TThreadEx tells
// it to terminate, wakes it, waits up to DestroyTimeout and then cancels it.
// A cancelled thread that still does not end within KillJoinTimeout is left
// running and its object is deliberately never freed, with an Error line.
#pragma once

#include "base/core/Exceptions.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <pthread.h>

class TBaseThread : public TObject
{
    QS_CLASS(TBaseThread, TObject)

    // Every worker's stack size in bytes.
    static constexpr size_t StackSize = 4 * 1024 * 1024;
    // How long the end of a cancelled thread is waited for (ms).
    static constexpr uint32_t KillJoinTimeout = 1000;

    explicit TBaseThread(bool createSuspended);
    ~TBaseThread() override;
    TBaseThread(const TBaseThread&) = delete;
    TBaseThread& operator=(const TBaseThread&) = delete;

    // Creates the thread with a StackSize stack (EThread "Thread creation
    // error: ..." when it cannot) and starts it unless created suspended.
    void AfterConstruction() override;
    // Stops the thread: terminates it, releases a thread never started (so
    // that it ends without Execute) and waits for its end. A thread freeing
    // itself does not wait for itself.
    void BeforeDestruction() override;

    // Releases a suspended thread into Execute. Raises EThread on a thread
    // that is running or finished.
    void Start();
    // Asks Execute to end; it tests Terminated.
    void Terminate();

    // The threads library's id of the thread; 0 when there is none.
    pthread_t Handle() const { return handle_; }
    TEvent* StartEvent() const { return startEvent_.get(); }
    bool Suspended() const { return suspended_.load(); }
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }
    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    // The thread frees its own object when it ends; the owner then holds no
    // reference to it.
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }
    int32_t ReturnValue() const { return returnValue_.load(); }
    void SetReturnValue(int32_t value) { returnValue_.store(value); }
    // What ended Execute, or nil. Read it once Finished is set.
    const std::exception_ptr& FatalException() const { return fatalException_; }

    // A thread object that may still run is never freed; everything else is
    // destroyed and freed as usual. A plain delete also stops the thread
    // first.
    void operator delete(TBaseThread* p, std::destroying_delete_t);
    // The allocation that pairs with it, and the plain release that a
    // constructor which raises goes through.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    // The number of thread objects left in memory because their thread
    // could not be stopped.
    static int LeakedThreadCount();

protected:
    // The thread's work.
    virtual void Execute() = 0;
    // Runs on the thread after Execute (also when Execute raised).
    virtual void AfterExecute();
    // Blocks until the thread is started.
    virtual void WaitForStart();

    // Cancels the running thread; the end of a cancelled thread is waited
    // for at most KillJoinTimeout.
    void Kill();
    // Whether the caller runs on this object's thread.
    bool IsCurrentThread() const;

private:
    static void* ThreadProc(void* arg);
    // Waits for the thread's end and forgets its handle; after a kill the
    // wait is bounded and a thread that does not end is abandoned.
    void JoinThread();

    pthread_t handle_ = 0;
    TOwned<TEvent> startEvent_;
    std::atomic<bool> suspended_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<int32_t> returnValue_{0};
    std::exception_ptr fatalException_;
    std::atomic<bool> finished_{false};
    bool killed_ = false;
    bool stopped_ = false;
    bool abandoned_ = false;
};

class TThreadEx : public TBaseThread
{
    QS_CLASS(TThreadEx, TBaseThread)

    // destroyTimeout: how long destruction waits (ms) before the kill.
    TThreadEx(bool createSuspended, uint32_t destroyTimeout);

    // Unless finished: TerminateAndWait(DestroyTimeout), then the kill when
    // that failed; then the base stop.
    void BeforeDestruction() override;

    // Ends a Sleep early. Workers that wait on something else as well
    // override it to wake that wait too.
    virtual void WakeUp();
    void ResetWakeUp();
    // Waits up to ms for WakeUp. False when terminated (at once when
    // terminated before); True otherwise. Worker loops read:
    // while (Sleep(interval)) { one pass of work }.
    bool Sleep(uint32_t ms);
    // True unless the wait for the end of Execute timed out.
    bool WaitForDone(uint32_t ms);
    // Terminate and WakeUp, then WaitForDone; True at once when there is no
    // thread or it has finished.
    bool TerminateAndWait(uint32_t ms);

    TEvent* DoneEvent() const { return doneEvent_.get(); }
    TEvent* WakeUpEvent() const { return wakeUpEvent_.get(); }
    uint32_t DestroyTimeout() const { return destroyTimeout_; }

protected:
    // Sets DoneEvent.
    void AfterExecute() override;

private:
    TOwned<TEvent> doneEvent_;
    TOwned<TEvent> wakeUpEvent_;
    uint32_t destroyTimeout_;
};
