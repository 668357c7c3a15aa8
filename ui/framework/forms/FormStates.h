// The states of a form window and the families of its shadow states.
#pragma once

#include <cstdint>

enum TFormState : int32_t {
    fsHidden = 0,
    fsVisible = 1,
    fsMinimized = 2,
    fsExpanded = 3, // maximized
    fsShadowActHidden = 4,
    fsShadowActVisible = 5,
    fsShadowSelfDraw = 6,
    fsShadowIcoHidden = 7,
    fsShadowIcoVisible = 8,
    fsShadowIcoGameSpecificHidden = 9,
    fsShadowIcoGameSpecificVisible = 10,
};

// One of the seven shadow states.
bool IsShadowFormState(TFormState state);
// The state a new form starts in under an owner in ownerState: the hidden
// member of the owner's shadow family, else fsHidden (fsShadowSelfDraw has no
// family).
TFormState InitialChildFormState(TFormState ownerState);
// The buffer of a form is painted in every state but these.
bool IsPaintedFormState(TFormState state);
