/*
 * Implements untyped pointer lists, a locked list and a bit array. In the lists, count_ marks how
 * many leading slots of items_ are in use, while the length of that vector is the capacity. Add,
 * Insert and SetCount enlarge it when needed. Shrinking runs through Delete, so clearing a list
 * also reports its non-nil items to Notify, whereas the sorts reorder slots without a
 * notification. The freeing routines hold back the first exception raised by an item until the
 * list has been cleared or freed.
 */
#include "base/containers/Lists.h"

#include "base/text/Format.h"

#include <algorithm>
#include <exception>
#include <utility>

void RaiseListIndexError(int32_t index)
{
    throw EListError(Format("List index (%d) out of bounds", {index}));
}

void RaiseListCapacityError(int32_t capacity)
{
    throw EListError(Format("List capacity (%d) exceeded.", {capacity}));
}

void RaiseListCountError(int32_t count)
{
    throw EListError(Format("List count (%d) out of bounds.", {count}));
}

void RaiseListDuplicatesError(uint64_t value)
{
    throw EListError(
        Format("Duplicates not allowed in this list ($0%x)", {static_cast<unsigned long long>(value)}));
}

namespace {

// Quicksort over items[L..R] by the key that keyOf takes from each item. The
// pivot key is read once; the shorter part is sorted by recursion and the
// longer one by the loop, so the depth stays logarithmic.
template <class KeyOf, class Compare>
void QuickSortItems(void** items, int32_t L, int32_t R, KeyOf keyOf, Compare compare)
{
    // The comparison must be a consistent order, because the scans below have no bounds check and
    // stop only at a key that is not below or not above the pivot. Keys 3, 1, 2 take pivot 1:
    // slots 0 and 1 are swapped, giving 1, 3, 2 with I = 1 and J = 0, and the next round finishes
    // the pair 3, 2.
    while (L < R) {
        if (R - L == 1) {
            if (compare(keyOf(items[L]), keyOf(items[R])) > 0)
                std::swap(items[L], items[R]);
            return;
        }
        auto pivot = keyOf(items[(L + R) / 2]);
        int32_t I = L;
        int32_t J = R;
        do {
            while (compare(keyOf(items[I]), pivot) < 0)
                ++I;
            while (compare(keyOf(items[J]), pivot) > 0)
                --J;
            // Both indexes step past the slots just handled even when the keys equal the pivot;
            // otherwise a run of equal keys would keep the loop from ending.
            if (I <= J) {
                if (I != J)
                    std::swap(items[I], items[J]);
                ++I;
                --J;
            }
        } while (I <= J);
        if (R - I < J - L) {
            QuickSortItems(items, I, R, keyOf, compare);
            R = J;
        } else {
            QuickSortItems(items, L, J, keyOf, compare);
            L = I;
        }
    }
}

void* ItemItself(void* item)
{
    return item;
}

// Frees the first `count` items as objects, the last first. Every item is
// freed even when one raises; the first exception is answered.
std::exception_ptr FreeItemsLastFirst(const TPointerList& items, int32_t count)
{
    return FreeObjectsLastFirst(
        count, [&](int32_t i) { return static_cast<TObject*>(items[static_cast<size_t>(i)]); });
}

} // namespace

// ---------------------------------------------------------------- TList

void TList::BeforeDestruction()
{
    Clear();
}

int32_t TList::Add(void* item)
{
    if (count_ == Capacity())
        Grow();
    int32_t index = count_;
    items_[static_cast<size_t>(index)] = item;
    // The item is stored and counted before Notify, so an override sees the list with the item
    // already in it.
    ++count_;
    if (item)
        Notify(item, lnAdded);
    return index;
}

void TList::Insert(int32_t index, void* item)
{
    if (index < 0 || index > count_)
        RaiseListIndexError(index);
    if (count_ == Capacity())
        Grow();
    // The iterator is taken only after Grow, which may move the storage. The tail is moved from
    // its end because source and target overlap.
    auto at = items_.begin() + index;
    std::move_backward(at, items_.begin() + count_, items_.begin() + count_ + 1);
    *at = item;
    ++count_;
    if (item)
        Notify(item, lnAdded);
}

