// The prefix widths of one edit line: the width of the first n code units
// for every character boundary, and the column nearest to a pixel x. The
// widths are kept until the line's text (masked or not) or the font
// changes. A line without right-to-left characters (any other script, CJK
// and emoji included) is shaped once: its characters keep their places
// whatever follows them, but for the last one, whose advance is then its own
// at the end of a text; cuts inside or next to a cluster (ligatures, marks)
// are measured on their own when asked. A line with right-to-left text is
// shaped once too: a prefix keeps its characters' glyphs and their order in
// the line, so its width is the pen's way over them, ending at its
// rightmost glyph with that glyph's own width (the last character, or the
// start of the right-to-left run the prefix ends in). Cuts between joined
// letters (Arabic and its kin, marks and invisible characters between them),
// inside or next to a cluster, after a right-to-left letter the line kerns,
// inside a bracket pair of the line and after an invisible character the
// shaper gave a glyph (a bidi mark) are measured on their own when asked;
// a line with explicit embeddings or isolates (U+202A..U+202E,
// U+2066..U+2069) is measured prefix by prefix. A column of a right-to-left
// line is found by bisection over the widths (the shaping's estimates where
// a width is measured on its own), settled on measured widths; so is one of
// a left-to-right line that the one shaping cannot cut (a first letter with
// marks, an emoji sequence), its estimates the right edges of the line's
// clusters, so that a click shapes the line and a few prefixes near the
// answer, not a prefix per halving. Main thread
// only (the fonts' shaping caches).
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <vector>

class TDrawingFont;

class TEditLineMeasure
{
public:
    // The width of the first units code units of text (clamped to the text).
    int32_t PrefixWidth(TDrawingFont* font, const UnicodeString& text, int32_t units);
    // The character boundary nearest to x as a walk from the left finds it,
    // stopping at the first boundary that is not strictly nearer: column 0
    // is x away (a negative x answers 0), a tie keeps the left boundary, of
    // equal widths the first. A line with right-to-left text (or one its
    // shaping could not measure) is searched by bisection instead: the answer is as near as its right
    // neighbour and nearer than its left one, the walk's answer wherever every character widens the prefix (a
    // run of equal widths before x no longer stops it).
    int32_t ColumnAtX(TDrawingFont* font, const UnicodeString& text, int32_t x);
    // Forgets the widths.
    void Clear();

private:
    // One character of the shaped line, in logical order.
    struct TShapedChar
    {
        int32_t End = 0; // the code unit just after it
        char32_t Code = 0;
        float Position = 0.0f; // its glyph's x in the line
        float Advance = 0.0f;  // its glyph's own width; 0 inside a cluster
        float Pen = 0.0f;      // how far the line's pen moves over its glyph
        int32_t Rank = 0;      // its glyph's place in visual order
    };

    void Prepare(TDrawingFont* font, const UnicodeString& text);
    bool BuildFromOneShaping();
    bool BuildFromVisualShaping();
    // For a left-to-right line measured prefix by prefix (letters with
    // marks, emoji sequences: clusters the one shaping cannot cut): every
    // boundary's width estimated from the line's one shaping, by the right
    // edges of its clusters, to guide the bisection.
    void BuildEstimates();
    bool ReadShapedChars(std::vector<TShapedChar>& chars);
    // Per character: 1 where a bracket pair of the line opens, -1 where it
    // closes, else 0.
    static std::vector<int8_t> BracketPairs(const std::vector<TShapedChar>& chars);
    char32_t CodeAt(size_t unit) const;
    float AdvanceAtEnd(char32_t ch, const UnicodeString& unit);
    // The width at a boundary, measured on its own when not known yet.
    int32_t WidthAt(int32_t units);
    // The width at a boundary, or the one shaping's estimate of it where
    // it is measured on its own (joined letters, clusters).
    int32_t EstimateAt(int32_t units);
    int32_t WalkToX(int32_t x);
    int32_t BisectToX(int32_t x);
    // The first of boundaries_[0 .. end) whose width is at least width; end
    // when none is.
    size_t FirstBoundaryFrom(int32_t width, size_t end);

    TDrawingFont* font_ = nullptr;
    UnicodeString text_;
    bool valid_ = false;
    // widths_[n]: the width of the first n code units; below 0 when it is
    // measured on its own when asked (inside a pair, next to a cluster).
    std::vector<int32_t> widths_;
    // Whether widths_ came from one shaping, and whether the line holds
    // right-to-left text; but for a left-to-right line from one shaping,
    // columns are found by bisection over the character boundaries.
    bool oneShaping_ = false;
    bool rightToLeft_ = false;
    std::vector<int32_t> boundaries_;
    // For a right-to-left line from one shaping, or a left-to-right one of
    // clusters measured prefix by prefix: every boundary's width as the
    // line's shaping gives it, which guides the bisection.
    std::vector<int32_t> estimates_;
};
