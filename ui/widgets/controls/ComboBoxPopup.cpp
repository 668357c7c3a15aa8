// Combo box drop-downs: the rows, width and placement of the window, and
// choosing and closing.
#include "ui/widgets/controls/ComboBox.h"

#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"

#include <algorithm>
#include <limits>

namespace {

// Touching edges count as inside, so a rect exactly as large as the room fits.
bool Inside(const TRect& r, const TRect& room)
{
    return r.Left >= room.Left && r.Top >= room.Top && r.Right <= room.Right && r.Bottom <= room.Bottom;
}

// Cuts top and bottom to the room; moves the rect right or left into it, or
// cuts it when it is wider.
TRect ClampInto(TRect r, const TRect& room)
{
    r.Top = std::max(r.Top, room.Top);
    r.Bottom = std::min(r.Bottom, room.Bottom);
    // In a room from 0 to 100, a rect from 80 to 130 moves to 50 to 100 with its width kept, while
    // one from -20 to 130 is cut to 0 to 100.
    if (r.Left < room.Left) {
        const int32_t w = r.Right - r.Left;
        r.Left = room.Left;
        r.Right = std::min(room.Left + w, room.Right);
    }
    if (r.Right > room.Right) {
        const int32_t w = r.Right - r.Left;
        r.Right = room.Right;
        r.Left = std::max(room.Right - w, room.Left);
    }
    return r;
}

TRect Grow(TRect r, const TRect& by)
{
    return TRect{r.Left - by.Left, r.Top - by.Top, r.Right + by.Right, r.Bottom + by.Bottom};
}

bool IsEmptyRect(const TRect& r)
{
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// The work area of the monitor whose geometry holds the point; empty for none.
TRect WorkAreaAt(TPoint p)
{
    // Right and bottom edges are excluded, so a point on the border of two adjoining monitors
    // belongs to one of them. The test uses the full geometry, so a point outside the work area,
    // such as on a taskbar, still finds its monitor.
    for (const TMonitorInfo& m : GetMonitorSource().GetMonitors())
        if (p.X >= m.Geometry.Left && p.X < m.Geometry.Right && p.Y >= m.Geometry.Top &&
            p.Y < m.Geometry.Bottom)
            return m.WorkArea;
    return TRect{};
}

} // namespace

int32_t ComboPopupRows(int32_t available, int32_t itemCount, int32_t maxRows, int32_t rowHeight,
                       int32_t margins)
{
    if (rowHeight < 1)
        return 0;
    // Zero asks for the preferred size: 30 items with a maximum of 8 give 8 rows, and an empty
    // list still gives 1.
    if (available == 0)
        return std::max(1, std::min(itemCount, maxRows));
    // Only whole rows count: 100 available less margins of 4, at 18 a row, gives 96 / 18 = 5.
    return std::max(0, (available - margins) / rowHeight);
}

TComboPopupPlace PlaceComboPopup(const TRect& a, TPoint size, const TRect& s, int32_t placement,
                                 const std::function<TRect(TPoint)>& workAreaAt)
{
    const int32_t w = size.X, h = size.Y;
    // The size includes the shadow, so each corner is shifted by the shadow margins to make the
    // visible frame touch the anchor. An anchor with Left 100 and Bottom 50 and a shadow of 5 left
    // and 3 top give 95, 47.
    const TPoint belowLeft{a.Left - s.Left, a.Bottom - s.Top};
    const TPoint belowRight{a.Right - w + s.Right, a.Bottom - s.Top};
    const TPoint aboveLeft{a.Left - s.Left, a.Top - h + s.Top};
    const TPoint aboveRight{a.Right - w + s.Right, a.Top - h + s.Top};
    // All four candidates are judged against the monitor under the below-left corner. Its work
    // area is grown by the shadow, since only the visible frame has to stay within it.
    const TRect usable = Grow(workAreaAt(belowLeft), s);
    auto roomFor = [&](TPoint p) {
        TRect room = usable;
        // The room ends at the anchor's edge, so a candidate that fits covers the anchor with no
        // more than its shadow.
        if (p.Y > a.Top)
            room.Top = a.Bottom - s.Top;
        else
            room.Bottom = a.Top + s.Top;
        return room;
    };
    auto rectAt = [&](TPoint p) { return TRect{p.X, p.Y, p.X + w, p.Y + h}; };
    auto fits = [&](TPoint p) { return Inside(rectAt(p), roomFor(p)); };

    TComboPopupPlace place;
    if (placement == 1) {
        // The above-right rect is taken without a test when below-right does not fit, so the
        // trimming at the end matters most here.
        place.Rect = rectAt(fits(belowRight) ? belowRight : aboveRight);
        place.Fitted = true;
    } else {
        for (TPoint p : {belowLeft, belowRight, aboveLeft, aboveRight}) {
            if (fits(p)) {
                place.Rect = rectAt(p);
                place.Fitted = true;
                break;
            }
        }
        if (!place.Fitted) {
            const TRect below = ClampInto(rectAt(belowLeft), roomFor(belowLeft));
            const TRect above = ClampInto(rectAt(aboveLeft), roomFor(aboveLeft));
            // On equal heights the list goes below.
            place.Rect = (above.Bottom - above.Top) > (below.Bottom - below.Top) ? above : below;
            return place;
        }
    }
    // The window stays within the monitors it reaches.
    TRect& r = place.Rect;
    // The right edge is exclusive, so the last covered pixel is at Right - 1. A window reaching
    // onto a neighbouring monitor is held to that monitor's work area; where no monitor is found,
    // the first one's limits apply.
    TRect right = workAreaAt(TPoint{r.Right - 1, r.Top});
    right = IsEmptyRect(right) ? usable : Grow(right, s);
    if (r.Right > right.Right)
        r.Right = std::max(r.Left, right.Right);
    TRect bottom = workAreaAt(TPoint{r.Left, r.Bottom - 1});
    bottom = IsEmptyRect(bottom) ? usable : Grow(bottom, s);
    if (r.Bottom > bottom.Bottom)
        r.Bottom = std::max(r.Top, bottom.Bottom);
    return place;
}

// ---- TComboBoxPopupForm ----

TComboBoxPopupForm::TComboBoxPopupForm(TSkinId skinId, TComboBox* combo)
    : TForm(skinId, combo ? combo->OwnerForm : nullptr), Combo(combo)
{
}

void TComboBoxPopupForm::BeforeDestruction()
{
    // Combo is already null when the box was destroyed first; then there is no button to restore
    // and no pointer to clear.
    if (Combo) {
        TComboBoxSkin* skin = Combo->ComboSkin();
        if (Combo->PopupButton && skin && skin->PopupButtonSkinId != 0)
            Combo->PopupButton->SetSkinId(skin->PopupButtonSkinId);
        // The box may have opened another form after this one was hidden, and that newer pointer
        // must stay.
        if (Combo->PopupForm == this)
            Combo->PopupForm = nullptr;
        Combo = nullptr;
    }
    TForm::BeforeDestruction();
}

TFormSkin* TComboBoxPopupForm::PopupFormSkin()
{
    return dynamic_cast<TFormSkin*>(Skin);
}

TRect TComboBoxPopupForm::ClientMargins()
{
    TFormSkin* skin = PopupFormSkin();
    return skin ? GetScaledRect(skin->ClientMargins) : TRect{};
}

TRect TComboBoxPopupForm::ShadowMargins()
{
    TFormSkin* skin = PopupFormSkin();
    return skin ? GetScaledRect(skin->ShadowMargins) : TRect{};
}

void TComboBoxPopupForm::ApplyFormState()
{
    TForm::ApplyFormState();
    // Hiding is enough to let the box open a new list, before this form is destroyed. The Creating
    // test keeps a form that is still being built from detaching itself.
    if (FormState == fsHidden && !Creating && Combo && Combo->PopupForm == this)
        Combo->PopupForm = nullptr;
}

void TComboBoxPopupForm::ParentActiveChanged()
{
    if (!ParentForm)
        return;
    // The list closes when its owner form is deactivated, and one already marked closed is not
    // activated again.
    if (!ParentForm->Active)
        MarkClosed();
    else if (!Closed)
        Activate();
}

// Uses the form's current size as the wanted size, so the list must have been filled and measured
// by Build or RefreshList before this call.
void TComboBoxPopupForm::Popup(const TRect& anchor)
{
    const TRect s = ShadowMargins();
    const TComboPopupPlace place = PlaceComboPopup(anchor, TPoint{GetWidth(), GetHeight()}, s,
                                                   Combo ? Combo->ComboSkin()->PopupPlacement : 0,
                                                   [](TPoint p) { return WorkAreaAt(p); });
    TRect r = place.Rect;
    const int32_t h = r.Bottom - r.Top;
    // Cuts the height to whole rows: a rect 100 high, with margins of 4 and rows of 18, becomes 5
    // * 18 + 4 = 94.
    const int32_t fitted = CalcHeight(h);
    // Above the anchor the spare height is taken off the top, 6 pixels in that case, so the bottom
    // edge stays at the anchor.
    if (r.Top < anchor.Top)
        r.Top += h - fitted;
    r.Bottom = r.Top + fitted;
    const TPoint position{r.Left, r.Top};
    const TPoint size{r.Right - r.Left, fitted};
    // Placed before it is shown, so the window does not appear at its old position first.
    SetWindowPlacement(&position, &size);
    ShowNormal();
    SyncSelection();
    Invalidate();
}

bool TComboBoxPopupForm::PopupMouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (!ParentForm)
        return false;
    // The point arrives in the owner form's coordinates and goes through screen coordinates into
    // this form's.
    HandleMouseWheel(ScreenToForm(ParentForm->FormToScreen(point)), horizontal, delta);
    return true;
}

