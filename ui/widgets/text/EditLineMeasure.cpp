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
// The first code unit of text that may run right to left.
constexpr char16_t kFirstRightToLeftUnit = 0x0590;

bool PlainLeftToRight(const UnicodeString& text)
{
    for (char16_t c : text)
        if (c >= kFirstRightToLeftUnit)
            return false;
    return true;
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
    if (PlainLeftToRight(text_) && BuildFromOneShaping())
        return;
    // Prefix by prefix, each when first asked.
    widths_.assign(text_.size() + 1, kUnmeasured);
    widths_[0] = 0;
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
    int32_t best = 0;
    int64_t bestDistance = std::llabs(int64_t(x));
    int32_t column = 0;
    const int32_t length = int32_t(text.size());
    while (column < length) {
        column = NextCharIndex(text, column + 1) - 1;
        const int64_t distance = std::llabs(int64_t(WidthAt(column)) - x);
        if (distance >= bestDistance)
            break;
        best = column;
        bestDistance = distance;
    }
    return best;
}
