// The paint of THtmlLabel: rows moved by the scroll offset, embedded
// elements placed, boxes behind boxed runs and the runs in their colours.
#include "ui/widgets/panels/ClipRestore.h"
#include "ui/widgets/text/HtmlLabel.h"

#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"

#include <algorithm>

// The image buffer is looked up on every call, so a label without a host, or a run whose font is
// null, simply draws nothing.
void THtmlLabel::DrawFragmentText(TDrawingFont* font, const TRect& rect, TBGRAColor colour,
                                  const UnicodeString& text, TTextDrawFormat format)
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (font && buffer)
        font->DrawText(buffer, rect, colour, text, format);
}

// Lays the markup out first when it has no rows yet, so a text whose rows were emptied is laid out
// by the next paint. Without a buffer or a skin it returns before that, and the rows stay as they
// are.
void THtmlLabel::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!buffer || !HtmlSkin())
        return;
    if (Rows.empty() && !Markup.empty())
        Layout();
    TRect clip = Bounds;
    // Taking the smaller edge means the bar can narrow the clip but never widen it past the
    // label's own bounds.
    if (IsScrollBarInUse())
        clip.Right = std::min(clip.Right, ScrollBar->Bounds.Left);
    TClipScope scope(buffer, clip);
    // The last row gets a null successor, which DrawRow reads as no text following it and
    // therefore no ellipsis in a multi-line label.
    for (size_t r = 0; r < Rows.size(); ++r)
        DrawRow(buffer, Rows[r], r + 1 < Rows.size() ? &Rows[r + 1] : nullptr);
}

// Fragment f of a row belongs to item FirstItem + f, and x moves right by each fragment's width.
// Hidden rows are walked too, because the embedded elements in them have to be switched off.
void THtmlLabel::DrawRow(TImage* buffer, THtmlRow& row, const THtmlRow* nextRow)
{
    THtmlLabelSkin* skin = HtmlSkin();
    const int32_t top = row.Top - ScrollOffset;
    const int32_t bottom = row.Bottom - ScrollOffset;
    // Touching an edge counts as outside. With bounds 0 to 100 and an offset of 40, a row at 140
    // to 160 moves to 100 to 120 and is hidden, while one at 30 to 50 moves to -10 to 10 and is
    // still drawn.
    const bool hidden = top >= Bounds.Bottom || bottom <= Bounds.Top;
    const TTextDrawFormat skinFormat = skin->TextFormat;
    const bool singleLine = HasTextDrawFlag(skinFormat, tdfSingleLine);
    const bool ellipsis = HasTextDrawFlag(skinFormat, tdfEndEllipsis);
    const bool over = IsMouseOver();
    const TSimpleHtmlItem* hovered = ItemAt(HoveredItem);
    const bool hasLinkFont = OwnerForm && OwnerForm->GetScaledFont(skin->LinkFont) != nullptr;

    // The copy run under the pointer: the copy items joined to the hovered
    // one.
    const auto inHoveredCopyRun = [&](int32_t index) {
        if (!over || !hovered || !(hovered->Flags & kHtmlCopyToClipboard))
            return false;
        // Works in both directions from the hovered item. With item 5 hovered and index 3 asked
        // for, items 3, 4 and 5 must all carry the flag; line breaks inside the tag carry it as
        // well, so the run can span rows.
        const int32_t from = std::min(index, HoveredItem);
        const int32_t to = std::max(index, HoveredItem);
        for (int32_t i = from; i <= to; ++i)
            if (!(Items[i]->Flags & kHtmlCopyToClipboard))
                return false;
        return true;
    };

    int32_t x = row.Left;
    const int32_t count = static_cast<int32_t>(row.Fragments.size());
    for (int32_t f = 0; f < count; ++f) {
        const THtmlFragment& fragment = row.Fragments[f];
        const int32_t index = row.FirstItem + f;
        const TSimpleHtmlItem* item = ItemAt(index);
        if (!item)
            break;
        if (item->Flags & kHtmlExternalElement) {
            TVisualElement* element = EmbeddedElements[item->ElementIndex];
            if (hidden) {
                element->SetVisible(false);
            } else {
                const int32_t elementTop = top + fragment.Offset;
                // Only the position comes from the layout; the element keeps its own width and
                // height.
                element->SetBounds(
                    TRect{x, elementTop, x + element->GetWidth(), elementTop + element->GetHeight()});
                element->SetVisible(true);
            }
        } else if (!hidden) {
            TDrawingFont* font = GetItemFont(*item);
            TBGRAColor colour = (item->Flags & kHtmlStrong) ? skin->BoldTextColor : skin->TextColor;
            TTextDrawFormat format =
                TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignTop);
            if (ellipsis)
                format |= TextDrawBit(tdfEndEllipsis);
            if (item->Flags & kHtmlUnderline)
                format |= TextDrawBit(tdfUnderlined);
            if (item->Flags & kHtmlLink) {
                // A fully transparent hover colour means none is set, and the link keeps its
                // normal colour.
                if (over && HoveredItem == index && ColorAlpha(skin->HoverLinkColor) != 0)
                    colour = skin->HoverLinkColor;
                else
                    colour = skin->LinkColor;
                if (!hasLinkFont)
                    format |= TextDrawBit(tdfUnderlined);
            }
            if ((item->Flags & kHtmlCopyToClipboard) && inHoveredCopyRun(index))
                format |= TextDrawBit(tdfUnderlined);
            // Tested last so that it overrides the strong and link colours; a transparent value
            // leaves them in place.
            if (!GetEnabled() && ColorAlpha(skin->DisabledTextColor) != 0)
                colour = skin->DisabledTextColor;
            const int32_t fragmentTop = top + fragment.Offset;
            if (item->Flags & kHtmlBoxed) {
                // Text drawing mirrors itself on a mirrored buffer; the box
                // is mirrored here to stay under it.
                const int32_t boxLeft = buffer->MirrorX(x, fragment.Width);
                const int32_t boxRight = boxLeft + fragment.Width;
                TCanvas* canvas = buffer->GetCanvas();
                canvas->SetAntiAlias(true);
                canvas->FillRoundRect(skin->BoxColor, static_cast<float>(boxLeft),
                                      static_cast<float>(fragmentTop), static_cast<float>(boxRight),
                                      static_cast<float>(bottom), static_cast<float>(skin->BoxRadius.Value),
                                      0.0f);
            }
            // A copy, so that the ellipsis added below never gets into the laid-out row.
            UnicodeString text = fragment.Text;
            if (ellipsis) {
                // In a multi-line label only the last fragment of a row qualifies, and only when
                // the next row starts at or below the bottom edge. With a bottom of 60 and no
                // offsets, a next row at 60 brings the ellipsis, one at 50 does not, since part of
                // it still shows.
                const bool endsVisibleText =
                    singleLine ? fragment.Cut
                               : (f == count - 1 && nextRow &&
                                  nextRow->Top + fragment.Offset - ScrollOffset >= Bounds.Bottom);
                if (endsVisibleText)
                    text += u"\u2026";
            }
            DrawFragmentText(font, TRect{x, fragmentTop, row.Right, bottom}, colour, text, format);
        }
        x += fragment.Width;
        if (x >= row.Right)
            break;
    }
    // Elements of fragments the row did not reach stay hidden.
}
