#include "base/containers/HashedStringLists.h"

#include "base/text/LocaleUtil.h"

#include <algorithm>

// ---- TUnicodeStringHash ---------------------------------------------------

namespace {

constexpr uint32_t kHashBasis = 2166136261u;
// The first table's slots; it doubles whenever it would be more than half
// full, so probes stay short.
constexpr size_t kFirstSlotCount = 16;

uint32_t HashStep(uint32_t hash, char16_t c)
{
    return (hash ^ c) * 16777619u;
}

// The slot is taken from the low bits: fold the high ones in.
uint32_t HashEnd(uint32_t hash)
{
    return hash ^ (hash >> 15);
}

char16_t AsciiUpper(char16_t c)
{
    return static_cast<char16_t>(c - (static_cast<unsigned>(c - u'a') < 26u ? u'a' - u'A' : 0));
}

bool IsAscii(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// A key as it is compared: ASCII text itself, to be upper-cased unit by
// unit as it is read; other text upper-cased through the locale into
// `buffer`. An upper-cased text holds no a-z, so reading it through
// AsciiUpper changes nothing. `hash` receives HashOf of the upper-cased
// form, in the same pass for ASCII text.
std::u16string_view FoldKey(std::u16string_view key, UnicodeString& buffer, uint32_t& hash)
{
    uint32_t h = kHashBasis;
    for (char16_t c : key) {
        if (c >= 0x80) {
            UnicodeUpperCaseTo(key, buffer);
            hash = TUnicodeStringHash::HashOf(buffer);
            return buffer;
        }
        h = HashStep(h, AsciiUpper(c));
    }
    hash = HashEnd(h);
    return key;
}

// Whether a and b hold the same units once a-z are upper-cased.
bool SameAsciiUpper(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned differ = 0; // no early exit: the loop stays branch-free
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned>(AsciiUpper(a[i]) ^ AsciiUpper(b[i]));
    return differ == 0;
}

// Whether the stored key upper-cases to the same text as the folded one
// (a FoldKey answer). Called after the hashes matched, so nearly always
// for a key that does match.
bool Matches(std::u16string_view folded, std::u16string_view stored)
{
    if (folded == stored)
        return true;
    thread_local UnicodeString buffer;
    if (!IsAscii(stored)) {
        UnicodeUpperCaseTo(stored, buffer);
        stored = buffer;
    }
    return SameAsciiUpper(folded, stored);
}

// The buffer of FoldKey for the key being added or looked up.
UnicodeString& KeyBuffer()
{
    thread_local UnicodeString buffer;
    return buffer;
}

} // namespace

uint32_t TUnicodeStringHash::HashOf(std::u16string_view key)
{
    uint32_t hash = kHashBasis;
    for (char16_t c : key)
        hash = HashStep(hash, c);
    return HashEnd(hash);
}

bool TUnicodeStringHash::KeyOf(std::u16string_view line, std::u16string_view& key) const
{
    if (part_ == lkWholeLine) {
        key = line;
        return true;
    }
    const size_t eq = line.find(u'=');
    key = line.substr(0, eq == std::u16string_view::npos ? 0 : eq);
    return eq != std::u16string_view::npos;
}

void TUnicodeStringHash::Grow()
{
    std::vector<TSlot> old(slots_.empty() ? kFirstSlotCount : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const TSlot& slot : old) {
        if (slot.Index == kEmptySlot)
            continue;
        size_t i = slot.Hash & mask;
        while (slots_[i].Index != kEmptySlot)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void TUnicodeStringHash::Add(std::u16string_view line, int32_t index)
{
    std::u16string_view key;
    if (!KeyOf(line, key))
        return;
    uint32_t hash = 0;
    const std::u16string_view folded = FoldKey(key, KeyBuffer(), hash);
    if (2 * (used_ + 1) > slots_.size())
        Grow();
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        const TSlot& slot = slots_[i];
        if (slot.Index == kEmptySlot) {
            ++used_;
            break;
        }
        if (slot.Hash == hash && Matches(folded, std::u16string_view(slot.Line, slot.KeyLength)))
            break; // the later line hides the earlier one
    }
    slots_[i] = TSlot{line.data(), static_cast<uint32_t>(line.size()), static_cast<uint32_t>(key.size()),
                      hash, index};
}

int32_t TUnicodeStringHash::IndexOf(std::u16string_view key, std::u16string_view& line) const
{
    line = {};
    if (used_ == 0)
        return -1;
    uint32_t hash = 0;
    const std::u16string_view folded = FoldKey(key, KeyBuffer(), hash);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].Index != kEmptySlot; i = (i + 1) & mask) {
        const TSlot& slot = slots_[i];
        if (slot.Hash == hash && Matches(folded, std::u16string_view(slot.Line, slot.KeyLength))) {
            line = std::u16string_view(slot.Line, slot.LineLength);
            return slot.Index;
        }
    }
    return -1;
}

