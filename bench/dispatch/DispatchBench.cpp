// One motion event through a form of 2,000 elements: 40 panels of 49 leaves
// in a grid. Each event goes through the form's GTK motion handler: the hit
// code, the hit test down the tree, the hover change and the element's move.
// The pointer alternates between two leaves far apart, so the hover changes
// on every event; "Still" keeps it on one leaf.
// The peer is GTK 3 on the same geometry: a shown GtkWindow holding 40
// GtkEventBox panels of 49 GtkEventBox leaves (each an input-only GdkWindow).
// GTK 3 has no widget hit test of its own for this: GDK finds the window
// under the pointer among its client-side child windows and makes the leave
// and enter events, which gtk_main_do_event hands to the widgets. So each
// peer event is a core X motion event on the toplevel, put back on Xlib's
// queue (no round trip to the server), read and turned into GDK events (the
// hit test down the window tree, the crossings) and dispatched: the leaf left
// drops GTK_STATE_FLAG_PRELIGHT, the leaf entered takes it (as GtkButton
// does) and takes the motion. Neither side draws or restyles in the loop.
// The ratios are ours / GTK's CPU time per event.
// Run under a display (xvfb-run): both sides have windows.
#include "BenchRatio.h"
#include "tests/ui/framework/FormTestSupport.h"
#include "ui/framework/forms/Form.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
// After the framework's headers: Xlib defines None, Bool, Status...
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstring>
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

// The GTK 3 peer: the same grid of widgets in a shown window, built once.
class TGtkPeer
{
public:
    TGtkPeer()
    {
        Toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(Toplevel), kPanelSize * 8, kPanelSize * 5);
        GtkWidget* grid = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(Toplevel), grid);
        for (int32_t p = 0; p < kPanels; ++p) {
            GtkWidget* panel = NewBox(kPanelSize);
            GtkWidget* leaves = gtk_fixed_new();
            gtk_container_add(GTK_CONTAINER(panel), leaves);
            gtk_fixed_put(GTK_FIXED(grid), panel, (p % 8) * kPanelSize, (p / 8) * kPanelSize);
            for (int32_t i = 0; i < kLeavesPerSide * kLeavesPerSide; ++i) {
                GtkWidget* leaf = NewBox(kLeafSize);
                gtk_widget_add_events(leaf, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                                GDK_POINTER_MOTION_MASK);
                g_signal_connect(leaf, "enter-notify-event", G_CALLBACK(Enter), this);
                g_signal_connect(leaf, "leave-notify-event", G_CALLBACK(Leave), this);
                g_signal_connect(leaf, "motion-notify-event", G_CALLBACK(Motion), this);
                gtk_fixed_put(GTK_FIXED(leaves), leaf, 5 + (i % kLeavesPerSide) * (kLeafSize + 2),
                              5 + (i / kLeavesPerSide) * (kLeafSize + 2));
                FirstLeaf = FirstLeaf ? FirstLeaf : leaf;
                ++Widgets;
            }
            ++Widgets;
        }
        gtk_widget_show_all(Toplevel);
        GdkWindow* window = gtk_widget_get_window(Toplevel);
        while (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN)
            gtk_main_iteration_do(TRUE);
        Gdk = gdk_window_get_display(window);
        XDisplay = gdk_x11_display_get_xdisplay(Gdk);
        XWindow = gdk_x11_window_get_xid(window);
        gdk_window_get_origin(window, &OriginX, &OriginY);
        Clock = gdk_window_get_frame_clock(window);
        FlushEvents = g_signal_lookup("flush-events", GDK_TYPE_FRAME_CLOCK);
        ResumeEvents = g_signal_lookup("resume-events", GDK_TYPE_FRAME_CLOCK);
        gdk_display_sync(Gdk);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    ~TGtkPeer() { gtk_widget_destroy(Toplevel); }

    // One pointer motion to `p` (window coordinates), dispatched with the
    // crossing events GDK makes for it.
    void Move(const TPoint& p)
    {
        XEvent x;
        std::memset(&x, 0, sizeof x);
        x.xmotion.type = MotionNotify;
        x.xmotion.display = XDisplay;
        x.xmotion.window = XWindow;
        x.xmotion.root = DefaultRootWindow(XDisplay);
        x.xmotion.time = ++Time;
        x.xmotion.x = p.X;
        x.xmotion.y = p.Y;
        x.xmotion.x_root = OriginX + p.X;
        x.xmotion.y_root = OriginY + p.Y;
        x.xmotion.same_screen = True;
        XPutBackEvent(XDisplay, &x);
        // GDK reads it: the hit test, the crossings queued, the motion held
        // for the next frame (motion compression). When nothing else is
        // ready, what the frame clock does at a frame's start: the held
        // motion released, the queue paused (nothing more read) meanwhile.
        for (;;) {
            GdkEvent* event = gdk_display_get_event(Gdk);
            if (!event) {
                g_signal_emit(Clock, FlushEvents, 0);
                event = gdk_display_get_event(Gdk);
                g_signal_emit(Clock, ResumeEvents, 0);
                if (!event)
                    return;
            }
            const bool last = event->type == GDK_MOTION_NOTIFY && event->motion.time == x.xmotion.time;
            gtk_main_do_event(event);
            gdk_event_free(event);
            if (last)
                return;
        }
    }

    GtkWidget* Hovered = nullptr;
    GtkWidget* FirstLeaf = nullptr;
    int64_t Moves = 0;
    int32_t Widgets = 0;

