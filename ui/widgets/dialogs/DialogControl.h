// TDialogControl: the base of every focusable dialog control (buttons,
// labels, edits, list boxes). It takes the keyboard focus on a left press
// and is a tab stop while enabled and showing; the form's focus handling
// knows it as a dialog control.
#pragma once

#include "ui/framework/elements/VisualElement.h"
#include "ui/gfx/canvas/PixelOps.h"

class TAdviceForm;

class TDialogControl : public TVisualElement
{
    QS_CLASS(TDialogControl, TVisualElement)

    using TVisualElement::TVisualElement;

    // Inherited handling; a left press focuses the control when it is a tab
    // stop.
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    // Enabled and showing.
    bool IsTabStop() override;
    bool CanFocus() override;
    bool IsDialogControl() override;
    TSkinClass GetSkinClass() override;

    // ---- The advice balloon ----

    // The open balloon, nil when none; it belongs to the application's
    // forms, not to the control.
    TAdviceForm* Advice = nullptr;
    // The control wears AdviceShownSkinId.
    bool AdviceSkinApplied = false;
    // The own skin id, saved while a balloon is shown.
    TSkinId SavedSkinId = kDefaultSkinId;
    // Worn while a balloon is shown; 0 keeps the own skin.
    TSkinId AdviceShownSkinId = kDefaultSkinId;

    // The bounds, mirrored across a right-to-left form for a mirrored
    // control.
    virtual TRect GetAdviceAnchorRect();
    // Shows the text in a balloon on the side (0 left, 1 above, 2 right,
    // 3 below; others keep the balloon's preference). The same text in the
    // same colour keeps the open balloon.
    virtual void ShowAdvice(const UnicodeString& text, TBGRAColor textColor, int32_t side);
    // ShowAdvice with the text colour of the control skin's balloon skin.
    void ShowAdviceText(const UnicodeString& text, int32_t side);
    // Restores the own skin and releases the balloon.
    void HideAdvice() override;
    bool IsAdviceShown() { return Advice != nullptr; }
    bool AdviceContainsPoint(const TPoint& point);
    // A balloon tells the control while it is destroyed.
    void AdviceClosed(TAdviceForm* form);

    void BeforeDestruction() override;
    void VisibleChanged() override;
    void FormMoved() override;

private:
    // The balloon skin id: the control skin's, or the default one for 0.
    TSkinId AdviceFormSkinId();
};
