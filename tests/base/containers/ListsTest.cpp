/*
 * Exercises the pointer list and the classes and routines around it: growth, index errors,
 * notifications, sorting, lookup in a sorted list, the locked list, the bit array and the freeing
 * helpers. Most tests store small integers cast to pointers, which works as long as nothing
 * dereferences or frees them. The freeing tests use real tagged objects instead, which write to a
 * trace when destroyed, so the order of destruction can be compared. Access to the locked list
 * goes through LockList, which hands out the inner list, and needs a matching UnlockList.
 */
#include "base/containers/Lists.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes an item out of a plain number. Such a pointer may only be stored and compared; passing it
// to one of the freeing routines would treat the number as the address of an object.
void* P(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}
// Turns an item back into the number given to P, so lists can be compared with readable values;
// nil comes back as 0.
uintptr_t V(void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Reads through Count and Get, so spare slots beyond Count do not show up in the result.
std::vector<uintptr_t> Values(const TList& list)
{
    std::vector<uintptr_t> out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out.push_back(V(list.Get(i)));
    return out;
}

// Records the notifications it receives.
class TRecordingList : public TList
{
    QS_CLASS(TRecordingList, TList)
    std::vector<std::pair<uintptr_t, int>> events;
    // Stores the item as a number next to the action, so a recorded event stays comparable even
    // after the item has left the list.
    void Notify(void* item, TListNotification action) override { events.emplace_back(V(item), action); }
};

using qs_test::TTagged;

// Runs f and returns the message of an E it throws. An exception of another type passes through
// and fails the test, and a call that throws nothing yields a text that matches no expected
// message.
template <class E> std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return "<no exception>";
}

TEST(ListsTest, AppendingGrowsByTheContainerRule)
{
    TList list;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 100; ++i) {
        list.Add(P(i + 1));
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    // The steps follow the current capacity: up to 8 it grows by 4, up to 64 by 16, and above that
    // by a quarter. So 12 becomes 28, 60 becomes 76, 76 + 19 gives 95 and 95 + 23 gives 118.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    // Items exposes the whole storage including unused slots, so its size is the capacity and not
    // the 100 items added.
    EXPECT_EQ(list.Items().size(), 118u);
    EXPECT_EQ(V(list.Get(99)), 100u);
}

TEST(ListsTest, MisuseRaisesWithTheOffendingValueAndChangesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(TList&)> op;
        std::string message;
    };
    // Each operation runs on a fresh list of two items. Get and Delete therefore fail from index 2
    // on, while Insert still accepts 2, the place after the last item, and fails from 3.
    const std::vector<Case> cases = {
        {"Get -1", [](TList& l) { l.Get(-1); }, "List index (-1) out of bounds"},
        {"Get Count", [](TList& l) { l.Get(2); }, "List index (2) out of bounds"},
        {"Insert Count+1", [](TList& l) { l.Insert(3, P(9)); }, "List index (3) out of bounds"},
        {"Insert -1", [](TList& l) { l.Insert(-1, P(9)); }, "List index (-1) out of bounds"},
        {"Delete Count", [](TList& l) { l.Delete(2); }, "List index (2) out of bounds"},
        {"Delete -1", [](TList& l) { l.Delete(-1); }, "List index (-1) out of bounds"},
        {"SetCapacity below Count", [](TList& l) { l.SetCapacity(1); }, "List capacity (1) exceeded."},
        {"SetCount negative", [](TList& l) { l.SetCount(-1); }, "List count (-1) out of bounds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TList list;
        list.Add(P(1));
        list.Add(P(2));
        EXPECT_EQ(MessageOf<EListError>([&] { c.op(list); }), c.message);
        EXPECT_EQ(Values(list), (std::vector<uintptr_t>{1, 2}));
        // Two adds gave the first growth step of 4; a rejected call must not have resized the
        // storage either.
        EXPECT_EQ(list.Capacity(), 4);
    }
    TList empty;
    // An empty list has no last index to name, and the error reports index 0 instead of -1.
    EXPECT_EQ(MessageOf<EListError>([&] { empty.Last(); }), "List index (0) out of bounds");
}

