// The rows panel (TPanel) and its vertical scroll bar (TScrollBar) of the
// window framework's popup menus, made through its popup-menu binding.
#pragma once

// Installs the binding; the skin library does it when it is made.
void InstallPopupMenuBinding();
