/*
 * Supplies process-level helpers for the tests: the callbacks by which the library reports that it
 * is ready and asks for pump work, the local server's address, the web process's memory map,
 * captured standard error and a bounded wait on the GLib loop. Apart from PumpApp, which hands out
 * the PumpHandler it owns, they work independently.
 */
#include "WebKitTestSupport.h"
#include "TestSupport.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace cefhost {

PumpHandler::PumpHandler()
{
    C.on_context_initialized = [](cef_browser_process_handler_t* self) { Of(self)->Initialized.Set(); };
    C.on_schedule_message_pump_work = [](cef_browser_process_handler_t*, int64) { NotifyPumpWork(); };
}

PumpApp::PumpApp()
{
    C.get_browser_process_handler = [](cef_app_t* self) { return Of(self)->Handler->Give(); };
}

PumpApp::~PumpApp()
{
    Handler->Release();
}

std::string ServerUrl(const std::string& path)
{
    std::ifstream in(std::string(QS_NET_SERVER_DIR) + "/http.port");
    // Stays 0 when the port file cannot be read, which gives an address with port 0.
    int port = 0;
    in >> port;
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string WebProcessMaps()
{
    // The name is cut to 15 characters, the most Linux keeps for a process name.
    const pid_t web = qs_test::FindChildProcess(getpid(), "WebKitWebProces");
    if (web == 0)
        return {};
    std::ifstream maps("/proc/" + std::to_string(web) + "/maps");
    return std::string((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
}

std::string CaptureStandardError(const std::function<void()>& call)
{
    std::string name = (std::filesystem::temp_directory_path() / "cefstub-stderr-XXXXXX").string();
    const int file = mkstemp(name.data());
    // Text buffered earlier belongs to the old stream and text from the call to the file, hence a
    // flush before each switch.
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    unlink(name.c_str());
    return text.str();
}

bool SpinGLib(const std::function<bool()>& pred)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // A tick keeps the blocking iteration from sleeping past the predicate.
    const guint tick = g_timeout_add(
        10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    // Tested first, so a condition that already holds returns without running the loop.
    bool held = pred();
    while (!held && std::chrono::steady_clock::now() < giveUp) {
        g_main_context_iteration(nullptr, TRUE);
        held = pred();
    }
    g_source_remove(tick);
    return held;
}

} // namespace cefhost
