#include "base/containers/HashedStringLists.h"

#include "base/text/LocaleUtil.h"

#include <algorithm>

// ---- TUnicodeStringHash ---------------------------------------------------

namespace {

constexpr uint32_t kHashBasis = 2166136261u;

uint32_t HashStep(uint32_t hash, char16_t c)
{
    return (hash ^ c) * 16777619u;
}

// The chain is taken from the low bits: fold the high ones in.
uint32_t HashEnd(uint32_t hash)
{
    return hash ^ (hash >> 15);
}

char16_t AsciiUpper(char16_t c)
{
    return static_cast<char16_t>(c - (static_cast<unsigned>(c - u'a') < 26u ? u'a' - u'A' : 0));
}

} // namespace

uint32_t TUnicodeStringHash::HashOf(std::u16string_view key)
{
    uint32_t hash = kHashBasis;
    for (char16_t c : key)
        hash = HashStep(hash, c);
    return HashEnd(hash);
}

void TUnicodeStringHash::Grow()
{
    heads_.assign(heads_.empty() ? 16 : heads_.size() * 2, -1);
    const size_t mask = heads_.size() - 1;
    // In adding order, so a later equal key stays ahead of an earlier one.
    for (size_t i = 0; i < items_.size(); ++i) {
        int32_t& head = heads_[items_[i].Hash & mask];
        items_[i].Next = head;
        head = static_cast<int32_t>(i);
    }
}

void TUnicodeStringHash::Add(UnicodeString key, int32_t index)
{
    const uint32_t hash = HashOf(key);
    items_.push_back(TUnicodeHashItem{std::move(key), hash, index, -1});
    if (items_.size() > heads_.size()) {
        Grow();
        return;
    }
    int32_t& head = heads_[hash & (heads_.size() - 1)];
    items_.back().Next = head;
    head = static_cast<int32_t>(items_.size() - 1);
}

const TUnicodeHashItem* TUnicodeStringHash::FindSlot(std::u16string_view key) const
{
    if (heads_.empty())
        return nullptr;
    const uint32_t hash = HashOf(key);
    for (int32_t i = heads_[hash & (heads_.size() - 1)]; i >= 0;) {
        const TUnicodeHashItem& item = items_[static_cast<size_t>(i)];
        if (item.Hash == hash && item.Key == key)
            return &item;
        i = item.Next;
    }
    return nullptr;
}

bool TUnicodeStringHash::ValueOfAsciiUpper(std::u16string_view key, int32_t& index) const
{
    uint32_t hash = kHashBasis;
    for (char16_t c : key) {
        if (c >= 0x80)
            return false;
        hash = HashStep(hash, AsciiUpper(c));
    }
    hash = HashEnd(hash);
    index = -1;
    if (heads_.empty())
        return true;
    for (int32_t i = heads_[hash & (heads_.size() - 1)]; i >= 0;) {
        const TUnicodeHashItem& item = items_[static_cast<size_t>(i)];
        if (item.Hash == hash && item.Key.size() == key.size() &&
            std::equal(key.begin(), key.end(), item.Key.begin(),
                       [](char16_t a, char16_t stored) { return AsciiUpper(a) == stored; })) {
            index = item.Index;
            return true;
        }
        i = item.Next;
    }
    return true;
}

int32_t TUnicodeStringHash::ValueOf(std::u16string_view key) const
{
    const TUnicodeHashItem* item = FindSlot(key);
    return item ? item->Index : -1;
}

void TUnicodeStringHash::Clear()
{
    items_.clear();
    std::fill(heads_.begin(), heads_.end(), -1);
}

// ---- THashedUnicodeStringList ---------------------------------------------

THashedUnicodeStringList::THashedUnicodeStringList()
    : lines_(New<TUnicodeStringList>()), valueHash_(New<TUnicodeStringHash>()),
      nameHash_(New<TUnicodeStringHash>())
{
}

TOwned<THashedUnicodeStringList> CreateHashedList()
{
    return New<THashedUnicodeStringList>();
}

void THashedUnicodeStringList::Changed()
{
    valueHashValid_ = false;
    nameHashValid_ = false;
}

void THashedUnicodeStringList::AddObject(UnicodeString text, TObject* obj)
{
    lines_->AddObject(std::move(text), obj);
    Changed();
}

void THashedUnicodeStringList::Put(int32_t index, UnicodeString text)
{
    lines_->Put(index, std::move(text));
    Changed();
}

void THashedUnicodeStringList::Delete(int32_t index)
{
    lines_->Delete(index);
    Changed();
}

void THashedUnicodeStringList::Clear()
{
    lines_->Clear();
    Changed();
}

void THashedUnicodeStringList::UpdateValueHash()
{
    valueHash_->Clear();
    for (int32_t i = 0; i < lines_->Count(); ++i)
        valueHash_->Add(UnicodeUpperCase(lines_->Get(i)), i);
    valueHashValid_ = true;
}

void THashedUnicodeStringList::UpdateNameHash()
{
    nameHash_->Clear();
    for (int32_t i = 0; i < lines_->Count(); ++i) {
        const UnicodeString& line = lines_->Get(i);
        const size_t eq = line.find(u'=');
        if (eq != UnicodeString::npos)
            nameHash_->Add(UnicodeUpperCase(std::u16string_view(line).substr(0, eq)), i);
    }
    nameHashValid_ = true;
}

int32_t THashedUnicodeStringList::Find(const TUnicodeStringHash& hash, std::u16string_view key)
{
    int32_t index;
    if (hash.ValueOfAsciiUpper(key, index))
        return index;
    // Other text is upper-cased through the locale into a kept buffer.
    thread_local UnicodeString folded;
    UnicodeUpperCaseTo(key, folded);
    return hash.ValueOf(folded);
}

int32_t THashedUnicodeStringList::IndexOf(std::u16string_view text, bool onlyIfCurrent)
{
    if (!valueHashValid_) {
        if (onlyIfCurrent)
            return kHashStale;
        UpdateValueHash();
    }
    return Find(*valueHash_, text);
}

int32_t THashedUnicodeStringList::IndexOfName(std::u16string_view name, bool onlyIfCurrent)
{
    if (!nameHashValid_) {
        if (onlyIfCurrent)
            return kHashStale;
        UpdateNameHash();
    }
    return Find(*nameHash_, name);
}
