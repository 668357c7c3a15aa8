// The conformance host's client with the page requests the WebKit backend
// adds: the file dialog, authentication, cursor changes, the select list's
// popup frame and refused popups. Each handler forwards what the inner
// client serves and records the rest into the same state.
#pragma once

#include "CefStandInClient.h"

#include <string>
#include <vector>

namespace cefhost {

struct ExtraAnswers
{
    bool RefusePopups = false;
    // Authentication: the credentials given, or a cancel.
    bool CancelAuth = false;
    std::string User, Password;
    // The files the file dialog answers (none: an empty list).
    std::vector<std::string> Files;
    // The popup frame (under the state's lock).
    cef_rect_t PopupRect{};
    std::vector<uint32_t> PopupPixels;
    int PopupWidth = 0, PopupHeight = 0;
};

// A client over the inner one (both keep their own references).
cef_client_t* NewExtendedClient(Client* inner, ClientState* state, ExtraAnswers* answers);

} // namespace cefhost
