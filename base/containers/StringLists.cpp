/*
 * Keeps strings with attached pointers in one array whose length is the capacity, and converts
 * such lists to and from text. Additions pass through AddPointer or InsertObject to InsertItem,
 * which makes room and shifts the tail. While sorted_ is set, lookups use binary search, so the
 * items must stay in the order of the virtual Compare; positional inserts and Put are refused for
 * that reason. SetText clears the list, then AddLines finds the breaks twice, first to size the
 * array and then to add the lines. JoinLines does the reverse for GetText.
 */
#include "base/containers/StringLists.h"

#include "base/io/Streams.h"
#include "base/text/Format.h"
#include "base/text/LocaleUtil.h"
#include "base/text/TextUtil.h"

#include <algorithm>
#include <cstdint>

#include <emmintrin.h>
#include <exception>
#include <utility>

namespace {

[[noreturn]] void RaiseIndexError(int32_t index)
{
    throw EStringListError(Format("List index (%d) out of bounds", {index}));
}

[[noreturn]] void RaiseCapacityError(int32_t capacity)
{
    throw EStringListError(Format("List capacity (%d) exceeded.", {capacity}));
}

[[noreturn]] void RaiseSortedError()
{
    throw EStringListError("Operation not allowed on sorted list");
}

[[noreturn]] void RaiseDuplicatesError()
{
    throw EStringListError("String list does not allow duplicates");
}

template <class Unit> int CompareOrdinal(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b)
{
    if (a.data() == b.data() && a.size() == b.size())
        return 0;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes compare as unsigned values.
        auto ca = static_cast<std::make_unsigned_t<Unit>>(a[i]);
        auto cb = static_cast<std::make_unsigned_t<Unit>>(b[i]);
        // Units are at most 16 bits wide, so the difference fits an int. The order is by code
        // unit, so a surrogate pair sorts before U+FF5E.
        if (ca != cb)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    // The shorter string is a prefix of the other here, and the shorter orders first: "ab" against
    // "abcd" gives -2. The 64-bit difference is clamped so that a huge one keeps its sign as an
    // int.
    int64_t d = static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size());
    return d < INT32_MIN ? INT32_MIN : d > INT32_MAX ? INT32_MAX : static_cast<int>(d);
}

// IsLineBreak with two comparisons for the usual character: the breaks
// below U+000E are NUL and U+000A-U+000D, above it only U+2028 and U+2029.
constexpr bool IsUnitLineBreak(char16_t c)
{
    // Setting the lowest bit maps U+2028 and U+2029 both to 0x2029, while U+202A becomes 0x202B.
    return c <= u'\r' ? (c == 0 || c >= u'\n') : (c | 1) == 0x2029;
}
static_assert(IsUnitLineBreak(0) && IsUnitLineBreak(u'\v') && IsUnitLineBreak(0x2028) &&
              !IsUnitLineBreak(u'\t') && !IsUnitLineBreak(0x2027) && !IsUnitLineBreak(0x202A));

// The index of the first line break in s[from, n), or n: eight units at a
// time (SSE2), the rest one by one.
size_t FindUnitLineBreak(const char16_t* s, size_t from, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i three = _mm_set1_epi16(3);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i separator = _mm_set1_epi16(0x2029);
    // The bound keeps the load inside the text; up to seven units are left for the loop below.
    for (; from + 8 <= n; from += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
        // U+000A-U+000D: v - 0x0A is at most 3, unsigned.
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, lf), three), zero);
        // The control test relies on wrapping: a tab (9) minus 10 becomes 0xFFFF and stays nonzero
        // after the saturating subtraction of 3, while CR (13) gives 3 and then 0.
        const __m128i breaks = _mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi16(v, zero)),
                                            _mm_cmpeq_epi16(_mm_or_si128(v, one), separator));
        // The mask has two bits per 16-bit unit, hence the halving: a first break in unit 3 sets
        // bits 6 and 7, ctz gives 6, and the answer is from + 3.
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(breaks));
        if (mask)
            return from + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
    while (from < n && !IsUnitLineBreak(s[from]))
        ++from;
    return from;
}

size_t FindByteLineBreak(const char* s, size_t from, size_t n)
{
    while (from < n && s[from] != 0 && s[from] != '\n' && s[from] != '\r')
        ++from;
    return from;
}

