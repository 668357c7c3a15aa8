#include "base/threads/SyncObjs.h"

#include "base/io/FileUtil.h"
#include "base/io/SystemCalls.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// TCriticalSection

TCriticalSection::TCriticalSection(int32_t spinCount) : spinCount_(spinCount)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

TCriticalSection::~TCriticalSection()
{
    pthread_mutex_destroy(&mutex_);
}

void TCriticalSection::Enter()
{
    for (int32_t i = 0; i < spinCount_; ++i) {
        if (pthread_mutex_trylock(&mutex_) == 0)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    pthread_mutex_lock(&mutex_);
}

void TCriticalSection::Leave()
{
    pthread_mutex_unlock(&mutex_);
}

bool TCriticalSection::TryEnter()
{
    return pthread_mutex_trylock(&mutex_) == 0;
}

// ---------------------------------------------------------------------------
// TEvent

struct TEvent::TState
{
    std::mutex mutex;
    std::condition_variable cond; // waits on the steady (monotonic) clock
    bool manualReset = true;
    bool signaled = false;
    bool destroyed = false;
    int waiters = 0;
};

TEvent::TEvent() : TEvent(nullptr, true, false, UnicodeString()) {}

TEvent::TEvent(const void*, bool manualReset, bool initialState, const UnicodeString&)
    : state_(std::make_shared<TState>())
{
    state_->manualReset = manualReset;
    state_->signaled = initialState;
}

TEvent::~TEvent()
{
    // Waiters hold their own reference to the state; they wake up, see the
    // event gone and answer wrAbandoned.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->destroyed = true;
    state_->cond.notify_all();
}

TWaitResult TEvent::WaitFor(uint32_t timeout)
{
    // Only the local reference is used from here on: `this` may be destroyed
    // while the wait goes on.
    std::shared_ptr<TState> st = state_;
    try {
        std::unique_lock<std::mutex> lock(st->mutex);
        ++st->waiters;
        auto ready = [&] { return st->signaled || st->destroyed; };
        bool woken;
        if (timeout == INFINITE) {
            st->cond.wait(lock, ready);
            woken = true;
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
            woken = st->cond.wait_until(lock, deadline, ready);
        }
        --st->waiters;
        if (!woken)
            return wrTimeout;
        if (st->signaled) {
            if (!st->manualReset)
                st->signaled = false;
            return wrSignaled;
        }
        return wrAbandoned;
    } catch (const std::system_error&) {
        return wrError;
    }
}

void TEvent::SetEvent()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->signaled = true;
    if (state_->manualReset)
        state_->cond.notify_all();
    else
        state_->cond.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->signaled = false;
}

int TEvent::WaiterCount() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->waiters;
}

// ---------------------------------------------------------------------------
// TNamedMutex

