#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/ShapedParagraph.h"

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"
#include "ui/gfx/text/BidiUnits.h"

#include <algorithm>

namespace {

// What an unusable font or a failed shaping measures.
constexpr int32_t kUnmeasuredWidth = 1000;

bool IsSeparator(char16_t c)
{
    return c == u' ' || c == u'\r' || c == u'\n';
}

// Segments longer than this are measured by growing prefixes first.
constexpr size_t kMinPrefix = 32;
// A right-to-left run whose prefixes of this many first prefixes' length
// hold no word end is measured whole.
constexpr size_t kWordlessPrefixes = 8;

// The character unit at a 1-based index.
char16_t At(const UnicodeString& text, int32_t index)
{
    return text[size_t(index - 1)];
}

// Whether the line from first to before end ends inside a word: the
// characters on both sides of its end are word characters. A line keeps
// the spaces that fit after its last word, so its end may be the next
// word's first character. A line that holds nothing ends inside a word
// when that character is a word character.
bool EndsInsideAWord(const UnicodeString& text, int32_t first, int32_t end)
{
    if (end < 1 || end > int32_t(text.size()) || IsSeparator(At(text, end)))
        return false;
    return end <= first || !IsSeparator(At(text, PrevCharIndex(text, end)));
}

// One line from start to before stop, as TDrawingFont::FitLine, with
// measure(first, end, fit) answering MeasureWidth of the characters
// first .. end − 1; the units from start to before crFrom are known to
// hold no carriage return.
template <class Measure>
void FitLineWith(const UnicodeString& text, int32_t start, int32_t stop, int32_t crFrom, int32_t& nextStart,
                 int32_t& width, int32_t& lineEnd, Measure measure)
{
    width = 0;
    lineEnd = stop;
    nextStart = stop;
    for (int32_t k = crFrom; k < stop; ++k)
        if (At(text, k) == u'\r') {
            lineEnd = k;
            nextStart = k + 1;
            if (nextStart < stop && At(text, nextStart) == u'\n')
                ++nextStart;
            break;
        }
    if (lineEnd <= start)
        return;
    int32_t fit = 0;
    width = measure(start, lineEnd, fit);
    if (fit > 0 && fit <= lineEnd - start)
        nextStart = lineEnd = start + fit - 1;
}

// One word-wrapped line, as TDrawingFont::BreakWords, with
// fitLine(start, stop, nextStart, width, lineEnd) fitting as FitLine.
template <class Fit>
int32_t BreakWordsWith(const UnicodeString& text, int32_t maxWidth, int32_t& pos, int32_t stop,
                       int32_t& lineEnd, Fit fitLine)
{
    if (maxWidth <= 1) {
        lineEnd = stop;
        return maxWidth;
    }
    const int32_t s = pos;
    pos = stop;
    int32_t width;
    fitLine(s, stop, pos, width, lineEnd);
    while (pos < stop && At(text, pos) == u' ')
        ++pos;
    const int32_t i = PrevCharIndex(text, pos);
    if (i >= s && pos < stop && !IsSeparator(At(text, i)) && !IsSeparator(At(text, pos))) {
        // The cut fell inside a word: break before the word instead.
        const int32_t lowest = NextCharIndex(text, s);
        int32_t k = i;
        while (k >= lowest && !IsSeparator(At(text, k)))
            --k;
        if (k >= lowest) {
            int32_t f = PrevCharIndex(text, k);
            if (At(text, k) == u'\r') {
                if (f > s && At(text, f) == u'\n')
                    f = PrevCharIndex(text, f);
            } else if (At(text, k) == u' ') {
                while (f > s && At(text, f) == u' ')
                    f = PrevCharIndex(text, f);
            }
            fitLine(s, NextCharIndex(text, f), pos, width, lineEnd);
            pos = NextCharIndex(text, k);
        }
    }
    return width;
}

// The scripts the breaker tells apart; everything else is Other.
enum class TScriptClass : uint8_t {
    Neutral, // common to all scripts: digits, punctuation, spaces, symbols
    Latin,
    Cyrillic,
    Other,
};

TScriptClass ScriptClassOf(char16_t c)
{
    if (c < 0x80) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            return TScriptClass::Latin;
        return c < 0x20 || c == 0x7F ? TScriptClass::Other : TScriptClass::Neutral;
    }
    if (c < 0xC0) {
        if (c == 0xAA || c == 0xBA)
            return TScriptClass::Latin;
        return c < 0xA0 || c == 0xAD ? TScriptClass::Other : TScriptClass::Neutral;
    }
    if (c == 0xD7 || c == 0xF7)
        return TScriptClass::Neutral;
    if (c < 0x250)
        return TScriptClass::Latin;
    if (c >= 0x400 && c <= 0x52F)
        return c >= 0x483 && c <= 0x489 ? TScriptClass::Other : TScriptClass::Cyrillic; // marks
    // Dashes, quotes, ellipsis, primes, angle quotes and currency signs.
    if ((c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20CF))
        return TScriptClass::Neutral;
    return TScriptClass::Other;
}

// Whether a hard line is shaped the same from any of its words: only
// left-to-right letters of the classes above and the punctuation that
// goes with them (no marks, controls or bidi formatting characters).
bool BreaksFromOneShaping(std::u16string_view text)
{
    for (char16_t c : text)
        if (c >= kFirstRightToLeftUnit && ScriptClassOf(c) != TScriptClass::Neutral)
            return false;
    return true;
}

bool IsGreekLetter(char16_t c)
{
    return c == 0x0386 || (c >= 0x0388 && c <= 0x03E1 && c != 0x038B && c != 0x038D && c != 0x03A2) ||
           (c >= 0x03F0 && c <= 0x03FF && c != 0x03F6);
}

