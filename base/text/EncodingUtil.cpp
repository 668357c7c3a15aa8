/*
 * Converts bytes to and from percent escapes and Base64. The wide-character variants go through
 * UTF-8, so the escapes stand for UTF-8 bytes, not for UTF-16 units. Both decoders accept
 * malformed input without reporting it: UrlDecode copies a broken escape as it stands, and
 * Base64Decode passes over characters outside its alphabet.
 */
#include "base/text/EncodingUtil.h"

#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <array>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit values by byte; -1 means "skip".
constexpr std::array<int8_t, 256> MakeBase64DecodeTable()
{
    std::array<int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    // Inverts the alphabet: 'A' maps to 0 and '/' to 63. The padding sign '=' is not in it and so
    // keeps -1.
    for (int i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kBase64Decode = MakeBase64DecodeTable();

} // namespace

const TCharSet& DefaultUrlEscapeChars()
{
    // The percent sign is in the set itself, so a literal "%41" is encoded as "%2541" and decodes
    // back to "%41" instead of "A".
    static const TCharSet set = MakeCharSet(" !#$%&'()*+,/:;<=>?@[]");
    return set;
}

RawByteString UrlDecode(std::string_view s)
{
    RawByteString result;
    result.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie within the text; a "%4" at the very end is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexDigitValue(s[i + 1]);
            int lo = HexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the letter A. The loop's own increment passes the
                // percent sign, so only the two digits are added.
                result += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        result += s[i];
    }
    return result;
}

RawByteString UrlEncodeChars(std::string_view s, const TCharSet& escapeChars)
{
    RawByteString result;
    result.reserve(s.size());
    for (char c : s) {
        // Where char is signed, a byte above 127 would be negative and index wrongly into the
        // digit table.
        uint8_t b = static_cast<uint8_t>(c);
        if (b < 33 || b > 127 || escapeChars.test(b)) {
            result += '%';
            result += kHexDigits[b >> 4];
            result += kHexDigits[b & 15];
        } else {
            result += c;
        }
    }
    return result;
}

RawByteString UrlEncode(std::string_view s)
{
    return UrlEncodeChars(s, DefaultUrlEscapeChars());
}

UnicodeString UrlDecodeW(std::u16string_view s)
{
    // Unescaping must be finished before the conversion: "%C3%A9" is one character, whose two
    // bytes mean nothing alone.
    return Utf8ToStr(UrlDecode(StrToUtf8(s)));
}

UnicodeString UrlEncodeW(std::u16string_view s)
{
    return Utf8ToStr(UrlEncode(StrToUtf8(s)));
}

RawByteString Base64Encode(std::string_view data)
{
    RawByteString result;
    // Exact size with padding: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    result.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form 24 bits, read out as four groups of six from the top: "abc" becomes
        // "YWJj". The top group needs no mask because nothing lies above it.
        uint32_t v = static_cast<uint8_t>(data[i]) << 16 | static_cast<uint8_t>(data[i + 1]) << 8 |
                     static_cast<uint8_t>(data[i + 2]);
        result += kBase64Alphabet[v >> 18];
        result += kBase64Alphabet[(v >> 12) & 63];
        result += kBase64Alphabet[(v >> 6) & 63];
        result += kBase64Alphabet[v & 63];
    }
    // One or two bytes remain, placed at the top with zero bits behind: "a" gives "YQ==", "ab"
    // gives "YWI=".
    size_t left = data.size() - i;
    if (left > 0) {
        uint32_t v = static_cast<uint8_t>(data[i]) << 16;
        if (left == 2)
            v |= static_cast<uint8_t>(data[i + 1]) << 8;
        result += kBase64Alphabet[v >> 18];
        result += kBase64Alphabet[(v >> 12) & 63];
        result += left == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        result += '=';
    }
    return result;
}

RawByteString Base64Decode(std::string_view s)
{
    RawByteString result;
    // Three bytes per full group and at most two from an incomplete one; skipped characters only
    // make the result shorter.
    result.reserve(s.size() / 4 * 3 + 2);
    uint32_t quartet = 0;
    int collected = 0;
    for (char c : s) {
        int v = kBase64Decode[static_cast<uint8_t>(c)];
        if (v < 0)
            continue;
        quartet = quartet << 6 | static_cast<uint32_t>(v);
        if (++collected == 4) {
            // The casts keep the low eight bits, so the higher bytes need no masking.
            result += static_cast<char>(quartet >> 16);
            result += static_cast<char>(quartet >> 8);
            result += static_cast<char>(quartet);
            quartet = 0;
            collected = 0;
        }
    }
    // Three characters hold 18 bits, two bytes and two spare bits; two hold 12, one byte and four
    // spare. For "YQ" the value is 24 * 64 + 16 = 1552, and shifted right by 4 it is 97, the
    // letter a. A single leftover character has too few bits for a byte and is dropped.
    if (collected == 3) {
        result += static_cast<char>(quartet >> 10);
        result += static_cast<char>(quartet >> 2);
    } else if (collected == 2) {
        result += static_cast<char>(quartet >> 4);
    }
    return result;
}
