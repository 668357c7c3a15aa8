// The GDK cursors of the cursor vocabulary, made once at start, and the
// pending cursor that the forms show.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/framework/app/Cursors.h"

typedef struct _GdkCursor GdkCursor;
typedef struct _GdkWindow GdkWindow;

struct TCursorEntry
{
    // The X cursor id of the GDK cursor, or 0.
    unsigned long XCursor = 0;
    GdkCursor* Cursor = nullptr;
};

// Whether the entry's X cursor is that id.
bool IsCursor(const TCursorEntry& entry, unsigned long xCursorId);

// One entry per TCursor value; owns its GDK cursors.
class TCursorTable
{
public:
    TCursorTable() = default;
    ~TCursorTable();
    TCursorTable(const TCursorTable&) = delete;
    TCursorTable& operator=(const TCursorTable&) = delete;

    // Makes the cursors of the default display: by theme name first, then by
    // cursor-font glyph. Without a display every entry stays empty.
    void CreateCursors();
    void Clear();
    const TCursorEntry& Entry(TCursor cursor) const;
    // The cursor of the value; the one of crNone when the value has none.
    GdkCursor* CursorOrNone(TCursor cursor) const;
    // True when an entry holds the X cursor id; otherwise whether the default
    // is not crNoChange.
    bool SelectCursor(unsigned long xCursorId, TCursor defaultCursor) const;

private:
    std::array<TCursorEntry, kCursorCount> entries_{};
};

// The cursor the forms show. SetCursorShape records the cursor and puts it on
// the windows given (newest first); crNoChange only records it.
class TCursorShape
{
public:
    TCursor Pending() const { return pending_; }
    // crDefault becomes crArrow. Answers the number of windows whose cursor
    // was changed.
    int32_t SetCursorShape(TCursor cursor, const TCursorTable& table, const std::vector<GdkWindow*>& windows);
    // Puts the pending cursor on every window that shows another one.
    int32_t ApplyCursor(const TCursorTable& table, const std::vector<GdkWindow*>& windows) const;

private:
    TCursor pending_ = crDefault;
};
