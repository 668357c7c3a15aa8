// Starting GDK, and the desktop services: opening addresses and files with
// the desktop's handlers, showing a file in a file manager and the modal
// message box (the display name of a file is in FileDisplayName.h).
#pragma once

#include <string>

#include "base/core/CoreTypes.h"

// Starts GTK on X11 once, when there is no default display yet. Answers
// whether a display is open afterwards; without one an Error line is logged.
bool InitGdkBackend();

// Shows a target (a URI) with the desktop's handler; answers whether it was
// started, and on failure fills the error text. Replaceable for tests.
using TUriHandler = bool (*)(const std::string& target, std::string& error);
// Nil restores gtk_show_uri_on_window. Answers the previous handler.
TUriHandler SetUriHandler(TUriHandler handler);

// Opens the address with the desktop. "explorerfile://" followed by an
// absolute path shows that file selected in a file manager. logPrefix is put
// before the log lines, which hold the first 2,048 bytes of the address.
// Answers whether a handler was started.
bool OpenUrlNow(const UnicodeString& url, std::u16string_view logPrefix);

// Message box kinds and button sets.
constexpr int32_t mbInformation = 0, mbError = 1;
constexpr int32_t mbButtonsOk = 0, mbButtonsYesNo = 1;
// Results of the GTK box (the skinned message forms of ui/widgets answer mr
// codes of their own).
constexpr int32_t mbrNone = 0, mbrOk = 1, mbrYes = 2, mbrNo = 3;

// A modal GTK message box; works before any application object exists.
// Answers mbrOk, mbrYes, mbrNo, or mbrNone when the box was closed otherwise or
// could not be made. A message-box handler, when one is set, answers instead
// and no box is shown.
int32_t ShowMessageBox(const UnicodeString& text, const UnicodeString& caption, int32_t kind,
                       int32_t buttons);
// Answers a message box in place of the user; replaceable for tests.
using TMessageBoxHandler = int32_t (*)(const UnicodeString& text, const UnicodeString& caption, int32_t kind,
                                       int32_t buttons);
// Nil restores the GTK box. Answers the previous handler.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
