// The list box's one-row scroll step and its separator search, beside GTK 3's
// tree view doing the same work. The list is 400 x 600 with 100,000 rows of
// Roboto 14 px (the drop-down list skin); the peer is a GtkTreeView in fixed
// height mode over a GtkListStore of the same texts in the same font.
// "ScrollStep": one row down (wrapping at the end), the bar updated and the
// list drawn into an image (ours: the form's back buffer; the peer:
// gtk_widget_draw into a cairo image surface). "SeparatorSearch": a point in
// the middle of a run of 12 separator rows finds the nearest selectable row
// pixel by pixel (ours: SelectAtPoint; the peer: gtk_tree_view_get_path_at_pos
// per pixel and the selection of the row found).
// Run under a display (xvfb-run): both sides have windows.
#include "CanvoraBenchMain.h"
#include "TreeViewPeer.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/controls/ListBox.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/skins/SkinIds.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>

namespace {

constexpr int kRows = 100000;
constexpr int kWidth = 400;
constexpr int kHeight = 600;
// The separator run of the search: rows kRunFirst .. kRunFirst + kRunLength - 1.
constexpr int kRunFirst = 100;
constexpr int kRunLength = 12;

bool IsSeparatorRow(int i)
{
    return i >= kRunFirst && i < kRunFirst + kRunLength;
}

std::string RowText(int i)
{
    return IsSeparatorRow(i) ? std::string() : "Item number " + std::to_string(i + 1);
}

// ---------------------------------------------------------------- ours

struct TOurList
{
    TOurList()
    {
        EnsureWidgetBenchLibraries();
        CreateApplication<TWidgetBenchApplication>();
        Form = New<TForm>(kDefaultSkinId, nullptr).release();
        Form->SetFormState(fsShadowActVisible);
        Form->WindowMoved(TPoint{0, 0}, TPoint{kWidth, kHeight});
        Form->ApplyDPI(96, false);
        Box = New<TListBox>(Form, siComboBoxListBox).release();
        for (int i = 0; i < kRows; ++i)
            Box->Items->Add(Utf8ToStr(RowText(i)));
        Box->SetBounds(TRect{0, 0, kWidth, kHeight});
        Box->UpdateScrollBar();
        Box->SetItemIndex(0);
        Form->NeedsFullPaint = true;
        Form->PaintBuffer();
    }
    ~TOurList()
    {
        Free(Form);
        FinalizeApplication();
    }
    TOurList(const TOurList&) = delete;
    TOurList& operator=(const TOurList&) = delete;
    TForm* Form = nullptr;
    TListBox* Box = nullptr;
};

void BM_Ours_ScrollStep(benchmark::State& state)
{
    TOurList list;
    TScrollBar* bar = list.Box->ScrollBar;
    const int32_t h = list.Box->GetItemHeight();
    for (auto _ : state) {
        bar->SetPosition(bar->Position + h >= bar->Max ? 0 : bar->Position + h);
        list.Box->UpdateScrollBar();
        list.Form->PaintBuffer();
    }
    benchmark::DoNotOptimize(list.Form->GetBuffer()->GetPixel(kWidth / 2, kHeight / 2));
}

void BM_Ours_SeparatorSearch(benchmark::State& state)
{
    TOurList list;
    const int32_t h = list.Box->GetItemHeight();
    list.Box->SetItemIndex(kRunFirst - 1, true);
    const TRect rows = list.Box->GetItemsRect(false);
    // Just below the middle of the run: the row after it is nearer.
    const TPoint point{kWidth / 2, rows.Top + h * (kRunLength / 2 + 1) + h / 2 + 1};
    for (auto _ : state) {
        list.Box->ItemIndex = kRunFirst - 1;
        list.Box->SelectAtPoint(point);
        benchmark::DoNotOptimize(list.Box->ItemIndex);
    }
    if (list.Box->ItemIndex != kRunFirst + kRunLength)
        state.SkipWithError("the search found another row");
}

// ---------------------------------------------------------------- GTK

// The peer's list: one column of the same texts, no headers.
GtkListStore* MakePeerStore()
{
    gtk_init(nullptr, nullptr);
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (int i = 0; i < kRows; ++i) {
        GtkTreeIter iter;
        gtk_list_store_insert_with_values(store, &iter, -1, 0, RowText(i).c_str(), -1);
    }
    return store;
}

struct TPeerList : TTreeViewPeer
{
    TPeerList()
        : TTreeViewPeer(MakePeerStore(), {"Text"}, kWidth, false, "treeview { font: 14px Roboto; }", kWidth,
                        kHeight)
    {
    }
};

void BM_Peer_ScrollStep(benchmark::State& state)
{
    TPeerList list;
    for (auto _ : state)
        list.ScrollStep();
    benchmark::DoNotOptimize(list.FirstPixelByte());
}

// The row at a y of the view's bin window, -1 for none.
int PeerRowAt(GtkTreeView* view, int y)
{
    GtkTreePath* path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(view, kWidth / 2, y, &path, nullptr, nullptr, nullptr))
        return -1;
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

bool PeerSelectable(GtkListStore* store, int row)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, row))
        return false;
    gchar* text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 0, &text, -1);
    const bool selectable = text && text[0] != '\0';
    g_free(text);
    return selectable;
}

void BM_Peer_SeparatorSearch(benchmark::State& state)
{
    TPeerList list;
    GtkTreeView* view = GTK_TREE_VIEW(list.View);
    const int h = list.RowHeight;
    gtk_adjustment_set_value(list.Adjustment, double(h) * (kRunFirst - 1));
    list.RunPending(true);
    const int y = h * (kRunLength / 2 + 1) + h / 2 + 1;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    int found = -1;
    for (auto _ : state) {
        found = -1;
        for (int i = 1; i <= kListBoxSeparatorSearch && found < 0; ++i)
            for (const int dy : {-i, i}) {
                const int row = PeerRowAt(view, y + dy);
                if (row >= 0 && PeerSelectable(list.Store, row)) {
                    found = row;
                    break;
                }
            }
        GtkTreePath* path = gtk_tree_path_new_from_indices(found, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
    if (found != kRunFirst + kRunLength)
        state.SkipWithError(("the search found row " + std::to_string(found)).c_str());
}

} // namespace

BENCHMARK(BM_Ours_ScrollStep);
BENCHMARK(BM_Peer_ScrollStep);
BENCHMARK(BM_Ours_SeparatorSearch);
BENCHMARK(BM_Peer_SeparatorSearch);

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "gtk");
}
