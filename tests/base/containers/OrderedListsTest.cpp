/*
 * Tests lists that keep their keys sorted while items are added, with integer, pointer and string
 * keys. A lookup gives either the index of the first equal key or the place where the key belongs,
 * and adding uses that same place. The duplicate policy decides what happens on a hit: keep the
 * old entry, raise, or insert in front of it. The string list differs in that it hands out the
 * stored string itself, which callers may hold on to after the list is cleared.
 */
#include "base/containers/OrderedLists.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using qs_test::TTagged;

// Catches only EListError, so an exception of another type escapes and fails the test instead of
// being taken for the expected one.
std::string ListError(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EListError& e) {
        return e.Message();
    }
    return "<no exception>";
}

std::vector<int32_t> Keys(const TIntegerOrderedList& list)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out.push_back(list.GetKey(i));
    return out;
}

TObject* Obj(int& tag)
{
    return reinterpret_cast<TObject*>(&tag);
}

TEST(OrderedListsTest, IntegerListFindsAndInsertsInSignedOrder)
{
    TIntegerOrderedList list;
    int32_t index = -1;
    EXPECT_FALSE(list.Find(0, index));
    EXPECT_EQ(index, 0);
    for (int32_t k : {7, -5, 3})
        list.Add(k, nullptr);
    // The order is signed; an unsigned comparison would put -5 last.
    ASSERT_EQ(Keys(list), (std::vector<int32_t>{-5, 3, 7}));

    struct Case
    {
        int32_t key;
        bool found;
        int32_t index;
    };
    // The two extreme keys catch a comparison done by subtraction: INT32_MIN - 7 overflows and
    // could place the key at the wrong end.
    for (Case c : {Case{0, false, 1}, Case{-5, true, 0}, Case{7, true, 2}, Case{8, false, 3},
                   Case{INT32_MIN, false, 0}, Case{INT32_MAX, false, 3}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(list.Find(c.key, index), c.found);
        EXPECT_EQ(index, c.index);
    }
    // Add returns the index at which the key went in, the same place Find gave for 0 above.
    EXPECT_EQ(list.Add(0, nullptr), 1);
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{-5, 0, 3, 7}));
}

TEST(OrderedListsTest, DuplicatePolicies)
{
    int first = 1, second = 2;
    {
        TIntegerOrderedList list;
        list.Add(4, Obj(first));
        list.Add(9, nullptr);
        // Under the default policy Add returns the index of the entry already there and drops the
        // new value, so 4 still leads to the first object.
        EXPECT_EQ(list.Add(4, Obj(second)), 0);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.FindValue(4), Obj(first));
        // A key that is missing gives nil, the same answer as key 9, which was stored with a nil
        // value. Only Find tells the two apart.
        EXPECT_EQ(list.FindValue(5), nullptr);
    }
    {
        TIntegerOrderedList list;
        list.SetDuplicates(dupError);
        list.Add(4, Obj(first));
        EXPECT_EQ(ListError([&] { list.Add(4, Obj(second)); }), "Duplicates not allowed in this list ($00)");
        EXPECT_EQ(list.Count(), 1);
    }
    {
        TIntegerOrderedList list;
        list.SetDuplicates(dupAccept);
        list.Add(1, nullptr);
        list.Add(4, Obj(first));
        list.Add(9, nullptr);
        EXPECT_EQ(list.Add(4, Obj(second)), 1); // before the equal item
        EXPECT_EQ(list.GetValue(1), Obj(second));
        // The older equal entry moved up by one, so the most recent add is the one a lookup finds.
        EXPECT_EQ(list.GetValue(2), Obj(first));
        int32_t index = -1;
        EXPECT_TRUE(list.Find(4, index));
        EXPECT_EQ(index, 1);
    }
}

TEST(OrderedListsTest, StaysSortedUnderRandomAdds)
{
    std::mt19937 rng(3);
    TIntegerOrderedList list;
    list.SetDuplicates(dupAccept);
    std::vector<int32_t> expected;
    for (int i = 0; i < 500; ++i) {
        // Gives keys from -100 to 99. The cast comes before the subtraction because the generator
        // returns unsigned numbers, which would wrap instead of going below zero. With 200
        // possible keys, 500 adds are certain to repeat some.
        int32_t k = static_cast<int32_t>(rng() % 200) - 100;
        list.Add(k, nullptr);
        expected.push_back(k);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Keys(list), expected);
}

TEST(OrderedListsTest, PointerKeysCompareUnsigned)
{
    TPointerOrderedList list;
    // The top bit is set, so a signed comparison would see a negative number and put this key
    // before 0x10. The constant needs a 64-bit uintptr_t.
    const void* high = reinterpret_cast<const void*>(uintptr_t{0x8000000000000010});
    const void* low = reinterpret_cast<const void*>(uintptr_t{0x10});
    int a = 0, b = 0;
    list.Add(high, Obj(a));
    list.Add(low, Obj(b));
    EXPECT_EQ(list.GetKey(0), low);
    EXPECT_EQ(list.GetKey(1), high);
    EXPECT_EQ(list.FindValue(high), Obj(a));
}

