// Writing and listing "BPA" containers on the producer side.
#pragma once

#include "updatelib/generator/FileIO.h"

#include <array>
#include <string>
#include <vector>

struct SBpaEntry
{
    std::string Name;              // UTF-8, parts separated by "/"
    uint32_t Word = 0;             // the entry's unused word
    std::array<uint8_t, 16> Md5{}; // digest of the new content
    CBytes Blob;                   // LZMA-alone blob: content or delta
};

struct SBpaContents
{
    std::vector<SBpaEntry> Added;
    std::vector<std::string> Deleted;
    std::vector<SBpaEntry> Patched;
};

// The container followed by its 16-byte MD5 trailer. The header word is 1.
CBytes WriteBpa(const SBpaContents& contents);
// A readable listing: the header word, one line per name ("A", "D" or "P",
// blob length and digest for entries) and the state of the trailer. Raises
// std::runtime_error on a malformed container.
std::string ListContainer(const CBytes& data);
