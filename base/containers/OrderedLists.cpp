/*
 * Supplies the three key comparisons that the sorted containers call during binary search, and
 * instantiates their templates once for the whole program.
 */
#include "base/containers/OrderedLists.h"

#include "base/containers/StringLists.h"

#include <cstdint>

template class TOrderedListGen<int32_t>;
template class TOrderedListGen<const void*>;
template class TOrderedKeyListGen<UnicodeString>;

int TIntegerOrderedList::Compare(const int32_t& a, const int32_t& b) const
{
    // Subtracting instead would overflow for distant keys such as INT32_MIN and 1.
    return a < b ? -1 : a > b ? 1 : 0;
}

int TPointerOrderedList::Compare(const void* const& a, const void* const& b) const
{
    uint64_t x = reinterpret_cast<uintptr_t>(a);
    uint64_t y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int TUnicodeStringOrderedKeyList::Compare(const UnicodeString& a, const UnicodeString& b) const
{
    return CompareUnicodeOrdinal(a, b);
}
