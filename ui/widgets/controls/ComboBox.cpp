// Combo boxes: the button layout, the items, keys, completion and text of
// the box, and its drop-down button.
#include "ui/widgets/controls/ComboBox.h"

#include "base/text/LocaleUtil.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/widgets/SkinGen.h"

#include <algorithm>
#include <limits>

// ---- TComboBoxBase ----

TComboBoxBase::TComboBoxBase(TVisualElement* parent, TSkinId skinId) : TCustomEdit(parent, skinId) {}

// Builds the button from the skin and routes its click to DropDownClick, so the button and a press
// on a read-only box both end in the virtual DropDown.
void TComboBoxBase::AfterConstruction()
{
    TCustomEdit::AfterConstruction();
    Cursor = crDefault;
    // While this is set, a left press anywhere on the box opens the list in MouseDown, and
    // TComboBox::KeyDown handles the arrow keys itself instead of passing them to the edit.
    ReadOnly = true;
    NoMouseSelection = true;
    TComboBoxSkin* skin = ComboSkin();
    if (skin && skin->PopupButtonSkinId != 0) {
        PopupButton = New<TComboboxPopupButton>(this, skin->PopupButtonSkinId).release();
        PopupButton->OnClick = TNotifyEvent(this, &TComboBoxBase::DropDownClick);
    }
}

TComboBoxSkin* TComboBoxBase::ComboSkin()
{
    return dynamic_cast<TComboBoxSkin*>(Skin);
}

void TComboBoxBase::SetName(const UnicodeString& name)
{
    TCustomEdit::SetName(name);
    if (PopupButton)
        PopupButton->SetName(name + u"PopupButton");
}

void TComboBoxBase::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TCustomEdit::MouseDown(point, button, doubleClick);
    if (button == mbLeft && ReadOnly)
        DropDown();
}

bool TComboBoxBase::IsMouseOver()
{
    // The qualified call asks for the button's own hover state and skips its override, which also
    // reports true when the pointer is over the box.
    return TCustomEdit::IsMouseOver() || (PopupButton && PopupButton->TButton::IsMouseOver());
}