// A letter below kFirstRightToLeftUnit with a script of its own (Latin,
// Cyrillic, Greek): it runs left to right and gives the neutral characters
// about it their script.
bool IsPlainLetter(char16_t c)
{
    const TScriptClass script = ScriptClassOf(c);
    return script == TScriptClass::Latin || script == TScriptClass::Cyrillic || IsGreekLetter(c);
}

// A left-to-right letter that is shaped on its own whatever is about it:
// the plain letters, kana, CJK ideographs and Hangul syllables.
bool IsAnchorLetter(char16_t c)
{
    return IsPlainLetter(c) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// A paired bracket of the bidi algorithm other than ( ) [ ] { } (or a
// character near one).
bool MayBeOtherBracket(char16_t c)
{
    static constexpr std::pair<char16_t, char16_t> kRanges[] = {
        {0x0F3A, 0x0F3D}, {0x169B, 0x169C}, {0x2045, 0x2046}, {0x207D, 0x207E}, {0x208D, 0x208E},
        {0x2308, 0x232A}, {0x2768, 0x2775}, {0x27C5, 0x27C6}, {0x27E6, 0x27EF}, {0x2983, 0x2998},
        {0x29D8, 0x29DB}, {0x29FC, 0x29FD}, {0x2E22, 0x2E29}, {0x2E55, 0x2E5C}, {0x3008, 0x301B},
        {0xFE59, 0xFE5E}, {0xFF08, 0xFF09}, {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF63},
    };
    for (const auto& [low, high] : kRanges)
        if (c >= low && c <= high)
            return true;
    return false;
}

// A unit that decides how the neutral characters before it are shaped: a
// plain letter (their script), a character of another script (which may
// give them its own), and with crEnds a carriage return (the end of the
// hard line).
bool DecidesNeutrals(char16_t c, bool crEnds)
{
    if (c < kFirstRightToLeftUnit)
        return IsPlainLetter(c) || (crEnds && c == u'\r');
    return ScriptClassOf(c) != TScriptClass::Neutral;
}

// The first unit from from on (before end) that is not of the kind, read
// once for all the rests of a text when units remembers what was read.
template <class Kind>
const char16_t* ScanWhile(TPrefixScan::TUnits* units, const char16_t* from, const char16_t* end, bool crEnds,
                          Kind kind)
{
    const bool known =
        units && units->From && units->CrEnds == crEnds && from >= units->From && from <= units->To;
    const char16_t* p = known ? std::min(units->To, end) : from;
    while (p < end && kind(*p))
        ++p;
    if (units && !known)
        *units = {from, p, crEnds};
    else if (units)
        units->To = std::max(units->To, p);
    return p;
}

// A unit of a right-to-left paragraph's words: one that may run right to
// left, or a digit, space or punctuation that is neither strong nor a
// control.
bool IsRightToLeftRunUnit(char16_t c)
{
    if (c < 0x80)
        return c >= 0x20 && c != 0x7F && ScriptClassOf(c) == TScriptClass::Neutral;
    if (c < 0xC0)
        return c >= 0xA0 && c != 0xAA && c != 0xAD && c != 0xB5 && c != 0xBA;
    return c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x20A0 && c <= 0x20BF) || MayRunRightToLeft(c);
}

// A Hebrew or Arabic letter.
bool IsRightToLeftLetter(char16_t c)
{
    return (c >= 0x05D0 && c <= 0x05EA) || (c >= 0x0620 && c <= 0x063F) || (c >= 0x0641 && c <= 0x064A);
}

// An Arabic digit or a character that goes with Arabic numbers.
bool IsArabicNumberUnit(char16_t c)
{
    return (c >= 0x0600 && c <= 0x0605) || (c >= 0x0660 && c <= 0x066C) || c == 0x06DD ||
           (c >= 0x06F0 && c <= 0x06F9) || c == 0x0890 || c == 0x0891 || c == 0x08E2;
}

// A unit of the neutral characters that end a right-to-left segment after
// a right-to-left character that is no digit: they resolve to left to right
// (the paragraph's direction) and follow its right-to-left characters.
// Brackets are not among them (the segment may close one with them).
bool IsTrailingNeutral(char16_t c)
{
    return IsRightToLeftRunUnit(c) && !MayRunRightToLeft(c) && !(c >= u'0' && c <= u'9') && c != u'(' &&
           c != u')' && c != u'[' && c != u']' && c != u'{' && c != u'}' && !MayBeOtherBracket(c);
}

// The prefixes of a segment whose measuring is that of the whole segment.
// The segment's units are read only as far as the prefixes asked about, so
// that measuring a line's worth of a long text costs a line's worth
// whatever follows it; with crEnds the segment ends at its first carriage
// return, which is found only when a prefix reaches it. The paragraph runs
// left to right; a prefix serves when the cut falls before its last
// character and
// - its units are below kFirstRightToLeftUnit and one is a plain letter:
//   such characters resolve to left to right and come first whatever
//   follows them, and the letter gives the neutral characters before it
//   their script. Without a letter, the first unit after the prefix that
//   decides the neutral characters' script must be a plain letter (or the
//   segment's end);
// - or it holds other characters, no explicit bidi formatting, and after
//   the cut (but before its last character) a character that closes what
//   comes before it: a left-to-right letter of the kinds IsAnchorLetter
//   tells, which resolves to left to right and starts a shaping run of its
//   own, so the levels, runs and places of the characters before it are
//   those of the whole segment; or, when no unit before it may run right
//   to left, a space (every character before it then resolves to left to
//   right, and shaping does not reach across spaces). When right-to-left
//   characters come before the letter, a bracket before it that the prefix
//   leaves open but the segment may close must be followed by a letter,
//   which resolves it to left to right either way.
class TPrefixes
{
public:
    TPrefixes(std::u16string_view segment, bool crEnds, TPrefixScan* scan)
        : segment_(segment), crEnds_(crEnds), scan_(scan)
    {
    }

