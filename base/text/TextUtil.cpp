/*
 * Cuts, joins, searches, replaces and converts text held as UTF-16 or bytes. The split, join,
 * replace and hexadecimal work sits in templates over the character type, and thin exported
 * functions bind them to char16_t or char. Splitting first asks for a delimiter position, 0 when
 * there is none, and turns the 1-based answer into a 0-based index just before cutting. The prefix
 * and suffix cutters build on the matching tests. No state is kept between calls.
 */
#include "base/text/TextUtil.h"

#include "base/text/Format.h"
#include "base/text/LocaleUtil.h"

namespace {

template <class C> using SV = std::basic_string_view<C>;
template <class C> using Str = std::basic_string<C>;

// Finds the last match that begins at or before start. For "ab" in "abcab", last is 4: start -1
// searches back from index 3 and answers 4, while start 3 searches back from index 2 and answers
// 1.
template <class C> long long LastPosFromT(SV<C> sub, SV<C> s, long long start)
{
    long long n = static_cast<long long>(sub.size());
    long long last = static_cast<long long>(s.size()) - n + 1;
    // rfind would report a match for an empty sub, so that case is answered as not found here.
    if (n == 0 || last < 1)
        return 0;
    // A negative or too large start becomes the last place where sub still fits. A start of 0 is
    // not replaced and finds nothing.
    long long k = start;
    if (k < 0 || k > last)
        k = last;
    if (k < 1)
        return 0;
    size_t p = s.rfind(sub, static_cast<size_t>(k - 1));
    return p == SV<C>::npos ? 0 : static_cast<long long>(p) + 1;
}

template <class C> long long FindDelimiter(SV<C> delimiter, SV<C> s, bool fromEnd)
{
    return fromEnd ? LastPosFromT(delimiter, s, -1) : Pos(delimiter, s, 1);
}

// Takes the text before the delimiter out of s and drops the delimiter too. With ".", "a.b.c"
// gives head "a" and leaves "b.c"; with fromEnd it gives "a.b" and leaves "c". Without a match s
// stays as it was and head is emptied.
template <class C> bool SplitOffHeadT(SV<C> delimiter, Str<C>& head, Str<C>& s, bool fromEnd)
{
    long long p = FindDelimiter<C>(delimiter, s, fromEnd);
    if (p == 0) {
        head.clear();
        return false;
    }
    // The head must be copied before the erase, which destroys it in s.
    head = s.substr(0, static_cast<size_t>(p - 1));
    s.erase(0, static_cast<size_t>(p - 1) + delimiter.size());
    return true;
}

// The mirror of SplitOffHeadT: s keeps the part before the delimiter. "a.b.c" leaves "a" with tail
// "b.c", or with fromEnd "a.b" with tail "c".
template <class C> bool SplitOffTailT(SV<C> delimiter, Str<C>& s, Str<C>& tail, bool fromEnd)
{
    long long p = FindDelimiter<C>(delimiter, s, fromEnd);
    if (p == 0) {
        tail.clear();
        return false;
    }
    tail = s.substr(static_cast<size_t>(p - 1) + delimiter.size());
    s.erase(static_cast<size_t>(p - 1));
    return true;
}

// Empty items are kept, so n delimiters give n + 1 items and JoinT with the same separator
// restores the text. The loop ends when Pos answers 0; an empty delimiter would not move start
// forward, so ending then depends on Pos.
template <class C> std::vector<Str<C>> SplitStringT(SV<C> s, SV<C> delimiter)
{
    std::vector<Str<C>> out;
    long long start = 1;
    for (;;) {
        long long p = Pos(delimiter, s, start);
        if (p == 0) {
            // After a trailing delimiter start - 1 equals s.size(), which substr accepts: "a,"
            // ends with start 3 and adds an empty last item. A larger index would throw.
            out.emplace_back(s.substr(std::min(static_cast<size_t>(start - 1), s.size())));
            return out;
        }
        out.emplace_back(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(p - start)));
        start = p + static_cast<long long>(delimiter.size());
    }
}

