/*
 * Converts integers to decimal, hexadecimal and byte-size text, and reads integers back from text.
 * The public functions are thin wrappers that choose the character type, the limits and the sign,
 * while shared helpers work on an unsigned magnitude with the sign kept apart, so the lowest
 * signed value needs no special case. Byte sizes first get a unit, then a number by that unit's
 * own rounding rule, and the detailed forms add the exact count in brackets.
 */
#include "base/text/NumberUtil.h"
#include "base/text/FloatText.h"

#include <array>

namespace {

// "00" to "99" as character pairs.
struct TTwoDigits
{
    // Number n takes places 2n and 2n+1, so 47 is found at 94 and 95. Both widths are filled at
    // compile time.
    std::array<char, 200> Raw{};
    std::array<char16_t, 200> Wide{};
    constexpr TTwoDigits()
    {
        for (int i = 0; i < 100; ++i) {
            Raw[2 * i] = static_cast<char>('0' + i / 10);
            Raw[2 * i + 1] = static_cast<char>('0' + i % 10);
            Wide[2 * i] = static_cast<char16_t>(Raw[2 * i]);
            Wide[2 * i + 1] = static_cast<char16_t>(Raw[2 * i + 1]);
        }
    }
};
constexpr TTwoDigits kTwoDigits;

// "00" to "FF" for every byte.
struct THexPairs
{
    // Byte b takes places 2b and 2b+1, high digit first: 0xAF is 175, with "A" at 350 and "F" at
    // 351.
    std::array<char16_t, 512> Wide{};
    constexpr THexPairs()
    {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            Wide[2 * i] = static_cast<char16_t>(digits[i >> 4]);
            Wide[2 * i + 1] = static_cast<char16_t>(digits[i & 15]);
        }
    }
};
constexpr THexPairs kHexPairs;

// Counts the digits, giving 1 for zero. The test n < 20 has to come first: 10^19 still fits in 64
// bits, but the next power wraps and must not be compared.
int DecimalDigits(uint64_t v)
{
    int n = 1;
    for (uint64_t p = 10; n < 20 && v >= p; p *= 10)
        ++n;
    return n;
}

// The digits of the magnitude, "-" first when negative; the result is sized
// once and filled from the right two digits at a time.
template <class S> S WriteDecimal(uint64_t magnitude, bool negative)
{
    using C = typename S::value_type;
    const C* table;
    if constexpr (sizeof(C) == 1)
        table = kTwoDigits.Raw.data();
    else
        table = kTwoDigits.Wide.data();
    const int digits = DecimalDigits(magnitude);
    // The length is exact, with place 0 kept for the sign when there is one.
    S out(static_cast<size_t>(digits + (negative ? 1 : 0)), C('0'));
    size_t pos = out.size();
    // For 12345 this writes 45, then 23, and leaves 1 for the single-digit branch below.
    while (magnitude >= 100) {
        const unsigned pair = static_cast<unsigned>(magnitude % 100);
        magnitude /= 100;
        out[--pos] = table[2 * pair + 1];
        out[--pos] = table[2 * pair];
    }
    // What remains is 0 to 99. A magnitude of zero skips the loop and gets its "0" here.
    if (magnitude >= 10) {
        out[--pos] = table[2 * magnitude + 1];
        out[--pos] = table[2 * magnitude];
    } else
        out[--pos] = static_cast<C>('0' + magnitude);
    if (negative)
        out[0] = C('-');
    return out;
}

