// The page's fullscreen window of the browser element: an undecorated form
// over the element's form (window flags kFullscreenFormWindowFlags, frame mode
// 1) holding one control that stands in for the element while it is linked:
// the element draws into it and takes its input, focus and geometry from it.
#pragma once

#include "browser/ChromeControl.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/SkinGen.h"

// Form skin defaults with frame mode 1: the back buffer is shown unchanged,
// without frame parts.
class TChromeControl::TFullscreenChromeFormSkin : public TFormSkin
{
    QS_CLASS(TFullscreenChromeFormSkin, TFormSkin)

    explicit TFullscreenChromeFormSkin(bool shared) : TFormSkin(shared) {}
    void AfterConstruction() override;
};

class TChromeControl::TFullscreenChromeForm : public TForm
{
    QS_CLASS(TFullscreenChromeForm, TForm)
    using TForm::TForm;

    // The form's control (a child the form owns), nil before it is made.
    TFullscreenChromeControl* FullscreenControl = nullptr;

    uint32_t GetWindowFlags() override { return kFullscreenFormWindowFlags; }
    static_assert(kFullscreenFormWindowFlags == wfFullscreen);
    TSkinClass GetSkinClass() override;
    // Clears the element's field when it still names this form and unlinks
    // the control.
    void BeforeDestruction() override;
};

// While Owner is set, drawing is the owner's and input, focus, hover, tick
// and visibility run the base and then the owner's operation; unlinked it is
// a plain element.
class TChromeControl::TFullscreenChromeControl : public TVisualElement
{
    QS_CLASS(TFullscreenChromeControl, TVisualElement)
    using TVisualElement::TVisualElement;

    // The element shown, nil once unlinked.
    TChromeControl* Owner = nullptr;

    void AfterConstruction() override;
    void Draw() override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    bool KeyDown(TKeyCommand command) override;
    void KeyEvent(GdkEventKey* event) override;
    void FocusChanged() override;
    void HoverChanged() override;
    void Tick() override;
    void VisibleChanged() override;
    bool ReleasesFocusOnOutsideClick() override;
    bool IsMirrored() override;
    bool IsTabStop() override;
    bool CanFocus() override { return true; }
    void ChangeScale(int32_t oldDpi) override;
    void SetBounds(const TRect& rect) override;
    void FormMoved() override;
    TSkinClass GetSkinClass() override;
};
