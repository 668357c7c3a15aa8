// The prefix widths of one edit line: the width of the first n code units
// for every character boundary, and the column nearest to a pixel x. The
// widths are kept until the line's text (masked or not) or the font
// changes. For text that can only run left to right the line is shaped
// once: its characters keep their places whatever follows them, but for the
// last one, whose advance is then its own at the end of a text; cuts inside
// or next to a cluster (ligatures, marks) and other text are measured prefix
// by prefix when asked.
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
    // Walks the character boundaries from the left and keeps the one whose
    // width is nearest to x, stopping at the first that is not strictly
    // nearer; column 0 is x away (a negative x answers 0), a tie keeps the
    // left boundary.
    int32_t ColumnAtX(TDrawingFont* font, const UnicodeString& text, int32_t x);
    // Forgets the widths.
    void Clear();

private:
    void Prepare(TDrawingFont* font, const UnicodeString& text);
    bool BuildFromOneShaping();
    float AdvanceAtEnd(char32_t ch, const UnicodeString& unit);
    // The width at a boundary, measured on its own when not known yet.
    int32_t WidthAt(int32_t units);

    TDrawingFont* font_ = nullptr;
    UnicodeString text_;
    bool valid_ = false;
    // widths_[n]: the width of the first n code units; below 0 when it is
    // measured on its own when asked (inside a pair, next to a cluster).
    std::vector<int32_t> widths_;
};