// Negates in unsigned arithmetic, so the lowest int64_t gives 2^63 where a signed negation would
// overflow.
uint64_t Magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// `digits` is a minimum width, so longer values are not cut: 0x1A3 with 6 digits gives "0001A3",
// with 2 digits "1A3". Zero, or a negative width, still yields at least one digit.
UnicodeString WriteHex(uint64_t value, int digits)
{
    int n = 0;
    for (uint64_t v = value; v; v >>= 4)
        ++n;
    if (n == 0)
        n = 1;
    if (digits > n)
        n = digits;
    UnicodeString out(static_cast<size_t>(n), u'0');
    size_t pos = out.size();
    // Writes a byte at a time from the right and stops once the value is used up; places not
    // reached keep their "0".
    for (; value && pos >= 2; value >>= 8) {
        const size_t b = static_cast<size_t>(value & 0xFF);
        out[--pos] = kHexPairs.Wide[2 * b + 1];
        out[--pos] = kHexPairs.Wide[2 * b];
    }
    // With an odd width one digit may be left over. For 0x1A3 in three places, A3 is written
    // first, and the remaining 1 is the second character of the pair "01".
    if (value && pos == 1)
        out[0] = kHexPairs.Wide[2 * (value & 0xF) + 1];
    return out;
}

// 99 lies above every base, so the caller's one test, d >= base, rejects foreign characters as
// well as digits too large for the base.
int DigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'z')
        return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z')
        return static_cast<int>(c - 'A') + 10;
    return 99;
}

// Reads the text by the rules in the header; `limitPositive` and
// `limitNegative` are the largest magnitudes allowed for each sign.
template <class C>
bool ReadInteger(std::basic_string_view<C> s, uint64_t limitPositive, uint64_t limitNegative,
                 uint64_t& magnitude, bool& negative)
{
    // Texts of 256 or more characters are refused whatever they hold. Leading blanks and tabs are
    // skipped, but trailing ones fail as invalid digits.
    if (s.size() >= 256)
        return false;
    size_t i = 0;
    while (i < s.size() && (s[i] == C(' ') || s[i] == C('\t')))
        ++i;
    negative = false;
    // The sign comes before the base prefix: "-$10" is -16, while "$-10" fails.
    if (i < s.size() && (s[i] == C('-') || s[i] == C('+')))
        negative = s[i++] == C('-');
    unsigned base = 10;
    if (i < s.size()) {
        // "$1F", "x1F" and "0x1F" all give 31, "&17" gives 15 and "%101" gives 5. A leading 0
        // alone does not mean octal, so "010" is 10.
        const C c = s[i];
        if (c == C('$') || c == C('x') || c == C('X'))
            base = 16, ++i;
        else if (c == C('&'))
            base = 8, ++i;
        else if (c == C('%'))
            base = 2, ++i;
        else if (c == C('0') && i + 1 < s.size() && (s[i + 1] == C('x') || s[i + 1] == C('X')))
            base = 16, i += 2;
    }
    // Rejects empty text as well as a sign or prefix with no digits after it.
    if (i >= s.size())
        return false;
    const uint64_t limit = negative ? limitNegative : limitPositive;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const unsigned d = static_cast<unsigned>(DigitValue(static_cast<char32_t>(s[i])));
        if (d >= base)
            return false;
        // Checks the range before multiplying, so v cannot wrap. With limit 2147483647 and v =
        // 214748364, the digit 7 passes, but 8 lowers the quotient to 214748363 and fails. Testing
        // d > limit first keeps limit - d from wrapping when the limit is 0.
        if (d > limit || v > (limit - d) / base)
            return false;
        v = v * base + d;
    }
    // Set only on success, which is why the callers' own values stay untouched after a failure.
    magnitude = v;
    return true;
}

template <class C> bool ReadInt32(std::basic_string_view<C> s, int32_t& value)
{
    uint64_t m = 0;
    bool neg = false;
    // The negative side allows one more, so "-2147483648" is read. The limits hold for every base:
    // "$FFFFFFFF" is out of range, not -1.
    if (!ReadInteger(s, INT32_MAX, uint64_t(INT32_MAX) + 1, m, neg))
        return false;
    value = neg ? static_cast<int32_t>(0 - static_cast<uint32_t>(m)) : static_cast<int32_t>(m);
    return true;
}

