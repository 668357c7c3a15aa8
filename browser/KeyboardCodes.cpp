#include "browser/KeyboardCodes.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

struct TKeysymCode
{
    uint32_t Keysym;
    int32_t Code;
};

// Keysyms with a code of their own, ordered by keysym. The letters, digits,
// key-pad digits and function keys are ranges (KeyboardCodeFromKeysym).
// clang-format off
constexpr TKeysymCode kKeysymCodes[] = {
    {0x0020, 32},  // space
    {0x0021, 49},  // exclam
    {0x0022, 222}, // quotedbl
    {0x0023, 51},  // numbersign
    {0x0024, 52},  // dollar
    {0x0025, 53},  // percent
    {0x0026, 55},  // ampersand
    {0x0027, 222}, // apostrophe
    {0x0028, 57},  // parenleft
    {0x0029, 48},  // parenright
    {0x002a, 56},  // asterisk
    {0x002b, 187}, // plus
    {0x002c, 188}, // comma
    {0x002d, 189}, // minus
    {0x002e, 190}, // period
    {0x002f, 191}, // slash
    {0x003a, 186}, // colon
    {0x003b, 186}, // semicolon
    {0x003c, 188}, // less
    {0x003d, 187}, // equal
    {0x003e, 190}, // greater
    {0x003f, 191}, // question
    {0x0040, 50},  // at
    {0x005b, 219}, // bracketleft
    {0x005c, 220}, // backslash
    {0x005d, 221}, // bracketright
    {0x005e, 54},  // asciicircum
    {0x005f, 189}, // underscore
    {0x0060, 192}, // grave
    {0x007b, 219}, // braceleft
    {0x007c, 220}, // bar
    {0x007d, 221}, // braceright
    {0x007e, 192}, // asciitilde
    {0x00a6, 226}, // brokenbar
    {0x00ab, 226}, // guillemotleft
    {0x00b0, 226}, // degree
    {0x00bb, 226}, // guillemotright
    {0x00d7, 106}, // multiply
    {0x00d9, 226}, // Ugrave
    {0x00f9, 226}, // ugrave
    {0xfd05, 9},   // 3270_BackTab
    {0xfe03, 225}, // ISO_Level3_Shift
    {0xfe11, 223}, // ISO_Level5_Shift
    {0xfe20, 9},   // ISO_Left_Tab
    {0xfe34, 13},  // ISO_Enter
    {0xff08, 8},   // BackSpace
    {0xff09, 9},   // Tab
    {0xff0a, 13},  // Linefeed
    {0xff0b, 12},  // Clear
    {0xff0d, 13},  // Return
    {0xff13, 19},  // Pause
    {0xff14, 145}, // Scroll_Lock
    {0xff1b, 27},  // Escape
    {0xff20, 230}, // Multi_key
    {0xff21, 25},  // Kanji
    {0xff22, 29},  // Muhenkan
    {0xff23, 28},  // Henkan_Mode
    {0xff2a, 244}, // Zenkaku_Hankaku
    {0xff2d, 21},  // Kana_Lock
    {0xff2e, 21},  // Kana_Shift
    {0xff31, 21},  // Hangul
    {0xff34, 25},  // Hangul_Hanja
    {0xff50, 36},  // Home
    {0xff51, 37},  // Left
    {0xff52, 38},  // Up
    {0xff53, 39},  // Right
    {0xff54, 40},  // Down
    {0xff55, 33},  // Prior
    {0xff56, 34},  // Next
    {0xff57, 35},  // End
    {0xff60, 41},  // Select
    {0xff61, 42},  // Print
    {0xff62, 43},  // Execute
    {0xff63, 45},  // Insert
    {0xff67, 93},  // Menu
    {0xff6a, 47},  // Help
    {0xff7f, 144}, // Num_Lock
    {0xff80, 32},  // KP_Space
    {0xff89, 9},   // KP_Tab
    {0xff8d, 13},  // KP_Enter
    {0xff91, 112}, // KP_F1
    {0xff92, 113}, // KP_F2
    {0xff93, 114}, // KP_F3
    {0xff94, 115}, // KP_F4
    {0xff95, 36},  // KP_Home
    {0xff96, 37},  // KP_Left
    {0xff97, 38},  // KP_Up
    {0xff98, 39},  // KP_Right
    {0xff99, 40},  // KP_Down
    {0xff9a, 33},  // KP_Prior
    {0xff9b, 34},  // KP_Next
    {0xff9c, 35},  // KP_End
    {0xff9d, 12},  // KP_Begin
    {0xff9e, 45},  // KP_Insert
    {0xff9f, 46},  // KP_Delete
    {0xffaa, 106}, // KP_Multiply
    {0xffab, 107}, // KP_Add
    {0xffac, 108}, // KP_Separator
    {0xffad, 109}, // KP_Subtract
    {0xffae, 110}, // KP_Decimal
    {0xffaf, 111}, // KP_Divide
    {0xffbd, 187}, // KP_Equal
    {0xffe1, 16},  // Shift_L
    {0xffe2, 16},  // Shift_R
    {0xffe3, 17},  // Control_L
    {0xffe4, 17},  // Control_R
    {0xffe5, 20},  // Caps_Lock
    {0xffe7, 18},  // Meta_L
    {0xffe8, 18},  // Meta_R
    {0xffe9, 18},  // Alt_L
    {0xffea, 18},  // Alt_R
    {0xffeb, 91},  // Super_L
    {0xffec, 92},  // Super_R
    {0xffff, 46},  // Delete
    {0x1008ff02, 217}, // XF86MonBrightnessUp
    {0x1008ff03, 216}, // XF86MonBrightnessDown
    {0x1008ff05, 232}, // XF86KbdBrightnessUp
    {0x1008ff06, 218}, // XF86KbdBrightnessDown
    {0x1008ff11, 174}, // XF86AudioLowerVolume
    {0x1008ff12, 173}, // XF86AudioMute
    {0x1008ff13, 175}, // XF86AudioRaiseVolume
    {0x1008ff14, 179}, // XF86AudioPlay
    {0x1008ff15, 178}, // XF86AudioStop
    {0x1008ff16, 177}, // XF86AudioPrev
    {0x1008ff17, 176}, // XF86AudioNext
    {0x1008ff18, 172}, // XF86HomePage
    {0x1008ff19, 180}, // XF86Mail
    {0x1008ff1b, 170}, // XF86Search
    {0x1008ff1d, 183}, // XF86Calculator
    {0x1008ff26, 166}, // XF86Back
    {0x1008ff27, 167}, // XF86Forward
    {0x1008ff28, 169}, // XF86Stop
    {0x1008ff2a, 152}, // XF86PowerOff
    {0x1008ff30, 171}, // XF86Favorites
    {0x1008ff45, 125}, // XF86Launch5
    {0x1008ff46, 126}, // XF86Launch6
    {0x1008ff47, 127}, // XF86Launch7
    {0x1008ff48, 128}, // XF86Launch8
    {0x1008ff49, 129}, // XF86Launch9
    {0x1008ff4a, 182}, // XF86LaunchA
    {0x1008ff4b, 183}, // XF86LaunchB
    {0x1008ff73, 168}, // XF86Reload
    {0x1008ff81, 124}, // XF86Tools
    {0x1008ff95, 151}, // XF86WLAN
};

