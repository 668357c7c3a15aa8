#include "ui/widgets/text/EditWrap.h"

#include "ui/gfx/text/BidiUnits.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/ShapedParagraph.h"

#include <algorithm>

namespace {

// The first prefix length a piece's measuring tries.
constexpr int32_t kFirstWrapProbe = 64;

bool IsWrapPoint(char16_t ch)
{
    return ch == u' ' || ch == u'\t';
}

// Whether the line breaker's lines end where the pieces do: plain
// left-to-right text (each character keeps its place whatever follows it)
// whose only blank is the space (the breaker breaks at CR and LF too, and
// never at a TAB).
bool BreaksAsPieces(const UnicodeString& text)
{
    for (char16_t c : text)
        if (c >= kFirstRightToLeftUnit || c == u'\t' || c == u'\n' || c == u'\r')
            return false;
    return true;
}

// The pieces of one paragraph.
class TParagraphCuts
{
public:
    TParagraphCuts(TDrawingFont* font, const UnicodeString& text, int32_t width)
        : font_(font), text_(text), width_(width), length_(int32_t(text.size())),
          breaks_(BreaksAsPieces(text)), shaped_(*font, text, width)
    {
    }

    std::vector<int32_t> Pieces()
    {
        std::vector<int32_t> pieces;
        for (int32_t start = 0; start < length_;) {
            int32_t piece = PieceFromBreaks(start);
            if (piece == 0)
                piece = PieceByPrefixes(start);
            pieces.push_back(piece);
            start += piece;
        }
        return pieces;
    }

private:
    // Whether the first units units from start make one line.
    bool FitsOneLine(int32_t start, int32_t units)
    {
        int32_t fitEnd = 0;
        bool wordSplit = false;
        // Two lines at most: enough to tell one from more.
        const int32_t twoLines = int32_t(font_->LineHeight()) + int32_t(font_->TextHeight());
        return font_
                   ->BreakLines(text_.substr(size_t(start), size_t(units)), width_, twoLines, fitEnd,
                                wordSplit, false, nullptr)
                   .Y <= 1;
    }

    // The piece at start measured from its prefixes: the most units that
    // make one line (doubling from a line's worth, then halving the gap),
    // and the last blank up to one unit after them.
    int32_t PieceByPrefixes(int32_t start)
    {
        const int32_t rest = length_ - start;
        int32_t fits = 0;
        int32_t fails = rest;
        for (int32_t probe = kFirstWrapProbe; probe < fails; probe *= 2) {
            if (!FitsOneLine(start, probe)) {
                fails = probe;
                break;
            }
            fits = probe;
        }
        if (fails == rest && FitsOneLine(start, rest))
            return rest;
        while (fails - fits > 1) {
            const int32_t middle = fits + (fails - fits) / 2;
            if (FitsOneLine(start, middle))
                fits = middle;
            else
                fails = middle;
        }
        int32_t piece = 0;
        for (int32_t k = std::min(fits + 1, rest); k >= 1 && piece == 0; --k)
            if (IsWrapPoint(text_[size_t(start + k - 1)]))
                piece = k;
        if (piece == 0)
            piece = fits + 1;
        return std::max(piece, 2);
    }

    // The piece at start from the line the shaped paragraph breaks there;
    // 0 when it does not give it (a word cut where it stops fitting).
    int32_t PieceFromBreaks(int32_t start)
    {
        if (!breaks_)
            return 0;
        int32_t pos = start + 1, lineEnd = 0;
        shaped_.BreakWords(pos, lineEnd);
        const int32_t next = pos - 1;
        // No line makes progress (the first character is wider than the
        // width), or the line reaches the end: the rest is one piece.
        if (next == start || next >= length_)
            return length_ - start;
        const int32_t piece = next - start;
        return piece >= 2 && text_[size_t(next - 1)] == u' ' ? piece : 0;
    }

    TDrawingFont* font_;
    const UnicodeString& text_;
    const int32_t width_;
    const int32_t length_;
    const bool breaks_;
    // The lines from each piece's start, measured from shapings of long
    // stretches of the paragraph.
    TShapedParagraph shaped_;
};

} // namespace

void TEditWrap::BeginRewrap(TDrawingFont* font, int32_t width)
{
    if (font != font_ || width != width_ || (font && font->Key() != fontKey_)) {
        current_.clear();
        previous_.clear();
        font_ = font;
        fontKey_ = font ? font->Key() : UnicodeString();
        width_ = width;
    }
    previous_ = std::move(current_);
    current_.clear();
}

const std::vector<int32_t>& TEditWrap::Pieces(const UnicodeString& paragraph)
{
    auto found = current_.find(paragraph);
    if (found != current_.end())
        return found->second;
    auto before = previous_.find(paragraph);
    if (before != previous_.end())
        return current_.insert(previous_.extract(before)).position->second;
    std::vector<int32_t> pieces;
    if (font_ && !paragraph.empty())
        pieces = TParagraphCuts(font_, paragraph, width_).Pieces();
    return current_.emplace(paragraph, std::move(pieces)).first->second;
}
