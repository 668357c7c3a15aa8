/*
 * Tests the locks, the event, the pooled queue and the lock-file mutex, using extra threads for
 * what lives in one process. Where a second process matters, the test starts this same binary
 * again, filtered to one disabled child test. The mutex name travels in the environment, and the
 * answer comes back as an exit status or through counters in shared memory. Child tests skip
 * themselves when their variables are missing, so they do nothing when run by hand.
 */
#include "base/threads/SyncObjs.h"

#include "base/text/Utf.h"

#include "tests/base/ScopedEnv.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. SpawnChild reads the array up to its closing null
// pointer.
extern char** environ;

namespace {

using qs_test::TScopedEnv;

// ---------------------------------------------------------------------------
// Helpers

std::string UniqueName(const std::string& tag)
{
    // The process id keeps test runs at the same time apart. A child has another id and would
    // build another name, so it must be given the parent's.
    return "qs-sync-" + std::to_string(::getpid()) + "-" + tag;
}

// Runs one disabled child test of this binary with extra environment entries
// and answers its exit status (-1 when it did not exit normally).
pid_t SpawnChild(const std::string& childTest, const std::vector<std::string>& extraEnv)
{
    // The first entry stands for the program name. The filter alone would not run a DISABLED_
    // test, so both switches are needed.
    std::vector<std::string> args{"base_tests", "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=SyncObjsChild." + childTest};
    // The extra entries go first, so a getenv that searches from the front finds them before an
    // inherited entry of the same name.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    return qs_test::SpawnSelf(std::move(args), std::move(env));
}

// Waits for the child to end. A skipped test counts as passed and also gives 0, so extraEnv must
// hold the variables the child looks for, or the 0 proves nothing.
int RunChild(const std::string& childTest, const std::vector<std::string>& extraEnv)
{
    return qs_test::WaitExitStatus(SpawnChild(childTest, extraEnv));
}

bool SameFile(int fd, const std::string& path)
{
    // Device and inode together identify a file; an inode number alone can repeat on another
    // device. lstat does not follow a symbolic link, so a link at the path is compared as itself
    // and not as its target.
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool PathExists(const std::string& path)
{
    // With lstat a dangling link counts as present. Any failure, not just a missing file, reads as
    // absent.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// TCriticalSection

bool TryEnterFromOtherThread(TCriticalSection& cs)
{
    bool entered = false;
    // The section lets its owner in again, so a try from the test's own thread would succeed and
    // tell nothing. The new thread also leaves the section itself, since it is the one that
    // entered, and the join makes the plain bool readable afterwards.
    std::thread t([&] {
        entered = cs.TryEnter();
        if (entered)
            cs.Leave();
    });
    t.join();
    return entered;
}

// The depth goes 1, 2, 1, 0, and another thread gets in only at 0. The middle check fails if a
// single Leave frees the section.
TEST(CriticalSectionTest, EnteredTwiceIsHeldUntilLeftTwice)
{
    // Sleeping at once, and trying a while before sleeping.
    for (int32_t spinCount : {0, 200}) {
        TOwned<TCriticalSection> cs = New<TCriticalSection>(spinCount);
        cs->Enter();
        cs->Enter();
        EXPECT_FALSE(TryEnterFromOtherThread(*cs)) << spinCount;
        cs->Leave();
        EXPECT_FALSE(TryEnterFromOtherThread(*cs)) << spinCount;
        cs->Leave();
        EXPECT_TRUE(TryEnterFromOtherThread(*cs)) << spinCount;
    }
}

TEST(CriticalSectionTest, ASpinningSectionExcludesAndLetsEveryWaiterIn)
{
    TOwned<TCriticalSection> cs = New<TCriticalSection>(200);
    // Four threads add to a plain counter under it: no addition is lost.
    constexpr int kThreads = 4;
    // 4 threads times 20000 additions make 80000. An increment is a read, an add and a write, so
    // two threads inside together can lose one and the sum falls short.
    constexpr int kAdds = 20000;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < kAdds; ++n) {
                // The guard lives for one pass of the loop, so the section is entered and left for
                // each addition and the threads really compete.
                TCriticalSectionGuard hold(cs.get());
                ++counter;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, int64_t{kThreads} * kAdds);
    // A waiter that the holder keeps out past its tries sleeps until the
    // section is left, then gets in.
    cs->Enter();
    std::atomic<bool> started{false};
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        // Set before the section is asked for, so the main thread learns that the waiter runs, not
        // that it already sleeps. The check below holds either way, because the main thread is
        // still inside.
        started = true;
        TCriticalSectionGuard hold(cs.get());
        entered = true;
    });
    ASSERT_TRUE(qs_test::WaitUntil([&] { return started.load(); }));
    EXPECT_FALSE(entered.load());
    cs->Leave();
    // A waiter that missed its wake-up would make this join hang, so a lost wake-up shows as a
    // stuck test.
    waiter.join();
    EXPECT_TRUE(entered.load());
}

