// The edit's multi-line mode: rewrapping the lines to the text area with the
// tracked positions following, the vertical scroll of the caret line, the
// vertical bar and the keys that move between lines.
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/text/Edit.h"

#include <functional>
#include <vector>

// Hands each position to shift by reference, to be changed in place. Unset ones are skipped, since
// arithmetic on kNoEditPos would turn it into a real place.
void TCustomEdit::ForEachTrackedPos(const std::function<void(TEditPos&)>& shift)
{
    TEditPos* positions[] = {&CaretPos,       &SelFrom,          &SelTo,         &Undo.Anchor,
                             &Undo.DeletePos, &Undo.InsertStart, &Undo.InsertEnd};
    for (TEditPos* p : positions)
        if (!(*p == kNoEditPos))
            shift(*p);
}

void TCustomEdit::Rewrap(const TRect& r)
{
    NeedsRewrap = false;
    if (!IsMultiLine() || !GetFont())
        return;
    const TEditPos caret = CaretPos;
    Wrap.BeginRewrap(GetFont(), r.Right - r.Left);
    // Paragraph by paragraph: the stored lines from one that is empty or
    // ends with a CR (or the first) to the next such line; a paragraph
    // whose pieces are the lines it has keeps them.
    std::vector<int32_t> lengths;
    for (int32_t first = 0; first < Chars->GetLineCount();) {
        UnicodeString text;
        lengths.clear();
        int32_t last = first;
        for (;; ++last) {
            const UnicodeString line = Chars->GetRawLine(last);
            text += line;
            lengths.push_back(int32_t(line.size()));
            if (line.empty() || line.back() == u'\r' || last + 1 >= Chars->GetLineCount())
                break;
        }
        const bool hadCR = !text.empty() && text.back() == u'\r';
        // The CR leaves both the text and the last length, so lengths and pieces count the same
        // characters; RewrapParagraph puts it back on the last piece.
        if (hadCR) {
            text.pop_back();
            --lengths.back();
        }
        const std::vector<int32_t>& pieces = Wrap.Pieces(text);
        if (!text.empty())
            RewrapParagraph(first, lengths, pieces, text, hadCR);
        // Steps over the new pieces, not the old lines: three lines rewrapped into two advance
        // first by 2. An empty paragraph has no pieces but still fills one stored line.
        first += text.empty() ? 1 : int32_t(pieces.size());
    }
    // Draw calls ScrollCaretIntoView right after this, and that does nothing unless CaretMoved is
    // set.
    if (!(CaretPos == caret))
        CaretMoved = true;
}

void TCustomEdit::RewrapParagraph(int32_t first, const std::vector<int32_t>& lengths,
                                  const std::vector<int32_t>& pieces, const UnicodeString& text, bool hadCR)
{
    // The tracked positions on its lines move with their offset in the
    // paragraph; one at a cut stays at the end of the upper piece.
    const int32_t last = first + int32_t(lengths.size()) - 1;
    const int32_t added = int32_t(pieces.size()) - int32_t(lengths.size());
    ForEachTrackedPos([&](TEditPos& p) {
        if (p.Y > last) {
            p.Y += added;
            return;
        }
        if (p.Y < first)
            return;
        // With lengths {5, 3} and pieces {4, 4}, column 2 of the second line is offset 7, which
        // becomes column 3 of the second piece. Offset 4 is not greater than 4, so it stays at the
        // end of the first piece.
        int32_t offset = p.X;
        for (int32_t i = first; i < p.Y; ++i)
            offset += lengths[size_t(i - first)];
        size_t k = 0;
        while (k + 1 < pieces.size() && offset > pieces[k]) {
            offset -= pieces[k];
            ++k;
        }
        p = TEditPos{offset, first + int32_t(k)};
    });
    // Positions are mapped before this return, so a caret at column 0 of a continuation line moves
    // to the end of the line above even when the lines stay as they are.
    if (pieces == lengths)
        return;
    int32_t at = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        UnicodeString piece = text.substr(size_t(at), size_t(pieces[k]));
        at += pieces[k];
        if (k + 1 == pieces.size() && hadCR)
            piece += u'\r';
        const int32_t line = first + int32_t(k);
        if (k < lengths.size())
            Chars->PutLine(line, piece);
        else
            Chars->InsertLine(line, piece);
    }
    // The index stays the same because each deletion moves the next surplus line up into it.
    for (size_t k = lengths.size(); k > pieces.size(); --k)
        Chars->DeleteLine(first + int32_t(pieces.size()));
}

