// What a life-span handler's on_before_popup hands back through its pointer
// arguments, set to the defaults the stand-in offers: no extra information,
// no features, an empty window description and default browser settings.
// Header-only, so that the WebKit backend, which cannot link the stand-in's
// core, asks the same way.
#pragma once

#include "interfaces/cef/cef_capi.h"

namespace cefstub {

struct PopupAnswers
{
    cef_dictionary_value_t* Extra = nullptr;
    cef_popup_features_t Features{};
    cef_window_info_t Info{};
    cef_browser_settings_t Settings{};
    int NoScript = 0;

    PopupAnswers() { Settings.size = sizeof(Settings); }

    // Frees the strings the program may have set through `clearText` (the
    // caller's way to cef_string_utf16_clear).
    template <class TClearText> void ClearStrings(TClearText clearText)
    {
        clearText(&Info.window_name);
        for (cef_string_t* t :
             {&Settings.standard_font_family, &Settings.fixed_font_family, &Settings.serif_font_family,
              &Settings.sans_serif_font_family, &Settings.cursive_font_family, &Settings.fantasy_font_family,
              &Settings.default_encoding, &Settings.accept_language_list})
            clearText(t);
    }
};

} // namespace cefstub
