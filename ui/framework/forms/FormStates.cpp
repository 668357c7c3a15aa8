/*
 * Classifies form states and picks the hidden state in which a child form starts, by its owner's
 * state.
 */
#include "ui/framework/forms/FormStates.h"

bool IsShadowFormState(TFormState state)
{
    // Relies on the shadow states being contiguous in TFormState, between these two.
    return state >= fsShadowActHidden && state <= fsShadowIcoGameSpecificVisible;
}

TFormState InitialChildFormState(TFormState ownerState)
{
    switch (ownerState) {
    case fsShadowActHidden:
    case fsShadowActVisible:
        return fsShadowActHidden;
    case fsShadowIcoHidden:
    case fsShadowIcoVisible:
        return fsShadowIcoHidden;
    case fsShadowIcoGameSpecificHidden:
    case fsShadowIcoGameSpecificVisible:
        return fsShadowIcoGameSpecificHidden;
    default:
        return fsHidden;
    }
}

// fsShadowIcoHidden counts as painted, although it is a hidden state.
bool IsPaintedFormState(TFormState state)
{
    return state != fsHidden && state != fsShadowActHidden;
}
