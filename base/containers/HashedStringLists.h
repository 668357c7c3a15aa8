// Hashed string lists: an unsorted list of lines with lazily rebuilt,
// case-insensitive hashes of whole lines and of names (the text before the
// first "="). The INI files keep their sections and section lines in them.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <array>
#include <cstdint>
#include <string_view>

struct TUnicodeHashItem
{
    TUnicodeHashItem* Next = nullptr;
    UnicodeString Key;
    int32_t Index = 0;
};

// 256 chains of (key, index) items. Keys compare unit for unit; of several
// equal keys the one added last is found.
class TUnicodeStringHash : public TObject
{
    QS_CLASS(TUnicodeStringHash, TObject)

    TUnicodeStringHash() = default;
    ~TUnicodeStringHash() override;
    TUnicodeStringHash(const TUnicodeStringHash&) = delete;
    TUnicodeStringHash& operator=(const TUnicodeStringHash&) = delete;

    // Rotate left by 2, then XOR each code unit; the chain is the low byte.
    static uint32_t HashOf(std::u16string_view key);
    // Puts the item at the head of its chain; equal keys are not looked for.
    void Add(UnicodeString key, int32_t index);
    // The index of the first equal key of the chain, or -1.
    int32_t ValueOf(std::u16string_view key) const;
    void Clear();

protected:
    const TUnicodeHashItem* FindSlot(std::u16string_view key) const;

private:
    std::array<TUnicodeHashItem*, 256> buckets_{};
};

// An unsorted list of lines, each with an attached object it never frees,
// and two lazily rebuilt hashes: whole lines and names (the text before the
// first "="), both upper-cased through the fixed locale.
class THashedUnicodeStringList : public TObject
{
    QS_CLASS(THashedUnicodeStringList, TObject)

    THashedUnicodeStringList();
    THashedUnicodeStringList(const THashedUnicodeStringList&) = delete;
    THashedUnicodeStringList& operator=(const THashedUnicodeStringList&) = delete;

    int32_t Count() const { return lines_->Count(); }
    const UnicodeString& Get(int32_t index) const { return lines_->Get(index); }
    TObject* GetObject(int32_t index) const { return lines_->GetObject(index); }
    const TUnicodeStringList& Lines() const { return *lines_; }

    void AddLine(UnicodeString text) { AddObject(std::move(text), nullptr); }
    void AddObject(UnicodeString text, TObject* obj);
    void Put(int32_t index, UnicodeString text);
    void Delete(int32_t index);
    void Clear();

    // What IndexOf and IndexOfName answer for a stale hash when onlyIfCurrent
    // is set: a caller under a read lock must not rebuild it and asks again
    // under its write lock. Apart from -1 ("not found"), so it is -2.
    static constexpr int32_t kHashStale = -2;

    // The highest index whose line / name equals the argument ignoring case,
    // or -1. While the hash is stale: kHashStale when onlyIfCurrent is set,
    // else the hash is rebuilt first (callers rebuild only under their write
    // lock).
    int32_t IndexOf(std::u16string_view text, bool onlyIfCurrent);
    int32_t IndexOfName(std::u16string_view name, bool onlyIfCurrent);

protected:
    void UpdateValueHash();
    void UpdateNameHash();
    void Changed();

private:
    TOwned<TUnicodeStringList> lines_;
    TOwned<TUnicodeStringHash> valueHash_;
    TOwned<TUnicodeStringHash> nameHash_;
    bool valueHashValid_ = false;
    bool nameHashValid_ = false;
};

TOwned<THashedUnicodeStringList> CreateHashedList();
