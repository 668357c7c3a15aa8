// The library's string functions: wide (UTF-32 here), UTF-8 and UTF-16
// strings, their conversions and user-free records. Characters that the
// library allocates carry a terminator and the library's freeing routine;
// each allocation counts as one live string until it is freed.
#include "StubExports.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

// Keeps string records in three encodings and converts between them. A conversion decodes its
// source into UTF-32 code points, encodes those in the target form, and copies the result into the
// output record through StoreText and SetString. A record with a dtor owns its characters, and one
// without merely borrows them. The counter is shared by the allocating and freeing templates and
// is atomic, so threads can use them at the same time. The exported C functions mostly just pick
// the template types.
std::atomic<int> cefstub::LiveStrings{0};

namespace {

// Length counts units, not bytes. Three UTF-16 units take four units of zeroed memory, the last
// being the terminator. Failure aborts, so callers need no null check.
template <class C> C* AllocUnits(size_t length)
{
    C* p = static_cast<C*>(std::calloc(length + 1, sizeof(C)));
    if (!p)
        std::abort();
    ++cefstub::LiveStrings;
    return p;
}

template <class C> void FreeUnits(C* p)
{
    // Null was never counted, so it must not lower the counter.
    if (!p)
        return;
    std::free(p);
    --cefstub::LiveStrings;
}

// A library copy of the units, or the borrowed units without copy.
template <class S, class C> int SetString(const C* src, size_t length, S* output, int copy)
{
    if (!output)
        return 0;
    // Old characters are released first, so output must be a valid or zeroed record, and src must
    // not point into characters that output owns.
    if (output->dtor && output->str)
        output->dtor(output->str);
    *output = S{};
    // Empty input counts as success and leaves a null str with length 0, without an allocation.
    if (!src || length == 0)
        return 1;
    if (!copy) {
        // No dtor is set, so clearing the record will not free these characters. The source must
        // outlive the record.
        output->str = const_cast<C*>(src);
        output->length = length;
        return 1;
    }
    output->str = AllocUnits<C>(length);
    std::memcpy(output->str, src, length * sizeof(C));
    // The length leaves out the terminator, which the zeroed allocation already supplies.
    output->length = length;
    output->dtor = FreeUnits<C>;
    return 1;
}

template <class S> void ClearString(S* str)
{
    if (!str)
        return;
    // Borrowed characters have no dtor and are simply forgotten. Zeroing the record afterwards
    // makes a second clear harmless.
    if (str->dtor && str->str)
        str->dtor(str->str);
    *str = S{};
}

template <class S> int CompareStrings(const S* a, const S* b)
{
    // A null record compares as an empty one.
    const size_t la = a ? a->length : 0;
    const size_t lb = b ? b->length : 0;
    for (size_t i = 0; i < la && i < lb; ++i)
        if (a->str[i] != b->str[i])
            return a->str[i] < b->str[i] ? -1 : 1;
    // When the shared part is equal the shorter string sorts first: "ab" against "abc" gives -1.
    // The order is by unit, so in UTF-16 a surrogate pair sorts before U+FFFD.
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Code points of each form; a malformed sequence becomes U+FFFD and makes
// the conversion answer 0.
std::u32string DecodeUtf8(const char* src, size_t length, bool& ok)
{
    if (!src)
        length = 0;
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        int extra = 0;
        char32_t cp = 0;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80 and is rejected.
        char32_t minimum = 0;
        if (c < 0x80) {
            out += c;
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The mask keeps the payload bits of the lead byte. For C3 A9 that is 3, and the loop
            // below makes (3 << 6) | 0x29 = 0xE9.
            extra = 1, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte or an impossible lead byte is replaced on its own, and
            // decoding resumes at the next byte.
            out += U'\uFFFD';
            ok = false;
            ++i;
            continue;
        }
        size_t j = 1;
        // Stops at the end of input or at the first byte that is not a continuation, so j is the
        // number of bytes really taken.
        for (; j <= static_cast<size_t>(extra) && i + j < length && (s[i + j] & 0xC0) == 0x80; ++j)
            cp = (cp << 6) | (s[i + j] & 0x3F);
        // Rejects, in turn, truncated sequences, overlong forms, values past the Unicode range and
        // encoded surrogates.
        if (j != static_cast<size_t>(extra) + 1 || cp < minimum || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += U'\uFFFD';
            ok = false;
            // Skips only the bytes taken, so the byte that broke the sequence is decoded afresh:
            // E2 82 41 gives U+FFFD and then "A".
            i += j;
            continue;
        }
        out += cp;
        i += j;
    }
    return out;
}

std::u32string DecodeUtf16(const char16* src, size_t length, bool& ok)
{
    if (!src)
        length = 0;
    std::u32string out;
    for (size_t i = 0; i < length; ++i) {
        const char16 u = src[i];
        // The bound on i + 1 comes before the look at the next unit. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            out += 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Only the lone half is replaced. The unit after it is still decoded in its own right.
            out += U'\uFFFD';
            ok = false;
        } else {
            out += u;
        }
    }
    return out;
}

