// Numbers as text: decimal and hexadecimal writers, integer readers, Boolean
// texts and human-readable byte sizes. Float texts are in FloatText.h, date
// texts in base/time/DateTimeText.h.
//
// Nothing here depends on the C locale.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// Decimal: no grouping, no leading zeros, "-" before negative numbers.
UnicodeString IntToStr(int32_t value);
UnicodeString Int64ToStr(int64_t value);
UnicodeString UIntToStr(uint32_t value);
UnicodeString UInt64ToStr(uint64_t value);
RawByteString IntToStrRaw(int32_t value);
RawByteString Int64ToStrRaw(int64_t value);
RawByteString UInt64ToStrRaw(uint64_t value);

// Upper-case hexadecimal padded with "0" on the left to at least `digits`
// digits; a longer value is never cut.
UnicodeString IntToHex(uint32_t value, int digits);
UnicodeString UInt64ToHex(uint64_t value, int digits);

// Integer reading. The text may start with blanks or tabs, then "-" or "+",
// then a base prefix: "$", "x", "X", "0x" or "0X" hexadecimal, "&" octal,
// "%" binary, none decimal. Every remaining character must be a digit of
// the base; trailing blanks fail, as do texts of 256 characters or more and
// values outside the target type (a hexadecimal text above the signed range
// too: "$FFFFFFFF" is not -1).
bool TryStrToInt(std::u16string_view s, int32_t& value);
bool TryStrToInt64(std::u16string_view s, int64_t& value);
bool TryStrToUInt64(std::u16string_view s, uint64_t& value);
int32_t StrToIntDef(std::u16string_view s, int32_t def);
int64_t StrToInt64Def(std::u16string_view s, int64_t def);
uint64_t StrToUInt64Def(std::u16string_view s, uint64_t def);
// The same rules over byte strings.
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);

// "-1" / "0", or with words "True" / "False".
UnicodeString BoolToStr(bool value, bool useWords = false);

// Byte-size units.
constexpr int BYTE_SIZE_AUTO = 0;
constexpr int BYTE_SIZE_BYTES = 1;
constexpr int BYTE_SIZE_KB = 2;
constexpr int BYTE_SIZE_MB = 3;
constexpr int BYTE_SIZE_GB = 4;
constexpr int BYTE_SIZE_TB = 5;

// "1.5 MB" and the like. Unit 0 chooses KB, MB, GB or TB by powers of 1024
// (plain bytes only when asked for); `usedUnit` receives the unit used.
// KB are whole (10 to 1023 bytes count as 1 KB), MB have one decimal below
// 1000 MB, GB and TB two; a size below the unit's smallest step is "0.001".
UnicodeString FormatByteSize(int64_t size, int unit = BYTE_SIZE_AUTO, int* usedUnit = nullptr);
// The automatic text followed by " (", the exact count and ")" ("2 KB (2048)").
UnicodeString FormatByteSizeDetailed(uint64_t size);
UnicodeString FormatByteSizeDetailedSigned(int64_t size);
