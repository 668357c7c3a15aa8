// The program's texts at the browser library's boundary: library strings,
// user-free strings, string lists and string multimaps.
//
// Texts handed to the library are library-allocated copies held by a
// short-lived owning TCefStringWrap and cleared when it goes; texts the
// library returns as user-free strings are copied and freed at once. Lists
// and multimaps allocated by a wrapper are freed with it; borrowed handles
// are never freed here.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "interfaces/cef/cef_capi.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TCefStringWrap : public TObject
{
    QS_CLASS(TCefStringWrap, TObject)

    // Owning: holds a library-allocated copy of the text; an empty text
    // leaves the record all zero and allocates nothing.
    explicit TCefStringWrap(std::u16string_view text = {});
    // Borrowed: works on a string that lives elsewhere (in a record or a
    // callback argument); it is left as it is when the wrapper goes.
    explicit TCefStringWrap(cef_string_t* str);
    ~TCefStringWrap() override;
    TCefStringWrap(const TCefStringWrap&) = delete;
    TCefStringWrap& operator=(const TCefStringWrap&) = delete;

    static TOwned<TCefStringWrap> Create(std::u16string_view text) { return New<TCefStringWrap>(text); }
    static TOwned<TCefStringWrap> CreateForPointer(cef_string_t* str) { return New<TCefStringWrap>(str); }

    // Clear, then a library copy of the text (nothing for an empty text).
    void SetValue(std::u16string_view text);
    // Frees the characters when the record owns them and zeroes the record.
    void Clear();
    // The record's text, every code unit of its length (U+0000 included).
    UnicodeString GetValue() const;
    // The record handed to the library.
    cef_string_t* StringPtr() const { return str_; }

private:
    void Assign(std::u16string_view text);

    cef_string_t embedded_{};
    cef_string_t* str_;
};

// The text of a user-free string, which is freed (nil frees nothing).
UnicodeString CefStringFreeAndGet(cef_string_userfree_t str);

class TCefStringListWrap : public TObject
{
    QS_CLASS(TCefStringListWrap, TObject)

    // Allocates a list (cef_string_list_alloc) that the wrapper frees.
    TCefStringListWrap();
    // Borrowed: works on the handle, never frees it.
    explicit TCefStringListWrap(cef_string_list_t handle);
    ~TCefStringListWrap() override;
    TCefStringListWrap(const TCefStringListWrap&) = delete;
    TCefStringListWrap& operator=(const TCefStringListWrap&) = delete;

    static TOwned<TCefStringListWrap> Create() { return New<TCefStringListWrap>(); }
    static TOwned<TCefStringListWrap> CreateForHandle(cef_string_list_t handle)
    {
        return New<TCefStringListWrap>(handle);
    }

    void Add(std::u16string_view text);
    // 0 without a handle.
    int32_t Count() const;
    // Appends every entry in order, without emptying the list first; an entry
    // that cannot be read becomes an empty line.
    void CopyTo(TUnicodeStringList* list) const;
    cef_string_list_t Handle() const { return handle_; }

private:
    cef_string_list_t owned_ = nullptr;
    cef_string_list_t handle_ = nullptr;
};

struct TKeyValueRecord
{
    UnicodeString Key;
    UnicodeString Value;
};
using TKeyValueRecordDynArray = std::vector<TKeyValueRecord>;

class TCefStringMultimapWrap : public TObject
{
    QS_CLASS(TCefStringMultimapWrap, TObject)

    // Allocates a multimap (cef_string_multimap_alloc) that the wrapper frees.
    TCefStringMultimapWrap();
    ~TCefStringMultimapWrap() override;
    TCefStringMultimapWrap(const TCefStringMultimapWrap&) = delete;
    TCefStringMultimapWrap& operator=(const TCefStringMultimapWrap&) = delete;

    static TOwned<TCefStringMultimapWrap> Create() { return New<TCefStringMultimapWrap>(); }

    // False without a handle (nothing is called); else whether the library
    // took the pair.
    bool Append(std::u16string_view key, std::u16string_view value);
    // Appends the pairs in array order, ignoring the answers.
    void AppendAll(const TKeyValueRecordDynArray& pairs);
    cef_string_multimap_t Handle() const { return handle_; }

private:
    cef_string_multimap_t owned_ = nullptr;
    cef_string_multimap_t handle_ = nullptr;
};