// The US-layout keysym of each hardware key code (X keycodes of the evdev
// driver); 0 where the table has none.
constexpr std::array<uint32_t, kHardwareKeysymCount> kHardwareKeysyms = [] {
    std::array<uint32_t, kHardwareKeysymCount> t{};
    const char* digits = "1234567890";
    for (int i = 0; i < 10; ++i)
        t[10 + i] = static_cast<uint32_t>(digits[i]);
    t[20] = 0x2d; // minus
    t[21] = 0x3d; // equal
    const char* top = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i)
        t[24 + i] = static_cast<uint32_t>(top[i]);
    t[34] = 0x5b; // bracketleft
    t[35] = 0x5d; // bracketright
    const char* home = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i)
        t[38 + i] = static_cast<uint32_t>(home[i]);
    t[47] = 0x3b; // semicolon
    t[48] = 0x27; // apostrophe
    t[49] = 0x60; // grave
    t[51] = 0x5c; // backslash
    const char* bottom = "ZXCVBNM";
    for (int i = 0; i < 7; ++i)
        t[52 + i] = static_cast<uint32_t>(bottom[i]);
    t[59] = 0x2c; // comma
    t[60] = 0x2e; // period
    t[61] = 0x2f; // slash
    t[115] = 0xffeb; // Super_L
    t[116] = 0xffec; // Super_R
    return t;
}();
// clang-format on

constexpr bool KeysymsOrdered()
{
    for (size_t i = 1; i < std::size(kKeysymCodes); ++i)
        if (kKeysymCodes[i - 1].Keysym >= kKeysymCodes[i].Keysym)
            return false;
    return true;
}
static_assert(KeysymsOrdered(), "the keysym table is searched by halves");

// GDK modifier bits and the library's flags they give.
struct TModifierBit
{
    uint32_t Gdk;
    uint32_t Cef;
};
constexpr TModifierBit kModifierBits[] = {
    {GDK_SHIFT_MASK, EVENTFLAG_SHIFT_DOWN},           {GDK_LOCK_MASK, EVENTFLAG_CAPS_LOCK_ON},
    {GDK_CONTROL_MASK, EVENTFLAG_CONTROL_DOWN},       {GDK_MOD1_MASK, EVENTFLAG_ALT_DOWN},
    {GDK_BUTTON1_MASK, EVENTFLAG_LEFT_MOUSE_BUTTON},  {GDK_BUTTON2_MASK, EVENTFLAG_MIDDLE_MOUSE_BUTTON},
    {GDK_BUTTON3_MASK, EVENTFLAG_RIGHT_MOUSE_BUTTON},
};

