#include "ui/widgets/text/HtmlRunMeasure.h"

#include "base/text/Utf.h"
#include "ui/gfx/text/BidiUnits.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"

#include <fribidi.h>

#include <algorithm>

namespace {

// The units of a run's start that Suits looks for a blank in: a few rows'
// worth.
constexpr size_t kNoBreakUnits = 512;

} // namespace

bool ContinuesCharacter(std::u16string_view text, size_t at)
{
    const char16_t c = text[at];
    if (at > 0 && (text[at - 1] == 0x200D || IsHighSurrogate(text[at - 1])))
        return true;
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05C7) ||
        (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
        (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x0900 && c <= 0x0903) || (c >= 0x093A && c <= 0x094F) ||
        (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
        IsLowSurrogate(c))
        return true;
    if (at + 1 < text.size()) {
        const char16_t next = text[at + 1];
        if (c == 0xD83C && next >= 0xDFFB && next <= 0xDFFF)
            return true;
        if (c == 0xDB40)
            return true;
    }
    return false;
}

THtmlRunMeasure::THtmlRunMeasure(TDrawingFont& font, std::u16string_view text) : font_(font), text_(text) {}

bool THtmlRunMeasure::MixesDirections(std::u16string_view text)
{
    bool rightToLeft = false, leftToRight = false;
    for (char16_t c : text) {
        rightToLeft = rightToLeft || MayRunRightToLeft(c);
        leftToRight = leftToRight || IsLeftToRightLetter(c);
        if (rightToLeft && leftToRight)
            return true;
    }
    return false;
}

bool THtmlRunMeasure::OffersNoBreak(std::u16string_view text)
{
    const std::u16string_view head = text.substr(0, kNoBreakUnits);
    if (text.size() <= kNoBreakUnits || head.find(u' ') != std::u16string_view::npos)
        return false;
    return std::any_of(head.begin(), head.end(),
                       [](char16_t c) { return c >= kFirstRightToLeftUnit || (c >= 0x0300 && c <= 0x036F); });
}

void THtmlRunMeasure::TakeLevels(std::u16string_view chunk)
{
    codes_.clear();
    bool bidi = false;
    for (size_t k = 0; k < chunk.size(); ++k) {
        char16_t c = chunk[k];
        bidi = bidi || MayRunRightToLeft(c) || IsBidiControl(c);
        if (IsHighSurrogate(c) && k + 1 < chunk.size() && IsLowSurrogate(chunk[k + 1])) {
            codes_.push_back(0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(chunk[k + 1]) - 0xDC00u));
            ++k;
        } else {
            codes_.push_back(c);
        }
    }
    levels_.assign(codes_.size(), 0);
    if (!bidi || codes_.empty())
        return;
    // The levels the shaper gives a text of its own: a left-to-right
    // paragraph with the bidi algorithm.
    const FriBidiStrIndex n = FriBidiStrIndex(codes_.size());
    std::vector<FriBidiCharType> types(codes_.size());
    std::vector<FriBidiBracketType> brackets(codes_.size());
    std::vector<FriBidiLevel> found(codes_.size());
    static_assert(sizeof(FriBidiChar) == sizeof(uint32_t));
    const auto* codes = reinterpret_cast<const FriBidiChar*>(codes_.data());
    fribidi_get_bidi_types(codes, n, types.data());
    fribidi_get_bracket_types(codes, n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, found.data()) != 0)
        for (size_t k = 0; k < found.size(); ++k)
            levels_[k] = uint8_t(found[k]);
}

bool THtmlRunMeasure::Shape(size_t start)
{
    shaped_ = false;
    size_t end = start + kChunkUnits;
    size_t longCharacterEnd = 0;
    bool atBlank = false;
    if (end >= text_.size()) {
        end = text_.size();
    } else {
        const size_t last = std::min(text_.size(), end + kBlankSearchUnits);
        size_t blank = end;
        while (blank < last && text_[blank] != u' ')
            ++blank;
        if (blank < last) {
            end = blank;
            atBlank = true;
        } else {
            size_t characterEnd = end;
            while (characterEnd < text_.size() && ContinuesCharacter(text_, characterEnd))
                ++characterEnd;
            if (characterEnd - end <= kChunkUnits) {
                end = characterEnd;
            } else {
                // A character longer than a chunk (a letter and thousands of
                // marks): its marks add no width, and shaping them all
                // costs more with each one.
                longCharacterEnd = characterEnd;
                if (IsLowSurrogate(text_[end]))
                    ++end;
            }
        }
    }
    const std::u16string_view chunk = text_.substr(start, end - start);
    const TTextBlobCache* blob = font_.GetTextBlob(UnicodeString(chunk));
    if (!blob)
        return false;
    TakeLevels(chunk);
    chars_.clear();
    chars_.reserve(codes_.size() + 1);
    const std::vector<float>& lefts = blob->ClusterLefts;
    const std::vector<float>& rights = blob->ClusterRights;
    size_t byte = 0, unit = start;
    for (size_t k = 0; k < codes_.size(); ++k) {
        if (byte >= blob->Text.size())
            return false;
        TChar c;
        c.Unit = unit;
        c.Level = levels_[k];
        c.ClusterStart = byte == 0 || lefts[byte] != 0.0f || rights[byte] != 0.0f;
        c.Left = lefts[byte];
        c.Right = rights[byte];
        c.Blank = text_[unit] == u' ';
        chars_.push_back(c);
        const int32_t length = Utf8SequenceLength(uint8_t(blob->Text[byte]));
        byte += size_t(length);
        unit += length == 4 ? 2 : 1;
    }
    if (byte != blob->Text.size() || unit != end)
        return false;
    if (longCharacterEnd > 0)
        end = longCharacterEnd;
    // The end, where the last cluster closes.
    TChar closing;
    closing.Unit = end;
    closing.ClusterStart = true;
    closing.Blank = atBlank;
    chars_.push_back(closing);
    first_ = start;
    usable_ = end;
    if (end < text_.size() && !atBlank && longCharacterEnd == 0) {
        usable_ = end > start + kCharacterMargin ? end - kCharacterMargin : start;
        while (usable_ > start && ContinuesCharacter(text_, usable_))
            --usable_;
    }
    shaped_ = true;
    return true;
}

