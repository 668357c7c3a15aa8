// The edit's geometry (text area, caret pixels, hit positions) and its
// painting: background, side text, placeholder, lines, selection and caret.
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/panels/ClipRestore.h"
#include "ui/widgets/text/Edit.h"

namespace {

// Passed as a limit where the measuring should not be cut short.
constexpr int32_t kNoWidthLimit = 1000000;
// A press this far outside the text area counts as beyond its edge.
constexpr int32_t kEdgeSlack = 6;
// Beyond an edge the caret goes this many characters past the visible part.
constexpr int32_t kEdgeOvershoot = 4;

// A colour counts as set when its alpha is not 0, so a fully transparent skin colour makes
// DrawLinesAndSelection fall through to the next choice.
bool ColorSet(TBGRAColor colour)
{
    return (colour >> 24) != 0;
}

// The colour with its alpha times 144 / 256: faded side and placeholder
// texts.
TBGRAColor Faded(TBGRAColor colour)
{
    // Integer division rounds down: an alpha of 255 becomes 143, and an alpha of 1 becomes 0.
    const uint32_t alpha = ((colour >> 24) * 144) / 256;
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

constexpr TTextDrawFormat kHorizontalFlags =
    TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignRight) | TextDrawBit(tdfAlignHCenter);

// BlendPixelOpacity as a pixel operation, the opacity a uint8_t at user.
void BlendPixelOpacityOp(TBGRAColor* destination, TBGRAColor source, void* user)
{
    // The opacity is read through the pointer for each pixel, so the caller's variable must
    // outlive the drawing call.
    BlendPixelOpacity(destination, source, *static_cast<uint8_t*>(user));
}

} // namespace

// ---------------------------------------------------------------- geometry

TRect TCustomEdit::GetTextAreaRect()
{
    TEditSkin* skin = EditSkin();
    if (!skin || !OwnerForm)
        return Bounds;
    const TRect p = OwnerForm->GetScaledRect(skin->TextPadding);
    TRect r{Bounds.Left + p.Left, Bounds.Top + p.Top, Bounds.Right - p.Right, Bounds.Bottom - p.Bottom};
    // Only a visible bar takes room from the text, so the area changes when UpdateScrollBar shows
    // or hides it; a rectangle fetched earlier does not follow.
    if (!VScrollBar || !VScrollBar->GetVisible())
        return r;
    const int32_t w = OwnerForm->GetScaledSize(skin->ScrollBarWidth);
    const TRect m = OwnerForm->GetScaledRect(skin->ScrollBarMargins);
    if (OwnerForm->GetRightToLeft() && IsMirrored())
        r.Left += w + m.Left + m.Right;
    else
        r.Right = Bounds.Right - (w + m.Left + m.Right);
    return r;
}

// LineMeasure keeps the widths of one line only. Repeated questions about the same line are cheap,
// while switching between lines has the new one measured again.
int32_t TCustomEdit::MeasurePrefix(TDrawingFont* font, const UnicodeString& s, int32_t units)
{
    return LineMeasure.PrefixWidth(font, s, units);
}

// The result counts from the start of the line's text; horizontal scroll and the shift of centred
// or right-aligned text are left to the callers.
int32_t TCustomEdit::CaretPixelX(TEditPos p)
{
    return MeasurePrefix(GetFont(), GetLine(p.Y), p.X);
}

TPoint TCustomEdit::CaretToPixel(TEditPos p)
{
    return TPoint{CaretPixelX(p), p.Y * LineHeight() - ScrollY};
}

int32_t TCustomEdit::ColumnAtX(const UnicodeString& s, int32_t x)
{
    return LineMeasure.ColumnAtX(GetFont(), s, x);
}