template <class C> Str<C> JoinT(const std::vector<Str<C>>& items, SV<C> separator)
{
    Str<C> out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += separator;
        out += items[i];
    }
    return out;
}

// The separator appears only between two non-empty parts; with one part empty the other is
// returned alone. ComposeUrl relies on this to leave out "@", ":" and "://" beside missing parts.
template <class C> Str<C> ConcatNonEmptyT(SV<C> a, SV<C> b, SV<C> separator)
{
    if (!a.empty() && !b.empty()) {
        Str<C> r(a);
        r += separator;
        r += b;
        return r;
    }
    return Str<C>(a.empty() ? b : a);
}

// Searches work but copies from src, so a match index in work must mean the same place in src.
// Both views advance together, by oldLen in src and by the length of pat in work. Inserted text is
// not searched again: "aaa" with "aa" replaced by "b" gives "ba". An empty pat would match forever
// without advancing, so callers must exclude it.
template <class C> Str<C> ReplaceT(SV<C> src, SV<C> work, SV<C> pat, size_t oldLen, SV<C> newText)
{
    Str<C> out;
    while (!work.empty()) {
        size_t p = work.find(pat);
        if (p == SV<C>::npos)
            break;
        out += src.substr(0, p);
        out += newText;
        // remove_prefix beyond the end of a view is undefined, hence the limits.
        src.remove_prefix(std::min(src.size(), p + oldLen));
        work.remove_prefix(std::min(work.size(), p + pat.size()));
    }
    out += src;
    return out;
}

