/*
 * Recursive-descent reading of JSON text that builds nothing itself: what is recognised goes to
 * the loader as a call straight away. JSONParseText loops over the top-level values; ParseValue
 * chooses a routine by the first byte, and ParseStruct and ParseMember call back into it for their
 * contents, passing down the loader's handle as the parent. The routines share the input view, one
 * scratch buffer for strings with escapes, and the nesting count. Events go out before the
 * enclosing value is known to be complete, so a loader can receive contents first and AbortValue
 * for their container later.
 */
#include "base/formats/JsonParser.h"

#include "base/text/FloatText.h"
#include "base/text/FormatSettings.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include <emmintrin.h>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An optional "-" and digits, overflow-checked; anything else (a "+"
// included) fails.
bool JSONStrToInt64(std::string_view s, int64_t& value)
{
    bool negative = !s.empty() && s[0] == '-';
    if (negative)
        s.remove_prefix(1);
    if (s.empty())
        return false;
    // Accumulated as a magnitude so that the lowest value fits too.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return false;
        unsigned d = static_cast<unsigned>(c - '0');
        // Tests v * 10 + d > limit without computing it, since that sum could wrap. With the limit
        // 9223372036854775807 and v = 922337203685477580, a final 7 gives (limit - 7) / 10 = v and
        // passes, while a final 8 gives one less and fails.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    // Negated while unsigned, because the magnitude 9223372036854775808 of the lowest value has no
    // positive int64_t.
    value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

// The bytes before the first quotation mark or backslash of the n at s (n
// when there is none), sixteen at a time (SSE2, which every x86-64
// processor has).
size_t QuoteOrBackslash(const char* s, size_t n)
{
    size_t i = 0;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // The condition keeps each 16-byte load inside the n bytes; the plain loop below takes the
    // remaining 0 to 15.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        // Bit k of the mask stands for byte i + k, so the lowest set bit is the first match. Bytes
        // of multi-byte UTF-8 characters are 0x80 or above and cannot match either sign.
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    for (; i < n; ++i)
        if (s[i] == '"' || s[i] == '\\')
            return i;
    return n;
}

bool JSONStrToDouble(std::string_view s, double& value)
{
    // std::from_chars takes no leading "+", so it is cut off here.
    std::string_view digits = !s.empty() && s[0] == '+' ? s.substr(1) : s;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size())
        return true;
    // Out of range: the shared reader tells an underflow (0) from an overflow.
    TFormatSettings settings = EnglishFormatSettings();
    settings.DecimalSeparator = u'.';
    return TryStrToFloatFS(Utf8ToStr(s), value, settings);
}

// Every parse routine works on a copy of the position and stores it back only
// on success, so a failed value leaves the position at its first byte and the
// enclosing arrays and objects fail there in turn.
class TParser
{
public:
    TParser(std::string_view text, TJsonLoader* loader) : text_(text), loader_(loader)
    {
        token_.reserve(std::min<size_t>(text.size(), 240));
    }

    bool ParseValue(size_t& pos, void* parent);
    void SkipBlanks(size_t& pos) const
    {
        // The cast matters where char is signed: without it, bytes from 0x80 on would be negative
        // and pass as blanks. Every control byte counts as a blank, the zero byte included.
        while (pos < text_.size() && static_cast<uint8_t>(text_[pos]) <= 0x20)
            ++pos;
    }

private:
    bool ParseLiteral(size_t& pos, std::string_view literal) const
    {
        // compare shortens the range at the end of the text, so a cut-off "tru" is merely unequal.
        // A pos beyond the end would throw; ParseValue has checked it before calling.
        if (text_.compare(pos, literal.size(), literal) != 0)
            return false;
        pos += literal.size();
        return true;
    }
    bool ParseNumber(size_t& pos, void* parent);
    // The string at pos (its opening quotation mark): a view of the input
    // when it has no escape, else of token_.
    bool ParseString(size_t& pos, std::string_view& value);
    bool ParseHex4(size_t at, uint32_t& value) const;
    bool ParseMember(size_t& pos, void* parent);
    bool ParseStruct(size_t& pos, void* parent, bool isObject);