// Splits text into lines and adds them to the list (see SetText); `find`
// answers the next line break as FindUnitLineBreak does.
template <class List, class Unit, class FindBreak>
void AddLines(List& list, std::basic_string_view<Unit> text, bool keepTrailingEmptyLine, FindBreak find)
{
    const Unit* s = text.data();
    size_t n = text.size();
    // The lines are counted first, so the list grows once for a long text;
    // a NUL ends the text.
    size_t lines = 1;
    // Cutting n at a NUL also bounds the second pass. The count is an upper limit: "a\n" counts 2
    // lines but adds the second only when the trailing empty line is kept, and a sorted list may
    // drop duplicates.
    for (size_t i = find(s, 0, n); i < n; i = find(s, i + 1, n)) {
        if (s[i] == Unit(0)) {
            n = i;
            break;
        }
        ++lines;
        if (s[i] == Unit('\r') && i + 1 < n && s[i + 1] == Unit('\n'))
            ++i;
    }
    // Summed in 64 bits so that the count cannot overflow. When the need exceeds INT32_MAX nothing
    // is reserved, and InsertItem grows the list step by step.
    const int64_t need = int64_t{list.Count()} + static_cast<int64_t>(lines);
    if (need > list.Capacity() && need <= INT32_MAX)
        list.SetCapacity(static_cast<int32_t>(need));
    size_t p = 0;
    while (p < n) {
        const size_t start = p;
        p = find(s, p, n);
        list.AddObject(std::basic_string<Unit>(s + start, p - start), nullptr);
        // The last line had no break after it, so no trailing empty line can follow.
        if (p == n)
            break;
        Unit c = s[p++];
        if (c == Unit('\r') && p < n && s[p] == Unit('\n'))
            ++p;
        // The text ended with the break just consumed. With the flag set "a\n" gives "a" and an
        // empty line, without it only "a"; "a\n\nb" gives "a", an empty line and "b" either way.
        if (p == n && keepTrailingEmptyLine)
            list.AddObject({}, nullptr);
    }
}

template <class S>
S JoinLines(const TStringListGen<S>& list, std::basic_string_view<typename S::value_type> separator)
{
    int32_t count = list.Count();
    if (count == 0)
        return S();
    const auto& items = list.Items();
    // The early return for an empty list matters here: count - 1 would be -1 and turn into a huge
    // size_t.
    size_t total = separator.size() * static_cast<size_t>(count - 1);
    for (int32_t i = 0; i < count; ++i)
        total += items[static_cast<size_t>(i)].Str.size();
    S text;
    text.reserve(total);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text.append(separator);
        text.append(items[static_cast<size_t>(i)].Str);
    }
    return text;
}

template <class List> void FreeListWithObjects(List*& list)
{
    FreeListAfter(list, [](List* l) { l->ClearAndFreeObjects(); });
}

} // namespace

int CompareUnicodeOrdinal(std::u16string_view a, std::u16string_view b)
{
    return CompareOrdinal(a, b);
}

int CompareRawOrdinal(std::string_view a, std::string_view b)
{
    return CompareOrdinal(a, b);
}

// ---------------------------------------------------------------- TStringListGen

template <class S> void TStringListGen<S>::BeforeDestruction()
{
    Clear();
}

template <class S> void TStringListGen<S>::CheckIndex(int32_t index) const
{
    if (index < 0 || index >= count_)
        RaiseIndexError(index);
}

// The index must already be checked, and on a sorted list it must be the place the search gave.
// The string comes by value, so a caller may pass one of this list's own strings although growth
// moves the array.
template <class S> void TStringListGen<S>::InsertItem(int32_t index, S s, void* obj)
{
    if (count_ == Capacity())
        SetCapacity(GrowListCapacity(Capacity()));
    // Taken only after the growth, which can reallocate the array and invalidate iterators.
    auto at = items_.begin() + index;
    std::move_backward(at, items_.begin() + count_, items_.begin() + count_ + 1);
    at->Str = std::move(s);
    at->Obj = obj;
    ++count_;
}

template <class S> int32_t TStringListGen<S>::AddPointer(S s, void* ptr)
{
    // An unsorted list appends at this index. In a sorted one FindSorted overwrites it, with the
    // insertion place when the string is absent.
    int32_t index = count_;
    if (sorted_ && FindSorted(s, index)) {
        // The new pointer is not stored in this case, and the item keeps its old one; a caller
        // that hands over an object must still deal with it.
        if (duplicates_ == dupIgnore)
            return index;
        if (duplicates_ == dupError)
            RaiseDuplicatesError();
    }
    InsertItem(index, std::move(s), ptr);
    return index;
}

template <class S> void TStringListGen<S>::InsertObject(int32_t index, S s, TObject* obj)
{
    // A caller's position could break the order that binary search depends on.
    if (sorted_)
        RaiseSortedError();
    if (index < 0 || index > count_)
        RaiseIndexError(index);
    InsertItem(index, std::move(s), obj);
}

template <class S> const S& TStringListGen<S>::Get(int32_t index) const
{
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].Str;
}

