// Combo boxes: the button layout, items and keys of the box, and the
// drop-down window with its size and placement rules.
#include "ui/widgets/ComboBox.h"

#include "base/text/LocaleUtil.h"
#include "ui/framework/Anchors.h"
#include "ui/framework/Application.h"
#include "ui/framework/DrawingFont.h"
#include "ui/framework/KeyCommands.h"
#include "ui/framework/Monitors.h"
#include "ui/widgets/SkinGen.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Scales a value given for 96 dpi to the form's dpi, rounding halves away from zero: 5 at 144 dpi
// is 7.5 and gives 8. A null form or a dpi of zero or less counts as 96, which returns the value
// unchanged.
int32_t ScaleDesign(TForm* form, int32_t value)
{
    const int32_t dpi = form && form->Dpi > 0 ? form->Dpi : 96;
    return static_cast<int32_t>(std::lround(value * dpi / 96.0));
}

// Edges may touch: a rect equal to the room still counts as inside.
bool Inside(const TRect& r, const TRect& room)
{
    return r.Left >= room.Left && r.Top >= room.Top && r.Right <= room.Right && r.Bottom <= room.Bottom;
}

// Cuts top and bottom to the room; moves the rect right or left into it, or
// cuts it when it is wider.
TRect ClampInto(TRect r, const TRect& room)
{
    // If the rect and the room do not overlap vertically, the bottom ends up above the top. The
    // negative height then loses when PlaceComboPopup compares it with a side that has space.
    r.Top = std::max(r.Top, room.Top);
    r.Bottom = std::min(r.Bottom, room.Bottom);
    if (r.Left < room.Left) {
        const int32_t w = r.Right - r.Left;
        r.Left = room.Left;
        r.Right = std::min(room.Left + w, room.Right);
    }
    // A rect moved right by the step above already ends within the room, so this handles those
    // sticking out on the right. With a room of 0 to 1000, a rect from 950 to 1150 becomes 800 to
    // 1000.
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
    // Right and bottom edges are excluded, so a pixel on the border of two adjoining monitors
    // belongs to one of them. Callers therefore probe with Right - 1 and Bottom - 1.
    for (const TMonitorInfo& m : GetMonitorSource().GetMonitors())
        if (p.X >= m.Geometry.Left && p.X < m.Geometry.Right && p.Y >= m.Geometry.Top &&
            p.Y < m.Geometry.Bottom)
            return m.WorkArea;
    return TRect{};
}

} // namespace

// Works in two ways. With 0 available it gives the wanted number of rows, the item count capped by
// maxRows but at least one, so an empty list still shows a row. Otherwise it gives the whole rows
// that fit, without regard to the item count: 205 available, margins of 10 and rows of 20 give 9.
// A row height below 1 returns early and so avoids a division by zero.
int32_t ComboPopupRows(int32_t available, int32_t itemCount, int32_t maxRows, int32_t rowHeight,
                       int32_t margins)
{
    if (rowHeight < 1)
        return 0;
    if (available == 0)
        return std::max(1, std::min(itemCount, maxRows));
    return std::max(0, (available - margins) / rowHeight);
}

