// Synchronisation objects and the recycling FIFO queue.
//
// TCriticalSection is a recursive mutex, IReadWriteSync a read/write lock
// behind a counted interface, TLockGuard the one guard that holds any of
// them for a scope, TEvent a waitable event with a time-out, TNamedMutex an
// inter-process lock held as an exclusively locked file, and TFIFOContainer
// a first-in-first-out queue of payload objects whose nodes are recycled
// through a bounded pool. The queue takes no lock; its owner guards every
// call.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/core/RootObject.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <pthread.h>

// A recursive mutex: the thread that holds it may enter again and must leave
// as often as it entered. With a spin count, Enter tries that many times,
// a processor pause apart, before it sleeps: for a lock that threads hold
// only for a few steps, where sleeping and being woken again would cost
// more than the wait.
class TCriticalSection : public TObject
{
    QS_CLASS(TCriticalSection, TObject)

    explicit TCriticalSection(int32_t spinCount = 0);
    ~TCriticalSection() override;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter();
    void Leave();
    // Enters when nobody else holds the section; True when entered.
    bool TryEnter();

private:
    pthread_mutex_t mutex_;
    int32_t spinCount_;
};

// Holds a lock for the lifetime of the guard: calls Enter on the lock when
// made and Leave when destroyed (what Enter answers is not used).
template <class T, auto Enter, auto Leave> class TLockGuard
{
public:
    explicit TLockGuard(T* lock) : lock_(lock) { (lock_->*Enter)(); }
    ~TLockGuard() { (lock_->*Leave)(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    T* lock_;
};

// Holds a critical section for the lifetime of the guard.
using TCriticalSectionGuard =
    TLockGuard<TCriticalSection, &TCriticalSection::Enter, &TCriticalSection::Leave>;

// One recursive mutex behind begin/end read and write: readers do not share
// it and the holding thread may begin again.
struct IReadWriteSync : virtual IInterface
{
    static constexpr TGUID IID{0x7C4E2B91, 0x3D5A, 0x4F60, {0x9B, 0x1E, 0x52, 0xA7, 0x0C, 0x33, 0xD4, 0x18}};
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;
    virtual bool BeginWrite() = 0;
    virtual void EndWrite() = 0;
};
TIntf<IReadWriteSync> CreateReadWriteSync();

// Hold a read or write side of an IReadWriteSync for their lifetime.
using TReadLock = TLockGuard<IReadWriteSync, &IReadWriteSync::BeginRead, &IReadWriteSync::EndRead>;
using TWriteLock = TLockGuard<IReadWriteSync, &IReadWriteSync::BeginWrite, &IReadWriteSync::EndWrite>;

// Wait results of TEvent::WaitFor.
enum TWaitResult : int32_t {
    wrSignaled = 0,
    wrTimeout = 1,
    // The event was destroyed while the caller waited.
    wrAbandoned = 2,
    wrError = 3,
};

// Time-out value that waits without limit.
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// A waitable event. The state lives in a block shared with the waiters, so
// destroying the event while a thread waits wakes that thread with
// wrAbandoned. Time-outs run on the monotonic clock.
class TEvent : public TObject
{
    QS_CLASS(TEvent, TObject)

    // Manual-reset, unsignalled, unnamed.
    TEvent();
    // Attributes and name have no meaning on this platform and are ignored.
    // An auto-reset event is reset by the wait that it releases.
    TEvent(const void* attributes, bool manualReset, bool initialState, const UnicodeString& name);
    ~TEvent() override;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // Waits up to `timeout` ms (INFINITE: without limit).
    TWaitResult WaitFor(uint32_t timeout);
    void SetEvent();
    void ResetEvent();

    // The number of threads inside WaitFor at this moment.
    int WaiterCount() const;

    struct TState;

private:
    std::shared_ptr<TState> state_;
};

// An inter-process lock held as an exclusively locked file. A global lock
// lies in /tmp. A lock that is not global belongs to the user running the
// process and lies in the user's runtime folder ($XDG_RUNTIME_DIR) when that
// names a folder of the user that nobody else may write, where no other
// user can create a file of its name first; otherwise in /tmp, where a file
// of another user at its name is refused (Unusable). It serialises
// processes, and also two objects of one name inside one process.
class TNamedMutex : public TObject
{
    QS_CLASS(TNamedMutex, TObject)

    // Stores name and scope and chooses the lock file; takes no lock.
    TNamedMutex(const UnicodeString& name, bool global);
    ~TNamedMutex() override;
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // The folder + "/.X-" [uid "-"] Name "-lock" (UTF-8), chosen when the
    // object was made.
    RawByteString GetLockFileName() const { return path_; }
    static RawByteString MakeLockFileName(const UnicodeString& name, bool global, uid_t uid,
                                          const RawByteString& folder = "/tmp");
    // The folder of a lock: /tmp for a global one, else the user's runtime
    // folder when $XDG_RUNTIME_DIR names an absolute folder owned by the
    // user without access for group and others, else /tmp.
    static RawByteString LockFolder(bool global);

    // True when this object now holds the lock. Never waits and never raises;
    // callers that must wait repeat it with pauses of their own.
    bool TryLock();
    // Why the last TryLock failed when no other holder was the reason: the
    // lock file cannot be opened, is no regular file or belongs to another
    // user (the text names the path and the cause). Empty after a success
    // and when another process holds the lock.
    const UnicodeString& Unusable() const { return unusable_; }
    // True when this object or another holder has the lock (or the lock file
    // cannot be probed). Takes no lock.
    bool IsLocked();
    // Deletes the lock file and gives the lock up. Releasing twice is harmless.
    void Release();

    const UnicodeString& Name() const { return name_; }
    bool Global() const { return global_; }
    // The open, locked lock file; -1 while this object holds no lock.
    int Handle() const { return handle_; }

private:
    UnicodeString name_;
    bool global_;
    RawByteString path_;
    UnicodeString unusable_;
    int handle_ = -1;
};

// One node of a FIFO queue. Descendants that add fields clear them in Reset.
class TFIFOItem : public TObject
{
    QS_CLASS(TFIFOItem, TObject)

    TFIFOItem* Next = nullptr;
    TObject* Data = nullptr;

    virtual void Reset();
    // Frees the payload and clears Data.
    void FreeData();
};

using TFIFOItemClass = TClassOf<TFIFOItem>;

// Called for each queued node from the head; clearing `Continue` stops the walk.
using TFIFOForEachProc = void (*)(TFIFOItem* item, void* data, bool& Continue);

// A FIFO queue of payload objects. It owns its nodes, queued and spare, but
// not the payloads (except in Clear). At most MaxPool spare nodes are kept.
class TFIFOContainer : public TObject
{
    QS_CLASS(TFIFOContainer, TObject)

    explicit TFIFOContainer(TFIFOItemClass itemClass = TFIFOItemClass::Of<TFIFOItem>(),
                            int32_t maxPool = 1000);
    ~TFIFOContainer() override;
    TFIFOContainer(const TFIFOContainer&) = delete;
    TFIFOContainer& operator=(const TFIFOContainer&) = delete;

    // Appends the payload at the tail in a recycled or new node.
    void Push(TObject* data);
    // Removes the head and answers its payload; nil when the queue is empty.
    TObject* Pop();

    // A spare node, or a new node of the item class; the caller holds it until
    // PushItem or ReleaseItem.
    TFIFOItem* AcquireItem();
    // Puts a node back into the pool (reset), or frees it when the pool is full.
    void ReleaseItem(TFIFOItem* item);
    // Appends a node the caller prepared.
    void PushItem(TFIFOItem* item);

    void ForEach(TFIFOForEachProc proc, void* data);

    // Pops every node and frees each payload; the nodes go to the pool.
    void Clear();
    // Frees every queued and spare node, not the payloads.
    void FreeAllItems();

    TFIFOItem* First() const { return first_; }
    TFIFOItem* Last() const { return last_; }
    int32_t Count() const { return count_; }
    TFIFOItem* PoolHead() const { return poolHead_; }
    int32_t PoolCount() const { return poolCount_; }
    int32_t MaxPool() const { return maxPool_; }
    const TFIFOItemClass& ItemClass() const { return itemClass_; }

private:
    TFIFOItem* first_ = nullptr;
    TFIFOItem* last_ = nullptr;
    int32_t count_ = 0;
    TFIFOItem* poolHead_ = nullptr;
    int32_t poolCount_ = 0;
    int32_t maxPool_;
    TFIFOItemClass itemClass_;
};