    // Reads the units of the prefix of length units (lengths asked grow)
    // and the one after it; False when the segment ends at a carriage
    // return among them.
    bool Read(size_t length)
    {
        for (; read_ <= length && read_ < segment_.size(); ++read_) {
            const char16_t c = segment_[read_];
            if (crEnds_ && c == u'\r')
                return false;
            if (read_ == length)
                break;
            if (c >= kFirstRightToLeftUnit)
                other_ = true;
            letter_ = letter_ || IsPlainLetter(c);
            control_ = control_ || IsBidiControl(c);
        }
        return true;
    }

    // The units read that hold no carriage return.
    size_t CarriageReturnFree() const { return read_; }
    // Whether no longer prefix can serve.
    bool Hopeless() const { return control_; }

    // Whether the prefix of length units, whose measuring fits the
    // characters before fit (1-based), serves.
    bool Serves(size_t length, int32_t fit)
    {
        if (!other_)
            return letter_ || LetterDecidesAfter(length);
        if (control_)
            return false;
        // The first character that does not fit, and the first unit that
        // may run right to left.
        const size_t cut = size_t(fit - 1);
        size_t rightToLeft = 0;
        while (rightToLeft < length && !MayRunRightToLeft(segment_[rightToLeft]))
            ++rightToLeft;
        for (size_t t = length - 1; t > cut + 1;) {
            --t;
            const char16_t c = segment_[t];
            if (IsAnchorLetter(c))
                return rightToLeft > t || BracketsClosedBefore(t, length);
            if (c == u' ' && rightToLeft > t)
                return true;
        }
        return false;
    }

private:
    // Whether the first unit after the prefix that decides the neutral
    // characters' script is a plain letter or the segment's end.
    bool LetterDecidesAfter(size_t length)
    {
        const char16_t* end = segment_.data() + segment_.size();
        const char16_t* p = ScanWhile(scan_ ? &scan_->Neutral : nullptr, segment_.data() + length, end,
                                      crEnds_, [&](char16_t c) { return !DecidesNeutrals(c, crEnds_); });
        return p == end || *p < kFirstRightToLeftUnit;
    }

    // Whether every ( [ { before t that the prefix leaves open is followed
    // (past spaces) by a plain letter, and no other bracket comes before t.
    bool BracketsClosedBefore(size_t t, size_t length) const
    {
        // Bracket pairs as the bidi algorithm finds them (rule BD16).
        constexpr size_t kDeepest = 63;
        std::vector<size_t> open;
        for (size_t k = 0; k < length; ++k) {
            const char16_t c = segment_[k];
            if (k < t && MayBeOtherBracket(c))
                return false;
            if (c == u'(' || c == u'[' || c == u'{') {
                if (open.size() >= kDeepest)
                    return false;
                open.push_back(k);
            } else if (c == u')' || c == u']' || c == u'}') {
                const char16_t opening = c == u')' ? u'(' : c == u']' ? u'[' : u'{';
                for (size_t i = open.size(); i-- > 0;)
                    if (segment_[open[i]] == opening) {
                        open.resize(i);
                        break;
                    }
            }
        }
        for (const size_t k : open) {
            if (k >= t)
                break;
            size_t after = k + 1;
            while (after < t && segment_[after] == u' ')
                ++after;
            if (!IsPlainLetter(segment_[after]))
                return false;
        }
        return true;
    }

    std::u16string_view segment_;
    const bool crEnds_;
    TPrefixScan* scan_;
    size_t read_ = 0;
    // Among the units read: one from kFirstRightToLeftUnit on, a plain
    // letter, an explicit bidi formatting character.
    bool other_ = false, letter_ = false, control_ = false;
};

// Pen positions are sums of 1/64 pixel steps: exact in a float below this.
constexpr float kExactPositions = 131072.0f;
// The longest stretch of a hard line shaped at once holds this many units
// over the line height: its positions stay exact while its characters are
// no wider than the line is high (a wider stretch is halved).
constexpr int32_t kLongestStretchByLineHeight = int32_t(kExactPositions);
// A stretch too wide for exact positions is halved down to this.
constexpr int32_t kShortestStretch = 16;

bool IsLatinOrCyrillicLetter(char16_t c)
{
    const TScriptClass script = ScriptClassOf(c);
    return script == TScriptClass::Latin || script == TScriptClass::Cyrillic;
}

// The first prefix of a long segment that measuring tries: twice the
// characters of average width that fit (about two lines), at least
// kMinPrefix.
size_t FirstPrefixUnits(const TRasterFontParams& params, int32_t maxWidth)
{
    return std::max(kMinPrefix, size_t(maxWidth) * 4 / std::max<size_t>(1, params.Size) + 8);
}

// A line from start fitted on its own text alone, as it is drawn: the
// longest prefix (up to a carriage return or stop) whose own width fits.
// Prefixes of about two lines' worth of units, doubled, bound it first; then
// its words are tried growing in number and halved between one that fits
// and one that does not, then the characters after the last word that
// fits. No prefix tried is much longer than the line, even in a long word,
// and a line is shaped a few times whatever follows it.
class TOwnLineFit
{
public:
    TOwnLineFit(TDrawingFont& font, const UnicodeString& text, int32_t start, int32_t stop, int32_t maxWidth)
        : font_(font), text_(text), start_(start), stop_(stop), scanned_(start), maxWidth_(maxWidth)
    {
    }