bool TComboBoxPopupForm::PopupMouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TForm::PopupMouseDown(point, button, doubleClick);
    // While the marked form is still in the box's PopupForm, DropDown returns at once, so the
    // press that closes the list does not open a new one.
    if (!Combo || !Combo->KeepsPopupOnOwnerPress())
        MarkClosed();
    return false;
}

bool TComboBoxPopupForm::PopupKeyDown(TKeyCommand command)
{
    switch (command) {
    case kcUp:
    case kcDown:
    case kcSpace:
    case kcPageUp:
    case kcPageDown:
        // These keys move within the list only; the box keeps its item until AcceptSelection. They
        // count as handled even with nothing focused.
        if (FocusedElement)
            FocusedElement->KeyDown(command);
        return true;
    case kcEnter:
        AcceptSelection();
        return true;
    case kcEscape:
        MarkClosed();
        return true;
    default:
        return false;
    }
}

bool TComboBoxPopupForm::PopupKeyChar(char16_t character)
{
    if (FocusedElement)
        FocusedElement->KeyChar(character);
    // The result is false even when the list got the character, so the key is not reported as used
    // up.
    return false;
}

// ---- TComboBoxPopupFormListBox ----

void TComboBoxPopupFormListBox::Build()
{
    TComboBoxSkin* skin = Combo ? Combo->ComboSkin() : nullptr;
    ListBox = New<TPopupListBox>(this, skin ? skin->PopupListBoxSkinId : kDefaultSkinId).release();
    int32_t index = -1;
    // The rows must be in place before the size is worked out, because GetPopupWidth measures them
    // and CalcHeight counts them.
    if (Combo)
        Combo->FillList(ListBox->Items.get(), index);
    const int32_t w = Combo ? Combo->AdjustPopupWidth(GetPopupWidth()) : GetPopupWidth();
    const TPoint position{Left, Top};
    const TPoint size{w, CalcHeight(0)};
    SetWindowPlacement(&position, &size);
    // The list is fitted to the new window size before it is anchored, so that it follows when
    // Popup later changes the height.
    FitListBox();
    ListBox->AnchorToParent(kAnchorRight | kAnchorBottom, 1.0f);
    ListBox->OnItemClick = TNotifyEvent(this, &TComboBoxPopupFormListBox::ItemClick);
    TComboBoxPopupForm::Build();
    // PopupKeyDown and PopupKeyChar pass their keys to the focused element, which makes this the
    // target of the arrow keys.
    SetFocusedElement(ListBox);
}