TEST(OrderedListsTest, IndexAndCapacityErrors)
{
    TIntegerOrderedList list;
    list.Add(1, nullptr);
    list.Add(2, nullptr);
    EXPECT_EQ(ListError([&] { list.Delete(2); }), "List index (2) out of bounds");
    EXPECT_EQ(ListError([&] { list.Delete(-1); }), "List index (-1) out of bounds");
    EXPECT_EQ(ListError([&] { list.GetItem(2); }), "List index (2) out of bounds");
    // The capacity may not go below Count, which is 2 here; the list refuses instead of cutting
    // items off.
    EXPECT_EQ(ListError([&] { list.SetCapacity(1); }), "List capacity (1) exceeded.");
    EXPECT_EQ(list.Count(), 2);
    list.Delete(0);
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{2}));

    TUnicodeStringOrderedKeyList keys;
    keys.Intern(u"a");
    EXPECT_EQ(ListError([&] { keys.GetKey(1); }), "List index (1) out of bounds");
    EXPECT_EQ(ListError([&] { keys.SetCapacity(0); }), "List capacity (0) exceeded.");
}

TEST(OrderedListsTest, ClearKeepsValuesAndClearAndFreeObjectsFreesLastFirst)
{
    std::vector<int> trace;
    TIntegerOrderedList list;
    // Released from its owner so the list holds a plain pointer. Clear does not free values, which
    // leaves this one for the test to free by hand.
    TTagged* kept = New<TTagged>(&trace, 9).release();
    list.Add(1, kept);
    list.Clear();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(list.Capacity(), 0);
    Free(kept);
    // Removes the entry that freeing the kept object wrote, so the next comparison starts from an
    // empty trace.
    trace.clear();

    for (int tag : {3, 1, 2})
        list.Add(tag, New<TTagged>(&trace, tag).release());
    list.Add(5, nullptr);
    list.ClearAndFreeObjects();
    // The order follows the sorted keys from the end, not the adds, which came as 3, 1, 2. The nil
    // value under key 5 is skipped.
    EXPECT_EQ(trace, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(OrderedListsTest, GrowsByTheContainerRule)
{
    TIntegerOrderedList list;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 100; ++i) {
        // Falling keys make each add go in at the front, so the storage grows while existing items
        // also have to move.
        list.Add(100 - i, nullptr);
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    // Same steps as in the plain list: 4 at a time up to 8, then 16 up to 64, then a quarter, as
    // in 76 + 19 = 95.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(OrderedListsTest, InternAnswersOneStoredInstancePerKey)
{
    TUnicodeStringOrderedKeyList names;
    UnicodeString a1 = u"element";
    UnicodeString a2 = u"element";
    // Makes sure the two equal strings have separate buffers, so a shared instance later on can
    // only come from the list.
    ASSERT_NE(a1.data(), a2.data());
    auto first = names.Intern(a1);
    // Other keys inserted around it do not move the stored instance.
    for (const char16_t* s : {u"attr", u"zone", u"b", u"f"})
        names.Intern(s);
    auto second = names.Intern(a2);
    // The second call returns the string stored by the first one, so equal names can afterwards be
    // compared by address.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(*first, u"element");
    EXPECT_EQ(names.Count(), 5);
    EXPECT_EQ(names.GetKey(0), u"attr");
    EXPECT_EQ(names.GetKey(4), u"zone");

    // Ordinal order: upper case before lower case, prefixes first.
    names.Intern(u"B");
    names.Intern(u"el");
    // Upper case B is 0x42 and lower case a is 0x61, so B now comes before "attr".
    EXPECT_EQ(names.GetKey(0), u"B");
    int32_t index = -1;
    EXPECT_TRUE(names.Find(u"el", index));
    // A string sorts directly before a longer one that starts with it when nothing falls between
    // them: "el", then "element".
    EXPECT_EQ(names.GetKey(index + 1), u"element");

    auto zone = names.Intern(u"zone");
    names.SetDuplicates(dupError);
    // With this policy even Intern raises on a known key instead of returning the stored instance.
    EXPECT_EQ(ListError([&] { names.Intern(u"zone"); }), "Duplicates not allowed in this list ($00)");
    EXPECT_EQ(names.Count(), 7);
    names.SetDuplicates(dupAccept);
    auto copy = names.Intern(u"zone");
    // Accepting duplicates gives up the one-instance rule: the text is equal, but a second string
    // is stored and returned.
    EXPECT_NE(copy.get(), zone.get());
    EXPECT_EQ(*copy, u"zone");
    EXPECT_EQ(names.Count(), 8);
    // The interned instance outlives the list.
    names.Clear();
    // The pointer returned by Intern keeps its string alive, so it can still be read after the
    // list has let go of it.
    EXPECT_EQ(*first, u"element");
}

} // namespace
