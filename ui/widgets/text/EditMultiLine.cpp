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

namespace {

// No height limit for line breaking.
constexpr int32_t kNoHeightLimit = 1 << 29;
// The first prefix length the wrap measures.
constexpr int32_t kFirstWrapProbe = 64;

bool IsWrapPoint(char16_t ch)
{
    return ch == u' ' || ch == u'\t';
}

} // namespace

void TCustomEdit::ForEachTrackedPos(const std::function<void(TEditPos&)>& shift)
{
    TEditPos* positions[] = {&CaretPos,       &SelFrom,          &SelTo,         &Undo.Anchor,
                             &Undo.DeletePos, &Undo.InsertStart, &Undo.InsertEnd};
    for (TEditPos* p : positions)
        if (!(*p == kNoEditPos))
            shift(*p);
}

bool TCustomEdit::FitsOneLine(const UnicodeString& s, int32_t units, int32_t width)
{
    if (units <= 0)
        return true;
    int32_t fitEnd = 0;
    bool wordSplit = false;
    return GetFont()
               ->BreakLines(s.substr(0, size_t(units)), width, kNoHeightLimit, fitEnd, wordSplit, false,
                            nullptr)
               .Y <= 1;
}

int32_t TCustomEdit::LongestFittingPrefix(const UnicodeString& s, int32_t width)
{
    // Prefixes that fit get shorter ones that fit: double from a line's
    // worth, then halve the gap, so a row costs a few measurements of about
    // its own length whatever follows it.
    const int32_t length = int32_t(s.size());
    int32_t fits = 0;
    int32_t fails = length;
    for (int32_t probe = kFirstWrapProbe; probe < fails; probe *= 2) {
        if (!FitsOneLine(s, probe, width)) {
            fails = probe;
            break;
        }
        fits = probe;
    }
    while (fails - fits > 1) {
        const int32_t middle = fits + (fails - fits) / 2;
        if (FitsOneLine(s, middle, width))
            fits = middle;
        else
            fails = middle;
    }
    return fits;
}

void TCustomEdit::Rewrap(const TRect& r)
{
    NeedsRewrap = false;
    if (!IsMultiLine() || !GetFont())
        return;
    const TEditPos caret = CaretPos;
    // Join the soft-wrapped lines again.
    for (int32_t i = Chars->GetLineCount() - 2; i >= 0; --i) {
        const UnicodeString line = Chars->GetRawLine(i);
        if (line.empty() || line.back() == u'\r')
            continue;
        const int32_t length = int32_t(line.size());
        ForEachTrackedPos([&](TEditPos& p) {
            if (p.Y == i + 1) {
                p.Y = i;
                p.X += length;
            } else if (p.Y > i + 1) {
                --p.Y;
            }
        });
        Chars->PutLine(i, line + Chars->GetRawLine(i + 1));
        Chars->DeleteLine(i + 1);
    }
    // Wrap each line after its last blank that lets the first part fit.
    const int32_t width = r.Right - r.Left;
    for (int32_t i = Chars->GetLineCount() - 1; i >= 0; --i) {
        const UnicodeString raw = Chars->GetRawLine(i);
        const bool hadCR = !raw.empty() && raw.back() == u'\r';
        UnicodeString s = hadCR ? raw.substr(0, raw.size() - 1) : raw;
        if (s.empty())
            continue;
        int32_t current = i;
        bool split = false;
        for (;;) {
            const int32_t length = int32_t(s.size());
            if (FitsOneLine(s, length, width))
                break;
            // The line ends after the last blank that lets the text before
            // it fit; without one, one unit after the longest prefix that
            // fits.
            const int32_t fitting = LongestFittingPrefix(s, width);
            int32_t m = 0;
            for (int32_t k = std::min(fitting + 1, length); k >= 1 && m == 0; --k)
                if (IsWrapPoint(s[size_t(k - 1)]))
                    m = k;
            if (m == 0)
                m = fitting + 1;
            m = std::max(m, 2);
            const int32_t line = current;
            ForEachTrackedPos([&](TEditPos& p) {
                if (p.Y > line) {
                    ++p.Y;
                } else if (p.Y == line && p.X > m) {
                    ++p.Y;
                    p.X -= m;
                }
            });
            Chars->PutLine(current, s.substr(0, size_t(m)));
            s = s.substr(size_t(m));
            Chars->InsertLine(current + 1, UnicodeString());
            ++current;
            split = true;
        }
        if (split)
            Chars->PutLine(current, hadCR ? s + u"\r" : s);
    }
    if (!(CaretPos == caret))
        CaretMoved = true;
}

void TCustomEdit::ScrollCaretLineIntoView(const TRect& r)
{
    const int32_t lh = LineHeight();
    if (lh <= 0)
        return;
    const int32_t count = Chars->GetLineCount();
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
        p.Y += r.Top + (k == kcUp ? -(lh / 2) : (3 * lh) / 2);
        return PosFromPoint(p);
    }
    case kcPageUp: {
        const int32_t y = std::max(CaretPos.Y - visible, 0);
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