// The size includes the shadow margins s, so positions are shifted to make the visible frame, not
// the shadow, meet the anchor. With an anchor of 100,100 to 300,120 and a shadow of 5 all round,
// belowLeft is 95,115 and the visible corner lands on 100,120.
TComboPopupPlace PlaceComboPopup(const TRect& a, TPoint size, const TRect& s, int32_t placement,
                                 const std::function<TRect(TPoint)>& workAreaAt)
{
    const int32_t w = size.X, h = size.Y;
    const TPoint belowLeft{a.Left - s.Left, a.Bottom - s.Top};
    const TPoint belowRight{a.Right - w + s.Right, a.Bottom - s.Top};
    const TPoint aboveLeft{a.Left - s.Left, a.Top - h + s.Top};
    const TPoint aboveRight{a.Right - w + s.Right, a.Top - h + s.Top};
    // The work area is widened by the shadow, which may hang over its edge without making a
    // position count as unfit.
    const TRect usable = Grow(workAreaAt(belowLeft), s);
    auto roomFor = [&](TPoint p) {
        TRect room = usable;
        // Limits a candidate to its own side of the anchor, so that a popup that fits does not
        // cover the box. The strips reach into the anchor by the top shadow margin, matching the
        // shifted positions.
        if (p.Y > a.Top)
            room.Top = a.Bottom - s.Top;
        else
            room.Bottom = a.Top + s.Top;
        return room;
    };
    auto rectAt = [&](TPoint p) { return TRect{p.X, p.Y, p.X + w, p.Y + h}; };
    auto fits = [&](TPoint p) { return Inside(rectAt(p), roomFor(p)); };

    TComboPopupPlace place;
    // Placement 1 considers the right-aligned spots alone. It takes the one above without a fit
    // check, leaving just the trimming at the end to shorten it.
    if (placement == 1) {
        place.Rect = rectAt(fits(belowRight) ? belowRight : aboveRight);
        place.Fitted = true;
    } else {
        // The order is the preference: below before above, and left-aligned before right-aligned
        // on each side.
        for (TPoint p : {belowLeft, belowRight, aboveLeft, aboveRight}) {
            if (fits(p)) {
                place.Rect = rectAt(p);
                place.Fitted = true;
                break;
            }
        }
        if (!place.Fitted) {
            // With no spot large enough, both left-aligned rects are cut to their rooms and the
            // taller wins; a tie goes to below. Fitted stays false, and the trimming below is
            // skipped because the rect is already cut.
            const TRect below = ClampInto(rectAt(belowLeft), roomFor(belowLeft));
            const TRect above = ClampInto(rectAt(aboveLeft), roomFor(aboveLeft));
            place.Rect = (above.Bottom - above.Top) > (below.Bottom - below.Top) ? above : below;
            return place;
        }
    }
    // The window stays within the monitors it reaches.
    TRect& r = place.Rect;
    // Looks up the monitor under the last pixel column, which may differ from the one used for
    // usable. If no monitor is there, usable is the limit. The max with Left keeps the width from
    // going negative.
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

// ---- TComboBoxBase ----

TComboBoxBase::TComboBoxBase(TVisualElement* parent, TSkinId skinId) : TCustomEdit(parent, skinId) {}

void TComboBoxBase::AfterConstruction()
{
    TCustomEdit::AfterConstruction();
    Cursor = crDefault;
    // Read-only is the starting state: a left press then opens the list, and in TComboBox the
    // arrow keys step through the items.
    ReadOnly = true;
    NoMouseSelection = true;
    TComboBoxSkin* skin = ComboSkin();
    // The button exists only if the skin names one, so code using PopupButton has to allow for
    // null.
    if (skin && skin->PopupButtonSkinId != 0) {
        PopupButton = New<TComboboxPopupButton>(this, skin->PopupButtonSkinId).release();
        PopupButton->OnClick = TNotifyEvent(this, &TComboBoxBase::DropDownClick);
    }
}

// Gives null when the current skin is not a combo box skin.
TComboBoxSkin* TComboBoxBase::ComboSkin()
{
    return dynamic_cast<TComboBoxSkin*>(Skin);
}

void TComboBoxBase::SetName(const UnicodeString& name)
{
    TCustomEdit::SetName(name);
    // The button's name is derived from the box's: "City" gives "CityPopupButton".
    if (PopupButton)
        PopupButton->SetName(name + u"PopupButton");
}

void TComboBoxBase::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TCustomEdit::MouseDown(point, button, doubleClick);
    // In an editable box a press in the text is left to the edit, so there the list opens by other
    // means such as the button.
    if (button == mbLeft && ReadOnly)
        DropDown();
}

