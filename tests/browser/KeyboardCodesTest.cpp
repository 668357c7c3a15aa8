// The browser element's key conversion, without a display: codes of keysyms
// and hardware keys, modifiers, control characters and the key events made
// of one GDK key event.
#include "browser/KeyboardCodes.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds keysyms, hardware keycodes and hand-filled GDK events to the key conversion functions and
// compares the answers with fixed values. The lookups for codes, modifiers and control characters
// are checked on their own first. The last two tests then check BuildCefKeyEvents, whose events
// bring those answers together. The events live on the stack, and the tests share no state, so
// they can run in any order.
GdkEventKey KeyEventOf(GdkEventType type, guint keyval, guint state = 0, guint16 hardware = 0)
{
    // Value-initialisation zeroes the fields that are not set below, so the pointers in the event,
    // such as its window, are null and its time is 0.
    GdkEventKey event{};
    event.type = type;
    event.keyval = keyval;
    event.state = state;
    event.hardware_keycode = hardware;
    return event;
}

// One key press and what both of its events must hold. The first three fields are the input, the
// rest the expected output. Rows are filled by position, so the field order matters.
struct TKeyCase
{
    guint Keyval;
    guint State;
    guint16 Hardware;
    int Code;
    // The character with the modifiers applied, while Plain leaves them out: Ctrl+A has 1 here and
    // 'a' there.
    char16_t Character;
    char16_t Plain;
    // The default lets rows for keys outside the key pad leave the value out.
    bool KeyPad = false;
};

} // namespace

// Where keysyms run in a range, both ends are sampled: 0xffbe gives 112 and 0xffd5, 23 further on,
// gives 135. Shifted characters share the code of their key on a US layout, so '!' (0x21) gives 49
// just as the digit 1 would. A keysym without a row must give 0, which the event conversion relies
// on to notice that it needs the hardware key.
TEST(KeyboardCodesTest, KeysymTableRowsAndRanges)
{
    struct TRow
    {
        uint32_t Keysym;
        int32_t Code;
    };
    // clang-format off
    const TRow rows[] = {
        {0xff08, 8},        {0xfe20, 9},        {0xff89, 9},        {0xff0b, 12},       {0xff9d, 12},
        {0xfe34, 13},       {0xff8d, 13},       {0xffe2, 16},       {0xffe4, 17},       {0xffe8, 18},
        {0xffea, 18},       {0xff13, 19},       {0xffe5, 20},       {0xff31, 21},       {0xff34, 25},
        {0xff1b, 27},       {0xff23, 28},       {0xff22, 29},       {0x20, 32},         {0xff80, 32},
        {0xff9a, 33},       {0xff56, 34},       {0xff9c, 35},       {0xff50, 36},       {0xff96, 37},
        {0xff52, 38},       {0xff98, 39},       {0xff54, 40},       {0xff60, 41},       {0xff61, 42},
        {0xff62, 43},       {0xff9e, 45},       {0xff9f, 46},       {0xffff, 46},       {0xff6a, 47},
        {0x30, 48},         {0x39, 57},         {0x29, 48},         {0x21, 49},         {0x40, 50},
        {0x23, 51},         {0x24, 52},         {0x25, 53},         {0x5e, 54},         {0x26, 55},
        {0x2a, 56},         {0x28, 57},         {'A', 65},          {'a', 65},          {'z', 90},
        {0xffeb, 91},       {0xffec, 92},       {0xff67, 93},       {0xffb0, 96},       {0xffb9, 105},
        {0xd7, 106},        {0xffaa, 106},      {0xffab, 107},      {0xffac, 108},      {0xffad, 109},
        {0xffae, 110},      {0xffaf, 111},      {0xffbe, 112},      {0xffd5, 135},      {0xff94, 115},
        {0x1008ff81, 124},  {0x1008ff45, 125},  {0x1008ff49, 129},  {0xff7f, 144},      {0xff14, 145},
        {0x1008ff95, 151},  {0x1008ff2a, 152},  {0x1008ff26, 166},  {0x1008ff27, 167},  {0x1008ff73, 168},
        {0x1008ff28, 169},  {0x1008ff1b, 170},  {0x1008ff30, 171},  {0x1008ff18, 172},  {0x1008ff12, 173},
        {0x1008ff11, 174},  {0x1008ff13, 175},  {0x1008ff17, 176},  {0x1008ff16, 177},  {0x1008ff15, 178},
        {0x1008ff14, 179},  {0x1008ff19, 180},  {0x1008ff4a, 182},  {0x1008ff1d, 183},  {0x1008ff4b, 183},
        {0x3a, 186},        {0x3b, 186},        {0x2b, 187},        {0xffbd, 187},      {0x3c, 188},
        {0x5f, 189},        {0x3e, 190},        {0x3f, 191},        {0x7e, 192},        {0x1008ff03, 216},
        {0x1008ff02, 217},  {0x1008ff06, 218},  {0x7b, 219},        {0x7c, 220},        {0x7d, 221},
        {0x22, 222},        {0xfe11, 223},      {0xfe03, 225},      {0xa6, 226},        {0xf9, 226},
        {0xff20, 230},      {0x1008ff05, 232},  {0xff2a, 244},
        // Keysyms of no row, beside rows and ranges.
        {0x12f, 0}, {0xffbc, 0}, {0xffd6, 0}, {0x7f, 0}, {0x1008ff44, 0}, {0, 0},
    };
    // clang-format on
    for (const TRow& row : rows)
        EXPECT_EQ(row.Code, KeyboardCodeFromKeysym(row.Keysym)) << std::hex << row.Keysym;
}

