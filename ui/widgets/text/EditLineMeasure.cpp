#include "ui/widgets/text/EditLineMeasure.h"

#include "ui/gfx/text/BidiUnits.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>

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
    // U+FEFF (the zero-width no-break space) ends the presentation forms
    // but orders nothing.
    return (MayRunRightToLeft(c) && c != 0xFEFF) || c == 0x202B || c == 0x202E || c == 0x2067;
}

bool HasRightToLeft(const UnicodeString& text)
{
    for (char16_t c : text)
        if (IsRightToLeftUnit(c))
            return true;
    return false;
}

// Explicit embeddings, overrides and isolates: a prefix may close them
// differently from the whole line, which is then measured prefix by prefix.
bool HasExplicitDirection(const UnicodeString& text)
{
    for (char16_t c : text)
        if (IsBidiControl(c))
            return true;
    return false;
}

// Letters of the scripts whose letters take another form next to a joining
// neighbour (Arabic, Syriac, Thaana, NKo and their presentation forms): a
// cut between two of them changes the last letter's form.
bool IsJoiningScript(char32_t c)
{
    return (c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Default-ignorable characters (bidi marks, joiners, variation selectors,
// the soft hyphen...): shaped as a glyph that does not move the pen, at the
// place of the glyph after it.
bool IsDefaultIgnorable(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
           c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Characters that do not part joined letters: marks and invisible ones.
bool IsTransparent(char32_t c)
{
    const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(c));
    return IsDefaultIgnorable(c) || type == FRIBIDI_TYPE_NSM || type == FRIBIDI_TYPE_BN;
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
    estimates_.clear();
    oneShaping_ = false;
    rightToLeft_ = false;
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
        const float ownAdvance = AdvanceAtEnd(CodeAt(unit), ch);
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

void TEditLineMeasure::BuildEstimates()
{
    const TTextBlobCache* blob = font_->GetTextBlob(text_);
    if (!blob || blob->RunsRightToLeft())
        return;
    const RawByteString& bytes = blob->Text;
    std::vector<int32_t> estimates(text_.size() + 1, 0);
    float right = 0.0f; // the largest right edge of the clusters so far
    size_t p = 0;
    size_t unit = 0;
    while (p < bytes.size() && unit < text_.size()) {
        // A cluster's edges are at its first character; the others have 0.
        if (p == 0 || blob->ClusterLefts[p] != 0.0f || blob->ClusterRights[p] != 0.0f)
            right = std::max(right, blob->ClusterRights[p]);
        const int32_t length = Utf8SequenceLength(uint8_t(bytes[p]));
        unit += length == 4 ? 2 : 1;
        if (unit <= text_.size())
            estimates[unit] = int32_t(right) + 1;
        p += size_t(length);
    }
    if (unit == text_.size())
        estimates_ = std::move(estimates);
}

char32_t TEditLineMeasure::CodeAt(size_t unit) const
{
    const char16_t first = text_[unit];
    if (first >= 0xD800 && first <= 0xDBFF && unit + 1 < text_.size() && text_[unit + 1] >= 0xDC00 &&
        text_[unit + 1] <= 0xDFFF)
        return char32_t(0x10000 + ((first - 0xD800) << 10) + (text_[unit + 1] - 0xDC00));
    return first;
}

bool TEditLineMeasure::ReadShapedChars(std::vector<TShapedChar>& chars)
{
    const TTextBlobCache* blob = font_->GetTextBlob(text_);
    if (!blob)
        return false;
    const RawByteString& bytes = blob->Text;
    chars.clear();
    chars.reserve(text_.size());
    size_t p = 0;
    size_t unit = 0;
    while (p < bytes.size() && unit < text_.size()) {
        const int32_t length = Utf8SequenceLength(uint8_t(bytes[p]));
        TShapedChar ch;
        ch.Code = CodeAt(unit);
        unit += length == 4 ? 2 : 1;
        ch.End = int32_t(unit);
        ch.Position = blob->Positions[p];
        ch.Advance = blob->Advances[p];
        chars.push_back(ch);
        p += size_t(length);
    }
    if (unit != text_.size())
        return false;
    // The characters after the first of a cluster (a ligature, a letter
    // with its marks) have no entry of their own. The cluster's entry is
    // its last glyph's: the base of a right-to-left cluster, but the last
    // mark of a left-to-right one, off the pen's place.
    size_t clusterStart = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].Advance != 0.0f || chars[i].Position != 0.0f || i == 0)
            clusterStart = i;
        else if (!FRIBIDI_IS_RTL(fribidi_get_bidi_type(FriBidiChar(chars[clusterStart].Code))))
            return false;
    }
    // How far the pen moves over each glyph: to the next glyph in visual
    // order (kerning included); the last one moves its own width. A glyph
    // that does not move the pen shares its place with the next one.
    std::vector<uint32_t> visual;
    visual.reserve(chars.size());
    for (uint32_t i = 0; i < chars.size(); ++i)
        if (chars[i].Advance != 0.0f)
            visual.push_back(i);
    std::sort(visual.begin(), visual.end(), [&](uint32_t a, uint32_t b) {
        if (chars[a].Position != chars[b].Position)
            return chars[a].Position < chars[b].Position;
        const bool ignorableA = IsDefaultIgnorable(chars[a].Code);
        if (ignorableA != IsDefaultIgnorable(chars[b].Code))
            return ignorableA;
        return a < b;
    });
    for (size_t k = 0; k < visual.size(); ++k) {
        TShapedChar& ch = chars[visual[k]];
        ch.Pen = k + 1 < visual.size() ? chars[visual[k + 1]].Position - ch.Position : ch.Advance;
        ch.Rank = int32_t(k);
    }
    return true;
}

std::vector<int8_t> TEditLineMeasure::BracketPairs(const std::vector<TShapedChar>& chars)
{
    // Each closing bracket pairs with the nearest open one of its kind,
    // which closes the open ones after it unpaired.
    std::vector<int8_t> pairs(chars.size(), 0);
    std::vector<std::pair<FriBidiBracketType, size_t>> open;
    for (size_t i = 0; i < chars.size(); ++i) {
        const FriBidiBracketType bracket = fribidi_get_bracket(FriBidiChar(chars[i].Code));
        if (bracket == FRIBIDI_NO_BRACKET)
            continue;
        const FriBidiBracketType id = FRIBIDI_BRACKET_ID(bracket);
        if (FRIBIDI_IS_BRACKET_OPEN(bracket)) {
            open.emplace_back(id, i);
            continue;
        }
        for (size_t k = open.size(); k-- > 0;)
            if (open[k].first == id) {
                pairs[open[k].second] = 1;
                pairs[i] = -1;
                open.resize(k);
                break;
            }
    }
    return pairs;
}

bool TEditLineMeasure::BuildFromVisualShaping()
{
    // A prefix is laid out as the line's characters it keeps, in the
    // line's visual order, each moving the pen as far as in the line. Its
    // width ends at its rightmost glyph, which stands with its own width:
    // the last character when that ends at the paragraph's left-to-right
    // level (a letter of such a script, a blank or a sign), else the
    // rightmost glyph of the prefix's characters in the line (the start of
    // the right-to-left run the prefix ends in).
    if (HasExplicitDirection(text_))
        return false;
    std::vector<TShapedChar> chars;
    if (!ReadShapedChars(chars))
        return false;
    widths_.assign(text_.size() + 1, kUnmeasured);
    estimates_.assign(text_.size() + 1, 0);
    widths_[0] = 0;
    double pen = 0.0;     // the pen's way over the prefix's glyphs
    size_t rightmost = 0; // the prefix's rightmost glyph in the line
    bool anyGlyph = false;
    FriBidiCharType strong = FRIBIDI_TYPE_LTR; // the last strong type, left to right at the start
    FriBidiCharType last = FRIBIDI_TYPE_ON;    // the last character's type, weak types resolved
    // Bracket pairs open at the cut (closed after it) may take another
    // level in the line than in the prefix.
    const std::vector<int8_t> pairs = BracketPairs(chars);
    int32_t openPairs = 0;
    // Whether an ignorable glyph came before: it stands at the place of
    // the glyph after it in the prefix's own order, and its own width
    // (the blank's) may reach beyond that glyph.
    bool ignorable = false;
    int32_t start = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        const TShapedChar& ch = chars[i];
        const bool glyph = ch.Advance != 0.0f;
        openPairs += pairs[i];
        pen += ch.Pen;
        if (glyph && (!anyGlyph || ch.Rank > chars[rightmost].Rank)) {
            rightmost = i;
            anyGlyph = true;
        }
        FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(ch.Code));
        if (type == FRIBIDI_TYPE_NSM || type == FRIBIDI_TYPE_BN)
            type = last;
        else if (type == FRIBIDI_TYPE_ET && last == FRIBIDI_TYPE_EN)
            type = FRIBIDI_TYPE_EN;
        last = type;
        // Ends a right-to-left run: a right-to-left letter, an Arabic
        // number, a European one after right-to-left text.
        const bool rightToLeftEnd = FRIBIDI_IS_RTL(type) || type == FRIBIDI_TYPE_AN ||
                                    (type == FRIBIDI_TYPE_EN && FRIBIDI_IS_RTL(strong));
        if (FRIBIDI_IS_LETTER(type))
            strong = type;
        // A cut inside or next to a cluster is measured on its own; its
        // estimate is the cluster's start.
        bool exact = glyph && (i + 1 == chars.size() || chars[i + 1].Advance != 0.0f);
        int32_t estimate = estimates_[size_t(start)];
        if (glyph && rightToLeftEnd && rightmost != i) {
            const TShapedChar& right = chars[rightmost];
            estimate = int32_t(pen - right.Pen + right.Advance) + 1;
            // The line may kern this character with the next one.
            exact = exact && ch.Pen == ch.Advance;
        } else if (glyph) {
            const float own = AdvanceAtEnd(ch.Code, text_.substr(size_t(start), size_t(ch.End - start)));
            if (own < 0.0f)
                return false;
            estimate = int32_t(pen - ch.Pen + own) + 1;
        }
        // Joined letters take another form at the end of a prefix; marks
        // and invisible characters between them do not part them.
        if (IsJoiningScript(ch.Code)) {
            size_t next = i + 1;
            while (next < chars.size() && IsTransparent(chars[next].Code))
                ++next;
            if (next < chars.size() && IsJoiningScript(chars[next].Code))
                exact = false;
        }
        ignorable = ignorable || (glyph && IsDefaultIgnorable(ch.Code));
        if (openPairs > 0 || ignorable)
            exact = false;
        estimates_[size_t(ch.End)] = estimate;
        if (exact)
            widths_[size_t(ch.End)] = estimate;
        start = ch.End;
    }
    return true;
}

