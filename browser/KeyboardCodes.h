// Keyboard conversion of the browser element: GDK key events become the
// browser library's key events, with Windows virtual-key codes taken from
// the keysym (or, for keysyms of other layouts, from the US key at the same
// hardware position), the library's modifier flags and the characters a
// control chord types. Pure routines: no display is needed.
#pragma once

#include "interfaces/cef/cef_capi.h"

#include <cstdint>

typedef struct _GdkEventKey GdkEventKey;

// The number of entries of the hardware table (hardware key codes 0 to 116).
constexpr int kHardwareKeysymCount = 117;

// The Windows virtual-key code of a keysym; 0 for keysyms without one.
int32_t KeyboardCodeFromKeysym(uint32_t keysym);
// The US-layout keysym of a hardware key code; 0 for codes without one and
// codes outside the table.
uint32_t HardwareKeycodeToKeysym(uint32_t hardwareKeycode);
// The code of the event's keysym, else of the US keysym of its hardware key.
int32_t GdkEventToWindowsKeyCode(const GdkEventKey* event);
// Left and right Shift, Control and Alt folded to 16, 17 and 18.
int32_t GetWindowsKeyCodeWithoutLocation(int32_t code);
// The library's modifier flags of a GDK modifier state.
uint32_t GdkStateToCefModifiers(uint32_t state);
// The character a Control chord types for the code; 0 for none.
char16_t GetControlCharacter(int32_t code, bool shift);

// The library's key events of one GDK key event: a press gives a raw key
// down and then a char event, a release one key up. Answers how many were
// written (1 or 2).
int BuildCefKeyEvents(const GdkEventKey* event, cef_key_event_t (&events)[2]);
