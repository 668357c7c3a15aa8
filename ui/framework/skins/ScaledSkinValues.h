// Skin values scaled to the DPI of the form an element is on; an element not
// on a form yet gets the empty value.
#pragma once

#include "ui/framework/forms/Form.h"

inline TRect ScaledRect(TForm* form, TSkinRect& value)
{
    return form ? form->GetScaledRect(value) : TRect{};
}

inline int32_t ScaledSize(TForm* form, TSkinSize& value)
{
    return form ? form->GetScaledSize(value) : 0;
}

inline TImage* ScaledImage(TForm* form, TSkinImage& value)
{
    return form ? form->GetScaledImage(value) : nullptr;
}
