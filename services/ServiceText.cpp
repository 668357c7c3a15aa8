/*
 * Converts bytes to hexadecimal text and back and trims leading slashes, each function returning a
 * new value and sharing no state.
 */
#include "services/ServiceText.h"

#include "base/text/TextUtil.h"

UnicodeString BytesToHex(const TBytes& bytes)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    UnicodeString result;
    result.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        result += kDigits[b >> 4];
        result += kDigits[b & 0x0F];
    }
    return result;
}

TBytes HexToBytes(std::u16string_view text)
{
    // One bad character rejects the whole text before anything is decoded.
    for (char16_t c : text)
        if (HexDigitValue(c) < 0)
            return {};
    // The division drops an unpaired digit: 5 characters give 2 bytes.
    TBytes result(text.size() / 2);
    const size_t written = HexToBinW(text, result.data(), result.size());
    result.resize(written);
    return result;
}

UnicodeString StripLeadingSlashes(std::u16string_view text)
{
    const size_t start = text.find_first_not_of(u'/');
    return start == text.npos ? UnicodeString() : UnicodeString(text.substr(start));
}
