#include "base/containers/HashedStringLists.h"

#include "base/text/LocaleUtil.h"

#include <algorithm>
#include <cstring>

// ---- TUnicodeStringHash ---------------------------------------------------

namespace {

// The first table's slots; it doubles whenever it would be more than half
// full, so probes stay short.
constexpr size_t kFirstSlotCount = 16;

// Keys are hashed and compared four UTF-16 units at a time, as the 16-bit
// lanes of one 64-bit word.
constexpr size_t kLaneCount = 4;
constexpr uint64_t kLaneHighBits = 0xFF80FF80FF80FF80ull; // set in a lane above U+007F
constexpr uint64_t kLaneBit7 = 0x0080008000800080ull;
// Added to each lane: bit 7 becomes set for a unit from 'a' (0x61) up, and
// for one above 'z' (0x7A) up; below 0x80 no lane carries into the next.
constexpr uint64_t kLaneFromA = 0x001F001F001F001Full;
constexpr uint64_t kLaneAboveZ = 0x0005000500050005ull;
// 2^64 divided by the golden ratio: an odd multiplier that spreads every
// bit of a word over the high half of the product.
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

// Up to four units from p, zero-filled.
uint64_t LoadLanes(const char16_t* p, size_t count)
{
    uint64_t word = 0;
    if (count == kLaneCount) {
        std::memcpy(&word, p, sizeof(word));
        return word;
    }
    for (size_t i = 0; i < count; ++i)
        word |= static_cast<uint64_t>(p[i]) << (16 * i);
    return word;
}

// a-z to A-Z in each lane of a word whose units are all below 0x80.
uint64_t AsciiUpperLanes(uint64_t word)
{
    const uint64_t lower = (word + kLaneFromA) & ~(word + kLaneAboveZ) & kLaneBit7;
    return word - (lower >> 2); // 0x80 >> 2 is the 0x20 between the cases
}

uint64_t HashStep(uint64_t hash, uint64_t word)
{
    hash = (hash ^ word) * kHashMultiplier;
    return hash ^ (hash >> 32);
}

uint32_t HashEnd(uint64_t hash, size_t length)
{
    return static_cast<uint32_t>(((hash ^ length) * kHashMultiplier) >> 32);
}

char16_t AsciiUpper(char16_t c)
{
    return static_cast<char16_t>(c - (static_cast<unsigned>(c - u'a') < 26u ? u'a' - u'A' : 0));
}

// A key as it is compared: ASCII text itself, to be upper-cased as it is
// read; other text upper-cased through the locale into `buffer`. An
// upper-cased text holds no a-z, so upper-casing it again as it is read
// changes nothing. `hash` receives HashOf of the upper-cased form, in the
// same pass for ASCII text.
std::u16string_view FoldKey(std::u16string_view key, UnicodeString& buffer, uint32_t& hash)
{
    uint64_t h = 0;
    for (size_t i = 0; i < key.size(); i += kLaneCount) {
        const uint64_t word = LoadLanes(key.data() + i, std::min(kLaneCount, key.size() - i));
        if (word & kLaneHighBits) {
            UnicodeUpperCaseTo(key, buffer);
            hash = TUnicodeStringHash::HashOf(buffer);
            return buffer;
        }
        h = HashStep(h, AsciiUpperLanes(word));
    }
    hash = HashEnd(h, key.size());
    return key;
}

// Whether a and b hold the same units once a-z are upper-cased.
bool SameAsciiUpper(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

// Whether the stored key upper-cases to the same text as the folded one
// (a FoldKey answer). Called after the hashes matched, so nearly always
// for a key that does match.
bool Matches(std::u16string_view folded, std::u16string_view stored)
{
    if (folded.size() == stored.size()) {
        uint64_t differ = 0;
        size_t i = 0;
        for (; i < stored.size(); i += kLaneCount) {
            const size_t count = std::min(kLaneCount, stored.size() - i);
            const uint64_t a = LoadLanes(folded.data() + i, count);
            const uint64_t b = LoadLanes(stored.data() + i, count);
            if ((a | b) & kLaneHighBits)
                break;
            differ |= AsciiUpperLanes(a) ^ AsciiUpperLanes(b);
        }
        if (i >= stored.size())
            return differ == 0;
    }
    // Other text, or lengths that upper-casing may yet make equal.
    thread_local UnicodeString buffer;
    UnicodeUpperCaseTo(stored, buffer);
    return SameAsciiUpper(folded, buffer);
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
    uint64_t hash = 0;
    for (size_t i = 0; i < key.size(); i += kLaneCount)
        hash = HashStep(hash, LoadLanes(key.data() + i, std::min(kLaneCount, key.size() - i)));
    return HashEnd(hash, key.size());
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

std::u16string_view TUnicodeStringHash::StoredKey(int32_t index) const
{
    const TPlace& place = places_[static_cast<size_t>(index)];
    return std::u16string_view(place.Line, place.KeyLength);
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
        if (slot.Hash == hash && Matches(folded, StoredKey(slot.Index)))
            break; // the later line hides the earlier one
    }
    if (places_.size() <= static_cast<size_t>(index))
        places_.resize(static_cast<size_t>(index) + 1);
    places_[static_cast<size_t>(index)] =
        TPlace{line.data(), static_cast<uint32_t>(line.size()), static_cast<uint32_t>(key.size())};
    slots_[i] = TSlot{hash, index};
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
        if (slot.Hash == hash && Matches(folded, StoredKey(slot.Index))) {
            const TPlace& place = places_[static_cast<size_t>(slot.Index)];
            line = std::u16string_view(place.Line, place.LineLength);
            return slot.Index;
        }
    }
    return -1;
}

void TUnicodeStringHash::Repoint(std::u16string_view line, int32_t index)
{
    if (static_cast<size_t>(index) >= places_.size())
        return;
    TPlace& place = places_[static_cast<size_t>(index)];
    if (place.Line) {
        place.Line = line.data();
        place.LineLength = static_cast<uint32_t>(line.size());
    }
}

void TUnicodeStringHash::RepointAll(const TUnicodeStringList& lines)
{
    for (size_t i = 0; i < places_.size(); ++i)
        Repoint(lines.Get(static_cast<int32_t>(i)), static_cast<int32_t>(i));
}

void TUnicodeStringHash::Clear()
{
    std::fill(slots_.begin(), slots_.end(), TSlot{});
    places_.clear();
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