TEST(ListsTest, InsertDeleteAndSearch)
{
    TList list;
    list.Add(P(1));
    list.Add(P(3));
    list.Insert(1, P(2));
    list.Insert(3, P(4)); // at Count: appends
    list.Insert(0, P(0));
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(V(list.Last()), 4u);
    list.Delete(1);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{0, 2, 3, 4}));
    // Slot 4 lies just past the new Count of 4, so it is read through the raw storage; Get would
    // reject that index.
    EXPECT_EQ(list.Items()[4], nullptr); // the vacated slot holds no stale pointer

    list.Add(P(2));
    EXPECT_EQ(list.IndexOf(P(2)), 1);
    // With true the search runs from the end, so it finds the copy just added at 4, while IndexOf
    // finds the one at 1.
    EXPECT_EQ(list.IndexOfEx(P(2), true), 4);
    EXPECT_EQ(list.IndexOf(P(7)), -1);
    // Remove returns the index at which the item stood, or -1 when there is none; the flag again
    // picks the last match.
    EXPECT_EQ(list.Remove(P(2), true), 4);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{0, 2, 3, 4}));
    EXPECT_EQ(list.Remove(P(2)), 1);
    EXPECT_EQ(list.Remove(P(2)), -1);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{0, 3, 4}));
}

TEST(ListsTest, SetCountAndCapacity)
{
    TRecordingList list;
    list.Add(P(1));
    list.Add(nullptr);
    list.Add(P(3));
    // Growing through SetCount sets the capacity to exactly 10 instead of following the growth
    // steps, which would go from 4 to 8 and 12.
    list.SetCount(10);
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(list.Capacity(), 10);
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(list.Get(i), nullptr);

    // Drops the events of the adds above, so that only those of the shrink remain.
    list.events.clear();
    list.SetCount(1);
    // Deleted from the end, last first; nil items are not notified.
    EXPECT_EQ(list.events, (std::vector<std::pair<uintptr_t, int>>{{3, lnDeleted}}));
    // Lowering the count keeps the storage; only SetCapacity or Clear gives it back.
    EXPECT_EQ(list.Capacity(), 10);

    list.SetCapacity(10); // same capacity: nothing
    // Allowed because Count is 1 by now. A capacity below Count raises an error.
    list.SetCapacity(1);
    EXPECT_EQ(list.Capacity(), 1);
    list.SetCount(3); // grows the capacity to exactly 3, new slots nil
    EXPECT_EQ(list.Capacity(), 3);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{1, 0, 0}));

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(ListsTest, NotifyFollowsAdditionsAndDeletionsOfNonNilItems)
{
    TOwned<TRecordingList> list = New<TRecordingList>();
    list->Add(P(5));
    list->Add(nullptr);
    list->Insert(0, P(6)); // 6, 5, nil
    list->Delete(2);       // nil item: not notified
    list->Delete(1);
    list->Add(P(7));
    list->Add(P(8));
    using Events = std::vector<std::pair<uintptr_t, int>>;
    // Events come in call order, not in list order: 5 was added before 6 although 6 stands in
    // front of it. The nil item leaves no trace, neither when added nor when deleted.
    EXPECT_EQ(list->events, (Events{{5, lnAdded}, {6, lnAdded}, {5, lnDeleted}, {7, lnAdded}, {8, lnAdded}}));
    list->events.clear();
    // Called directly so that the events can be read while the list still exists; they are stored
    // inside the object itself.
    list->BeforeDestruction(); // what Free runs: Clear, last item first
    EXPECT_EQ(list->events, (Events{{8, lnDeleted}, {7, lnDeleted}, {6, lnDeleted}}));
    EXPECT_EQ(list->Count(), 0);
}

// Compares instead of subtracting, because the difference of two uintptr_t values need not fit an
// int and could come out with the wrong sign.
int CompareValues(void* a, void* b)
{
    return V(a) < V(b) ? -1 : V(a) > V(b) ? 1 : 0;
}

// The data pointer leads to an int factor: 1 keeps the ascending order, -1 reverses it.
int CompareWithDirection(void* data, void* a, void* b)
{
    return *static_cast<int*>(data) * CompareValues(a, b);
}

