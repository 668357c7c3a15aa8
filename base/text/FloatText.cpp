#include "base/text/FloatText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A finite value as 0.Digits x 10^Exponent; Digits has no trailing zeros
// and is empty for zero.
struct TDecimal
{
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

// 25 significant digits: exact for every value whose decimal form is that
// short, so ties such as 2.5 or 1.125 round away from zero as they should.
constexpr int kRawDigits = 25;

// The digits of the positive value's scientific text with `precision`
// digits after the point (the shortest that reads back without one) into
// `digits` (kRawDigits + 1 bytes); answers their count and sets exponent to
// the power of ten just above the first digit.
int ScientificDigits(double a, std::optional<int> precision, char* digits, int& exponent)
{
    char raw[64];
    auto res = precision ? std::to_chars(raw, raw + sizeof raw, a, std::chars_format::scientific, *precision)
                         : std::to_chars(raw, raw + sizeof raw, a, std::chars_format::scientific);
    const char* e = std::find(raw, res.ptr, 'e');
    int count = 0;
    for (const char* c = raw; c < e; ++c)
        if (*c != '.')
            digits[count++] = *c;
    int exp10 = 0;
    const char* ev = e + 1;
    if (ev < res.ptr && *ev == '+')
        ++ev;
    std::from_chars(ev, res.ptr, exp10);
    exponent = exp10 + 1;
    return count;
}

// Up to this precision, the shortest digits of a normal double are its
// digits rounded to the precision whenever there are no more of them: the
// double is then within half a unit in its last place of those digits,
// less than 1.2E-16 of it, and half a step of the 15th digit is at least
// 5E-16 of it, so no rounding of the exact value can end elsewhere.
constexpr int kShortestRoundedDigits = 15;

// Powers of ten that doubles hold exactly, up to the 15 digits above.
constexpr double kPowersOfTen[] = {1E0, 1E1, 1E2,  1E3,  1E4,  1E5,  1E6,  1E7,
                                   1E8, 1E9, 1E10, 1E11, 1E12, 1E13, 1E14, 1E15};
// Digits after the point that a short decimal is looked for with.
constexpr int kShortFractionDigits = 6;
// Far more than a value and its decimal differ by (a few units in the last
// place): a scaled value nearer a whole number is checked by division.
constexpr double kNearWhole = 1E-15;

// The digits of the positive normal value when it is the double nearest to a
// decimal of at most `precision` (up to kShortestRoundedDigits) digits and
// at most kShortFractionDigits after the point, such as 45000.125: those
// are its rounded digits (see kShortestRoundedDigits). Answers their count
// and sets exponent as ScientificDigits does; 0 for other values.
int ShortDecimalDigits(double a, int precision, char* digits, int& exponent)
{
    for (int k = 0; k <= kShortFractionDigits; ++k) {
        const double scaled = a * kPowersOfTen[k];
        if (scaled >= kPowersOfTen[precision])
            return 0;
        const double whole = static_cast<double>(static_cast<int64_t>(scaled + 0.5));
        if (whole == 0 || std::fabs(scaled - whole) > scaled * kNearWhole || whole / kPowersOfTen[k] != a)
            continue;
        const int count = static_cast<int>(
            std::to_chars(digits, digits + kRawDigits + 1, static_cast<int64_t>(whole)).ptr - digits);
        exponent = count - k;
        return count;
    }
    return 0;
}

TDecimal Decompose(double value)
{
    TDecimal d;
    d.Negative = std::signbit(value);
    const double a = std::fabs(value);
    if (a == 0)
        return d;
    char digits[kRawDigits + 1];
    const int count = ScientificDigits(a, kRawDigits - 1, digits, d.Exponent);
    d.Digits.assign(digits, static_cast<size_t>(count));
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    return d;
}

// Keeps `keep` leading digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int keep)
{
    if (keep < 0) {
        d.Digits.clear();
        d.Exponent = 0;
        return;
    }
    if (static_cast<size_t>(keep) >= d.Digits.size())
        return;
    const bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[static_cast<size_t>(i)] == '9')
            d.Digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0)
            ++d.Digits[static_cast<size_t>(i)];
        else {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d.Exponent = 0;
}

