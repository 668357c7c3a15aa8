/*
 * Keeps a popup form and its button linked by a pair of plain pointers and takes the popup through
 * opening, hiding and release. The popup's constructor makes the link, and the destruction of one
 * side clears the other's pointer only if it still points back. Escape, a press outside the button
 * and a loss of activation all lead to ClosePopup, which picks hiding or Release from the flags.
 */
#include "ui/widgets/controls/PopupFormButton.h"

#include "base/debug/BaseDebug.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/KeyCommands.h"

namespace {

TForm* OwnerFor(TPopupFormButton* button)
{
    if (button)
        return button->OwnerForm;
    return Application ? Application->MainForm() : nullptr;
}

// The button's hint and caption, as the open and close lines name it.
UnicodeString ButtonName(TPopupFormButton* button)
{
    return button->GetHint() + u" " + button->GetCaption();
}

} // namespace

TPopupForm::TPopupForm(TSkinId skinId, TPopupFormButton* button)
    : TBasePopupForm(skinId, OwnerFor(button)), Button(button)
{
    if (Button)
        Button->SetPopupForm(this);
}

void TPopupForm::BeforeDestruction()
{
    // A popup opened later with alwaysNew may have taken over the button's link. Only the popup
    // still registered there clears it, which also lets the button up.
    if (Button && Button->GetPopupForm() == this)
        Button->SetPopupForm(nullptr);
    Button = nullptr;
    TBasePopupForm::BeforeDestruction();
}

void TPopupForm::Draw()
{
    DrawBalloonArrow();
}

TRect TPopupForm::GetBoundsRect()
{
    TRect rect = TBasePopupForm::GetBoundsRect();
    DeflateRectByMargins(rect, BalloonMargins);
    return rect;
}

void TPopupForm::ReleaseButtonDown()
{
    if (Button && !KeepButtonDown)
        Button->SetDown(false);
}

void TPopupForm::ClosePopup()
{
    // A released popup is closed already.
    if (KeepOpen || Closed)
        return;
    // Hiding keeps the form and its link, so OpenPopupForm without alwaysNew can show this same
    // popup again.
    if (HideOnClose) {
        ReleaseButtonDown();
        SetFormState(fsHidden);
        return;
    }
    Release();
}

void TPopupForm::Release()
{
    UnicodeString line = u"PopupForm Close";
    if (Button)
        line += u" " + ButtonName(Button);
    LogMessage(GlobalLogger.load(), line);
    // Hidden before the base release, because SetActive skips ClosePopup once FormState is
    // fsHidden.
    SetFormState(fsHidden);
    ReleaseButtonDown();
    TBasePopupForm::Release();
}

void TPopupForm::SetActive(bool active)
{
    TBasePopupForm::SetActive(active);
    // A hidden popup (also one whose window its closing hides) has nothing
    // left to close.
    if (!active && ClosesOnDeactivate() && FormState != fsHidden)
        ClosePopup();
}

void TPopupForm::ParentActiveChanged()
{
    TBasePopupForm::ParentActiveChanged();
    if (ParentForm && !ParentForm->Active)
        ClosePopup();
}

bool TPopupForm::PopupMouseMove(const TPoint& point, TMouseButton buttons)
{
    TBasePopupForm::PopupMouseMove(point, buttons);
    return true;
}

bool TPopupForm::PopupMouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    // The point arrives in the parent form's coordinates and goes through the screen into this
    // form's before the ordinary wheel handler gets it. Without a parent nothing scrolls, yet the
    // answer is still True.
    if (ParentForm)
        HandleMouseWheel(ScreenToForm(ParentForm->FormToScreen(point)), horizontal, delta);
    return true;
}

// Answers False even when it closes the popup, unlike the move, wheel and key handlers. Without a
// button no press closes the popup here.
bool TPopupForm::PopupMouseDown(const TPoint& point, TMouseButton, bool)
{
    // The point is in the owner's coordinates, as are the button's bounds.
    if (Button && !Button->ContainsPoint(point))
        ClosePopup();
    return false;
}

bool TPopupForm::PopupKeyDown(TKeyCommand command)
{
    if (command == kcEscape)
        ClosePopup();
    else
        HandleKeyDown(command);
    return true;
}

bool TPopupForm::PopupKeyChar(char16_t character)
{
    HandleChar(character);
    return true;
}

void TPopupFormButton::SetPopupForm(TPopupForm* form)
{
    popupForm_ = form;
    if (!form)
        SetDown(false);
}

void TPopupFormButton::BeforeDestruction()
{
    // A popup that outlives its button forgets it.
    if (popupForm_ && popupForm_->Button == this)
        popupForm_->Button = nullptr;
    popupForm_ = nullptr;
    TButton::BeforeDestruction();
}

void TPopupFormButton::OpenPopupForm(const TPopupFormClass& popupClass, TSkinId skinId, bool alwaysNew)
{
    if (Application) {
        Application->ClosePopupMenus();
        Application->HideHint(false);
    }
    // The released pointer is not lost: the popup's constructor has already stored it in
    // popupForm_ through SetPopupForm. With alwaysNew it replaces the link to an earlier popup.
    if (!popupForm_ || alwaysNew)
        popupClass.Create(skinId, this).release();
    else
        popupForm_->SetFormState(fsVisible);
    LogMessage(GlobalLogger.load(), u"OpenPopupForm " + ButtonName(this));
}
