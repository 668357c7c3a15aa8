/*
 * Loads and stores a dialog form's position, size and DPI through the form's setting hooks. The
 * reader settles the size first, because the centred default position is worked out from it, and
 * then converts a size saved at another DPI. It only fills the caller's record and leaves the form
 * itself untouched; the writer saves the form's current values under the same five keys.
 */
#include "ui/widgets/dialogs/FormPlacement.h"

#include "base/core/GeometryUtil.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/widgets/dialogs/BaseDialogForm.h"

#include <cmath>

const UnicodeString kFormLeftKey = u"Form_Left";
const UnicodeString kFormTopKey = u"Form_Top";
const UnicodeString kFormWidthKey = u"Form_Width";
const UnicodeString kFormHeightKey = u"Form_Height";
const UnicodeString kFormScaleDPIKey = u"Form_ScaleDPI";

namespace {

bool IsUsableSide(int32_t side)
{
    return side > 0 && side <= kMaxStoredFormSide;
}

bool IsUsableSize(int32_t width, int32_t height)
{
    return IsUsableSide(width) && IsUsableSide(height);
}

// A side stored at the DPI, in pixels at the form's DPI.
int32_t RescaleSide(TBaseDialogForm* form, int32_t side, int32_t storedDpi)
{
    // Goes through a whole number of design units first. With a design DPI of 96, a side of 1200
    // stored at 144 becomes 800, and a form at 192 DPI then gets 1600.
    const double design = std::nearbyint(static_cast<double>(side) * kDesignDpi / storedDpi);
    return form->ScaleValue(rmNearestEven, design);
}

} // namespace

void ReadFormPlacement(TBaseDialogForm* form, TFormPlacement& placement, const UnicodeString& section,
                       const UnicodeString& keyPrefix)
{
    const TPoint centre = CenterPoint(form->GetMonitorWorkArea(TPoint{1, 1}, kMonitorWorkAreaKind, 0));
    // The default 0 fails the range check below, so a missing width or height counts as no stored
    // size.
    placement.Height = form->ReadFormSetting(section, keyPrefix + kFormHeightKey, 0);
    placement.Width = form->ReadFormSetting(section, keyPrefix + kFormWidthKey, 0);
    // A size out of range (the file is user-editable) counts as not stored.
    placement.SizeStored = IsUsableSize(placement.Width, placement.Height);
    if (!placement.SizeStored) {
        placement.Width = form->GetWidth();
        placement.Height = form->GetHeight();
    }
    placement.Top = form->ReadFormSetting(section, keyPrefix + kFormTopKey, centre.Y - placement.Height / 2);
    placement.Left = form->ReadFormSetting(section, keyPrefix + kFormLeftKey, centre.X - placement.Width / 2);
    const int32_t storedDpi = form->ReadFormSetting(section, keyPrefix + kFormScaleDPIKey, 0);
    // A missing DPI reads as 0 and, like every value up to the design DPI, leaves the size as
    // stored. Past this point only the size changes; Left and Top stay as read.
    if (!placement.SizeStored || storedDpi <= kDesignDpi || storedDpi > kMaxStoredScaleDpi ||
        storedDpi == form->Dpi)
        return;
    const int32_t width = RescaleSide(form, placement.Width, storedDpi);
    const int32_t height = RescaleSide(form, placement.Height, storedDpi);
    // Scaling up can push a valid stored side past the limit, so the result is checked again.
    if (IsUsableSize(width, height)) {
        placement.Width = width;
        placement.Height = height;
    } else {
        placement.SizeStored = false;
        placement.Width = form->GetWidth();
        placement.Height = form->GetHeight();
    }
}

void WriteFormPlacement(TBaseDialogForm* form, const UnicodeString& section, const UnicodeString& keyPrefix)
{
    const struct
    {
        const UnicodeString& Key;
        int32_t Value;
    } values[] = {
        {kFormLeftKey, form->Left},          {kFormTopKey, form->Top},      {kFormWidthKey, form->GetWidth()},
        {kFormHeightKey, form->GetHeight()}, {kFormScaleDPIKey, form->Dpi},
    };
    for (const auto& value : values) {
        const UnicodeString key = keyPrefix + value.Key;
        if (form->ReadFormSetting(section, key, -1) != value.Value)
            form->WriteFormSetting(section, key, value.Value);
    }
}
