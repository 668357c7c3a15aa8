// The cloud-game client stand-in: a session that lasts a while (or until
// its window is closed), then leaves its result file and ends with the exit
// status or the signal it was told to. The options: CloudClientOptions.h.
#include "platform/cloudclient/CloudClientFiles.h"
#include "platform/cloudclient/CloudClientOptions.h"

#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace cloudclient;

gboolean QuitLoop(gpointer)
{
    gtk_main_quit();
    // Removing the source makes the timer fire once.
    return G_SOURCE_REMOVE;
}

// The session window; false when no display can be opened.
bool RunWindow(const TOptions& options)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return false;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), ("Cloud session: " + options.Game).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 120);
    GtkWidget* button = gtk_button_new_with_label("End session");
    gtk_container_add(GTK_CONTAINER(window), button);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { gtk_main_quit(); }), nullptr);
    // Returning TRUE keeps GTK's default handler from destroying the window on close; RunWindow
    // destroys it itself once the loop has ended.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         gtk_main_quit();
                         return TRUE;
                     }),
                     nullptr);
    // Without --run-ms no timer is set, so the default of 300 does not apply to a window.
    if (options.RunMsGiven)
        g_timeout_add(static_cast<guint>(options.RunMs), &QuitLoop, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    TOptions options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
        std::fprintf(stderr, "%s\n%s\n", error.c_str(), kUsage);
        return kUsageExitCode;
    }
    // A log that cannot be written is reported, but the session still runs.
    if (options.Log && !WriteLog(args, options.Session))
        std::fprintf(stderr, "cannot write %s\n", kLogFileName);

    // The duration is measured rather than taken from RunMs, so a window closed after 2 seconds
    // reports about 2000 even with --run-ms 60000. The steady clock is not moved by changes of the
    // system time.
    const auto start = std::chrono::steady_clock::now();
    // Without a display the program ends with 3 before any result file is written.
    if (options.Window) {
        if (!RunWindow(options))
            return 3;
    } else
        std::this_thread::sleep_for(std::chrono::milliseconds(options.RunMs));
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    const std::string result = ResultText(options, duration.count());
    // The status 4 for an unwritten result comes ahead of both --signal and --exit, so those take
    // effect only when the result step has succeeded.
    if (options.Result != TResultKind::None && !WriteFileWhole(kResultFileName, result))
        return 4;
    if (options.Signal) {
        // abort does not have to flush the stdio buffers, so this is done first.
        std::fflush(nullptr);
        // The default action is put back so that no SIGABRT handler runs before the process ends
        // by the signal.
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    return options.ExitCode;
}