template <class S> void TStringListGen<S>::Put(int32_t index, S s)
{
    if (sorted_)
        RaiseSortedError();
    CheckIndex(index);
    items_[static_cast<size_t>(index)].Str = std::move(s);
}

template <class S> void* TStringListGen<S>::GetPointer(int32_t index) const
{
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].Obj;
}

template <class S> void TStringListGen<S>::Delete(int32_t index)
{
    CheckIndex(index);
    std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    --count_;
    // The vacated last slot stays in the array as spare capacity, so it is reset to release its
    // string and drop the pointer.
    items_[static_cast<size_t>(count_)] = TItem{};
}

template <class S> void TStringListGen<S>::Exchange(int32_t index1, int32_t index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

// Valid only while the items are in Compare order. The sign of comparing a stored string with s
// tells the search which half to continue in.
template <class S> bool TStringListGen<S>::FindSorted(const S& s, int32_t& index) const
{
    return SortedListSearch(count_, duplicates_ == dupAccept, index,
                            [&](int32_t m) { return Compare(items_[static_cast<size_t>(m)].Str, s); });
}

template <class S> int32_t TStringListGen<S>::FindAny(const S& s) const
{
    if (!sorted_) {
        for (int32_t i = 0; i < count_; ++i)
            if (Compare(items_[static_cast<size_t>(i)].Str, s) == 0)
                return i;
        return -1;
    }
    return SortedListFindAny(count_,
                             [&](int32_t m) { return Compare(items_[static_cast<size_t>(m)].Str, s); });
}

template <class S> bool TStringListGen<S>::Find(const S& s, int32_t& index) const
{
    if (sorted_)
        return FindSorted(s, index);
    for (int32_t i = 0; i < count_; ++i) {
        if (Compare(items_[static_cast<size_t>(i)].Str, s) == 0) {
            index = i;
            return true;
        }
    }
    // Only an unsorted miss gives -1; a sorted miss leaves the insertion place, which is why
    // IndexOf tests the result and not the index.
    index = -1;
    return false;
}

template <class S> int32_t TStringListGen<S>::IndexOf(const S& s) const
{
    int32_t index;
    return Find(s, index) ? index : -1;
}

// Linear even on a sorted list, since the order says nothing about pointers. Null finds the first
// item without an attached object.
template <class S> int32_t TStringListGen<S>::IndexOfObject(const void* obj) const
{
    for (int32_t i = 0; i < count_; ++i)
        if (items_[static_cast<size_t>(i)].Obj == obj)
            return i;
    return -1;
}

template <class S> bool TStringListGen<S>::Remove(const S& s)
{
    int32_t index;
    if (!Find(s, index))
        return false;
    Delete(index);
    return true;
}

template <class S> TObject* TStringListGen<S>::FindObject(const S& s) const
{
    int32_t index = FindAny(s);
    // Null can also mean that the string is present without an object. The cast requires that the
    // pointer was stored as a TObject*, so items given another pointer type through AddPointer
    // must be read with GetPointer.
    return index >= 0 ? static_cast<TObject*>(items_[static_cast<size_t>(index)].Obj) : nullptr;
}

template <class S> bool TStringListGen<S>::Contains(const S& s) const
{
    return FindAny(s) >= 0;
}

template <class S> void TStringListGen<S>::SetSorted(bool value)
{
    if (value == sorted_)
        return;
    // Sorting comes before the flag changes, so a Compare that throws leaves the list marked
    // unsorted. Equal strings already present are kept whatever the duplicate policy.
    if (value)
        Sort();
    sorted_ = value;
}

template <class S> void TStringListGen<S>::SetCapacity(int32_t n)
{
    if (n < count_)
        RaiseCapacityError(n);
    SetExactLength(items_, n);
}

template <class S> void TStringListGen<S>::Clear()
{
    if (count_ == 0)
        return;
    count_ = 0;
    // Swapping with a temporary releases the storage too, which vector::clear would not do.
    TBaseStringItemList().swap(items_);
}

template <class S> void TStringListGen<S>::ClearAndFreeObjects()
{
    std::exception_ptr first = FreeObjectsLastFirst(
        count_, [this](int32_t i) { return static_cast<TObject*>(items_[static_cast<size_t>(i)].Obj); });
    // The list is emptied before the exception goes on, so no pointers to freed objects remain in
    // it.
    Clear();
    if (first)
        std::rethrow_exception(first);
}

template <class S> void TStringListGen<S>::Sort()
{
    if (count_ >= 2)
        QuickSort(0, count_ - 1);
}

// The pivot is tracked by index: when a swap moves it, P follows. The shorter
// part is sorted by recursion and the longer one by the loop.
template <class S> void TStringListGen<S>::QuickSort(int32_t L, int32_t R)
{
    auto str = [this](int32_t i) -> const S& { return items_[static_cast<size_t>(i)].Str; };
    while (L < R) {
        if (R - L == 1) {
            if (Compare(str(L), str(R)) > 0)
                std::swap(items_[static_cast<size_t>(L)], items_[static_cast<size_t>(R)]);
            return;
        }
        int32_t I = L;
        int32_t J = R;
        // The midpoint is formed this way because L + R could overflow.
        int32_t P = L + (R - L) / 2;
        do {
            while (Compare(str(I), str(P)) < 0)
                ++I;
            while (Compare(str(J), str(P)) > 0)
                --J;
            if (I <= J) {
                if (I != J)
                    std::swap(items_[static_cast<size_t>(I)], items_[static_cast<size_t>(J)]);
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        // The recursive call gets at most half of the range, so the stack depth stays logarithmic
        // even for badly split input.
        if (R - I >= J - L) {
            QuickSort(L, J);
            L = I;
        } else {
            QuickSort(I, R);
            R = J;
        }
    }
}

// The member bodies are visible only here, so a list over another string type needs its own
// instantiation in this place.
template class TStringListGen<UnicodeString>;
template class TStringListGen<RawByteString>;

// ---------------------------------------------------------------- TUnicodeStringList

int TUnicodeStringList::Compare(const UnicodeString& a, const UnicodeString& b) const
{
    return CompareUnicodeOrdinal(a, b);
}

UnicodeString TUnicodeStringList::GetTextWithSeparator(std::u16string_view separator) const
{
    return JoinLines<UnicodeString>(*this, separator);
}

size_t FindTextLineBreak(std::u16string_view text, size_t from)
{
    // A start beyond the end answers the text length, where the scan itself would give back the
    // start unchanged.
    return from >= text.size() ? text.size() : FindUnitLineBreak(text.data(), from, text.size());
}

void TUnicodeStringList::SetText(std::u16string_view text)
{
    // The text must not view a string held by this list, because clearing frees it before the
    // lines are read. On a sorted list the lines end up in Compare order, subject to the duplicate
    // policy.
    Clear();
    AddLines(*this, text, keepTrailingEmptyLine_, FindUnitLineBreak);
}

int TUnicodeStringListCaseInsensitive::Compare(const UnicodeString& a, const UnicodeString& b) const
{
    return UnicodeCompareText(a, b);
}

// ---------------------------------------------------------------- TRawByteStringList

int TRawByteStringList::Compare(const RawByteString& a, const RawByteString& b) const
{
    return CompareRawOrdinal(a, b);
}

RawByteString TRawByteStringList::GetTextWithSeparator(std::string_view separator) const
{
    return JoinLines<RawByteString>(*this, separator);
}

void TRawByteStringList::SetText(std::string_view text)
{
    Clear();
    // Bytes are split without decoding, so VT, FF and an encoded U+2028 stay inside their line.
    AddLines(*this, text, keepTrailingEmptyLine_, FindByteLineBreak);
}

void TRawByteStringList::LoadFromStream(TStream* stream)
{
    // Only what the size promises: a stream of unknown size (a pipe) gives
    // no text.
    const bool anyLeft = stream->GetSize() - stream->GetPosition() > 0;
    SetText(anyLeft ? ReadStreamRest(stream) : RawByteString());
}

void TRawByteStringList::SaveToStream(TStream* stream) const
{
    RawByteString text = GetText();
    size_t done = 0;
    while (done < text.size()) {
        // WriteBuffer gets a 32-bit length, so a longer text goes out in pieces: 3,000,000,000
        // bytes are written as 2,147,483,647 and then 852,516,353.
        int32_t chunk = static_cast<int32_t>(std::min<size_t>(text.size() - done, INT32_MAX));
        stream->WriteBuffer(text.data() + done, chunk);
        done += static_cast<size_t>(chunk);
    }
}

// ---------------------------------------------------------------- Freeing routines

void FreeStringListAndObjects(TUnicodeStringList*& list)
{
    FreeListWithObjects(list);
}

void FreeStringListAndObjects(TOwned<TUnicodeStringList>& list)
{
    // The owner gives up the list before any object is freed, so it cannot delete the list a
    // second time.
    TUnicodeStringList* l = list.release();
    FreeListWithObjects(l);
}

void FreeRawStringListAndObjects(TRawByteStringList*& list)
{
    FreeListWithObjects(list);
}

void FreeRawStringListAndObjects(TOwned<TRawByteStringList>& list)
{
    TRawByteStringList* l = list.release();
    FreeListWithObjects(l);
}
