// What the list and grid benchmarks share: the skinned application and the
// libraries our side needs, and the GTK 3 peer, a GtkTreeView in fixed height
// mode over a GtkListStore inside a scrolled offscreen window, drawn with
// gtk_widget_draw into a cairo image surface after a one-row scroll step.
// Run under a display (xvfb-run).
#pragma once

#include "tests/ui/framework/FormTestSupport.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

// The application of the widget benchmarks: the real skin library.
class TWidgetBenchApplication : public TApplication
{
    QS_CLASS(TWidgetBenchApplication, TApplication)

    TSkinLibraryClass GetSkinLibraryClass() override
    {
        return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
    }
    UnicodeString GetProductName() override { return u"WidgetBench"; }
};

// Image formats, fonts and one monitor, made once per process.
inline void EnsureWidgetBenchLibraries()
{
    static bool made = [] {
        InitImageFormats();
        CreateFontsLibrary();
        static qs_test::TOneMonitor monitors;
        SetMonitorSource(&monitors);
        return true;
    }();
    (void)made;
}

struct TTreeViewPeer
{
    // Columns of the given titles and width over the store (which the view
    // takes over); css styles the view; headers shown or not.
    TTreeViewPeer(GtkListStore* store, const std::vector<const char*>& titles, int columnWidth, bool headers,
                  const char* css, int width, int height)
        : Store(store), Width(width), Height(height)
    {
        View = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(View), headers);
        for (size_t i = 0; i < titles.size(); ++i) {
            GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
            GtkTreeViewColumn* column =
                gtk_tree_view_column_new_with_attributes(titles[i], renderer, "text", int(i), nullptr);
            gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(column, columnWidth);
            gtk_tree_view_append_column(GTK_TREE_VIEW(View), column);
        }
        gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(View), TRUE);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        Scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(Scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(Scrolled), View);
        Window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(Window), width, height);
        gtk_container_add(GTK_CONTAINER(Window), Scrolled);
        gtk_widget_show_all(Window);
        RunPending(true);
        Adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(View));
        Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        Cairo = cairo_create(Surface);
        gtk_widget_draw(Scrolled, Cairo);
        GdkRectangle cell{};
        GtkTreePath* first = gtk_tree_path_new_first();
        gtk_tree_view_get_background_area(GTK_TREE_VIEW(View), first, nullptr, &cell);
        gtk_tree_path_free(first);
        RowHeight = cell.height > 0 ? cell.height : 1;
    }
    ~TTreeViewPeer()
    {
        cairo_destroy(Cairo);
        cairo_surface_destroy(Surface);
        gtk_widget_destroy(Window);
    }
    TTreeViewPeer(const TTreeViewPeer&) = delete;
    TTreeViewPeer& operator=(const TTreeViewPeer&) = delete;

    // Lets the view lay out after a scroll: the events, then (when asked)
    // the allocation the offscreen window's frame clock would make.
    void RunPending(bool allocate)
    {
        while (gtk_events_pending())
            gtk_main_iteration();
        if (allocate) {
            GtkAllocation allocation{0, 0, Width, Height};
            gtk_widget_size_allocate(Scrolled, &allocation);
        }
    }

    // One row down (back to the top at the end), laid out and drawn.
    void ScrollStep()
    {
        const double max = gtk_adjustment_get_upper(Adjustment) - gtk_adjustment_get_page_size(Adjustment);
        const double value = gtk_adjustment_get_value(Adjustment) + RowHeight;
        gtk_adjustment_set_value(Adjustment, value >= max ? 0 : value);
        RunPending(true);
        gtk_widget_draw(Scrolled, Cairo);
    }

    // A pixel of the last drawing, for the optimiser not to drop it.
    unsigned char FirstPixelByte()
    {
        cairo_surface_flush(Surface);
        return cairo_image_surface_get_data(Surface)[0];
    }

    GtkListStore* Store = nullptr;
    GtkWidget* View = nullptr;
    GtkWidget* Scrolled = nullptr;
    GtkWidget* Window = nullptr;
    GtkAdjustment* Adjustment = nullptr;
    cairo_surface_t* Surface = nullptr;
    cairo_t* Cairo = nullptr;
    int RowHeight = 1;
    int Width = 0;
    int Height = 0;
};
