// One motion event through a form of 2,000 elements: 40 panels of 49 leaves
// in a grid. Each event goes through the form's GTK motion handler: the hit
// code, the hit test down the tree, the hover change and the element's move.
// The pointer alternates between two leaves far apart, so the hover changes
// on every event; "Still" keeps it on one leaf. No library does this job
// beside ours, so the figures stand alone.
// Run under a display (xvfb-run): the form has a window.
#include "tests/ui/framework/FormTestSupport.h"
#include "ui/framework/forms/Form.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int32_t kPanels = 40; // 8 x 5 panels of 160 x 160
constexpr int32_t kLeavesPerSide = 7;
constexpr int32_t kPanelSize = 160;
constexpr int32_t kLeafSize = 20;

class TBenchSkin : public TSkin
{
    QS_CLASS(TBenchSkin, TSkin)
    using TSkin::TSkin;
};

class TBenchElement : public TVisualElement
{
    QS_CLASS(TBenchElement, TVisualElement)
    using TVisualElement::TVisualElement;
    TSkinClass GetSkinClass() override { return TSkinClass::Of<TBenchSkin>(); }
    void MouseMove(const TPoint&, TMouseButton) override { ++Moves; }
    void HoverChanged() override { ++HoverChanges; }
    int64_t Moves = 0;
    int64_t HoverChanges = 0;
};

// The whole form is client area: the skin's hit map is not measured here.
class TBenchForm : public TForm
{
    QS_CLASS(TBenchForm, TForm)
    using TForm::TForm;
    int32_t GetHitCode(const TPoint&) override { return 1; }
};

struct TDispatchForm
{
    TDispatchForm()
    {
        Form = New<TBenchForm>(TSkinId{}, nullptr);
        const TPoint size{kPanelSize * 8, kPanelSize * 5};
        Form->SetWindowPlacement(nullptr, &size);
        Form->WindowMoved(TPoint{0, 0}, size);
        for (int32_t p = 0; p < kPanels; ++p) {
            auto* panel = New<TBenchElement>(Form.get()).release();
            const int32_t left = (p % 8) * kPanelSize, top = (p / 8) * kPanelSize;
            panel->SetBounds(TRect{left, top, left + kPanelSize, top + kPanelSize});
            for (int32_t i = 0; i < kLeavesPerSide * kLeavesPerSide; ++i) {
                auto* leaf = New<TBenchElement>(panel).release();
                const int32_t x = left + 5 + (i % kLeavesPerSide) * (kLeafSize + 2);
                const int32_t y = top + 5 + (i / kLeavesPerSide) * (kLeafSize + 2);
                leaf->SetBounds(TRect{x, y, x + kLeafSize, y + kLeafSize});
                ++Elements;
            }
            ++Elements;
        }
        // Dispatched without mapping the window: only a showing form takes input.
        Form->FormState = fsVisible;
        Form->Visible = true;
    }
    TOwned<TBenchForm> Form;
    int32_t Elements = 0;
};

struct TEventFree
{
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};

void Move(benchmark::State& state, bool alternate)
{
    TDispatchForm f;
    // The first leaf of the first panel and the last leaf of the last one:
    // the last is found first (topmost), the first after every other panel.
    const TPoint points[2] = {{10, 10}, {kPanelSize * 8 - 20, kPanelSize * 5 - 20}};
    std::unique_ptr<GdkEvent, TEventFree> event(gdk_event_new(GDK_MOTION_NOTIFY));
    size_t i = 0;
    for (auto _ : state) {
        const TPoint& p = points[alternate ? (i++ & 1) : 0];
        event->motion.send_event = 0;
        event->motion.x_root = p.X;
        event->motion.y_root = p.Y;
        f.Form->HandleMotion(&event->motion);
    }
    state.counters["elements"] = f.Elements;
    if (!f.Form->HoveredElement)
        state.SkipWithError("no element was hovered");
}

void BM_Dispatch_Alternating(benchmark::State& state)
{
    Move(state, true);
}

void BM_Dispatch_Still(benchmark::State& state)
{
    Move(state, false);
}

BENCHMARK(BM_Dispatch_Alternating);
BENCHMARK(BM_Dispatch_Still);

} // namespace

int main(int argc, char** argv)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
