// Hashed string lists: an unsorted list of lines with lazily rebuilt,
// case-insensitive hashes of whole lines and of names (the text before the
// first "="). The INI files keep their sections and section lines in them.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct TUnicodeHashItem
{
    UnicodeString Key;
    uint32_t Hash = 0;
    int32_t Index = 0;
    // The next item of the chain (an index into the items), or -1.
    int32_t Next = -1;
};

// Chains of (key, index) items; the chain count doubles as items are added,
// so chains stay short. Keys compare unit for unit; of several equal keys
// the one added last is found.
class TUnicodeStringHash : public TObject
{
    QS_CLASS(TUnicodeStringHash, TObject)

    TUnicodeStringHash() = default;
    TUnicodeStringHash(const TUnicodeStringHash&) = delete;
    TUnicodeStringHash& operator=(const TUnicodeStringHash&) = delete;

    // FNV-1a over the code units, high bits folded into the low ones.
    static uint32_t HashOf(std::u16string_view key);
    // Puts the item at the head of its chain; equal keys are not looked for.
    void Add(UnicodeString key, int32_t index);
    // The index of the first equal key of the chain, or -1.
    int32_t ValueOf(std::u16string_view key) const;
    // ValueOf(key with a-z upper-cased) without making that text, for an
    // ASCII key; false (index untouched) when key has any other unit.
    bool ValueOfAsciiUpper(std::u16string_view key, int32_t& index) const;
    // Empties the hash; its storage is kept for the next fill.
    void Clear();

protected:
    const TUnicodeHashItem* FindSlot(std::u16string_view key) const;

private:
    void Grow();

    std::vector<TUnicodeHashItem> items_;
    // The head item of each chain, or -1; a power of two in size.
    std::vector<int32_t> heads_;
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
    // The key's index in the hash, ignoring case like the hashed texts.
    static int32_t Find(const TUnicodeStringHash& hash, std::u16string_view key);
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
