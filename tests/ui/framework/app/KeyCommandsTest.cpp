/*
 * Runs key value, keycode and modifier combinations through TranslateKey and checks both results,
 * the returned command and the flag it writes through a reference. The letter keycodes come from a
 * fixed table instead of a display's keymap, so the letter rows do not depend on the keyboard
 * layout in use. A second test covers a table without any codes and a null keymap.
 */
#include "ui/framework/app/KeyCommands.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace {

// Made-up keycodes for the letter keys; 100 is a key carrying no letter.
constexpr TKeymapCodes kCodes{10, 11, 12, 13, 14, 15, 16};

TEST(KeyCommandsTest, TranslatesKeysWithTheirModifiers)
{
    struct TCase
    {
        uint32_t Key;
        uint16_t Keycode;
        TShiftState Shift;
        TKeyCommand Expected;
        bool Types;
    };
    // The modifiers count as a set, not one by one: Insert has a command with Ctrl and another
    // with Shift but none with both, while Delete with both gives the Ctrl command and not the cut
    // of Shift alone.
    const TCase cases[] = {
        {GDK_KEY_Delete, 100, ssShift, kcCut, false},
        {GDK_KEY_KP_Delete, 100, 0, kcDelete, false},
        {GDK_KEY_Delete, 100, ssCtrl | ssShift, kcCtrlDelete, false},
        {GDK_KEY_Delete, 100, ssAlt, kcNone, false},
        {GDK_KEY_F4, 100, ssAlt | ssShift, kcCloseWindow, false},
        {GDK_KEY_F4, 100, ssCtrl, 35, false},
        {GDK_KEY_F5, 100, 0, kcF5, false},
        {GDK_KEY_F5, 100, ssCtrl, 36, false},
        {GDK_KEY_F1, 100, 0, kcF1, false},
        {GDK_KEY_F19, 100, 0, kcF19, false},
        {GDK_KEY_F20, 100, 0, kcNone, false},
        {GDK_KEY_Left, 100, ssCtrl | ssShift, kcWordLeft, false},
        {GDK_KEY_Left, 100, ssShift, kcLeft, false},
        {GDK_KEY_Left, 100, ssAlt, kcNone, false},
        {GDK_KEY_KP_Right, 100, ssCtrl, kcNone, false},
        {GDK_KEY_ISO_Left_Tab, 100, ssShift, kcTab, false},
        {GDK_KEY_Tab, 100, ssCtrl | ssShift, kcCtrlTab, false},
        {GDK_KEY_Insert, 100, ssCtrl, kcCtrlInsert, false},
        {GDK_KEY_KP_Insert, 100, ssShift, kcShiftInsert, false},
        {GDK_KEY_Insert, 100, ssCtrl | ssShift, kcNone, false},
        {GDK_KEY_BackSpace, 100, ssShift, kcBackSpace, false},
        {GDK_KEY_BackSpace, 100, ssCtrl, kcCtrlBackSpace, false},
        {GDK_KEY_KP_Enter, 100, 0, kcEnter, false},
        {GDK_KEY_KP_Add, 100, 0, kcPlus, true},
        {GDK_KEY_minus, 100, ssShift, kcMinus, true},
        {GDK_KEY_equal, 100, 0, kcEquals, true},
        // Letters go by keycode, whatever key value the layout reports.
        {GDK_KEY_q, 10, ssCtrl, kcSelectAll, false},
        {GDK_KEY_C, 11, ssCtrl | ssShift, kcNone, false},
        {GDK_KEY_c, 11, ssCtrl, kcCopy, false},
        {GDK_KEY_x, 13, ssCtrl, kcCut, false},
        {GDK_KEY_Z, 14, ssCtrl | ssShift, kcRedo, false},
        {GDK_KEY_z, 14, ssCtrl, kcUndo, false},
        {GDK_KEY_S, 15, ssCtrl | ssShift, kcCtrlShiftS, false},
        {GDK_KEY_f, 16, ssCtrl, kcFind, false},
        {GDK_KEY_a, 10, ssCtrl | ssAlt, kcNone, false},
        {GDK_KEY_a, 10, 0, kcNone, false},
        {GDK_KEY_a, 0, ssCtrl, kcNone, false},
    };
    for (const TCase& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the row. For GDK_KEY_KP_Add it starts false and must come back true.
        bool types = !c.Types;
        EXPECT_EQ(TranslateKey(c.Key, c.Keycode, c.Shift, types, kCodes), c.Expected)
            << gdk_keyval_name(c.Key) << " shift " << c.Shift;
        EXPECT_EQ(types, c.Types) << gdk_keyval_name(c.Key);
    }
}

TEST(KeyCommandsTest, UnknownKeycodesAndNoKeymap)
{
    const TKeymapCodes none{};
    bool types = true;
    // Keycode 38 matches no entry of the zeroed table, so Ctrl with the key value of "a" still
    // gives no command.
    EXPECT_EQ(TranslateKey(GDK_KEY_a, 38, ssCtrl, types, none), kcNone);
    EXPECT_FALSE(types);
    EXPECT_EQ(GetKeycodeForKeyval(nullptr, GDK_KEY_a), 0);
}

} // namespace