UnicodeString Ascii(std::string_view s)
{
    return UnicodeString(s.begin(), s.end());
}

UnicodeString NonFinite(double value)
{
    if (std::isnan(value))
        return u"NAN";
    return value < 0 ? u"-INF" : u"INF";
}

// The digits of the integer part ("" for zero) and `decimals` fraction
// digits (all of them when decimals < 0).
void SplitDigits(const TDecimal& d, int decimals, std::string& intPart, std::string& fracPart)
{
    intPart.clear();
    fracPart.clear();
    const int n = static_cast<int>(d.Digits.size());
    for (int i = 0; i < d.Exponent; ++i)
        intPart += i < n ? d.Digits[static_cast<size_t>(i)] : '0';
    for (int i = d.Exponent; i < 0; ++i)
        fracPart += '0';
    for (int i = d.Exponent > 0 ? d.Exponent : 0; i < n; ++i)
        fracPart += d.Digits[static_cast<size_t>(i)];
    if (decimals >= 0) {
        if (static_cast<int>(fracPart.size()) > decimals)
            fracPart.resize(static_cast<size_t>(decimals));
        fracPart.append(static_cast<size_t>(decimals) - fracPart.size(), '0');
    }
}

void GroupThousands(const std::string& digits, char16_t separator, UnicodeString& out)
{
    for (size_t i = 0; i < digits.size(); ++i) {
        out += static_cast<char16_t>(digits[i]);
        const size_t left = digits.size() - i - 1;
        if (left && left % 3 == 0 && separator)
            out += separator;
    }
}

UnicodeString ExponentText(int exponent, bool forceSign, int minDigits)
{
    UnicodeString out;
    if (exponent < 0)
        out += u'-';
    else if (forceSign)
        out += u'+';
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
    return out + Ascii(digits);
}

} // namespace

size_t GeneralFloatAscii(double value, int precision, int expDigits, char* out)
{
    // The digits as Decompose and RoundDigits make them, without their
    // strings: kRawDigits significant digits, cut to `precision` with the
    // half rounded away from zero, trailing zeros dropped. A short decimal's
    // digits or the shortest digits, much cheaper to find, serve when they
    // are the same.
    char* p = out;
    const double a = std::fabs(value);
    char digits[kRawDigits + 1];
    int count = 0;
    int exponent = 0;
    if (a != 0) {
        if (precision >= 1 && precision <= kShortestRoundedDigits &&
            a >= std::numeric_limits<double>::min()) {
            count = ShortDecimalDigits(a, precision, digits, exponent);
            if (count == 0)
                count = ScientificDigits(a, std::nullopt, digits, exponent);
        }
        if (count == 0 || count > precision)
            count = ScientificDigits(a, kRawDigits - 1, digits, exponent);
        if (count > precision) {
            const bool up = digits[precision] >= '5';
            count = precision;
            if (up) {
                int i = count - 1;
                while (i >= 0 && digits[i] == '9')
                    digits[i--] = '0';
                if (i >= 0) {
                    ++digits[i];
                } else {
                    std::copy_backward(digits, digits + count, digits + count + 1);
                    digits[0] = '1';
                    ++exponent;
                }
            }
        }
        while (count > 0 && digits[count - 1] == '0')
            --count;
    }
    if (count == 0) {
        *p++ = '0';
        return 1;
    }
    if (std::signbit(value))
        *p++ = '-';
    if (exponent > precision || exponent < -3) {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = '.';
            p = std::copy(digits + 1, digits + count, p);
        }
        *p++ = 'E';
        int shown = exponent - 1;
        if (shown < 0) {
            *p++ = '-';
            shown = -shown;
        }
        char exp[16];
        auto res = std::to_chars(exp, exp + sizeof exp, shown);
        for (int pad = expDigits - static_cast<int>(res.ptr - exp); pad > 0; --pad)
            *p++ = '0';
        p = std::copy(exp, res.ptr, p);
        return static_cast<size_t>(p - out);
    }
    if (exponent <= 0) {
        *p++ = '0';
    } else {
        for (int i = 0; i < exponent; ++i)
            *p++ = i < count ? digits[i] : '0';
    }
    if (exponent < count) {
        *p++ = '.';
        for (int i = exponent; i < 0; ++i)
            *p++ = '0';
        for (int i = exponent > 0 ? exponent : 0; i < count; ++i)
            *p++ = digits[i];
    }
    return static_cast<size_t>(p - out);
}