    // The index of the first unit that does not fit (start when none
    // does); width gets the width of the units before it.
    int32_t Cut(int32_t& width)
    {
        for (size_t units = FirstPrefixUnits(font_.Params(), maxWidth_);; units *= 2) {
            over_ = ScanTo(start_ + int32_t(std::min<size_t>(units, size_t(stop_ - start_))));
            if (!Fits(over_))
                break;
            if (over_ == hardEnd_)
                return Done(over_, width);
        }
        // The most words known to fit and the fewest known not to.
        size_t fitting = 0, beyond = 1;
        for (; WordFits(beyond); beyond *= 2)
            fitting = beyond;
        while (beyond - fitting > 1) {
            const size_t middle = fitting + (beyond - fitting) / 2;
            (WordFits(middle) ? fitting : beyond) = middle;
        }
        int32_t low = fitting == 0 ? start_ : WordEnd(fitting), high = WordEnd(beyond);
        while (high - low > 1) {
            int32_t middle = low + (high - low) / 2;
            // Never between the units of a surrogate pair.
            if (IsLowSurrogate(At(text_, middle)) && ++middle == high)
                break;
            (Fits(middle) ? low : high) = middle;
        }
        return Done(low, width);
    }

private:
    // Reads the units up to target (or the hard line's end, which it
    // returns when it comes first), noting where words end.
    int32_t ScanTo(int32_t target)
    {
        for (; scanned_ < target; ++scanned_) {
            const char16_t c = At(text_, scanned_);
            if (c == u'\r') {
                hardEnd_ = scanned_;
                return scanned_;
            }
            if (scanned_ > start_ && IsSeparator(c) && !IsSeparator(At(text_, scanned_ - 1)))
                ends_.push_back(scanned_);
        }
        if (target == stop_)
            hardEnd_ = stop_;
        // Never between the units of a surrogate pair.
        if (target < stop_ && IsLowSurrogate(At(text_, target)))
            return ScanTo(target + 1);
        return target;
    }

    // The end of the first words words (before the spaces after them), or
    // the end that does not fit when fewer end before it.
    int32_t WordEnd(size_t words) const { return ends_.size() >= words ? ends_[words - 1] : over_; }

    bool WordFits(size_t words) { return WordEnd(words) < over_ && Fits(WordEnd(words)); }

    bool Fits(int32_t end)
    {
        if (end <= start_)
            return true;
        int32_t fit;
        const int32_t width = font_.MeasureWidth(
            UnicodeString(std::u16string_view(text_).substr(size_t(start_ - 1), size_t(end - start_))),
            maxWidth_, fit);
        if (fit <= end - start_)
            return false;
        fitEnd_ = end;
        fitWidth_ = width;
        return true;
    }

    int32_t Done(int32_t cut, int32_t& width)
    {
        width = 0;
        if (cut > start_ && (cut == fitEnd_ || Fits(cut)))
            width = fitWidth_;
        return cut;
    }

    TDrawingFont& font_;
    const UnicodeString& text_;
    const int32_t start_, stop_;
    // The units before scanned_ were read; hardEnd_ is 0 until it is met.
    int32_t scanned_, hardEnd_ = 0;
    const int32_t maxWidth_;
    // An end whose prefix does not fit, and the ends of the words before it.
    int32_t over_ = 0;
    std::vector<int32_t> ends_;
    // The last prefix found to fit: its end and width.
    int32_t fitEnd_ = 0, fitWidth_ = 0;
};

} // namespace

TShapedParagraph::TShapedParagraph(TDrawingFont& font, const UnicodeString& text, int32_t maxWidth)
    : font_(font), text_(text), maxWidth_(maxWidth)
{
}

int32_t TShapedParagraph::BreakWords(int32_t& pos, int32_t& lineEnd)
{
    const int32_t stop = int32_t(text_.size()) + 1;
    if (maxWidth_ <= 1 || !Prepare(pos))
        return font_.BreakWords(text_, maxWidth_, pos, stop, lineEnd, &scan_);
    const TStretch& at = *at_;
    return BreakWordsWith(text_, maxWidth_, pos, stop, lineEnd,
                          [&](int32_t start, int32_t end, int32_t& next, int32_t& width, int32_t& cut) {
                              // The hard line holds no carriage return before its end.
                              FitLineWith(text_, start, end, at.HardEnd, next, width, cut,
                                          [&](int32_t first, int32_t last, int32_t& fit) {
                                              return Measure(at, first, last, fit);
                                          });
                          });
}

// Whether a stretch serves the line from start (at_), shaping one when
// needed; False for lines BreakWords breaks.
bool TShapedParagraph::Prepare(int32_t start)
{
    for (const TStretch* stretch : {&main_, &own_})
        if (Serves(*stretch, start)) {
            at_ = stretch;
            return true;
        }
    if (start < plainFrom_)
        return false;
    const bool sameHardLine = main_.First > 0 && start >= main_.First && start < main_.HardEnd;
    const int32_t hardEnd = sameHardLine ? main_.HardEnd : HardLineEnd(start);
    if (hardEnd == start)
        return false;
    if (!sameHardLine) {
        main_.First = own_.First = 0;
        // A hard line is checked once, from the first line asked of it.
        const std::u16string_view line =
            std::u16string_view(text_).substr(size_t(start - 1), size_t(hardEnd - start));
        if (!BreaksFromOneShaping(line)) {
            plainFrom_ = hardEnd; // the rest of this hard line is not tried again
            return false;
        }
    }
    const int32_t longest =
        std::max(kShortestStretch, kLongestStretchByLineHeight / std::max<int32_t>(1, font_.LineHeight()));
    // A line inside the main stretch that starts otherwise than its own
    // shaping would gets a short stretch of its own; the main one stays for
    // the lines after it.
    const bool own = sameHardLine && start > main_.First && start < main_.End && !SameFrom(main_, start);
    TStretch& stretch = own ? own_ : main_;
    int32_t units =
        own ? int32_t(std::min<size_t>(FirstPrefixUnits(font_.Params(), maxWidth_), size_t(longest)))
            : longest;
    for (;; units = std::min(units * 2, longest)) {
        if (!Shape(stretch, start, units, hardEnd))
            break;
        if (stretch.End == hardEnd || CutWithin(stretch, start)) {
            at_ = &stretch;
            return true;
        }
        if (units >= longest) {
            // A line longer than any stretch (a width of many thousand
            // pixels): BreakWords measures the hard line.
            stretch.First = 0;
            break;
        }
    }
    plainFrom_ = hardEnd;
    return false;
}