template <class C> bool ReadInt64(std::basic_string_view<C> s, int64_t& value)
{
    uint64_t m = 0;
    bool neg = false;
    if (!ReadInteger(s, INT64_MAX, uint64_t(INT64_MAX) + 1, m, neg))
        return false;
    // Negated while still unsigned, because a magnitude of 2^63 has no positive int64_t form.
    value = neg ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
    return true;
}

// The fraction rule of the MB, GB and TB texts.
UnicodeString FractionText(uint64_t v, uint64_t minimum, uint64_t unitSize, bool twoDecimals)
{
    if (v < minimum)
        return u"0.001";
    if (v < unitSize) {
        // Truncates to hundredths, and the added "0" makes sure there are two digits to take. For
        // 51200 bytes in MB, 4 becomes "04" and the text "0.04"; for half a unit, "050" is cut to
        // "50". The product cannot overflow, as v is below one unit.
        const UnicodeString hundredths = u"0" + UInt64ToStr(v * 100 / unitSize);
        return u"0." + hundredths.substr(hundredths.size() - 2);
    }
    const double units = static_cast<double>(v) / static_cast<double>(unitSize);
    // GB and TB use two decimals. MB uses one below 1000 units and none from there on.
    const char16_t* pattern = twoDecimals ? u"0.00" : (v < 1000 * unitSize ? u"0.0" : u"0");
    return FormatFloatText(pattern, units);
}

constexpr uint64_t kKB = 1024;
constexpr uint64_t kMB = kKB * 1024;
constexpr uint64_t kGB = kMB * 1024;
constexpr uint64_t kTB = kGB * 1024;

// `nonPositive` is set for sizes of 0 or below (whose magnitude is unused).
UnicodeString ByteSizeText(uint64_t v, bool nonPositive, int unit, int* usedUnit)
{
    // A unit outside the range is replaced by one that fits the size: 1048575 bytes are shown in
    // KB, 1048576 in MB. Plain bytes are not chosen this way, only on request.
    if (unit < BYTE_SIZE_BYTES || unit > BYTE_SIZE_TB) {
        const uint64_t a = nonPositive ? 0 : v;
        unit = a < kMB ? BYTE_SIZE_KB : a < kGB ? BYTE_SIZE_MB : a < kTB ? BYTE_SIZE_GB : BYTE_SIZE_TB;
    }
    // Reports the unit really used, which matters when it was chosen here; a null pointer means
    // the caller does not need it.
    if (usedUnit)
        *usedUnit = unit;
    UnicodeString number;
    if (nonPositive)
        number = u"0";
    else
        switch (unit) {
        case BYTE_SIZE_BYTES:
            number = UInt64ToStr(v);
            break;
        case BYTE_SIZE_KB:
            // Whole KB, rounded down, except that 10 to 1023 bytes show as 1. Sizes of 1 to 9
            // bytes show as 0, and 2047 shows as 1.
            number = (v >= 10 && v < kKB) ? u"1" : UInt64ToStr(v / kKB);
            break;
        case BYTE_SIZE_MB:
            // The minimum is one of the next smaller unit; anything below it is shown as "0.001".
            number = FractionText(v, kKB, kMB, false);
            break;
        case BYTE_SIZE_GB:
            number = FractionText(v, kMB, kGB, true);
            break;
        default:
            number = FractionText(v, kGB, kTB, true);
            break;
        }
    // Indexed by the unit constants, so renumbering them means reordering this table.
    static const char16_t* const units[] = {u"", u"", u"KB", u"MB", u"GB", u"TB"};
    if (unit == BYTE_SIZE_BYTES)
        return number;
    return number + u" " + units[unit];
}

// Adds the exact count to the rounded text: 1536 gives "1 KB (1536)". The count arrives as text so
// that a signed caller can keep its minus.
UnicodeString Detailed(uint64_t v, bool nonPositive, const UnicodeString& exact)
{
    int used = 0;
    UnicodeString text = ByteSizeText(v, nonPositive, BYTE_SIZE_AUTO, &used);
    if (used != BYTE_SIZE_BYTES)
        text += u" (" + exact + u")";
    return text;
}

} // namespace

