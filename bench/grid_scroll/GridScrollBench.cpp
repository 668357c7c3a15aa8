// The grid's one-row scroll step beside GTK 3's tree view doing the same
// work. The grid is 1000 x 600 with 100,000 data rows of four 250 px columns
// under one fixed (header) row, in the files view's skin (Arial 13 px, rows
// of 24 px) with a vertical bar; the peer is a GtkTreeView in fixed height
// mode with four text columns and visible headers over a GtkListStore of the
// same texts, in the same font and size.
// "ScrollStep": one row down (wrapping at the end), the ranges updated and
// the grid drawn into an image (ours: the form's back buffer; the peer:
// gtk_widget_draw into a cairo image surface). Both sides also report as
// "heapSetup" the heap their grid and its texts took when they were made.
// Run under a display (xvfb-run): both sides have windows.
#include "CanvoraBenchMain.h"
#include "tests/ui/framework/FormTestSupport.h"
#include "ui/framework/Application.h"
#include "ui/framework/FontsLibrary.h"
#include "ui/framework/Form.h"
#include "ui/framework/Monitors.h"
#include "ui/widgets/Grid.h"
#include "ui/widgets/ScrollBar.h"
#include "ui/widgets/SkinIds.h"
#include "ui/widgets/SkinLibrary.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 4;
constexpr int kColWidth = 250;
constexpr int kWidth = kCols * kColWidth;
constexpr int kHeight = 600;
const char* const kHeaders[kCols] = {"Name", "Size", "Type", "Modified"};

std::string CellText(int col, int row)
{
    switch (col) {
    case 0:
        return "Document number " + std::to_string(row + 1) + ".txt";
    case 1:
        return std::to_string((row * 37) % 9000 + 1) + " KB";
    case 2:
        return row % 3 == 0 ? "Text document" : "Image file";
    default:
        return "2026-12-" + std::to_string(row % 28 + 1) + " 10:" + std::to_string(row % 50 + 10);
    }
}

double HeapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

class TBenchApplication : public TApplication
{
    QS_CLASS(TBenchApplication, TApplication)

    TSkinLibraryClass GetSkinLibraryClass() override
    {
        return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
    }
    UnicodeString GetProductName() override { return u"GridScrollBench"; }
};

void EnsureLibraries()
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

// ---------------------------------------------------------------- ours

// The texts live in the grid, as the list store holds the peer's.
class TBenchGrid : public TGrid
{
    QS_CLASS(TBenchGrid, TGrid)
    using TGrid::TGrid;

    void GetFixedCellText(UnicodeString& text, int32_t col, int32_t) override
    {
        text = Utf8ToStr(kHeaders[col]);
    }
    void GetCellText(UnicodeString& text, int32_t col, int32_t row) override
    {
        text = Texts[size_t(row - FixedRows) * kCols + size_t(col)];
    }

    std::vector<UnicodeString> Texts;
};

struct TOurGrid
{
    TOurGrid()
    {
        EnsureLibraries();
        CreateApplication<TBenchApplication>();
        const double heap = HeapBytes();
        Form = New<TForm>(kDefaultSkinId, nullptr).release();
        Form->SetFormState(fsShadowActVisible);
        Form->WindowMoved(TPoint{0, 0}, TPoint{kWidth, kHeight});
        Form->ApplyDPI(96, false);
        Grid = New<TBenchGrid>(Form, siFolderFilesView).release();
        Grid->Texts.reserve(size_t(kRows) * kCols);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                Grid->Texts.push_back(Utf8ToStr(CellText(c, r)));
        Grid->SetBounds(TRect{0, 0, kWidth, kHeight});
        Grid->FixedRows = 1;
        Grid->RowSelect = true;
        Grid->SetColCount(kCols, kColWidth);
        Grid->SetRowCount(kRows + 1);
        Grid->SetScrollBarClasses(TScrollBarClass(), kDefaultSkinId, TScrollBarClass::Of<TScrollBar>(),
                                  siScrollbar, false);
        Grid->SelectRow(1);
        Form->NeedsFullPaint = true;
        Form->PaintBuffer();
        HeapSetup = HeapBytes() - heap;
    }
    ~TOurGrid()
    {
        Free(Form);
        FinalizeApplication();
    }
    TOurGrid(const TOurGrid&) = delete;
    TOurGrid& operator=(const TOurGrid&) = delete;
    TForm* Form = nullptr;
    TBenchGrid* Grid = nullptr;
    double HeapSetup = 0;
};

