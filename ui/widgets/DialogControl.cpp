/*
 * Turns a left press on a control that can take a tab stop into a focus request to its form, and
 * answers the framework's focus and skin queries.
 */
#include "ui/widgets/DialogControl.h"

#include "ui/framework/Form.h"
#include "ui/widgets/SkinGen.h"

void TDialogControl::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TVisualElement::MouseDown(point, button, doubleClick);
    if (button == mbLeft && IsTabStop() && OwnerForm)
        OwnerForm->SetFocusedElement(this);
}

bool TDialogControl::IsTabStop()
{
    return GetEnabled() && IsShowing();
}

bool TDialogControl::CanFocus()
{
    // Stays true even while the control is disabled or hidden; IsTabStop is the test that looks at
    // state.
    return true;
}

bool TDialogControl::IsDialogControl()
{
    return true;
}

TSkinClass TDialogControl::GetSkinClass()
{
    return TSkinClass::Of<TDialogControlSkin>();
}
