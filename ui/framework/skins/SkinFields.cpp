/*
 * Fills the fields of a skin object from tables. A field's type selects the member pointer to
 * write through and how the value is converted. Defaults overwrite whatever the fields held, so
 * they have to be assigned before the individual assignments.
 */
#include "ui/framework/skins/SkinFields.h"

#include "ui/framework/skins/SkinColorShifts.h"

namespace {

// The shift is applied once, at assignment; changing the shifts later does not alter colours
// already stored.
TBGRAColor ColorOf(const TSkinValue& value)
{
    const auto color = static_cast<TBGRAColor>(value.Number);
    switch (value.Transition) {
    case sctNone:
        break;
    case sctActive:
        return NormalToActiveColor(color);
    case sctActiveDark:
        return NormalToActiveDarkColor(color);
    case sctPressed:
        return NormalToPressedColor(color);
    case sctPressedDark:
        return NormalToPressedDarkColor(color);
    }
    return color;
}

} // namespace

void AssignSkinValue(TSkin& skin, const TSkinField& field, const TSkinValue& value)
{
    // The type and the member pointer must agree, and the skin must really be of a class that has
    // the member; nothing here checks either.
    const TSkinMember& m = field.Member;
    switch (field.Type) {
    case sftInt32:
    case sftTextFormat:
        skin.*m.Int32 = static_cast<int32_t>(value.Number);
        break;
    case sftBool:
        skin.*m.Bool = value.Number != 0;
        break;
    case sftColor:
        skin.*m.Color = ColorOf(value);
        break;
    case sftSkinId:
        skin.*m.SkinId = static_cast<TSkinId>(value.Number);
        break;
    case sftCursor:
        skin.*m.Cursor = static_cast<TCursor>(value.Number);
        break;
    case sftImage:
        // For images the number is the scale mode. The new record also starts with an empty cache,
        // so the image is looked up again.
        skin.*m.Image = TSkinImage{value.Text, static_cast<int32_t>(value.Number)};
        break;
    case sftFont:
        skin.*m.Font = TSkinFont{value.Text};
        break;
    case sftRect: {
        TSkinRect rect;
        rect.Rect = TRectD{value.Edges[0], value.Edges[1], value.Edges[2], value.Edges[3]};
        rect.Unscaled = value.Unscaled;
        skin.*m.Rect = rect;
        break;
    }
    case sftSize: {
        TSkinSize size;
        size.Value = value.Edges[0];
        size.Unscaled = value.Unscaled;
        skin.*m.Size = size;
        break;
    }
    }
}

void AssignSkinDefaults(TSkin& skin, std::span<const TSkinField> fields)
{
    for (const TSkinField& field : fields)
        AssignSkinValue(skin, field, field.Default);
}

void AssignSkinValues(TSkin& skin, std::span<const TSkinAssignment> assignments)
{
    // Runs in order, so the last assignment to a field wins; Field must not be null.
    for (const TSkinAssignment& a : assignments)
        AssignSkinValue(skin, *a.Field, a.Value);
}