void TComboBoxPopupFormListBox::FitListBox()
{
    TRect r{0, 0, GetWidth(), GetHeight()};
    DeflateRectByMargins(r, ClientMargins());
    ListBox->SetBounds(r);
    ListBox->UpdateScrollBar();
}

int32_t TComboBoxPopupFormListBox::GetPopupWidth()
{
    TListboxSkin* ls = ListBox ? ListBox->ListboxSkin() : nullptr;
    const TRect client = ClientMargins();
    const TRect shadow = ShadowMargins();
    int32_t w = 0;
    if (ls) {
        // The text part is the widest row, measured without a width limit; it stays 0 without a
        // font or rows.
        if (TDrawingFont* font = GetScaledFont(ls->ItemFont)) {
            int32_t fitEnd = 0;
            for (int32_t i = 0; i < ListBox->GetCount(); ++i)
                w = std::max(w, font->MeasureWidth(ListBox->Items->Get(i),
                                                   std::numeric_limits<int32_t>::max(), fitEnd));
        }
        const TRect inner = GetScaledRect(ls->InnerMargins);
        const TRect bar = GetScaledRect(ls->ScrollBarMargins);
        w += GetScaledSize(ls->TextLeftMargin) + GetScaledSize(ls->TextRightMargin) + inner.Left + bar.Left;
        // More rows than the drop-down shows means scrolling, so the width is adjusted for the
        // bar.
        if (Combo && Combo->GetDropDownRows() < ListBox->GetCount())
            w += bar.Left - inner.Right;
    }
    // The shadow is left out here so that the visible width is compared with the box, and is added
    // back at the end. A content width of 80, client margins of 6 and shadows of 5 a side give 82;
    // a box of 120 wins, and the result is 130.
    w += client.Left + client.Right - shadow.Left - shadow.Right;
    if (Combo) {
        TComboBoxSkin* skin = Combo->ComboSkin();
        w = std::max({w, Combo->GetWidth(), skin ? ScaleValue(rmNearestEven, skin->PopupMinWidth) : 0});
    }
    return w + shadow.Left + shadow.Right;
}

