// Lossless conversion between UTF-8 byte strings and UTF-16 text.
//
// Conversion never fails. A byte that is not part of a well-formed UTF-8
// sequence becomes the lone surrogate U+DC80 + (byte - 0x80) and is written
// back as that same byte, so any byte string survives UTF-8 -> UTF-16 ->
// UTF-8 unchanged (file names with stray bytes stay usable). Other lone
// surrogates are written as U+FFFD.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

UnicodeString Utf8ToStr(std::string_view s);
// The longest length up to limit that does not split a UTF-8 sequence of the
// text (the whole length when it is not longer than limit).
size_t Utf8CutLength(std::string_view s, size_t limit);
// The text cut to at most maxBytes of UTF-8, between characters (for texts
// from outside that go into logs and records).
UnicodeString CutToUtf8Bytes(const UnicodeString& text, size_t maxBytes);
RawByteString StrToUtf8(std::u16string_view s);
// StrToUtf8(s) appended to out, reusing its storage.
void AppendUtf8(RawByteString& out, std::u16string_view s);
// Utf8ToStr(s) appended to out, reusing its storage.
void AppendUtf16(UnicodeString& out, std::string_view s);
// A UTF-8 text as a log line may hold it: whole up to maxBytes, else its
// first maxBytes bytes (fewer where that would split a character), then
// "... (" + its length + " bytes)".
UnicodeString Utf8StartForLog(std::string_view s, size_t maxBytes);
// The UTF-8 form of one code point below 0x110000, appended.
void PutUtf8(RawByteString& out, char32_t cp);
// The same form written at `at`, which has room for 4 bytes; answers the
// end of what was written.
inline char* PutUtf8(char* at, char32_t cp)
{
    if (cp < 0x80) {
        *at++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *at++ = static_cast<char>(0xC0 | (cp >> 6));
        *at++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (cp >> 12));
        *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (cp >> 18));
        *at++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return at;
}
// The UTF-8 of the unit s[i] as AppendUtf8 writes it, at out (room for four
// bytes); answers the end. A surrogate pair is written whole and i is left
// on its second unit, so the caller's ++i steps past it.
char* PutUtf8Unit(char* out, std::u16string_view s, size_t& i);

// UTF-16 to code points (surrogate pairs joined, lone surrogates kept as
// single code points) and back.
std::u32string StrToUcs4(std::u16string_view s);
UnicodeString Ucs4ToStr(std::u32string_view s);

// Whether a UTF-16 unit is the first (high) or second (low) unit of a
// surrogate pair.
inline bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// ASCII-only widening and narrowing for literals and protocol text; bytes
// above 0x7F go through Utf8ToStr.
inline UnicodeString U(std::string_view s)
{
    return Utf8ToStr(s);
}
