// The colour transitions of the skin library: the hover ("active") and
// pressed colours of a control made from its normal colour by a brightness
// shift. Light controls darken (the plain transitions), dark ones lighten
// (the "dark" transitions).
#pragma once

#include "ui/gfx/canvas/PixelOps.h"

#include <cstdint>

// The four brightness shifts. The process keeps one set (SkinColorShifts);
// the skin library reads and changes its shifts there, so the generated
// skins and the library always agree.
struct TSkinColorShifts
{
    int32_t ActiveColorShift = -20;
    int32_t ActiveDarkColorShift = 25;
    int32_t PressedColorShift = -50;
    int32_t PressedDarkColorShift = 50;
};

// The process-wide shifts (main thread only).
TSkinColorShifts& SkinColorShifts();

// Each adds its shift to the red, green and blue bytes of the colour, each
// clamped to 0..255; alpha is kept.
TBGRAColor NormalToActiveColor(TBGRAColor color);
TBGRAColor NormalToActiveDarkColor(TBGRAColor color);
TBGRAColor NormalToPressedColor(TBGRAColor color);
TBGRAColor NormalToPressedDarkColor(TBGRAColor color);