// Undoes the steps of painting: mirroring, vertical scroll and offset, then alignment and
// horizontal scroll. What remains is an x within the line, which ColumnAtX turns into a column.
TEditPos TCustomEdit::PosFromPoint(const TPoint& point)
{
    TRect r = GetTextAreaRect();
    // Draw lays such an edit out with its bounds mirrored back, so the area is reflected within
    // the form's width here to match what is on the screen.
    if (DrawsUnmirrored() && Host()) {
        const int32_t formWidth = Host()->GetFormWidth();
        r = TRect{formWidth - r.Right, r.Top, formWidth - r.Left, r.Bottom};
    }
    int32_t line = 0;
    if (IsMultiLine()) {
        const int32_t lh = LineHeight();
        if (lh > 0) {
            const int32_t y = point.Y + ScrollY - GetTextVerticalOffset() - r.Top;
            // Rounds down for negative y as well: with lh 20, -1 gives line -1, where plain
            // division would give 0. The clamp below then brings it into the text.
            line = y >= 0 ? y / lh : -((-y + lh - 1) / lh);
        }
        line = std::clamp(line, 0, Chars->GetLineCount() - 1);
    }
    const UnicodeString s = GetLine(line);
    const int32_t width = r.Right - r.Left;
    TEditSkin* skin = EditSkin();
    const TTextDrawFormat format = skin ? skin->TextFormat : 0;
    int32_t shift = 0;
    if (HasTextDrawFlag(format, tdfAlignHCenter))
        shift = (width - MeasurePrefix(GetFont(), s, int32_t(s.size()))) / 2;
    else if (HasTextDrawFlag(format, tdfAlignRight))
        shift = width - MeasurePrefix(GetFont(), s, int32_t(s.size()));
    int32_t column;
    // Starts from the column at the visible edge and goes four further, so a drag past the edge
    // puts the caret outside the visible part and the next paint scrolls to it. With column 10 at
    // the left edge the answer is 6.
    if (point.X < r.Left - kEdgeSlack)
        column = ColumnAtX(s, -ScrollX) - kEdgeOvershoot;
    else if (r.Right + kEdgeSlack < point.X)
        column = ColumnAtX(s, width - ScrollX) + kEdgeOvershoot;
    else
        column = ColumnAtX(s, point.X - ScrollX - shift - r.Left);
    // The overshoot can leave the line on either side, so the column is held between 0 and the
    // stored length.
    const int32_t stored = static_cast<int32_t>(Chars->GetRawLine(line).size());
    return TEditPos{std::clamp(column, 0, stored), line};
}

TRect TCustomEdit::GetLineTextRect(const TRect& textRect, const UnicodeString& s)
{
    TDrawingFont* font = GetFont();
    TEditSkin* skin = EditSkin();
    if (!font || !skin)
        return textRect;
    return font->GetTextRect(textRect, s, skin->TextFormat);
}

// A multi-line text is broken at the area's width, with limit passed on to BreakLines. A single
// line ignores limit and is measured whole, with one asterisk per code unit in password mode.
TPoint TCustomEdit::GetTextSize(int32_t limit)
{
    TDrawingFont* font = GetFont();
    if (IsMultiLine() && font) {
        const TRect r = GetTextAreaRect();
        int32_t fitEnd = 0;
        bool wordSplit = false;
        return font->BreakLines(GetText(), r.Right - r.Left, limit, fitEnd, wordSplit, true, nullptr);
    }
    const UnicodeString text = PasswordMode ? UnicodeString(GetText().size(), u'*') : GetText();
    return TPoint{MeasurePrefix(font, text, int32_t(text.size())), LineHeight()};
}

int32_t TCustomEdit::GetTextVerticalOffset()
{
    const int32_t lh = LineHeight();
    TEditSkin* skin = EditSkin();
    TDrawingFont* font = GetFont();
    // Centring applies only while less than one full line is scrolled away.
    if (!skin || !font || lh <= 0 || ScrollY / lh >= 1 || !HasTextDrawFlag(skin->TextFormat, tdfAlignVCenter))
        return 0;
    const TRect r = GetTextAreaRect();
    int32_t fitEnd = 0;
    const TPoint size =
        font->MeasureAny(GetText(), fitEnd, skin->TextFormat, r.Right - r.Left, kNoWidthLimit);
    // A text 40 high in an area of 100 starts 30 down; one taller than the area gives a negative
    // half and starts at the top.
    return std::max(0, (r.Bottom - r.Top - size.Y) / 2);
}

