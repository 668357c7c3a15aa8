#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/ShapedParagraph.h"

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"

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
// The first character whose text may be laid out right to left.
constexpr char16_t kFirstRightToLeftUnit = 0x0590;

// Whether the text can only run left to right: then its characters keep
// their positions whatever follows them, but for the last one (kerning,
// joining marks).
bool PlainLeftToRight(std::u16string_view text)
{
    for (char16_t c : text)
        if (c >= kFirstRightToLeftUnit)
            return false;
    return true;
}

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

// The prefixes of a segment whose measuring is that of the whole segment
// but for their last character; the segment's units are read only as far
// as the prefixes asked about, so that measuring a line's worth of a long
// text costs a line's worth whatever follows it. A prefix serves when its
// units are below kFirstRightToLeftUnit and one of them is a Latin or
// Cyrillic letter: the paragraph runs left to right, so such characters
// resolve to left to right and come first whatever follows them, and that
// letter gives the neutral characters before it their script. A prefix
// without such a letter serves only when the whole segment is below
// kFirstRightToLeftUnit.
class TPlainPrefixes
{
public:
    explicit TPlainPrefixes(std::u16string_view segment) : segment_(segment) {}

    // Whether the prefix of length units serves (lengths asked grow).
    bool Serves(size_t length)
    {
        for (; scanned_ < length; ++scanned_) {
            const char16_t c = segment_[scanned_];
            if (c >= kFirstRightToLeftUnit)
                return false;
            const TScriptClass script = ScriptClassOf(c);
            hasLetter_ = hasLetter_ || script == TScriptClass::Latin || script == TScriptClass::Cyrillic;
        }
        if (!hasLetter_ && wholePlain_ == TWholePlain::Unknown)
            wholePlain_ = PlainLeftToRight(segment_.substr(scanned_)) ? TWholePlain::Yes : TWholePlain::No;
        return hasLetter_ || wholePlain_ == TWholePlain::Yes;
    }

private:
    enum class TWholePlain : uint8_t { Unknown, Yes, No };
    std::u16string_view segment_;
    size_t scanned_ = 0;
    bool hasLetter_ = false;
    TWholePlain wholePlain_ = TWholePlain::Unknown;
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

} // namespace

TShapedParagraph::TShapedParagraph(TDrawingFont& font, const UnicodeString& text, int32_t maxWidth)
    : font_(font), text_(text), maxWidth_(maxWidth)
{
}

int32_t TShapedParagraph::BreakWords(int32_t& pos, int32_t& lineEnd)
{
    const int32_t stop = int32_t(text_.size()) + 1;
    if (maxWidth_ <= 1 || !Prepare(pos))
        return font_.BreakWords(text_, maxWidth_, pos, stop, lineEnd);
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
    const std::vector<float>& positions = blob->Positions;
    const std::vector<float>& advances = blob->Advances;
    const size_t size = blob->Text.size();
    const bool rightToLeft = blob->IsRightToLeft();
    const float fLimit = float(limit);
    size_t p = 0, q = 0;
    int32_t index = 1;  // the UTF-16 index of the character at p
    int32_t afterQ = 1; // the index just after the character at q
    while (p < size) {
        const bool over =
            rightToLeft ? blob->TextWidth - positions[p] > fLimit : positions[p] + advances[p] > fLimit;
        if (over)
            break;
        const int32_t length = Utf8SequenceLength(uint8_t(blob->Text[p]));
        q = p;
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
    const float width = rightToLeft ? blob->TextWidth - positions[q] : positions[q] + advances[q];
    return int32_t(width) + 1;
}

void TDrawingFont::FitLine(const UnicodeString& text, int32_t start, int32_t stop, int32_t maxWidth,
                           int32_t& nextStart, int32_t& width, int32_t& lineEnd)
{
    FitLineWith(text, start, stop, start, nextStart, width, lineEnd,
                [&](int32_t first, int32_t end, int32_t& fit) {
                    const std::u16string_view segment =
                        std::u16string_view(text).substr(size_t(first - 1), size_t(end - first));
                    int32_t measured = 0;
                    if (!MeasurePrefix(segment, maxWidth, measured, fit))
                        measured = MeasureWidth(UnicodeString(segment), maxWidth, fit);
                    return measured;
                });
}

bool TDrawingFont::MeasurePrefix(std::u16string_view segment, int32_t maxWidth, int32_t& width, int32_t& fit)
{
    // A long left-to-right segment is cut where it stops fitting, which is
    // usually near its start: measuring growing prefixes gives the same
    // answer as the whole segment as long as the cut falls before the
    // prefix's last character, and shapes a line's worth instead of the
    // rest of the text for every line.
    if (segment.size() <= kMinPrefix || maxWidth <= 0 || !Usable())
        return false;
    TPlainPrefixes plain(segment);
    for (size_t length = FirstPrefixUnits(params_, maxWidth); length < segment.size(); length *= 2) {
        // Never between the units of a surrogate pair.
        const size_t cut = length + (IsHighSurrogate(segment[length - 1]) ? 1 : 0);
        if (cut >= segment.size() || !plain.Serves(cut))
            break;
        const std::u16string_view prefix = segment.substr(0, cut);
        width = MeasureWidth(UnicodeString(prefix), maxWidth, fit);
        // The cut must fall before the prefix's last character.
        if (fit > 0 && fit < PrevCharIndex(prefix, int32_t(cut) + 1))
            return true;
    }
    return false;
}

int32_t TDrawingFont::BreakWords(const UnicodeString& text, int32_t maxWidth, int32_t& pos, int32_t stop,
                                 int32_t& lineEnd)
{
    return BreakWordsWith(text, maxWidth, pos, stop, lineEnd,
                          [&](int32_t start, int32_t end, int32_t& next, int32_t& width, int32_t& cut) {
                              FitLine(text, start, end, maxWidth, next, width, cut);
                          });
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
