// The word-break search and the caret shifts the multi-line edit uses when
// it reflows its lines. Caret positions are (column, line) pairs: X is the
// column, Y the line.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"

#include <cstdint>

// Where to shorten a line that is too wide: the last blank (space or tab)
// among the 1-based positions count − 1 down to 1. Without one, or once
// noBlank is set, count − 1, and noBlank becomes True so that later calls
// cut one character at a time.
int32_t FindWordBreak(const UnicodeString& text, int32_t count, bool& noBlank);
// Line line + 1 was appended to line `line`, which was `length` long.
void ShiftCaretOnJoin(int32_t line, int32_t length, TPoint& position);
// Line `line` was broken after `column` characters.
void ShiftCaretOnSplit(int32_t line, int32_t column, TPoint& position);
