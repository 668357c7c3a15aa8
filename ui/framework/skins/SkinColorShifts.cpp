#include "ui/framework/skins/SkinColorShifts.h"

#include <algorithm>

namespace {

// A shift of 255 or more saturates every byte, so larger ones change nothing
// further (and cannot overflow the byte sum).
constexpr int32_t kMaxShift = 255;

TBGRAColor ShiftColor(TBGRAColor color, int32_t shift)
{
    if (shift != 0)
        AddToPixel(&color, std::clamp(shift, -kMaxShift, kMaxShift));
    return color;
}

} // namespace

TSkinColorShifts& SkinColorShifts()
{
    static TSkinColorShifts shifts;
    return shifts;
}

TBGRAColor NormalToActiveColor(TBGRAColor color)
{
    return ShiftColor(color, SkinColorShifts().ActiveColorShift);
}

TBGRAColor NormalToActiveDarkColor(TBGRAColor color)
{
    return ShiftColor(color, SkinColorShifts().ActiveDarkColorShift);
}

TBGRAColor NormalToPressedColor(TBGRAColor color)
{
    return ShiftColor(color, SkinColorShifts().PressedColorShift);
}

TBGRAColor NormalToPressedDarkColor(TBGRAColor color)
{
    return ShiftColor(color, SkinColorShifts().PressedDarkColorShift);
}
