// Page-script lines of the stand-in for the page's own widgets: cursor
// changes and the popup of an open select list.
#pragma once

#include "StubBrowser.h"

#include <string>

namespace cefstub {

// Runs the line when it is one of these directives (UI thread); answers
// whether it was.
//   cefstub.setCursor(type, handle)              -> on_cursor_change
//   cefstub.showSelectList(x, y, width, height)  -> on_popup_show(1),
//                                                   on_popup_size, a popup paint
//   cefstub.hideSelectList()                     -> on_popup_show(0)
bool RunWidgetLine(const BrowserPtr& browser, const std::string& line);

} // namespace cefstub
