// The multi-line edit's wrap of its paragraphs (hard lines): where each
// paragraph is cut into the lines the edit stores, and the cuts of the
// paragraphs wrapped before, so that a rewrap after a change measures only
// the paragraphs that changed.
//
// A paragraph's text (without its CR) is cut into pieces from its start:
// a piece ends after its last blank (space or TAB) that lets the text
// before that blank make one line of TDrawingFont::BreakLines at the width;
// without such a blank, one unit after the most units that make one line;
// a piece is at least 2 units long, and the rest that makes one line is the
// last piece. A paragraph of plain left-to-right text without TABs or LFs
// is broken line by line by one TShapedParagraph, which shapes it once (in
// long stretches) and whose lines end where these pieces do but for a word
// longer than a line (its pieces are measured from their prefixes); other
// paragraphs are measured from the prefixes of each piece (a few of about
// its length, doubling and then halving). Main thread only.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class TDrawingFont;

class TEditWrap
{
public:
    // Starts a rewrap at the width with the font: the cuts of paragraphs
    // not asked for since the last start are forgotten, all of them when the
    // width or the font changed.
    void BeginRewrap(TDrawingFont* font, int32_t width);
    // The lengths of the pieces of a paragraph, which add up to its length
    // (one piece for a paragraph that is not cut; none for an empty one).
    const std::vector<int32_t>& Pieces(const UnicodeString& paragraph);

private:
    TDrawingFont* font_ = nullptr;
    UnicodeString fontKey_;
    int32_t width_ = -1;
    // The cuts asked for since the last start, and those before it.
    std::unordered_map<UnicodeString, std::vector<int32_t>> current_;
    std::unordered_map<UnicodeString, std::vector<int32_t>> previous_;
};
