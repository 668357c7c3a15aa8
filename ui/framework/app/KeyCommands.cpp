/*
 * Turns a GDK key event into one command number in up to three steps: named keys by key value,
 * then F1 to F19 by arithmetic, then letter shortcuts by hardware keycode. The first step that
 * finds a command wins, and a named key whose modifiers do not fit goes on to the next steps.
 * ReadKeymapCodes fills the letter codes that TranslateKey is given; nothing here keeps state
 * between events.
 */
#include "ui/framework/app/KeyCommands.h"

#include <gdk/gdk.h>

namespace {

bool Without(TShiftState shift, TShiftState mask)
{
    return (shift & mask) == 0;
}

// Control, with or without Shift, and nothing else.
bool ControlOnly(TShiftState shift)
{
    // Ctrl+Shift is 5 and becomes 4, which passes; Ctrl+Alt is 6 and fails.
    return (shift & ~ssShift) == ssCtrl;
}

TKeyCommand NamedKey(uint32_t key, TShiftState shift, bool& typesCharacter)
{
    constexpr TShiftState ctrlAltSuper = ssCtrl | ssAlt | ssSuper;
    switch (key) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return kcUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return kcDown;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        if (Without(shift, ctrlAltSuper))
            return kcLeft;
        // With Ctrl held only the main arrow key moves by word; the keypad one gives no command.
        return key == GDK_KEY_Left && ControlOnly(shift) ? kcWordLeft : kcNone;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        if (Without(shift, ctrlAltSuper))
            return kcRight;
        return key == GDK_KEY_Right && ControlOnly(shift) ? kcWordRight : kcNone;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        // X sends ISO_Left_Tab for Shift+Tab, so both key values lead here, and the command does
        // not tell the direction.
        return Without(shift, ssCtrl) ? kcTab : kcCtrlTab;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        // Exact matches come first: Shift+Delete cuts, while Ctrl+Delete may also carry Shift.
        if (shift == 0)
            return kcDelete;
        if (shift == ssShift)
            return kcCut;
        return ControlOnly(shift) ? kcCtrlDelete : kcNone;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
        if (shift == ssCtrl)
            return kcCtrlInsert;
        return shift == ssShift ? kcShiftInsert : kcNone;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        return kcHome;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        return kcEnd;
    case GDK_KEY_BackSpace:
        if (Without(shift, ctrlAltSuper))
            return kcBackSpace;
        return ControlOnly(shift) ? kcCtrlBackSpace : kcNone;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return kcEnter;
    case GDK_KEY_Escape:
        return kcEscape;
    case GDK_KEY_F4:
        // A plain F4 gives no command here, goes on to the arithmetic in TranslateKey and becomes
        // 32 + 3 = 35.
        return (shift & ~ssShift) == ssAlt ? kcCloseWindow : kcNone;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        return kcPageUp;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        return kcPageDown;
    case GDK_KEY_KP_Add:
        // The key gives both a command and a character, whatever the modifiers.
        typesCharacter = true;
        return kcPlus;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
        typesCharacter = true;
        return kcMinus;
    case GDK_KEY_equal:
        typesCharacter = true;
        return kcEquals;
    case GDK_KEY_F5:
        return Without(shift, ctrlAltSuper) ? kcF5 : kcNone;
    default:
        return kcNone;
    }
}

TKeyCommand LetterKey(uint16_t keycode, TShiftState shift, const TKeymapCodes& codes)
{
    // Unknown letters have code 0, so an event with keycode 0 would otherwise match one of them.
    if (keycode == 0 || !ControlOnly(shift))
        return kcNone;
    const bool withShift = (shift & ssShift) != 0;
    if (keycode == codes.A)
        return withShift ? kcNone : kcSelectAll;
    if (keycode == codes.C)
        return withShift ? kcNone : kcCopy;
    if (keycode == codes.V)
        return withShift ? kcNone : kcPaste;
    if (keycode == codes.X)
        return withShift ? kcNone : kcCut;
    if (keycode == codes.Z)
        return withShift ? kcRedo : kcUndo;
    if (keycode == codes.S)
        return withShift ? kcCtrlShiftS : kcCtrlS;
    if (keycode == codes.F)
        return withShift ? kcNone : kcFind;
    return kcNone;
}

} // namespace

uint16_t GetKeycodeForKeyval(GdkKeymap* keymap, uint32_t keyValue)
{
    if (!keymap)
        return 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    uint16_t result = 0;
    // On failure keys stays null, which g_free accepts.
    if (gdk_keymap_get_entries_for_keyval(keymap, keyValue, &keys, &count) && count > 0)
        result = static_cast<uint16_t>(keys[0].keycode);
    g_free(keys);
    return result;
}

TKeymapCodes ReadKeymapCodes(GdkKeymap* keymap)
{
    TKeymapCodes codes;
    codes.A = GetKeycodeForKeyval(keymap, GDK_KEY_a);
    codes.C = GetKeycodeForKeyval(keymap, GDK_KEY_c);
    codes.V = GetKeycodeForKeyval(keymap, GDK_KEY_v);
    codes.X = GetKeycodeForKeyval(keymap, GDK_KEY_x);
    codes.Z = GetKeycodeForKeyval(keymap, GDK_KEY_z);
    codes.S = GetKeycodeForKeyval(keymap, GDK_KEY_s);
    codes.F = GetKeycodeForKeyval(keymap, GDK_KEY_f);
    return codes;
}

TKeyCommand TranslateKey(uint32_t keyValue, uint16_t hardwareKeycode, TShiftState shift, bool& typesCharacter,
                         const TKeymapCodes& codes)
{
    typesCharacter = false;
    const TKeyCommand named = NamedKey(keyValue, shift, typesCharacter);
    if (named != kcNone)
        return named;
    typesCharacter = false;
    // The F key values are consecutive: F12 gives 32 + 11 = 43. F5 arrives here only with Ctrl,
    // Alt or Super held and gives 36, not kcF5.
    if (keyValue >= GDK_KEY_F1 && keyValue <= GDK_KEY_F19)
        return kcF1 + static_cast<TKeyCommand>(keyValue - GDK_KEY_F1);
    return LetterKey(hardwareKeycode, shift, codes);
}

// The answer is never null; the texts are literals, so the pointer stays valid.
const char16_t* KeyCommandShortcutText(TKeyCommand command)
{
    switch (command) {
    case kcCut:
        return u"Ctrl+X";
    case kcCopy:
        return u"Ctrl+C";
    case kcPaste:
        return u"Ctrl+V";
    case kcSelectAll:
        return u"Ctrl+A";
    default:
        return u"";
    }
}