void TComboBoxBase::SetBounds(const TRect& rect)
{
    TCustomEdit::SetBounds(rect);
    TComboBoxSkin* skin = ComboSkin();
    if (!PopupButton || !skin)
        return;
    // Left and Right are both distances from the right edge of the box, not from opposite sides.
    // With the box ending at 200, Left 20 and Right 2 put the button at 180 to 198.
    const TRect m = OwnerForm ? OwnerForm->GetScaledRect(skin->PopupButtonMargins) : TRect{};
    const TRect b = Bounds;
    if (m.Bottom > 0) {
        PopupButton->SetBounds(
            TRect{b.Right - m.Left, b.Top + m.Top, b.Right - m.Right, b.Bottom - m.Bottom});
    } else {
        // Without a bottom margin, Top is the button's height and the button is centred. For a box
        // from 10 to 34 and Top 16, cy is 22 and the button runs from 14 to 30.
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
    if (PopupForm) {
        // The link back is cut first, so the form's later hiding and destruction no longer reach
        // into a box that is going away.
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

int32_t TComboBox::GetDropDownRows()
{
    if (DropDownCount >= 1)
        return DropDownCount;
    TComboBoxSkin* skin = ComboSkin();
    // Without a skin this gives 0, which ComboPopupRows raises to one row when it works out the
    // preferred height.
    return skin ? skin->DropDownRows : 0;
}

TRect TComboBox::GetTextAreaRect()
{
    TRect r = TComboBoxBase::GetTextAreaRect();
    TComboBoxSkin* skin = ComboSkin();
    if (ReserveButtonSpace && skin && OwnerForm) {
        const TRect m = OwnerForm->GetScaledRect(skin->PopupButtonMargins);
        // Takes off the button's width and the gap. With Left 20, Right 2 and a gap of 4, the text
        // area loses 22 pixels.
        r.Right -= (m.Left - m.Right) + OwnerForm->GetScaledSize(skin->PopupButtonGap);
    }
    return r;
}

void TComboBox::ClampItemIndex()
{
    const int32_t count = Items ? Items->Count() : 0;
    // The upper bound is applied first so that an empty list also ends at -1: index 0 with count 0
    // becomes -1.
    if (ItemIndex >= count)
        ItemIndex = count - 1;
    if (ItemIndex < 0)
        ItemIndex = -1;
    Invalidate();
}

// Clamps the index, then shows the item's text, or no text for -1. OnSelect fires whenever notify
// is set, even if the index did not change.
void TComboBox::SetItemIndex(int32_t index, bool notify)
{
    ItemIndex = index;
    ClampItemIndex();
    SetText(ItemIndex >= 0 ? Items->Get(ItemIndex) : UnicodeString());
    // Position 0 also drops the selection, and with it the prefix typed so far in mode 2.
    SetCaretPos(TEditPos{0, 0}, false);
    if (notify && OnSelect)
        OnSelect(this);
}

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

void TComboBox::FillList(TUnicodeStringList* list, int32_t& index)
{
    list->Clear();
    const UnicodeString t = UnicodeUpperCase(GetText());
    index = -1;
    for (int32_t i = 0; i < Items->Count(); ++i) {
        const UnicodeString upper = UnicodeUpperCase(Items->Get(i));
        // Mode 1 matches anywhere in the item. With Red, Green, Blue and the text "re", Red and
        // Green stay; mode 2 keeps all three rows and reports row 0. An empty text filters
        // nothing.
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
    // A form that is marked closed but not yet hidden still blocks a new one; the form clears this
    // pointer itself when it hides or is destroyed.
    if (PopupForm || !OwnerForm)
        return;
    TComboBoxSkin* skin = ComboSkin();
    // The open look lasts until the form's BeforeDestruction puts the normal button skin back.
    if (PopupButton && skin && skin->OpenPopupButtonSkinId != 0)
        PopupButton->SetSkinId(skin->OpenPopupButtonSkinId);
    // Runs before the form is created, so a handler can still change Items before the drop-down
    // list is filled from them.
    if (OnDropDown)
        OnDropDown(this);
    PopupForm = CreatePopupForm();
    if (OnPopupCreated)
        OnPopupCreated(this, PopupForm);
    // DoChange compares against this to notice that the box has moved or changed size while the
    // list is open.
    popupBounds_ = Bounds;
    TRect a = GetScreenRect();
    if (skin) {
        const int32_t gx = OwnerForm->ScaleValue(rmNearestEven, skin->PopupAnchorGrowX);
        const int32_t gy = OwnerForm->ScaleValue(rmNearestEven, skin->PopupAnchorGrowY);
        a = TRect{a.Left - gx, a.Top - gy, a.Right + gx, a.Bottom + gy};
    }
    PopupForm->Popup(a);
}

void TComboBox::FocusChanged()
{
    // The edit's own focus handling does not apply to a combo box.
    if (OwnerForm && OwnerForm->FocusedElement != this && PopupForm) {
        // The form clears PopupForm as it goes away, so the call is made through a copy.
        TComboBoxPopupForm* form = PopupForm;
        form->Release();
    }
}

bool TComboBox::KeyDown(TKeyCommand command)
{
    // The whole shift state must equal Alt. The key still goes on to the base class after the list
    // opens.
    if (command == kcDown && Application && Application->GetShiftState() == ssAlt) {
        DropDown();
        return TComboBoxBase::KeyDown(command);
    }
    if (!ReadOnly)
        return TComboBoxBase::KeyDown(command);
    const int32_t count = Items->Count();
    switch (command) {
    case kcUp:
        // With no item chosen, ItemIndex - 1 is -2 and the maximum gives 0, so Up picks the first
        // item. In an empty list SetItemIndex clamps that back to -1.
        SetItemIndex(std::max(0, ItemIndex - 1), true);
        break;
    case kcDown:
        SetItemIndex(std::min(count - 1, ItemIndex + 1), true);
        break;
    case kcBackSpace:
        // In mode 2 the text before the caret is the typed prefix. Backspace shortens it by one
        // character and leaves the chosen item as it is.
        if (Mode == 2 && CaretPos.X > 0)
            SetCaretPos(TEditPos{CaretPos.X - 1, 0}, false);
        Invalidate();
        return TComboBoxBase::KeyDown(command);
    case kcDelete:
        // Forgets the typed prefix but keeps the chosen item.
        SetCaretPos(TEditPos{0, 0}, false);
        Invalidate();
        break;
    case kcEnter:
        DropDown();
        break;
    case kcSpace:
        // In modes 1 and 2 a space can be part of the typed text, so it must not open the list
        // here.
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
    // The selection is the prefix typed so far. With Apple and Apricot, "Ap" selected and "r"
    // typed, s is "Apr"; item 1 is chosen and the caret goes to 3, which selects "Apr" for the
    // next key.
    const UnicodeString previous = GetSelectedText();
    UnicodeString s = previous + character;
    // A current item that equals the typed text in full is kept. With Redwood and Red and index 1,
    // typing up to "Red" would otherwise jump back to Redwood, the first prefix match.
    const bool keeps = ItemIndex >= 0 && ItemIndex < Items->Count() &&
                       UnicodeUpperCase(Items->Get(ItemIndex)) == UnicodeUpperCase(s);
    if (!keeps) {
        const int32_t i = FindPrefix(s);
        // A read-only box refuses a character that matches no item and keeps the old prefix. An
        // editable one drops to index -1, which empties the text, so SetText below puts the typed
        // text back.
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

void TComboBox::SetCaretPos(TEditPos p, bool extend)
{
    // The base call comes first because the selection it leaves is then replaced, whatever extend
    // says.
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
    if (PopupForm && PopupForm->IsShowing())
        return TComboBoxBase::PosFromPoint(point);
    return TEditPos{0, 0};
}

int32_t TComboBox::GetWidthForText()
{
    const TRect area = GetTextAreaRect();
    // Adds the unlimited text width to everything that is not text area. A box 100 wide with an
    // area of 74 and a text of 90 needs 116.
    return GetWidth() + GetTextSize(std::numeric_limits<int32_t>::max()).X - (area.Right - area.Left);
}

void TComboBox::DoChange(bool userChange)
{
    // Changes made by code do not open the list, though they do update one that is already open.
    if (userChange && DropDownOnChange)
        DropDown();
    if (PopupForm && !PopupForm->Closed) {
        if (Mode == 2)
            PopupForm->SyncSelection();
        else if (Mode == 1) {
            PopupForm->RefreshList();
            // A box that changed its bounds with its text needs the list placed again; otherwise
            // refreshing the rows is enough.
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
    return TButton::GetEnabled() && (!combo || combo->GetEnabled());
}

bool TComboboxPopupButton::IsMouseOver()
{
    auto* combo = dynamic_cast<TComboBox*>(Parent);
    // A box without a caret acts as one large button, so hovering over any part of it lights this
    // button too.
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
        // The box takes the focus, not the button, because FocusChanged closes the drop-down when
        // the focus is elsewhere.
        OwnerForm->SetFocusedElement(Parent);
        OwnerForm->SetMouseCapture(this);
    }
    DownAtPress = Down;
    SetDown(true);
    // The click comes on the press, so the list opens without waiting for the release; MouseUp
    // therefore only raises the button and gives up the capture.
    Click();
}

void TComboboxPopupButton::MouseUp(const TPoint& point, TMouseButton button)
{
    if (button != mbLeft) {
        TButton::MouseUp(point, button);
        return;
    }
    SetDown(false);
    // Leaves the capture alone if another element has taken it since the press.
    if (OwnerForm && OwnerForm->CapturedElement == this)
        OwnerForm->SetMouseCapture(nullptr);
    Invalidate();
}