bool TComboBoxBase::IsMouseOver()
{
    // The qualified call takes the plain button test. The button's own override can answer true
    // merely because the combo is hovered.
    return TCustomEdit::IsMouseOver() || (PopupButton && PopupButton->TButton::IsMouseOver());
}

void TComboBoxBase::SetBounds(const TRect& rect)
{
    TCustomEdit::SetBounds(rect);
    TComboBoxSkin* skin = ComboSkin();
    if (!PopupButton || !skin)
        return;
    const TRect m = OwnerForm ? OwnerForm->GetScaledRect(skin->PopupButtonMargins) : TRect{};
    // Bounds is read back after the base call, so the button follows what was stored even if that
    // differs from rect.
    const TRect b = Bounds;
    // Left and Right of the margins are both distances from the box's right edge: 20 and 2 give a
    // button 18 wide that ends 2 inside it. A positive Bottom stretches the button between the top
    // and bottom margins. Otherwise Top is the button's height and it is centred: in a box from 0
    // to 24, a Top of 16 gives 4 to 20.
    if (m.Bottom > 0) {
        PopupButton->SetBounds(
            TRect{b.Right - m.Left, b.Top + m.Top, b.Right - m.Right, b.Bottom - m.Bottom});
    } else {
        const int32_t cy = (b.Top + b.Bottom) / 2;
        PopupButton->SetBounds(
            TRect{b.Right - m.Left, cy - m.Top / 2, b.Right - m.Right, cy - m.Top / 2 + m.Top});
    }
}

// ---- TComboBox ----

void TComboBox::AfterConstruction()
{
    TComboBoxBase::AfterConstruction();
    ReserveButtonSpace = PopupButton != nullptr;
    Items = New<TUnicodeStringList>();
}

void TComboBox::BeforeDestruction()
{
    // The popup points back at this box. Clearing that pointer before closing it keeps its own
    // teardown from reaching into a box that is being destroyed.
    if (PopupForm) {
        PopupForm->Combo = nullptr;
        PopupForm->MarkClosed();
        PopupForm = nullptr;
    }
    Items.reset();
    TComboBoxBase::BeforeDestruction();
}

TSkinClass TComboBox::GetSkinClass()
{
    return TSkinClass::Of<TComboBoxSkin>();
}

TIntf<IElementAutomation> TComboBox::GetAutomation()
{
    return NewIntf<TComboBoxAutomation>(this);
}

bool TComboBox::IsTabStop()
{
    TComboBoxSkin* skin = ComboSkin();
    return GetEnabled() && (!skin || skin->Focusable) && IsShowing();
}

bool TComboBox::CanFocus()
{
    TComboBoxSkin* skin = ComboSkin();
    return !skin || skin->Focusable;
}

// A DropDownCount of 1 or more overrides the skin. Without either the result is 0, which
// ComboPopupRows still turns into one row at natural height.
int32_t TComboBox::GetDropDownRows()
{
    if (DropDownCount >= 1)
        return DropDownCount;
    TComboBoxSkin* skin = ComboSkin();
    return skin ? skin->DropDownRows : 0;
}

TRect TComboBox::GetTextAreaRect()
{
    TRect r = TComboBoxBase::GetTextAreaRect();
    TComboBoxSkin* skin = ComboSkin();
    if (ReserveButtonSpace && skin && OwnerForm) {
        const TRect m = OwnerForm->GetScaledRect(skin->PopupButtonMargins);
        // Left minus Right is the button's width, as laid out in SetBounds. Margins of 20 and 2
        // with a gap of 4 take 22 off the text area.
        r.Right -= (m.Left - m.Right) + OwnerForm->GetScaledSize(skin->PopupButtonGap);
    }
    return r;
}