// Hardware keycodes name a position on the keyboard, and the table gives the keysym that a US
// layout has there. The entries sample the ends of each filled run and the gaps around them, where
// the answer must be 0.
TEST(KeyboardCodesTest, HardwareTableHoldsTheUsKeysOfItsRanges)
{
    // clang-format off
    const std::vector<std::pair<uint32_t, uint32_t>> entries = {
        {10, '1'}, {18, '9'}, {19, '0'},   {20, 0x2d},  {21, 0x3d},     {24, 'Q'},      {33, 'P'},
        {34, 0x5b}, {35, 0x5d}, {38, 'A'}, {46, 'L'},   {47, 0x3b},     {48, 0x27},     {49, 0x60},
        {51, 0x5c}, {52, 'Z'}, {58, 'M'},  {59, 0x2c},  {60, 0x2e},     {61, 0x2f},     {115, 0xffeb},
        {116, 0xffec}, {0, 0}, {9, 0},     {22, 0},     {50, 0},        {62, 0},        {114, 0},
        {117, 0},  {255, 0},
    };
    // clang-format on
    for (const auto& [code, keysym] : entries)
        EXPECT_EQ(keysym, HardwareKeycodeToKeysym(code)) << code;
    // Counting the filled entries catches a stray or lost one between the sampled codes.
    int filled = 0;
    for (uint32_t code = 0; code < kHardwareKeysymCount; ++code)
        filled += HardwareKeycodeToKeysym(code) != 0;
    // One term for each run of keys, in keycode order: ten digits, two keys after them, ten
    // letters from Q, two brackets, nine letters from A and so on, 49 in all. A key added to the
    // table needs its term here.
    EXPECT_EQ(10 + 2 + 10 + 2 + 9 + 3 + 1 + 7 + 3 + 2, filled);
}

TEST(KeyboardCodesTest, EventCodeFallsBackToTheHardwareKey)
{
    // The A key under a Cyrillic layout: its keysym has no code of its own.
    GdkEventKey cyrillic = KeyEventOf(GDK_KEY_PRESS, 0x6c6, 0, 38);
    // Makes sure the keysym really has no code. If it had one, the next check could pass without
    // the fallback being used.
    EXPECT_EQ(0, KeyboardCodeFromKeysym(0x6c6));
    // Hardware key 38 stands for 'A' in the US table, and 'A' has code 65.
    EXPECT_EQ(65, GdkEventToWindowsKeyCode(&cyrillic));
    // A known keysym wins over its hardware key.
    GdkEventKey plain = KeyEventOf(GDK_KEY_PRESS, 0xff0d, 0, 38);
    // The hardware key alone would give 65, so 13 shows that the keysym is asked first.
    EXPECT_EQ(13, GdkEventToWindowsKeyCode(&plain));
    // Neither: no code.
    GdkEventKey unknown = KeyEventOf(GDK_KEY_PRESS, 0x6c6, 0, 200);
    EXPECT_EQ(0, GdkEventToWindowsKeyCode(&unknown));
}