void TList::Delete(int32_t index)
{
    CheckIndex(index);
    void* item = items_[static_cast<size_t>(index)];
    std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    --count_;
    // The last slot still holds a copy of the moved pointer, or the deleted item itself if it was
    // the last. Notify runs afterwards, when the item is no longer in the list.
    items_[static_cast<size_t>(count_)] = nullptr;
    if (item)
        Notify(item, lnDeleted);
}

void* TList::Get(int32_t index) const
{
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
}

void* TList::Last() const
{
    if (count_ == 0)
        RaiseListIndexError(0);
    return items_[static_cast<size_t>(count_ - 1)];
}

int32_t TList::IndexOfEx(void* item, bool fromEnd) const
{
    if (fromEnd) {
        for (int32_t i = count_ - 1; i >= 0; --i)
            if (items_[static_cast<size_t>(i)] == item)
                return i;
    } else {
        for (int32_t i = 0; i < count_; ++i)
            if (items_[static_cast<size_t>(i)] == item)
                return i;
    }
    return -1;
}

int32_t TList::Remove(void* item, bool fromEnd)
{
    int32_t index = IndexOfEx(item, fromEnd);
    if (index >= 0)
        Delete(index);
    return index;
}

void TList::SetCapacity(int32_t n)
{
    // Since count_ is not negative, this test also rejects a negative n before it is turned into a
    // size.
    if (n < count_)
        RaiseListCapacityError(n);
    SetExactLength(items_, n);
}

void TList::SetCount(int32_t n)
{
    if (n < 0)
        RaiseListCountError(n);
    if (n > Capacity())
        SetCapacity(n);
    if (n > count_) {
        std::fill(items_.begin() + count_, items_.begin() + n, nullptr);
        count_ = n;
    } else {
        // Items leave one by one through Delete so that Notify hears of each non-nil item; taking
        // them from the end means nothing has to be moved.
        for (int32_t i = count_ - 1; i >= n; --i)
            Delete(i);
    }
}

void TList::Grow()
{
    SetCapacity(GrowListCapacity(Capacity()));
}

void TList::Notify(void*, TListNotification) {}

void TList::Clear()
{
    // The count must reach zero first, since SetCapacity raises for a capacity below the count.
    SetCount(0);
    SetCapacity(0);
}

void TList::ClearAndFreeObjects()
{
    // The freed pointers stay in the list until Clear, which passes them to Notify; on this path
    // an override may compare them but must not follow them.
    std::exception_ptr error = FreeItemsLastFirst(items_, count_);
    Clear();
    if (error)
        std::rethrow_exception(error);
}

void TList::Sort(TListSortCompare compare)
{
    // Nil items, such as those SetCount leaves when growing, are handed to compare like the
    // others, so it must accept them if the list can hold any.
    if (count_ >= 2)
        QuickSortItems(items_.data(), 0, count_ - 1, ItemItself, compare);
}

void TList::SortWithData(TListSortCompareWithData compare, void* data)
{
    if (count_ >= 2)
        QuickSortItems(items_.data(), 0, count_ - 1, ItemItself,
                       [compare, data](void* a, void* b) { return compare(data, a, b); });
}

// ---------------------------------------------------------------- TSortedList

bool TSortedList::Find(TSortKey key, int32_t& index) const
{
    // The first equal item, whatever the duplicate policy.
    return SortedListSearch(count_, true, index, [&](int32_t m) {
        // The items must already be in compareKeys_ order. With keys 10, 20, 20, 30, seeking 20
        // meets index 1, goes on to the left and answers true with index 1; seeking 25 answers
        // false with index 3, the place to insert it.
        return compareKeys_(getKey_(items_[static_cast<size_t>(m)]), key);
    });
}

// Uses the same key and comparison as Find, so the order it leaves is the one Find relies on. Its
// name hides TList::Sort for callers that hold a TSortedList.
void TSortedList::Sort()
{
    if (count_ >= 2)
        QuickSortItems(items_.data(), 0, count_ - 1, getKey_, compareKeys_);
}

// ---------------------------------------------------------------- TThreadList

TThreadList::TThreadList() : list_(New<TList>()), lock_(New<TCriticalSection>()) {}