int32_t TComboBoxPopupFormListBox::CalcHeight(int32_t available)
{
    TListboxSkin* ls = ListBox ? ListBox->ListboxSkin() : nullptr;
    const TRect client = ClientMargins();
    int32_t margins = client.Top + client.Bottom;
    if (ls) {
        const TRect inner = GetScaledRect(ls->InnerMargins);
        margins += inner.Top + inner.Bottom;
    }
    const int32_t h = ListBox ? ListBox->GetItemHeight() : 0;
    // Popup passes the height it was granted, while Build and RefreshList pass 0 for the preferred
    // one. The margins go in to find the rows that fit and are added again to the result.
    const int32_t rows = ComboPopupRows(available, ListBox ? ListBox->GetCount() : 0,
                                        Combo ? Combo->GetDropDownRows() : 0, h, margins);
    return rows * h + margins;
}

void TComboBoxPopupFormListBox::SyncSelection()
{
    if (!Combo || !ListBox)
        return;
    // Passes false for notify, as this only mirrors the item the box already has.
    ListBox->SetItemIndex(Combo->ItemIndex, false);
    ListBox->MarkedIndex = Combo->ItemIndex;
}

void TComboBoxPopupFormListBox::AcceptSelection()
{
    if (Combo && ListBox && ListBox->ItemIndex != -1) {
        // Equal counts mean that nothing was filtered out, so the row is the item index, and items
        // with the same text stay distinct. Otherwise the item is found by its text: with Red,
        // Green, Blue filtered to Green, row 0 becomes index 1.
        if (ListBox->GetCount() == Combo->Items->Count())
            Combo->SetItemIndex(ListBox->ItemIndex, true);
        else
            Combo->SetItemIndex(Combo->Items->IndexOf(ListBox->Items->Get(ListBox->ItemIndex)), true);
    }
    // The list closes even when no row is selected, and the box then keeps its item.
    MarkClosed();
}

void TComboBoxPopupFormListBox::RefreshList()
{
    if (!Combo || !ListBox)
        return;
    int32_t index = -1;
    Combo->FillList(ListBox->Items.get(), index);
    // The window keeps its corner and takes a new size for the rows now in the list; DoChange
    // calls Popup afterwards if the box itself has moved or changed size.
    const TPoint position{Left, Top};
    const TPoint size{Combo->AdjustPopupWidth(GetPopupWidth()), CalcHeight(0)};
    SetWindowPlacement(&position, &size);
    FitListBox();
    // In mode 1 FillList leaves the index at -1, so a row number from the earlier list is not
    // carried over to different rows.
    ListBox->SetItemIndex(index, true);
}
