// String lists: a list of strings, each with one attached object pointer, with
// an optional sorted mode searched by binary search and a duplicate policy.
//
// TStringListGen is the generic list over the string type; the concrete
// classes give the comparison and the conversion to and from text:
// - TUnicodeStringList: ordinal order of UTF-16 code units, lines joined with
//   CR LF;
// - TUnicodeStringListCaseInsensitive: the case-insensitive collation of the
//   fixed locale;
// - TRawByteStringList: byte order, lines joined with LF, stream load/save.
//
// The lists never own the attached objects; ClearAndFreeObjects is the one
// operation that frees them. A list is not thread-safe.
#pragma once

#include "base/containers/Lists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Exceptions.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TStream;

template <class S> struct TBaseStringItem
{
    S Str;
    // The attached object (or untyped pointer); never owned.
    void* Obj = nullptr;
};

template <class S> class TStringListGen : public TObject
{
    QS_CLASS(TStringListGen, TObject)

    using TItem = TBaseStringItem<S>;
    using TBaseStringItemList = std::vector<TItem>;

    TStringListGen() = default;
    TStringListGen(const TStringListGen&) = delete;
    TStringListGen& operator=(const TStringListGen&) = delete;
    // Clears the list; attached objects are not freed.
    void BeforeDestruction() override;

    // Negative, 0 or positive as a orders before, with or after b.
    virtual int Compare(const S& a, const S& b) const = 0;

    int32_t Add(S s) { return AddObject(std::move(s), nullptr); }
    // Unsorted: appends. Sorted: inserts at the place that Find answers; an
    // equal string already present is answered (dupIgnore), raises
    // (dupError) or gets the new item before it (dupAccept).
    int32_t AddObject(S s, TObject* obj) { return AddPointer(std::move(s), obj); }
    int32_t AddPointer(S s, void* ptr);
    // Not allowed on a sorted list; index from 0 to Count.
    void InsertObject(int32_t index, S s, TObject* obj);

    const S& Get(int32_t index) const;
    const S& operator[](int32_t index) const { return Get(index); }
    // Replaces the string and keeps the attached object; not allowed on a
    // sorted list.
    void Put(int32_t index, S s);
    TObject* GetObject(int32_t index) const { return static_cast<TObject*>(GetPointer(index)); }
    void* GetPointer(int32_t index) const;
    void Delete(int32_t index);
    // Swaps the two items, strings and objects.
    void Exchange(int32_t index1, int32_t index2);

    // Binary search when sorted, else linear; answers whether found. Linear
    // search gives the first equal item or -1; binary search gives the first
    // equal item (dupAccept), the equal item met, or the insertion place.
    bool Find(const S& s, int32_t& index) const;
    int32_t IndexOf(const S& s) const;
    int32_t IndexOfObject(const void* obj) const;
    // Deletes the item that Find finds; answers whether there was one.
    bool Remove(const S& s);
    // The object attached to an equal string, or nil.
    TObject* FindObject(const S& s) const;
    bool Contains(const S& s) const;

    bool Sorted() const { return sorted_; }
    // Setting True on an unsorted list sorts it first.
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    // Below Count raises the capacity error.
    void SetCapacity(int32_t n);
    // The item array; its length is the capacity, the first Count are used.
    const TBaseStringItemList& Items() const { return items_; }

    // A non-empty list becomes empty with capacity 0 (objects untouched); an
    // empty list keeps its capacity.
    virtual void Clear();
    // Quicksort of all items; not stable.
    virtual void Sort();
    // Frees every attached object, the last item's first, then Clear.
    void ClearAndFreeObjects();

protected:
    void CheckIndex(int32_t index) const;
    void InsertItem(int32_t index, S s, void* obj);
    bool FindSorted(const S& s, int32_t& index) const;
    // The index of an equal item (the first one the search meets), or -1.
    int32_t FindAny(const S& s) const;
    void QuickSort(int32_t L, int32_t R);

    TBaseStringItemList items_;
    int32_t count_ = 0;
    bool sorted_ = false;
    TDuplicates duplicates_ = dupIgnore;
};

extern template class TStringListGen<UnicodeString>;
extern template class TStringListGen<RawByteString>;

// Ordinal comparisons of the lists: unit by unit over the shorter length (the
// difference of the first differing units), then the difference of lengths.
int CompareUnicodeOrdinal(std::u16string_view a, std::u16string_view b);
int CompareRawOrdinal(std::string_view a, std::string_view b);

// The index of the first break that TUnicodeStringList::SetText splits at
// (NUL, LF, VT, FF, CR, U+2028, U+2029) in text from `from` on, or
// text.size(); for readers that need the lines with their breaks.
size_t FindTextLineBreak(std::u16string_view text, size_t from);

class TUnicodeStringList : public TStringListGen<UnicodeString>
{
    QS_CLASS(TUnicodeStringList, TStringListGen<UnicodeString>)

    int Compare(const UnicodeString& a, const UnicodeString& b) const override;

    // The strings joined with CR LF, without a break after the last one.
    UnicodeString GetText() const { return GetTextWithSeparator(u"\r\n"); }
    UnicodeString GetTextWithSeparator(std::u16string_view separator) const;
    // Clears the list and adds one string per line. Breaks: NUL, LF, VT, FF,
    // CR, U+2028, U+2029, and CR LF as one; a NUL ends the text.
    void SetText(std::u16string_view text);

    bool KeepTrailingEmptyLine() const { return keepTrailingEmptyLine_; }
    // When set, a text that ends with a line break gives one more empty line.
    void SetKeepTrailingEmptyLine(bool value) { keepTrailingEmptyLine_ = value; }
    char16_t NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char16_t value) { nameValueSeparator_ = value; }

private:
    char16_t nameValueSeparator_ = u'=';
    bool keepTrailingEmptyLine_ = false;
};

class TUnicodeStringListCaseInsensitive : public TUnicodeStringList
{
    QS_CLASS(TUnicodeStringListCaseInsensitive, TUnicodeStringList)

    // The case-insensitive collation of the fixed locale.
    int Compare(const UnicodeString& a, const UnicodeString& b) const override;
};

class TRawByteStringList : public TStringListGen<RawByteString>
{
    QS_CLASS(TRawByteStringList, TStringListGen<RawByteString>)

    int Compare(const RawByteString& a, const RawByteString& b) const override;

    // The strings joined with LF, without a break after the last one.
    RawByteString GetText() const { return GetTextWithSeparator("\n"); }
    RawByteString GetTextWithSeparator(std::string_view separator) const;
    // As the UTF-16 list, with the breaks NUL, LF and CR only.
    void SetText(std::string_view text);

    // SetText with the bytes from the stream's position to its end.
    void LoadFromStream(TStream* stream);
    // Writes GetText when it is not empty.
    void SaveToStream(TStream* stream) const;

    bool KeepTrailingEmptyLine() const { return keepTrailingEmptyLine_; }
    void SetKeepTrailingEmptyLine(bool value) { keepTrailingEmptyLine_ = value; }
    char NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char value) { nameValueSeparator_ = value; }

private:
    char nameValueSeparator_ = '=';
    bool keepTrailingEmptyLine_ = false;
};

// Each takes the variable that holds the list, does nothing when it is nil,
// frees the attached objects (last line first), then the list, and sets the
// variable to nil.
void FreeStringListAndObjects(TUnicodeStringList*& list);
void FreeStringListAndObjects(TOwned<TUnicodeStringList>& list);
void FreeRawStringListAndObjects(TRawByteStringList*& list);
void FreeRawStringListAndObjects(TOwned<TRawByteStringList>& list);