void TThreadList::BeforeDestruction()
{
    if (!lock_)
        return;
    // Only the inner list is freed here; lock_ has to outlive the guard, which leaves it at the
    // end of the function.
    TCriticalSectionGuard guard(lock_.get());
    Free(list_);
}

// Each call needs a matching UnlockList on the same thread, and the pointer answered must not be
// used after that.
TList* TThreadList::LockList()
{
    lock_->Enter();
    return list_.get();
}

void TThreadList::UnlockList()
{
    lock_->Leave();
}

void TThreadList::Add(void* item)
{
    bool refused = false;
    {
        TCriticalSectionGuard guard(lock_.get());
        // With dupAccept the linear search is skipped. Otherwise items count as equal only when
        // they are the same pointer, and with dupIgnore a repeated one is dropped silently.
        if (duplicates_ == dupAccept || list_->IndexOf(item) < 0)
            list_->Add(item);
        else
            refused = duplicates_ == dupError;
    }
    if (refused)
        RaiseListDuplicatesError(reinterpret_cast<uintptr_t>(item));
}

// ---------------------------------------------------------------- TBits

namespace {

[[noreturn]] void RaiseBitsError()
{
    throw EBitsError("Bits index out of range.");
}

size_t WordsFor(int32_t bits)
{
    // Rounds up to whole words: 0 bits need none, 32 need one and 33 need two.
    return (static_cast<size_t>(bits) + 31) / 32;
}

} // namespace

void TBits::SetSize(int32_t n)
{
    if (n == size_)
        return;
    if (n < 0)
        RaiseBitsError();
    size_t words = WordsFor(n);
    if (words != words_.size()) {
        // A new zeroed block; the common words are kept.
        std::vector<uint32_t> block(words, 0);
        // The smaller word count bounds the copy, so the same line serves both growing and
        // shrinking.
        std::copy_n(words_.begin(), std::min(words, words_.size()), block.begin());
        words_.swap(block);
    }
    size_ = n;
}

void TBits::SetBit(int32_t index, bool value)
{
    // INT32_MAX is refused because index + 1 below would overflow.
    if (index < 0 || index == INT32_MAX)
        RaiseBitsError();
    if (index >= size_)
        SetSize(index + 1);
    // Index 70 in an empty set first makes the size 71, held in three words, and then addresses
    // bit 6 of word 2. Writing false beyond the end grows the set as well.
    uint32_t mask = 1u << (index % 32);
    uint32_t& word = words_[static_cast<size_t>(index / 32)];
    word = value ? (word | mask) : (word & ~mask);
}

bool TBits::GetBit(int32_t index) const
{
    // Reading never grows the set, so an index at or above the size raises here, unlike in SetBit.
    if (index < 0 || index >= size_)
        RaiseBitsError();
    return (words_[static_cast<size_t>(index / 32)] >> (index % 32)) & 1u;
}

void TBits::ClearAll()
{
    std::fill(words_.begin(), words_.end(), 0u);
}

// ---------------------------------------------------------------- Freeing routines

void FreeListAndObjects(TList*& list)
{
    FreeListAfter(list, [](TList* l) {
        // The stored exception is thrown so that FreeListAfter can catch it, free the list and
        // raise it again.
        if (std::exception_ptr error = FreeItemsLastFirst(l->Items(), l->Count()))
            std::rethrow_exception(error);
    });
}

void FreeListAndObjects(TOwned<TList>& list)
{
    // Ownership is given up first, so the list is freed once, by the overload for plain pointers,
    // and the caller's variable is already empty if an exception comes out.
    TList* l = list.release();
    FreeListAndObjects(l);
}

void ClearThreadListObjects(TThreadList* list)
{
    if (!list)
        return;
    TList* inner = list->LockList();
    try {
        inner->ClearAndFreeObjects();
    } catch (...) {
        // The lock must be left on this path too, or other threads would wait for it forever.
        list->UnlockList();
        throw;
    }
    list->UnlockList();
}

void FreeThreadListAndObjects(TThreadList*& list)
{
    FreeListAfter(list, ClearThreadListObjects);
}

void FreeThreadListAndObjects(TOwned<TThreadList>& list)
{
    TThreadList* l = list.release();
    FreeThreadListAndObjects(l);
}