// The key pad's keysyms (KP_Space to KP_9) carry the key-pad flag.
constexpr uint32_t kKeypadFirst = 0xff80;
constexpr uint32_t kKeypadLast = 0xffb9;
constexpr int32_t kEnterCode = 13;

} // namespace

int32_t KeyboardCodeFromKeysym(uint32_t keysym)
{
    if (keysym >= '0' && keysym <= '9')
        return static_cast<int32_t>(keysym);
    if (keysym >= 'A' && keysym <= 'Z')
        return static_cast<int32_t>(keysym);
    if (keysym >= 'a' && keysym <= 'z')
        return static_cast<int32_t>(keysym - 'a' + 'A');
    if (keysym >= 0xffb0 && keysym <= 0xffb9) // KP_0 ... KP_9
        return static_cast<int32_t>(96 + keysym - 0xffb0);
    if (keysym >= 0xffbe && keysym <= 0xffd5) // F1 ... F24
        return static_cast<int32_t>(112 + keysym - 0xffbe);
    const auto* end = std::end(kKeysymCodes);
    const auto* at =
        std::lower_bound(std::begin(kKeysymCodes), end, keysym,
                         [](const TKeysymCode& entry, uint32_t value) { return entry.Keysym < value; });
    return at != end && at->Keysym == keysym ? at->Code : 0;
}

uint32_t HardwareKeycodeToKeysym(uint32_t hardwareKeycode)
{
    return hardwareKeycode < kHardwareKeysyms.size() ? kHardwareKeysyms[hardwareKeycode] : 0;
}

int32_t GdkEventToWindowsKeyCode(const GdkEventKey* event)
{
    const int32_t code = KeyboardCodeFromKeysym(event->keyval);
    if (code != 0)
        return code;
    if (const uint32_t keysym = HardwareKeycodeToKeysym(event->hardware_keycode))
        return KeyboardCodeFromKeysym(keysym);
    return KeyboardCodeFromKeysym(event->keyval);
}

int32_t GetWindowsKeyCodeWithoutLocation(int32_t code)
{
    switch (code) {
    case 160: // VK_LSHIFT
    case 161: // VK_RSHIFT
        return 16;
    case 162: // VK_LCONTROL
    case 163: // VK_RCONTROL
        return 17;
    case 164: // VK_LMENU
    case 165: // VK_RMENU
        return 18;
    default:
        return code;
    }
}

uint32_t GdkStateToCefModifiers(uint32_t state)
{
    uint32_t flags = 0;
    for (const TModifierBit& bit : kModifierBits)
        if (state & bit.Gdk)
            flags |= bit.Cef;
    return flags;
}

char16_t GetControlCharacter(int32_t code, bool shift)
{
    if (code >= 'A' && code <= 'Z')
        return static_cast<char16_t>(code - 64); // Ctrl+A is 1 ... Ctrl+Z is 26
    if (shift) {
        switch (code) {
        case 50: // Ctrl+@
            return 0;
        case 54: // Ctrl+^
            return 30;
        case 189: // Ctrl+_
            return 31;
        default:
            return 0;
        }
    }
    switch (code) {
    case 13: // Ctrl+Enter is a line feed
        return 10;
    case 219: // Ctrl+[
        return 27;
    case 220: // Ctrl+backslash
        return 28;
    case 221: // Ctrl+]
        return 29;
    default:
        return 0;
    }
}

int BuildCefKeyEvents(const GdkEventKey* event, cef_key_event_t (&events)[2])
{
    cef_key_event_t key{};
    const int32_t code = GdkEventToWindowsKeyCode(event);
    key.windows_key_code = GetWindowsKeyCodeWithoutLocation(code);
    key.native_key_code = event->hardware_keycode;
    key.modifiers = GdkStateToCefModifiers(event->state);
    if (event->keyval >= kKeypadFirst && event->keyval <= kKeypadLast)
        key.modifiers |= EVENTFLAG_IS_KEY_PAD;
    if (key.modifiers & EVENTFLAG_ALT_DOWN)
        key.is_system_key = 1;
    key.unmodified_character = code == kEnterCode
                                   ? char16_t(kEnterCode)
                                   : static_cast<char16_t>(gdk_keyval_to_unicode(event->keyval));
    if (key.modifiers & EVENTFLAG_CONTROL_DOWN)
        key.character = GetControlCharacter(code, (key.modifiers & EVENTFLAG_SHIFT_DOWN) != 0);
    else
        key.character = key.unmodified_character;
    if (event->type != GDK_KEY_PRESS) {
        key.type = KEYEVENT_KEYUP;
        events[0] = key;
        return 1;
    }
    key.type = KEYEVENT_RAWKEYDOWN;
    events[0] = key;
    key.type = KEYEVENT_CHAR;
    events[1] = key;
    return 2;
}
