// The pointer-cursor vocabulary of the window framework and the table that
// says how each cursor is made: by its name in the cursor theme or, failing
// that, by its glyph of the X cursor font. The application turns the table
// into GDK cursors once at start.
#pragma once

#include <array>
#include <cstdint>

enum TCursor : int32_t {
    crDefault = 0, // no cursor of its own: the parent's or the window's is used
    crNone,
    crNoChange, // the current cursor stays
    crArrow,
    crCross,
    crIBeam,
    crSize,
    crSizeNESW,
    crSizeNS,
    crSizeNWSE,
    crSizeWE,
    crUpArrow,
    crHourGlass,
    crDrag,
    crNoDrop,
    crHSplit,
    crVSplit,
    crMultiDrag,
    crSQLWait,
    crNo,
    crAppStart,
    crHelp,
    crHandPoint,
    crOpenHand,
    crClosedHand,
    crPickup,
    crZoomIn,
    crZoomOut,
    crCrossMC,
};

constexpr int kCursorCount = crCrossMC + 1;

// A definition without a cursor-font glyph.
constexpr int32_t kNoCursorType = INT32_MIN;

// Name: the theme cursor name, nullptr when none. CursorType: the GDK cursor
// type (equal to the X cursor font glyph number), kNoCursorType when none.
struct TCursorDefinition
{
    const char* Name;
    int32_t CursorType;
};

// One row per TCursor value, in the order of the enumeration.
extern const std::array<TCursorDefinition, kCursorCount> CursorDefinitions;
