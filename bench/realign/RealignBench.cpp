// The realign pass of the anchor layout: a panel with 1,000 anchored
// descendants is resized back and forth, and every resize realigns them.
// Most elements follow the panel by proportional anchors (a grid of
// 10-element groups, each group's members anchored to their group box); the
// rest form a chain in which each element follows the next sibling and the
// last one the panel, the order that makes the pass repeat once per link.
//
// The peer is GTK 3 laying out the same 1,000 widgets: an unparented
// homogeneous GtkGrid of ten columns holding one homogeneous horizontal
// GtkBox per group, nine GtkDrawingArea members in each, and the chain's
// widgets as one more homogeneous box in a row of its own; every resize is
// one gtk_widget_size_allocate of the grid between the same two sizes, the
// size requests cached after the first allocation as GTK keeps them. The
// tree is never realized or mapped (nothing is drawn on either side), but
// gtk_init needs a display: run under xvfb-run, or the peer is skipped and
// its ratio prints "not run".
#include "bench/BenchSupport.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "ui/framework/elements/Anchors.h"

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <string>

namespace {

using qs_test::AddAt;
using qs_test::TTestElement;
using qs_test::TTestRoot;

constexpr int32_t kElements = 1000;
constexpr int32_t kGroupSize = 10;

struct TLayoutTree
{
    TOwned<TTestRoot> Root;
    TTestElement* Panel = nullptr;
};

// kElements anchored elements below the panel, chainLength of them in the
// reverse-order chain.
TLayoutTree BuildTree(int32_t chainLength)
{
    TLayoutTree tree;
    tree.Root = New<TTestRoot>(1, 1);
    tree.Panel = AddAt(tree.Root.get(), {0, 0, 1000, 1000});
    int32_t made = 0;
    // Groups: a box anchored to the panel, its members anchored to the box.
    const int32_t grouped = kElements - chainLength;
    for (int32_t g = 0; made < grouped; ++g) {
        const int32_t col = g % 10, row = g / 10;
        TTestElement* box = AddAt(tree.Panel, {col * 100, row * 100, col * 100 + 90, row * 100 + 90});
        box->AnchorSides(nullptr, col * 0.1f, row * 0.1f, col * 0.1f + 0.09f, row * 0.1f + 0.09f);
        ++made;
        for (int32_t i = 1; i < kGroupSize && made < grouped; ++i, ++made) {
            TTestElement* member =
                AddAt(box, {col * 100 + i * 8, row * 100 + 5, col * 100 + i * 8 + 6, row * 100 + 85});
            member->AnchorSides(nullptr, i * 0.09f, 0.05f, i * 0.09f + 0.06f, 0.95f);
        }
    }
    // The chain: child k follows child k + 1; the last link follows the panel.
    std::vector<TTestElement*> chain;
    for (int32_t i = 0; i < chainLength; ++i)
        chain.push_back(AddAt(tree.Panel, {i, 990, i + 1, 1000}));
    for (int32_t i = 0; i < chainLength; ++i) {
        TVisualElement* source = i + 1 < chainLength ? chain[i + 1] : tree.Panel;
        chain[i]->SetAnchor(source, kAnchorLeft | kAnchorRight | kAnchorTop | kAnchorBottom, 0.0f);
    }
    return tree;
}

void BM_RealignAnchored(benchmark::State& state)
{
    const int32_t chainLength = static_cast<int32_t>(state.range(0));
    TLayoutTree tree = BuildTree(chainLength);
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        tree.Panel->SetBounds({0, 0, wide ? 1600 : 1000, wide ? 1200 : 1000});
        benchmark::DoNotOptimize(tree.Panel->Children.back()->Bounds);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    state.counters["chain"] = static_cast<double>(chainLength);
}

// ---------------------------------------------------------------- GTK

bool gtkReady = false;

// The peer's tree for the same split: one box per group (the box itself and
// its members count as the group's kGroupSize widgets, as on our side), the
// chain's widgets in a box of their own below the groups.
GtkWidget* BuildGtkTree(int32_t chainLength)
{
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
    const int32_t grouped = kElements - chainLength;
    int32_t made = 0;
    for (int32_t g = 0; made < grouped; ++g) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 3);
        gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
        ++made;
        for (int32_t i = 1; i < kGroupSize && made < grouped; ++i, ++made)
            gtk_box_pack_start(GTK_BOX(box), gtk_drawing_area_new(), TRUE, TRUE, 0);
        gtk_grid_attach(GTK_GRID(grid), box, g % 10, g / 10, 1, 1);
    }
    if (chainLength > 0) {
        GtkWidget* chain = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_set_homogeneous(GTK_BOX(chain), TRUE);
        // The chain box stands for the chain's last link.
        for (int32_t i = 1; i < chainLength; ++i)
            gtk_box_pack_start(GTK_BOX(chain), gtk_drawing_area_new(), TRUE, TRUE, 0);
        gtk_grid_attach(GTK_GRID(grid), chain, 0, (grouped + kGroupSize * 10 - 1) / (kGroupSize * 10), 10, 1);
    }
    g_object_ref_sink(grid);
    gtk_widget_show_all(grid);
    return grid;
}

