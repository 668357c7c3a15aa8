#include "ui/widgets/text/EditLineMeasure.h"

#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace {

// Wider than any line: measures whole prefixes.
constexpr int32_t kNoLimit = 1000000;
// widths_ entries still to be measured on their own.
constexpr int32_t kInsidePair = -1;
constexpr int32_t kUnmeasured = -2;
// Whether a code unit starts a character of a right-to-left script or is a
// right-to-left mark or override: only then can a line's characters be
// reordered, so that a prefix is not the left part of the whole line.
bool IsRightToLeftUnit(char16_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
           c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067 ||
           // High surrogates of U+10800 .. U+10FFF and U+1E800 .. U+1EFFF.
           c == 0xD802 || c == 0xD803 || c == 0xD83A || c == 0xD83B;
}

bool HasRightToLeft(const UnicodeString& text)
{
    for (char16_t c : text)
        if (IsRightToLeftUnit(c))
            return true;
    return false;
}

int32_t MeasureExact(TDrawingFont* font, const UnicodeString& text, int32_t units)
{
    int32_t fitEnd = 0;
    return font->MeasureWidth(text.substr(0, size_t(units)), kNoLimit, fitEnd);
}

} // namespace

void TEditLineMeasure::Clear()
{
    valid_ = false;
    font_ = nullptr;
    text_.clear();
    widths_.clear();
    oneShaping_ = false;
    boundaries_.clear();
}

float TEditLineMeasure::AdvanceAtEnd(char32_t ch, const UnicodeString& unit)
{
    // A glyph's own advance is the font's: kept per font text for the run,
    // as the font's glyphs are.
    static std::unordered_map<UnicodeString, std::unordered_map<char32_t, float>> advancesByFont;
    std::unordered_map<char32_t, float>& advances = advancesByFont[font_->Key()];
    auto it = advances.find(ch);
    if (it != advances.end())
        return it->second;
    const TTextBlobCache* blob = font_->GetTextBlob(unit);
    const float advance = blob && !blob->Advances.empty() ? blob->Advances[0] : -1.0f;
    advances.emplace(ch, advance);
    return advance;
}

bool TEditLineMeasure::BuildFromOneShaping()
{
    const TTextBlobCache* blob = font_->GetTextBlob(text_);
    if (!blob || blob->IsRightToLeft())
        return false;
    // Copied out: the blob may be dropped by the next shaping.
    const std::vector<float> positions = blob->Positions;
    const std::vector<float> advances = blob->Advances;
    const RawByteString bytes = blob->Text;
    widths_.assign(text_.size() + 1, kInsidePair);
    widths_[0] = 0;
    float before = 0.0f; // the largest right edge of the characters so far
    size_t p = 0;
    size_t unit = 0;
    // The boundary after the previous character, and whether that character
    // is part of a cluster (a ligature or a mark: no advance of its own).
    size_t previousBoundary = 0;
    while (p < bytes.size() && unit < text_.size()) {
        const int32_t length = Utf8SequenceLength(uint8_t(bytes[p]));
        const size_t units = length == 4 ? 2 : 1;
        const UnicodeString ch = text_.substr(unit, units);
        const char32_t code =
            units == 2 ? char32_t(0x10000 + ((ch[0] - 0xD800) << 10) + (ch[1] - 0xDC00)) : char32_t(ch[0]);
        const float ownAdvance = AdvanceAtEnd(code, ch);
        if (ownAdvance < 0.0f)
            return false;
        const float right = std::max(before, positions[p] + ownAdvance);
        unit += units;
        // A cut inside or next to a cluster shapes differently: such
        // boundaries are measured on their own when asked.
        if (advances[p] == 0.0f) {
            widths_[unit] = kUnmeasured;
            if (previousBoundary > 0)
                widths_[previousBoundary] = kUnmeasured;
        } else {
            widths_[unit] = int32_t(right) + 1;
        }
        previousBoundary = unit;
        before = std::max(before, positions[p] + advances[p]);
        p += size_t(length);
    }
    return unit == text_.size();
}

int32_t TEditLineMeasure::WidthAt(int32_t units)
{
    int32_t& width = widths_[size_t(units)];
    if (width < 0)
        width = MeasureExact(font_, text_, units);
    return width;
}

void TEditLineMeasure::Prepare(TDrawingFont* font, const UnicodeString& text)
{
    if (valid_ && font == font_ && text == text_)
        return;
    font_ = font;
    text_ = text;
    valid_ = true;
    boundaries_.clear();
    oneShaping_ = !HasRightToLeft(text_) && BuildFromOneShaping();
    if (oneShaping_)
        return;
    // Prefix by prefix, each when first asked.
    widths_.assign(text_.size() + 1, kUnmeasured);
    widths_[0] = 0;
    for (int32_t column = 0;;) {
        boundaries_.push_back(column);
        if (column >= int32_t(text_.size()))
            break;
        column = NextCharIndex(text_, column + 1) - 1;
    }
}

int32_t TEditLineMeasure::PrefixWidth(TDrawingFont* font, const UnicodeString& text, int32_t units)
{
    if (!font || units <= 0)
        return 0;
    Prepare(font, text);
    units = std::min<int32_t>(units, int32_t(text.size()));
    return WidthAt(units);
}

int32_t TEditLineMeasure::ColumnAtX(TDrawingFont* font, const UnicodeString& text, int32_t x)
{
    if (!font)
        return 0;
    Prepare(font, text);
    return oneShaping_ ? WalkToX(x) : BisectToX(x);
}

int32_t TEditLineMeasure::WalkToX(int32_t x)
{
    int32_t best = 0;
    int64_t bestDistance = std::llabs(int64_t(x));
    int32_t column = 0;
    const int32_t length = int32_t(text_.size());
    while (column < length) {
        column = NextCharIndex(text_, column + 1) - 1;
        const int64_t distance = std::llabs(int64_t(WidthAt(column)) - x);
        if (distance >= bestDistance)
            break;
        best = column;
        bestDistance = distance;
    }
    return best;
}

size_t TEditLineMeasure::FirstBoundaryFrom(int32_t width, size_t end)
{
    size_t low = 0;
    while (low < end) {
        const size_t middle = low + (end - low) / 2;
        if (WidthAt(boundaries_[middle]) >= width)
            end = middle;
        else
            low = middle + 1;
    }
    return low;
}

int32_t TEditLineMeasure::BisectToX(int32_t x)
{
    const size_t count = boundaries_.size();
    const auto distance = [&](size_t index) { return std::llabs(int64_t(WidthAt(boundaries_[index])) - x); };
    const size_t above = FirstBoundaryFrom(x, count);
    if (above == 0)
        return 0;
    size_t at = above - 1;
    if (above < count && distance(above) < distance(at))
        at = above;
    // Settle nearer than the boundary before (the first of equal widths)
    // and at least as near as the one after. Where every character widens
    // the prefix this is the boundary found; joined right-to-left letters
    // may add nothing or shrink it, and then it moves a few boundaries.
    for (;;) {
        if (at > 0 && distance(at - 1) <= distance(at))
            --at;
        else if (at + 1 < count && distance(at + 1) < distance(at))
            ++at;
        else
            break;
    }
    return boundaries_[at];
}
