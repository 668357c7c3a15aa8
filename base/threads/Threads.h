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
// it to terminate, wakes it, waits up to DestroyTimeout and then kills
// (cancels) it, with an Error line naming its class. A killed thread that
// still does not end within KillJoinTimeout is left running and its object
// is deliberately never freed, with an Error line.
//
// A kill unwinds the worker's stack; what may run on a worker follows the
// rules of base/core/ThreadKill.h. A worker is never killed while it stops
// workers of its own: each stop tells the stopping worker's object by when
// it ends at the latest (its time-out, the join after a kill and
// StopSlackMs), and the owner of that worker, once its own DestroyTimeout
// is over, waits on until then (and the kill waits while the stop runs).
// So nested stops fit in the outermost one. A worker that owns several
// workers stops them together (StopTogether), within one time-out.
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
#include <vector>

class TBaseThread : public TObject
{
    QS_CLASS(TBaseThread, TObject)

    // Every worker's stack size in bytes.
    static constexpr size_t StackSize = 4 * 1024 * 1024;
    // How long the end of a cancelled thread is waited for (ms).
    static constexpr uint32_t KillJoinTimeout = 1000;
    // What a stop announces beyond its time-out and join: the frees after
    // the join (ms).
    static constexpr uint32_t StopSlackMs = 250;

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

    // Announces on this thread's object that a stop of another thread that
    // it runs ends by endByMs (steady-clock ms) at the latest; the latest
    // end announced counts. Any thread.
    void AnnounceOwnStop(int64_t endByMs);
    // By when the stops this thread ran end at the latest; 0 when it never
    // stopped another.
    int64_t OwnStopsEndBy() const { return ownStopsEndBy_.load(); }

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
    // Whether Kill cancelled the thread.
    bool Killed() const { return killed_; }
    // The object of the worker the caller runs on; nil on any other thread.
    static TBaseThread* CallingThread();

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
    std::atomic<int64_t> ownStopsEndBy_{0};
    bool abandoned_ = false;
};

class TThreadEx : public TBaseThread
{
    QS_CLASS(TThreadEx, TBaseThread)

    // destroyTimeout: how long destruction waits (ms) before the kill.
    TThreadEx(bool createSuspended, uint32_t destroyTimeout);

    // Unless finished: TerminateAndWait(DestroyTimeout), on while the thread
    // stops workers of its own (up to the end they announced), then the kill
    // when it has not ended; then the base stop.
    void BeforeDestruction() override;

    // Stops the threads together, for a worker that owns several: all are
    // told to terminate and woken first, then each is waited for up to its
    // DestroyTimeout from that moment (and on while it stops workers of its
    // own) and killed when it has not ended. Freeing them afterwards waits
    // only for the end of those killed.
    static void StopTogether(const std::vector<TThreadEx*>& threads);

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
    // Told to terminate and woken: waits for the end until deadlineMs
    // (steady-clock ms), on while the thread stops workers of its own, then
    // kills it. Announced on the calling worker, when there is one.
    void StopBy(int64_t deadlineMs, TBaseThread* caller);

    TOwned<TEvent> doneEvent_;
    TOwned<TEvent> wakeUpEvent_;
    uint32_t destroyTimeout_;
};
