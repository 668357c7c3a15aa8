/*
 * Builds text from a format string and a list of typed arguments, and holds the trimming,
 * substring and search helpers for strings of bytes and of UTF-16 units. The formatter works in
 * UTF-8: text arguments are converted when they are constructed, and the UTF-16 overload converts
 * its format, calls the byte overload and converts the result back. That overload makes one pass,
 * reading each item, taking its argument, rendering it and then padding it to the width. A scan
 * record carries the read position and next argument through these steps, so their order matters.
 * A bad format or a missing argument ends the pass with EConvertError.
 */
#include "base/text/Format.h"

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"

#include <charconv>
#include <cstdint>

// A null pointer is taken as empty text.
TFormatArg::TFormatArg(const char16_t* s) : kind_(Kind::Text), s_(StrToUtf8(s ? s : u"")) {}
TFormatArg::TFormatArg(const UnicodeString& s) : kind_(Kind::Text), s_(StrToUtf8(s)) {}

namespace {

// Being noreturn, it lets FormatArgument end in a call to it without returning a value.
[[noreturn]] void InvalidFormat(std::string_view fmt)
{
    throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}
[[noreturn]] void MissingArgument(std::string_view fmt)
{
    throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

std::string ToDecimal(unsigned long long v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string ToHex(unsigned long long v, int minDigits)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    // The size is compared as a signed int so that a minDigits of -1 (no precision given) pads
    // nothing; 255 with 4 digits gives "00FF".
    if (static_cast<int>(s.size()) < minDigits)
        s.insert(0, minDigits - s.size(), '0');
    return s;
}

// Takes digits without a sign, so the zeros land between the sign and the number. A prec of -1 or
// 0 leaves the digits alone.
std::string PadDigits(std::string digits, int prec)
{
    if (prec > 0 && static_cast<int>(digits.size()) < prec)
        digits.insert(0, prec - digits.size(), '0');
    return digits;
}

// Number of UTF-8 code points, so width and precision count characters.
size_t CountChars(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Cuts just before the first byte of character maxChars + 1, so a multi-byte UTF-8 character is
// kept whole or dropped whole.
std::string CutChars(const std::string& s, size_t maxChars)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == maxChars)
                return s.substr(0, i);
            ++n;
        }
    }
    return s;
}

std::string FormatFloat(double v, char type, int prec)
{
    char buf[512];
    std::to_chars_result r{};
    switch (type) {
    case 'f':
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec < 0 ? 2 : prec);
        break;
    case 'e':
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec < 0 ? 15 : prec);
        break;
    default:
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, prec < 0 ? 15 : prec);
        break;
    }
    if (r.ec != std::errc())
        return "INF";
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

// One format item, "%[index:][-][width][.precision]type", as read.
struct TFormatItem
{
    bool Left = false;
    int Width = 0;
    int Precision = -1; // -1: none given
    char Type = 0;      // in lower case
};

// A pass over a format string: the read position and the next argument.
struct TFormatScan
{
    // Fmt and Args refer to the caller's data and are valid only while that Format call runs.
    std::string_view Fmt;
    const TFormatArg* Args;
    size_t ArgCount;
    size_t NextArg = 0;
    size_t Pos = 0;

    const TFormatArg& TakeArgument()
    {
        // An index item can set NextArg to anything, so the bound is checked here, at the point of
        // use; a negative index becomes a huge size_t and fails too.
        if (NextArg >= ArgCount)
            MissingArgument(Fmt);
        return Args[NextArg++];
    }
};

// Reads a decimal number or "*" (the next argument, an integer); false when
// neither stands at the position.
bool ReadFormatNumber(TFormatScan& scan, int& value)
{
    const std::string_view fmt = scan.Fmt;
    size_t& i = scan.Pos;
    // "*" uses up an argument ahead of the item's own value: "%*.*f" takes the width, then the
    // precision, then the number.
    if (i < fmt.size() && fmt[i] == '*') {
        const TFormatArg& a = scan.TakeArgument();
        if (a.GetKind() != TFormatArg::Kind::Int)
            InvalidFormat(fmt);
        value = static_cast<int>(a.AsInt());
        ++i;
        return true;
    }
    bool any = false;
    // The value is set to 0 even when no digit follows, so "%.f" has precision 0 rather than the
    // -1 that means none given.
    value = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        value = value * 10 + (fmt[i] - '0');
        // Checked after each digit, which stops a long run of digits before the int can overflow.
        if (value > 100000)
            InvalidFormat(fmt);
        ++i;
        any = true;
    }
    return any;
}