    std::string_view text_;
    TJsonLoader* loader_;
    // Holds the unescaped form of the latest string that had an escape. The next ParseString
    // clears it, so a view of it handed to the loader lasts only until then.
    std::string token_;
    // Structures open at the moment, counted by ParseStruct.
    int depth_ = 0;
};

bool TParser::ParseValue(size_t& pos, void* parent)
{
    size_t p = pos;
    SkipBlanks(p);
    if (p >= text_.size())
        return false;
    char c = text_[p];
    // The first byte picks the only literal that can match.
    if (c == 't' && ParseLiteral(p, "true")) {
        loader_->BooleanValue(parent, true);
    } else if (c == 'f' && ParseLiteral(p, "false")) {
        loader_->BooleanValue(parent, false);
    } else if (c == 'n' && ParseLiteral(p, "null")) {
        loader_->NullValue(parent);
    } else if (c == '+' || c == '-' || IsDigit(c)) {
        if (!ParseNumber(p, parent))
            return false;
    } else if (c == '"') {
        std::string_view value;
        if (!ParseString(p, value))
            return false;
        loader_->StringValue(parent, value);
    } else if (c == '[' || c == '{') {
        if (!ParseStruct(p, parent, c == '{'))
            return false;
    } else {
        return false;
    }
    pos = p;
    return true;
}

// Scans the extent of the number first and converts afterwards; only a fraction or an exponent
// makes it a double. Digits are required after "." and after the exponent sign, so "1." and "1e"
// fail as a whole, while leading zeros pass. The caller guarantees a byte at pos.
bool TParser::ParseNumber(size_t& pos, void* parent)
{
    const size_t start = pos;
    size_t p = pos;
    auto digits = [&] {
        size_t first = p;
        while (p < text_.size() && IsDigit(text_[p]))
            ++p;
        return p > first;
    };
    if (text_[p] == '+' || text_[p] == '-')
        ++p;
    if (!digits())
        return false;
    bool isDouble = false;
    if (p < text_.size() && text_[p] == '.') {
        ++p;
        if (!digits())
            return false;
        isDouble = true;
    }
    if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        ++p;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-'))
            ++p;
        if (!digits())
            return false;
        isDouble = true;
    }
    std::string_view number = text_.substr(start, p - start);
    if (isDouble) {
        double d = 0;
        if (JSONStrToDouble(number, d))
            loader_->DoubleValue(parent, d);
        else
            loader_->RawValue(parent, number);
    } else {
        int64_t i = 0;
        // A failed conversion still counts as a value read, so parsing goes on behind it. "+5"
        // ends up in RawValue, whereas "+5.0" is reported as the double 5.
        if (JSONStrToInt64(number, i))
            loader_->IntegerValue(parent, i);
        else
            loader_->RawValue(parent, number);
    }
    pos = p;
    return true;
}

