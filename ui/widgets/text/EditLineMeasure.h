// The prefix widths of one edit line: the width of the first n code units
// for every character boundary, and the column nearest to a pixel x. The
// widths are kept until the line's text (masked or not) or the font
// changes. A line without right-to-left characters (any other script, CJK
// and emoji included) is shaped once: its characters keep their places
// whatever follows them, but for the last one, whose advance is then its own
// at the end of a text; cuts inside or next to a cluster (ligatures, marks)
// are measured on their own when asked. A line with right-to-left text is
// measured prefix by prefix when asked, and a column is found by bisection
// over those widths (a few prefixes a click, not every one).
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
    // equal widths the first. A line with right-to-left text is searched by
    // bisection instead: the answer is as near as its right neighbour and
    // nearer than its left one, the walk's answer wherever every character
    // widens the prefix (a run of equal widths before x no longer stops it).
    int32_t ColumnAtX(TDrawingFont* font, const UnicodeString& text, int32_t x);
    // Forgets the widths.
    void Clear();

private:
    void Prepare(TDrawingFont* font, const UnicodeString& text);
    bool BuildFromOneShaping();
    float AdvanceAtEnd(char32_t ch, const UnicodeString& unit);
    // The width at a boundary, measured on its own when not known yet.
    int32_t WidthAt(int32_t units);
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
    // Whether widths_ came from one shaping; else the character
    // boundaries, for the bisection.
    bool oneShaping_ = false;
    std::vector<int32_t> boundaries_;
};
