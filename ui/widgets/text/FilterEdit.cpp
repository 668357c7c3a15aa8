/*
 * Adds a clear button to an edit: a text change reaches DoChange, which shows or hides the button,
 * while the button's click and Escape both empty the text before they raise OnClear. The button
 * exists only under a filter edit skin, so the methods that place or show it check for it first.
 */
#include "ui/widgets/text/FilterEdit.h"

#include "ui/framework/forms/Form.h"
#include "ui/widgets/SkinGen.h"

TFilterEditSkin* TFilterEdit::FilterEditSkin()
{
    return dynamic_cast<TFilterEditSkin*>(Skin);
}

void TFilterEdit::AfterConstruction()
{
    TEdit::AfterConstruction();
    TFilterEditSkin* skin = FilterEditSkin();
    if (!skin)
        return;
    ClearButton = New<TButton>(this, skin->ClearButtonSkinId).release();
    ClearButton->OnClick = TNotifyEvent(this, &TFilterEdit::ClearButtonClick);
    ClearButton->SetVisible(false);
}

void TFilterEdit::SetBounds(const TRect& rect)
{
    TEdit::SetBounds(rect);
    TFilterEditSkin* skin = FilterEditSkin();
    if (!ClearButton || !skin || !OwnerForm)
        return;
    const TRect m = OwnerForm->GetScaledRect(skin->ClearButtonMargins);
    // The square's side is what the margins leave of the height: 30 high with margins of 4 gives
    // 22, and a right edge at 200 puts left at 174.
    const int32_t side = GetHeight() - m.Top - m.Bottom;
    const int32_t left = Bounds.Right - m.Right - side;
    ClearButton->SetBounds(TRect{left, Bounds.Top + m.Top, left + side, Bounds.Top + m.Top + side});
}

TRect TFilterEdit::GetTextAreaRect()
{
    TRect r = TEdit::GetTextAreaRect();
    if (!ClearButton)
        return r;
    if (DrawingUnmirrored)
        r.Left += ClearButton->GetWidth();
    else
        r.Right -= ClearButton->GetWidth();
    return r;
}

void TFilterEdit::DoChange(bool userChange)
{
    TEdit::DoChange(userChange);
    if (ClearButton)
        ClearButton->SetVisible(!GetText().empty());
}

bool TFilterEdit::KeyDown(TKeyCommand command)
{
    // The base edit's answer is returned unchanged, even when Escape then empties the text.
    const bool handled = TEdit::KeyDown(command);
    if (command == kcEscape) {
        SetText(UnicodeString());
        if (OnClear)
            OnClear(this);
    }
    return handled;
}

void TFilterEdit::ClearButtonClick(TObject*)
{
    SetText(UnicodeString());
    if (OwnerForm)
        OwnerForm->SetFocusedElement(this);
    if (OnClear)
        OnClear(this);
}
