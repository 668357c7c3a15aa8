// The modifier set of key events and the translation of GDK key events into
// the key commands the forms and elements act on.
#pragma once

#include <cstdint>

typedef struct _GdkKeymap GdkKeymap;

// The modifier set of a key event.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssSuper = 8;

// 0 means no command.
using TKeyCommand = int32_t;
// clang-format off
constexpr TKeyCommand kcNone = 0, kcUp = 1, kcDown = 2, kcLeft = 3, kcRight = 4, kcTab = 5,
    kcCtrlTab = 6, kcWordLeft = 7, kcWordRight = 8, kcCut = 9, kcCopy = 10, kcPaste = 11,
    kcCtrlInsert = 12, kcShiftInsert = 13, kcUndo = 14, kcRedo = 15, kcSelectAll = 16, kcHome = 17,
    kcEnd = 18, kcBackSpace = 19, kcCtrlBackSpace = 20, kcDelete = 21, kcCtrlDelete = 22,
    kcEnter = 23, kcEscape = 24, kcSpace = 25, kcCloseWindow = 26, kcPageUp = 27, kcPageDown = 28,
    kcCtrlS = 29, kcCtrlShiftS = 30, kcFind = 31, kcF1 = 32, kcF19 = 50, kcPlus = 51,
    kcMinus = 52, kcEquals = 53, kcF5 = 54;
// clang-format on

// The hardware keycodes of the keys that carry the letters a, c, v, x, z, s
// and f in the keymap found at start; 0 where unknown. The letter shortcuts
// match these, so they work under any keyboard layout.
struct TKeymapCodes
{
    uint16_t A = 0, C = 0, V = 0, X = 0, Z = 0, S = 0, F = 0;
};

// The hardware keycode of the first keymap entry for the key value; 0 when
// there is none (or no keymap).
uint16_t GetKeycodeForKeyval(GdkKeymap* keymap, uint32_t keyValue);
// The letter keycodes of the keymap; all 0 for a nil keymap.
TKeymapCodes ReadKeymapCodes(GdkKeymap* keymap);

// The command of a key event (0 when none); typesCharacter is set for the
// keys that also type their character.
TKeyCommand TranslateKey(uint32_t keyValue, uint16_t hardwareKeycode, TShiftState shift, bool& typesCharacter,
                         const TKeymapCodes& codes);

// The shortcut shown beside a command in the edit menus ("Ctrl+C" for copy);
// empty for commands without one.
const char16_t* KeyCommandShortcutText(TKeyCommand command);
