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
    const std::u16string_view segment =
        std::u16string_view(text).substr(size_t(start - 1), size_t(lineEnd - start));
    int32_t fit = 0;
    if (!MeasurePrefix(segment, maxWidth, width, fit))
        width = MeasureWidth(UnicodeString(segment), maxWidth, fit);
    if (fit > 0 && fit <= int32_t(segment.size()))
        nextStart = lineEnd = start + fit - 1;
}

bool TDrawingFont::MeasurePrefix(std::u16string_view segment, int32_t maxWidth, int32_t& width, int32_t& fit)
{
    // A long left-to-right segment is cut where it stops fitting, which is
    // usually near its start: measuring growing prefixes gives the same
    // answer as the whole segment as long as the cut falls before the
    // prefix's last character, and shapes a line's worth instead of the
    // rest of the text for every line.
    if (segment.size() <= kMinPrefix || maxWidth <= 0 || !Usable() || !PlainLeftToRight(segment))
        return false;
    // Twice the characters of average width that fit, to start with.
    const size_t guess = size_t(maxWidth) * 4 / std::max<size_t>(1, params_.Size) + 8;
    for (size_t length = std::max(kMinPrefix, guess); length < segment.size(); length *= 2) {
        // Never between the units of a surrogate pair.
        const size_t cut = length + (segment[length - 1] >= 0xD800 && segment[length - 1] <= 0xDBFF ? 1 : 0);
        if (cut >= segment.size())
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
    if (maxWidth <= 1) {
        lineEnd = stop;
        return maxWidth;
    }
    const int32_t s = pos;
    pos = stop;
    int32_t width;
    FitLine(text, s, stop, maxWidth, pos, width, lineEnd);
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
            FitLine(text, s, NextCharIndex(text, f), maxWidth, pos, width, lineEnd);
            pos = NextCharIndex(text, k);
        }
    }
    return width;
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
        int32_t pos = 1;
        if (lines)
            lines->Clear();
        while (pos <= length) {
            const int32_t saved = pos;
            int32_t lineEnd = 0;
            const int32_t width = BreakWords(text, maxWidth, pos, length + 1, lineEnd);
            if (lineEnd > 0 && lineEnd <= length && !IsSeparator(At(text, lineEnd)))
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
