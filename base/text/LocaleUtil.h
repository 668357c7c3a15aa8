// The fixed "en_US.UTF-8" locale. Every case mapping and comparison of text
// in the process goes through it, whatever the user's locale settings are.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// Creates the process-wide locale object. When the system refuses, writes
// the fixed message to standard error and ends the process with exit code 1.
// Called first by BaseLibraryInit; the name is a parameter for tests.
void InitFixedLocale(const char* name = "en_US.UTF-8");
void FinalizeFixedLocale();
bool FixedLocaleReady();

// Byte-string and UCS-4 level.
int LocaleCompareStr(const RawByteString& a, const RawByteString& b);
std::u32string LocaleUpperUCS4(std::u32string_view s);
std::u32string LocaleLowerUCS4(std::u32string_view s);
int LocaleWideCompareRaw(std::u32string_view a, std::u32string_view b);
// Case-insensitive collation: LocaleWideCompareRaw of the upper-cased forms.
int LocaleCompareWide(std::u32string_view a, std::u32string_view b);

// UTF-16 level.
UnicodeString UnicodeUpperCase(std::u16string_view s);
// UnicodeUpperCase into out, reusing its storage: look-ups fold their key
// into a kept buffer without allocating.
void UnicodeUpperCaseTo(std::u16string_view s, UnicodeString& out);
UnicodeString UnicodeLowerCase(std::u16string_view s);
int UnicodeCompareStr(std::u16string_view a, std::u16string_view b);
int UnicodeCompareText(std::u16string_view a, std::u16string_view b);
bool UnicodeSameText(std::u16string_view a, std::u16string_view b);
// Collation of the UTF-8 forms (used where file names are compared).
int CollateCompareStr(std::u16string_view a, std::u16string_view b);

// The general string comparison entry point: bit 0 of options ignores case.
constexpr unsigned kCompareIgnoreCase = 1;
int CompareUnicodeString(std::u16string_view a, std::u16string_view b, unsigned options);

// The locale's sort key of the text: two keys compared ordinally (as
// std::wstring values) order their texts as UnicodeCompareStr does. Worth it
// where one text takes part in many comparisons (sorting).
std::wstring UnicodeCollationKey(std::u16string_view s);
// The same key appended to key, reusing the thread's conversion buffer.
void AppendUnicodeCollationKey(std::u16string_view s, std::wstring& key);
