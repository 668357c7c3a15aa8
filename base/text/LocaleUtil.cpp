/*
 * Maps case and collates text through a single locale object, which is created on first use if
 * InitFixedLocale has not run yet. UTF-16 text is converted to UCS-4 for the wide C functions and,
 * for case mapping, back again; CollateCompareStr goes through UTF-8 instead. The locale handle is
 * shared without a lock, so it has to be created before several threads use these functions and
 * released after the last of them.
 */
#include "base/text/LocaleUtil.h"

#include "base/text/Utf.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <unistd.h>
#include <wchar.h>

// ToWide and the collation keys store one code point per wchar_t; a narrower type would cut those
// above U+FFFF.
static_assert(sizeof(wchar_t) == 4, "wide characters must be UCS-4");

namespace {

locale_t g_locale = nullptr;

const char kLocaleMessage[] =
    "Unable to use locale en_US.UTF-8. Please check if \"locales\" package installed.\n";

// Text used after FinalizeFixedLocale creates the locale again, under the default name.
locale_t Locale()
{
    if (!g_locale)
        InitFixedLocale();
    return g_locale;
}

std::wstring ToWide(std::u32string_view s)
{
    return std::wstring(s.begin(), s.end());
}

// The C functions promise only the sign of their result; callers here get exactly -1, 0 or 1.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// wcscoll stops at the first 0; compare piece by piece so embedded zeros
// still order the texts.
int CollateWide(const std::wstring& a, const std::wstring& b)
{
    size_t ia = 0, ib = 0;
    for (;;) {
        int r = wcscoll_l(a.c_str() + ia, b.c_str() + ib, Locale());
        if (r != 0)
            return Sign(r);
        size_t la = wcslen(a.c_str() + ia), lb = wcslen(b.c_str() + ib);
        ia += la + 1;
        ib += lb + 1;
        // An index past the size means that text has no piece left, and the text that runs out
        // first sorts first. For "a", 0, "b" against "a", both indexes become 2 after equal first
        // pieces; 2 exceeds size 1 but not size 3, so the result is 1. A trailing 0 still leaves
        // one empty piece to compare.
        bool ea = ia > a.size(), eb = ib > b.size();
        if (ea || eb)
            return ea && eb ? 0 : (ea ? -1 : 1);
    }
}

} // namespace

void InitFixedLocale(const char* name)
{
    // While a locale exists, a further call does nothing, even with another name.
    if (g_locale)
        return;
    // Character classes, numbers, time, collation and money from the fixed
    // locale; the other categories stay "C".
    locale_t l =
        newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK | LC_TIME_MASK | LC_COLLATE_MASK | LC_MONETARY_MASK, name,
                  static_cast<locale_t>(nullptr));
    if (!l) {
        // Written straight to the descriptor because _Exit neither flushes stdio buffers nor runs
        // exit handlers or static destructors.
        ssize_t n = write(STDERR_FILENO, kLocaleMessage, sizeof(kLocaleMessage) - 1);
        (void)n;
        std::_Exit(1);
    }
    g_locale = l;
}

void FinalizeFixedLocale()
{
    if (g_locale) {
        freelocale(g_locale);
        // Cleared so that a second call is harmless and InitFixedLocale can create a new object.
        g_locale = nullptr;
    }
}

bool FixedLocaleReady()
{
    return g_locale != nullptr;
}

int LocaleCompareStr(const RawByteString& a, const RawByteString& b)
{
    // strcoll stops at the first 0 byte; cut there like the C call would.
    return Sign(strcoll_l(a.c_str(), b.c_str(), Locale()));
}

std::u32string LocaleUpperUCS4(std::u32string_view s)
{
    // towupper_l maps one code point to one, so the length stays the same and no letter expands
    // into two.
    std::u32string r(s);
    for (char32_t& c : r)
        c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), Locale()));
    return r;
}

