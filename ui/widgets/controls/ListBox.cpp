// List boxes: rows, rects, selection, keys, mouse and painting.
#include "ui/widgets/controls/ListBox.h"

#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"

#include <algorithm>
#include <limits>

namespace {

// The bar's step of its end buttons.
constexpr int32_t kListBoxSmallChange = 10;

// The nine-part drawing calls take their margins as two points. Applied to a margins rect, this
// gives the left and top margins, and RightBottom gives the other two.
TPoint LeftTop(const TRect& r)
{
    return TPoint{r.Left, r.Top};
}

TPoint RightBottom(const TRect& r)
{
    return TPoint{r.Right, r.Bottom};
}

} // namespace

TListBox::TListBox(TVisualElement* parent, TSkinId skinId) : TDialogControl(parent, skinId) {}

void TListBox::AfterConstruction()
{
    TDialogControl::AfterConstruction();
    // CreateItems is called here and not in the constructor, where a virtual call would not reach
    // a descendant's override. Equal texts are then accepted, so an index and not a text
    // identifies a row.
    Items = CreateItems();
    Items->SetDuplicates(dupAccept);
    TListboxSkin* skin = ListboxSkin();
    ScrollBar = New<TScrollBar>(this, skin ? skin->ScrollBarSkinId : kDefaultSkinId).release();
    ScrollBar->SetSmallChange(kListBoxSmallChange);
    ScrollBar->OnChange = TNotifyEvent(this, &TListBox::ScrollBarChanged);
}

void TListBox::BeforeDestruction()
{
    // The items go before the inherited teardown, so nothing that runs after this line may read
    // them.
    Items.reset();
    TDialogControl::BeforeDestruction();
}

TSkinClass TListBox::GetSkinClass()
{
    return TSkinClass::Of<TListboxSkin>();
}

TListboxSkin* TListBox::ListboxSkin()
{
    // Gives null when there is no skin or it is of another class, which is why the callers test
    // the result before use.
    return dynamic_cast<TListboxSkin*>(Skin);
}

TIntf<IElementAutomation> TListBox::GetAutomation()
{
    return NewIntf<TListBoxAutomation>(this);
}

TOwned<TUnicodeStringList> TListBox::CreateItems()
{
    return New<TUnicodeStringList>();
}

void TListBox::SetName(const UnicodeString& name)
{
    TDialogControl::SetName(name);
    // The bar's name follows the list's: a list named Files has a bar named FilesScroller.
    if (ScrollBar)
        ScrollBar->SetName(name + u"Scroller");
}

// ---------------------------------------------------------------- geometry

int32_t TListBox::GetItemHeight()
{
    TListboxSkin* skin = ListboxSkin();
    // The height is 0 without a skin or a form. Code that divides by it must first test for a
    // value below 1.
    return skin && OwnerForm ? OwnerForm->GetScaledSize(skin->ItemHeight) : 0;
}

TRect TListBox::GetBoundsRect()
{
    TRect r = Bounds;
    if (TListboxSkin* skin = ListboxSkin(); skin && OwnerForm)
        DeflateRectByMargins(r, OwnerForm->GetScaledRect(skin->InnerMargins));
    return r;
}

// The area of the rows inside the inner margins. With full the strip under the bar is kept;
// without it the area ends at the bar when the bar is visible.
TRect TListBox::GetItemsRect(bool full)
{
    TRect r = Bounds;
    TListboxSkin* skin = ListboxSkin();
    const TRect inner = skin && OwnerForm ? OwnerForm->GetScaledRect(skin->InnerMargins) : TRect{};
    if (!full && ScrollBar && ScrollBar->Visible)
        r.Right = ScrollBar->Bounds.Left + inner.Right;
    DeflateRectByMargins(r, inner);
    return r;
}

bool TListBox::ContainsPoint(const TPoint& point)
{
    TRect r = GetBoundsRect();
    if (Host() && Host()->GetRightToLeft() && IsMirrored()) {
        const int32_t formWidth = Host()->GetFormWidth();
        // Mirrors the rect across the form, which swaps its left and right edges: in a form 400
        // wide, 10 to 110 becomes 290 to 390.
        r = TRect{formWidth - r.Right, r.Top, formWidth - r.Left, r.Bottom};
    }
    return PtInRect(r, point);
}