// ---------------------------------------------------------------------------
// TEvent

TEST(EventTest, ManualResetStaysSignaledUntilReset)
{
    TOwned<TEvent> ev = New<TEvent>();
    EXPECT_EQ(ev->WaitFor(0), wrTimeout);
    ev->SetEvent();
    // The endless wait would hang if one of the earlier waits had used up the signal, and the last
    // 0 shows that the endless one did not either.
    for (uint32_t timeout : {0u, 10u, INFINITE, 0u})
        EXPECT_EQ(ev->WaitFor(timeout), wrSignaled) << timeout;
    ev->ResetEvent();
    EXPECT_EQ(ev->WaitFor(0), wrTimeout);
}

TEST(EventTest, TimedWaitLastsAtLeastItsTimeout)
{
    TOwned<TEvent> ev = New<TEvent>();
    // The steady clock does not jump when the system time is set. Just the lower bound is checked,
    // as a busy machine may return late.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ev->WaitFor(30), wrTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(EventTest, AutoResetEventReleasesOneWait)
{
    // No SetEvent precedes the first wait, so the event must have been created signaled. That wait
    // takes the signal and the second one times out.
    TOwned<TEvent> ev = New<TEvent>(nullptr, false, true, u"ignored");
    EXPECT_EQ(ev->WaitFor(0), wrSignaled);
    EXPECT_EQ(ev->WaitFor(0), wrTimeout);
}

// Lets a test go on once n threads are inside WaitFor. ASSERT needs a function returning void and
// leaves just this helper, so after a failure the calling test still continues.
void WaitForWaiters(const TEvent& ev, int n)
{
    qs_test::WaitUntil([&] { return ev.WaiterCount() >= n; });
    ASSERT_EQ(ev.WaiterCount(), n);
}

TEST(EventTest, SetEventWakesEveryWaiter)
{
    TOwned<TEvent> ev = New<TEvent>();
    std::atomic<int> results[2] = {-1, -1};
    // One wait without a limit and one with 60 seconds, so a single SetEvent has to wake both
    // kinds.
    std::thread a([&] { results[0] = ev->WaitFor(INFINITE); });
    std::thread b([&] { results[1] = ev->WaitFor(60000); });
    WaitForWaiters(*ev, 2);
    ev->SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(results[0], wrSignaled);
    EXPECT_EQ(results[1], wrSignaled);
}

TEST(EventTest, DestroyingTheEventAbandonsTheWaiter)
{
    TOwned<TEvent> ev = New<TEvent>();
    std::atomic<int> result = -1;
    // The waiter uses this copy because ev itself is changed by reset() on the main thread while
    // the waiter runs.
    TEvent* raw = ev.get();
    std::thread waiter([&] { result = raw->WaitFor(INFINITE); });
    WaitForWaiters(*ev, 1);
    // WaitForWaiters has to come first: a thread that had not yet begun its wait would call
    // WaitFor on a deleted event. The destruction itself must wake the thread, as nobody signals
    // the event.
    ev.reset();
    waiter.join();
    EXPECT_EQ(result, wrAbandoned);
}

// ---------------------------------------------------------------------------
// TFIFOContainer

int g_payloadsFreed = 0;
int g_itemsCreated = 0;

// Counts destructions, which lets a test tell a queue that deletes its payloads from one that
// merely forgets the pointers.
class TPayload : public TObject
{
    QS_CLASS(TPayload, TObject)
    explicit TPayload(int v = 0) : Value(v) {}
    ~TPayload() override { ++g_payloadsFreed; }
    int Value;
};

// A node with one field of its own. The constructor count separates new nodes from reused ones,
// and Tag shows whether the override of Reset is called.
class TTaggedItem : public TFIFOItem
{
    QS_CLASS(TTaggedItem, TFIFOItem)
    TTaggedItem() { ++g_itemsCreated; }
    void Reset() override
    {
        // The base part must be cleared too: RecycledNodeIsResetIncludingDescendantFields expects
        // Data and Next to be null as well as Tag to be 0.
        TFIFOItem::Reset();
        Tag = 0;
    }
    int Tag = 0;
};

class FIFOTest : public ::testing::Test
{
protected:
    // Payloads on the stack are counted when a test ends, so without this the next test would
    // start with the leftovers.
    void SetUp() override { g_payloadsFreed = g_itemsCreated = 0; }
    TOwned<TFIFOContainer> MakeQueue(int32_t maxPool)
    {
        // The queue gets a class reference and makes its nodes from it, so they are TTaggedItem
        // objects. maxPool limits the spare nodes, not the length of the queue.
        return New<TFIFOContainer>(TFIFOItemClass::Of<TTaggedItem>(), maxPool);
    }
};

TEST_F(FIFOTest, PopsInPushOrderAndAnswersNilWhenEmpty)
{
    auto q = MakeQueue(10);
    EXPECT_EQ(q->Pop(), nullptr);
    EXPECT_EQ(q->Count(), 0);
    // These live on the stack, so the queue must hand the pointers back without ever deleting
    // them.
    TPayload a(1), b(2), c(3);
    for (TPayload* p : {&a, &b, &c})
        q->Push(p);
    EXPECT_EQ(q->Count(), 3);
    EXPECT_EQ(q->First()->Data, &a);
    EXPECT_EQ(q->Last()->Data, &c);
    for (TPayload* p : {&a, &b, &c})
        EXPECT_EQ(q->Pop(), p);
    EXPECT_EQ(q->Pop(), nullptr);
    EXPECT_EQ(q->Count(), 0);
    EXPECT_EQ(q->First(), nullptr);
    EXPECT_EQ(q->Last(), nullptr);
}

TEST_F(FIFOTest, PoolKeepsAtMostMaxPoolNodesAndReusesThem)
{
    auto q = MakeQueue(2);
    TPayload p;
    for (int i = 0; i < 5; ++i)
        q->Push(&p);
    for (int i = 0; i < 5; ++i)
        q->Pop();
    // All five nodes were queued at once, so none could be reused. On the way out the pool keeps
    // two of them.
    EXPECT_EQ(g_itemsCreated, 5);
    ASSERT_EQ(q->PoolCount(), 2);
    TFIFOItem* spare1 = q->PoolHead();
    TFIFOItem* spare2 = spare1->Next;

    q->Push(&p);
    q->Push(&p);
    EXPECT_EQ(q->PoolCount(), 0);
    EXPECT_EQ(g_itemsCreated, 5);
    // Spares are taken from the head of the pool, so the former head is now the first node and its
    // successor the last.
    EXPECT_EQ(q->First(), spare1);
    EXPECT_EQ(q->Last(), spare2);
    // The pool is empty by now, so this push has to create node number six.
    q->Push(&p);
    EXPECT_EQ(g_itemsCreated, 6);
    EXPECT_EQ(q->Count(), 3);
}

TEST_F(FIFOTest, RecycledNodeIsResetIncludingDescendantFields)
{
    auto q = MakeQueue(1);
    // AcquireItem gives a node that is not yet queued. The caller fills it and passes it on with
    // PushItem, or returns it with ReleaseItem as at the end of this test.
    auto* item = static_cast<TTaggedItem*>(q->AcquireItem());
    TPayload p;
    item->Tag = 7;
    item->Data = &p;
    q->PushItem(item);
    EXPECT_EQ(q->Pop(), &p);
    auto* again = static_cast<TTaggedItem*>(q->AcquireItem());
    // The pool holds one node, so the same one must come back. Without a reset it would still
    // carry Tag 7 and the old payload.
    EXPECT_EQ(again, item);
    EXPECT_EQ(again->Tag, 0);
    EXPECT_EQ(again->Data, nullptr);
    EXPECT_EQ(again->Next, nullptr);
    q->ReleaseItem(again);
}

TEST_F(FIFOTest, ClearFreesPayloadsWhileFreeAllItemsAndDestroyDoNot)
{
    auto q = MakeQueue(2);
    // Made with new, because Clear deletes what is queued.
    for (int i = 0; i < 3; ++i)
        q->Push(new TPayload(i));
    q->Clear();
    EXPECT_EQ(g_payloadsFreed, 3);
    EXPECT_EQ(q->Count(), 0);
    // Three nodes were freed from the queue, and the limit of 2 decides how many stay as spares.
    EXPECT_EQ(q->PoolCount(), 2);

    // Stack objects, which must not be deleted. The queue holds plain pointers, so kept1 may be in
    // it twice.
    TPayload kept1, kept2;
    q->Push(&kept1);
    q->Push(&kept2);
    q->Push(&kept1);
    // The three pushes used both spares and one new node, so the pool was already empty. A count
    // of 0 afterwards means that the queued nodes were not moved into it.
    q->FreeAllItems();
    EXPECT_EQ(g_payloadsFreed, 3);
    EXPECT_EQ(q->Count(), 0);
    EXPECT_EQ(q->PoolCount(), 0);
    EXPECT_EQ(q->First(), nullptr);
    EXPECT_EQ(q->PoolHead(), nullptr);

    // One payload is still queued when the queue is destroyed, and the count must stay at 3.
    q->Push(&kept2);
    q.reset();
    EXPECT_EQ(g_payloadsFreed, 3);
}

TEST_F(FIFOTest, ForEachStopsWhenTheCallbackClearsItsFlag)
{
    auto q = MakeQueue(0);
    TPayload p[4] = {TPayload(10), TPayload(20), TPayload(30), TPayload(40)};
    for (auto& x : p)
        q->Push(&x);
    std::vector<int> seen;
    // A lambda that captures nothing can serve as a plain callback, so the result vector comes in
    // through the data pointer.
    q->ForEach(
        [](TFIFOItem* item, void* data, bool& cont) {
            auto* s = static_cast<std::vector<int>*>(data);
            // The value is stored before the flag is cleared, so 20 is still seen and 30 is not
            // visited.
            s->push_back(static_cast<TPayload*>(item->Data)->Value);
            if (s->size() == 2)
                cont = false;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<int>{10, 20}));

    seen.clear();
    // This callback leaves its flag alone, so the flag must start as true for all four to be seen.
    // The first pass removed nothing from the queue.
    q->ForEach(
        [](TFIFOItem* item, void* data, bool&) {
            static_cast<std::vector<int>*>(data)->push_back(static_cast<TPayload*>(item->Data)->Value);
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40}));
}