UnicodeString IntToStr(int32_t value)
{
    // The value widens to 64 bits before its magnitude is taken, so the lowest int32_t is written
    // correctly too.
    return WriteDecimal<UnicodeString>(Magnitude(value), value < 0);
}
UnicodeString Int64ToStr(int64_t value)
{
    return WriteDecimal<UnicodeString>(Magnitude(value), value < 0);
}
UnicodeString UIntToStr(uint32_t value)
{
    return WriteDecimal<UnicodeString>(value, false);
}
UnicodeString UInt64ToStr(uint64_t value)
{
    return WriteDecimal<UnicodeString>(value, false);
}
RawByteString IntToStrRaw(int32_t value)
{
    return WriteDecimal<RawByteString>(Magnitude(value), value < 0);
}
RawByteString Int64ToStrRaw(int64_t value)
{
    return WriteDecimal<RawByteString>(Magnitude(value), value < 0);
}
RawByteString UInt64ToStrRaw(uint64_t value)
{
    return WriteDecimal<RawByteString>(value, false);
}

UnicodeString IntToHex(uint32_t value, int digits)
{
    // Widening an unsigned value adds no sign digits: 255 with 4 digits gives "00FF".
    return WriteHex(value, digits);
}
UnicodeString UInt64ToHex(uint64_t value, int digits)
{
    return WriteHex(value, digits);
}

bool TryStrToInt(std::u16string_view s, int32_t& value)
{
    return ReadInt32(s, value);
}
bool TryStrToInt64(std::u16string_view s, int64_t& value)
{
    return ReadInt64(s, value);
}
bool TryStrToInt(std::string_view s, int32_t& value)
{
    return ReadInt32(s, value);
}
bool TryStrToInt64(std::string_view s, int64_t& value)
{
    return ReadInt64(s, value);
}

bool TryStrToUInt64(std::u16string_view s, uint64_t& value)
{
    uint64_t m = 0;
    bool neg = false;
    // "-0" is the only negative text in range.
    if (!ReadInteger(s, UINT64_MAX, 0, m, neg))
        return false;
    // The sign can be dropped, because a negative text passes only with magnitude 0.
    value = m;
    return true;
}

int32_t StrToIntDef(std::u16string_view s, int32_t def)
{
    int32_t v = 0;
    // Malformed and out-of-range texts both give def. A caller that must tell failure from a text
    // equal to def needs TryStrToInt.
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::u16string_view s, int64_t def)
{
    int64_t v = 0;
    return TryStrToInt64(s, v) ? v : def;
}

uint64_t StrToUInt64Def(std::u16string_view s, uint64_t def)
{
    uint64_t v = 0;
    return TryStrToUInt64(s, v) ? v : def;
}

UnicodeString BoolToStr(bool value, bool useWords)
{
    if (useWords)
        return value ? u"True" : u"False";
    // Without words, true is "-1", not "1"; code that reads the text back has to expect that.
    return value ? u"-1" : u"0";
}

UnicodeString FormatByteSize(int64_t size, int unit, int* usedUnit)
{
    // Negative sizes count as nonPositive and show as 0 in the unit, without a minus.
    return ByteSizeText(Magnitude(size), size <= 0, unit, usedUnit);
}

UnicodeString FormatByteSizeDetailed(uint64_t size)
{
    return Detailed(size, size == 0, UInt64ToStr(size));
}

UnicodeString FormatByteSizeDetailedSigned(int64_t size)
{
    // The rounded part shows 0 for a negative size while the brackets keep the real value: -5
    // gives "0 KB (-5)".
    return Detailed(Magnitude(size), size <= 0, Int64ToStr(size));
}