TEST(KeyboardCodesTest, LocationFoldingModifiersAndControlCharacters)
{
    // The codes for left and right keys fold to the one that names no side: 160 and 161 to Shift,
    // the next pair to Control, the last to Alt.
    for (int code : {160, 161})
        EXPECT_EQ(16, GetWindowsKeyCodeWithoutLocation(code));
    for (int code : {162, 163})
        EXPECT_EQ(17, GetWindowsKeyCodeWithoutLocation(code));
    for (int code : {164, 165})
        EXPECT_EQ(18, GetWindowsKeyCodeWithoutLocation(code));
    // 159 and 166 lie directly outside the folded range and must come back unchanged, as must 16,
    // which is already folded.
    for (int code : {16, 65, 159, 166})
        EXPECT_EQ(code, GetWindowsKeyCodeWithoutLocation(code));

    // Each GDK bit with the flag it becomes. The two masks paired with 0 have no counterpart and
    // must be dropped.
    const std::vector<std::pair<uint32_t, uint32_t>> bits = {
        {GDK_SHIFT_MASK, 2},    {GDK_LOCK_MASK, 1},     {GDK_CONTROL_MASK, 4},
        {GDK_MOD1_MASK, 8},     {GDK_BUTTON1_MASK, 16}, {GDK_BUTTON2_MASK, 32},
        {GDK_BUTTON3_MASK, 64}, {GDK_MOD2_MASK, 0},     {GDK_SUPER_MASK, 0},
    };
    uint32_t all = 0, expected = 0;
    for (const auto& [gdk, cef] : bits) {
        EXPECT_EQ(cef, GdkStateToCefModifiers(gdk)) << gdk;
        all |= gdk;
        expected |= cef;
    }
    // With all masks set at once the result is 127, the sum of the single flags. The bits are
    // therefore converted independently, and the dropped ones disturb nothing.
    EXPECT_EQ(expected, GdkStateToCefModifiers(all));

    // Letters give their place in the alphabet, 65 to 1 and 90 to 26.
    EXPECT_EQ(1, GetControlCharacter(65, false));
    EXPECT_EQ(26, GetControlCharacter(90, true));
    // For Ctrl+Shift+2 the 0 is also the value given when a key has no control character, so the
    // result alone cannot tell the two apart.
    EXPECT_EQ(0, GetControlCharacter(50, true));
    EXPECT_EQ(30, GetControlCharacter(54, true));
    EXPECT_EQ(31, GetControlCharacter(189, true));
    // Enter gives a line feed only without Shift.
    EXPECT_EQ(0, GetControlCharacter(13, true));
    EXPECT_EQ(10, GetControlCharacter(13, false));
    EXPECT_EQ(27, GetControlCharacter(219, false));
    EXPECT_EQ(28, GetControlCharacter(220, false));
    EXPECT_EQ(29, GetControlCharacter(221, false));
    // The same keys with the other Shift state give nothing: 54 needs Shift for its 30, and 219
    // must be without it for its 27.
    EXPECT_EQ(0, GetControlCharacter(54, false));
    EXPECT_EQ(0, GetControlCharacter(219, true));
    // 64 is one below the code of A, so the letter range must not start early.
    EXPECT_EQ(0, GetControlCharacter(64, false));
}

