// The realign pass of the anchor layout: a panel with 1,000 anchored
// descendants is resized back and forth, and every resize realigns them.
// Most elements follow the panel by proportional anchors (a grid of
// 10-element groups, each group's members anchored to their group box); the
// rest form a chain in which each element follows the next sibling and the
// last one the panel, the order that makes the pass repeat once per link.
// There is no natural peer library; the figures are tracked as they are.
#include "bench/BenchSupport.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "ui/framework/elements/Anchors.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_RealignAnchored)->Arg(0)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksWithBaseLibrary(argc, argv);
}
