// The peer of bench_startup_form: a bare GTK 3 window of the same size,
// shown; the program ends once its first frame was painted.
#include "StartupMaps.h"

#include <gtk/gtk.h>

namespace {

// The window's first frame was painted.
void Painted(GdkFrameClock*, gpointer)
{
    gtk_main_quit();
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
    gtk_widget_show(window);
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(Painted), nullptr);
    gtk_main();
    PrintMappedObjects();
    return 0;
}
