// The name table of a tree reader: one stored TNOMName per distinct tag or
// attribute name of a document, so that equal names share one string.
//
// An open-addressing table (linear probing, at most half full) keyed by the
// name's code units: a look-up of a known name costs one hash and one
// comparison and allocates nothing; a new name costs its one string. Not
// thread-safe: it belongs to the reader of one document.
#pragma once

#include "base/formats/NodeModel.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TNOMNameTable
{
public:
    // The stored name equal to `name`, stored first when new.
    TNOMName Intern(std::u16string_view name);
    int32_t Count() const { return count_; }

private:
    // A slot is free while Text is empty.
    struct TSlot
    {
        uint64_t Hash = 0;
        std::shared_ptr<const UnicodeString> Text;
    };

    static uint64_t HashOf(std::u16string_view name);
    void Grow();

    std::vector<TSlot> slots_;
    int32_t count_ = 0;
};
