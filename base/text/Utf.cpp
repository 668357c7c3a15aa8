#include "base/text/Utf.h"

#include <string>

#include <algorithm>

#include <emmintrin.h>

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // escaped byte b is kEscapeBase + b (b >= 0x80)

void PutCodePoint(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
size_t WellFormedLength(std::string_view s, size_t i, char32_t& cp)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n;
    char32_t lo = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
        lo = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        lo = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        lo = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = b(i + k);
        if ((t & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < lo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The code point of the surrogate pair at s[i], or 0 when s[i] does not
// start one.
char32_t PairAt(std::u16string_view s, size_t i)
{
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        return 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
    return 0;
}

constexpr size_t kUnitsPerBlock = 8; // UTF-16 units in one SSE2 register

// How many units from the start of s are ASCII (below 0x80).
size_t AsciiRunLength(std::u16string_view s)
{
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    size_t n = 0;
    for (; n + kUnitsPerBlock <= s.size(); n += kUnitsPerBlock) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + n));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128()));
        if (mask != 0xFFFF)
            return n + static_cast<size_t>(__builtin_ctz(~mask)) / 2;
    }
    while (n < s.size() && s[n] < 0x80)
        ++n;
    return n;
}

// Narrows ASCII units to bytes: dst receives s.size() bytes.
void NarrowAscii(std::u16string_view s, char* dst)
{
    size_t n = 0;
    for (; n + kUnitsPerBlock <= s.size(); n += kUnitsPerBlock) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + n));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n), _mm_packus_epi16(units, units));
    }
    for (; n < s.size(); ++n)
        dst[n] = static_cast<char>(s[n]);
}

// Widens ASCII bytes to units: dst receives s.size() units.
void WidenAscii(std::string_view s, char16_t* dst)
{
    for (size_t n = 0; n < s.size(); ++n)
        dst[n] = static_cast<unsigned char>(s[n]);
}

// How many bytes from the start of s are ASCII.
size_t AsciiByteRunLength(std::string_view s)
{
    size_t n = 0;
    while (n < s.size() && static_cast<unsigned char>(s[n]) < 0x80)
        ++n;
    return n;
}

} // namespace

void PutUtf8(std::string& out, char32_t cp)
{
    char bytes[4];
    out.append(bytes, PutUtf8(bytes, cp));
}

char* PutUtf8Unit(char* out, std::u16string_view s, size_t& i)
{
    const char16_t c = s[i];
    if (char32_t cp = PairAt(s, i)) {
        ++i;
        return PutUtf8(out, cp);
    }
    if (c >= 0xDC80 && c <= 0xDCFF) {
        *out = static_cast<char>(c - kEscapeBase);
        return out + 1;
    }
    return PutUtf8(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
}

size_t Utf8CutLength(std::string_view s, size_t limit)
{
    if (s.size() <= limit)
        return s.size();
    // Back over the continuation bytes of the character at the cut (at most
    // three: a longer run is not one character, and any cut keeps its bytes).
    size_t cut = limit;
    while (cut > 0 && limit - cut < 3 && (static_cast<uint8_t>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return (static_cast<uint8_t>(s[cut]) & 0xC0) == 0x80 ? limit : cut;
}

UnicodeString CutToUtf8Bytes(const UnicodeString& text, size_t maxBytes)
{
    // A UTF-16 unit takes at most three bytes.
    if (text.size() <= maxBytes / 3)
        return text;
    const RawByteString bytes = StrToUtf8(text);
    if (bytes.size() <= maxBytes)
        return text;
    return Utf8ToStr(std::string_view(bytes).substr(0, Utf8CutLength(bytes, maxBytes)));
}

UnicodeString Utf8StartForLog(std::string_view s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return Utf8ToStr(s);
    UnicodeString text = Utf8ToStr(s.substr(0, Utf8CutLength(s, maxBytes)));
    text += u"... (";
    AppendUtf16(text, std::to_string(s.size()));
    text += u" bytes)";
    return text;
}

UnicodeString Utf8ToStr(std::string_view s)
{
    std::u16string out;
    AppendUtf16(out, s);
    return out;
}

void AppendUtf16(UnicodeString& out, std::string_view s)
{
    const size_t need = out.size() + s.size();
    if (need > out.capacity())
        out.reserve(std::max(need, 2 * out.capacity()));
    size_t i = 0;
    while (i < s.size()) {
        if (const size_t run = AsciiByteRunLength(s.substr(i))) {
            const size_t at = out.size();
            out.resize(at + run);
            WidenAscii(s.substr(i, run), out.data() + at);
            i += run;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        size_t n = WellFormedLength(s, i, cp);
        if (n == 0) {
            out.push_back(static_cast<char16_t>(kEscapeBase + c));
            ++i;
        } else {
            PutCodePoint(out, cp);
            i += n;
        }
    }
}

RawByteString StrToUtf8(std::u16string_view s)
{
    std::string out;
    AppendUtf8(out, s);
    return out;
}

void AppendUtf8(RawByteString& out, std::u16string_view s)
{
    // Growing by the exact need on every call would copy again and again.
    const size_t need = out.size() + s.size() + s.size() / 2;
    if (need > out.capacity())
        out.reserve(std::max(need, 2 * out.capacity()));
    for (size_t i = 0; i < s.size(); ++i) {
        if (const size_t run = AsciiRunLength(s.substr(i))) {
            // Copied as one block; i ends on the last unit of the run.
            const size_t at = out.size();
            out.resize(at + run);
            NarrowAscii(s.substr(i, run), out.data() + at);
            i += run - 1;
        } else {
            char bytes[4];
            out.append(bytes, PutUtf8Unit(bytes, s, i));
        }
    }
}

std::u32string StrToUcs4(std::u16string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (char32_t cp = PairAt(s, i)) {
            out.push_back(cp);
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

UnicodeString Ucs4ToStr(std::u32string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (char32_t cp : s) {
        if (cp > 0x10FFFF)
            cp = 0xFFFD;
        PutCodePoint(out, cp);
    }
    return out;
}