// The number of widgets below `widget`.
int32_t CountDescendants(GtkWidget* widget)
{
    if (!GTK_IS_CONTAINER(widget))
        return 0;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    int32_t count = 0;
    for (GList* c = children; c; c = c->next)
        count += 1 + CountDescendants(GTK_WIDGET(c->data));
    g_list_free(children);
    return count;
}

// The first of a container's children.
GtkWidget* FirstChild(GtkWidget* container)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    GtkWidget* child = GTK_WIDGET(children->data);
    g_list_free(children);
    return child;
}

// Allocates the grid the panel's narrow or wide size; answers the width
// `leaf` got.
int AllocateGrid(GtkWidget* grid, bool wide, GtkWidget* leaf)
{
    GtkAllocation allocation{0, 0, wide ? 1600 : 1000, wide ? 1200 : 1000};
    gtk_widget_size_allocate(grid, &allocation);
    return gtk_widget_get_allocated_width(leaf);
}

void BM_GtkGridAllocate(benchmark::State& state)
{
    if (!gtkReady) {
        state.SkipWithError("no display for GTK: run under xvfb-run");
        return;
    }
    const int32_t chainLength = static_cast<int32_t>(state.range(0));
    GtkWidget* grid = BuildGtkTree(chainLength);
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(grid, &minimum, nullptr);
    // A group member, which must follow the grid's size as ours follow the
    // panel's.
    GtkWidget* leaf = FirstChild(FirstChild(grid));
    const int narrow = AllocateGrid(grid, false, leaf);
    const int wideWidth = AllocateGrid(grid, true, leaf);
    if (CountDescendants(grid) != kElements)
        state.SkipWithError("the GTK tree does not hold the same number of widgets");
    else if (narrow <= 0 || wideWidth <= narrow)
        state.SkipWithError("the GTK tree's members do not follow the grid's size");
    bool wide = true;
    for (auto _ : state) {
        wide = !wide;
        benchmark::DoNotOptimize(AllocateGrid(grid, wide, leaf));
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    state.counters["chain"] = static_cast<double>(chainLength);
    g_object_unref(grid);
}

} // namespace

BENCHMARK(BM_RealignAnchored)->Arg(0)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GtkGridAllocate)->Arg(0)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    for (const char* chain : {"0", "20", "100"})
        AddBenchRatio(std::string("realign 1,000 anchored, chain ") + chain,
                      std::string("BM_RealignAnchored/") + chain, std::string("BM_GtkGridAllocate/") + chain,
                      "GTK 3 GtkGrid size allocation");
    gtkReady = gtk_init_check(nullptr, nullptr);
    return RunBenchmarksWithBaseLibrary(argc, argv);
}