// One press fills two events that differ in their type but agree in the codes, characters and
// modifiers checked here.
TEST(KeyboardCodesTest, PressesGiveRawKeyDownThenCharWithTheirCharacters)
{
    const TKeyCase cases[] = {
        // Ctrl+A.
        {'a', GDK_CONTROL_MASK, 38, 65, 1, 'a'},
        // Ctrl+Shift+6: keysym asciicircum, code 54.
        {0x5e, GDK_CONTROL_MASK | GDK_SHIFT_MASK, 15, 54, 30, '^'},
        // Enter, and Ctrl+Enter.
        {0xff0d, 0, 36, 13, 13, 13},
        {0xff0d, GDK_CONTROL_MASK, 36, 13, 10, 13},
        // Key-pad Enter.
        {0xff8d, 0, 104, 13, 13, 13, true},
        // A letter of another layout keeps its character and gets the US code.
        {0x6c6, 0, 38, 65, u'\u0444', u'\u0444'},
    };
    for (const TKeyCase& c : cases) {
        GdkEventKey event = KeyEventOf(GDK_KEY_PRESS, c.Keyval, c.State, c.Hardware);
        cef_key_event_t events[2]{};
        // An assertion rather than an expectation, because the checks below read both entries. A
        // wrong count ends the test at that row.
        ASSERT_EQ(2, BuildCefKeyEvents(&event, events));
        EXPECT_EQ(KEYEVENT_RAWKEYDOWN, events[0].type);
        EXPECT_EQ(KEYEVENT_CHAR, events[1].type);
        for (const cef_key_event_t& e : events) {
            EXPECT_EQ(c.Code, e.windows_key_code) << std::hex << c.Keyval;
            // The native code stays the hardware keycode, also where the Windows code came from
            // the keysym.
            EXPECT_EQ(c.Hardware, e.native_key_code);
            EXPECT_EQ(c.Character, e.character) << std::hex << c.Keyval;
            EXPECT_EQ(c.Plain, e.unmodified_character) << std::hex << c.Keyval;
            EXPECT_EQ(0, e.is_system_key);
            EXPECT_EQ(0, e.focus_on_editable_field);
            // The expected flags come from the conversion tested above, so Ctrl+Shift is 4 + 2 =
            // 6. The key-pad flag is added separately, since it depends on the keysym and not on
            // the state bits.
            EXPECT_EQ(GdkStateToCefModifiers(c.State) | (c.KeyPad ? EVENTFLAG_IS_KEY_PAD : 0), e.modifiers);
        }
    }
}

// A release gives a single event, so only the first entry is checked for it. The array is reused
// by the later calls, and each check reads what the call just before it wrote.
TEST(KeyboardCodesTest, ReleasesKeyPadAndAlt)
{
    GdkEventKey release = KeyEventOf(GDK_KEY_RELEASE, 'a', 0, 38);
    cef_key_event_t events[2]{};
    ASSERT_EQ(1, BuildCefKeyEvents(&release, events));
    EXPECT_EQ(KEYEVENT_KEYUP, events[0].type);
    EXPECT_EQ(65, events[0].windows_key_code);

    // Key-pad 5 with Num Lock off.
    GdkEventKey begin = KeyEventOf(GDK_KEY_PRESS, 0xff9d, 0, 84);
    ASSERT_EQ(2, BuildCefKeyEvents(&begin, events));
    EXPECT_EQ(12, events[0].windows_key_code);
    // The state is 0, so the key-pad flag must be the only one set.
    EXPECT_EQ(uint32_t(EVENTFLAG_IS_KEY_PAD), events[0].modifiers);
    // The key pad's ends carry the flag, the keysyms beside them do not.
    for (const auto& [keyval, flagged] : std::vector<std::pair<guint, bool>>{
             {0xff80, true}, {0xffb9, true}, {0xff7f, false}, {0xffbd, false}}) {
        // No hardware key is given, so the flag can only come from the keysym.
        GdkEventKey key = KeyEventOf(GDK_KEY_PRESS, keyval);
        BuildCefKeyEvents(&key, events);
        EXPECT_EQ(flagged, (events[0].modifiers & EVENTFLAG_IS_KEY_PAD) != 0) << std::hex << keyval;
    }

    // Alt+F: a system key with the alt flag, on the char event as well.
    GdkEventKey alt = KeyEventOf(GDK_KEY_PRESS, 'f', GDK_MOD1_MASK, 41);
    ASSERT_EQ(2, BuildCefKeyEvents(&alt, events));
    for (const cef_key_event_t& e : events) {
        EXPECT_EQ(1, e.is_system_key);
        // Compared as a whole value, so no other flag may appear beside Alt.
        EXPECT_EQ(uint32_t(EVENTFLAG_ALT_DOWN), e.modifiers);
        EXPECT_EQ(70, e.windows_key_code);
    }
    // Left and right Shift, Control and Alt keys send the folded codes.
    for (const auto& [keyval, code] : std::vector<std::pair<guint, int>>{
             {0xffe1, 16}, {0xffe2, 16}, {0xffe3, 17}, {0xffe4, 17}, {0xffe9, 18}, {0xffea, 18}}) {
        // Releases are used because their one event is all the check needs.
        GdkEventKey key = KeyEventOf(GDK_KEY_RELEASE, keyval);
        BuildCefKeyEvents(&key, events);
        EXPECT_EQ(code, events[0].windows_key_code);
    }
}