void TComboBox::ClampItemIndex()
{
    const int32_t count = Items ? Items->Count() : 0;
    // The order matters for an empty or missing list: count - 1 is then -1, which the second test
    // leaves as "no item". With three items, 5 becomes 2 and -4 becomes -1.
    if (ItemIndex >= count)
        ItemIndex = count - 1;
    if (ItemIndex < 0)
        ItemIndex = -1;
    Invalidate();
}

// Clamping comes first, so the item is read with a valid index; a negative index clears the text.
// Moving the caret to 0 also drops the typed prefix kept as the selection. OnSelect fires on
// request even if the index did not change.
void TComboBox::SetItemIndex(int32_t index, bool notify)
{
    ItemIndex = index;
    ClampItemIndex();
    SetText(ItemIndex >= 0 ? Items->Get(ItemIndex) : UnicodeString());
    SetCaretPos(TEditPos{0, 0}, false);
    if (notify && OnSelect)
        OnSelect(this);
}

// Finds the first item starting with the text, ignoring case, or -1. Empty text matches nothing,
// though it is a prefix of every item.
int32_t TComboBox::FindPrefix(const UnicodeString& text)
{
    if (text.empty())
        return -1;
    const UnicodeString t = UnicodeUpperCase(text);
    for (int32_t i = 0; i < Items->Count(); ++i) {
        const UnicodeString& item = Items->Get(i);
        if (item.size() >= text.size() &&
            UnicodeUpperCase(std::u16string_view(item).substr(0, text.size())) == t)
            return i;
    }
    return -1;
}

// Mode 1 lists just the items containing the text, unless the text is empty. Other modes list all,
// and Mode 2 also reports the first row starting with the text, which is row 0 for empty text.
// With "an" typed, Mode 1 reduces Oman, Peru, Iran to Oman, Iran, so Iran moves from index 2 to
// row 1. Rows then no longer equal item indexes, which AcceptSelection has to allow for.
void TComboBox::FillList(TUnicodeStringList* list, int32_t& index)
{
    list->Clear();
    const UnicodeString t = UnicodeUpperCase(GetText());
    index = -1;
    for (int32_t i = 0; i < Items->Count(); ++i) {
        const UnicodeString upper = UnicodeUpperCase(Items->Get(i));
        if (Mode == 1 && !t.empty() && upper.find(t) == UnicodeString::npos)
            continue;
        const int32_t row = list->AddObject(Items->Get(i), Items->GetObject(i));
        if (Mode == 2 && index < 0 && upper.starts_with(t))
            index = row;
    }
}

TComboBoxPopupForm* TComboBox::CreatePopupForm()
{
    TComboBoxSkin* skin = ComboSkin();
    return New<TComboBoxPopupFormListBox>(skin ? skin->PopupFormSkinId : kDefaultSkinId, this).release();
}

void TComboBox::DropDown()
{
    // A call while a popup is linked does nothing, so typing and change handling can both ask for
    // the list without opening a second one.
    if (PopupForm || !OwnerForm)
        return;
    TComboBoxSkin* skin = ComboSkin();
    // The popup's BeforeDestruction puts the normal button skin back.
    if (PopupButton && skin && skin->OpenPopupButtonSkinId != 0)
        PopupButton->SetSkinId(skin->OpenPopupButtonSkinId);
    // Runs before the popup is created, so a handler can still fill or change Items for the list
    // about to be shown.
    if (OnDropDown)
        OnDropDown(this);
    PopupForm = CreatePopupForm();
    if (OnPopupCreated)
        OnPopupCreated(this, PopupForm);
    // Remembered so that DoChange can tell whether the box has moved or been resized while the
    // list is open.
    popupBounds_ = Bounds;
    TRect a = GetScreenRect();
    if (skin) {
        const int32_t gx = ScaleDesign(OwnerForm, skin->PopupAnchorGrowX);
        const int32_t gy = ScaleDesign(OwnerForm, skin->PopupAnchorGrowY);
        a = TRect{a.Left - gx, a.Top - gy, a.Right + gx, a.Bottom + gy};
    }
    PopupForm->Popup(a);
}