// Whether the stretch serves the line from start.
bool TShapedParagraph::Serves(const TStretch& stretch, int32_t start) const
{
    return stretch.First > 0 && start >= stretch.First && start < stretch.End &&
           (start == stretch.First || SameFrom(stretch, start)) &&
           (stretch.End == stretch.HardEnd || CutWithin(stretch, start));
}

// The index of the carriage return that ends the hard line from start, or
// the text's end.
int32_t TShapedParagraph::HardLineEnd(int32_t start) const
{
    const int32_t length = int32_t(text_.size());
    int32_t end = start;
    while (end <= length && At(text_, end) != u'\r')
        ++end;
    return end;
}

// The end of the stretch of about units from start: never inside a
// surrogate pair, and at least just past a Latin or Cyrillic letter (the
// hard line's end when none is left).
int32_t TShapedParagraph::StretchEnd(int32_t start, int32_t units, int32_t hardEnd) const
{
    int32_t end = std::min(start + units, hardEnd);
    if (end < hardEnd && IsHighSurrogate(At(text_, end - 1)))
        ++end;
    int32_t letter = start;
    while (letter < hardEnd && !IsLatinOrCyrillicLetter(At(text_, letter)))
        ++letter;
    return letter < hardEnd ? std::max(end, letter + 1) : hardEnd;
}

// Shapes the stretch of about units from start, halved while its
// positions are not exact.
bool TShapedParagraph::Shape(TStretch& stretch, int32_t start, int32_t units, int32_t hardEnd)
{
    stretch.First = 0;
    const TTextBlobCache* blob = nullptr;
    int32_t end = start;
    for (units = std::min(units, hardEnd - start);; units /= 2) {
        end = StretchEnd(start, units, hardEnd);
        blob = font_.GetTextBlob(
            UnicodeString(std::u16string_view(text_).substr(size_t(start - 1), size_t(end - start))));
        if (!blob || blob->IsRightToLeft())
            return false;
        if (blob->FitsWithin < kExactPositions)
            break;
        if (units / 2 < kShortestStretch)
            return false;
    }
    stretch.Utf8 = blob->Text;
    stretch.Positions = blob->Positions;
    stretch.Advances = blob->Advances;
    // The byte where each unit's character starts (a pair's second unit:
    // its first's), as MeasureWidth counts them.
    std::vector<uint32_t>& bytes = stretch.Bytes;
    bytes.clear();
    size_t b = 0;
    while (b < stretch.Utf8.size()) {
        const int32_t length = Utf8SequenceLength(uint8_t(stretch.Utf8[b]));
        bytes.insert(bytes.end(), length == 4 ? 2 : 1, uint32_t(b));
        b += size_t(length);
    }
    if (b != stretch.Utf8.size() || bytes.size() != size_t(end - start))
        return false;
    bytes.push_back(uint32_t(b));
    stretch.First = start;
    stretch.End = end;
    stretch.HardEnd = hardEnd;
    return true;
}

// Whether the characters from start are placed as in a shaping of their
// own: start follows a space whose advance is its glyph's (no kerning or
// offset between them), and the script the shaper gives the characters
// from start up to the first letter (neutral ones take the script of the
// letters before them) is the same in both.
bool TShapedParagraph::SameFrom(const TStretch& stretch, int32_t start) const
{
    if (At(text_, start - 1) != u' ')
        return false;
    const uint32_t space = stretch.ByteOf(start - 1), at = stretch.ByteOf(start);
    if (stretch.Positions[at] - stretch.Positions[space] != stretch.Advances[space])
        return false;
    TScriptClass after = TScriptClass::Neutral, before = TScriptClass::Neutral;
    for (int32_t k = start; k < stretch.HardEnd && after == TScriptClass::Neutral; ++k)
        after = ScriptClassOf(At(text_, k));
    if (after == TScriptClass::Other)
        return false;
    if (ScriptClassOf(At(text_, start)) != TScriptClass::Neutral)
        return true;
    for (int32_t k = start - 1; k >= stretch.First && before == TScriptClass::Neutral; --k)
        before = ScriptClassOf(At(text_, k));
    // Neutral characters at the start of the shaping take the script of
    // the first letter after them.
    return before == TScriptClass::Neutral || before == after;
}

// Whether the line from start is cut before the stretch's last character,
// whose place may depend on the characters after the stretch.
bool TShapedParagraph::CutWithin(const TStretch& stretch, int32_t start) const
{
    int32_t fit = 0;
    Measure(stretch, start, stretch.End, fit);
    return fit < PrevCharIndex(text_, stretch.End) - start + 1;
}

