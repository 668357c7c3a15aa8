// A dialog form's window placement in its settings: five integer keys under
// a key prefix, read and written through the form's setting hooks.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>

class TBaseDialogForm;

extern const UnicodeString kFormLeftKey;     // "Form_Left"
extern const UnicodeString kFormTopKey;      // "Form_Top"
extern const UnicodeString kFormWidthKey;    // "Form_Width"
extern const UnicodeString kFormHeightKey;   // "Form_Height"
extern const UnicodeString kFormScaleDPIKey; // "Form_ScaleDPI"

// The largest side a stored size may have, and the largest DPI the stored
// size may be rescaled from. The settings file is user-editable; larger
// values count as not stored.
constexpr int32_t kMaxStoredFormSide = 32767;
constexpr int32_t kMaxStoredScaleDpi = 960;

struct TFormPlacement
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool SizeStored = false;
};

// Without a stored size the form's current size is used and the window is
// centred on the work area of the monitor at the screen point (1, 1); a size
// stored at a higher DPI than the form's is rescaled to the form's.
void ReadFormPlacement(TBaseDialogForm* form, TFormPlacement& placement, const UnicodeString& section,
                       const UnicodeString& keyPrefix);
// Writes only the values that differ from the stored ones.
void WriteFormPlacement(TBaseDialogForm* form, const UnicodeString& section, const UnicodeString& keyPrefix);