void TComboBox::FocusChanged()
{
    // The edit's own focus handling does not apply to a combo box.
    if (OwnerForm && OwnerForm->FocusedElement != this && PopupForm) {
        TComboBoxPopupForm* form = PopupForm;
        form->Release();
    }
}

bool TComboBox::KeyDown(TKeyCommand command)
{
    // Tested before ReadOnly, so Alt+Down opens the list in an editable box too.
    if (command == kcDown && Application && Application->GetShiftState() == ssAlt) {
        DropDown();
        return TComboBoxBase::KeyDown(command);
    }
    // An editable box leaves the remaining keys to the edit; the steps below are for choosing
    // without free typing.
    if (!ReadOnly)
        return TComboBoxBase::KeyDown(command);
    const int32_t count = Items->Count();
    switch (command) {
    case kcUp:
        // Both arrows stop at the ends and do not wrap. With nothing selected, Down goes from -1
        // to the first item; on an empty list SetItemIndex clamps either result to -1. OnSelect
        // also fires when the end was already reached.
        SetItemIndex(std::max(0, ItemIndex - 1), true);
        break;
    case kcDown:
        SetItemIndex(std::min(count - 1, ItemIndex + 1), true);
        break;
    case kcBackSpace:
        // Shortens the typed prefix but keeps the item: after "Ber" the prefix is "Be", and the
        // next character extends that.
        if (Mode == 2 && CaretPos.X > 0)
            SetCaretPos(TEditPos{CaretPos.X - 1, 0}, false);
        Invalidate();
        return TComboBoxBase::KeyDown(command);
    case kcDelete:
        // Forgets the typed prefix while the selected item stays.
        SetCaretPos(TEditPos{0, 0}, false);
        Invalidate();
        break;
    case kcEnter:
        DropDown();
        break;
    case kcSpace:
        // Space opens the list in Mode 0 alone; the other modes work with typed text, which may
        // itself contain spaces.
        if (Mode != 0)
            return TComboBoxBase::KeyDown(command);
        DropDown();
        break;
    default:
        return TComboBoxBase::KeyDown(command);
    }
    ClampItemIndex();
    return true;
}

void TComboBox::KeyChar(char16_t character)
{
    if (Mode != 2) {
        TComboBoxBase::KeyChar(character);
        return;
    }
    // In Mode 2 the selected text is the prefix typed so far. With "Ber" selected, typing n
    // searches for "Bern"; the matching item becomes the text and its first four characters the
    // new selection.
    const UnicodeString previous = GetSelectedText();
    UnicodeString s = previous + character;
    // An item that equals the typed text in full is kept. A new search could otherwise jump back
    // to an earlier item with the same beginning, such as "Bern-Mitte" listed before "Bern".
    const bool keeps = ItemIndex >= 0 && ItemIndex < Items->Count() &&
                       UnicodeUpperCase(Items->Get(ItemIndex)) == UnicodeUpperCase(s);
    if (!keeps) {
        const int32_t i = FindPrefix(s);
        // Without a match a read-only box drops the character and keeps its item. An editable one
        // goes to index -1, which clears the text, so the typed string is put back below.
        if (ReadOnly && i < 0)
            s = previous;
        else
            SetItemIndex(i, true);
    }
    if (ItemIndex < 0 && !ReadOnly)
        SetText(s);
    else
        SetCaretPos(TEditPos{static_cast<int32_t>(s.size()), 0}, false);
    if (DropDownOnChange)
        DropDown();
}

// The selection runs from the start of the text to the caret, or is empty at 0, whatever extend
// says. KeyChar depends on this to read back the typed prefix.
void TComboBox::SetCaretPos(TEditPos p, bool extend)
{
    TComboBoxBase::SetCaretPos(p, extend);
    if (p.X > 0) {
        SelFrom = TEditPos{0, 0};
        SelTo = TEditPos{p.X, 0};
    } else {
        SelFrom = kNoEditPos;
        SelTo = kNoEditPos;
    }
}