bool THtmlRunMeasure::Measure(size_t start, int32_t limit, int32_t& width, int32_t& fitEnd)
{
    if (!shaped_ || start < first_ || start >= usable_) {
        if (!Shape(start) || usable_ <= start)
            return false;
    }
    // A row whose own text is wider than its sum (an Arabic word cut
    // between letters takes other forms at its ends) is measured again
    // within the width it lacked, and at least a character shorter.
    int32_t within = limit;
    for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
        size_t units = 0;
        const TWalk walk = Walk(start, within, units);
        if (walk == wkNone)
            return false;
        if (walk == wkBeyond) {
            // The row may go on after the chunk: measure it from a chunk of
            // its own.
            if (!Shape(start) || usable_ <= start)
                return false;
            --attempt;
            continue;
        }
        // A cut row ends before its blanks; the rest of the run keeps them
        // (the next run is placed after them).
        size_t kept = units;
        while (walk == wkCut && kept > 0 && text_[start + kept - 1] == u' ')
            --kept;
        // A row past a chunk's length holds a character longer than a
        // chunk, measured from its start.
        int32_t own = int32_t(cutWidth_) + 1;
        const bool fits = kept == 0 || kept > kChunkUnits || OwnFits(start, kept, limit, own);
        if (fits) {
            fitEnd = walk == wkAll ? int32_t(text_.size() - start) + 1 : int32_t(units) + 1;
            width = kept == 0 ? 0 : own;
            return true;
        }
        // At least one character less.
        within = std::min(within - std::max(1, own - limit), int32_t(cutWidth_) - 1);
    }
    return false;
}

THtmlRunMeasure::TWalk THtmlRunMeasure::Walk(size_t start, int32_t limit, size_t& units)
{
    const auto from = std::lower_bound(chars_.begin(), chars_.end(), start,
                                       [](const TChar& c, size_t u) { return c.Unit < u; });
    if (from == chars_.end() || from->Unit != start)
        return wkNone;
    const float fLimit = float(limit);
    // The widths of the finished runs of one level and the extent of the
    // open one.
    float done = 0.0f, low = 0.0f, high = 0.0f;
    int32_t level = -1;
    const auto now = [&] { return done + (level >= 0 ? high - low : 0.0f); };
    const TChar* blank = nullptr;
    const TChar* boundary = nullptr;
    float blankWidth = 0.0f;
    bool over = false;
    for (auto it = from; it != chars_.end(); ++it) {
        const TChar& c = *it;
        if (!c.ClusterStart)
            continue;
        if (c.Unit > usable_)
            break;
        const float w = now();
        if (w > fLimit) {
            over = true;
            break;
        }
        boundary = &c;
        walkWidth_ = w;
        if (c.Blank && (c.Unit == start || !std::prev(it)->Blank)) {
            blank = &c;
            blankWidth = w;
        }
        if (c.Unit == usable_)
            break;
        if (int32_t(c.Level) != level) {
            done = now();
            low = c.Left;
            high = c.Right;
            level = c.Level;
        } else {
            low = std::min(low, c.Left);
            high = std::max(high, c.Right);
        }
    }
    if (!boundary)
        return wkNone;
    if (!over && boundary->Unit == text_.size()) {
        units = text_.size() - start;
        cutWidth_ = walkWidth_;
        return wkAll;
    }
    if (!over && first_ < start)
        return wkBeyond;
    // The last blank that fits, else the last character (a row that fills
    // a whole chunk breaks at its end).
    units = (blank ? blank : boundary)->Unit - start;
    cutWidth_ = blank ? blankWidth : walkWidth_;
    return wkCut;
}

bool THtmlRunMeasure::OwnFits(size_t start, size_t units, int32_t limit, int32_t& width)
{
    const UnicodeString own(text_.substr(start, units));
    int32_t fit = 0;
    width = font_.MeasureWidth(own, limit, fit);
    if (fit > int32_t(units))
        return true;
    width = font_.MeasureWidth(own, INT32_MAX, fit);
    return false;
}