// Reads the item that starts after a '%' (not "%%"); an index ("3:") moves
// the next argument there.
TFormatItem ReadFormatItem(TFormatScan& scan)
{
    const std::string_view fmt = scan.Fmt;
    size_t& i = scan.Pos;
    TFormatItem item;
    int number = 0;
    // A leading number may be an index or a width, and only a following ":" tells which. In
    // "%1:-8.3f" the 1 selects the second argument, as indexes start at 0, then come left
    // alignment, width 8 and precision 3. Later items go on from the argument after that one.
    bool haveNumber = ReadFormatNumber(scan, number);
    if (haveNumber && i < fmt.size() && fmt[i] == ':') {
        scan.NextArg = static_cast<size_t>(number);
        ++i;
        haveNumber = false;
    }
    if (i < fmt.size() && fmt[i] == '-') {
        item.Left = true;
        ++i;
    }
    if (haveNumber)
        item.Width = number;
    else
        ReadFormatNumber(scan, item.Width);
    if (i < fmt.size() && fmt[i] == '.') {
        ++i;
        ReadFormatNumber(scan, item.Precision);
    }
    if (i >= fmt.size())
        InvalidFormat(fmt);
    item.Type = static_cast<char>(fmt[i] | 0x20); // ASCII letters to lower case
    ++i;
    return item;
}

// The text of one argument as the item's type and precision ask, before any
// padding to the width.
std::string FormatArgument(const TFormatArg& a, const TFormatItem& item, std::string_view fmt)
{
    using K = TFormatArg::Kind;
    const int prec = item.Precision;
    switch (item.Type) {
    case 'd':
        if (a.GetKind() == K::Int) {
            if (a.AsInt() >= 0)
                return PadDigits(ToDecimal(static_cast<unsigned long long>(a.AsInt())), prec);
            // The sign is written first and the digits appended: GCC 12 at -O3
            // reports a false overlap for "-" + a temporary string.
            std::string text(1, '-');
            // The magnitude is computed in unsigned arithmetic because the lowest 64-bit value has
            // no positive signed counterpart. -5 with precision 3 gives "-005".
            text += PadDigits(ToDecimal(0ULL - static_cast<unsigned long long>(a.AsInt())), prec);
            return text;
        }
        if (a.GetKind() == K::UInt)
            return PadDigits(ToDecimal(a.AsUInt()), prec);
        break;
    case 'u':
        // A negative value shows its two's complement at the argument's own width: -1 gives
        // 4294967295 from 32 bits and 18446744073709551615 from 64.
        if (a.GetKind() == K::Int)
            return PadDigits(ToDecimal(a.Bits() == 32 ? static_cast<uint32_t>(a.AsInt())
                                                      : static_cast<unsigned long long>(a.AsInt())),
                             prec);
        if (a.GetKind() == K::UInt)
            return PadDigits(ToDecimal(a.AsUInt()), prec);
        break;
    case 'x':
        if (a.GetKind() == K::Int)
            return ToHex(a.Bits() == 32 ? static_cast<uint32_t>(a.AsInt())
                                        : static_cast<unsigned long long>(a.AsInt()),
                         prec);
        if (a.GetKind() == K::UInt)
            return ToHex(a.AsUInt(), prec);
        break;
    case 's':
        if (a.GetKind() == K::Text)
            return prec >= 0 ? CutChars(a.AsText(), static_cast<size_t>(prec)) : a.AsText();
        break;
    case 'p':
        // Pointers have 16 digits whatever precision the item asks for.
        if (a.GetKind() == K::Pointer)
            return ToHex(reinterpret_cast<uintptr_t>(a.AsPointer()), 16);
        break;
    case 'f':
    case 'e':
    case 'g':
        if (a.GetKind() == K::Float)
            return FormatFloat(a.AsFloat(), item.Type, prec);
        break;
    default:
        break;
    }
    // Reached by unknown type letters and by arguments of the wrong kind. Kinds are not converted,
    // so an integer given to "%f" is an error.
    InvalidFormat(fmt);
}

} // namespace