TUnicodeStringHash::TSlot* TUnicodeStringHash::SlotOfIndex(std::u16string_view key, int32_t index)
{
    if (used_ == 0)
        return nullptr;
    uint32_t hash = 0;
    FoldKey(key, KeyBuffer(), hash);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].Index != kEmptySlot; i = (i + 1) & mask)
        if (slots_[i].Index == index)
            return &slots_[i];
    return nullptr;
}

void TUnicodeStringHash::Repoint(std::u16string_view line, int32_t index)
{
    std::u16string_view key;
    if (!KeyOf(line, key))
        return;
    if (TSlot* slot = SlotOfIndex(key, index)) {
        slot->Line = line.data();
        slot->LineLength = static_cast<uint32_t>(line.size());
    }
}

void TUnicodeStringHash::RepointAll(const TUnicodeStringList& lines)
{
    for (TSlot& slot : slots_) {
        if (slot.Index == kEmptySlot)
            continue;
        const UnicodeString& line = lines.Get(slot.Index);
        slot.Line = line.data();
        slot.LineLength = static_cast<uint32_t>(line.size());
    }
}

void TUnicodeStringHash::Clear()
{
    std::fill(slots_.begin(), slots_.end(), TSlot{});
    used_ = 0;
}

// ---- THashedUnicodeStringList ---------------------------------------------

THashedUnicodeStringList::THashedUnicodeStringList()
    : lines_(New<TUnicodeStringList>()), valueHash_(New<TUnicodeStringHash>(lkWholeLine)),
      nameHash_(New<TUnicodeStringHash>(lkName))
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
    // Stale until the new line is in, so that a failure leaves no hash
    // without it.
    const bool values = valueHashValid_;
    const bool names = nameHashValid_;
    Changed();
    const UnicodeString* first = lines_->Count() > 0 ? &lines_->Get(0) : nullptr;
    const int32_t index = lines_->AddObject(std::move(text), obj);
    // A line kept inside its string object moves with the list's storage.
    const bool moved = first && first != &lines_->Get(0);
    const auto update = [&](TUnicodeStringHash& hash) {
        if (moved)
            hash.RepointAll(*lines_);
        hash.Add(lines_->Get(index), index);
    };
    if (values) {
        update(*valueHash_);
        valueHashValid_ = true;
    }
    if (names) {
        update(*nameHash_);
        nameHashValid_ = true;
    }
}

void THashedUnicodeStringList::Put(int32_t index, UnicodeString text)
{
    std::u16string_view oldName;
    std::u16string_view newName;
    const bool sameName = nameHashValid_ &&
                          nameHash_->KeyOf(lines_->Get(index), oldName) == nameHash_->KeyOf(text, newName) &&
                          oldName == newName;
    Changed();
    lines_->Put(index, std::move(text));
    if (sameName) {
        nameHash_->Repoint(lines_->Get(index), index);
        nameHashValid_ = true;
    }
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

void THashedUnicodeStringList::Rebuild(TUnicodeStringHash& hash) const
{
    hash.Clear();
    for (int32_t i = 0; i < lines_->Count(); ++i)
        hash.Add(lines_->Get(i), i);
}

int32_t THashedUnicodeStringList::IndexOf(std::u16string_view text, bool onlyIfCurrent)
{
    if (!valueHashValid_) {
        if (onlyIfCurrent)
            return kHashStale;
        Rebuild(*valueHash_);
        valueHashValid_ = true;
    }
    std::u16string_view line;
    return valueHash_->IndexOf(text, line);
}

int32_t THashedUnicodeStringList::IndexOfName(std::u16string_view name, bool onlyIfCurrent)
{
    std::u16string_view line;
    return IndexOfName(name, onlyIfCurrent, line);
}

int32_t THashedUnicodeStringList::IndexOfName(std::u16string_view name, bool onlyIfCurrent,
                                              std::u16string_view& line)
{
    line = {};
    if (!nameHashValid_) {
        if (onlyIfCurrent)
            return kHashStale;
        Rebuild(*nameHash_);
        nameHashValid_ = true;
    }
    return nameHash_->IndexOf(name, line);
}
