#include "base/formats/NOMNameTable.h"

#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

uint64_t Mix(uint64_t h, uint64_t word)
{
    h = (h ^ word) * kMultiplier;
    return h ^ (h >> 29);
}

} // namespace

// Four code units at a time; the length goes in first so that names that
// differ only by trailing zero units differ.
uint64_t TNOMNameTable::HashOf(std::u16string_view name)
{
    uint64_t h = Mix(0x243F6A8885A308D3ull, name.size());
    const char16_t* p = name.data();
    size_t n = name.size();
    for (; n >= 4; p += 4, n -= 4) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = Mix(h, word);
    }
    if (n > 0) {
        uint64_t word = 0;
        std::memcpy(&word, p, n * 2);
        h = Mix(h, word);
    }
    return h;
}

TNOMName TNOMNameTable::Intern(std::u16string_view name)
{
    if (static_cast<size_t>(count_ + 1) * 2 > slots_.size())
        Grow();
    const uint64_t hash = HashOf(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        TSlot& slot = slots_[i];
        if (!slot.Text) {
            slot.Hash = hash;
            slot.Text = std::make_shared<const UnicodeString>(name);
            ++count_;
            return TNOMName(slot.Text);
        }
        if (slot.Hash == hash && *slot.Text == name)
            return TNOMName(slot.Text);
    }
}

void TNOMNameTable::Grow()
{
    std::vector<TSlot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 64 : old.size() * 2);
    const size_t mask = slots_.size() - 1;
    for (TSlot& slot : old) {
        if (!slot.Text)
            continue;
        size_t i = slot.Hash & mask;
        while (slots_[i].Text)
            i = (i + 1) & mask;
        slots_[i] = std::move(slot);
    }
}