TEST(ListsTest, SortOrdersEveryInputLikeStdSort)
{
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 4, 5, 8, 17, 64, 100, 1000}) {
        // Range 3 fills the longer lists with equal values, and the large range makes them mostly
        // distinct, so the sort meets both kinds of input. A drawn 0 is stored as a nil item and
        // has to sort like the others.
        for (int range : {3, 1000000}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " range=" << range);
            std::vector<uintptr_t> values(static_cast<size_t>(n));
            for (auto& v : values)
                v = rng() % static_cast<unsigned>(range);
            TList list;
            for (uintptr_t v : values)
                list.Add(P(v));
            list.Sort(CompareValues);
            std::vector<uintptr_t> expected = values;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Values(list), expected);

            int descending = -1;
            // The list is in ascending order at this point, so the second sort starts from exactly
            // reversed input.
            list.SortWithData(CompareWithDirection, &descending);
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Values(list), expected);
        }
    }
}

// The item serves as its own key, so keys and items can both be written with P.
TSortKey KeyOfItem(void* item)
{
    return item;
}
int CompareIntKeys(TSortKey a, TSortKey b)
{
    return CompareValues(a, b);
}

TEST(ListsTest, SortedListFindAnswersFirstEqualOrInsertionPlace)
{
    TSortedList list(CompareIntKeys, KeyOfItem);
    // A value Find would not return, which shows that the index is set even for an empty list.
    int32_t index = -5;
    EXPECT_FALSE(list.Find(P(3), index));
    EXPECT_EQ(index, 0);

    for (uintptr_t v : {5, 3, 1, 3})
        list.Add(P(v));
    // The values went in out of order. An index from Find names a place in sorted order, so the
    // sort comes before the lookups.
    list.Sort();
    ASSERT_EQ(Values(list), (std::vector<uintptr_t>{1, 3, 3, 5}));

    struct Case
    {
        uintptr_t key;
        bool found;
        int32_t index;
    };
    // A hit gives the first equal item, so 3 answers 1 and not 2. A miss gives the place where the
    // key would go: 4 belongs before the 5 at index 3, and 6 belongs at the end, which is Count.
    for (Case c : {Case{3, true, 1}, Case{4, false, 3}, Case{0, false, 0}, Case{1, true, 0}, Case{5, true, 3},
                   Case{6, false, 4}, Case{2, false, 1}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(list.Find(P(c.key), index), c.found);
        EXPECT_EQ(index, c.index);
    }
}

TEST(ListsTest, ThreadListDuplicatePolicies)
{
    TOwned<TThreadList> list = New<TThreadList>();
    EXPECT_EQ(list->Duplicates(), dupIgnore);
    list->Add(P(0x1F));
    list->Add(P(0x1F));
    // LockList returns the inner list with the lock held, so the count is read first and the lock
    // given back on the next line.
    EXPECT_EQ(list->LockList()->Count(), 1);
    list->UnlockList();

    // A changed policy applies to later adds; the items already stored stay as they are.
    list->SetDuplicates(dupAccept);
    list->Add(P(0x1F));
    EXPECT_EQ(list->LockList()->Count(), 2);
    list->UnlockList();

    list->SetDuplicates(dupError);
    list->Add(P(0x20));
    EXPECT_EQ(MessageOf<EListError>([&] { list->Add(P(0x1F)); }),
              "Duplicates not allowed in this list ($01F)");
    // The lock was left: another thread can take it.
    auto other = std::async(std::launch::async, [&] {
        int32_t count = list->LockList()->Count();
        list->UnlockList();
        return count;
    });
    // Bounded wait: if the failed add had kept the lock, the test would report it here instead of
    // going on to get, which waits without limit.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Two copies of 0x1F and one 0x20; the rejected add left nothing behind.
    EXPECT_EQ(other.get(), 3);
}

TEST(ListsTest, ThreadListLockIsRecursiveAndExcludesOtherThreads)
{
    TOwned<TThreadList> list = New<TThreadList>();
    TList* inner = list->LockList();
    // The same thread may lock again without blocking and gets the same inner list. Each LockList
    // still needs its own UnlockList.
    EXPECT_EQ(list->LockList(), inner);
    list->UnlockList();
    // Still held once: another thread waits.
    auto other = std::async(std::launch::async, [&] {
        list->LockList()->Add(P(1));
        list->UnlockList();
    });
    // Has to be EXPECT and not ASSERT. An early return would leave the lock held, and the future
    // from std::async waits for its task when destroyed, so the test would hang.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(inner->Count(), 0);
    // Balances the first LockList; only now can the other thread enter and add its item.
    list->UnlockList();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(list->LockList()->Count(), 1);
    list->UnlockList();
}

TEST(ListsTest, BitsGrowAndRangeChecks)
{
    TBits bits;
    // Setting a bit past the end grows the array just far enough: bit 40 needs a size of 41, which
    // takes two 32-bit words. The bit lands in word 1 at position 40 - 32 = 8.
    bits.SetBit(40, true);
    EXPECT_EQ(bits.Size(), 41);
    EXPECT_EQ(bits.Words().size(), 2u);
    EXPECT_EQ(bits.Words()[1], 1u << 8);
    EXPECT_TRUE(bits.GetBit(40));
    EXPECT_FALSE(bits.GetBit(39));
    // Reading does not grow the array, so 41, the first index past the end, is an error for GetBit
    // although SetBit would accept it.
    for (int32_t bad : {41, -1})
        EXPECT_EQ(MessageOf<EBitsError>([&] { bits.GetBit(bad); }), "Bits index out of range.");
    EXPECT_EQ(MessageOf<EBitsError>([&] { bits.SetBit(-1, true); }), "Bits index out of range.");
    EXPECT_EQ(MessageOf<EBitsError>([&] { bits.SetSize(-1); }), "Bits index out of range.");
    EXPECT_EQ(bits.Size(), 41);

    bits.SetBit(0, true);
    bits.SetBit(40, false);
    EXPECT_TRUE(bits.GetBit(0));
    EXPECT_FALSE(bits.GetBit(40));

    // Words dropped by a shrink come back zeroed.
    bits.SetBit(33, true);
    // 20 bits fit into one word, so the word holding bit 33 is dropped. Growing to 64 adds a
    // second word again, and it must not bring the old bit back.
    bits.SetSize(20);
    EXPECT_EQ(bits.Words().size(), 1u);
    bits.SetSize(64);
    EXPECT_FALSE(bits.GetBit(33));
    EXPECT_TRUE(bits.GetBit(0));

    // Clears the bits but keeps the size, unlike SetSize(0), which drops the words too.
    bits.ClearAll();
    EXPECT_EQ(bits.Size(), 64);
    EXPECT_FALSE(bits.GetBit(0));
    bits.SetSize(0);
    EXPECT_TRUE(bits.Words().empty());
}

TEST(ListsTest, FreeingRoutinesFreeTheLastItemFirst)
{
    std::vector<int> trace;
    // Released from its owner because FreeListAndObjects frees the list itself and sets the
    // caller's pointer to nil; an owner still in place would free it a second time.
    TList* list = New<TList>().release();
    for (int tag = 1; tag <= 3; ++tag)
        list->Add(New<TTagged>(&trace, tag).release());
    list->Add(nullptr);
    FreeListAndObjects(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(trace, (std::vector<int>{3, 2, 1}));
    FreeListAndObjects(list); // nil: nothing

    trace.clear();
    TOwned<TList> owned = New<TList>();
    owned->Add(New<TTagged>(&trace, 1).release());
    owned->Add(New<TTagged>(&trace, 2).release());
    owned->ClearAndFreeObjects();
    EXPECT_EQ(trace, (std::vector<int>{2, 1}));
    EXPECT_EQ(owned->Count(), 0);
    EXPECT_EQ(owned->Capacity(), 0);

    trace.clear();
    TThreadList* threadList = New<TThreadList>().release();
    threadList->SetDuplicates(dupAccept);
    threadList->Add(New<TTagged>(&trace, 1).release());
    threadList->Add(New<TTagged>(&trace, 2).release());
    // Frees the objects and empties the list, but the thread list itself stays usable, as the next
    // add shows.
    ClearThreadListObjects(threadList);
    EXPECT_EQ(trace, (std::vector<int>{2, 1}));
    EXPECT_EQ(threadList->LockList()->Count(), 0);
    threadList->UnlockList();
    threadList->Add(New<TTagged>(&trace, 3).release());
    FreeThreadListAndObjects(threadList);
    EXPECT_EQ(threadList, nullptr);
    // The trace was not cleared in between, so the 3 follows the earlier entries. A second 1 or 2
    // here would mean that an object was freed twice.
    EXPECT_EQ(trace, (std::vector<int>{2, 1, 3}));
}

} // namespace