namespace {

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

UnicodeString GeneralText(double value, int precision, int expDigits, const TFormatSettings& fs)
{
    char text[kGeneralFloatTextSize];
    const size_t n = GeneralFloatAscii(value, precision, expDigits, text);
    UnicodeString out(text, text + n);
    // Only the separator can be '.'.
    const size_t dot = out.find(u'.');
    if (dot != UnicodeString::npos)
        out[dot] = fs.DecimalSeparator;
    return out;
}

UnicodeString CurrencyText(const UnicodeString& number, bool negative, const TFormatSettings& fs)
{
    const UnicodeString& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1:
            return number + c;
        case 2:
            return c + u" " + number;
        case 3:
            return number + u" " + c;
        default:
            return c + number;
        }
    }
    switch (fs.NegCurrFormat) {
    case 1:
        return u"-" + c + number;
    case 2:
        return c + u"-" + number;
    case 3:
        return c + number + u"-";
    case 4:
        return u"(" + number + c + u")";
    case 5:
        return u"-" + number + c;
    case 6:
        return number + u"-" + c;
    case 7:
        return number + c + u"-";
    case 8:
        return u"-" + number + u" " + c;
    case 9:
        return u"-" + c + u" " + number;
    case 10:
        return number + u" " + c + u"-";
    case 11:
        return c + u" " + number + u"-";
    case 12:
        return c + u" -" + number;
    case 13:
        return number + u"- " + c;
    case 14:
        return u"(" + c + u" " + number + u")";
    case 15:
        return u"(" + number + u" " + c + u")";
    default:
        return u"(" + c + number + u")";
    }
}

} // namespace

UnicodeString FloatToStr(double value)
{
    return FloatToStrFS(value, *DefaultFormatSettingsRef());
}

UnicodeString FloatToStrFS(double value, const TFormatSettings& settings)
{
    return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

UnicodeString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    precision = Clamp(precision, 1, 18);
    switch (format) {
    case ffGeneral:
        return GeneralText(value, precision, Clamp(digits, 0, 4), fs);
    case ffExponent: {
        TDecimal d = Decompose(value);
        RoundDigits(d, precision);
        std::string mantissa = d.Digits;
        mantissa.append(static_cast<size_t>(precision) - mantissa.size(), '0');
        UnicodeString out = d.Negative && !d.Digits.empty() ? u"-" : u"";
        out += static_cast<char16_t>(mantissa[0]);
        if (precision > 1)
            out += fs.DecimalSeparator + Ascii(std::string_view(mantissa).substr(1));
        const int exponent = d.Digits.empty() ? 0 : d.Exponent - 1;
        return out + u"E" + ExponentText(exponent, true, Clamp(digits, 0, 4));
    }
    default: {
        digits = Clamp(digits, 0, 18);
        TDecimal d = Decompose(value);
        TDecimal p = d;
        RoundDigits(p, precision);
        if (p.Exponent > precision)
            return GeneralText(value, precision, 0, fs);
        RoundDigits(d, std::min(precision, d.Exponent + digits));
        std::string intPart, fracPart;
        SplitDigits(d, digits, intPart, fracPart);
        if (intPart.empty())
            intPart.push_back('0');
        UnicodeString number;
        if (format == ffFixed)
            number = Ascii(intPart);
        else
            GroupThousands(intPart, fs.ThousandSeparator, number);
        if (digits > 0)
            number += fs.DecimalSeparator + Ascii(fracPart);
        const bool negative = d.Negative && !d.Digits.empty();
        if (format == ffCurrency)
            return CurrencyText(number, negative, fs);
        return negative ? u"-" + number : number;
    }
    }
}

bool TryStrToFloat(std::u16string_view s, double& value)
{
    return TryStrToFloatFS(s, value, *DefaultFormatSettingsRef());
}