// ---------------------------------------------------------------------------
// TNamedMutex

TEST(NamedMutexTest, LockFileNames)
{
    // The uid is part of a per-user name, so two users get different files, while a global name
    // leaves it out and is shared. The name is written as UTF-8: U+00E9 becomes the two bytes C3
    // A9.
    struct Case
    {
        const char16_t* name;
        bool global;
        uid_t uid;
        const char* expected;
    } cases[] = {
        {u"QuarrowShowcase", false, 1000, "/tmp/.X-1000-QuarrowShowcase-lock"},
        {u"QuarrowShowcase", true, 1000, "/tmp/.X-QuarrowShowcase-lock"},
        {u"ipc\u00e9", false, 0, "/tmp/.X-0-ipc\xc3\xa9-lock"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNamedMutex::MakeLockFileName(c.name, c.global, c.uid), c.expected) << c.expected;
    EXPECT_EQ(TNamedMutex::MakeLockFileName(u"QuarrowShowcase", false, 1000, "/run/user/1000"),
              "/run/user/1000/.X-1000-QuarrowShowcase-lock");
}

// A per-user lock lies where no other user can make a file of its name: the
// user's own runtime folder, when $XDG_RUNTIME_DIR names one nobody else can
// write; a global lock, and every other case, in /tmp.
TEST(NamedMutexTest, PerUserLocksLieInTheUsersRuntimeFolder)
{
    const std::string base = "/tmp/" + UniqueName("runtime");
    const std::string own = base + "-own";
    const std::string open = base + "-open";
    const std::string file = base + "-file";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir cuts its mode by the umask, so asking it for 0777 would commonly give 0755. chmod
    // ignores the umask and makes the folder truly writable by others.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const int fileFd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fileFd, 0);
    ::close(fileFd);
    const struct
    {
        const char* what;
        // An unset variable and an empty one are separate cases, so the value is optional.
        std::optional<std::string> runtime;
        bool global;
        std::string folder;
    } cases[] = {
        {"unset", std::nullopt, false, "/tmp"},
        {"empty", std::string(), false, "/tmp"},
        {"the user's folder", own, false, own},
        {"with a final slash", own + "/", false, own},
        {"global", own, true, "/tmp"},
        {"relative", std::string("run/user"), false, "/tmp"},
        {"writable by others", open, false, "/tmp"},
        {"a file", file, false, "/tmp"},
        {"missing", base + "-missing", false, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TScopedEnv env("XDG_RUNTIME_DIR", c.runtime ? c.runtime->c_str() : nullptr);
        EXPECT_EQ(TNamedMutex::LockFolder(c.global), c.folder);
        // The lock is not taken here; just the name is read. For the row with a final slash the
        // expected path has a single slash at the join.
        TOwned<TNamedMutex> m = New<TNamedMutex>(u"x", c.global);
        EXPECT_EQ(m->GetLockFileName(),
                  c.folder + (c.global ? "/.X-x-lock" : "/.X-" + std::to_string(::getuid()) + "-x-lock"));
    }
    // The folder is chosen when the object is made: the lock is taken and
    // released at the same path.
    {
        TScopedEnv env("XDG_RUNTIME_DIR", own.c_str());
        TOwned<TNamedMutex> m = New<TNamedMutex>(Utf8ToStr(UniqueName("chosen")), false);
        const std::string path = m->GetLockFileName();
        ::unsetenv("XDG_RUNTIME_DIR");
        // The variable is gone by now. Had the folder been looked up again, the file would be in
        // /tmp and would not match the stored path.
        ASSERT_TRUE(m->TryLock());
        EXPECT_TRUE(SameFile(m->Handle(), path));
        // The lock file has to disappear here, or the rmdir of this folder at the end would fail
        // because it is not empty.
        m->Release();
        EXPECT_FALSE(PathExists(path));
    }
    ::unlink(file.c_str());
    ::rmdir(open.c_str());
    ::rmdir(own.c_str());
}

// A file of another user at the /tmp name (made before the user's first
// start) cannot be taken; TryLock says why instead of reporting a holder.
TEST(NamedMutexTest, AFileOfAnotherUserIsUnusableAndSaysWhy)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    // Without a runtime folder the path falls into /tmp, the place where another user could have
    // made the file.
    TScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    const std::string name = UniqueName("other-user");
    TOwned<TNamedMutex> m = New<TNamedMutex>(Utf8ToStr(name), false);
    const std::string path = m->GetLockFileName();
    ASSERT_EQ(path.rfind("/tmp/", 0), 0u);
    // O_EXCL makes sure that the file is new, so the change of owner below cannot hit one that was
    // already there.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);

    EXPECT_FALSE(m->TryLock());
    EXPECT_EQ(StrToUtf8(m->Unusable()), path + " belongs to user 65534");
    // True although nobody holds the lock: a name that cannot be taken is reported as locked.
    EXPECT_TRUE(m->IsLocked());
    EXPECT_TRUE(PathExists(path)) << "another user's file is left alone";
    ::unlink(path.c_str());

    // Held by another object: not unusable, just held.
    TOwned<TNamedMutex> holder = New<TNamedMutex>(Utf8ToStr(name), false);
    ASSERT_TRUE(holder->TryLock());
    // The object still had the text of its first failure, so the empty answer shows that a new
    // attempt replaces it.
    EXPECT_FALSE(m->TryLock());
    EXPECT_EQ(m->Unusable(), u"");
}

TEST(NamedMutexTest, HeldLockIsCloseOnExecAndReleaseDeletesTheFile)
{
    const UnicodeString name = Utf8ToStr(UniqueName("held"));
    TOwned<TNamedMutex> a = New<TNamedMutex>(name, false);
    TOwned<TNamedMutex> b = New<TNamedMutex>(name, false);
    const std::string path = a->GetLockFileName();
    EXPECT_FALSE(a->IsLocked());
    EXPECT_EQ(a->Handle(), -1);

    ASSERT_TRUE(a->TryLock());
    // Asking again while holding the lock succeeds, unlike an attempt by another object on the
    // same name.
    EXPECT_TRUE(a->TryLock());
    ASSERT_NE(a->Handle(), -1);
    // Without this flag a program started by exec would inherit the open file and could keep the
    // lock alive after its owner released it.
    EXPECT_TRUE(::fcntl(a->Handle(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(SameFile(a->Handle(), path));
    // The file lock belongs to the open file: a second object excludes too.
    EXPECT_FALSE(b->TryLock());
    // b learns that the name is taken without keeping a descriptor of its own.
    EXPECT_TRUE(b->IsLocked());
    EXPECT_EQ(b->Handle(), -1);

    a->Release();
    a->Release();
    EXPECT_EQ(a->Handle(), -1);
    EXPECT_FALSE(PathExists(path));
    EXPECT_FALSE(b->IsLocked());
    ASSERT_TRUE(b->TryLock());
    b.reset(); // Destroy releases
    EXPECT_FALSE(PathExists(path));
}

TEST(NamedMutexTest, SecondProcessFailsUntilTheFirstReleases)
{
    const std::string name = UniqueName("twoproc");
    TOwned<TNamedMutex> m = New<TNamedMutex>(Utf8ToStr(name), false);
    ASSERT_TRUE(m->TryLock());
    const std::string env = "QS_MUTEX_NAME=" + name;
    // Exit status 0 means that the child was refused, saw the lock as held and kept no handle;
    // DISABLED_Contend has a code of its own for each miss.
    EXPECT_EQ(RunChild("DISABLED_Contend", {env}), 0);
    // The other process's attempts left our file in place and ours.
    EXPECT_TRUE(SameFile(m->Handle(), m->GetLockFileName()));
    m->Release();
    EXPECT_EQ(RunChild("DISABLED_Take", {env}), 0);
    EXPECT_FALSE(PathExists(m->GetLockFileName()));
}

TEST(NamedMutexTest, ForeignObjectAtTheLockPathIsRefusedAndUntouched)
{
    enum Kind { Symlink, Fifo, Directory };
    for (Kind kind : {Symlink, Fifo, Directory}) {
        SCOPED_TRACE(kind);
        const std::string name = UniqueName("foreign" + std::to_string(kind));
        TOwned<TNamedMutex> m = New<TNamedMutex>(Utf8ToStr(name), false);
        const std::string path = m->GetLockFileName();
        const std::string target = "/tmp/" + name + "-target";
        int targetFd = -1;
        if (kind == Symlink) {
            // A real file with 4 bytes in it, so a TryLock that followed the link and truncated or
            // wrote would change its size.
            targetFd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(targetFd, 0);
            ASSERT_EQ(::write(targetFd, "keep", 4), 4);
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        } else if (kind == Fifo) {
            // Opening a FIFO can block until the other end is opened, so this row also shows that
            // TryLock returns.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }

        EXPECT_FALSE(m->TryLock());
        EXPECT_EQ(m->Handle(), -1);
        EXPECT_TRUE(m->IsLocked());
        EXPECT_NE(StrToUtf8(m->Unusable()).find(path), std::string::npos) << StrToUtf8(m->Unusable());
        if (kind == Symlink) {
            struct stat st;
            ASSERT_EQ(::fstat(targetFd, &st), 0);
            EXPECT_EQ(st.st_size, 4);
            // Nobody holds a lock on the target.
            EXPECT_EQ(::flock(targetFd, LOCK_EX | LOCK_NB), 0);
            // The link itself must still be there, not replaced by a regular lock file.
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            ::close(targetFd);
            ::unlink(target.c_str());
        }
        // unlink does not remove directories, so that kind needs rmdir.
        if (kind == Directory)
            ::rmdir(path.c_str());
        else
            ::unlink(path.c_str());
    }
}

TEST(NamedMutexTest, ThreeProcessesNeverHoldTheLockTogether)
{
    const std::string name = UniqueName("stress");
    const std::string shared = "/tmp/" + name + "-shm";
    int fd = ::open(shared.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Growing the new file fills it with zeros, which is the starting value the counters need.
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    // MAP_SHARED makes the additions of the children visible here. The mapping outlives the
    // descriptor, which can be closed at once.
    auto* counters = static_cast<int*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    ASSERT_NE(counters, MAP_FAILED);

    std::vector<std::string> env{"QS_MUTEX_NAME=" + name, "QS_MUTEX_SHARED=" + shared};
    pid_t pids[3];
    // All three are started before the first one is waited for; the children hold each other back
    // until all are ready.
    for (pid_t& pid : pids)
        pid = SpawnChild("DISABLED_Stress", env);
    for (pid_t pid : pids)
        EXPECT_EQ(qs_test::WaitExitStatus(pid), 0);

    // Slot 0 counts current holders, 1 overlaps, 2 successful locks and 3 children that are ready.
    EXPECT_EQ(counters[1], 0) << "two holders at once";
    // Without this check a lock that always refused would pass, since it never has two holders.
    EXPECT_GT(counters[2], 0) << "no process ever got the lock";
    ::munmap(counters, 4096);
    ::unlink(shared.c_str());
    EXPECT_FALSE(PathExists(
        TNamedMutex::MakeLockFileName(Utf8ToStr(name), false, ::getuid(), TNamedMutex::LockFolder(false))));
}

// ---------------------------------------------------------------------------
// Child processes of the named-mutex tests (run only when started by them).

const char* ChildMutexName()
{
    const char* name = std::getenv("QS_MUTEX_NAME");
    return name;
}

TEST(SyncObjsChild, DISABLED_Contend)
{
    if (!ChildMutexName())
        GTEST_SKIP();
    TOwned<TNamedMutex> m = New<TNamedMutex>(Utf8ToStr(ChildMutexName()), false);
    // A code from 10 to 12 tells the parent which check failed, and 0 that all held.
    int code = 0;
    if (m->TryLock())
        code = 10;
    else if (!m->IsLocked())
        code = 11;
    else if (m->Handle() != -1)
        code = 12;
    std::exit(code);
}

TEST(SyncObjsChild, DISABLED_Take)
{
    if (!ChildMutexName())
        GTEST_SKIP();
    TOwned<TNamedMutex> m = New<TNamedMutex>(Utf8ToStr(ChildMutexName()), false);
    int code = 0;
    if (!m->TryLock())
        code = 20;
    else if (!m->IsLocked())
        code = 21;
    // Released by hand because std::exit does not destroy local objects, so the destructor of m
    // would not run and the parent would still find the file.
    m->Release();
    std::exit(code);
}

TEST(SyncObjsChild, DISABLED_Stress)
{
    const char* shared = std::getenv("QS_MUTEX_SHARED");
    if (!ChildMutexName() || !shared)
        GTEST_SKIP();
    int fd = ::open(shared, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        std::exit(30);
    auto* counters = static_cast<int*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    if (counters == MAP_FAILED)
        std::exit(31);
    // The atomic views turn plain ints in the mapped page into counters that several processes can
    // change at once without losing an addition.
    std::atomic_ref<int> holders(counters[0]), violations(counters[1]), acquired(counters[2]),
        ready(counters[3]);
    TOwned<TNamedMutex> m = New<TNamedMutex>(Utf8ToStr(ChildMutexName()), false);
    // All three start together, so that their loops overlap.
    ready.fetch_add(1);
    // The loop is bounded, so a child whose sibling failed to start goes on after a while instead
    // of waiting forever.
    for (int i = 0; i < 10000000 && ready.load() < 3; ++i)
        std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) {
        if (m->TryLock()) {
            // fetch_add gives the value before the addition: 0 for a lone holder, 1 when another
            // process is inside too.
            if (holders.fetch_add(1) != 0)
                violations.fetch_add(1);
            acquired.fetch_add(1);
            std::this_thread::yield();
            // Must come before Release. In the other order the next holder could enter while the
            // count is still 1 and record an overlap that never happened.
            holders.fetch_sub(1);
            m->Release();
        }
        std::this_thread::yield();
    }
    std::exit(0);
}

TEST(SyncObjsTest, ReadWriteSyncIsOneRecursiveLock)
{
    TIntf<IReadWriteSync> sync = CreateReadWriteSync();
    sync->BeginRead();
    sync->BeginWrite(); // same thread may begin again
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        sync->BeginRead();
        otherGotIt = true;
        sync->EndRead();
    });
    // Gives the other thread time to reach BeginRead. If it is slower than that, the check still
    // passes, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherGotIt); // readers do not share it
    // Two begins need two ends. The lock is still held after this one, and the other thread gets
    // in after EndRead.
    sync->EndWrite();
    sync->EndRead();
    other.join();
    EXPECT_TRUE(otherGotIt);
}

} // namespace
