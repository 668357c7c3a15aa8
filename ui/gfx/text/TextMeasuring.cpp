#include "ui/gfx/text/DrawingFont.h"

#include "base/core/Exceptions.h"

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
// first .. end − 1.
template <class Measure>
void FitLineWith(const UnicodeString& text, int32_t start, int32_t stop, int32_t& nextStart, int32_t& width,
                 int32_t& lineEnd, Measure measure)
{
    width = 0;
    lineEnd = stop;
    nextStart = stop;
    for (int32_t k = start; k < stop; ++k)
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

// Breaks the lines of a text shaping each hard line (up to a carriage
// return) once: the lines of a hard line are measured from the positions
// of its shaping relative to the line's first character, which are the
// positions the line's own text is shaped at when that character follows a
// space it does not kern with and its script is the same in both shapings.
// A line that starts otherwise is shaped anew from its start to the hard
// line's end, and the lines after it are measured from that shaping. Hard
// lines with right-to-left or other scripts' characters are broken by
// TDrawingFont::BreakWords. The breaks and widths are those of BreakWords.
class TShapedParagraph
{
public:
    TShapedParagraph(TDrawingFont& font, const UnicodeString& text, int32_t maxWidth)
        : font_(font), text_(text), maxWidth_(maxWidth)
    {
    }

    // TDrawingFont::BreakWords from pos to the end of the text.
    int32_t BreakWords(int32_t& pos, int32_t& lineEnd)
    {
        const int32_t stop = int32_t(text_.size()) + 1;
        if (maxWidth_ <= 1 || !Prepare(pos))
            return font_.BreakWords(text_, maxWidth_, pos, stop, lineEnd);
        return BreakWordsWith(text_, maxWidth_, pos, stop, lineEnd,
                              [&](int32_t start, int32_t end, int32_t& next, int32_t& width, int32_t& cut) {
                                  FitLineWith(text_, start, end, next, width, cut,
                                              [&](int32_t first, int32_t last, int32_t& fit) {
                                                  return Measure(first, last, fit);
                                              });
                              });
    }

private:
    // Whether the shaping serves a line from start, shaping its hard line
    // when needed; False for lines BreakWords breaks.
    bool Prepare(int32_t start)
    {
        if (start >= first_ && start < end_ && (start == first_ || SameFrom(start)))
            return true;
        if (start < plainFrom_)
            return false;
        int32_t end = start;
        if (start >= first_ && start < end_) {
            end = end_;
        } else {
            const int32_t length = int32_t(text_.size());
            while (end <= length && At(text_, end) != u'\r')
                ++end;
        }
        first_ = end_ = 0;
        if (end == start)
            return false;
        const std::u16string_view line =
            std::u16string_view(text_).substr(size_t(start - 1), size_t(end - start));
        if (BreaksFromOneShaping(line) && Shape(start, end, line))
            return true;
        plainFrom_ = end; // the rest of this hard line is not tried again
        return false;
    }

    bool Shape(int32_t start, int32_t end, std::u16string_view line)
    {
        const TTextBlobCache* blob = font_.GetTextBlob(UnicodeString(line));
        if (!blob || blob->IsRightToLeft() || blob->FitsWithin >= kExactPositions)
            return false;
        utf8_ = blob->Text;
        positions_ = blob->Positions;
        advances_ = blob->Advances;
        // The byte where each unit's character starts (a pair's second
        // unit: its first's), as MeasureWidth counts them.
        bytes_.clear();
        size_t b = 0;
        while (b < utf8_.size()) {
            const int32_t length = Utf8SequenceLength(uint8_t(utf8_[b]));
            bytes_.insert(bytes_.end(), length == 4 ? 2 : 1, uint32_t(b));
            b += size_t(length);
        }
        if (b != utf8_.size() || bytes_.size() != line.size())
            return false;
        bytes_.push_back(uint32_t(b));
        first_ = start;
        end_ = end;
        return true;
    }

    uint32_t ByteOf(int32_t index) const { return bytes_[size_t(index - first_)]; }

    // Whether the characters from start are placed as in a shaping of their
    // own: start follows a space whose advance is its glyph's (no kerning
    // or offset between them), and the script the shaper gives the
    // characters from start up to the first letter (neutral ones take the
    // script of the letters before them) is the same in both.
    bool SameFrom(int32_t start) const
    {
        if (At(text_, start - 1) != u' ')
            return false;
        const uint32_t space = ByteOf(start - 1), at = ByteOf(start);
        if (positions_[at] - positions_[space] != advances_[space])
            return false;
        TScriptClass after = TScriptClass::Neutral, before = TScriptClass::Neutral;
        for (int32_t k = start; k < end_ && after == TScriptClass::Neutral; ++k)
            after = ScriptClassOf(At(text_, k));
        if (after == TScriptClass::Other)
            return false;
        if (ScriptClassOf(At(text_, start)) != TScriptClass::Neutral)
            return true;
        for (int32_t k = start - 1; k >= first_ && before == TScriptClass::Neutral; --k)
            before = ScriptClassOf(At(text_, k));
        // Neutral characters at the start of the shaping take the script of
        // the first letter after them.
        return before == TScriptClass::Neutral || before == after;
    }

    // MeasureWidth of the characters first .. end − 1 (within the shaping)
    // as shaped on their own.
    int32_t Measure(int32_t first, int32_t end, int32_t& fit) const
    {
        const uint32_t from = ByteOf(first), to = ByteOf(end);
        const float origin = first == first_ ? 0.0f : positions_[from];
        // A character without a glyph of its own has neither position nor
        // advance, wherever the text starts.
        const auto x = [&](uint32_t b) {
            return positions_[b] == 0.0f && advances_[b] == 0.0f ? 0.0f : positions_[b] - origin;
        };
        const float limit = float(maxWidth_);
        uint32_t p = from, q = from;
        int32_t index = 1, afterQ = 1;
        while (p < to && !(x(p) + advances_[p] > limit)) {
            const int32_t length = Utf8SequenceLength(uint8_t(utf8_[p]));
            q = p;
            index += length == 4 ? 2 : 1;
            afterQ = index;
            p += uint32_t(length);
        }
        if (p >= to) {
            fit = end - first + 1;
            float width = 0.0f;
            for (uint32_t b = from; b < to; ++b)
                width = std::max(width, x(b) + advances_[b]);
            return int32_t(width) + 1;
        }
        if (p == from) {
            fit = 1;
            return 0;
        }
        fit = std::min(afterQ, end - first + 1);
        return int32_t(x(q) + advances_[q]) + 1;
    }

    TDrawingFont& font_;
    const UnicodeString& text_;
    int32_t maxWidth_;
    // The shaped characters first_ .. end_ − 1 (end_: the hard line's end);
    // none while first_ is 0.
    int32_t first_ = 0, end_ = 0;
    // Lines starting before this are broken by BreakWords.
    int32_t plainFrom_ = 0;
    RawByteString utf8_;
    std::vector<float> positions_, advances_;
    std::vector<uint32_t> bytes_;
};

} // namespace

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
    FitLineWith(text, start, stop, nextStart, width, lineEnd, [&](int32_t first, int32_t end, int32_t& fit) {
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
    // Twice the characters of average width that fit, to start with.
    const size_t guess = size_t(maxWidth) * 4 / std::max<size_t>(1, params_.Size) + 8;
    for (size_t length = std::max(kMinPrefix, guess); length < segment.size(); length *= 2) {
        // Never between the units of a surrogate pair.
        const size_t cut = length + (segment[length - 1] >= 0xD800 && segment[length - 1] <= 0xDBFF ? 1 : 0);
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
