// Popup forms opened by a button: TPopupForm is a balloon-shaped popup that
// belongs to an owner form and usually to the button that opened it, and
// closes (or only hides) itself when the owner loses activation, on a click
// outside its button, or on Escape. TPopupFormButton is the button that
// opens such a popup and keeps the link to it.
#pragma once

#include "base/core/RootObject.h"
#include "ui/framework/popups/PopupForm.h"
#include "ui/widgets/controls/Button.h"

class TPopupForm;
class TPopupFormButton;

// The class reference the opener passes: made with a skin id and the button.
using TPopupFormClass = TClassOf<TPopupForm, TSkinId, TPopupFormButton*>;

class TPopupForm : public TBasePopupForm
{
    QS_CLASS(TPopupForm, TBasePopupForm)

    // Links the popup to the button (its PopupForm becomes this popup); the
    // owner is the button's form, or the application's main form without a
    // button.
    TPopupForm(TSkinId skinId, TPopupFormButton* button);

    // The button that opened the popup (not owned).
    TPopupFormButton* Button = nullptr;
    // Closing only hides the popup, which can be shown again.
    bool HideOnClose = false;
    // ClosePopup does nothing.
    bool KeepOpen = false;
    // Closing leaves the button's down state alone.
    bool KeepButtonDown = false;

    virtual bool ClosesOnDeactivate() { return true; }
    // Nothing with KeepOpen; hides with HideOnClose, otherwise releases.
    virtual void ClosePopup();

    void BeforeDestruction() override;
    void Draw() override;
    TRect GetBoundsRect() override;
    uint32_t GetWindowFlags() override { return wfPopup | wfNoActivate; }
    void SetActive(bool active) override;
    void ParentActiveChanged() override;
    bool PopupMouseMove(const TPoint& point, TMouseButton buttons) override;
    bool PopupMouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    bool PopupMouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    bool PopupKeyDown(TKeyCommand command) override;
    bool PopupKeyChar(char16_t character) override;
    bool IsPopupForm() override { return true; }
    // Logs "PopupForm Close", hides, lets the button up (unless
    // KeepButtonDown), then releases.
    void Release() override;

private:
    // The button's down state goes back unless KeepButtonDown.
    void ReleaseButtonDown();
};

class TPopupFormButton : public TButton
{
    QS_CLASS(TPopupFormButton, TButton)
    using TButton::TButton;

    // Closes the open popup menus and the hint, then makes a popup of the
    // class (always with alwaysNew, or when the button has none) or shows the
    // existing one again.
    virtual void OpenPopupForm(const TPopupFormClass& popupClass, TSkinId skinId, bool alwaysNew);

    TPopupForm* GetPopupForm() const { return popupForm_; }
    // Nil also lets the button up.
    void SetPopupForm(TPopupForm* form);

    void BeforeDestruction() override;

private:
    TPopupForm* popupForm_ = nullptr;
};