TTextDrawFormat TCustomEdit::GetPlaceholderFormat()
{
    TEditSkin* skin = EditSkin();
    if (!skin)
        return 0;
    TTextDrawFormat f = skin->PlaceholderFormat != 0 ? skin->PlaceholderFormat : skin->TextFormat;
    if (!IsFocused())
        return f;
    // With focus, a left-aligned placeholder moves to the right end, away from a caret at the
    // left, but only if no side text stands there and the skin gives no placeholder format of its
    // own. Otherwise focus forces it to the left, even from the centre.
    if (HasTextDrawFlag(f, tdfAlignLeft) && SideText.empty() && skin->PlaceholderFormat == 0)
        return (f & ~TextDrawBit(tdfAlignLeft)) | TextDrawBit(tdfAlignRight);
    return (f & ~(TextDrawBit(tdfAlignRight) | TextDrawBit(tdfAlignHCenter))) | TextDrawBit(tdfAlignLeft);
}

// ---------------------------------------------------------------- painting

void TCustomEdit::DrawBackground()
{
    TEditSkin* skin = EditSkin();
    TImage* source = nullptr;
    if (IsMouseOver())
        source = OwnerForm->GetScaledImage(skin->HoverImage);
    // Focus overwrites the hover choice even when the skin has no focused image; the source is
    // then null and falls back to the plain image, not to the hover one.
    if (IsFocused())
        source = OwnerForm->GetScaledImage(skin->FocusedImage);
    if (!source)
        source = OwnerForm->GetScaledImage(skin->Image);
    // The disabled image wins over the others, but only when the skin has one.
    if (!GetEnabled())
        if (TImage* disabled = OwnerForm->GetScaledImage(skin->DisabledImage))
            source = disabled;
    if (!source) {
        BackgroundSource = nullptr;
        BackgroundImage.reset();
        return;
    }
    if (!BackgroundImage)
        BackgroundImage = New<TImage>(0, 0, Utf8ToStr(ClassName()), 0);
    // The stretched background is kept between paints and rebuilt only when the source image or
    // the edit's size changes. Anything else that should alter it has to reset BackgroundSource or
    // BackgroundImage.
    if (BackgroundSource != source || BackgroundImage->Width() != GetWidth() ||
        BackgroundImage->Height() != GetHeight()) {
        BackgroundSource = source;
        BackgroundImage->SetSize(GetWidth(), GetHeight());
        BackgroundImage->Fill(0);
        const TRect m = OwnerForm->GetScaledRect(skin->ImageMargins);
        BackgroundImage->DrawNineAt(BackgroundImage->Bounds(), TPoint{m.Left, m.Top},
                                    TPoint{m.Right, m.Bottom}, source, false);
    }
    if (TImage* target = GetTargetImage())
        target->DrawImageOp(GetBackgroundOrigin(), BackgroundImage.get(), &BlendPixel);
}

void TCustomEdit::ScrollCaretIntoView(const TRect& r)
{
    // CaretX is refreshed only here and DrawCaret relies on it, so code that changes CaretPos must
    // also set CaretMoved, or the caret is drawn at its old x.
    if (!CaretMoved)
        return;
    CaretMoved = false;
    CaretX = CaretPixelX(CaretPos);
    if (IsMultiLine())
        ScrollCaretLineIntoView(r);
    TDrawingFont* font = GetFont();
    int32_t fitEnd = 0;
    const int32_t ww = font ? font->MeasureWidth(u"W", kNoWidthLimit, fitEnd) : 0;
    const int32_t width = r.Right - r.Left;
    // A quarter of the width, but at least one W and at most twelve. With a W of 12, a width of
    // 400 gives 100, and a width of 800 gives 144 instead of 200.
    const int32_t margin = std::min(std::max(ww, width / 4), 12 * ww);
    if (!CanScrollHorizontally())
        ScrollX = 0;
    else if (ScrollX + CaretX < 0)
        ScrollX = std::min(0, margin - CaretX);
    else if (width <= 0)
        ScrollX = 0;
    else if (CaretX > width - 1 - ScrollX)
        ScrollX = width - 1 - CaretX - margin;
}