std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> args)
{
    std::string out;
    TFormatScan scan{fmt, args.begin(), args.size()};
    while (scan.Pos < fmt.size()) {
        const char c = fmt[scan.Pos++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (scan.Pos >= fmt.size())
            InvalidFormat(fmt);
        if (fmt[scan.Pos] == '%') {
            out += '%';
            ++scan.Pos;
            continue;
        }
        // The item must be read before its argument is taken, since an index or a "*" in it moves
        // NextArg.
        const TFormatItem item = ReadFormatItem(scan);
        std::string piece = FormatArgument(scan.TakeArgument(), item, fmt);
        // Width counts characters, not bytes: a two-byte "é" at width 3 gets two blanks. A width
        // of 0 or below adds none, and longer text is not cut.
        const size_t chars = CountChars(piece);
        if (item.Width > 0 && chars < static_cast<size_t>(item.Width)) {
            std::string pad(static_cast<size_t>(item.Width) - chars, ' ');
            piece = item.Left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

UnicodeString Format(std::u16string_view fmt, std::initializer_list<TFormatArg> args)
{
    return Utf8ToStr(Format(StrToUtf8(fmt), args));
}

namespace {
// Strips blanks and all control characters up to code 32. Bytes of 128 and above stay even where
// char is signed, as the cast turns them into large numbers. The two ends never cross, so text of
// blanks alone gives an empty string.
template <class C> std::basic_string<C> TrimImpl(std::basic_string_view<C> s, bool head, bool tail)
{
    size_t b = 0, e = s.size();
    if (head)
        while (b < e && static_cast<uint32_t>(s[b]) <= 32)
            ++b;
    if (tail)
        while (e > b && static_cast<uint32_t>(s[e - 1]) <= 32)
            --e;
    return std::basic_string<C>(s.substr(b, e - b));
}

template <class C>
std::basic_string<C> CopyImpl(std::basic_string_view<C> s, long long index, long long count)
{
    // Positions start at 1. An index below 1 is raised without shortening count, so index -2 and
    // count 3 on "abcdef" give "abc".
    if (index < 1)
        index = 1;
    long long len = static_cast<long long>(s.size());
    if (index > len || count <= 0)
        return {};
    // Comparing with what is left avoids adding index and count, which could overflow. On "abcde",
    // index 4 and count 10 give "de".
    if (count > len - index + 1)
        count = len - index + 1;
    return std::basic_string<C>(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

template <class C>
long long PosImpl(std::basic_string_view<C> sub, std::basic_string_view<C> s, long long offset)
{
    // An empty sub answers 0, where find would report a match at once.
    if (sub.empty() || offset < 1 || offset > static_cast<long long>(s.size()))
        return 0;
    size_t p = s.find(sub, static_cast<size_t>(offset - 1));
    // The position counts from the start of s, not from offset: "b" in "abcb" from offset 3 gives
    // 4.
    return p == std::basic_string_view<C>::npos ? 0 : static_cast<long long>(p) + 1;
}
} // namespace

UnicodeString Trim(std::u16string_view s)
{
    return TrimImpl(s, true, true);
}
UnicodeString TrimLeft(std::u16string_view s)
{
    return TrimImpl(s, true, false);
}
UnicodeString TrimRight(std::u16string_view s)
{
    return TrimImpl(s, false, true);
}
RawByteString Trim(std::string_view s)
{
    return TrimImpl(s, true, true);
}
RawByteString TrimLeft(std::string_view s)
{
    return TrimImpl(s, true, false);
}
RawByteString TrimRight(std::string_view s)
{
    return TrimImpl(s, false, true);
}

UnicodeString Copy(std::u16string_view s, long long index, long long count)
{
    return CopyImpl(s, index, count);
}
// Index and count are in bytes here, not in UTF-8 characters as in CutChars.
RawByteString Copy(std::string_view s, long long index, long long count)
{
    return CopyImpl(s, index, count);
}

long long Pos(std::u16string_view sub, std::u16string_view s, long long offset)
{
    return PosImpl(sub, s, offset);
}
long long Pos(std::string_view sub, std::string_view s, long long offset)
{
    return PosImpl(sub, s, offset);
}