private:
    static GtkWidget* NewBox(int32_t size)
    {
        GtkWidget* box = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
        gtk_widget_set_size_request(box, size, size);
        return box;
    }

    static gboolean Enter(GtkWidget* leaf, GdkEventCrossing*, gpointer data)
    {
        gtk_widget_set_state_flags(leaf, GTK_STATE_FLAG_PRELIGHT, FALSE);
        static_cast<TGtkPeer*>(data)->Hovered = leaf;
        return FALSE;
    }

    static gboolean Leave(GtkWidget* leaf, GdkEventCrossing*, gpointer data)
    {
        gtk_widget_unset_state_flags(leaf, GTK_STATE_FLAG_PRELIGHT);
        auto* peer = static_cast<TGtkPeer*>(data);
        if (peer->Hovered == leaf)
            peer->Hovered = nullptr;
        return FALSE;
    }

    static gboolean Motion(GtkWidget*, GdkEventMotion*, gpointer data)
    {
        ++static_cast<TGtkPeer*>(data)->Moves;
        return FALSE;
    }

    GtkWidget* Toplevel = nullptr;
    GdkDisplay* Gdk = nullptr;
    ::Display* XDisplay = nullptr;
    ::Window XWindow = 0;
    gint OriginX = 0;
    gint OriginY = 0;
    guint32 Time = 0;
    GdkFrameClock* Clock = nullptr;
    guint FlushEvents = 0;
    guint ResumeEvents = 0;
};

TGtkPeer& GtkPeer()
{
    static TGtkPeer peer;
    return peer;
}

void PeerMove(benchmark::State& state, bool alternate)
{
    // No main loop runs after the peer is built: its frame clock would end
    // frames the peer's events began.
    TGtkPeer& peer = GtkPeer();
    const TPoint points[2] = {{10, 10}, {kPanelSize * 8 - 20, kPanelSize * 5 - 20}};
    const int64_t moves = peer.Moves;
    size_t i = 0;
    for (auto _ : state)
        peer.Move(points[alternate ? (i++ & 1) : 0]);
    state.counters["elements"] = peer.Widgets;
    if (peer.Moves - moves < int64_t(state.iterations()))
        state.SkipWithError("a motion did not reach its leaf");
    else if (!peer.Hovered || !(gtk_widget_get_state_flags(peer.Hovered) & GTK_STATE_FLAG_PRELIGHT))
        state.SkipWithError("no widget was hovered");
    else if (!alternate && peer.Hovered != peer.FirstLeaf)
        state.SkipWithError("the pointer left the first leaf");
}

void BM_GtkPeer_Alternating(benchmark::State& state)
{
    PeerMove(state, true);
}

void BM_GtkPeer_Still(benchmark::State& state)
{
    PeerMove(state, false);
}

BENCHMARK(BM_Dispatch_Alternating);
BENCHMARK(BM_Dispatch_Still);
BENCHMARK(BM_GtkPeer_Alternating);
BENCHMARK(BM_GtkPeer_Still);

} // namespace

int main(int argc, char** argv)
{
    // The peer's events are core X events, put back on Xlib's queue: GDK
    // reads them only with its core device manager (GTK's documented switch).
    g_setenv("GDK_CORE_DEVICE_EVENTS", "1", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    AddBenchRatio("motion, hover alternating", "BM_Dispatch_Alternating", "BM_GtkPeer_Alternating",
                  "GTK 3 event boxes");
    AddBenchRatio("motion, hover still", "BM_Dispatch_Still", "BM_GtkPeer_Still", "GTK 3 event boxes");
    if (!InitializeBenchmarksWithRatios(argc, argv))
        return 1;
    RunBenchmarksPrintingRatios();
    return 0;
}
