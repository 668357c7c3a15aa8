// Cursor changes of the page: the browser thread passes each new cursor to
// the main thread, which shows the application cursor of the same native
// cursor, or the application's own cursor for a few cursor types.
#include "browser/ChromeControl.h"

#include "ui/framework/app/Application.h"
#include "ui/framework/app/CursorTable.h"

// Carries one cursor change to the main thread, where ChangeCursor does the work.
class TChromeControl::TChangeCursorThreadEvent : public TChromeControl::TMainThreadAsyncThreadEvent
{
    QS_CLASS(TChangeCursorThreadEvent, TMainThreadAsyncThreadEvent)

    TChangeCursorThreadEvent(TChromeControl* control, cef_cursor_handle_t cursor, cef_cursor_type_t type)
        : TMainThreadAsyncThreadEvent(control), cursor_(cursor), type_(type)
    {
    }
    void ExecuteInMainThread() override { Control()->ChangeCursor(cursor_, type_); }

private:
    // The handle is copied as it is; the event neither duplicates nor destroys the cursor.
    cef_cursor_handle_t cursor_;
    cef_cursor_type_t type_;
};

// BrowserCursorFallback takes a plain number, so the build must stop if the library renumbers a
// type it handles.
static_assert(CT_NONE == 37 && CT_ZOOMIN == 39 && CT_ZOOMOUT == 40 && CT_GRAB == 41 && CT_GRABBING == 42,
              "the browser's cursor types");

TCursor BrowserCursorFallback(int32_t cursorType)
{
    switch (cursorType) {
    case CT_NONE:
        return crNone;
    case CT_ZOOMIN:
        return crZoomIn;
    case CT_ZOOMOUT:
        return crZoomOut;
    case CT_GRAB:
        return crOpenHand;
    case CT_GRABBING:
        return crClosedHand;
    default:
        // Any other type has no cursor of its own here.
        return crNoChange;
    }
}

bool TChromeControl::OnCursorChange(TBaseChromiumClient*, const TIntf<ICefBrowser>&,
                                    cef_cursor_handle_t cursor, cef_cursor_type_t type,
                                    const cef_cursor_info_t&)
{
    {
        TCriticalSectionGuard guard(Lock.get());
        // Both values must match to skip: the same handle with another type can need another
        // fallback. While the page is hidden the last values stay as they were.
        if (PageHidden || (cursor == LastCursor && type == LastCursorType))
            return false;
        LastCursor = cursor;
        LastCursorType = type;
    }
    RunMainThreadAsyncEvent(New<TChangeCursorThreadEvent>(this, cursor, type));
    return false;
}

void TChromeControl::ChangeCursor(cef_cursor_handle_t cursor, cef_cursor_type_t type)
{
    const TCursor fallback = BrowserCursorFallback(type);
    // Without an application, or when SelectCursor declines, the native cursor goes to
    // DoCursorChange instead.
    if (Application && Application->SelectCursor(cursor, fallback)) {
        // The table's cursor of that native cursor, else the fallback.
        TCursor shown = fallback;
        const TCursorTable& table = Application->Cursors();
        // The first matching entry wins. With type 41 (CT_GRAB) and no match, crOpenHand is shown.
        for (int value = 0; value < kCursorCount; ++value)
            if (IsCursor(table.Entry(static_cast<TCursor>(value)), cursor)) {
                shown = static_cast<TCursor>(value);
                break;
            }
        Application->SetCursorShape(shown);
        return;
    }
    DoCursorChange(cursor, type);
}
