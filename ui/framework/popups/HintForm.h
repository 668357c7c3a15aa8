// Tooltip windows: the application shows one for the element under the
// pointer after the hover delay; the element renders the hint image and the
// hint form places itself below the pointer.
#pragma once

#include "ui/framework/popups/PopupForm.h"
#include "ui/gfx/images/Images.h"

// The skin id of hint forms.
constexpr TSkinId siHintForm = static_cast<TSkinId>(121);

// Where a hint window of the given size goes for the pointer: gap pixels
// below it, or above it (one pixel higher than its height) when it would
// pass the area's bottom; shifted left to end at the area's right edge. The
// area's left and top edges are not tested.
TPoint HintWindowPosition(TPoint pointer, TPoint size, const TRect& area, int32_t gap);

class TBaseHintForm : public TBasePopupForm
{
    QS_CLASS(TBaseHintForm, TBasePopupForm)
    using TBasePopupForm::TBasePopupForm;

    // The element whose hint is shown (not owned).
    TVisualElement* HintElement = nullptr;

    // A popup kept above the others, never activated, not transient.
    uint32_t GetWindowFlags() override { return wfPopup | wfNoActivate | wfNoTransient; }
    bool IsHintForm() override { return true; }
    // Binds the element; False for nil.
    virtual bool ShowForElement(TVisualElement* element, TPoint pointer);
    // Closes the hint once its owner is no longer active.
    void ParentActiveChanged() override;
};

class THintForm : public TBaseHintForm
{
    QS_CLASS(THintForm, TBaseHintForm)
    using TBaseHintForm::TBaseHintForm;

    // The rendered hint.
    TOwned<TImage> HintImage;

    // Renders the element's hint with this form's skin and shows it beside
    // the pointer; False when the element has nothing to show.
    bool ShowForElement(TVisualElement* element, TPoint pointer) override;
    void Draw() override;
};