std::u32string LocaleLowerUCS4(std::u32string_view s)
{
    std::u32string r(s);
    for (char32_t& c : r)
        c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), Locale()));
    return r;
}

int LocaleWideCompareRaw(std::u32string_view a, std::u32string_view b)
{
    return CollateWide(ToWide(a), ToWide(b));
}

int LocaleCompareWide(std::u32string_view a, std::u32string_view b)
{
    return LocaleWideCompareRaw(LocaleUpperUCS4(a), LocaleUpperUCS4(b));
}

void UnicodeUpperCaseTo(std::u16string_view s, UnicodeString& out)
{
    // ASCII text needs no locale: the fixed locale maps a-z to A-Z and
    // leaves the other ASCII characters alone.
    out.resize(s.size());
    char16_t* to = out.data();
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // The first character outside ASCII sends all of s through the locale and replaces what
        // was written so far. Surrogates also land here, so pairs reach the conversion whole.
        if (c >= 0x80) {
            out = Ucs4ToStr(LocaleUpperUCS4(StrToUcs4(s)));
            return;
        }
        // The unsigned cast turns characters below "a" into huge numbers, so one comparison tests
        // both ends of the range: "c" gives 2 and becomes "C", while "A" wraps and stays.
        to[i] = static_cast<char16_t>(c - (static_cast<unsigned>(c - u'a') < 26u ? u'a' - u'A' : 0));
    }
}

UnicodeString UnicodeUpperCase(std::u16string_view s)
{
    UnicodeString out;
    UnicodeUpperCaseTo(s, out);
    return out;
}
UnicodeString UnicodeLowerCase(std::u16string_view s)
{
    return Ucs4ToStr(LocaleLowerUCS4(StrToUcs4(s)));
}

int UnicodeCompareStr(std::u16string_view a, std::u16string_view b)
{
    return LocaleWideCompareRaw(StrToUcs4(a), StrToUcs4(b));
}

int UnicodeCompareText(std::u16string_view a, std::u16string_view b)
{
    return LocaleCompareWide(StrToUcs4(a), StrToUcs4(b));
}

bool UnicodeSameText(std::u16string_view a, std::u16string_view b)
{
    return UnicodeCompareText(a, b) == 0;
}

int CollateCompareStr(std::u16string_view a, std::u16string_view b)
{
    // LocaleCompareStr stops at the first 0, so text after an embedded zero does not count here,
    // unlike in UnicodeCompareStr.
    return LocaleCompareStr(StrToUtf8(a), StrToUtf8(b));
}

int CompareUnicodeString(std::u16string_view a, std::u16string_view b, unsigned options)
{
    return (options & kCompareIgnoreCase) ? UnicodeCompareText(a, b) : UnicodeCompareStr(a, b);
}

std::wstring UnicodeCollationKey(std::u16string_view s)
{
    std::wstring key;
    AppendUnicodeCollationKey(s, key);
    return key;
}

void AppendUnicodeCollationKey(std::u16string_view s, std::wstring& key)
{
    thread_local std::wstring wide;
    const std::u32string ucs4 = StrToUcs4(s);
    wide.assign(ucs4.begin(), ucs4.end());
    // One key per zero-separated piece, as CollateWide compares them, joined
    // by a 0 that sorts below every key unit.
    size_t start = 0;
    for (;;) {
        const wchar_t* piece = wide.c_str() + start;
        // This first call only measures; the count leaves out the terminator. The second call
        // writes one, hence the extra unit, which is then cut off again.
        const size_t need = wcsxfrm_l(nullptr, piece, 0, Locale());
        const size_t at = key.size();
        key.resize(at + need + 1);
        wcsxfrm_l(key.data() + at, piece, need + 1, Locale());
        key.resize(at + need);
        // Steps over the piece and its 0. A text ending in 0 yields one more empty piece, just as
        // in CollateWide.
        start += wcslen(piece) + 1;
        if (start > wide.size())
            return;
        key.push_back(L'\0');
    }
}
