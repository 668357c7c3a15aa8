/*
 * Pins down, text by text, how numbers, floats, byte sizes and dates are written and read back,
 * and which inputs the readers must refuse. Most tests are tables: a local Case row holds the
 * input and the expected result, and a loop streams the input into the failure message so that the
 * broken row can be found. Two tests use the standard library as the reference, over powers of ten
 * and over random doubles. The format settings tests share process-wide defaults, so their fixture
 * saves and restores them around each body. The last test switches the C locale of the process and
 * must set it back to "C" before it ends.
 */
#include "base/text/NumberUtil.h"
#include "base/text/FloatText.h"
#include "base/text/FormatSettings.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateTimeUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Widens the ASCII output of std::to_string so that it can be compared with a UnicodeString.
UnicodeString W(const std::string& s)
{
    return Utf8ToStr(s);
}

// Every power of ten and its neighbours, both signs, and the type limits:
// the decimal writers must agree with std::to_string on all of them.
TEST(NumberUtilTest, DecimalWritersMatchReferenceAtEveryDigitCount)
{
    // The casts below turn these limits into signed edge cases: INT32_MAX + 1 becomes INT32_MIN as
    // an int32_t, and UINT64_MAX becomes -1 at both widths.
    std::vector<uint64_t> values = {0, UINT32_MAX, uint64_t(INT32_MAX) + 1, UINT64_MAX};
    for (uint64_t p = 1; p <= 10000000000000000000ULL; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(p + 1);
        // 10^19 is the largest power of ten that fits in 64 bits. One more multiplication would
        // wrap to 7766279631452241920, which still meets the loop condition, so the loop has to be
        // left here.
        if (p == 10000000000000000000ULL)
            break;
    }
    for (uint64_t u : values) {
        EXPECT_EQ(UInt64ToStr(u), W(std::to_string(u)));
        EXPECT_EQ(UInt64ToStrRaw(u), std::to_string(u));
        // Values above INT64_MAX turn negative here: 10^19 is tested as -8446744073709551616. This
        // is where the negative inputs of Int64ToStr come from.
        const int64_t s = static_cast<int64_t>(u);
        EXPECT_EQ(Int64ToStr(s), W(std::to_string(s)));
        // Negating INT64_MIN overflows, which is undefined for signed integers. The raw writer
        // gets -s so that it also sees the opposite sign of each value.
        if (s != INT64_MIN) {
            EXPECT_EQ(Int64ToStrRaw(-s), std::to_string(-s));
        }
        // Keeps the low 32 bits, so large entries still give useful input: 10000000000 is tested
        // as 1410065408.
        const int32_t i = static_cast<int32_t>(u);
        EXPECT_EQ(IntToStr(i), W(std::to_string(i)));
        EXPECT_EQ(IntToStrRaw(i), std::to_string(i));
        EXPECT_EQ(UIntToStr(static_cast<uint32_t>(u)), W(std::to_string(static_cast<uint32_t>(u))));
    }
}