TEditPos TComboBox::PosFromPoint(const TPoint& point)
{
    // Until a popup is showing, a point maps to the start of the text wherever it lies.
    if (PopupForm && PopupForm->IsShowing())
        return TComboBoxBase::PosFromPoint(point);
    return TEditPos{0, 0};
}

// Replaces the present text area width by the full width of the text and keeps everything around
// it: a box 120 wide with an area of 90 and text of 130 needs 160.
int32_t TComboBox::GetWidthForText()
{
    const TRect area = GetTextAreaRect();
    return GetWidth() + GetTextSize(std::numeric_limits<int32_t>::max()).X - (area.Right - area.Left);
}

void TComboBox::DoChange(bool userChange)
{
    // Opening comes first, so a list opened by this very change is also brought up to date below.
    if (userChange && DropDownOnChange)
        DropDown();
    if (PopupForm && !PopupForm->Closed) {
        // Mode 2 keeps its rows and just moves the highlight, while Mode 1 has to filter again
        // because the text decides which rows exist.
        if (Mode == 2)
            PopupForm->SyncSelection();
        else if (Mode == 1) {
            PopupForm->RefreshList();
            // Placing the window again is needed only if the box has changed its bounds since the
            // last placement recorded here.
            if (!(Bounds == popupBounds_) && OwnerForm) {
                popupBounds_ = Bounds;
                const TPoint at = OwnerForm->FormToScreen(TPoint{Bounds.Left, Bounds.Top});
                PopupForm->Popup(TRect{at.X, at.Y, at.X + GetWidth(), at.Y + GetHeight()});
            }
        }
    }
    TComboBoxBase::DoChange(userChange);
}

// ---- TComboboxPopupButton ----

bool TComboboxPopupButton::GetEnabled()
{
    auto* combo = dynamic_cast<TComboBox*>(Parent);
    // A disabled combo disables its button too; under any other parent the button's own state
    // decides.
    return TButton::GetEnabled() && (!combo || combo->GetEnabled());
}

bool TComboboxPopupButton::IsMouseOver()
{
    auto* combo = dynamic_cast<TComboBox*>(Parent);
    // While the combo shows no caret, hovering anywhere on it highlights the button as well.
    if (combo && !combo->ShowsCaret() && OwnerForm && OwnerForm->HoveredElement == combo)
        return true;
    return TButton::IsMouseOver();
}

void TComboboxPopupButton::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    if (button != mbLeft) {
        TButton::MouseDown(point, button, doubleClick);
        return;
    }
    if (OwnerForm) {
        // The focus goes to the combo, not the button, while the capture lets the button see the
        // release even if the pointer has left it.
        OwnerForm->SetFocusedElement(Parent);
        OwnerForm->SetMouseCapture(this);
    }
    // Saved before SetDown overwrites it, so click handling can tell whether the button was
    // already down.
    DownAtPress = Down;
    SetDown(true);
    // The click happens on the press, not on the release.
    Click();
}

void TComboboxPopupButton::MouseUp(const TPoint& point, TMouseButton button)
{
    if (button != mbLeft) {
        TButton::MouseUp(point, button);
        return;
    }
    SetDown(false);
    // The press may have opened a popup or moved the capture elsewhere, so it is given up only if
    // this button still holds it.
    if (OwnerForm && OwnerForm->CapturedElement == this)
        OwnerForm->SetMouseCapture(nullptr);
    Invalidate();
}

// ---- TComboBoxPopupForm ----

TComboBoxPopupForm::TComboBoxPopupForm(TSkinId skinId, TComboBox* combo)
    : TForm(skinId, combo ? combo->OwnerForm : nullptr), Combo(combo)
{
}