bool TryStrToFloatFS(std::u16string_view s, double& value, const TFormatSettings& settings)
{
    if (s.size() >= 256)
        return false;
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    // The text is checked here and handed to from_chars in plain ASCII with
    // "." as the decimal point.
    std::string text;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        if (s[i] == u'-')
            text += '-';
        ++i;
    }
    auto isDigit = [&](size_t k) { return k < s.size() && s[k] >= u'0' && s[k] <= u'9'; };
    size_t mantissaDigits = 0;
    while (isDigit(i))
        text += static_cast<char>(s[i++]), ++mantissaDigits;
    if (i < s.size() && s[i] == settings.DecimalSeparator) {
        text += '.';
        ++i;
        while (isDigit(i))
            text += static_cast<char>(s[i++]), ++mantissaDigits;
    }
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        text += 'e';
        ++i;
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
            text += static_cast<char>(s[i++]);
        if (!isDigit(i))
            return false;
        while (isDigit(i))
            text += static_cast<char>(s[i++]);
    }
    if (i != s.size())
        return false;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unchanged; tell overflow from underflow
        // by the exponent: a huge one overflows.
        const size_t e = text.find('e');
        int exp10 = 0;
        if (e != std::string::npos) {
            const char* b = text.data() + e + 1;
            if (*b == '+')
                ++b;
            if (std::from_chars(b, text.data() + text.size(), exp10).ec == std::errc::result_out_of_range)
                exp10 = (*b == '-') ? -100000 : 100000;
        }
        const size_t point = text.find('.');
        const size_t start = text[0] == '-' ? 1 : 0;
        const long long intDigits =
            static_cast<long long>((point == std::string::npos ? std::min(e, text.size()) : point) - start);
        if (intDigits + exp10 > 0)
            return false;
        value = text[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return false;
    value = v;
    return true;
}

