// Starts the browser-library stand-in for offscreen browsers: loaded from the
// folder of a stand-in build, its UI thread its own (multi-threaded loop) or
// the caller's (driven by cef_do_message_loop_work).
#pragma once

#include "base/text/Utf.h"
#include "browser/CEFAppParams.h"
#include "browser/CEFInterfaces.h"
#include "browser/CEFRecords.h"
#include "browser/CEFUtil.h"

#include <filesystem>
#include <string>

namespace qs_test {

// Loads the library file of the build's folder; false when it does not load.
inline bool LoadStandIn(const std::string& build)
{
    TAppParams params;
    params.ChromePath = Utf8ToStr(std::filesystem::path(build).parent_path().string());
    return LoadCEF(params);
}

// Initialises the loaded library for offscreen browsers.
inline bool InitializeStandIn(bool multiThreaded)
{
    TOwned<TCefSettingsWrap> settings = TCefSettingsWrap::Create();
    settings->Record()->size = sizeof(cef_settings_t);
    settings->Record()->windowless_rendering_enabled = 1;
    settings->Record()->multi_threaded_message_loop = multiThreaded ? 1 : 0;
    settings->Record()->command_line_args_disabled = 1;
    return CefInitialize(cef_main_args_t{}, settings.get(), nullptr, nullptr);
}

} // namespace qs_test
