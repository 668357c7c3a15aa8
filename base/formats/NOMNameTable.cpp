#include "base/formats/NOMNameTable.h"

#include "base/core/SmallBlocks.h"

#include <cstring>
#include <new>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

uint64_t Mix(uint64_t h, uint64_t word)
{
    h = (h ^ word) * kMultiplier;
    return h ^ (h >> 29);
}

// Arrays of fewer slots are cheap to get from calloc.
constexpr size_t kKeptSlotsFrom = 4096;

// The slot array a thread keeps between tables, all zero.
struct TSpareSlots
{
    uint64_t* Slots = nullptr;
    size_t Count = 0;

    ~TSpareSlots() { std::free(Slots); }
    // The array when it has at least `count` slots and not many more, so that
    // clearing it after a small document stays cheap; else nil.
    uint64_t* Take(size_t count, size_t& taken)
    {
        if (!Slots || Count < count || Count > count * 4)
            return nullptr;
        uint64_t* slots = Slots;
        taken = Count;
        Slots = nullptr;
        Count = 0;
        return slots;
    }
    // Keeps the array (cleared) when it is larger than the one kept; answers
    // whether it did.
    bool Keep(uint64_t* slots, size_t count)
    {
        if (count < kKeptSlotsFrom || count > TNOMNameTable::kKeptSlots || count <= Count)
            return false;
        std::memset(slots, 0, count * sizeof(uint64_t));
        std::free(Slots);
        Slots = slots;
        Count = count;
        return true;
    }
};

thread_local TSpareSlots tSpareSlots;

// Names are short: compared unit by unit without a call.
bool SameUnits(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

TNOMNameTable::~TNOMNameTable()
{
    if (slots_ && tSpareSlots.Keep(slots_.get(), slotCount_))
        (void)slots_.release();
}

// Four code units at a time; the length goes in first so that names that
// differ only by trailing zero units differ. The last four units of a name
// of four or more are read as one word (overlapping the one before), and a
// shorter rest is put together in a register: a word stored in pieces and
// read whole waits for the stores to drain.
uint64_t TNOMNameTable::HashOf(std::u16string_view name)
{
    uint64_t h = Mix(0x243F6A8885A308D3ull, name.size());
    const char16_t* p = name.data();
    const size_t n = name.size();
    uint64_t word;
    if (n >= 4) {
        size_t k = 0;
        for (; k + 4 < n; k += 4) {
            std::memcpy(&word, p + k, 8);
            h = Mix(h, word);
        }
        std::memcpy(&word, p + n - 4, 8);
        return Mix(h, word);
    }
    if (n == 0)
        return h;
    if (n == 1) {
        word = p[0];
    } else {
        uint32_t low;
        std::memcpy(&low, p, 4);
        word = n == 3 ? uint64_t(p[2]) << 32 | low : low;
    }
    return Mix(h, word);
}

TNOMNameTable::TEntry& TNOMNameTable::Store(uint64_t hash, std::u16string_view name)
{
    const uint32_t index = static_cast<uint32_t>(count_);
    if ((index & ((1u << kChunkBits) - 1)) == 0) {
        chunks_.emplace_back();
        chunks_.back().reserve(size_t(1) << kChunkBits);
    }
    TEntry& entry = chunks_.back().emplace_back(hash, TNOMName(std::allocate_shared<const UnicodeString>(
                                                          TSmallBlockAllocator<UnicodeString>(), name)));
    ++count_;
    return entry;
}

TNOMNameTable::TEntry& TNOMNameTable::Find(std::u16string_view name)
{
    if (static_cast<size_t>(count_ + 1) * 2 > slotCount_)
        Grow();
    const uint64_t hash = HashOf(name);
    const uint64_t bit = hash >> filterShift_;
    uint64_t& word = filter_[bit >> 6];
    const uint64_t mask = slotCount_ - 1;
    if ((word & (uint64_t(1) << (bit & 63))) == 0) {
        // A new name: its slot is fetched now and taken later.
        word |= uint64_t(1) << (bit & 63);
        __builtin_prefetch(&slots_[hash & mask], 1);
        pending_[pendingCount_++] = static_cast<uint32_t>(count_);
        TEntry& entry = Store(hash, name);
        if (pendingCount_ == kPendingNames)
            PlacePending();
        return entry;
    }
    if (pendingCount_ > 0)
        PlacePending();
    const uint64_t tag = hash << 32;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0) {
            const uint32_t index = static_cast<uint32_t>(count_);
            slots_[i] = tag | (index + 1);
            return Store(hash, name);
        }
        if ((slot & 0xFFFFFFFF00000000ull) == tag) {
            TEntry& entry = At(static_cast<uint32_t>(slot) - 1);
            if (SameUnits(entry.Name.Str(), name))
                return entry;
        }
    }
}

void TNOMNameTable::PlacePending()
{
    const size_t mask = slotCount_ - 1;
    for (int32_t k = 0; k < pendingCount_; ++k) {
        const uint32_t index = pending_[k];
        const uint64_t hash = At(index).Hash;
        size_t i = hash & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = hash << 32 | (index + 1);
    }
    pendingCount_ = 0;
}

void TNOMNameTable::Grow()
{
    PlacePending();
    size_t count = slotCount_ == 0 ? 64 : slotCount_ * 2;
    std::unique_ptr<uint64_t[], TFreeSlots> slots(tSpareSlots.Take(count, count));
    if (!slots)
        slots.reset(static_cast<uint64_t*>(std::calloc(count, sizeof(uint64_t))));
    // Four filter bits a slot: at most one in eight is set.
    const size_t filterBits = count * 4;
    std::unique_ptr<uint64_t[], TFreeSlots> filter(
        static_cast<uint64_t*>(std::calloc(filterBits / 64, sizeof(uint64_t))));
    if (!slots || !filter)
        throw std::bad_alloc();
    const size_t mask = count - 1;
    for (size_t k = 0; k < slotCount_; ++k) {
        const uint64_t slot = slots_[k];
        if (slot == 0)
            continue;
        size_t i = (slot >> 32) & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    const int32_t shift = 64 - __builtin_ctzll(filterBits);
    for (uint32_t index = 0; index < static_cast<uint32_t>(count_); ++index) {
        const uint64_t bit = At(index).Hash >> shift;
        filter[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    slots_ = std::move(slots);
    slotCount_ = count;
    filter_ = std::move(filter);
    filterShift_ = shift;
}