std::u32string DecodeWide(const wchar_t* src, size_t length, bool& ok)
{
    if (!src)
        length = 0;
    std::u32string out;
    for (size_t i = 0; i < length; ++i) {
        // The cast makes a negative wchar_t a very large value, which the range check then
        // rejects.
        const auto cp = static_cast<char32_t>(src[i]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += U'\uFFFD';
            ok = false;
        } else {
            out += cp;
        }
    }
    return out;
}

// Expects code points already checked by a decoder, since it does no checking itself. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
std::string EncodeUtf8(const std::u32string& cps)
{
    std::string out;
    for (char32_t cp : cps) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string EncodeUtf16(const std::u32string& cps)
{
    std::u16string out;
    for (char32_t cp : cps) {
        if (cp < 0x10000) {
            out += static_cast<char16>(cp);
        } else {
            // The reverse of the pairing in DecodeUtf16: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            out += static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::wstring EncodeWide(const std::u32string& cps)
{
    // One wchar_t for each code point, which relies on wchar_t being 32 bits wide.
    return std::wstring(cps.begin(), cps.end());
}

template <class S, class Text> int StoreText(const Text& text, S* output, bool ok)
{
    if (!output)
        return 0;
    // The copy is needed because text is the caller's local. As text no longer refers to the
    // source, a record can be converted into itself. The result is stored even when ok is false,
    // with U+FFFD in the bad places.
    SetString(text.data(), text.size(), output, 1);
    return ok ? 1 : 0;
}

template <class S, class C> int AsciiTo(const char* src, size_t length, S* output)
{
    std::basic_string<C> text;
    if (!src)
        length = 0;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<C>(static_cast<unsigned char>(src[i]));
    return StoreText(text, output, true);
}

template <class S> S* AllocUserFree()
{
    // Zeroed memory is a valid empty record, ready for SetString. The record counts as one live
    // string and its owned characters as another, so a filled one adds two.
    S* s = static_cast<S*>(std::calloc(1, sizeof(S)));
    if (!s)
        std::abort();
    ++cefstub::LiveStrings;
    return s;
}

template <class S> void FreeUserFree(S* s)
{
    if (!s)
        return;
    // The characters go first, since the pointer to them is lost with the record.
    ClearString(s);
    std::free(s);
    --cefstub::LiveStrings;
}

template <bool Upper> int MapCase(const char16* src, size_t length, cef_string_utf16_t* output)
{
    // A string cannot be built from a null pointer, so null input becomes an empty text.
    std::u16string text(src ? src : u"", src ? length : 0);
    for (char16& u : text)
        if (u < 0xD800 || u > 0xDFFF)
            u = static_cast<char16>(Upper ? std::towupper(u) : std::towlower(u));
    return StoreText(text, output, true);
}

} // namespace

void cefstub::SetUtf16(const char16* src, size_t length, cef_string_utf16_t* output)
{
    SetString(src, length, output, 1);
}

void cefstub::ClearUtf16(cef_string_utf16_t* str)
{
    ClearString(str);
}

extern "C" {

int cefstub_live_strings()
{
    // Counts records and character blocks together, as they stand at the moment of the call.
    return cefstub::LiveStrings.load();
}

int cef_string_wide_set(const wchar_t* src, size_t src_len, cef_string_wide_t* output, int copy)
{
    return SetString(src, src_len, output, copy);
}

int cef_string_utf8_set(const char* src, size_t src_len, cef_string_utf8_t* output, int copy)
{
    return SetString(src, src_len, output, copy);
}

// With copy 0 the record borrows src, which must then stay valid for as long as the record is
// used.
int cef_string_utf16_set(const char16* src, size_t src_len, cef_string_utf16_t* output, int copy)
{
    return SetString(src, src_len, output, copy);
}

void cef_string_wide_clear(cef_string_wide_t* str)
{
    ClearString(str);
}

void cef_string_utf8_clear(cef_string_utf8_t* str)
{
    ClearString(str);
}

void cef_string_utf16_clear(cef_string_utf16_t* str)
{
    ClearString(str);
}

int cef_string_wide_cmp(const cef_string_wide_t* str1, const cef_string_wide_t* str2)
{
    return CompareStrings(str1, str2);
}

int cef_string_utf8_cmp(const cef_string_utf8_t* str1, const cef_string_utf8_t* str2)
{
    return CompareStrings(str1, str2);
}

int cef_string_utf16_cmp(const cef_string_utf16_t* str1, const cef_string_utf16_t* str2)
{
    return CompareStrings(str1, str2);
}

// Returns 0 for malformed input too, yet output then holds the converted text and still has to be
// cleared.
int cef_string_wide_to_utf8(const wchar_t* src, size_t src_len, cef_string_utf8_t* output)
{
    bool ok = true;
    const auto text = EncodeUtf8(DecodeWide(src, src_len, ok));
    return StoreText(text, output, ok);
}

int cef_string_utf8_to_wide(const char* src, size_t src_len, cef_string_wide_t* output)
{
    bool ok = true;
    const auto text = EncodeWide(DecodeUtf8(src, src_len, ok));
    return StoreText(text, output, ok);
}

int cef_string_wide_to_utf16(const wchar_t* src, size_t src_len, cef_string_utf16_t* output)
{
    bool ok = true;
    const auto text = EncodeUtf16(DecodeWide(src, src_len, ok));
    return StoreText(text, output, ok);
}

int cef_string_utf16_to_wide(const char16* src, size_t src_len, cef_string_wide_t* output)
{
    bool ok = true;
    const auto text = EncodeWide(DecodeUtf16(src, src_len, ok));
    return StoreText(text, output, ok);
}

int cef_string_utf8_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output)
{
    bool ok = true;
    const auto text = EncodeUtf16(DecodeUtf8(src, src_len, ok));
    return StoreText(text, output, ok);
}

int cef_string_utf16_to_utf8(const char16* src, size_t src_len, cef_string_utf8_t* output)
{
    bool ok = true;
    const auto text = EncodeUtf8(DecodeUtf16(src, src_len, ok));
    return StoreText(text, output, ok);
}

int cef_string_ascii_to_wide(const char* src, size_t src_len, cef_string_wide_t* output)
{
    return AsciiTo<cef_string_wide_t, wchar_t>(src, src_len, output);
}

int cef_string_ascii_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output)
{
    return AsciiTo<cef_string_utf16_t, char16>(src, src_len, output);
}

// The caller owns the record and gives it back through the matching free function, which releases
// the characters as well.
cef_string_userfree_wide_t cef_string_userfree_wide_alloc()
{
    return AllocUserFree<cef_string_wide_t>();
}

cef_string_userfree_utf8_t cef_string_userfree_utf8_alloc()
{
    return AllocUserFree<cef_string_utf8_t>();
}

cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc()
{
    return AllocUserFree<cef_string_utf16_t>();
}

void cef_string_userfree_wide_free(cef_string_userfree_wide_t str)
{
    FreeUserFree(str);
}

void cef_string_userfree_utf8_free(cef_string_userfree_utf8_t str)
{
    FreeUserFree(str);
}

void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str)
{
    FreeUserFree(str);
}

int cef_string_utf16_to_lower(const char16* src, size_t src_len, cef_string_utf16_t* output)
{
    return MapCase<false>(src, src_len, output);
}

int cef_string_utf16_to_upper(const char16* src, size_t src_len, cef_string_utf16_t* output)
{
    return MapCase<true>(src, src_len, output);
}

} // extern "C"
