/*
 * Linear searches, appends and one in-place filter over the shared vector types. Two templates do
 * every search, one comparing whole elements and the other just the Key of a pair, and both turn
 * the iterator found into an int index, or -1 at the end of the array. The typed functions fix the
 * element types, and the Contains forms test that index against -1.
 */
#include "base/core/ArrayUtil.h"

#include <algorithm>

namespace {

// V may differ from the element type, so an array of UnicodeString is searched with a string view
// without building a temporary string.
template <class A, class V> int IndexOf(const A& array, const V& value)
{
    const auto it = std::find(array.begin(), array.end(), value);
    return it == array.end() ? -1 : static_cast<int>(it - array.begin());
}

template <class A, class K> int KeyIndexOf(const A& array, const K& key)
{
    const auto it = std::find_if(array.begin(), array.end(), [&](const auto& kv) { return kv.Key == key; });
    return it == array.end() ? -1 : static_cast<int>(it - array.begin());
}

} // namespace

void IntArrayAdd(TIntegerDynArray& array, int32_t value)
{
    array.push_back(value);
}
int IntArrayIndexOf(const TIntegerDynArray& array, int32_t value)
{
    return IndexOf(array, value);
}
bool IntArrayContains(const TIntegerDynArray& array, int32_t value)
{
    return IntArrayIndexOf(array, value) != -1;
}

void StrArrayAdd(TUnicodeStringDynArray& array, const UnicodeString& text)
{
    array.push_back(text);
}
int StrArrayIndexOf(const TUnicodeStringDynArray& array, std::u16string_view text)
{
    return IndexOf(array, text);
}
bool StrArrayContains(const TUnicodeStringDynArray& array, std::u16string_view text)
{
    return StrArrayIndexOf(array, text) != -1;
}

void StrArrayRemoveEmpty(TUnicodeStringDynArray& array)
{
    // remove_if moves the kept texts forward and returns their new end; without the erase the
    // array would keep its old length with leftover elements behind them.
    array.erase(std::remove_if(array.begin(), array.end(), [](const UnicodeString& s) { return s.empty(); }),
                array.end());
}

void RawStrArrayAdd(TRawByteStringDynArray& array, const RawByteString& text)
{
    array.push_back(text);
}

void KeyValuesAdd(TUnicodeStringKeyValues& array, const UnicodeString& key, const UnicodeString& value)
{
    array.push_back({key, value});
}

int KeyValuesIndexOf(const TUnicodeStringKeyValues& array, std::u16string_view key)
{
    return KeyIndexOf(array, key);
}

void RawKeyValuesAdd(TRawByteStringKeyValues& array, const RawByteString& key, const RawByteString& value)
{
    array.push_back({key, value});
}

int RawKeyValuesIndexOf(const TRawByteStringKeyValues& array, std::string_view key)
{
    return KeyIndexOf(array, key);
}

bool IsTimeStampUnset(int64_t stamp)
{
    return stamp == 0;
}
// Unsigned subtraction is defined modulo 2^64, so 5 - 8 gives 2^64 - 3, which converts back to -3.
int64_t TimeStampDiff(int64_t a, int64_t b)
{
    // Wraps instead of overflowing for stamps that are not from the clock.
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