void TComboBoxPopupForm::BeforeDestruction()
{
    // Combo is null if the box was destroyed first; there is then nothing to restore.
    if (Combo) {
        TComboBoxSkin* skin = Combo->ComboSkin();
        if (Combo->PopupButton && skin && skin->PopupButtonSkinId != 0)
            Combo->PopupButton->SetSkinId(skin->PopupButtonSkinId);
        // The box may already be linked to a newer popup, which must not be unlinked here.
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
    // A hidden popup unlinks itself, since DropDown refuses to open while PopupForm is set. The
    // Creating test keeps the hidden state during construction from breaking the link.
    if (FormState == fsHidden && !Creating && Combo && Combo->PopupForm == this)
        Combo->PopupForm = nullptr;
}

void TComboBoxPopupForm::ParentActiveChanged()
{
    if (!ParentForm)
        return;
    // The popup closes when its parent form goes inactive; when the parent becomes active, a popup
    // still open takes the activation.
    if (!ParentForm->Active)
        MarkClosed();
    else if (!Closed)
        Activate();
}

void TComboBoxPopupForm::Popup(const TRect& anchor)
{
    const TRect s = ShadowMargins();
    const TComboPopupPlace place = PlaceComboPopup(anchor, TPoint{GetWidth(), GetHeight()}, s,
                                                   Combo ? Combo->ComboSkin()->PopupPlacement : 0,
                                                   [](TPoint p) { return WorkAreaAt(p); });
    TRect r = place.Rect;
    const int32_t h = r.Bottom - r.Top;
    // The placed height may have been cut, so it is reduced to whole rows: with margins of 10 and
    // rows of 20, 205 becomes 190.
    const int32_t fitted = CalcHeight(h);
    // A popup above the box has to keep its lower edge there, so the height lost to rounding is
    // taken off the top; in that example the top moves down by 15.
    if (r.Top < anchor.Top)
        r.Top += h - fitted;
    r.Bottom = r.Top + fitted;
    const TPoint position{r.Left, r.Top};
    const TPoint size{r.Right - r.Left, fitted};
    SetWindowPlacement(&position, &size);
    ShowNormal();
    SyncSelection();
    Invalidate();
}

bool TComboBoxPopupForm::PopupMouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (!ParentForm)
        return false;
    // The point arrives in the parent form's coordinates and passes through screen coordinates to
    // reach the popup's own.
    HandleMouseWheel(ScreenToForm(ParentForm->FormToScreen(point)), horizontal, delta);
    return true;
}

bool TComboBoxPopupForm::PopupMouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TForm::PopupMouseDown(point, button, doubleClick);
    // A press on the owner closes the list unless the combo asks to keep it open.
    if (!Combo || !Combo->KeepsPopupOnOwnerPress())
        MarkClosed();
    return false;
}

