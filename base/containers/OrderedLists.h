// Sorted maps and sets kept in one sorted array and searched by binary search.
//
// TOrderedListGen is a sorted array of key/value items (the value is usually
// an object pointer that the list does not own); TIntegerOrderedList and
// TPointerOrderedList are its integer and pointer instances, and other
// modules derive their own with a Compare for their key records.
// TOrderedKeyListGen is a sorted set of keys without values; its Intern hands
// out one shared stored instance per distinct key (TUnicodeStringOrderedKeyList
// interns names). None of them is thread-safe.
#pragma once

#include "base/containers/Lists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace OrderedListDetail {

// Inserts `item` at `index` of the first `count` slots, growing the array by
// the container growth rule when it is full.
template <class T> void InsertSlot(std::vector<T>& items, int32_t& count, int32_t index, T item)
{
    if (count == static_cast<int32_t>(items.size()))
        SetExactLength(items, GrowListCapacity(count));
    auto at = items.begin() + index;
    std::move_backward(at, items.begin() + count, items.begin() + count + 1);
    *at = std::move(item);
    ++count;
}

} // namespace OrderedListDetail

template <class K, class V = TObject*> struct TBaseItem
{
    K Key{};
    V Value{};
};

template <class K, class V = TObject*> class TOrderedListGen : public TObject
{
    QS_CLASS(TOrderedListGen, TObject)

    using TItem = TBaseItem<K, V>;
    using TBaseItemList = std::vector<TItem>;

    TOrderedListGen() = default;
    TOrderedListGen(const TOrderedListGen&) = delete;
    TOrderedListGen& operator=(const TOrderedListGen&) = delete;

    // Negative, 0 or positive as key a orders before, with or after key b.
    virtual int Compare(const K& a, const K& b) const = 0;

    // Answers whether an equal key exists; `index` is the first equal item
    // (dupAccept), the equal item met, or the insertion place.
    bool Find(const K& key, int32_t& index) const
    {
        return SortedListSearch(count_, duplicates_ == dupAccept, index,
                                [&](int32_t m) { return Compare(items_[static_cast<size_t>(m)].Key, key); });
    }

    // Inserts the item at its place and answers its index. An equal key
    // already present is answered with its value unchanged (dupIgnore),
    // raises (dupError) or gets the new item before it (dupAccept).
    int32_t Add(const K& key, V value)
    {
        int32_t index;
        if (Find(key, index)) {
            if (duplicates_ == dupIgnore)
                return index;
            if (duplicates_ == dupError)
                RaiseListDuplicatesError(0);
        }
        OrderedListDetail::InsertSlot(items_, count_, index, TItem{key, std::move(value)});
        return index;
    }

    // The value of an equal key (the first equal item the search meets), or
    // an empty value.
    V FindValue(const K& key) const
    {
        int32_t i = SortedListFindAny(
            count_, [&](int32_t m) { return Compare(items_[static_cast<size_t>(m)].Key, key); });
        return i < 0 ? V{} : items_[static_cast<size_t>(i)].Value;
    }

    const TItem& GetItem(int32_t index) const
    {
        CheckIndex(index);
        return items_[static_cast<size_t>(index)];
    }
    const K& GetKey(int32_t index) const { return GetItem(index).Key; }
    const V& GetValue(int32_t index) const { return GetItem(index).Value; }

    void Delete(int32_t index)
    {
        CheckIndex(index);
        std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
        --count_;
        items_[static_cast<size_t>(count_)] = TItem{};
    }

    // A non-empty list becomes empty with capacity 0 (values untouched).
    void Clear()
    {
        if (count_ == 0)
            return;
        count_ = 0;
        TBaseItemList().swap(items_);
    }

    // Frees every value object, the last item's first, then Clear.
    void ClearAndFreeObjects() requires std::is_pointer_v<V> &&
        std::is_base_of_v<TObject, std::remove_pointer_t<V>>
    {
        std::exception_ptr first = FreeObjectsLastFirst(
            count_, [this](int32_t i) -> TObject* { return items_[static_cast<size_t>(i)].Value; });
        Clear();
        if (first)
            std::rethrow_exception(first);
    }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    // Below Count raises the capacity error.
    void SetCapacity(int32_t n)
    {
        if (n < count_)
            RaiseListCapacityError(n);
        SetExactLength(items_, n);
    }
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    // The item array; its length is the capacity, the first Count are used.
    const TBaseItemList& Items() const { return items_; }

private:
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= count_)
            RaiseListIndexError(index);
    }

    TBaseItemList items_;
    int32_t count_ = 0;
    TDuplicates duplicates_ = dupIgnore;
};

