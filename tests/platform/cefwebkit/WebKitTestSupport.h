// What the WebKit backend's tests share: an application whose browser
// process handler tells when the context is up and asks for pump work, the
// local test server's pages, and standard error captured around a call.
#pragma once

#include "CefStandInClient.h"

#include <functional>
#include <string>

namespace cefhost {

struct PumpHandler : THost<PumpHandler, cef_browser_process_handler_t>
{
    Signal Initialized;
    PumpHandler();
};

struct PumpApp : THost<PumpApp, cef_app_t>
{
    PumpHandler* Handler = new PumpHandler;
    PumpApp();
    ~PumpApp();
};

// The address of a path on the local test server (plain HTTP).
std::string ServerUrl(const std::string& path);

// What the call writes to standard error.
std::string CaptureStandardError(const std::function<void()>& call);

// The memory map (/proc/<pid>/maps) of a web process WebKit started for
// this process; empty when none runs.
std::string WebProcessMaps();

// Runs the GLib main loop of the calling thread (the application's loop)
// until the predicate holds; false after a very long time (a hang).
bool SpinGLib(const std::function<bool()>& pred);

} // namespace cefhost
