// The string, array and date types shared by the whole program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// UTF-16 text: the program's own interfaces, file names included.
using UnicodeString = std::u16string;
// Byte strings: system boundary, protocol and file data (UTF-8 where text).
using RawByteString = std::string;
using TUnicodeFileName = UnicodeString;

using TUnicodeStringDynArray = std::vector<UnicodeString>;
using TRawByteStringDynArray = std::vector<RawByteString>;
using TUnicodeFileNameDynArray = std::vector<TUnicodeFileName>;
using TUInt64DynArray = std::vector<uint64_t>;
using TBytes = std::vector<uint8_t>;

struct TUnicodeStringKeyValue
{
    UnicodeString Key;
    UnicodeString Value;
    bool operator==(const TUnicodeStringKeyValue&) const = default;
};
struct TRawByteStringKeyValue
{
    RawByteString Key;
    RawByteString Value;
    bool operator==(const TRawByteStringKeyValue&) const = default;
};
using TUnicodeStringKeyValues = std::vector<TUnicodeStringKeyValue>;
using TRawByteStringKeyValues = std::vector<TRawByteStringKeyValue>;

// Days since 1899-12-30, time of day as the fraction.
using TDateTime = double;