void BM_Ours_ScrollStep(benchmark::State& state)
{
    TOurGrid grid;
    TScrollBar* bar = grid.Grid->VScrollBar;
    const int32_t h = grid.Grid->RowHeight;
    if (!bar || bar->Max <= 0) {
        state.SkipWithError("the grid has nothing to scroll");
        return;
    }
    for (auto _ : state) {
        bar->SetPosition(bar->Position + h >= bar->Max ? 0 : bar->Position + h);
        grid.Grid->UpdateScrollRanges();
        grid.Form->PaintBuffer();
    }
    benchmark::DoNotOptimize(grid.Form->GetBuffer()->GetPixel(kWidth / 2, kHeight / 2));
    state.counters["heapSetup"] = grid.HeapSetup;
}

// ---------------------------------------------------------------- GTK

// Lets the view lay out after a scroll: the events, then the allocation the
// offscreen window's frame clock would make.
void RunPending(GtkWidget* widget = nullptr)
{
    while (gtk_events_pending())
        gtk_main_iteration();
    if (widget) {
        GtkAllocation allocation{0, 0, kWidth, kHeight};
        gtk_widget_size_allocate(widget, &allocation);
    }
}

struct TPeerGrid
{
    TPeerGrid()
    {
        gtk_init(nullptr, nullptr);
        const double heap = HeapBytes();
        GtkListStore* store =
            gtk_list_store_new(kCols, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
        for (int r = 0; r < kRows; ++r) {
            GtkTreeIter iter;
            gtk_list_store_insert_with_values(store, &iter, -1, 0, CellText(0, r).c_str(), 1,
                                              CellText(1, r).c_str(), 2, CellText(2, r).c_str(), 3,
                                              CellText(3, r).c_str(), -1);
        }
        View = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        for (int c = 0; c < kCols; ++c) {
            GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
            GtkTreeViewColumn* column =
                gtk_tree_view_column_new_with_attributes(kHeaders[c], renderer, "text", c, nullptr);
            gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(column, kColWidth);
            gtk_tree_view_append_column(GTK_TREE_VIEW(View), column);
        }
        gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(View), TRUE);
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "treeview, treeview header button { font: 13px Arial; }", -1,
                                        nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        Scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(Scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(Scrolled), View);
        Window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(Window), kWidth, kHeight);
        gtk_container_add(GTK_CONTAINER(Window), Scrolled);
        gtk_widget_show_all(Window);
        RunPending(Scrolled);
        Adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(View));
        Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        Cairo = cairo_create(Surface);
        gtk_widget_draw(Scrolled, Cairo);
        GdkRectangle cell{};
        GtkTreePath* first = gtk_tree_path_new_first();
        gtk_tree_view_get_background_area(GTK_TREE_VIEW(View), first, nullptr, &cell);
        gtk_tree_path_free(first);
        RowHeight = cell.height > 0 ? cell.height : 1;
        HeapSetup = HeapBytes() - heap;
    }
    ~TPeerGrid()
    {
        cairo_destroy(Cairo);
        cairo_surface_destroy(Surface);
        gtk_widget_destroy(Window);
    }
    TPeerGrid(const TPeerGrid&) = delete;
    TPeerGrid& operator=(const TPeerGrid&) = delete;
    GtkWidget* View = nullptr;
    GtkWidget* Scrolled = nullptr;
    GtkWidget* Window = nullptr;
    GtkAdjustment* Adjustment = nullptr;
    cairo_surface_t* Surface = nullptr;
    cairo_t* Cairo = nullptr;
    int RowHeight = 1;
    double HeapSetup = 0;
};

void BM_Peer_ScrollStep(benchmark::State& state)
{
    TPeerGrid grid;
    const double max =
        gtk_adjustment_get_upper(grid.Adjustment) - gtk_adjustment_get_page_size(grid.Adjustment);
    for (auto _ : state) {
        const double value = gtk_adjustment_get_value(grid.Adjustment) + grid.RowHeight;
        gtk_adjustment_set_value(grid.Adjustment, value >= max ? 0 : value);
        RunPending(grid.Scrolled);
        gtk_widget_draw(grid.Scrolled, grid.Cairo);
    }
    cairo_surface_flush(grid.Surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(grid.Surface)[0]);
    state.counters["heapSetup"] = grid.HeapSetup;
}

} // namespace

BENCHMARK(BM_Ours_ScrollStep);
BENCHMARK(BM_Peer_ScrollStep);

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "gtk");
}
