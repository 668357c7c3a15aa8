// Plain, stateless routines over UTF-16 text and byte strings. The byte form
// of a routine carries the suffix Raw. Positions are 1-based; 0 means "not
// found". Case-insensitive work goes through the fixed locale.
#pragma once

#include "base/core/CoreTypes.h"

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <string_view>

// True for a character that ends a line of text: NUL, LF, VT, FF, CR and the
// Unicode line and paragraph separators.
constexpr bool IsLineBreak(char16_t c)
{
    return c == 0 || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The value of a hexadecimal digit of either case, or -1 for any other
// character; for char and char16_t.
template <class C> constexpr int HexDigitValue(C c)
{
    if (c >= C('0') && c <= C('9'))
        return c - C('0');
    if (c >= C('A') && c <= C('F'))
        return c - C('A') + 10;
    if (c >= C('a') && c <= C('f'))
        return c - C('a') + 10;
    return -1;
}

// Splitting at a delimiter of any length ("first" or, with fromEnd, "last").
bool SplitOffHead(std::u16string_view delimiter, UnicodeString& head, UnicodeString& s, bool fromEnd = false);
bool SplitOffHeadRaw(std::string_view delimiter, RawByteString& head, RawByteString& s, bool fromEnd = false);
bool SplitOffTail(std::u16string_view delimiter, UnicodeString& s, UnicodeString& tail, bool fromEnd = false);
bool SplitOffTailRaw(std::string_view delimiter, RawByteString& s, RawByteString& tail, bool fromEnd = false);
bool SplitAtDelimiter(std::u16string_view s, std::u16string_view delimiter, UnicodeString& left,
                      UnicodeString& right, bool fromEnd = false);
void SplitPair(std::u16string_view s, std::u16string_view delimiter, UnicodeString& left,
               UnicodeString& right);
TUnicodeStringDynArray SplitString(std::u16string_view s, std::u16string_view delimiter);
TRawByteStringDynArray SplitStringRaw(std::string_view s, std::string_view delimiter);
UnicodeString JoinStrings(const TUnicodeStringDynArray& items, std::u16string_view separator);
RawByteString JoinStringsRaw(const TRawByteStringDynArray& items, std::string_view separator);
UnicodeString ConcatNonEmpty(std::u16string_view a, std::u16string_view b, std::u16string_view separator);
RawByteString ConcatNonEmptyRaw(std::string_view a, std::string_view b, std::string_view separator);

// Searching.
long long PosFrom(std::u16string_view sub, std::u16string_view s, long long offset);
long long PosFromRaw(std::string_view sub, std::string_view s, long long offset);
long long LastPosFrom(std::u16string_view sub, std::u16string_view s, long long start = -1);
long long LastPosFromRaw(std::string_view sub, std::string_view s, long long start = -1);
bool StrStartsWith(std::u16string_view prefix, std::u16string_view s, bool caseSensitive = true);
bool StrStartsWithRaw(std::string_view prefix, std::string_view s);
bool StrEndsWith(std::u16string_view suffix, std::u16string_view s, bool caseSensitive = true);
bool StrEndsWithRaw(std::string_view suffix, std::string_view s);
bool TryCutPrefix(std::u16string_view prefix, std::u16string_view s, UnicodeString& rest,
                  bool caseSensitive = true, bool trim = false);
bool CutPrefix(std::u16string_view prefix, UnicodeString& s, bool caseSensitive = true, bool trim = false);
bool TryCutSuffix(std::u16string_view suffix, std::u16string_view s, UnicodeString& rest,
                  bool caseSensitive = true, bool trim = false);
bool CutSuffix(std::u16string_view suffix, UnicodeString& s, bool caseSensitive = true, bool trim = false);

// Replacing.
UnicodeString StrReplaceAll(std::u16string_view s, std::u16string_view oldText, std::u16string_view newText,
                            bool ignoreCase = false);
RawByteString StrReplaceAllRaw(std::string_view s, std::string_view oldText, std::string_view newText);

// Case and cleaning.
UnicodeString AsciiUpperCase(std::u16string_view s);
RawByteString AsciiUpperCaseRaw(std::string_view s);
UnicodeString AsciiLowerCase(std::u16string_view s);
RawByteString AsciiLowerCaseRaw(std::string_view s);
UnicodeString CollapseSpaces(std::u16string_view s);
void TruncateAtNul(RawByteString& s);
// Cuts a fixed byte buffer (filled by the system) at its first 0.
RawByteString TruncateBufferAtNul(const char* buffer, size_t size);

// Hexadecimal digit pairs to bytes; stops at Count bytes or the first pair
// that is not two hexadecimal digits. Answers the number of bytes written.
size_t HexToBinW(std::u16string_view text, uint8_t* buffer, size_t count);
size_t HexToBinRaw(std::string_view text, uint8_t* buffer, size_t count);
// Bytes to upper-case hexadecimal digit pairs.
UnicodeString BinToHexW(const uint8_t* bytes, size_t count);

// 256-bit character sets indexed by byte value.
using TCharSet = std::bitset<256>;
TCharSet MakeCharSet(std::string_view chars);
bool BitInSet(uint8_t value, const TCharSet& set);
bool WideCharInSet(char16_t ch, const TCharSet& set);

// Conversions and small routines (Utf8ToStr / StrToUtf8 live in base/Utf.h).
RawByteString PointerToHex(const void* p);
void AddToStrArray(const UnicodeString& s, TUnicodeStringDynArray& arr);
void AddToRawStrArray(const RawByteString& s, TRawByteStringDynArray& arr);
void SetRawStrArray(TRawByteStringDynArray& arr, std::initializer_list<RawByteString> values);
