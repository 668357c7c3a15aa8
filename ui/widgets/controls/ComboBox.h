// Combo boxes: a read-only edit showing the chosen item of Items with a
// drop-down button at its right end. Pressing the box or the button opens a
// drop-down window holding a popup list box of the items. Mode 0 is a plain
// list, mode 1 filters the drop-down by the typed text, mode 2 completes a
// typed prefix.
//
// Geometry is in pixels at the owner form's DPI. Main thread only.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Methods.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ListBox.h"
#include "ui/widgets/text/Edit.h"

#include <cstdint>
#include <functional>

class TComboBoxSkin;
class TFormSkin;
class TComboboxPopupButton;
class TComboBoxPopupForm;

using TPopupCreatedEvent = TMethodPtr<void(TObject* Sender, TComboBoxPopupForm* Form)>;

// Rows of a drop-down: with available 0 the item count capped by maxRows
// (at least 1), else the whole rows of height rowHeight that fit available
// less margins (never below 0). A row height below 1 gives no rows.
int32_t ComboPopupRows(int32_t available, int32_t itemCount, int32_t maxRows, int32_t rowHeight,
                       int32_t margins);

// Where a drop-down of the size goes next to the anchor (screen pixels):
// the first of below-left, below-right, above-left, above-right that fits
// its room, else the taller clamped rect of below-left and above-left.
// placement 1 takes below-right, else above-right. workAreaAt answers the
// work area of the monitor holding a point, or an empty rect for none.
struct TComboPopupPlace
{
    TRect Rect;
    // The rect came from a fitting (or forced) candidate, not from clamping.
    bool Fitted = false;
};
TComboPopupPlace PlaceComboPopup(const TRect& anchor, TPoint size, const TRect& shadow, int32_t placement,
                                 const std::function<TRect(TPoint)>& workAreaAt);

class TComboBoxBase : public TCustomEdit
{
    QS_CLASS(TComboBoxBase, TCustomEdit)

    explicit TComboBoxBase(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    void AfterConstruction() override;

    // A child of the box, or nil when the skin names no button.
    TComboboxPopupButton* PopupButton = nullptr;

    virtual void DropDown() = 0;

    void SetName(const UnicodeString& name) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    bool IsMouseOver() override;
    void SetBounds(const TRect& rect) override;
    bool ShowsCaret() override { return false; }
    bool AllowsTextActions() override { return false; }

    TComboBoxSkin* ComboSkin();

private:
    void DropDownClick(TObject*) { DropDown(); }
};

class TComboBox : public TComboBoxBase
{
    QS_CLASS(TComboBox, TComboBoxBase)

    using TComboBoxBase::TComboBoxBase;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // ---- Fields ----
    bool ReserveButtonSpace = false;
    int32_t ItemIndex = -1;
    TNotifyEvent OnSelect;
    // The open drop-down, or one marked closed and not yet hidden.
    TComboBoxPopupForm* PopupForm = nullptr;
    TPopupCreatedEvent OnPopupCreated;
    TNotifyEvent OnDropDown;
    // Most rows of the drop-down; below 1 the skin's DropDownRows.
    int32_t DropDownCount = 0;
    TOwned<TUnicodeStringList> Items;
    bool DropDownOnChange = false;
    int32_t Mode = 0;

    // ---- Virtual operations ----
    void DropDown() override;
    // Clears the list and appends the items the mode lets through; index is
    // the row of the completed item in mode 2, else −1.
    virtual void FillList(TUnicodeStringList* list, int32_t& index);
    virtual TComboBoxPopupForm* CreatePopupForm();
    virtual int32_t AdjustPopupWidth(int32_t width) { return width; }
    virtual void ClampItemIndex();
    virtual bool KeepsPopupOnOwnerPress() { return false; }
    virtual void SetItemIndex(int32_t index, bool notify);
    // The box width grown by what the whole text needs beyond the text area.
    virtual int32_t GetWidthForText();

    // ---- Overrides ----
    void FocusChanged() override;
    bool KeyDown(TKeyCommand command) override;
    void KeyChar(char16_t character) override;
    bool IsTabStop() override;
    bool CanFocus() override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    bool IsMirrored() override { return true; }
    bool ShowsCaret() override { return AllowsTextActions() || Mode == 1 || Mode == 2; }
    bool CanScrollHorizontally() override { return false; }
    TRect GetTextAreaRect() override;
    bool AllowsTextActions() override { return !ReadOnly; }
    void DoChange(bool userChange) override;
    // The selection always runs from the start of the text to the caret.
    void SetCaretPos(TEditPos p, bool extend) override;
    // The start of the text unless the drop-down is shown.
    TEditPos PosFromPoint(const TPoint& point) override;

    // The first item starting with the text, ignoring case; −1 for none or
    // an empty text.
    int32_t FindPrefix(const UnicodeString& text);
    // DropDownCount, or the skin's DropDownRows when below 1.
    int32_t GetDropDownRows();

private:
    // The bounds the open drop-down was placed against.
    TRect popupBounds_;
};

class TComboboxPopupButton : public TButton
{
    QS_CLASS(TComboboxPopupButton, TButton)
    using TButton::TButton;

    bool GetEnabled() override;
    bool IsMouseOver() override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
};

class TComboBoxPopupForm : public TForm
{
    QS_CLASS(TComboBoxPopupForm, TForm)

    TComboBoxPopupForm(TSkinId skinId, TComboBox* combo);
    void BeforeDestruction() override;

    TComboBox* Combo = nullptr;

    virtual int32_t CalcHeight(int32_t available) = 0;
    virtual void AcceptSelection() = 0;
    virtual void Popup(const TRect& anchor);
    virtual void RefreshList() = 0;
    virtual void SyncSelection() = 0;

    // A popup above its owner that never takes the activation.
    uint32_t GetWindowFlags() override { return wfPopup | wfNoActivate; }
    void ApplyFormState() override;
    void ParentActiveChanged() override;
    bool PopupMouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    bool PopupMouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    bool PopupKeyDown(TKeyCommand command) override;
    bool PopupKeyChar(char16_t character) override;

    TFormSkin* PopupFormSkin();
    // ClientMargins and ShadowMargins of the form skin at the form's DPI.
    TRect ClientMargins();
    TRect ShadowMargins();
};

class TComboBoxPopupFormListBox : public TComboBoxPopupForm
{
    QS_CLASS(TComboBoxPopupFormListBox, TComboBoxPopupForm)
    using TComboBoxPopupForm::TComboBoxPopupForm;

    TPopupListBox* ListBox = nullptr;

    void Build() override;
    int32_t CalcHeight(int32_t available) override;
    void AcceptSelection() override;
    void RefreshList() override;
    void SyncSelection() override;
    virtual int32_t GetPopupWidth();

private:
    void ItemClick(TObject*) { AcceptSelection(); }
    void FitListBox();
};

class TComboBoxAutomation : public TVisualElementAutomation
{
    QS_CLASS(TComboBoxAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
