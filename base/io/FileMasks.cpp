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

    const int32_t last = static_cast<int32_t>(elems.size()) - 1;
    const int32_t whole = Length(n) + 1;
    int32_t i = 0;
    int32_t pos = 1;
    for (;;) {
        if (i > last) {
            if (pos == whole)
                return true;
            if (pos > whole)
                return false;
            i = last;
            pos = elems[static_cast<size_t>(i)].MatchStart;
        } else if (MatchPatternElem(n, elems[static_cast<size_t>(i)], pos, noSlash)) {
            ++i;
        } else {
            if (i == 0)
                return false;
            --i;
            pos = elems[static_cast<size_t>(i)].MatchStart;
        }
    }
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