TEST(NumberUtilTest, DecimalWritersAtTheTypeLimits)
{
    // The magnitude 2147483648 does not fit in an int32_t, so a writer that simply negates its
    // argument first would overflow on this value.
    EXPECT_EQ(IntToStr(INT32_MIN), u"-2147483648");
    EXPECT_EQ(IntToStr(INT32_MAX), u"2147483647");
    EXPECT_EQ(IntToStrRaw(INT32_MIN), "-2147483648");
    EXPECT_EQ(Int64ToStr(INT64_MIN), u"-9223372036854775808");
    EXPECT_EQ(Int64ToStrRaw(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Int64ToStr(INT64_MAX), u"9223372036854775807");
    EXPECT_EQ(UInt64ToStr(UINT64_MAX), u"18446744073709551615");
    EXPECT_EQ(UIntToStr(UINT32_MAX), u"4294967295");
    EXPECT_EQ(Int64ToStr(-1), u"-1");
}

TEST(NumberUtilTest, HexWritersPadButNeverCut)
{
    struct Case
    {
        uint64_t value;
        // A minimum width, not a limit. Zero or a negative width adds no padding, and the value 0
        // still gives one digit.
        int digits;
        const char16_t* expected;
    };
    const Case cases[] = {
        {255, 1, u"FF"},    {255, 4, u"00FF"},
        {0, 0, u"0"},       {0, 3, u"000"},
        {0xABC, 1, u"ABC"}, {0xABC, 4, u"0ABC"},
        {0xF, 2, u"0F"},    {0x1F, 3, u"01F"},
        {255, -5, u"FF"},   {0xDEADBEEF, 2, u"DEADBEEF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UInt64ToHex(c.value, c.digits), c.expected) << c.value << " " << c.digits;
        // The cast loses nothing, because the largest value in the table, 0xDEADBEEF, fits in 32
        // bits. Wider values are tested separately below.
        EXPECT_EQ(IntToHex(static_cast<uint32_t>(c.value), c.digits), c.expected) << c.value;
    }
    EXPECT_EQ(UInt64ToHex(UINT64_MAX, 1), u"FFFFFFFFFFFFFFFF");
    // The width may exceed the 16 digits a 64-bit value can have: four zeros are added in front to
    // reach 20.
    EXPECT_EQ(UInt64ToHex(0x123456789ABCDEF0ULL, 20), u"0000123456789ABCDEF0");
}

TEST(NumberUtilTest, TryStrToIntReadingRules)
{
    struct Case
    {
        std::u16string text;
        bool ok;
        int32_t value;
    };
    // A sign comes before the base prefix: $, x and 0x mean hexadecimal, & octal (&17 is 8 + 7 =
    // 15) and % binary (%101 is 5). Blanks are skipped in front but refused at the end or after
    // the sign. The range applies to the signed result, so $80000000 fails while -$80000000 is
    // exactly INT32_MIN.
    const Case cases[] = {
        {u"42", true, 42},
        {u" 42", true, 42},
        {u"\t 42", true, 42},
        {u"42 ", false, 0},
        {u"1e3", false, 0},
        {u"$1F", true, 31},
        {u"$1f", true, 31},
        {u"x1F", true, 31},
        {u"X1F", true, 31},
        {u"0x1F", true, 31},
        {u"0X1f", true, 31},
        {u"-$1F", true, -31},
        {u"&17", true, 15},
        {u"%101", true, 5},
        {u"+7", true, 7},
        {u"-0", true, 0},
        {u"000123", true, 123},
        {u"2147483647", true, INT32_MAX},
        {u"-2147483648", true, INT32_MIN},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"$7FFFFFFF", true, INT32_MAX},
        {u"-$80000000", true, INT32_MIN},
        // Above the signed range: not read as a negative number.
        {u"$80000000", false, 0},
        {u"$FFFFFFFF", false, 0},
        {u"", false, 0},
        {u" ", false, 0},
        {u"-", false, 0},
        {u"$", false, 0},
        {u"0x", false, 0},
        {u"&8", false, 0},
        {u"%2", false, 0},
        {u"12a", false, 0},
        {u"- 1", false, 0},
        {u"1.0", false, 0},
        {u"\u0661", false, 0}, // a non-ASCII digit
    };
    for (const Case& c : cases) {
        // No row expects -777, so an accepted text that left the variable untouched would be
        // noticed.
        int32_t v = -777;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << StrToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << StrToUtf8(c.text);
        }
        // The same rows drive the variant with a default: a refused text must give back the
        // default and not 0 or a partly read number.
        EXPECT_EQ(StrToIntDef(c.text, -777), c.ok ? c.value : -777) << StrToUtf8(c.text);
        int32_t raw = -777;
        // The UTF-8 overload must accept and refuse the same texts. The non-ASCII digit reaches it
        // as two bytes, neither of which may count as a digit.
        EXPECT_EQ(TryStrToInt(StrToUtf8(c.text), raw), c.ok) << StrToUtf8(c.text);
    }
}

TEST(NumberUtilTest, TextsOf256CharactersOrMoreFail)
{
    int32_t v = 0;
    EXPECT_FALSE(TryStrToInt(UnicodeString(300, u'1'), v));
    // 255 characters are still read (the leading zeros are skipped).
    EXPECT_TRUE(TryStrToInt(UnicodeString(253, u'0') + u"42", v));
    EXPECT_EQ(v, 42);
    // 254 zeros and two digits make 256 characters. The value 42 would fit, so the length alone
    // causes the refusal.
    EXPECT_FALSE(TryStrToInt(UnicodeString(254, u'0') + u"42", v));
    int64_t v64 = 0;
    // The 64-bit reader has the same limit: the value is plain zero, yet 256 characters are too
    // many.
    EXPECT_FALSE(TryStrToInt64(UnicodeString(256, u'0'), v64));
}