void TListBox::SetBounds(const TRect& rect)
{
    TDialogControl::SetBounds(rect);
    TListboxSkin* skin = ListboxSkin();
    if (!ScrollBar || !skin || !OwnerForm)
        return;
    const TRect m = OwnerForm->GetScaledRect(skin->ScrollBarMargins);
    // Both horizontal margins count from the list's right edge, so the bar is m.Left − m.Right
    // wide: with the right edge at 200 and margins of 18 and 2 it runs from 182 to 198.
    ScrollBar->SetBounds(
        TRect{Bounds.Right - m.Left, Bounds.Top + m.Top, Bounds.Right - m.Right, Bounds.Bottom - m.Bottom});
    ScrollBar->SetPageSize(std::max(0, RectHeight(GetItemsRect(false))));
    // Reads the page size set just above, so the two calls must keep this order. The step is 2
    // pixels short of a page and at least 1.
    ScrollBar->SetLargeChange(std::max(1, ScrollBar->PageSize - 2));
    UpdateScrollBar();
}

// Brings the selection and the bar's range back in line with the item count and the row height. An
// ItemIndex past the end moves to the last item, or to −1 in an empty list, without firing
// OnChange.
void TListBox::UpdateScrollBar()
{
    const int32_t count = GetCount();
    if (ItemIndex >= count)
        ItemIndex = count - 1;
    if (!ScrollBar)
        return;
    ScrollBar->SetPageSize(RectHeight(GetBoundsRect()));
    const int64_t h = GetItemHeight();
    // Without a row height there is nothing to scroll.
    const int64_t max = h < 1 ? 0 : h * count - ScrollBar->PageSize;
    ScrollBar->SetMax(static_cast<int32_t>(
        std::clamp<int64_t>(max, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    ScrollBar->SetVisible(ScrollBar->Max > ScrollBar->Min);
    Invalidate();
}

int32_t TListBox::GetRowsPerPage()
{
    const int32_t h = GetItemHeight();
    if (h < 1 || !ScrollBar)
        return 1;
    // Counts whole rows, so a page of 150 with rows of 20 gives 7. The floor of 1 keeps the page
    // keys moving in a very low box.
    return std::max(1, ScrollBar->PageSize / h);
}

int32_t TListBox::GetItemTextWidth()
{
    TListboxSkin* skin = ListboxSkin();
    if (!skin || !OwnerForm)
        return 0;
    const TRect r = GetItemsRect(false);
    // This is the width of the rect DrawRow passes to DrawItem; the two must change together or
    // ItemTextFits will disagree with what is drawn.
    return (r.Right - OwnerForm->GetScaledSize(skin->TextRightMargin)) -
           (r.Left + OwnerForm->GetScaledSize(skin->TextLeftMargin));
}

int32_t TListBox::GetItemIndent(int32_t)
{
    // DrawRow adds this to ItemLeft, so it shifts the selection and mark images but not the text.
    return 0;
}

bool TListBox::ItemTextFits(int32_t index)
{
    TListboxSkin* skin = ListboxSkin();
    TDrawingFont* font = skin && OwnerForm ? OwnerForm->GetScaledFont(skin->ItemFont) : nullptr;
    if (!font)
        return false;
    int32_t fitEnd = 0;
    // Measured with the font and format DrawItem uses and without a width limit, so the full text
    // width is compared. The index must name an existing item.
    const TPoint size =
        font->MeasureAny(Items->Get(index), fitEnd, skin->ItemTextFormat, kNoMeasureLimit, GetItemHeight());
    return GetItemTextWidth() >= size.X;
}

TBGRAColor TListBox::GetItemTextColor(int32_t index)
{
    TListboxSkin* skin = ListboxSkin();
    if (!skin)
        return 0;
    // The hover colour goes before the selected one, but only when its top byte, the alpha, is not
    // 0; a fully transparent hover colour leaves the other two in force.
    if ((skin->HoverItemTextColor >> 24) != 0 && index == HoverIndex)
        return skin->HoverItemTextColor;
    if (index == ItemIndex)
        return skin->SelectedItemTextColor;
    return skin->ItemTextColor;
}

// Looks at the height of the point and not at its X. A point above the first row counts as row 0,
// while one past the last row gives −1 and False.
bool TListBox::ItemAtPoint(const TPoint& point, int32_t& index)
{
    const int32_t h = GetItemHeight();
    if (h < 1) {
        index = -1;
        return false;
    }
    // Adding the bar's position turns the point into an offset within the whole list: with the
    // rows' top at 10, position 30 and rows of 20, Y 25 gives 45 and so row 2.
    const int64_t y = int64_t(point.Y) - GetItemsRect(false).Top + (ScrollBar ? ScrollBar->Position : 0);
    const int64_t row = std::max<int64_t>(0, y / h);
    index = row >= GetCount() ? -1 : static_cast<int32_t>(row);
    return index >= 0;
}

int32_t TListBox::RowAt(const TPoint& point)
{
    int32_t index = -1;
    ItemAtPoint(point, index);
    return index;
}

// ---------------------------------------------------------------- selection

bool TListBox::IsItemSelectable(int32_t index)
{
    // Indexes outside the list pass as selectable, which lets SetItemIndex take −1 to clear the
    // selection.
    return !(EmptyItemsAreSeparators && index >= 0 && index < GetCount() && Items->Get(index).empty());
}

// Returns False only when a new index names a separator, and then nothing changes; TrySteps relies
// on this. Setting the current index again returns True and scrolls to it, but does not fire
// OnChange.
bool TListBox::SetItemIndex(int32_t index, bool toTop)
{
    const bool changed = index != ItemIndex;
    if (changed && !IsItemSelectable(index))
        return false;
    ItemIndex = index;
    // The range is refreshed before the scrolling below, which sets a position within it.
    UpdateScrollBar();
    ScrollToItem(toTop);
    if (changed && OnChange)
        OnChange(this);
    return true;
}

void TListBox::ScrollToItem(bool toTop)
{
    if (ItemIndex < 0 || !ScrollBar)
        return;
    const int32_t h = GetItemHeight();
    const int64_t p = int64_t(ItemIndex) * h;
    int64_t position = p;
    // Moves as little as possible. With rows of 20 and a view of 100, item 7 starts at 140: from
    // position 0 the list goes to 60, with the row at the bottom; from 200 it goes to 140, with
    // the row at the top; position 100 already shows it and stays.
    if (!toTop)
        position = std::max<int64_t>(p + h - RectHeight(GetItemsRect(false)),
                                     std::min<int64_t>(p, ScrollBar->Position));
    ScrollBar->SetPosition(static_cast<int32_t>(std::clamp<int64_t>(
        position, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

void TListBox::SelectAtPoint(const TPoint& point)
{
    const int32_t row = RowAt(point);
    if (row < 0)
        return;
    if (IsItemSelectable(row)) {
        SetItemIndex(row, false);
        return;
    }
    // On a separator the search goes outwards one pixel at a time, trying above before below, so
    // the nearest selectable row wins and the upper one wins a tie.
    for (int32_t i = 1; i <= kListBoxSeparatorSearch; ++i) {
        for (const int32_t dy : {-i, i}) {
            const int32_t candidate = RowAt(TPoint{point.X, point.Y + dy});
            if (candidate >= 0 && IsItemSelectable(candidate)) {
                SetItemIndex(candidate, false);
                return;
            }
        }
    }
    // Refused: the separator cannot be selected.
    SetItemIndex(row, false);
}

void TListBox::DoSelect()
{
    if (OnSelect)
        OnSelect(this);
}

// Tries the targets for first to last in turn and stops at the first one SetItemIndex accepts. A
// refused step leaves ItemIndex alone, so each target is worked out from the same starting row.
template <class F> bool TListBox::TrySteps(int32_t first, int32_t last, F target)
{
    bool taken = false;
    for (int32_t i = first; i <= last && !taken; ++i)
        taken = SetItemIndex(target(i), false);
    return taken;
}

bool TListBox::KeyDown(TKeyCommand command)
{
    const int32_t last = GetCount() - 1;
    switch (command) {
    case kcUp:
        return TrySteps(1, 3, [&](int32_t i) { return std::max(0, ItemIndex - i); });
    case kcDown:
        // Up to three rows are tried, which passes two separators in a row: from 4, with a
        // separator at 5, the selection lands on 6. At the end of the list the target is the
        // current row, which counts as accepted.
        return TrySteps(1, 3, [&](int32_t i) { return std::min(last, ItemIndex + i); });
    case kcPageUp:
        // The page keys try the full page first and then shorter moves, so they do not go further
        // than a page: from 20 with 7 rows per page, up tries 13, 14 and 15, and down tries 27, 26
        // and 25.
        return TrySteps(0, 2, [&](int32_t i) { return std::max(0, ItemIndex - GetRowsPerPage() + i); });
    case kcPageDown:
        return TrySteps(0, 2, [&](int32_t i) { return std::min(last, ItemIndex + GetRowsPerPage() - i); });
    case kcEnter:
    case kcSpace:
        DoSelect();
        return true;
    default:
        return TDialogControl::KeyDown(command);
    }
}

// ---------------------------------------------------------------- mouse

void TListBox::ScrollBarChanged(TObject*)
{
    // The rows are placed from the bar's position while painting, so a repaint is all that
    // scrolling needs.
    Invalidate();
}

void TListBox::ChildHoverChanged(TVisualElement* element)
{
    TListboxSkin* skin = ListboxSkin();
    if (ScrollBar && skin && skin->HoverScrollBarSkinId != kDefaultSkinId) {
        // A roller held down keeps the hover skin even when the pointer has left the bar.
        const bool hovered =
            ScrollBar->IsRollerDown() || (OwnerForm && ScrollBar->HitTest(OwnerForm->GetPointerPos()));
        const TSkinId id = hovered ? skin->HoverScrollBarSkinId : skin->ScrollBarSkinId;
        // Draw calls this method on every paint, so the skin is set only when it really changes.
        if (ScrollBar->SkinId != id)
            ScrollBar->SetSkinId(id);
    }
    TDialogControl::ChildHoverChanged(element);
}

void TListBox::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TDialogControl::MouseDown(point, button, doubleClick);
    if (button != mbLeft || RowAt(point) < 0)
        return;
    // Set only for a left press on a row; MouseMove and MouseUp ignore a drag that began
    // elsewhere. The capture lets the drag go on outside the box.
    MouseSelecting = true;
    if (OwnerForm)
        OwnerForm->SetMouseCapture(this);
    SelectAtPoint(point);
    if (doubleClick && OnDblClick)
        OnDblClick(this);
}

void TListBox::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TDialogControl::MouseMove(point, buttons);
    const int32_t row = RowAt(point);
    Cursor = row >= 0 ? crHandPoint : crDefault;
    // HoverIndex affects the text colour, so a repaint is needed only when the row changes and not
    // on every move.
    if (row != HoverIndex) {
        HoverIndex = row;
        Invalidate();
    }
    if (buttons == mbLeft && MouseSelecting && row >= 0)
        SelectAtPoint(point);
}

void TListBox::MouseUp(const TPoint& point, TMouseButton button)
{
    TDialogControl::MouseUp(point, button);
    if (button != mbLeft || !MouseSelecting)
        return;
    // The drag state and the capture are cleared before DoSelect, so an OnSelect handler finds the
    // drag finished. The capture is released only if this list still holds it.
    MouseSelecting = false;
    if (OwnerForm && OwnerForm->CapturedElement == this)
        OwnerForm->SetMouseCapture(nullptr);
    // Releasing outside the rows ends the drag without OnSelect; the selection made while dragging
    // stays.
    if (RowAt(point) >= 0 && OwnerForm && OwnerForm->MouseDownTarget == this) {
        SelectAtPoint(point);
        DoSelect();
    }
}

void TListBox::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (ScrollBar)
        TScrollBar::ForwardWheel(ScrollBar, point, horizontal, delta);
    else
        TDialogControl::MouseWheel(point, horizontal, delta);
}

// ---------------------------------------------------------------- painting

TImage* TListBox::GetBackgroundImage()
{
    // Uses the skin and the form without a test, so the caller must have checked both, as Draw
    // does. A disabled list does not show the focused image, and a state without an image falls
    // back to BackgroundImage.
    TListboxSkin* skin = ListboxSkin();
    TImage* image = nullptr;
    if (!GetEnabled())
        image = OwnerForm->GetScaledImage(skin->DisabledBackgroundImage);
    else if (IsFocused())
        image = OwnerForm->GetScaledImage(skin->FocusedBackgroundImage);
    return image ? image : OwnerForm->GetScaledImage(skin->BackgroundImage);
}

void TListBox::Draw()
{
    TListboxSkin* skin = ListboxSkin();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!skin || !OwnerForm || !buffer)
        return;
    // Brings the bar's skin up to date with the pointer before painting.
    ChildHoverChanged(nullptr);
    const TRect bm = OwnerForm->GetScaledRect(skin->BackgroundMargins);
    if (TImage* background = GetBackgroundImage())
        buffer->DrawNineAt(Bounds, LeftTop(bm), RightBottom(bm), background, false);
    const int32_t h = GetItemHeight();
    if (h < 1)
        return;
    const TRect r = GetItemsRect(false);
    TImage* delimiter = OwnerForm->GetScaledImage(skin->DelimiterImage);
    const int32_t dh = delimiter ? delimiter->Height() : 0;
    const TRect full = GetItemsRect(true);
    // Full-width rows run on under the bar, which is why the clip below is the full area and not
    // r.
    const int32_t rowRight = skin->FullWidthItems ? full.Right : r.Right;
    const TRect savedClip = buffer->SetClipRect(full);
    const int32_t position = ScrollBar ? ScrollBar->Position : 0;
    // Starts at the first row in view: position 50 with rows of 20 gives row 2, which begins 10
    // pixels above the area and is cut by the clip.
    for (int32_t i = std::max(0, position / h); i < GetCount(); ++i) {
        const int32_t y = r.Top + h * i - position;
        if (y >= r.Bottom)
            break;
        DrawRow(buffer, i, r, rowRight, h, dh);
    }
    buffer->SetClipToRect(savedClip);
}

// Paints one row from back to front: delimiter, selection or mark image, then the separator or the
// item. Draw has already checked the skin, the form and the buffer, which are used here without a
// test.
void TListBox::DrawRow(TImage* buffer, int32_t i, const TRect& r, int32_t rowRight, int32_t h, int32_t dh)
{
    TListboxSkin* skin = ListboxSkin();
    const int32_t y = r.Top + h * i - (ScrollBar ? ScrollBar->Position : 0);
    // The delimiter takes the last dh pixels of the row: with a height of 20 and a delimiter of 1,
    // the images and the text get the first 19.
    const int32_t b = y + h - dh;
    const TRect itemMargins = OwnerForm->GetScaledRect(skin->ItemMargins);
    // These fields hold the bounds of the row being painted and change with each row, so they are
    // set before DrawItem runs.
    ItemLeft = r.Left + itemMargins.Left + GetItemIndent(i);
    ItemRight = rowRight - itemMargins.Right;
    if (dh > 0) {
        const TRect m = OwnerForm->GetScaledRect(skin->DelimiterMargins);
        buffer->DrawNineAt(TRect{r.Left, b, rowRight, b + dh}, LeftTop(m), RightBottom(m),
                           OwnerForm->GetScaledImage(skin->DelimiterImage), false);
    }
    const TRect im = OwnerForm->GetScaledRect(skin->ItemImageMargins);
    const TPoint position{ItemLeft, y};
    const TPoint size{ItemRight - ItemLeft, b - y};
    // The selected image wins when a row is both selected and marked; DrawItem still adds the
    // check image for the mark.
    if (i == ItemIndex) {
        const TRect mm = OwnerForm->GetScaledRect(skin->SelectedItemMaskMargins);
        buffer->DrawNineMasked(
            position, size, LeftTop(im), RightBottom(im), OwnerForm->GetScaledImage(skin->SelectedItemImage),
            OwnerForm->GetScaledImage(skin->SelectedItemMask), r, LeftTop(mm), RightBottom(mm), 0);
    } else if (i == MarkedIndex) {
        buffer->DrawNineMasked(position, size, LeftTop(im), RightBottom(im),
                               OwnerForm->GetScaledImage(skin->MarkedItemImage), nullptr, r, TPoint{},
                               TPoint{}, 0);
    }
    TImage* separator = OwnerForm->GetScaledImage(skin->SeparatorImage);
    // Without a separator image an empty row goes on to DrawItem like any other.
    if (Items->Get(i).empty() && EmptyItemsAreSeparators && separator) {
        const int32_t ih = separator->Height();
        const int32_t top = y + (h - ih) / 2;
        buffer->DrawImageAt(TRect{r.Left, top, rowRight, top + ih}, separator, 0, false);
        return;
    }
    const int32_t textLeft = r.Left + OwnerForm->GetScaledSize(skin->TextLeftMargin);
    // Based on r and not on rowRight, so the text of full-width rows stays clear of the bar.
    const int32_t textRight = r.Right - OwnerForm->GetScaledSize(skin->TextRightMargin);
    DrawItem(i, TRect{textLeft, y, textRight, b});
}

void TListBox::DrawItem(int32_t index, const TRect& rect)
{
    // A handler that returns True replaces both the check image and the text; False lets the
    // default drawing go on.
    if (OnDrawItem && OnDrawItem(this, index, rect))
        return;
    TListboxSkin* skin = ListboxSkin();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!skin || !OwnerForm || !buffer)
        return;
    if (index == MarkedIndex) {
        if (TImage* check = OwnerForm->GetScaledImage(skin->CheckImage)) {
            const int32_t margin = OwnerForm->GetScaledSize(skin->CheckImageMargin);
            // The check image lies outside the text rect, in the space beside it: with the text at
            // 30, an image 12 wide and a margin of 4, it starts at 14 on the left side.
            const int32_t x = skin->CheckImagePosition == kCheckImageRight
                                  ? rect.Right + margin
                                  : rect.Left - check->Width() - margin;
            const int32_t y = rect.Top + RectHeight(rect) / 2 - check->Height() / 2;
            buffer->DrawImageOp(TPoint{x, y}, check, &BlendPixel);
        }
    }
    if (TDrawingFont* font = OwnerForm->GetScaledFont(skin->ItemFont))
        font->DrawText(buffer, rect, GetItemTextColor(index), Items->Get(index), skin->ItemTextFormat);
}

// ---------------------------------------------------------------- TPopupListBox

void TPopupListBox::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TListBox::MouseDown(point, button, doubleClick);
    // Remembered so that a move event at the same point does not count as a movement.
    LastMousePoint = point;
}

// Selects the row under the pointer without a button held. It does not call the inherited method,
// so HoverIndex and the cursor stay as they are. An event at an unchanged point is ignored, which
// keeps a selection made with the keys from jumping back to a resting pointer.
void TPopupListBox::MouseMove(const TPoint& point, TMouseButton)
{
    if (RowAt(point) >= 0 && point != LastMousePoint) {
        LastMousePoint = point;
        SelectAtPoint(point);
    }
}

// Replaces the inherited handling instead of calling it, so the drag state and the capture are
// cleared here as well. After the selection OnSelect fires first and OnItemClick second.
void TPopupListBox::MouseUp(const TPoint& point, TMouseButton button)
{
    if (button == mbLeft) {
        if (MouseSelecting) {
            MouseSelecting = false;
            if (OwnerForm && OwnerForm->CapturedElement == this)
                OwnerForm->SetMouseCapture(nullptr);
        }
        // A press that began inside the box but outside the rows counts too.
        if (OwnerForm && OwnerForm->MouseDownTarget == this && RowAt(point) >= 0) {
            SelectAtPoint(point);
            DoSelect();
            if (OnItemClick)
                OnItemClick(this);
        }
    }
    LastMousePoint = point;
}

void TPopupListBox::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    TListBox::MouseWheel(point, horizontal, delta);
    // Scrolling puts another row under a resting pointer. This Y is one no real point has, so
    // MouseMove sees a movement and selects the row now there.
    LastMousePoint.Y = -std::numeric_limits<int32_t>::max();
    MouseMove(point, mbNone);
}

// ---------------------------------------------------------------- TFoundListBox

TSkinClass TFoundListBox::GetSkinClass()
{
    // The base class reads its skin through ListboxSkin, so this skin class must remain a
    // TListboxSkin for the rows to have a height and be drawn.
    return TSkinClass::Of<TFoundListBoxSkin>();
}
