// TDialogControl: the base of every focusable dialog control (buttons,
// labels, edits, list boxes). It takes the keyboard focus on a left press
// and is a tab stop while enabled and showing; the form's focus handling
// knows it as a dialog control.
#pragma once

#include "ui/framework/VisualElement.h"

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
};