TEST(NumberUtilTest, SixtyFourBitReaders)
{
    int64_t v = 0;
    EXPECT_TRUE(TryStrToInt64(u"9223372036854775807", v));
    EXPECT_EQ(v, INT64_MAX);
    EXPECT_TRUE(TryStrToInt64(u"-9223372036854775808", v));
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_FALSE(TryStrToInt64(u"9223372036854775808", v));
    EXPECT_TRUE(TryStrToInt64(u"$7FFFFFFFFFFFFFFF", v));
    EXPECT_EQ(v, INT64_MAX);
    // One above INT64_MAX. The bit pattern is that of INT64_MIN, but hexadecimal input is not
    // wrapped into the negative range.
    EXPECT_FALSE(TryStrToInt64(u"$8000000000000000", v));
    EXPECT_TRUE(TryStrToInt64(u"2147483648", v));
    EXPECT_EQ(v, 2147483648LL);
    // This number exceeds even the unsigned 64-bit range, so overflow must be noticed while the
    // digits are being gathered, not by a check on the finished value.
    EXPECT_EQ(StrToInt64Def(u"99999999999999999999", -1), -1);

    EXPECT_EQ(StrToUInt64Def(u"18446744073709551615", 7), UINT64_MAX);
    EXPECT_EQ(StrToUInt64Def(u"$FFFFFFFFFFFFFFFF", 7), UINT64_MAX);
    // UINT64_MAX + 1 would wrap to 0 in plain 64-bit arithmetic; the default 7 shows that it is
    // refused instead.
    EXPECT_EQ(StrToUInt64Def(u"18446744073709551616", 7), 7u);
    EXPECT_EQ(StrToUInt64Def(u"-1", 7), 7u);
    // A minus sign is not refused as such. -0 is zero and fits the unsigned range, whereas -1 lies
    // outside it and gives the default.
    EXPECT_EQ(StrToUInt64Def(u"-0", 7), 0u);
    EXPECT_EQ(StrToUInt64Def(u"12 ", 7), 7u);
}

TEST(NumberUtilTest, BoolTexts)
{
    // Without the second argument true is written as the number -1, not 1; passing true selects
    // the words.
    EXPECT_EQ(BoolToStr(true), u"-1");
    EXPECT_EQ(BoolToStr(false), u"0");
    EXPECT_EQ(BoolToStr(true, true), u"True");
    EXPECT_EQ(BoolToStr(false, true), u"False");
}