void TCustomEdit::Draw()
{
    LastPaintTime = ProcessClockMs();
    TEditSkin* skin = EditSkin();
    TImage* target = GetTargetImage();
    if (!skin || !OwnerForm || !target)
        return;
    DrawBackground();
    TDrawingFont* font = GetFont();
    if (!font)
        return;
    const bool unmirror = DrawsUnmirrored();
    // The mirroring is lifted before the text area is computed, because GetTextAreaRect depends on
    // Bounds and the form's direction. The background is already drawn by then, in the mirrored
    // state.
    if (unmirror) {
        Host()->SetRightToLeft(false);
        DrawingUnmirrored = true;
        MirrorBounds();
    }
    // Mirroring comes back also when painting fails.
    struct TUnmirrorScope
    {
        TCustomEdit* Edit;
        bool Active;
        ~TUnmirrorScope()
        {
            if (!Active)
                return;
            // Relies on a second MirrorBounds undoing the first.
            Edit->MirrorBounds();
            Edit->DrawingUnmirrored = false;
            Edit->Host()->SetRightToLeft(true);
        }
    } unmirrorScope{this, unmirror};

    const TRect r = GetTextAreaRect();
    // Rewrapping comes before scrolling, since it can move the caret to another line.
    if (NeedsRewrap)
        Rewrap(r);
    ScrollCaretIntoView(r);
    // Widened on both sides by the scroll: with ScrollX -50, edges at 10 and 210 become -40 and
    // 260. The clip to r cuts off what lies outside.
    TRect t{r.Left + ScrollX, r.Top, r.Right - ScrollX, r.Bottom};
    {
        TClipScope clip(target, r);
        if (!SideText.empty()) {
            TTextDrawFormat format = skin->TextFormat & ~kHorizontalFlags;
            format |= HasTextDrawFlag(skin->TextFormat, tdfAlignRight) ? TextDrawBit(tdfAlignLeft)
                                                                       : TextDrawBit(tdfAlignRight);
            int32_t fitEnd = 0;
            const TPoint size = font->MeasureAny(SideText, fitEnd, format, 0, 0);
            // The side text gives way to the typed text: unscrolled, in an area of 200 with a side
            // text of 60, it is drawn only while the text is narrower than 140.
            if (GetTextSize(0).X < (t.Right - t.Left) - size.X)
                font->DrawText(target, t, Faded(skin->TextColor), SideText, format);
        }
        const bool showPlaceholder = !Placeholder.empty() && Chars->GetLineCount() == 1 &&
                                     Chars->GetTextLength() == 0 && !(IsFocused() && HidePlaceholderOnFocus);
        if (showPlaceholder) {
            TDrawingFont* placeholderFont = OwnerForm->GetScaledFont(skin->PlaceholderFont);
            if (!placeholderFont)
                placeholderFont = font;
            const TBGRAColor colour =
                skin->PlaceholderColor != 0 ? skin->PlaceholderColor : Faded(skin->TextColor);
            const TTextDrawFormat format = GetPlaceholderFormat();
            if (TImage* icon = OwnerForm->GetScaledImage(skin->PlaceholderIcon)) {
                const TRect m = OwnerForm->GetScaledRect(skin->PlaceholderIconMargins);
                const int32_t centre = (t.Top + t.Bottom) / 2;
                // The icon goes to the left end for a left-aligned placeholder, else to the right
                // end. Then t shrinks by the icon and its margins, so the text does not run under
                // it.
                if (!HasTextDrawFlag(format, tdfAlignLeft)) {
                    target->DrawImageOp(
                        TPoint{t.Right - m.Right - icon->Width(), centre - icon->Height() / 2}, icon,
                        &BlendPixel);
                    t.Right -= m.Right + m.Left + icon->Width();
                } else {
                    target->DrawImageOp(TPoint{t.Left + m.Left, centre - icon->Height() / 2}, icon,
                                        &BlendPixel);
                    t.Left += m.Left + m.Right + icon->Width();
                }
            }
            placeholderFont->DrawText(target, t, colour, Placeholder, format);
        } else {
            DrawLinesAndSelection(r);
        }
    }
    // Drawn after the area's clip has ended, because DrawCaret sets a different one, but still
    // before mirroring is restored.
    DrawCaret();
}