// MeasureWidth of the characters first .. end − 1 as shaped on their own,
// from the stretch (which holds them up to the cut when end is past it).
int32_t TShapedParagraph::Measure(const TStretch& stretch, int32_t first, int32_t end, int32_t& fit) const
{
    const std::vector<float>& positions = stretch.Positions;
    const std::vector<float>& advances = stretch.Advances;
    const uint32_t from = stretch.ByteOf(first), to = stretch.ByteOf(std::min(end, stretch.End));
    const float origin = first == stretch.First ? 0.0f : positions[from];
    // A character without a glyph of its own has neither position nor
    // advance, wherever the text starts.
    const auto x = [&](uint32_t b) {
        return positions[b] == 0.0f && advances[b] == 0.0f ? 0.0f : positions[b] - origin;
    };
    const float limit = float(maxWidth_);
    uint32_t p = from, q = from;
    int32_t index = 1, afterQ = 1;
    while (p < to && !(x(p) + advances[p] > limit)) {
        const int32_t length = Utf8SequenceLength(uint8_t(stretch.Utf8[p]));
        q = p;
        index += length == 4 ? 2 : 1;
        afterQ = index;
        p += uint32_t(length);
    }
    if (p >= to) {
        fit = end - first + 1;
        float width = 0.0f;
        for (uint32_t b = from; b < to; ++b)
            width = std::max(width, x(b) + advances[b]);
        return int32_t(width) + 1;
    }
    if (p == from) {
        fit = 1;
        return 0;
    }
    fit = std::min(afterQ, end - first + 1);
    return int32_t(x(q) + advances[q]) + 1;
}

int32_t TDrawingFont::MeasureWidth(const UnicodeString& text, int32_t limit, int32_t& fitEnd)
{
    fitEnd = 0;
    if (text.empty())
        return 0;
    const TTextBlobCache* blob = GetTextBlob(text);
    if (!blob)
        return kUnmeasuredWidth;
    if (blob->FitsWithin <= float(limit)) {
        // No character can stop the walk.
        fitEnd = int32_t(text.size()) + 1;
        return int32_t(blob->TextWidth) + 1;
    }
    const size_t size = blob->Text.size();
    const bool rightToLeft = blob->RunsRightToLeft();
    const float fLimit = float(limit);
    size_t p = 0, q = 0;
    int32_t index = 1;  // the UTF-16 index of the character at p
    int32_t afterQ = 1; // the index just after the character at q
    // A character without a glyph of its own (a mark, the rest of an emoji
    // sequence, the second letter of a ligature) goes with the cluster
    // before it: it fits when that does, and stands where it does.
    const std::vector<float>& lefts = blob->ClusterLefts;
    const std::vector<float>& rights = blob->ClusterRights;
    size_t cluster = 0;
    while (p < size) {
        if (p == 0 || lefts[p] != 0.0f || rights[p] != 0.0f)
            cluster = p;
        const bool over = rightToLeft ? blob->TextWidth - lefts[cluster] > fLimit : rights[cluster] > fLimit;
        if (over)
            break;
        const int32_t length = Utf8SequenceLength(uint8_t(blob->Text[p]));
        q = cluster;
        index += length == 4 ? 2 : 1; // four-byte sequences are surrogate pairs
        afterQ = index;
        p += size_t(length);
    }
    if (p >= size) {
        fitEnd = int32_t(text.size()) + 1;
        return int32_t(blob->TextWidth) + 1;
    }
    if (p == 0) {
        fitEnd = 1;
        return 0;
    }
    fitEnd = std::min(afterQ, int32_t(text.size()) + 1);
    const float width = rightToLeft ? blob->TextWidth - lefts[q] : rights[q];
    return int32_t(width) + 1;
}

void TDrawingFont::FitLine(const UnicodeString& text, int32_t start, int32_t stop, int32_t maxWidth,
                           int32_t& nextStart, int32_t& width, int32_t& lineEnd, TPrefixScan* scan)
{
    // The hard line's end is looked for only as far as the prefixes read.
    const std::u16string_view rest =
        std::u16string_view(text).substr(size_t(start - 1), size_t(stop - start));
    int32_t measured = 0, fit = 0;
    size_t crFree = 0;
    if (MeasurePrefixes(rest, true, maxWidth, measured, fit, crFree, scan)) {
        width = measured;
        nextStart = lineEnd = start + fit - 1;
        return;
    }
    FitLineWith(text, start, stop, start + int32_t(crFree), nextStart, width, lineEnd,
                [&](int32_t first, int32_t end, int32_t& fitEnd) {
                    return MeasureWidth(UnicodeString(std::u16string_view(text).substr(size_t(first - 1),
                                                                                       size_t(end - first))),
                                        maxWidth, fitEnd);
                });
}

bool TDrawingFont::MeasurePrefix(std::u16string_view segment, int32_t maxWidth, int32_t& width, int32_t& fit,
                                 TPrefixScan* scan)
{
    size_t read = 0;
    return MeasurePrefixes(segment, false, maxWidth, width, fit, read, scan);
}

