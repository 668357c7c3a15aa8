#include "base/io/FileMasks.h"

#include "base/io/PathUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/TextUtil.h"

#include <algorithm>
#include <vector>

namespace {

bool IsWildcard(char16_t c)
{
    return c == u'*' || c == u'?';
}
bool IsSlash(char16_t c)
{
    return c == u'/' || c == u'\\';
}
bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int32_t Length(std::u16string_view s)
{
    return static_cast<int32_t>(s.size());
}

// 1-based character access; 0 outside the text.
char16_t CharAt(std::u16string_view s, int32_t pos)
{
    return pos >= 1 && pos <= Length(s) ? s[static_cast<size_t>(pos - 1)] : 0;
}

// Whether the elements, in order, cover the whole name. Instead of walking
// back and forth, one pass per element carries the set of positions where
// the next element may start: an element that starts at P may end its
// literal at E when the literal occurs at E, Min <= E - P <= Max, and (with
// noSlash, unless it began with "**") no slash lies in P..E-1. Each pass
// costs name length times (literal length + 1), so the whole match is linear
// in name length times mask length and finds a match whenever one exists.
bool MatchElements(const std::vector<TPatternElem>& elems, std::u16string_view name, bool noSlash)
{
    const int32_t whole = Length(name) + 1; // the position after the name
    // lastSlash[x]: the last position <= x holding "/" or "\" (0 for none).
    std::vector<int32_t> lastSlash(static_cast<size_t>(whole) + 1, 0);
    for (int32_t x = 1; x < whole; ++x)
        lastSlash[static_cast<size_t>(x)] =
            IsSlash(name[static_cast<size_t>(x - 1)]) ? x : lastSlash[static_cast<size_t>(x - 1)];
    // starts[p]: the element may start at p (1..whole); count[p]: how many
    // start positions lie below p, for range questions in one step.
    std::vector<char> starts(static_cast<size_t>(whole) + 1, 0);
    std::vector<int32_t> count(static_cast<size_t>(whole) + 2, 0);
    std::vector<char> next(starts.size(), 0);
    starts[1] = 1;
    for (const TPatternElem& elem : elems) {
        for (int32_t p = 1; p <= whole; ++p)
            count[static_cast<size_t>(p) + 1] =
                count[static_cast<size_t>(p)] + starts[static_cast<size_t>(p)];
        std::fill(next.begin(), next.end(), 0);
        const int32_t literalLength = Length(elem.Literal);
        bool any = false;
        for (int32_t e = 1; e + literalLength <= whole; ++e) {
            if (name.substr(static_cast<size_t>(e - 1), static_cast<size_t>(literalLength)) != elem.Literal)
                continue;
            long long low = static_cast<long long>(e) - elem.MaxChars;
            long long high = static_cast<long long>(e) - elem.MinChars;
            if (noSlash && !elem.AnyDepth)
                low = std::max<long long>(low, lastSlash[static_cast<size_t>(e - 1)] + 1);
            low = std::max<long long>(low, 1);
            if (low > high)
                continue;
            if (count[static_cast<size_t>(high) + 1] - count[static_cast<size_t>(low)] > 0) {
                next[static_cast<size_t>(e + literalLength)] = 1;
                any = true;
            }
        }
        if (!any)
            return false;
        starts.swap(next);
    }
    return starts[static_cast<size_t>(whole)] != 0;
}

} // namespace

void ParsePatternElem(TPatternElem& elem, std::u16string_view mask, int32_t& pos)
{
    elem = TPatternElem();
    if (CharAt(mask, pos) == u'*' && CharAt(mask, pos + 1) == u'*') {
        elem.AnyDepth = true;
        ++pos;
    }
    for (char16_t c = CharAt(mask, pos); IsWildcard(c); c = CharAt(mask, ++pos)) {
        if (c == u'*') {
            elem.MaxChars = kAnyChars;
        } else {
            ++elem.MinChars;
            if (elem.MaxChars != kAnyChars)
                ++elem.MaxChars;
        }
    }
    const int32_t start = pos;
    while (pos <= Length(mask) && !IsWildcard(CharAt(mask, pos)))
        ++pos;
    elem.Literal =
        UnicodeString(mask.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start)));
}

