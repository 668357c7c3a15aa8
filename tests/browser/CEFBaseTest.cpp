/*
 * Checks how objects are counted and laid out when they cross between the program and the library.
 * Structures implemented here are called through their own function pointers, as a C caller would,
 * and a global counter shows when the object behind them dies. For the other direction, TReceived
 * and TScoped play structures that came from outside and count the calls made on them, so a test
 * can tell exactly which references a wrapper adds or gives back.
 */
#include "browser/CEFBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Shared by the TTestOwn tests, so each sets it to 0 first. Atomic because the last release may
// happen on a worker thread.
std::atomic<int> g_ownDestroyed{0};

// An implemented structure with one field after the base.
struct TTestStruct
{
    // Has to stay the first member: the tests cast between the base's address and the whole
    // structure's.
    cef_base_ref_counted_t base;
    int (*answer)(TTestStruct* self);
};

class TTestOwn : public TCefBaseOwn
{
    QS_CLASS(TTestOwn, TCefBaseOwn)
    TTestOwn() : TCefBaseOwn(sizeof(TTestStruct)) { Struct()->answer = Answer; }
    ~TTestOwn() override { ++g_ownDestroyed; }
    TTestStruct* Struct() const { return static_cast<TTestStruct*>(Data()); }

private:
    static int Answer(TTestStruct*) { return 42; }
};

cef_base_ref_counted_t* Base(void* data)
{
    return static_cast<cef_base_ref_counted_t*>(data);
}

// A structure received from the library, counting the calls it gets.
struct TReceived
{
    cef_base_ref_counted_t base{};
    int addRefs = 0;
    int releases = 0;

    TReceived()
    {
        base.size = sizeof(TReceived);
        // The cast back to TReceived holds because base is its first member; TScoped below relies
        // on the same.
        base.add_ref = [](cef_base_ref_counted_t* self) { ++reinterpret_cast<TReceived*>(self)->addRefs; };
        base.release = [](cef_base_ref_counted_t* self) {
            ++reinterpret_cast<TReceived*>(self)->releases;
            return 0;
        };
    }
};

struct TScoped
{
    cef_base_scoped_t base{};
    int deletes = 0;

    TScoped()
    {
        base.size = sizeof(TScoped);
        base.del = [](cef_base_scoped_t* self) { ++reinterpret_cast<TScoped*>(self)->deletes; };
    }
};

} // namespace

TEST(CEFBaseOwnTest, StructureLivesInOneBlockAfterItsObject)
{
    g_ownDestroyed = 0;
    {
        TIntf<TTestOwn> own = NewIntf<TTestOwn>();
        TTestStruct* s = own->Struct();
        EXPECT_EQ(s->base.size, sizeof(TTestStruct));
        EXPECT_EQ(s->base.add_ref, CefBaseOwnAddRef);
        EXPECT_EQ(s->base.release, CefBaseOwnRelease);
        EXPECT_EQ(s->base.has_one_ref, CefBaseOwnHasOneRef);
        EXPECT_EQ(s->base.has_at_least_one_ref, CefBaseOwnHasAtLeastOneRef);
        EXPECT_EQ(s->answer(s), 42);
        EXPECT_EQ(CefBaseOwnFromData(s), own.Get());
        // The interface answers the same structure.
        TIntf<ICefBase> base = own.Query<ICefBase>();
        ASSERT_TRUE(base);
        void* wrapped = base->Wrap();
        EXPECT_EQ(wrapped, s);
        // Gives back the reference Wrap added for its receiver. The answer is 0 because own and
        // base still hold the object.
        EXPECT_EQ(s->base.release(&s->base), 0);
    }
    EXPECT_EQ(g_ownDestroyed, 1);
}

TEST(CEFBaseOwnTest, LibraryReferencesMoveTheObjectsCount)
{
    g_ownDestroyed = 0;
    TIntf<ICefBase> program(NewIntf<TTestOwn>());
    // A bare pointer without a reference of its own. It outlives program.Reset() below only
    // through the add_ref in between.
    cef_base_ref_counted_t* base = Base(static_cast<TTestOwn*>(program.Get())->Data());
    EXPECT_EQ(base->has_one_ref(base), 1);
    EXPECT_EQ(base->has_at_least_one_ref(base), 1);

    base->add_ref(base);
    EXPECT_EQ(base->has_one_ref(base), 0);
    EXPECT_EQ(base->has_at_least_one_ref(base), 1);

    // The program lets go first: the library's reference keeps it.
    program.Reset();
    EXPECT_EQ(g_ownDestroyed, 0);
    EXPECT_EQ(base->has_one_ref(base), 1);
    EXPECT_EQ(base->has_at_least_one_ref(base), 1);

    // The last release answers 1 and frees object and block.
    EXPECT_EQ(base->release(base), 1);
    EXPECT_EQ(g_ownDestroyed, 1);
}

TEST(CEFBaseOwnTest, ConcurrentReferencesDestroyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    g_ownDestroyed = 0;
    TIntf<TTestOwn> own = NewIntf<TTestOwn>();
    cef_base_ref_counted_t* base = Base(own->Data());
    // One library reference per thread; the program's own goes first.
    for (int i = 0; i < kThreads; ++i)
        base->add_ref(base);
    own.Reset();

    std::atomic<int> lastReleases{0};
    // Holds the threads back until all eight are ready, so that their calls really overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                base->add_ref(base);
                lastReleases += base->release(base);
            }
            // Gives back the reference taken for this thread before the start. While it was held,
            // no release in the loop could reach 0, so of the 8 * 2001 = 16008 releases exactly
            // one answers 1.
            lastReleases += base->release(base);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(lastReleases, 1);
    EXPECT_EQ(g_ownDestroyed, 1);
}

TEST(CEFBaseRefTest, ReceivedStructureIsReleasedOnceByItsLastHolder)
{
    TReceived received;
    {
        TIntf<ICefBase> first(NewIntf<TCefBaseRef>(&received.base));
        // The wrapper takes over the reference it is given and adds none.
        EXPECT_EQ(received.addRefs, 0);
        TIntf<ICefBase> second = first;
        TIntf<ICefBase> third;
        third = second;
        TIntf<IInterface> plain = first.Query<IInterface>();
        first.Reset();
        second.Reset();
        third.Reset();
        EXPECT_EQ(received.releases, 0);
        // Wrap hands the structure over with one reference for the receiver.
        EXPECT_EQ(plain.Query<ICefBase>()->Wrap(), &received.base);
        EXPECT_EQ(received.addRefs, 1);
    }
    EXPECT_EQ(received.releases, 1);
}

TEST(CEFBaseScopedRefTest, ScopedStructureIsNeitherReferencedNorDeleted)
{
    TScoped scoped;
    {
        // A scoped structure has no count, so the wrapper only passes the pointer on and its end
        // must not call del.
        TIntf<ICefBaseScoped> wrap(NewIntf<TCefBaseScopedRef>(&scoped.base));
        EXPECT_EQ(wrap->Wrap(), &scoped.base);
        EXPECT_FALSE(wrap.Query<ICefBase>());
    }
    EXPECT_EQ(scoped.deletes, 0);
}