bool TDrawingFont::MeasurePrefixes(std::u16string_view segment, bool crEnds, int32_t maxWidth, int32_t& width,
                                   int32_t& fit, size_t& crFree, TPrefixScan* scan)
{
    // A long segment is cut where it stops fitting, which is usually near
    // its start: measuring growing prefixes gives the same answer as the
    // whole segment as long as the cut falls where TPrefixes tells, and
    // shapes a line's worth instead of the rest of the text for every line.
    crFree = 0;
    if (segment.size() <= kMinPrefix || maxWidth <= 0 || !Usable())
        return false;
    // Right-to-left words, maybe after digits and punctuation.
    const size_t firstPrefix = FirstPrefixUnits(params_, maxWidth);
    size_t lead = 0;
    while (lead < firstPrefix && lead < segment.size() &&
           (IsTrailingNeutral(segment[lead]) || (segment[lead] >= u'0' && segment[lead] <= u'9')))
        ++lead;
    if (lead < segment.size() && MayRunRightToLeft(segment[lead])) {
        bool plainRun = false;
        if (MeasureRightToLeftPrefixes(segment, lead, crEnds, maxWidth, width, fit, crFree, plainRun, scan))
            return true;
        // Other prefixes serve a segment with left-to-right letters after
        // its start.
        if (lead == 0 || plainRun)
            return false;
    }
    TPrefixes prefixes(segment, crEnds, scan);
    for (size_t length = FirstPrefixUnits(params_, maxWidth); length < segment.size(); length *= 2) {
        // Never between the units of a surrogate pair.
        const size_t cut = length + (IsHighSurrogate(segment[length - 1]) ? 1 : 0);
        const bool inside = cut < segment.size() && prefixes.Read(cut);
        crFree = prefixes.CarriageReturnFree();
        if (!inside)
            break;
        const UnicodeString prefix(segment.substr(0, cut));
        width = MeasureWidth(prefix, maxWidth, fit);
        // The cut must fall before the prefix's last character.
        if (fit > 0 && fit < PrevCharIndex(prefix, int32_t(cut) + 1) && prefixes.Serves(cut, fit)) {
            const TTextBlobCache* blob = GetTextBlob(prefix);
            if (blob && !blob->RunsRightToLeft())
                return true;
        }
        if (prefixes.Hopeless())
            break;
    }
    return false;
}

bool TDrawingFont::MeasureRightToLeftPrefixes(std::u16string_view segment, size_t lead, bool crEnds,
                                              int32_t maxWidth, int32_t& width, int32_t& fit, size_t& crFree,
                                              bool& plainRun, TPrefixScan* scan)
{
    // A segment that starts right to left is measured from its right edge.
    // Up to its first left-to-right character (or its carriage return) it
    // is one right-to-left run; the neutral characters that end the run,
    // and the rest of the segment, are laid out right of it: a character of
    // the run lies as far from the right edge as the width of that rest and
    // of the run's characters up to it. A prefix of the run that ends with a
    // letter before a space, followed by that rest, places its characters
    // so, but for its last word; elsewhere the whole segment places them.
    // After digits and punctuation (the lead units, which resolve to left
    // to right and come first), the run's first character ends where the
    // run does: when it does not fit after a prefix's part of the run, it
    // does not after the whole run either.
    if (!IsRightToLeftLetter(segment[lead]))
        return false;
    const char16_t* end = segment.data() + segment.size();
    const char16_t* stop = ScanWhile(scan ? &scan->RightToLeft : nullptr, segment.data() + lead, end, crEnds,
                                     [](char16_t c) { return IsRightToLeftRunUnit(c); });
    // The run's end and the segment's.
    size_t units = size_t(stop - segment.data()), hardEnd = units;
    if (stop < end && !(crEnds && *stop == u'\r')) {
        // Left-to-right characters follow the run: a short remainder of the
        // segment from them on is laid out right of the run and goes with
        // every prefix, unless a bracket in it may close one in the run.
        if (lead > 0 || !IsAnchorLetter(*stop))
            return false;
        // The first letter, right of the second, lies as far from the right
        // edge as the whole rest: when that is wider than the line, nothing
        // fits (and the rest need not be shaped to tell).
        if (IsRightToLeftLetter(segment[1]) && WiderAfterRun(segment.substr(units), maxWidth)) {
            width = 0;
            fit = 1;
            crFree = units;
            return true;
        }
        const size_t longest = units + 2 * FirstPrefixUnits(params_, maxWidth);
        for (; hardEnd < segment.size() && !(crEnds && segment[hardEnd] == u'\r'); ++hardEnd) {
            const char16_t c = segment[hardEnd];
            if (hardEnd == longest || c < 0x20 || c == u')' || c == u']' || c == u'}' ||
                MayBeOtherBracket(c) || IsBidiControl(c))
                return false;
        }
    } else {
        plainRun = true;
    }
    crFree = hardEnd;
    size_t tail = units;
    while (tail > lead && IsTrailingNeutral(segment[tail - 1]))
        --tail;
    if (tail < hardEnd && (!MayRunRightToLeft(segment[tail - 1]) || IsArabicNumberUnit(segment[tail - 1]) ||
                           IsHighSurrogate(segment[tail - 1]) || IsLowSurrogate(segment[tail - 1])))
        return false;
    for (size_t length = FirstPrefixUnits(params_, maxWidth); length < tail; length *= 2) {
        size_t cut = length;
        while (cut > lead + 1 && !(segment[cut] == u' ' && IsRightToLeftLetter(segment[cut - 1])))
            --cut;
        // The start of the prefix's last word.
        size_t lastWord = cut - 1;
        while (lastWord > lead && segment[lastWord - 1] != u' ')
            --lastWord;
        if (lastWord == lead) {
            // A run without a blank for many lines has no prefix that
            // serves (and each try would read it back to its start).
            if (length >= kWordlessPrefixes * FirstPrefixUnits(params_, maxWidth))
                break;
            continue;
        }
        UnicodeString prefix(segment.substr(0, cut));
        if (lead == 0)
            prefix.append(segment.substr(tail, hardEnd - tail));
        width = MeasureWidth(prefix, maxWidth, fit);
        if (fit > 0 && size_t(fit - 1) < (lead == 0 ? lastWord : lead + 1))
            return true;
    }
    return false;
}