// An odd last digit is ignored: "1F2" writes the one byte 0x1F. Bytes past the returned count are
// left untouched, so the caller must look at the count to detect short or bad text.
template <class C> size_t HexToBinT(SV<C> text, uint8_t* buffer, size_t count)
{
    size_t written = 0;
    size_t i = 0;
    while (written < count && i + 1 < text.size()) {
        int hi = HexDigitValue(text[i]);
        int lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        buffer[written++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return written;
}

UnicodeString TrimIf(std::u16string_view s, bool trim)
{
    return trim ? Trim(s) : UnicodeString(s);
}

} // namespace

bool SplitOffHead(std::u16string_view d, UnicodeString& head, UnicodeString& s, bool fromEnd)
{
    return SplitOffHeadT<char16_t>(d, head, s, fromEnd);
}
bool SplitOffHeadRaw(std::string_view d, RawByteString& head, RawByteString& s, bool fromEnd)
{
    return SplitOffHeadT<char>(d, head, s, fromEnd);
}
bool SplitOffTail(std::u16string_view d, UnicodeString& s, UnicodeString& tail, bool fromEnd)
{
    return SplitOffTailT<char16_t>(d, s, tail, fromEnd);
}
bool SplitOffTailRaw(std::string_view d, RawByteString& s, RawByteString& tail, bool fromEnd)
{
    return SplitOffTailT<char>(d, s, tail, fromEnd);
}

// Unlike SplitOffHead, a missing delimiter puts the whole text in left. s must not view the string
// passed as left, because left is assigned before right is read from s.
bool SplitAtDelimiter(std::u16string_view s, std::u16string_view delimiter, UnicodeString& left,
                      UnicodeString& right, bool fromEnd)
{
    long long p = FindDelimiter<char16_t>(delimiter, s, fromEnd);
    if (p == 0) {
        left = UnicodeString(s);
        right.clear();
        return false;
    }
    left = UnicodeString(s.substr(0, static_cast<size_t>(p - 1)));
    right = UnicodeString(s.substr(static_cast<size_t>(p - 1) + delimiter.size()));
    return true;
}

void SplitPair(std::u16string_view s, std::u16string_view delimiter, UnicodeString& left,
               UnicodeString& right)
{
    SplitAtDelimiter(s, delimiter, left, right, false);
}

TUnicodeStringDynArray SplitString(std::u16string_view s, std::u16string_view d)
{
    return SplitStringT(s, d);
}
TRawByteStringDynArray SplitStringRaw(std::string_view s, std::string_view d)
{
    return SplitStringT(s, d);
}
UnicodeString JoinStrings(const TUnicodeStringDynArray& items, std::u16string_view sep)
{
    return JoinT(items, sep);
}
RawByteString JoinStringsRaw(const TRawByteStringDynArray& items, std::string_view sep)
{
    return JoinT(items, sep);
}
UnicodeString ConcatNonEmpty(std::u16string_view a, std::u16string_view b, std::u16string_view sep)
{
    return ConcatNonEmptyT(a, b, sep);
}
RawByteString ConcatNonEmptyRaw(std::string_view a, std::string_view b, std::string_view sep)
{
    return ConcatNonEmptyT(a, b, sep);
}

long long PosFrom(std::u16string_view sub, std::u16string_view s, long long o)
{
    return Pos(sub, s, o);
}
long long PosFromRaw(std::string_view sub, std::string_view s, long long o)
{
    return Pos(sub, s, o);
}
long long LastPosFrom(std::u16string_view sub, std::u16string_view s, long long st)
{
    return LastPosFromT(sub, s, st);
}
long long LastPosFromRaw(std::string_view sub, std::string_view s, long long st)
{
    return LastPosFromT(sub, s, st);
}

// The compared pieces have equal length in UTF-16 units, also when case is ignored.
bool StrStartsWith(std::u16string_view prefix, std::u16string_view s, bool caseSensitive)
{
    if (prefix.size() > s.size())
        return false;
    auto head = s.substr(0, prefix.size());
    return caseSensitive ? head == prefix : UnicodeCompareText(head, prefix) == 0;
}
bool StrStartsWithRaw(std::string_view prefix, std::string_view s)
{
    // No length test is needed: substr stops at the end of s, and a shorter piece cannot equal the
    // prefix.
    return s.substr(0, prefix.size()) == prefix;
}

bool StrEndsWith(std::u16string_view suffix, std::u16string_view s, bool caseSensitive)
{
    if (suffix.size() > s.size())
        return false;
    auto tail = s.substr(s.size() - suffix.size());
    return caseSensitive ? tail == suffix : UnicodeCompareText(tail, suffix) == 0;
}
bool StrEndsWithRaw(std::string_view suffix, std::string_view s)
{
    // The size test must come first, or the unsigned subtraction would wrap and substr would
    // throw.
    return suffix.size() <= s.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Trimming touches only what remains after the cut, so a blank before the prefix still prevents a
// match.
bool TryCutPrefix(std::u16string_view prefix, std::u16string_view s, UnicodeString& rest, bool caseSensitive,
                  bool trim)
{
    if (!StrStartsWith(prefix, s, caseSensitive)) {
        rest.clear();
        return false;
    }
    rest = TrimIf(s.substr(prefix.size()), trim);
    return true;
}

bool CutPrefix(std::u16string_view prefix, UnicodeString& s, bool caseSensitive, bool trim)
{
    // Cutting into a separate string keeps s unchanged on failure, since TryCutPrefix empties its
    // output then.
    UnicodeString rest;
    if (!TryCutPrefix(prefix, s, rest, caseSensitive, trim))
        return false;
    s = std::move(rest);
    return true;
}

bool TryCutSuffix(std::u16string_view suffix, std::u16string_view s, UnicodeString& rest, bool caseSensitive,
                  bool trim)
{
    if (!StrEndsWith(suffix, s, caseSensitive)) {
        rest.clear();
        return false;
    }
    rest = TrimIf(s.substr(0, s.size() - suffix.size()), trim);
    return true;
}

bool CutSuffix(std::u16string_view suffix, UnicodeString& s, bool caseSensitive, bool trim)
{
    UnicodeString rest;
    if (!TryCutSuffix(suffix, s, rest, caseSensitive, trim))
        return false;
    s = std::move(rest);
    return true;
}

UnicodeString StrReplaceAll(std::u16string_view s, std::u16string_view oldText, std::u16string_view newText,
                            bool ignoreCase)
{
    if (oldText.empty())
        return UnicodeString(s);
    if (!ignoreCase)
        return ReplaceT<char16_t>(s, s, oldText, oldText.size(), newText);
    // Only the search uses the upper-case copies; the result is built from s, so text outside the
    // matches keeps its case. "Foo Bar" with "foo" replaced by "x" gives "x Bar".
    UnicodeString work = UnicodeUpperCase(s);
    UnicodeString pat = UnicodeUpperCase(oldText);
    return ReplaceT<char16_t>(s, work, pat, oldText.size(), newText);
}

RawByteString StrReplaceAllRaw(std::string_view s, std::string_view oldText, std::string_view newText)
{
    if (oldText.empty())
        return RawByteString(s);
    return ReplaceT<char>(s, s, oldText, oldText.size(), newText);
}

namespace {
// Characters outside the ASCII letters pass unchanged, so the bytes of multi-byte UTF-8 characters
// survive.
template <class C> Str<C> AsciiCase(SV<C> s, bool upper)
{
    Str<C> r(s);
    for (C& c : r) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<C>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<C>(c - 'A' + 'a');
    }
    return r;
}
} // namespace

UnicodeString AsciiUpperCase(std::u16string_view s)
{
    return AsciiCase(s, true);
}
RawByteString AsciiUpperCaseRaw(std::string_view s)
{
    return AsciiCase(s, true);
}
UnicodeString AsciiLowerCase(std::u16string_view s)
{
    return AsciiCase(s, false);
}
RawByteString AsciiLowerCaseRaw(std::string_view s)
{
    return AsciiCase(s, false);
}

// Compares with the last character already written, so a run of any length becomes one blank. A
// leading or trailing run also leaves one, and tabs are kept.
UnicodeString CollapseSpaces(std::u16string_view s)
{
    UnicodeString r;
    r.reserve(s.size());
    for (char16_t c : s)
        if (!(c == u' ' && !r.empty() && r.back() == u' '))
            r.push_back(c);
    return r;
}

void TruncateAtNul(RawByteString& s)
{
    size_t p = s.find('\0');
    if (p != RawByteString::npos)
        s.resize(p);
}

// A buffer without a 0 is kept whole. All size bytes are copied before the cut, so all must be
// readable.
RawByteString TruncateBufferAtNul(const char* buffer, size_t size)
{
    RawByteString s(buffer, size);
    TruncateAtNul(s);
    return s;
}

size_t HexToBinW(std::u16string_view text, uint8_t* buffer, size_t count)
{
    return HexToBinT(text, buffer, count);
}
size_t HexToBinRaw(std::string_view text, uint8_t* buffer, size_t count)
{
    return HexToBinT(text, buffer, count);
}

// High half first, two digits per byte: 0x4F becomes "4F". HexToBinW reads this form back.
UnicodeString BinToHexW(const uint8_t* bytes, size_t count)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    UnicodeString s(count * 2, u'0');
    for (size_t i = 0; i < count; ++i) {
        s[2 * i] = kDigits[bytes[i] >> 4];
        s[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return s;
}

TCharSet MakeCharSet(std::string_view chars)
{
    TCharSet set;
    for (char c : chars)
        set.set(static_cast<uint8_t>(c));
    return set;
}
bool BitInSet(uint8_t value, const TCharSet& set)
{
    return set.test(value);
}
bool WideCharInSet(char16_t ch, const TCharSet& set)
{
    // test throws for an index of 256 or more, so the range check has to stand first.
    return ch < 256 && set.test(ch);
}

RawByteString PointerToHex(const void* p)
{
    return Format("%p", {p});
}

void AddToStrArray(const UnicodeString& s, TUnicodeStringDynArray& arr)
{
    arr.push_back(s);
}
void AddToRawStrArray(const RawByteString& s, TRawByteStringDynArray& arr)
{
    arr.push_back(s);
}
// Replaces the earlier contents, where the two Add routines append.
void SetRawStrArray(TRawByteStringDynArray& arr, std::initializer_list<RawByteString> values)
{
    arr.assign(values.begin(), values.end());
}
