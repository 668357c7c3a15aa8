// TShapedParagraph: the word-wrapped lines of one text, as
// TDrawingFont::BreakWords breaks them line by line, measured from a
// shaping of each hard line (up to a carriage return) instead of a shaping
// of each line's rest. TDrawingFont::BreakLines breaks through it; a caller
// that asks for lines from positions of its own (the multi-line edit's
// wrap) keeps one for a text and asks it line by line.
//
// A hard line of left-to-right Latin, Cyrillic and common characters (no
// marks, controls or bidi formatting characters) is shaped in stretches,
// and a line is measured from the positions of the stretch it starts in
// relative to its first character. Those are the positions of its own
// shaping when that character starts the stretch, or follows a space it
// does not kern with and its script is the same in both shapings, and when
// the line's cut falls before the stretch's last character; a stretch that
// ends before its hard line's end reaches past a Latin or Cyrillic letter
// (which gives the script of the common characters about it). The main
// stretch is the whole hard line, up to a length whose positions are exact
// in a float (their pixel steps are 1/64); a line that runs past its end
// starts the next one. A line inside it that it does not serve (inside a
// word, after a kerned space or a change of script) is measured from a
// short stretch of its own, about two lines long, and the main stretch
// serves the lines after it again. Hard lines of other characters are
// broken by TDrawingFont::BreakWords. The breaks and widths are those of
// BreakWords either way. The text and the font outlive it; main thread
// only.
#pragma once

#include "base/core/CoreTypes.h"
#include "ui/gfx/text/DrawingFont.h"

#include <cstdint>
#include <vector>

class TShapedParagraph
{
public:
    TShapedParagraph(TDrawingFont& font, const UnicodeString& text, int32_t maxWidth);

    // TDrawingFont::BreakWords from pos (1-based) to the end of the text:
    // the line's width; pos moves to the next line's start and lineEnd is
    // the index just after the line's last character.
    int32_t BreakWords(int32_t& pos, int32_t& lineEnd);

private:
    // The shaping of the characters First .. End − 1 of the hard line that
    // ends at HardEnd (its carriage return or the text's end); none while
    // First is 0.
    struct TStretch
    {
        int32_t First = 0, End = 0, HardEnd = 0;
        RawByteString Utf8;
        std::vector<float> Positions, Advances;
        // The byte where each unit's character starts, and one past the end.
        std::vector<uint32_t> Bytes;

        uint32_t ByteOf(int32_t index) const { return Bytes[size_t(index - First)]; }
    };

    bool Prepare(int32_t start);
    bool Serves(const TStretch& stretch, int32_t start) const;
    bool SameFrom(const TStretch& stretch, int32_t start) const;
    bool CutWithin(const TStretch& stretch, int32_t start) const;
    int32_t HardLineEnd(int32_t start) const;
    int32_t StretchEnd(int32_t start, int32_t units, int32_t hardEnd) const;
    bool Shape(TStretch& stretch, int32_t start, int32_t units, int32_t hardEnd);
    int32_t Measure(const TStretch& stretch, int32_t first, int32_t end, int32_t& fit) const;

    TDrawingFont& font_;
    const UnicodeString& text_;
    const int32_t maxWidth_;
    TStretch main_, own_;
    // The stretch that serves the line being broken.
    const TStretch* at_ = nullptr;
    // Lines starting before this are broken by BreakWords.
    int32_t plainFrom_ = 0;
    TPrefixScan scan_;
};