bool TParser::ParseHex4(size_t at, uint32_t& value) const
{
    if (at + 4 > text_.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        int h = HexDigitValue(text_[i]);
        if (h < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(h);
    }
    return true;
}

// Searches run by run for a quotation mark or backslash. While no escape has appeared nothing is
// copied and the result is a slice of the input; from the first escape on, each run and each
// resolved escape is appended to token_. Raw control bytes inside the string are accepted as they
// are.
bool TParser::ParseString(size_t& pos, std::string_view& value)
{
    token_.clear();
    bool escaped = false;
    size_t p = pos + 1;
    while (p < text_.size()) {
        // The run up to the next quotation mark or backslash.
        const char* from = text_.data() + p;
        const size_t run = QuoteOrBackslash(from, text_.size() - p);
        if (escaped)
            token_.append(from, run);
        p += run;
        if (p >= text_.size())
            break;
        char c = text_[p++];
        if (c == '"') {
            // p is already past the closing quotation mark, so the two marks are subtracted: "ab"
            // at pos 0 leaves p = 4 and a length of 4 - 0 - 2 = 2.
            value = escaped ? std::string_view(token_) : text_.substr(pos + 1, p - pos - 2);
            pos = p;
            return true;
        }
        if (!escaped) {
            // The first escape: what came before it is copied once.
            escaped = true;
            token_.append(text_.data() + pos + 1, p - pos - 2);
        }
        if (p >= text_.size())
            return false;
        char e = text_[p++];
        switch (e) {
        case '"':
        case '/':
        case '\\':
            token_ += e;
            break;
        case 'b':
            token_ += '\x08';
            break;
        case 'f':
            token_ += '\x0C';
            break;
        case 'n':
            token_ += '\x0A';
            break;
        case 'r':
            token_ += '\x0D';
            break;
        case 't':
            token_ += '\x09';
            break;
        case 'u': {
            uint32_t unit = 0;
            if (!ParseHex4(p, unit))
                return false;
            p += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // Joined with a directly following escaped low surrogate;
                // alone it gives nothing.
                uint32_t low = 0;
                if (p + 1 < text_.size() && text_[p] == '\\' && text_[p + 1] == 'u' &&
                    ParseHex4(p + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    p += 6;
                    PutUtf8(token_, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                }
            } else if (unit < 0xDC00 || unit > 0xDFFF) {
                // A low surrogate without a preceding high one falls through both branches and
                // adds nothing.
                PutUtf8(token_, unit);
            }
            break;
        }
        default:
            break; // an unknown escape is dropped with its backslash
        }
    }
    return false;
}

bool TParser::ParseMember(size_t& pos, void* parent)
{
    size_t p = pos;
    SkipBlanks(p);
    if (p >= text_.size() || text_[p] != '"')
        return false;
    const size_t quote = p;
    std::string_view name;
    if (!ParseString(p, name))
        return false;
    SkipBlanks(p);
    if (p >= text_.size() || text_[p] != ':')
        return false;
    ++p;
    // The name may be a view of token_, which a string in the value can overwrite, so the loader
    // has to copy what it keeps during this call. Calling it only after the ":" means that a name
    // without one produces no event.
    void* member = loader_->BeginMember(parent, name, static_cast<int64_t>(quote) + 1);
    if (!ParseValue(p, member)) {
        loader_->AbortValue(member, jvkMember);
        return false;
    }
    loader_->EndValue(member, jvkMember);
    pos = p;
    return true;
}

bool TParser::ParseStruct(size_t& pos, void* parent, bool isObject)
{
    // Tested before the Begin call, so a refused bracket needs no AbortValue. With 512 structures
    // open, the next bracket fails.
    if (depth_ >= kJsonMaxNestingDepth)
        return false;
    size_t p = pos;
    const int64_t position = static_cast<int64_t>(p) + 1;
    void* handle = isObject ? loader_->BeginObject(parent, position) : loader_->BeginArray(parent, position);
    const int kind = isObject ? jvkObject : jvkArray;
    ++p;
    ++depth_;
    // A failure is also the normal way out: at the closing bracket nothing can be read and p stays
    // on it. Each success moves p forward, so the loop ends. After an unreadable entry p is still
    // at or before that entry, the bracket test below fails, and the enclosing structures are
    // aborted from the inside out.
    while (isObject ? ParseMember(p, handle) : ParseValue(p, handle)) {
        SkipBlanks(p);
        // At most one comma is skipped: "[1 2,]" gives two items, but "[1,,2]" fails at the second
        // comma.
        if (p < text_.size() && text_[p] == ',')
            ++p;
    }
    --depth_;
    SkipBlanks(p);
    if (p >= text_.size() || text_[p] != (isObject ? '}' : ']')) {
        loader_->AbortValue(handle, kind);
        return false;
    }
    loader_->EndValue(handle, kind);
    pos = p + 1;
    return true;
}

} // namespace

bool JSONParseText(std::string_view text, TJsonLoader* loader, int64_t startPos)
{
    size_t pos = startPos > 0 ? static_cast<size_t>(startPos - 1) : 0;
    // substr throws for a position beyond the end, so that case leaves first; a position exactly
    // at the end goes on and finds no value.
    if (pos > text.size())
        return false;
    if (text.substr(pos, 3) == "\xEF\xBB\xBF")
        pos += 3;
    TParser parser(text, loader);
    bool any = false;
    while (parser.ParseValue(pos, nullptr)) {
        any = true;
        if (loader->IsDone())
            break;
    }
    // Stays false when the first value was broken off, as in {"a":1 without its brace, even though
    // the loader has already received the member and its number.
    return any;
}
