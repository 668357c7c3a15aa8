/*
 * Builds a GDK cursor for each defined shape, owns the references and puts the chosen cursor on
 * the form windows. CreateCursors fills the table from the default display and records the X
 * cursor ids that SelectCursor later compares. TCursorShape remembers the pending shape and asks
 * the table for its cursor, so the table must be filled before a shape can show.
 */
#include "ui/framework/app/CursorTable.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

bool IsCursor(const TCursorEntry& entry, unsigned long xCursorId)
{
    return entry.XCursor == xCursorId;
}

TCursorTable::~TCursorTable()
{
    Clear();
}

void TCursorTable::Clear()
{
    for (TCursorEntry& entry : entries_) {
        if (entry.Cursor)
            g_object_unref(entry.Cursor);
        entry = TCursorEntry{};
    }
}

void TCursorTable::CreateCursors()
{
    Clear();
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        LogError(GlobalLogger, u"Unable to gdk_display_get_default");
        return;
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        const TCursorDefinition& definition = CursorDefinitions[i];
        GdkCursor* cursor = nullptr;
        if (definition.Name) {
            cursor = gdk_cursor_new_from_name(display, definition.Name);
            if (!cursor)
                LogDebug(GlobalLogger, u"Unable to create cursor from name " + Utf8ToStr(definition.Name));
        }
        // Reached when the definition has no name or no cursor could be made from it. Without a
        // cursor type either, the entry stays nil and CursorOrNone falls back to the crNone entry.
        if (!cursor && definition.CursorType != kNoCursorType)
            cursor = gdk_cursor_new_for_display(display, static_cast<GdkCursorType>(definition.CursorType));
        entries_[i].Cursor = cursor;
        entries_[i].XCursor = cursor && GDK_IS_X11_DISPLAY(display) ? gdk_x11_cursor_get_xcursor(cursor) : 0;
    }
}

const TCursorEntry& TCursorTable::Entry(TCursor cursor) const
{
    // A negative value casts to a huge index, so it raises just like one past the end.
    return entries_.at(static_cast<size_t>(cursor));
}

GdkCursor* TCursorTable::CursorOrNone(TCursor cursor) const
{
    GdkCursor* result = nullptr;
    if (cursor >= 0 && cursor < kCursorCount)
        result = entries_[static_cast<size_t>(cursor)].Cursor;
    // The crNone entry may itself be nil; GDK then lets the window use its parent's cursor.
    return result ? result : entries_[crNone].Cursor;
}

bool TCursorTable::SelectCursor(unsigned long xCursorId, TCursor defaultCursor) const
{
    for (const TCursorEntry& entry : entries_)
        if (IsCursor(entry, xCursorId))
            return true;
    return defaultCursor != crNoChange;
}

int32_t TCursorShape::SetCursorShape(TCursor cursor, const TCursorTable& table,
                                     const std::vector<GdkWindow*>& windows)
{
    pending_ = cursor == crDefault ? crArrow : cursor;
    if (pending_ == crNoChange)
        return 0;
    return ApplyCursor(table, windows);
}

int32_t TCursorShape::ApplyCursor(const TCursorTable& table, const std::vector<GdkWindow*>& windows) const
{
    GdkCursor* cursor = table.CursorOrNone(pending_);
    int32_t changed = 0;
    for (GdkWindow* window : windows) {
        // Windows that already have this cursor are skipped, so repeating the call changes nothing
        // and answers 0.
        if (!window || gdk_window_get_cursor(window) == cursor)
            continue;
        gdk_window_set_cursor(window, cursor);
        ++changed;
    }
    return changed;
}
