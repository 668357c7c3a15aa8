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
#include "BenchHeldBytes.h"
#include "CanvoraBenchMain.h"
#include "TreeViewPeer.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/controls/Grid.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/skins/SkinIds.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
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

// ---------------------------------------------------------------- ours

// The grid asks its owner for the texts; here the owner is the grid's
// subclass, which keeps them as the list store keeps the peer's.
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
        const size_t i = size_t(row - FixedRows) * kCols + size_t(col);
        text = Utf8ToStr(std::string_view(Pool).substr(Offsets[i], Offsets[i + 1] - Offsets[i]));
    }

    // The texts in UTF-8 one after another, as the list store keeps them;
    // cell i runs from Offsets[i] to Offsets[i + 1].
    std::string Pool;
    std::vector<uint32_t> Offsets;
};

struct TOurGrid
{
    TOurGrid()
    {
        EnsureWidgetBenchLibraries();
        CreateApplication<TWidgetBenchApplication>();
        const double heap = double(MallocHeldBytes());
        Form = New<TForm>(kDefaultSkinId, nullptr).release();
        Form->SetFormState(fsShadowActVisible);
        Form->WindowMoved(TPoint{0, 0}, TPoint{kWidth, kHeight});
        Form->ApplyDPI(96, false);
        Grid = New<TBenchGrid>(Form, siFolderFilesView).release();
        Grid->Offsets.reserve(size_t(kRows) * kCols + 1);
        Grid->Offsets.push_back(0);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                Grid->Pool += CellText(c, r);
                Grid->Offsets.push_back(uint32_t(Grid->Pool.size()));
            }
        Grid->Pool.shrink_to_fit();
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
        HeapSetup = double(MallocHeldBytes()) - heap;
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

// The peer's list: four columns of the same texts under their headers.
GtkListStore* MakePeerStore()
{
    gtk_init(nullptr, nullptr);
    GtkListStore* store =
        gtk_list_store_new(kCols, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    for (int r = 0; r < kRows; ++r) {
        GtkTreeIter iter;
        gtk_list_store_insert_with_values(store, &iter, -1, 0, CellText(0, r).c_str(), 1,
                                          CellText(1, r).c_str(), 2, CellText(2, r).c_str(), 3,
                                          CellText(3, r).c_str(), -1);
    }
    return store;
}

void BM_Peer_ScrollStep(benchmark::State& state)
{
    gtk_init(nullptr, nullptr);
    const double heap = double(MallocHeldBytes());
    TTreeViewPeer grid(MakePeerStore(), {kHeaders, kHeaders + kCols}, kColWidth, true,
                       "treeview, treeview header button { font: 13px Arial; }", kWidth, kHeight);
    const double heapSetup = double(MallocHeldBytes()) - heap;
    for (auto _ : state)
        grid.ScrollStep();
    benchmark::DoNotOptimize(grid.FirstPixelByte());
    state.counters["heapSetup"] = heapSetup;
}

} // namespace

BENCHMARK(BM_Ours_ScrollStep);
BENCHMARK(BM_Peer_ScrollStep);

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "gtk");
}
