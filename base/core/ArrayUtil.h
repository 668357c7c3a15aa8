// Small stateless routines over the dynamic arrays and key/value arrays the
// program passes around, and over millisecond time stamps. Arrays are
// changed in place where they grow or shrink. Safe on any thread.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

using TIntegerDynArray = std::vector<int32_t>;

void IntArrayAdd(TIntegerDynArray& array, int32_t value);
// First index holding the value, or -1.
int IntArrayIndexOf(const TIntegerDynArray& array, int32_t value);
bool IntArrayContains(const TIntegerDynArray& array, int32_t value);

void StrArrayAdd(TUnicodeStringDynArray& array, const UnicodeString& text);
// First index of an equal text (exact, case-sensitive), or -1.
int StrArrayIndexOf(const TUnicodeStringDynArray& array, std::u16string_view text);
bool StrArrayContains(const TUnicodeStringDynArray& array, std::u16string_view text);
// Removes the empty texts, keeping the order of the others.
void StrArrayRemoveEmpty(TUnicodeStringDynArray& array);

void RawStrArrayAdd(TRawByteStringDynArray& array, const RawByteString& text);

// Appends one pair; a repeated key is appended again.
void KeyValuesAdd(TUnicodeStringKeyValues& array, const UnicodeString& key, const UnicodeString& value);
// Index of the first pair whose key is equal (case-sensitive), or -1.
int KeyValuesIndexOf(const TUnicodeStringKeyValues& array, std::u16string_view key);
void RawKeyValuesAdd(TRawByteStringKeyValues& array, const RawByteString& key, const RawByteString& value);
int RawKeyValuesIndexOf(const TRawByteStringKeyValues& array, std::string_view key);

// Millisecond time stamps of the system clock; 0 means unset.
bool IsTimeStampUnset(int64_t stamp);
// a - b.
int64_t TimeStampDiff(int64_t a, int64_t b);