void TCustomEdit::DrawLinesAndSelection(const TRect& r)
{
    TEditSkin* skin = EditSkin();
    TDrawingFont* font = GetFont();
    TImage* target = GetTargetImage();
    const int32_t lh = LineHeight();
    TBGRAColor colour = skin->TextColor;
    if (!GetEnabled() && ColorSet(skin->DisabledTextColor))
        colour = skin->DisabledTextColor;
    else if (IsMouseOver() && ColorSet(skin->HoverTextColor))
        colour = skin->HoverTextColor;
    const TRect first{r.Left + ScrollX, r.Top, r.Right - ScrollX, r.Bottom};
    if (IsMultiLine() && lh > 0) {
        const int32_t offset = GetTextVerticalOffset();
        for (int32_t i = ScrollY / lh; i < Chars->GetLineCount(); ++i) {
            const int32_t top = r.Top + lh * i - ScrollY + offset;
            if (top >= r.Bottom)
                break;
            font->DrawText(target, TRect{first.Left, top, first.Right, top + lh}, colour, GetLine(i),
                           skin->TextFormat);
        }
    } else {
        TRect t = first;
        // Here the rectangle reaches down to the area's bottom, not just one line, which leaves
        // the font room for the skin's vertical alignment. Without a line height the loop stops
        // after one line.
        for (int32_t i = lh > 0 ? ScrollY / lh : 0; i < Chars->GetLineCount(); ++i) {
            font->DrawText(target, t, colour, GetLine(i), skin->TextFormat);
            t.Top += lh;
            if (t.Top >= r.Bottom || lh <= 0)
                break;
        }
    }
    if (!HasSelection() || !IsFocused())
        return;
    const TEditPos s = GetSelStart();
    const TEditPos e = GetSelEnd();
    const int32_t xs = CaretPixelX(s);
    const int32_t xe = CaretPixelX(e);
    int32_t rowTop;
    // Repeats by hand the vertical placement the font gave a single line, so the highlight covers
    // the same row.
    if (!IsMultiLine() && !HasTextDrawFlag(skin->TextFormat, tdfAlignTop))
        rowTop = HasTextDrawFlag(skin->TextFormat, tdfAlignVCenter) ? r.Top + (r.Bottom - r.Top - lh) / 2
                                                                    : r.Bottom - lh;
    else
        rowTop = r.Top + lh * s.Y - ScrollY + GetTextVerticalOffset();
    // The prefix widths count from the text's start, so they are added to the left edge of the
    // aligned line, not to that of the area.
    const TRect l = GetLineTextRect(first, GetLine(s.Y));
    if (s.Y == e.Y) {
        DrawSelectionPart(r, TRect{l.Left + xs, rowTop, l.Left + xe, rowTop + lh}, s.Y);
        return;
    }
    // Over several lines, the first row runs from the selection's start to its line's right edge,
    // the middle rows cover their lines' rectangles, and the last row ends at xe.
    DrawSelectionPart(r, TRect{l.Left + xs, rowTop, l.Right, rowTop + lh}, s.Y);
    for (int32_t i = s.Y + 1; i < e.Y; ++i) {
        rowTop += lh;
        const TRect li = GetLineTextRect(first, GetLine(i));
        DrawSelectionPart(r, TRect{li.Left, rowTop, li.Right, rowTop + lh}, i);
    }
    rowTop += lh;
    const TRect le = GetLineTextRect(first, GetLine(e.Y));
    DrawSelectionPart(r, TRect{le.Left, rowTop, le.Left + xe, rowTop + lh}, e.Y);
}

