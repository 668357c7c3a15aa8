// The binding through which the window framework's popup menus read the
// generated menu form and menu item skin kinds and make their rows panel
// (TPanel) and its vertical scroll bar (TScrollBar).
#pragma once

#include "ui/framework/PopupMenuBinding.h"

// The menu form skin kind's values under the names menus use.
bool GetPopupMenuSkinValues(TSkin* skin, TPopupMenuSkinValues& values);
// Installs the binding; the skin library does it when it is made.
void InstallPopupMenuBinding();