bool TDrawingFont::WiderAfterRun(std::u16string_view after, int32_t maxWidth)
{
    // Up to its last plain letter, a prefix of Latin, Cyrillic, Greek and
    // common characters from a plain letter on runs left to right and is
    // shaped alone as it is after the run.
    const size_t longest = 2 * FirstPrefixUnits(params_, maxWidth);
    size_t lastLetter = 0;
    for (size_t k = 0; k < after.size() && k < longest; ++k) {
        const char16_t c = after[k];
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c >= kFirstRightToLeftUnit)
            break;
        if (IsPlainLetter(c))
            lastLetter = k + 1;
    }
    if (lastLetter == 0)
        return false;
    int32_t fit = 0;
    MeasureWidth(UnicodeString(after.substr(0, lastLetter)), maxWidth, fit);
    return fit > 0 && size_t(fit) < lastLetter;
}

int32_t TDrawingFont::BreakWords(const UnicodeString& text, int32_t maxWidth, int32_t& pos, int32_t stop,
                                 int32_t& lineEnd, TPrefixScan* scan)
{
    return BreakWordsWith(text, maxWidth, pos, stop, lineEnd,
                          [&](int32_t start, int32_t end, int32_t& next, int32_t& width, int32_t& cut) {
                              FitLine(text, start, end, maxWidth, next, width, cut, scan);
                              // A line that starts right to left fits nothing when the rest
                              // of its hard line, laid out right of its first letter, is
                              // wider than the line: it fits its own text instead.
                              if (next == start && start < end)
                                  next = cut = FitOwnLine(text, start, end, maxWidth, width);
                          });
}

int32_t TDrawingFont::FitOwnLine(const UnicodeString& text, int32_t start, int32_t stop, int32_t maxWidth,
                                 int32_t& width)
{
    return TOwnLineFit(*this, text, start, stop, maxWidth).Cut(width);
}

TPoint TDrawingFont::BreakLines(const UnicodeString& text, int32_t maxWidth, int32_t maxHeight,
                                int32_t& fitEnd, bool& wordSplit, bool computeHeight, TLineCharInds* lines)
{
    fitEnd = 1;
    wordSplit = false;
    int32_t widest = 0, count = 0;
    if (text.empty()) {
        count = 1;
    } else {
        const int32_t length = int32_t(text.size());
        TShapedParagraph shaped(*this, text, maxWidth);
        int32_t pos = 1;
        if (lines)
            lines->Clear();
        while (pos <= length) {
            const int32_t saved = pos;
            int32_t lineEnd = 0;
            const int32_t width = shaped.BreakWords(pos, lineEnd);
            if (EndsInsideAWord(text, saved, lineEnd))
                wordSplit = true;
            if (count > 0 && count * int32_t(lineHeight_) + int32_t(textHeight_) > maxHeight) {
                pos = saved;
                break;
            }
            if (pos == saved)
                break;
            if (lines)
                lines->Add(count, saved, lineEnd, width);
            widest = std::max(widest, width);
            ++count;
        }
        fitEnd = pos;
    }
    if (!computeHeight)
        return {widest, count};
    return {widest, count <= 0 ? int32_t(textHeight_) : (count - 1) * int32_t(lineHeight_) + textHeight_};
}

TPoint TDrawingFont::MeasureAny(const UnicodeString& text, int32_t& fitEnd, TTextDrawFormat format,
                                int32_t maxWidth, int32_t maxHeight)
{
    if (!HasTextDrawFlag(format, tdfSingleLine)) {
        bool wordSplit;
        return BreakLines(text, maxWidth, maxHeight, fitEnd, wordSplit, true, nullptr);
    }
    int32_t width = MeasureWidth(text, maxWidth, fitEnd);
    // fitEnd 0: an empty text or an unusable font, nothing was cut.
    if (HasTextDrawFlag(format, tdfEndEllipsis) && fitEnd > 0 && fitEnd <= int32_t(text.size())) {
        const int32_t ellipsis = GetEllipsisWidth();
        width = MeasureWidth(text, maxWidth - ellipsis, fitEnd) + ellipsis;
    }
    return {width, textHeight_};
}

TPoint MeasureAny(TDrawingFont* font, const UnicodeString& text, int32_t& fitEnd, TTextDrawFormat format,
                  int32_t maxWidth, int32_t maxHeight)
{
    if (!font)
        throw Exception(std::string("MeasureAny() is called for NIL TDrawingFont"));
    return font->MeasureAny(text, fitEnd, format, maxWidth, maxHeight);
}

TRect TDrawingFont::GetTextRect(const TRect& rect, const UnicodeString& text, TTextDrawFormat format)
{
    int32_t fitEnd;
    const int32_t rectWidth = rect.Right - rect.Left, rectHeight = rect.Bottom - rect.Top;
    const TPoint size = MeasureAny(text, fitEnd, format, rectWidth, rectHeight);
    TRect result;
    if (HasTextDrawFlag(format, tdfAlignBottom))
        result.Top = rect.Bottom - size.Y;
    else if (HasTextDrawFlag(format, tdfAlignVCenter))
        result.Top = rect.Top + std::max(0, (rectHeight - size.Y) / 2);
    else
        result.Top = rect.Top;
    result.Bottom = result.Top + size.Y;
    if (HasTextDrawFlag(format, tdfAlignRight))
        result.Left = rect.Right - size.X;
    else if (HasTextDrawFlag(format, tdfAlignHCenter))
        result.Left = rect.Left + std::max(0, (rectWidth - size.X) / 2);
    else
        result.Left = rect.Left;
    result.Right = result.Left + size.X;
    return result;
}