namespace {

// One section of a float pattern, split into its parts.
struct TPatternToken
{
    enum Kind { Literal, Digit, Point, Exponent } kind;
    UnicodeString text; // Literal: the text; Digit: "0" or "#"; Exponent: "E" or "e"
    bool forceSign = false;
    int minDigits = 0;
};

struct TPatternSection
{
    std::vector<TPatternToken> tokens;
    bool grouping = false;
    bool hasExponent = false;
    int intPlaces = 0;  // digit places before the point
    int intZeros = 0;   // places from the first "0" before the point to the point
    int fracPlaces = 0; // digit places after the point
    int fracZeros = 0;  // places after the point up to the last "0"
};

std::vector<std::u16string_view> SplitSections(std::u16string_view pattern)
{
    std::vector<std::u16string_view> sections;
    size_t start = 0;
    char16_t quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'\'' || c == u'"')
            quote = c;
        else if (c == u';') {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

TPatternSection ParseSection(std::u16string_view p)
{
    TPatternSection sec;
    bool afterPoint = false;
    auto literal = [&](UnicodeString text) {
        if (!sec.tokens.empty() && sec.tokens.back().kind == TPatternToken::Literal)
            sec.tokens.back().text += text;
        else
            sec.tokens.push_back({TPatternToken::Literal, std::move(text)});
    };
    for (size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        if (c == u'\'' || c == u'"') {
            const size_t end = p.find(c, i + 1);
            const size_t stop = end == std::u16string_view::npos ? p.size() : end;
            literal(UnicodeString(p.substr(i + 1, stop - i - 1)));
            i = stop;
        } else if ((c == u'0' || c == u'#') && !sec.hasExponent) {
            sec.tokens.push_back({TPatternToken::Digit, UnicodeString(1, c)});
            if (afterPoint) {
                ++sec.fracPlaces;
                if (c == u'0')
                    sec.fracZeros = sec.fracPlaces;
            } else {
                ++sec.intPlaces;
                if (c == u'0' || sec.intZeros > 0)
                    ++sec.intZeros;
            }
        } else if (c == u'.' && !afterPoint && !sec.hasExponent) {
            afterPoint = true;
            sec.tokens.push_back({TPatternToken::Point, u""});
        } else if (c == u',' && !sec.hasExponent)
            sec.grouping = true;
        else if ((c == u'E' || c == u'e') && !sec.hasExponent && i + 1 < p.size() &&
                 (p[i + 1] == u'+' || p[i + 1] == u'-')) {
            TPatternToken t{TPatternToken::Exponent, UnicodeString(1, c)};
            t.forceSign = p[i + 1] == u'+';
            i += 1;
            while (i + 1 < p.size() && p[i + 1] == u'0' && t.minDigits < 4)
                ++t.minDigits, ++i;
            sec.hasExponent = true;
            sec.tokens.push_back(std::move(t));
        } else
            literal(UnicodeString(1, c));
    }
    return sec;
}

UnicodeString ApplySection(const TPatternSection& sec, double magnitude, bool minus,
                           const TFormatSettings& fs)
{
    TDecimal d = Decompose(magnitude);
    int exponent = 0;
    if (sec.hasExponent) {
        const int lead = sec.intPlaces > 0 ? sec.intPlaces : 1;
        RoundDigits(d, lead + sec.fracPlaces);
        if (!d.Digits.empty()) {
            exponent = d.Exponent - lead;
            d.Exponent = lead;
        }
    } else
        RoundDigits(d, d.Exponent + sec.fracPlaces);
    std::string intPart, fracPart;
    SplitDigits(d, sec.fracPlaces, intPart, fracPart);
    if (static_cast<int>(intPart.size()) < sec.intZeros)
        intPart.insert(0, static_cast<size_t>(sec.intZeros) - intPart.size(), '0');
    // Optional places after the last "0" drop their trailing zeros.
    size_t fracLen = fracPart.size();
    while (fracLen > static_cast<size_t>(sec.fracZeros) && fracPart[fracLen - 1] == '0')
        --fracLen;
    fracPart.resize(fracLen);

    UnicodeString out = minus && (!d.Digits.empty()) ? u"-" : u"";
    // Integer digits go right to left into the places; the first place takes
    // any surplus; literals between places stay where they are.
    const int surplus = static_cast<int>(intPart.size()) - sec.intPlaces;
    int intPlace = 0, fracPlace = 0;
    size_t next = 0; // next integer digit to write
    auto emitInt = [&](size_t count) {
        for (size_t k = 0; k < count && next < intPart.size(); ++k, ++next) {
            out += static_cast<char16_t>(intPart[next]);
            const size_t left = intPart.size() - next - 1;
            if (sec.grouping && left && left % 3 == 0 && fs.ThousandSeparator)
                out += fs.ThousandSeparator;
        }
    };
    bool afterPoint = false;
    for (const TPatternToken& t : sec.tokens) {
        switch (t.kind) {
        case TPatternToken::Literal:
            out += t.text;
            break;
        case TPatternToken::Digit:
            if (!afterPoint) {
                const int place = intPlace++;
                if (place == 0 && surplus > 0)
                    emitInt(static_cast<size_t>(surplus) + 1);
                else if (place >= -surplus)
                    emitInt(1);
            } else if (fracPlace < static_cast<int>(fracPart.size()))
                out += static_cast<char16_t>(fracPart[static_cast<size_t>(fracPlace++)]);
            break;
        case TPatternToken::Point:
            afterPoint = true;
            if (sec.intPlaces == 0)
                emitInt(intPart.size());
            if (!fracPart.empty())
                out += fs.DecimalSeparator;
            break;
        case TPatternToken::Exponent:
            out += t.text + ExponentText(exponent, t.forceSign, t.minDigits);
            break;
        }
    }
    return out;
}

} // namespace

UnicodeString FormatFloatText(std::u16string_view pattern, double value)
{
    return FormatFloatFS(pattern, value, *DefaultFormatSettingsRef());
}

UnicodeString FormatFloatFS(std::u16string_view pattern, double value, const TFormatSettings& fs)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    std::vector<std::u16string_view> sections = SplitSections(pattern);
    const TPatternSection first = ParseSection(sections[0]);
    if (first.tokens.empty())
        return FloatToStrFS(value, fs);
    if (value < 0 && sections.size() > 1 && !sections[1].empty())
        return ApplySection(ParseSection(sections[1]), -value, false, fs);
    if (value == 0 && sections.size() > 2 && !sections[2].empty())
        return ApplySection(ParseSection(sections[2]), 0, false, fs);
    return ApplySection(first, std::fabs(value), value < 0, fs);
}
