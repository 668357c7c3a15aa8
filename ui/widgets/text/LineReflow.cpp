/*
 * Finds where a too wide line is cut and keeps a caret on its character while lines are joined or
 * split.
 */
#include "ui/widgets/text/LineReflow.h"

int32_t FindWordBreak(const UnicodeString& text, int32_t count, bool& noBlank)
{
    if (noBlank)
        return count - 1;
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t position = count - 1; position >= 1; --position) {
        // count may reach past the text, where there is no character to look at.
        if (position > length)
            continue;
        const char16_t c = text[static_cast<size_t>(position - 1)];
        if (c == u' ' || c == u'\t')
            return position;
    }
    noBlank = true;
    return count - 1;
}

void ShiftCaretOnJoin(int32_t line, int32_t length, TPoint& position)
{
    if (position.Y == line + 1) {
        position.X += length;
        position.Y = line;
    } else if (position.Y > line + 1) {
        --position.Y;
    }
}

void ShiftCaretOnSplit(int32_t line, int32_t column, TPoint& position)
{
    // Split at column 5, a caret at column 8 moves to column 3 of the next line, while one at
    // column 5 stays.
    if (position.Y > line) {
        ++position.Y;
    } else if (position.Y == line && position.X > column) {
        position.X -= column;
        ++position.Y;
    }
}