// A sorted set of keys. Each key is stored once as a shared instance, so
// Intern answers the same instance for every equal key (with dupIgnore), and
// that instance stays valid for whoever keeps it.
template <class K> class TOrderedKeyListGen : public TObject
{
    QS_CLASS(TOrderedKeyListGen, TObject)

    using TStoredKey = std::shared_ptr<const K>;

    TOrderedKeyListGen() = default;
    TOrderedKeyListGen(const TOrderedKeyListGen&) = delete;
    TOrderedKeyListGen& operator=(const TOrderedKeyListGen&) = delete;

    virtual int Compare(const K& a, const K& b) const = 0;

    bool Find(const K& key, int32_t& index) const
    {
        return SortedListSearch(count_, duplicates_ == dupAccept, index,
                                [&](int32_t m) { return Compare(*keys_[static_cast<size_t>(m)], key); });
    }

    // Inserts the key at its place when absent; present: adds nothing
    // (dupIgnore), raises (dupError) or inserts another copy before the equal
    // ones (dupAccept). Answers the key stored at the resulting index.
    TStoredKey Intern(const K& key)
    {
        int32_t index;
        if (Find(key, index)) {
            if (duplicates_ == dupIgnore)
                return keys_[static_cast<size_t>(index)];
            if (duplicates_ == dupError)
                RaiseListDuplicatesError(0);
        }
        OrderedListDetail::InsertSlot(keys_, count_, index, std::make_shared<const K>(key));
        return keys_[static_cast<size_t>(index)];
    }

    const K& GetKey(int32_t index) const
    {
        if (index < 0 || index >= count_)
            RaiseListIndexError(index);
        return *keys_[static_cast<size_t>(index)];
    }

    void Clear()
    {
        if (count_ == 0)
            return;
        count_ = 0;
        std::vector<TStoredKey>().swap(keys_);
    }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(keys_.size()); }
    void SetCapacity(int32_t n)
    {
        if (n < count_)
            RaiseListCapacityError(n);
        SetExactLength(keys_, n);
    }
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }

private:
    std::vector<TStoredKey> keys_;
    int32_t count_ = 0;
    TDuplicates duplicates_ = dupIgnore;
};

// 32-bit integer keys in signed order.
class TIntegerOrderedList : public TOrderedListGen<int32_t>
{
    QS_CLASS(TIntegerOrderedList, TOrderedListGen<int32_t>)
    int Compare(const int32_t& a, const int32_t& b) const override;
};

// Pointer keys in unsigned order.
class TPointerOrderedList : public TOrderedListGen<const void*>
{
    QS_CLASS(TPointerOrderedList, TOrderedListGen<const void*>)
    int Compare(const void* const& a, const void* const& b) const override;
};

// UTF-16 keys in the ordinal order of TUnicodeStringList.
class TUnicodeStringOrderedKeyList : public TOrderedKeyListGen<UnicodeString>
{
    QS_CLASS(TUnicodeStringOrderedKeyList, TOrderedKeyListGen<UnicodeString>)
    int Compare(const UnicodeString& a, const UnicodeString& b) const override;
};

extern template class TOrderedListGen<int32_t>;
extern template class TOrderedListGen<const void*>;
extern template class TOrderedKeyListGen<UnicodeString>;