bool MatchPatternElem(std::u16string_view name, TPatternElem& elem, int32_t& pos, bool noSlash)
{
    if (elem.MatchStart == pos) {
        ++elem.Skip;
    } else {
        elem.MatchStart = pos;
        elem.Skip = elem.MinChars;
    }
    // 64-bit arithmetic: Pos + Skip may pass the end of the name.
    const long long from = static_cast<long long>(pos) + elem.Skip;
    const long long end = elem.Literal.empty() ? from : PosFrom(elem.Literal, name, from);
    if (end < 1 || end - elem.MatchStart > elem.MaxChars)
        return false;
    if (noSlash && !elem.AnyDepth) {
        for (long long i = pos; i < end; ++i)
            if (IsSlash(CharAt(name, static_cast<int32_t>(i))))
                return false;
    }
    const long long after = end + Length(elem.Literal);
    elem.MatchLength = static_cast<int32_t>(after - elem.MatchStart);
    pos = static_cast<int32_t>(after);
    return true;
}

bool MatchesFileMask(std::u16string_view mask, std::u16string_view name, bool noSlash, bool caseSensitive)
{
    // A lone "*" takes every name, whose slashes only noSlash refuses: the
    // answer of the matching below without its copies.
    if (mask == u"*")
        return !noSlash || std::none_of(name.begin(), name.end(), IsSlash);
    UnicodeString m(mask);
    UnicodeString n(name);
    if (!caseSensitive) {
        m = UnicodeLowerCase(m);
        n = UnicodeLowerCase(n);
    }
    const long long dot = LastDelimiter(u"./", n);
    if (dot == 0 || n[static_cast<size_t>(dot - 1)] != u'.')
        n += u'.';

    std::vector<TPatternElem> elems;
    for (int32_t pos = 1; pos <= Length(m);) {
        elems.emplace_back();
        ParsePatternElem(elems.back(), m, pos);
    }
    if (elems.empty())
        return false;
    return MatchElements(elems, n, noSlash);
}

bool NextNaturalRun(std::u16string_view s, int32_t start, bool& isDigits, int32_t& next, UnicodeString& run)
{
    if (start < 1 || start > Length(s))
        return false;
    isDigits = IsDigit(CharAt(s, start));
    next = start;
    while (next <= Length(s) && IsDigit(CharAt(s, next)) == isDigits)
        ++next;
    run = UnicodeString(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(next - start)));
    return true;
}

UnicodeString PadLeftWithZeros(std::u16string_view s, int32_t width)
{
    if (Length(s) >= width)
        return UnicodeString(s);
    return UnicodeString(static_cast<size_t>(width - Length(s)), u'0') + UnicodeString(s);
}

int CompareNatural(std::u16string_view a, std::u16string_view b)
{
    int32_t posA = 1;
    int32_t posB = 1;
    for (;;) {
        bool digitsA = false, digitsB = false;
        int32_t nextA = posA, nextB = posB;
        UnicodeString runA, runB;
        const bool hasA = NextNaturalRun(a, posA, digitsA, nextA, runA);
        const bool hasB = NextNaturalRun(b, posB, digitsB, nextB, runB);
        if (!hasA && !hasB)
            return 0;
        if (hasA && hasB && digitsA && digitsB) {
            const int32_t width = std::max(Length(runA), Length(runB));
            const int c = UnicodeCompareStr(PadLeftWithZeros(runA, width), PadLeftWithZeros(runB, width));
            if (c != 0)
                return c;
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
        }
        const int c = UnicodeCompareStr(runA, runB);
        if (c != 0)
            return c;
        posA = nextA;
        posB = nextB;
    }
}