void TCustomEdit::DrawSelectionPart(const TRect& area, TRect part, int32_t line)
{
    part.Left = std::max(part.Left, area.Left);
    part.Top = std::max(part.Top, area.Top);
    part.Right = std::min(part.Right, area.Right);
    part.Bottom = std::min(part.Bottom, area.Bottom);
    // Nothing is left of rows scrolled out of the area, such as the middle of a long selection.
    if (part.Left >= part.Right || part.Top >= part.Bottom)
        return;
    TImage* target = GetTargetImage();
    TEditSkin* skin = EditSkin();
    TClipScope clip(target, part);
    target->GetCanvas()->FillRect(part, skin->SelectionColor);
    TRect rect{area.Left + ScrollX, area.Top, area.Right, area.Bottom};
    if (IsMultiLine()) {
        rect.Top = part.Top;
        rect.Bottom = part.Bottom;
    }
    // The whole line is drawn again through the clip, not just the selected characters, so that
    // kerning and joined letters are shaped as in the full line.
    GetFont()->DrawText(target, rect, skin->SelectedTextColor, GetLine(line), skin->TextFormat);
}

void TCustomEdit::DrawCaret()
{
    if (!IsFocused() || !ShowsCaret())
        return;
    TEditSkin* skin = EditSkin();
    TImage* target = GetTargetImage();
    const TRect r = GetTextAreaRect();
    const int32_t lh = LineHeight();
    const int32_t width = r.Right - r.Left;
    int32_t shift = 0;
    if (HasTextDrawFlag(skin->TextFormat, tdfAlignRight) ||
        HasTextDrawFlag(skin->TextFormat, tdfAlignHCenter)) {
        const UnicodeString line = GetLine(CaretPos.Y);
        const int32_t w = CaretPixelX(TEditPos{int32_t(line.size()), CaretPos.Y});
        // The same alignment shift as in PosFromPoint; if the two differ, a click and the caret
        // drawn for it no longer meet.
        shift = HasTextDrawFlag(skin->TextFormat, tdfAlignHCenter) ? (width - w) / 2 : width - w;
    }
    int32_t top;
    if (IsMultiLine() || HasTextDrawFlag(skin->TextFormat, tdfAlignTop))
        top = GetTextVerticalOffset() + r.Top + lh * CaretPos.Y - ScrollY;
    else if (HasTextDrawFlag(skin->TextFormat, tdfAlignVCenter))
        top = r.Top + (r.Bottom - r.Top - lh) / 2;
    else
        top = r.Bottom - lh;
    int32_t bottom = top + lh;
    top = std::max(top, r.Top);
    bottom = std::min(bottom, r.Bottom);
    TImage* caret = OwnerForm->GetScaledImage(skin->CaretImage);
    if (caret && (CaretBitmap->Width() != caret->Width() || CaretBitmap->Height() != caret->Height()))
        CaretBitmap->CopyFrom(caret);
    // Also protects the loop below, which steps by the bitmap's height and would never end with 0.
    if (CaretBitmap->Width() <= 0 || CaretBitmap->Height() <= 0)
        return;
    const int32_t x = r.Left + ScrollX + CaretX + shift - 1;
    // The clip reaches to Bounds.Right, past the text area, so a caret after the last visible
    // character is not cut off.
    TClipScope clip(target, TRect{x, top, Bounds.Right, bottom});
    uint8_t opacity = GetCaretAlpha();
    // Stacks the bitmap to fill the row: with a height of 8 in a row of 20 it is drawn at 0, 8 and
    // 16, and the clip trims the last one.
    for (int32_t y = top; y < bottom; y += CaretBitmap->Height())
        target->DrawImageOpUser(TPoint{x, y}, CaretBitmap.get(), &BlendPixelOpacityOp, &opacity);
}