int32_t TEditLineMeasure::WidthAt(int32_t units)
{
    int32_t& width = widths_[size_t(units)];
    if (width < 0)
        width = MeasureExact(font_, text_, units);
    return width;
}

int32_t TEditLineMeasure::EstimateAt(int32_t units)
{
    const int32_t width = widths_[size_t(units)];
    return width >= 0 || estimates_.empty() ? WidthAt(units) : estimates_[size_t(units)];
}

void TEditLineMeasure::Prepare(TDrawingFont* font, const UnicodeString& text)
{
    if (valid_ && font == font_ && text == text_)
        return;
    font_ = font;
    text_ = text;
    valid_ = true;
    boundaries_.clear();
    estimates_.clear();
    rightToLeft_ = HasRightToLeft(text_);
    oneShaping_ = rightToLeft_ ? BuildFromVisualShaping() : BuildFromOneShaping();
    if (!rightToLeft_ && oneShaping_)
        return;
    if (!oneShaping_) {
        // Prefix by prefix, each when first asked.
        estimates_.clear();
        widths_.assign(text_.size() + 1, kUnmeasured);
        widths_[0] = 0;
        if (!rightToLeft_ && !HasExplicitDirection(text_))
            BuildEstimates();
    }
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
    return oneShaping_ && !rightToLeft_ ? WalkToX(x) : BisectToX(x);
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
        if (EstimateAt(boundaries_[middle]) >= width)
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