void TCustomEdit::ScrollCaretLineIntoView(const TRect& r)
{
    const int32_t lh = LineHeight();
    if (lh <= 0)
        return;
    const int32_t count = Chars->GetLineCount();
    // Rounds to the nearest line: with lh 20, a height of 50 counts as 3 lines and 49 as 2.
    // UpdateScrollBar rounds down instead.
    const int32_t visible = (lh / 2 + (r.Bottom - r.Top)) / lh;
    const int32_t first = ScrollY / lh;
    if (count > visible && first > count - visible)
        ScrollY = lh * (count - visible);
    else if (first >= CaretPos.Y)
        ScrollY = lh * CaretPos.Y;
    else if (CaretPos.Y >= first + visible)
        ScrollY = lh * (CaretPos.Y - visible + 1);
    UpdateScrollBar();
}

void TCustomEdit::UpdateScrollBar()
{
    TEditSkin* skin = EditSkin();
    const int32_t lh = LineHeight();
    if (!VScrollBar || !skin || !OwnerForm || lh <= 0)
        return;
    const TRect r = GetTextAreaRect();
    const int32_t height = r.Bottom - r.Top;
    const int32_t visible = height / lh;
    const int32_t count = Chars->GetLineCount();
    if (count <= visible) {
        VScrollBar->SetVisible(false);
        VScrollBar->SetMin(0);
        VScrollBar->SetMax(0);
        return;
    }
    // Detached while the bar is set up: a change raised by one of the setters would reach
    // ScrollBarChanged and overwrite ScrollY with the bar's old position.
    VScrollBar->OnChange = TNotifyEvent();
    const TRect m = OwnerForm->GetScaledRect(skin->ScrollBarMargins);
    const int32_t w = OwnerForm->GetScaledSize(skin->ScrollBarWidth);
    int32_t edge = Bounds.Right;
    if (OwnerForm->GetRightToLeft() && IsMirrored())
        edge = OwnerForm->GetWidth() - Bounds.Left;
    const int32_t right = edge - m.Right;
    VScrollBar->SetBounds(TRect{right - w, Bounds.Top + m.Top, right, Bounds.Bottom - m.Bottom});
    VScrollBar->SetVisible(true);
    VScrollBar->SetMin(0);
    VScrollBar->SetPageSize(height);
    // The range is in pixels, not lines: 10 lines of 20 in a height of 90 scroll up to 110.
    VScrollBar->SetMax(lh * count - height);
    VScrollBar->SetSmallChange(1);
    VScrollBar->SetLargeChange(lh * visible - 1);
    VScrollBar->SetPosition(ScrollY);
    VScrollBar->OnChange = TNotifyEvent(this, &TCustomEdit::ScrollBarChanged);
}

void TCustomEdit::ScrollBarChanged(TObject*)
{
    ScrollY = VScrollBar->Position;
    Invalidate();
}

std::optional<TEditPos> TCustomEdit::MultiLineKey(TKeyCommand k)
{
    const TRect r = GetTextAreaRect();
    const int32_t lh = LineHeight();
    const int32_t count = Chars->GetLineCount();
    const int32_t visible = lh > 0 ? (r.Bottom - r.Top) / lh : 0;
    switch (k) {
    case kcUp:
    case kcDown: {
        TPoint p = CaretToPixel(CaretPos);
        p.X += r.Left;
        // Aims at the middle of the neighbouring line: with lh 20, 10 above the caret line's top
        // or 30 below it. PosFromPoint then picks the nearest column and clamps the line at both
        // ends of the text.
        p.Y += r.Top + (k == kcUp ? -(lh / 2) : (3 * lh) / 2);
        return PosFromPoint(p);
    }
    case kcPageUp: {
        const int32_t y = std::max(CaretPos.Y - visible, 0);
        // Scrolls by as many lines as the caret moves, so it keeps its row on the screen unless
        // the scroll is stopped at 0.
        ScrollY = std::max(ScrollY + (y - CaretPos.Y) * lh, 0);
        return TEditPos{CaretPos.X, y};
    }
    case kcPageDown: {
        const int32_t y = std::min(CaretPos.Y + visible, count - 1);
        ScrollY = std::min(ScrollY + (y - CaretPos.Y) * lh, lh * (count - 1));
        return TEditPos{CaretPos.X, y};
    }
    default:
        return std::nullopt;
    }
}
