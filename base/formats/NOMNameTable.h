// The name table of a tree reader: one stored TNOMName per distinct tag or
// attribute name of a document, so that equal names share one string.
//
// An open-addressing table (linear probing, at most half full) of indexes
// into chunks of entries (which never move), keyed by the
// name's code units: a look-up of a known name costs one hash and one
// comparison and allocates nothing; a new name costs its one string (a small
// block). Not thread-safe: it belongs to the reader of one document.
//
// A name not seen before is told by a bit filter that stays in the cache
// (one bit per hash, four bits a slot); its slot is fetched ahead and it is
// put in the table with the next few new names, so that a document of many
// distinct names does not wait on a cache miss for each of them.
//
// A thread keeps the largest slot array (up to kKeptSlots slots) of a table
// it freed, cleared, and the next table of about that size takes it over:
// a large array fresh from the system costs a page fault per page, which
// is most of the work of a document with many distinct names.
#pragma once

#include "base/formats/NodeModel.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

class TNOMNameTable
{
public:
    static constexpr size_t kKeptSlots = size_t(1) << 19;

    TNOMNameTable() = default;
    TNOMNameTable(const TNOMNameTable&) = delete;
    TNOMNameTable& operator=(const TNOMNameTable&) = delete;
    ~TNOMNameTable();

    // One stored name. A tree reader also notes here which attribute of the
    // element it reads has the name: Attr counts while AttrElement is the
    // reader's current element serial.
    struct TEntry
    {
        TEntry(uint64_t hash, TNOMName name) : Hash(hash), Name(std::move(name)) {}

        uint64_t Hash;
        TNOMName Name;
        uint64_t AttrElement = 0;
        TNOMAttr* Attr = nullptr;
    };

    // The entry of `name`, stored first when new; it stays where it is for
    // the life of the table.
    TEntry& Find(std::u16string_view name);
    // The stored name equal to `name`, stored first when new.
    const TNOMName& Intern(std::u16string_view name) { return Find(name).Name; }
    int32_t Count() const { return count_; }

private:
    static constexpr int32_t kChunkBits = 10; // entries are kept in chunks of 1,024

    struct TFreeSlots
    {
        void operator()(uint64_t* p) const noexcept { std::free(p); }
    };

    // New names waiting for their slots.
    static constexpr int32_t kPendingNames = 16;

    static uint64_t HashOf(std::u16string_view name);
    TEntry& At(uint32_t index) { return chunks_[index >> kChunkBits][index & ((1u << kChunkBits) - 1)]; }
    TEntry& Store(uint64_t hash, std::u16string_view name);
    // Gives the waiting names their slots.
    void PlacePending();
    void Grow();

    // A slot holds the low 32 bits of the hash above the entry's index + 1;
    // 0 is free. Eight bytes a slot keep the table small to grow, and calloc
    // hands large tables over as fresh zero pages without clearing them.
    std::unique_ptr<uint64_t[], TFreeSlots> slots_;
    size_t slotCount_ = 0;
    // Chunks of entries, each reserved whole once so that entries never move
    // and only those in use are written.
    std::vector<std::vector<TEntry>> chunks_;
    int32_t count_ = 0;
    // One bit per hash value's top bits (filterShift_ leaves them): clear
    // means that no stored name has that hash.
    std::unique_ptr<uint64_t[], TFreeSlots> filter_;
    int32_t filterShift_ = 64;
    // Entries stored but not yet in slots_ (their filter bits are set).
    uint32_t pending_[kPendingNames];
    int32_t pendingCount_ = 0;
};
