#include "ui/framework/app/Cursors.h"

// The glyph numbers are GDK's GdkCursorType values.
// clang-format off
const std::array<TCursorDefinition, kCursorCount> CursorDefinitions = {{
    {nullptr,       kNoCursorType}, // crDefault
    {nullptr,       -2},            // crNone: GDK_BLANK_CURSOR
    {nullptr,       kNoCursorType}, // crNoChange
    {nullptr,       2},             // crArrow: GDK_ARROW
    {nullptr,       30},            // crCross: GDK_CROSS
    {nullptr,       152},           // crIBeam: GDK_XTERM
    {nullptr,       52},            // crSize: GDK_FLEUR
    {"nesw-resize", kNoCursorType}, // crSizeNESW
    {"ns-resize",   kNoCursorType}, // crSizeNS
    {"nwse-resize", kNoCursorType}, // crSizeNWSE
    {"ew-resize",   kNoCursorType}, // crSizeWE
    {nullptr,       114},           // crUpArrow: GDK_SB_UP_ARROW
    {nullptr,       150},           // crHourGlass: GDK_WATCH
    {"copy",        kNoCursorType}, // crDrag
    {"no-drop",     kNoCursorType}, // crNoDrop
    {nullptr,       108},           // crHSplit: GDK_SB_H_DOUBLE_ARROW
    {nullptr,       116},           // crVSplit: GDK_SB_V_DOUBLE_ARROW
    {"copy",        kNoCursorType}, // crMultiDrag
    {nullptr,       150},           // crSQLWait: GDK_WATCH
    {"not-allowed", kNoCursorType}, // crNo
    {"progress",    kNoCursorType}, // crAppStart
    {"help",        kNoCursorType}, // crHelp
    {"pointer",     kNoCursorType}, // crHandPoint
    {"grab",        kNoCursorType}, // crOpenHand
    {"grabbing",    kNoCursorType}, // crClosedHand
    {nullptr,       86},            // crPickup: GDK_PENCIL
    {"zoom-in",     kNoCursorType}, // crZoomIn
    {"zoom-out",    kNoCursorType}, // crZoomOut
    {nullptr,       34},            // crCrossMC: GDK_CROSSHAIR
}};
// clang-format on
