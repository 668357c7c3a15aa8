// Byte-string codecs: percent coding ("%" and two hexadecimal digits) with
// an escape set of its own, and RFC 4648 Base64 with the standard alphabet.
// Every routine works on a whole string, returns a new one and never raises
// on malformed input.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/text/TextUtil.h"

#include <string_view>

// The escape set of UrlEncode: space ! # $ % & ' ( ) * + , / : ; < = > ? @ [ ]
const TCharSet& DefaultUrlEscapeChars();

// "%" followed by two hexadecimal digits becomes that byte; everything else,
// "+" and a "%" without two hexadecimal digits included, is copied.
RawByteString UrlDecode(std::string_view s);
// Bytes in the set, below 33 or above 127 become "%" and two upper-case
// hexadecimal digits; other bytes are copied.
RawByteString UrlEncodeChars(std::string_view s, const TCharSet& escapeChars);
RawByteString UrlEncode(std::string_view s);
// The same over the UTF-8 form of UTF-16 text.
UnicodeString UrlDecodeW(std::u16string_view s);
UnicodeString UrlEncodeW(std::u16string_view s);

// Four characters per three bytes, "=" padding, no line breaks.
RawByteString Base64Encode(std::string_view data);
// Characters outside the alphabet (blanks, line breaks, "=", "-", "_", bytes
// of 128 and above...) are skipped; a final group of three characters gives
// two bytes, of two characters one byte, of one character nothing.
RawByteString Base64Decode(std::string_view s);
