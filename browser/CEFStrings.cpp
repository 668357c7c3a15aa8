/*
 * Ties the library's strings, string lists and multimaps to C++ lifetimes. Each wrapper either
 * owns what it points to and releases it in its destructor, or works on something lent and leaves
 * it in place. The list and multimap wrappers use temporary TCefStringWrap objects to pass text to
 * and from the library.
 */
#include "browser/CEFStrings.h"

#include "browser/CEFAPI.h"

// ---------------------------------------------------------------------------
// TCefStringWrap

TCefStringWrap::TCefStringWrap(std::u16string_view text) : str_(&embedded_)
{
    Assign(text);
}

TCefStringWrap::TCefStringWrap(cef_string_t* str) : str_(str) {}

TCefStringWrap::~TCefStringWrap()
{
    if (str_ == &embedded_)
        Clear();
}

// Does not check str_, so callers make sure it is set. The final 1 makes the library copy the
// text, which therefore need not outlive the call. Empty text leaves the string as it is, which is
// why SetValue clears first.
void TCefStringWrap::Assign(std::u16string_view text)
{
    if (!text.empty())
        cef_string_utf16_set(text.data(), text.size(), str_, 1);
}

void TCefStringWrap::SetValue(std::u16string_view text)
{
    if (!str_)
        return;
    Clear();
    Assign(text);
}

void TCefStringWrap::Clear()
{
    if (!str_)
        return;
    // A string without a dtor does not own its buffer; zeroing it just drops the reference.
    if (str_->dtor)
        cef_string_utf16_clear(str_);
    *str_ = cef_string_t{};
}

UnicodeString TCefStringWrap::GetValue() const
{
    if (!str_ || str_->length == 0 || !str_->str)
        return UnicodeString();
    return UnicodeString(str_->str, str_->length);
}

// Takes over the string: it is freed on return, after the result has been copied, and the caller
// must not use it again.
UnicodeString CefStringFreeAndGet(cef_string_userfree_t str)
{
    if (!str)
        return UnicodeString();
    // Freed also when the copy raises.
    struct TFreeOnExit
    {
        cef_string_userfree_t Str;
        ~TFreeOnExit() { cef_string_userfree_utf16_free(Str); }
    } freeOnExit{str};
    if (str->length == 0 || !str->str)
        return UnicodeString();
    return UnicodeString(str->str, str->length);
}

// ---------------------------------------------------------------------------
// TCefStringListWrap

TCefStringListWrap::TCefStringListWrap() : owned_(cef_string_list_alloc()), handle_(owned_) {}

TCefStringListWrap::TCefStringListWrap(cef_string_list_t handle) : handle_(handle) {}

TCefStringListWrap::~TCefStringListWrap()
{
    // The constructor that takes a handle does not set owned_, so a lent list is left to its
    // lender.
    if (owned_)
        cef_string_list_free(owned_);
}

void TCefStringListWrap::Add(std::u16string_view text)
{
    if (!handle_)
        return;
    TCefStringWrap value(text);
    cef_string_list_append(handle_, value.StringPtr());
}

int32_t TCefStringListWrap::Count() const
{
    return handle_ ? static_cast<int32_t>(cef_string_list_size(handle_)) : 0;
}

void TCefStringListWrap::CopyTo(TUnicodeStringList* list) const
{
    const int32_t n = Count();
    TCefStringWrap value;
    for (int32_t i = 0; i < n; ++i) {
        UnicodeString line;
        // An entry that cannot be read still adds an empty line, so the lines keep step with the
        // library's indexes. The wrapper is reused and therefore cleared each round.
        if (cef_string_list_value(handle_, static_cast<size_t>(i), value.StringPtr()) != 0)
            line = value.GetValue();
        value.Clear();
        list->AddObject(std::move(line), nullptr);
    }
}

// ---------------------------------------------------------------------------
// TCefStringMultimapWrap

TCefStringMultimapWrap::TCefStringMultimapWrap() : owned_(cef_string_multimap_alloc()), handle_(owned_) {}

TCefStringMultimapWrap::~TCefStringMultimapWrap()
{
    if (owned_)
        cef_string_multimap_free(owned_);
}

bool TCefStringMultimapWrap::Append(std::u16string_view key, std::u16string_view value)
{
    if (!handle_)
        return false;
    TCefStringWrap k(key);
    TCefStringWrap v(value);
    // The library copies both texts, so the temporaries may go on return. A repeated key adds
    // another entry instead of replacing the first.
    return cef_string_multimap_append(handle_, k.StringPtr(), v.StringPtr()) != 0;
}

void TCefStringMultimapWrap::AppendAll(const TKeyValueRecordDynArray& pairs)
{
    for (const TKeyValueRecord& pair : pairs)
        Append(pair.Key, pair.Value);
}
