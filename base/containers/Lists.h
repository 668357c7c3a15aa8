// The untyped containers: TList (a growable array of pointers with a
// notification hook and a quicksort), TSortedList (a TList searched and sorted
// by a key taken from each item), TThreadList (a TList behind a recursive lock
// with a duplicate policy) and TBits (a growable array of bits).
//
// The containers hold pointers and never own what they point to, except where
// an operation says that it frees the items. Only TThreadList may be shared
// between threads.
#pragma once

#include "base/core/Exceptions.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"

#include <cstdint>
#include <exception>
#include <vector>

// What a sorted container does with an item equal to one it already holds.
enum TDuplicates : int32_t {
    dupIgnore = 0,
    dupAccept = 1,
    dupError = 2,
};

// The growth rule of every array-backed container of the base library: a
// quarter of the capacity above 64 entries, 16 above 8, else 4. Appending one
// at a time to an empty container gives 4, 8, 12, 28, 44, 60, 76, 95, 118...
inline int32_t GrowListCapacity(int32_t capacity)
{
    int64_t delta = capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
    int64_t next = capacity + delta;
    return next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

// Makes the length of an item array exactly `length`: the common items are
// kept, new slots are value-initialised, and the storage is not larger than
// asked.
template <class T> void SetExactLength(std::vector<T>& items, int32_t length)
{
    size_t n = static_cast<size_t>(length);
    if (n == items.size())
        return;
    if (n < items.size()) {
        items.resize(n);
        items.shrink_to_fit();
    } else {
        items.reserve(n);
        items.resize(n);
    }
}

// The binary search of the sorted containers over `count` items, where
// compareAt(i) compares item i with the sought key. Answers whether an equal
// item exists; index is the first equal item (acceptDuplicates), the equal
// item met (otherwise), or the insertion place when there is none.
template <class Cmp>
bool SortedListSearch(int32_t count, bool acceptDuplicates, int32_t& index, Cmp compareAt)
{
    bool found = false;
    int32_t L = 0;
    int32_t H = count - 1;
    while (H >= L) {
        int32_t M = L + (H - L) / 2;
        int r = compareAt(M);
        if (r < 0) {
            L = M + 1;
        } else {
            H = M - 1;
            if (r == 0) {
                found = true;
                if (!acceptDuplicates)
                    L = M;
            }
        }
    }
    index = L;
    return found;
}

// The index of an equal item (the first one the binary search meets), or -1.
template <class Cmp> int32_t SortedListFindAny(int32_t count, Cmp compareAt)
{
    int32_t L = 0;
    int32_t H = count - 1;
    while (H >= L) {
        int32_t M = L + (H - L) / 2;
        int r = compareAt(M);
        if (r == 0)
            return M;
        if (r < 0)
            L = M + 1;
        else
            H = M - 1;
    }
    return -1;
}

// Frees objectAt(i) for i = count - 1 down to 0, skipping nulls. Every
// object is freed even when one raises; the first exception is answered.
template <class ObjectAt> std::exception_ptr FreeObjectsLastFirst(int32_t count, ObjectAt objectAt)
{
    std::exception_ptr first;
    for (int32_t i = count - 1; i >= 0; --i) {
        TObject* obj = objectAt(i);
        if (!obj)
            continue;
        try {
            Free(obj);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    return first;
}

// Takes the list out of `list` (leaving null; nothing happens for null), runs
// clearObjects(list) and frees the list even when that raised. The first
// exception is raised again at the end.
template <class List, class ClearObjects> void FreeListAfter(List*& list, ClearObjects clearObjects)
{
    List* l = list;
    list = nullptr;
    if (!l)
        return;
    std::exception_ptr error;
    try {
        clearObjects(l);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        Free(l);
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (error)
        std::rethrow_exception(error);
}

// EListError with "List index (%d) out of bounds".
[[noreturn]] void RaiseListIndexError(int32_t index);
// EListError with "List capacity (%d) exceeded.".
[[noreturn]] void RaiseListCapacityError(int32_t capacity);
// EListError with "List count (%d) out of bounds.".
[[noreturn]] void RaiseListCountError(int32_t count);
// EListError with "Duplicates not allowed in this list ($0%x)".
[[noreturn]] void RaiseListDuplicatesError(uint64_t value);

using TPointerList = std::vector<void*>;
using TListSortCompare = int (*)(void* item1, void* item2);
using TListSortCompareWithData = int (*)(void* data, void* item1, void* item2);

enum TListNotification : int32_t {
    lnAdded = 0,
    lnDeleted = 2,
};

class TList : public TObject
{
    QS_CLASS(TList, TObject)

    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    // Clears the list (the items are not freed).
    void BeforeDestruction() override;

    // Appends the item (growing first when full); answers its index.
    int32_t Add(void* item);
    // Index from 0 to Count; moves the tail up by one.
    void Insert(int32_t index, void* item);
    void Delete(int32_t index);
    void* Get(int32_t index) const;
    void* operator[](int32_t index) const { return Get(index); }
    // The last item; an empty list raises the index error with 0.
    void* Last() const;
    // The first index holding exactly that pointer, or -1.
    int32_t IndexOf(void* item) const { return IndexOfEx(item, false); }
    // The same, searching from the last item downwards when fromEnd is set.
    int32_t IndexOfEx(void* item, bool fromEnd) const;
    // Deletes the first (or with fromEnd the last) occurrence; answers its
    // former index, or -1 when absent.
    int32_t Remove(void* item, bool fromEnd = false);

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    // Resizes the item array to exactly n; below Count raises.
    void SetCapacity(int32_t n);
    // Growing leaves nil items; shrinking deletes from the end, last first.
    void SetCount(int32_t n);
    // The item array; its length is the capacity.
    const TPointerList& Items() const { return items_; }

    virtual void Grow();
    // Follows additions (lnAdded) and deletions (lnDeleted) of non-nil items.
    virtual void Notify(void* item, TListNotification action);
    // SetCount(0), then SetCapacity(0).
    virtual void Clear();
    // Frees every item as a TObject, the last first (nil items skipped), then
    // clears the list. The items must have been stored as TObject pointers.
    void ClearAndFreeObjects();

    // Quicksort of all items; not stable.
    void Sort(TListSortCompare compare);
    void SortWithData(TListSortCompareWithData compare, void* data);

protected:
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= count_)
            RaiseListIndexError(index);
    }

    TPointerList items_;
    int32_t count_ = 0;
};

using TSortKey = void*;
using TCompareKeys = int (*)(TSortKey key1, TSortKey key2);
using TGetKey = TSortKey (*)(void* item);

// A TList kept in key order by its owner, who inserts at the index that Find
// answers.
class TSortedList : public TList
{
    QS_CLASS(TSortedList, TList)

    TSortedList(TCompareKeys compareKeys, TGetKey getKey) : compareKeys_(compareKeys), getKey_(getKey) {}

    // Binary search; answers whether an equal key exists. `index` is the first
    // position whose key is not below `key`: the first equal item or the
    // insertion place.
    bool Find(TSortKey key, int32_t& index) const;
    // Sorts all items by key.
    void Sort();

private:
    TCompareKeys compareKeys_;
    TGetKey getKey_;
};

// A TList behind a recursive lock. Every access to the inner list goes between
// LockList and UnlockList.
class TThreadList : public TObject
{
    QS_CLASS(TThreadList, TObject)

    TThreadList();
    TThreadList(const TThreadList&) = delete;
    TThreadList& operator=(const TThreadList&) = delete;
    // Takes the lock, frees the inner list, leaves the lock.
    void BeforeDestruction() override;

    TList* LockList();
    void UnlockList();

    // Under the lock: appends the item, unless it is present and duplicates
    // are not accepted; present with dupError raises (after leaving the lock).
    void Add(void* item);

    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }

private:
    TOwned<TList> list_;
    TOwned<TCriticalSection> lock_;
    TDuplicates duplicates_ = dupIgnore;
};

// A growable array of bits; bit i is bit i mod 32 of word i div 32.
class TBits : public TObject
{
    QS_CLASS(TBits, TObject)

    TBits() = default;

    int32_t Size() const { return size_; }
    // Negative raises EBitsError. When the number of words does not change,
    // the words stay as they are (bits above the new size keep their values);
    // new words are zero.
    void SetSize(int32_t n);
    // Grows the set to index + 1 first when the index is at or above Size.
    void SetBit(int32_t index, bool value);
    bool GetBit(int32_t index) const;
    bool operator[](int32_t index) const { return GetBit(index); }
    void ClearAll();
    const std::vector<uint32_t>& Words() const { return words_; }

private:
    int32_t size_ = 0;
    std::vector<uint32_t> words_;
};

// Each takes the variable that holds the container, does nothing when it is
// nil, and sets it to nil afterwards.
//
// Frees every item of the list as an object, the last first, then the list.
void FreeListAndObjects(TList*& list);
void FreeListAndObjects(TOwned<TList>& list);
// Locks the list, frees every item as an object, clears it and unlocks.
void ClearThreadListObjects(TThreadList* list);
// ClearThreadListObjects, then frees the list.
void FreeThreadListAndObjects(TThreadList*& list);
void FreeThreadListAndObjects(TOwned<TThreadList>& list);
