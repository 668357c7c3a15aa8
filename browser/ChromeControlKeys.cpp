// Raw key events of the browser element: each GDK key event reaches the
// page as the library's key events.
#include "browser/ChromeControl.h"
#include "browser/KeyboardCodes.h"

void TChromeControl::KeyEvent(GdkEventKey* event)
{
    if (PageHidden || !event)
        return;
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return;
    cef_key_event_t events[2]{};
    const int count = BuildCefKeyEvents(event, events);
    for (int i = 0; i < count; ++i)
        host->SendKeyEvent(events[i]);
}