TEST(NumberUtilTest, FloatToStrGeneralFifteenDigits)
{
    struct Case
    {
        double value;
        const char16_t* expected;
    };
    // Values are rounded to 15 significant digits first, so 0.1 + 0.2 loses its error in the 17th
    // digit. The notation then follows the magnitude: 15 integer digits stay fixed while 1E15
    // needs 16 and gets an exponent, and 0.0001 stays fixed while 1E-5 does not. Negative zero
    // loses its sign.
    const Case cases[] = {
        {0.5, u"0.5"},
        {2, u"2"},
        {1E20, u"1E20"},
        {1E15, u"1E15"},
        {123456789012345.0, u"123456789012345"},
        {0.0001, u"0.0001"},
        {1E-5, u"1E-5"},
        {0, u"0"},
        {-0.0, u"0"},
        {-1.5, u"-1.5"},
        {0.1 + 0.2, u"0.3"},
        {1.0 / 3, u"0.333333333333333"},
        {2.0 / 3, u"0.666666666666667"},
        {1234567890123456.0, u"1.23456789012346E15"},
        {-2.5E-7, u"-2.5E-7"},
        {0.00012345, u"0.00012345"},
        {std::numeric_limits<double>::max(), u"1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), u"4.94065645841247E-324"},
        {std::nan(""), u"NAN"},
        {std::numeric_limits<double>::infinity(), u"INF"},
        {-std::numeric_limits<double>::infinity(), u"-INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;

    // The separator must be replaced in fixed and in exponent notation alike, hence one value of
    // each kind.
    TFormatSettings comma = EnglishFormatSettings();
    comma.DecimalSeparator = u',';
    EXPECT_EQ(FloatToStrFS(0.5, comma), u"0,5");
    EXPECT_EQ(FloatToStrFS(1.25E-9, comma), u"1,25E-9");
}

// The digits of a short decimal or the shortest digits stand in for the
// exact ones where they are the same; where they are not (subnormals, more
// digits than the precision, ties), the exact digits decide.
TEST(NumberUtilTest, GeneralFloatAsciiDigitsOfEveryKind)
{
    struct Case
    {
        double value;
        int precision;
        std::string expected;
    };
    // Rounding can carry through every digit: 9999999999999998 has 16 digits, and cutting it to 15
    // gives 1E16. With precision 2, 100 has more integer digits than allowed and becomes 1E2. 0.1
    // + 0.2 is still 0.3 at 16 digits, as its error first shows in the 17th.
    const Case cases[] = {
        {45000.125, 15, "45000.125"},
        {123456.7890125, 15, "123456.7890125"},
        {0.000123456, 15, "0.000123456"},
        {999999999999999.0, 15, "999999999999999"},
        {9999999999999998.0, 15, "1E16"},
        {1E22, 15, "1E22"},
        {5E-5, 15, "5E-5"},
        {1.5E-7, 15, "1.5E-7"},
        {0.1 + 0.2, 15, "0.3"},
        {0.1 + 0.2, 16, "0.3"},
        {0.1, 17, "0.10000000000000001"},
        // The double below 0.15 and the tie 2.5 round by their exact digits.
        {0.15, 1, "0.1"},
        {2.5, 1, "3"},
        {1.125, 3, "1.13"},
        {100, 2, "1E2"},
        {123, 2, "1.2E2"},
        {std::numeric_limits<double>::denorm_min(), 15, "4.94065645841247E-324"},
        {4.9406564584124654E-310, 15, "4.94065645841247E-310"},
        {std::numeric_limits<double>::min(), 15, "2.2250738585072E-308"},
        {std::numeric_limits<double>::max(), 17, "1.7976931348623157E308"},
    };
    for (const Case& c : cases) {
        char text[kGeneralFloatTextSize];
        // The return value marks where the text ends, so the comparison does not depend on a
        // terminating NUL in the buffer.
        EXPECT_EQ(std::string(text, GeneralFloatAscii(c.value, c.precision, 0, text)), c.expected)
            << c.expected;
    }

    // Against the correctly rounded digits of std::to_chars, read back:
    // short decimals, values of random bits, and values of many digits.
    std::mt19937_64 rng(2026);
    // The generator has a fixed seed, so a failure can be reproduced. n % 3 rotates through the
    // three kinds of value.
    for (int n = 0; n < 30000; ++n) {
        double value = 0;
        switch (n % 3) {
        case 0:
            // An integer of at most 11 digits divided by up to 10^8, for example 12345678901 /
            // 10^4 = 1234567.8901. Such values have a short decimal form.
            value = double(rng() % 100000000000ULL) / std::pow(10.0, double(rng() % 9));
            break;
        case 1: {
            // Clears the sign bit, so the value is not negative. The other bits stay random and
            // can form infinities, NaNs or subnormals, which are filtered out below.
            const uint64_t bits = rng() & ~(uint64_t(1) << 63);
            std::memcpy(&value, &bits, sizeof value);
            break;
        }
        default:
            // The shift leaves 53 bits, as many as the significand of a double holds, so the
            // conversion is exact before scaling by a power from 10^-30 to 10^29.
            value = double(rng() >> 11) * std::pow(10.0, double(int(rng() % 60) - 30));
        }
        // The second condition drops zero, which the first kind can produce, and subnormals. The
        // table above covers subnormals with fixed texts.
        if (!std::isfinite(value) || value < std::numeric_limits<double>::min())
            continue;
        for (int precision : {15, 6}) {
            // std::to_chars breaks exact ties to even; ours go away from zero
            // (the table above has them).
            char exact[64];
            // Asks for 21 digits more than the precision under test, enough to see what rounding
            // at that precision cuts off.
            const auto exactEnd = std::to_chars(exact, exact + sizeof exact, value,
                                                std::chars_format::scientific, precision + 20)
                                      .ptr;
            // Starts at the first digit to be cut. For precision 6 the kept part "d.ddddd" takes
            // indexes 0 to 6, so the rest begins at 7 and runs up to the 'e'.
            const std::string_view rest(exact + precision + 1,
                                        size_t(std::find(exact, exactEnd, 'e') - exact) -
                                            size_t(precision + 1));
            // A 5 followed by zeros counts as a tie and is skipped. At precision 6, 1000005 is
            // one: rounding to even gives 1.00000E6, rounding away from zero gives 1.00001E6.
            if (rest.find_first_not_of('0', 1) == std::string_view::npos && rest[0] == '5')
                continue;
            char text[kGeneralFloatTextSize];
            const std::string ours(text, GeneralFloatAscii(value, precision, 0, text));
            char reference[64];
            // In scientific form the precision counts digits after the point, so one less gives
            // the same number of significant digits.
            const auto end = std::to_chars(reference, reference + sizeof reference, value,
                                           std::chars_format::scientific, precision - 1)
                                 .ptr;
            double read = 0, expected = 0;
            // The two texts are laid out differently, such as 0.3 against 3.00000000000000e-01, so
            // both are read back and compared as doubles.
            std::from_chars(ours.data(), ours.data() + ours.size(), read);
            std::from_chars(reference, end, expected);
            EXPECT_EQ(read, expected) << ours << " / " << std::string(reference, end);
        }
    }
}

TEST(NumberUtilTest, FloatToStrFWithEachFormatKind)
{
    const TFormatSettings fs = EnglishFormatSettings();
    struct Case
    {
        double value;
        TFloatFormat format;
        // Counts significant digits. In ffFixed a number with more integer digits than this falls
        // back to exponent notation: 1E20 at precision 15 stays 1E20.
        int precision;
        // The meaning depends on the format: decimals for ffFixed, ffNumber and ffCurrency, but
        // the minimum number of exponent digits for ffExponent and ffGeneral. With 2, ffExponent
        // gives E+03 and ffGeneral gives E03 without the plus.
        int digits;
        const char16_t* expected;
    };
    // Rounding happens before the sign and the grouping are decided. -0.001 with two decimals is
    // 0.00 without a minus, and -999.5 without decimals becomes 1000 first and then gains its
    // separator as -1,000.
    const Case cases[] = {
        {1234.5678, ffFixed, 15, 2, u"1234.57"},
        {2.5, ffFixed, 15, 0, u"3"},
        {-2.5, ffFixed, 15, 0, u"-3"},
        {-0.001, ffFixed, 15, 2, u"0.00"},
        {0.125, ffFixed, 15, 2, u"0.13"},
        {5, ffFixed, 15, 3, u"5.000"},
        {1E20, ffFixed, 15, 2, u"1E20"},
        {1234567.891, ffNumber, 15, 2, u"1,234,567.89"},
        {-999.5, ffNumber, 15, 0, u"-1,000"},
        {1234.5678, ffExponent, 4, 2, u"1.235E+03"},
        {0.00012, ffExponent, 3, 0, u"1.20E-4"},
        {0, ffExponent, 2, 2, u"0.0E+00"},
        {1234.5678, ffGeneral, 3, 0, u"1.23E3"},
        {1234.5678, ffGeneral, 3, 2, u"1.23E03"},
        {9.9999999999999995, ffGeneral, 15, 0, u"10"},  // rounding carries into a new digit
        {999999999999999.9, ffGeneral, 15, 0, u"1E15"}, // ... and out of fixed notation
        {2.5, ffGeneral, 1, 0, u"3"},                   // half away from zero
        {-1.5E-7, ffGeneral, 15, 4, u"-1.5E-0007"},
        {-std::numeric_limits<double>::denorm_min(), ffGeneral, 18, 4, u"-4.94065645841246544E-0324"},
        {0.05, ffGeneral, 15, 0, u"0.05"},
        {100, ffGeneral, 2, 0, u"1E2"}, // more integer digits than the precision
        {12, ffGeneral, 2, 0, u"12"},
        {123, ffGeneral, 2, 0, u"1.2E2"},
        {1234.5, ffCurrency, 15, 2, u"$1,234.50"},
        {-1234.5, ffCurrency, 15, 2, u"($1,234.50)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs), c.expected)
            << c.value << " kind " << c.format;
}

TEST(NumberUtilTest, FormatFloatTextPatterns)
{
    struct Case
    {
        const char16_t* pattern;
        double value;
        const char16_t* expected;
    };
    // 0 forces a digit and # drops it when it is not needed, so 0.25 under #.## loses its leading
    // zero. Semicolons separate the positive, negative and zero sections. A negative section
    // prints the magnitude, as in (1.50), while a single section gets the minus in front of its
    // literal text, as in -$2.00. An empty pattern gives the general form.
    const Case cases[] = {
        {u"0", 2.5, u"3"},
        {u"0", 1000.4, u"1000"},
        {u"0.0", 1.25, u"1.3"},
        {u"0.0", 0.05, u"0.1"},
        {u"0.0", -0.01, u"0.0"},
        {u"0.00", 0.5, u"0.50"},
        {u"0.00", 1.005, u"1.00"}, // 1.005 is stored just below the tie
        {u"0.##", 1, u"1"},
        {u"0.##", 1.5, u"1.5"},
        {u"#.##", 0.25, u".25"},
        {u"000", 7, u"007"},
        {u"#,##0.00", 1234567.891, u"1,234,567.89"},
        {u"#,##0", 999, u"999"},
        {u"0.00;(0.00)", -1.5, u"(1.50)"},
        {u"0.00;;'zero'", 0, u"zero"},
        {u"'$'0.00", -2, u"-$2.00"},
        {u"0.00 \"MB\"", 3.14159, u"3.14 MB"},
        {u"0.00E+00", 12345, u"1.23E+04"},
        {u"0.0E-0", 0.00025, u"2.5E-4"},
        {u"", 0.5, u"0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFloatText(c.pattern, c.value), c.expected) << StrToUtf8(c.pattern) << " " << c.value;
}

TEST(NumberUtilTest, TryStrToFloatRules)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        double value;
    };
    // Digits may be absent on one side of the point but not on both. Underflow and overflow
    // differ: 1e-400 is accepted as 0, while 1e400 is refused. Unlike the integer readers, this
    // one takes no base prefix.
    const Case cases[] = {
        {u"1.5", true, 1.5}, {u"-1.5e3", true, -1500}, {u"+2E-2", true, 0.02}, {u" 2", true, 2},
        {u".5", true, 0.5},  {u"5.", true, 5},         {u"0.1", true, 0.1},    {u"1e-400", true, 0},
        {u"1,5", false, 0},  {u"1.5 ", false, 0},      {u"", false, 0},        {u".", false, 0},
        {u"1e", false, 0},   {u"1e+", false, 0},       {u"e5", false, 0},      {u"1e400", false, 0},
        {u"inf", false, 0},  {u"nan", false, 0},       {u"0x10", false, 0},    {u"1.2.3", false, 0},
    };
    for (const Case& c : cases) {
        double v = -777;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << StrToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << StrToUtf8(c.text);
        }
    }
    TFormatSettings comma = EnglishFormatSettings();
    comma.DecimalSeparator = u',';
    double v = 0;
    EXPECT_TRUE(TryStrToFloatFS(u"1,25", v, comma));
    EXPECT_EQ(v, 1.25);
    // The separator is replaced, not added to: once the comma is set, a point no longer reads as a
    // decimal separator.
    EXPECT_FALSE(TryStrToFloatFS(u"1.25", v, comma));
    // Every finite double survives its 17-digit text.
    for (double x : {0.1, 1.0 / 3, 6.02214076e23, -4.9e-324, 1.7976931348623157e308}) {
        const UnicodeString text = FloatToStrF(x, ffExponent, 17, 0, EnglishFormatSettings());
        // Stops the test on failure, because v would then not hold the value read from this text
        // and the comparison would mean nothing.
        ASSERT_TRUE(TryStrToFloat(text, v)) << StrToUtf8(text);
        EXPECT_EQ(v, x) << StrToUtf8(text);
    }
}

TEST(NumberUtilTest, ByteSizeTexts)
{
    struct Case
    {
        int64_t size;
        // 0 picks the unit from the size; 1 to 5 force bytes, KB, MB, GB and TB.
        int unit;
        const char16_t* expected;
        // The unit really applied, reported through the pointer. It equals the requested unit
        // unless that was 0.
        int used;
    };
    // The automatic unit follows the raw size, before rounding: 1073741823 is one byte short of a
    // GB and so reads 1024 MB. KB values are cut, not rounded (1536 gives 1 KB), but 10 to 1023
    // bytes show as 1 KB and smaller or negative sizes as 0 KB. With a forced MB, 512 and 1023
    // bytes show as 0.001 MB, whereas 1024 bytes follow the two-decimal rule and give 0.00 MB.
    const Case cases[] = {
        {0, 0, u"0 KB", 2},
        {5, 0, u"0 KB", 2},
        {9, 0, u"0 KB", 2},
        {10, 0, u"1 KB", 2},
        {500, 0, u"1 KB", 2},
        {1023, 0, u"1 KB", 2},
        {1024, 0, u"1 KB", 2},
        {1536, 0, u"1 KB", 2},
        {2048, 0, u"2 KB", 2},
        {1048575, 0, u"1023 KB", 2},
        {1048576, 0, u"1.0 MB", 3},
        {1572864, 0, u"1.5 MB", 3},
        {1048576000, 0, u"1000 MB", 3},
        {1073741823, 0, u"1024 MB", 3},
        {1073741824, 0, u"1.00 GB", 4},
        {1610612736, 0, u"1.50 GB", 4},
        {1099511627775, 0, u"1024.00 GB", 4},
        {1099511627776, 0, u"1.00 TB", 5},
        {-5, 0, u"0 KB", 2},
        {1234, 1, u"1234", 1},
        {0, 1, u"0", 1},
        {1048576, 2, u"1024 KB", 2},
        {512, 3, u"0.001 MB", 3},
        {1023, 3, u"0.001 MB", 3},
        {1024, 3, u"0.00 MB", 3},
        {524288, 3, u"0.50 MB", 3},
        {1048575, 4, u"0.001 GB", 4},
        {536870912, 4, u"0.50 GB", 4},
        {1073741824, 5, u"0.00 TB", 5},
        {274877906944, 5, u"0.25 TB", 5},
        {1099511627776 * 3, 5, u"3.00 TB", 5},
    };
    for (const Case& c : cases) {
        // No valid unit is -1, so a call that failed to report its unit would be caught.
        int used = -1;
        EXPECT_EQ(FormatByteSize(c.size, c.unit, &used), c.expected) << c.size << " unit " << c.unit;
        EXPECT_EQ(used, c.used) << c.size << " unit " << c.unit;
    }
    EXPECT_EQ(FormatByteSize(1572864), u"1.5 MB");
}

TEST(NumberUtilTest, DetailedByteSizes)
{
    EXPECT_EQ(FormatByteSizeDetailed(2048), u"2 KB (2048)");
    EXPECT_EQ(FormatByteSizeDetailed(0), u"0 KB (0)");
    EXPECT_EQ(FormatByteSizeDetailed(1572864), u"1.5 MB (1572864)");
    // TB is the largest unit, so the number in front just grows: 2^64 / 2^40 = 16777216.
    EXPECT_EQ(FormatByteSizeDetailed(UINT64_MAX), u"16777216.00 TB (18446744073709551615)");
    EXPECT_EQ(FormatByteSizeDetailedSigned(2048), u"2 KB (2048)");
    // The readable part treats a negative size as 0 KB, but the part in parentheses keeps the
    // exact signed value.
    EXPECT_EQ(FormatByteSizeDetailedSigned(-5), u"0 KB (-5)");
}

// Restores the process-wide default settings after each test.
class DefaultFormatSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { saved_ = GetDefaultFormatSettings(); }
    // GoogleTest runs this even when an ASSERT ends the test body early, so changed defaults do
    // not reach later tests.
    void TearDown() override { SetDefaultFormatSettings(saved_); }
    TFormatSettings saved_;
};

TEST_F(DefaultFormatSettingsTest, DocumentedEnglishDefaults)
{
    const TFormatSettings fs = EnglishFormatSettings();
    EXPECT_EQ(fs.DecimalSeparator, u'.');
    EXPECT_EQ(fs.ThousandSeparator, u',');
    EXPECT_EQ(fs.DateSeparator, u'/');
    EXPECT_EQ(fs.TimeSeparator, u':');
    EXPECT_EQ(fs.ShortDateFormat, u"dd/mm/yyyy");
    EXPECT_EQ(fs.LongTimeFormat, u"hh:nn:ss");
    // Month arrays start with January at index 0 and day arrays with Sunday at index 0.
    EXPECT_EQ(fs.ShortMonthNames[0], u"Jan");
    EXPECT_EQ(fs.LongMonthNames[11], u"December");
    EXPECT_EQ(fs.ShortDayNames[0], u"Sun");
    EXPECT_EQ(fs.LongDayNames[6], u"Saturday");
    // The process starts with exactly these values, whatever the C locale.
    EXPECT_EQ(saved_, fs);
}

TEST_F(DefaultFormatSettingsTest, SetDefaultDateFormatAndIndependentCopies)
{
    const TFormatSettings before = GetDefaultFormatSettings();
    TFormatSettings viaOut;
    // Locale id 0 asks for the plain defaults, so the out-parameter form must match the returned
    // copy.
    GetDefaultFormatSettings(viaOut, 0);
    EXPECT_EQ(viaOut, before);
    const TDateTime d = EncodeDate(2024, 3, 5);
    EXPECT_EQ(DateToStr(d), u"05/03/2024");

    SetDefaultDateFormat();
    const TFormatSettings after = GetDefaultFormatSettings();
    EXPECT_EQ(after.ShortDateFormat, u"dd.MM.yy");
    EXPECT_EQ(after.DateSeparator, u'.');
    EXPECT_EQ(after.DecimalSeparator, u'.');
    // DateToStr takes no settings and reads the defaults at the time of the call, so the same date
    // now gives another text.
    EXPECT_EQ(DateToStr(d), u"05.03.24");
    // Copies taken earlier keep their values.
    EXPECT_EQ(before.ShortDateFormat, u"dd/mm/yyyy");
    EXPECT_EQ(viaOut.DateSeparator, u'/');

    // Changing a copy does not change the defaults.
    TFormatSettings copy = GetDefaultFormatSettings();
    copy.DecimalSeparator = u',';
    // FloatToStr also reads the shared defaults. Had the copy been tied to them, this would give
    // 0,5.
    EXPECT_EQ(FloatToStr(0.5), u"0.5");
    EXPECT_EQ(GetDefaultFormatSettings().DecimalSeparator, u'.');
}

// A locale id brings the short month names of its language from the C
// library; everything else stays the defaults', and a language whose locale
// the system lacks keeps the English names.
TEST_F(DefaultFormatSettingsTest, LocaleIdGivesTheLanguagesShortMonthNames)
{
    const auto installed = [](const char* name) {
        // newlocale returns null when the system lacks the locale. It builds a separate object and
        // leaves the locale of the process alone, but that object must be freed.
        const locale_t locale = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
        if (locale != static_cast<locale_t>(nullptr))
            freelocale(locale);
        return locale != static_cast<locale_t>(nullptr);
    };
    const TFormatSettings english = GetDefaultFormatSettings();
    struct Case
    {
        uint32_t id;
        const char* locale;    // nullptr: none
        const char16_t* march; // with the locale installed
        const char16_t* may;
    };
    const Case cases[] = {
        {0, nullptr, u"Mar", u"May"},          {1033, "en_US.UTF-8", u"Mar", u"May"},
        {1049, "ru_RU.UTF-8", u"мар", u"мая"}, {1031, "de_DE.UTF-8", u"Mär", u"Mai"},
        {4242, nullptr, u"Mar", u"May"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Rows without a locale count as present, because their expected names are the English
        // ones in either case.
        const bool present = !c.locale || installed(c.locale);
        if (!present && c.id == 1049)
            continue; // the set-up scripts generate it; a bare system may lack it
        TFormatSettings fs = GetDefaultFormatSettings(c.id);
        EXPECT_EQ(fs.ShortMonthNames[2], present ? c.march : u"Mar");
        EXPECT_EQ(fs.ShortMonthNames[4], present ? c.may : u"May");
        // With the month names set back to English, one comparison of the whole structure proves
        // that no other field was changed by the locale id.
        fs.ShortMonthNames = english.ShortMonthNames;
        EXPECT_EQ(fs, english);
    }
    // The Russian name in a date text.
    if (installed("ru_RU.UTF-8")) {
        EXPECT_EQ(DateTimeToStrFS(EncodeDate(2025, 3, 5),
                                  [] {
                                      TFormatSettings fs = GetDefaultFormatSettings(1049);
                                      fs.ShortDateFormat = u"dd MMM yyyy";
                                      return fs;
                                  }()),
                  u"05 мар 2025");
    }
}

// The C locale of the process must not leak into number or date texts.
TEST(NumberUtilTest, TextsIgnoreTheCLocale)
{
    const TFormatSettings fs = EnglishFormatSettings();
    // 45 milliseconds must be printed with three digits, .045, and not as .45.
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 7, 8, 9, 45);
    // Run once before and once after the locale switch, so the same expectations must hold under
    // both.
    auto check = [&] {
        EXPECT_EQ(FloatToStr(0.5), u"0.5");
        EXPECT_EQ(FloatToStr(1234567.25), u"1234567.25");
        EXPECT_EQ(FloatToStr(1E-5), u"1E-5");
        EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, fs), u"1,234,567.89");
        EXPECT_EQ(FormatFloatText(u"0.00", 1.5), u"1.50");
        EXPECT_EQ(FormatByteSize(1572864), u"1.5 MB");
        // mm directly after hh gives the minutes, 08, although mm in the default dd/mm/yyyy gives
        // the month.
        EXPECT_EQ(FormatDateTimeText(u"dd.MM.yyyy hh:mm:ss.zzz", dt), u"05.03.2024 07:08:09.045");
        EXPECT_EQ(FormatDateTimeFS(u"dd MMMM yyyy", dt, fs), u"05 March 2024");
        double v = 0;
        EXPECT_TRUE(TryStrToFloat(u"1.5", v));
        EXPECT_EQ(v, 1.5);
        EXPECT_FALSE(TryStrToFloat(u"1,5", v));
        TDateTime parsed = 0;
        EXPECT_TRUE(TryStrToDateTimeFS(u"05/03/2024 07:08:09.045", parsed, fs));
        EXPECT_EQ(parsed, dt);
    };
    check();
    // Without the locale the second run would merely repeat the first and prove nothing, so the
    // test stops here.
    ASSERT_NE(setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr) << "the ru_RU.UTF-8 locale is not installed";
    // Read while the Russian locale is active and kept as a plain char, since the next setlocale
    // may overwrite what localeconv points to.
    const char decimalPoint = *localeconv()->decimal_point;
    check();
    // The locale belongs to the whole process, so it is put back before the last check.
    setlocale(LC_ALL, "C");
    EXPECT_EQ(decimalPoint, ',') << "the switched locale did not use a decimal comma";
}

} // namespace