// Keys pressed in the owner steer the list: movement and space go to the focused list box, Enter
// takes over its row, and Escape closes without touching the combo. The keys named here count as
// handled even if nothing has the focus.
bool TComboBoxPopupForm::PopupKeyDown(TKeyCommand command)
{
    switch (command) {
    case kcUp:
    case kcDown:
    case kcSpace:
    case kcPageUp:
    case kcPageDown:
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
    return false;
}

// ---- TComboBoxPopupFormListBox ----

void TComboBoxPopupFormListBox::Build()
{
    TComboBoxSkin* skin = Combo ? Combo->ComboSkin() : nullptr;
    ListBox = New<TPopupListBox>(this, skin ? skin->PopupListBoxSkinId : kDefaultSkinId).release();
    int32_t index = -1;
    // The list has to be filled before sizing, because the width measures its items and the height
    // counts them.
    if (Combo)
        Combo->FillList(ListBox->Items.get(), index);
    const int32_t w = Combo ? Combo->AdjustPopupWidth(GetPopupWidth()) : GetPopupWidth();
    const TPoint position{Left, Top};
    const TPoint size{w, CalcHeight(0)};
    SetWindowPlacement(&position, &size);
    FitListBox();
    ListBox->AnchorToParent(kAnchorRight | kAnchorBottom, 1.0f);
    ListBox->OnItemClick = TNotifyEvent(this, &TComboBoxPopupFormListBox::ItemClick);
    TComboBoxPopupForm::Build();
    // PopupKeyDown and PopupKeyChar forward to the focused element, so without this the list would
    // get no keys.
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
        if (TDrawingFont* font = GetScaledFont(ls->ItemFont)) {
            int32_t fitEnd = 0;
            for (int32_t i = 0; i < ListBox->GetCount(); ++i)
                w = std::max(w, font->MeasureWidth(ListBox->Items->Get(i),
                                                   std::numeric_limits<int32_t>::max(), fitEnd));
        }
        const TRect inner = GetScaledRect(ls->InnerMargins);
        const TRect bar = GetScaledRect(ls->ScrollBarMargins);
        w += GetScaledSize(ls->TextLeftMargin) + GetScaledSize(ls->TextRightMargin) + inner.Left + bar.Left;
        // More items than visible rows means a scroll bar, so its space is added.
        if (Combo && Combo->GetDropDownRows() < ListBox->GetCount())
            w += bar.Left - inner.Right;
    }
    // The client margins are taken without the shadow so that the width compares with the visible
    // width of the box. Items needing 80, client margins of 6 and a shadow of 5 per side give 82;
    // a box of 120 raises that to 120, and adding the shadow back makes the window 130.
    w += client.Left + client.Right - shadow.Left - shadow.Right;
    if (Combo) {
        TComboBoxSkin* skin = Combo->ComboSkin();
        w = std::max({w, Combo->GetWidth(), skin ? ScaleDesign(this, skin->PopupMinWidth) : 0});
    }
    return w + shadow.Left + shadow.Right;
}

// Turns rows into a window height: 0 asks for the natural height, anything else for the whole rows
// fitting into it. With 50 items, 8 rows of 20 and margins of 10, 0 gives 170 and 100 gives 90.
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
    const int32_t rows = ComboPopupRows(available, ListBox ? ListBox->GetCount() : 0,
                                        Combo ? Combo->GetDropDownRows() : 0, h, margins);
    return rows * h + margins;
}

void TComboBoxPopupFormListBox::SyncSelection()
{
    if (!Combo || !ListBox)
        return;
    ListBox->SetItemIndex(Combo->ItemIndex, false);
    ListBox->MarkedIndex = Combo->ItemIndex;
}

void TComboBoxPopupFormListBox::AcceptSelection()
{
    if (Combo && ListBox && ListBox->ItemIndex != -1) {
        // Equal counts mean nothing was filtered out, so the row is the item index. Otherwise the
        // item is looked up by its text. With no row selected the popup just closes.
        if (ListBox->GetCount() == Combo->Items->Count())
            Combo->SetItemIndex(ListBox->ItemIndex, true);
        else
            Combo->SetItemIndex(Combo->Items->IndexOf(ListBox->Items->Get(ListBox->ItemIndex)), true);
    }
    MarkClosed();
}

void TComboBoxPopupFormListBox::RefreshList()
{
    if (!Combo || !ListBox)
        return;
    int32_t index = -1;
    Combo->FillList(ListBox->Items.get(), index);
    // The window keeps its corner and takes the natural size for the new rows, so it shrinks or
    // grows as the filter changes.
    const TPoint position{Left, Top};
    const TPoint size{Combo->AdjustPopupWidth(GetPopupWidth()), CalcHeight(0)};
    SetWindowPlacement(&position, &size);
    FitListBox();
    // Outside Mode 2 the index is -1, so no row is preselected after filtering and Enter changes
    // nothing until one is chosen.
    ListBox->SetItemIndex(index, true);
}