namespace {

// Takes the lock without waiting, repeated while a signal interrupts it.
bool TryLockExclusive(int fd)
{
    return RetryIfInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// Why the open file cannot be a lock file, empty when it can: it must be a
// regular file, and a per-user lock file must belong to the user, so that
// nobody else can hand us a file of theirs.
UnicodeString LockFileFault(int fd, bool global, const RawByteString& path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Utf8ToStr(path) + u" cannot be examined (" + Utf8ToStr(strerrorname_np(errno)) + u")";
    if (!S_ISREG(st.st_mode))
        return Utf8ToStr(path) + u" is not a regular file";
    if (!global && st.st_uid != ::getuid())
        return Utf8ToStr(path) + u" belongs to user " + UInt64ToStr(st.st_uid);
    return {};
}

// Whether the open file is still the one that the path names. A holder
// deletes the file on release, so a lock granted on a file that was deleted
// meanwhile guards nothing.
bool IsFileAtPath(int fd, const char* path)
{
    struct stat a, b;
    if (::fstat(fd, &a) != 0 || ::lstat(path, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// How often TryLock starts again after it locked a file that had been
// deleted under it.
constexpr int kLockAttempts = 16;

} // namespace

TNamedMutex::TNamedMutex(const UnicodeString& name, bool global)
    : name_(name), global_(global), path_(MakeLockFileName(name, global, ::getuid(), LockFolder(global)))
{
}

TNamedMutex::~TNamedMutex()
{
    Release();
}

RawByteString TNamedMutex::MakeLockFileName(const UnicodeString& name, bool global, uid_t uid,
                                            const RawByteString& folder)
{
    RawByteString result = folder + "/.X-";
    if (!global) {
        result += UInt64ToStrRaw(uid);
        result += '-';
    }
    result += StrToUtf8(name);
    result += "-lock";
    return result;
}

RawByteString TNamedMutex::LockFolder(bool global)
{
    if (!global) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat st;
        if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
            RawByteString folder = runtime;
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            if (folder != "/")
                return folder;
        }
    }
    return "/tmp";
}

bool TNamedMutex::TryLock()
{
    unusable_.clear();
    if (handle_ != -1)
        return true;
    const RawByteString& path = path_;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Never truncated: another holder's file stays as it is.
        int fd = OpenRetrying(path, O_RDWR | O_CREAT | kOpenFlags, 0600);
        if (fd < 0) {
            unusable_ = Utf8ToStr(path) + u" cannot be opened (" + Utf8ToStr(strerrorname_np(errno)) + u")";
            return false;
        }
        unusable_ = LockFileFault(fd, global_, path);
        if (!unusable_.empty()) {
            ::close(fd);
            return false;
        }
        if (!TryLockExclusive(fd)) {
            if (errno != EWOULDBLOCK)
                unusable_ =
                    Utf8ToStr(path) + u" cannot be locked (" + Utf8ToStr(strerrorname_np(errno)) + u")";
            ::close(fd);
            return false;
        }
        if (IsFileAtPath(fd, path.c_str())) {
            handle_ = fd;
            return true;
        }
        ::close(fd);
    }
    return false;
}

bool TNamedMutex::IsLocked()
{
    if (handle_ != -1)
        return true;
    const RawByteString& path = path_;
    int fd = OpenRetrying(path, O_RDONLY | kOpenFlags);
    if (fd < 0)
        return errno != ENOENT; // no lock file: nobody holds it
    // A file that cannot be probed counts as held: it cannot be taken either.
    bool held = !LockFileFault(fd, global_, path).empty() || !TryLockExclusive(fd);
    ::close(fd);
    return held;
}

void TNamedMutex::Release()
{
    if (handle_ == -1)
        return;
    // The file is deleted while the lock is still held, and only when it is
    // still ours; a process that locks the deleted file afterwards sees that
    // it is gone and starts again.
    const RawByteString& path = path_;
    if (IsFileAtPath(handle_, path.c_str()))
        ::unlink(path.c_str());
    ::close(handle_);
    handle_ = -1;
}

// ---------------------------------------------------------------------------
// TFIFOItem, TFIFOContainer

void TFIFOItem::Reset()
{
    Next = nullptr;
    Data = nullptr;
}

void TFIFOItem::FreeData()
{
    TObject* d = Data;
    Data = nullptr;
    Free(d);
}

namespace {
void FreeNode(TFIFOItem* item) noexcept
{
    TObjectDeleter()(item);
}
} // namespace

TFIFOContainer::TFIFOContainer(TFIFOItemClass itemClass, int32_t maxPool)
    : maxPool_(maxPool), itemClass_(itemClass)
{
}

TFIFOContainer::~TFIFOContainer()
{
    FreeAllItems();
}

TFIFOItem* TFIFOContainer::AcquireItem()
{
    if (poolHead_) {
        TFIFOItem* item = poolHead_;
        poolHead_ = item->Next;
        --poolCount_;
        item->Next = nullptr;
        return item;
    }
    TFIFOItem* item = itemClass_.Create().release();
    item->Reset();
    return item;
}

void TFIFOContainer::ReleaseItem(TFIFOItem* item)
{
    if (!item)
        return;
    if (poolCount_ < maxPool_) {
        item->Reset();
        item->Next = poolHead_;
        poolHead_ = item;
        ++poolCount_;
    } else {
        FreeNode(item);
    }
}

void TFIFOContainer::PushItem(TFIFOItem* item)
{
    item->Next = nullptr;
    if (last_)
        last_->Next = item;
    else
        first_ = item;
    last_ = item;
    ++count_;
}

void TFIFOContainer::Push(TObject* data)
{
    TFIFOItem* item = AcquireItem();
    item->Data = data;
    PushItem(item);
}

TObject* TFIFOContainer::Pop()
{
    TFIFOItem* item = first_;
    if (!item)
        return nullptr;
    first_ = item->Next;
    if (!first_)
        last_ = nullptr;
    --count_;
    TObject* data = item->Data;
    ReleaseItem(item);
    return data;
}

void TFIFOContainer::ForEach(TFIFOForEachProc proc, void* data)
{
    bool cont = true;
    for (TFIFOItem* item = first_; item && cont; item = item->Next)
        proc(item, data, cont);
}

void TFIFOContainer::Clear()
{
    while (first_)
        Free(Pop());
}

void TFIFOContainer::FreeAllItems()
{
    for (TFIFOItem* list : {first_, poolHead_}) {
        while (list) {
            TFIFOItem* next = list->Next;
            FreeNode(list);
            list = next;
        }
    }
    first_ = last_ = poolHead_ = nullptr;
    count_ = poolCount_ = 0;
}

// ---------------------------------------------------------------------------
// IReadWriteSync

namespace {

class TReadWriteSync : public TInterfacedObject, public IReadWriteSync
{
    QS_CLASS(TReadWriteSync, TInterfacedObject)
    void BeginRead() override { mutex_.lock(); }
    void EndRead() override { mutex_.unlock(); }
    bool BeginWrite() override
    {
        mutex_.lock();
        return true;
    }
    void EndWrite() override { mutex_.unlock(); }

protected:
    void* GetInterface(const TGUID& iid) override
    {
        if (iid == IReadWriteSync::IID)
            return static_cast<IReadWriteSync*>(this);
        return TInterfacedObject::GetInterface(iid);
    }

private:
    std::recursive_mutex mutex_;
};

} // namespace

TIntf<IReadWriteSync> CreateReadWriteSync()
{
    TIntf<TReadWriteSync> obj = NewIntf<TReadWriteSync>();
    return TIntf<IReadWriteSync>(obj);
}
