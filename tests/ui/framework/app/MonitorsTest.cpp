// Placement arithmetic against a fixed pair of monitors.
#include "ui/framework/app/Monitors.h"

#include "ui/framework/app/DesktopServices.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

// Two 1000x800 monitors side by side; each work area loses a 40 px panel at
// the top.
class TFixedMonitors : public TMonitorSource
{
public:
    std::vector<TMonitorInfo> GetMonitors() override { return Monitors; }
    std::vector<TMonitorInfo> Monitors{{{0, 0, 1000, 800}, {0, 40, 1000, 800}},
                                       {{1000, 0, 2000, 800}, {1000, 40, 2000, 800}}};
};

class MonitorsTest : public ::testing::Test
{
protected:
    void SetUp() override { previous_ = SetMonitorSource(&monitors_); }
    void TearDown() override { SetMonitorSource(previous_ == &monitors_ ? nullptr : previous_); }
    TFixedMonitors monitors_;

private:
    TMonitorSource* previous_ = nullptr;
};

TEST_F(MonitorsTest, MonitorAreaPicksTheMonitorHoldingThePoint)
{
    struct TCase
    {
        TPoint Point;
        int32_t Kind, Mode;
        TRect Expected;
    };
    const TCase cases[] = {
        {{1500, 300}, 0, 0, {1000, 0, 2000, 800}},  // on the second
        {{1500, 300}, 1, 0, {1000, 40, 2000, 800}}, // its work area
        {{5000, 300}, 0, 0, {0, 0, 1000, 800}},     // outside both: the first
        {{-10, -10}, 1, 0, {0, 40, 1000, 800}},
        {{5000, 300}, 1, 1, {0, 40, 1000, 800}}, // the source's own pick
        {{1500, 300}, 1, 2, {0, 0, 2000, 800}},  // the union, whatever the kind
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetMonitorArea(c.Point, c.Kind, c.Mode), c.Expected)
            << c.Point.X << "," << c.Point.Y << " kind " << c.Kind << " mode " << c.Mode;
    EXPECT_EQ(GetRectMonitorArea({1900, 10, 2100, 100}, 0, 0), (TRect{1000, 0, 2000, 800}));
    EXPECT_EQ(GetRectMonitorArea({3000, 10, 3100, 100}, 1, 0), (TRect{0, 40, 1000, 800}));
}

// A window's monitor: by its position and size, or the display's pick for
// its GDK window, which an unrealized window does not have.
TEST_F(MonitorsTest, WindowMonitorAreaFollowsTheWindowRect)
{
    ASSERT_TRUE(InitGdkBackend());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    struct TCase
    {
        TPoint Position;
        int32_t Kind, Mode;
        TRect Expected;
    };
    const TCase cases[] = {
        {{100, 100}, 0, 0, {0, 0, 1000, 800}},
        {{950, 100}, 1, 0, {0, 40, 1000, 800}},     // reaches into both: the first
        {{1500, 100}, 1, 0, {1000, 40, 2000, 800}}, // on the second
        {{5000, 100}, 0, 0, {0, 0, 1000, 800}},     // on neither: the first
        {{1500, 100}, 0, 2, {0, 0, 2000, 800}},
        {{1500, 100}, 0, 1, {}},
    };
    for (const TCase& c : cases) {
        gtk_window_move(GTK_WINDOW(window), c.Position.X, c.Position.Y);
        EXPECT_EQ(GetWindowMonitorArea(GTK_WINDOW(window), c.Kind, c.Mode), c.Expected)
            << c.Position.X << " kind " << c.Kind << " mode " << c.Mode;
    }
    gtk_widget_destroy(window);
    EXPECT_EQ(GetWindowMonitorArea(nullptr, 0, 0), TRect{});
}

TEST_F(MonitorsTest, NoMonitorsGiveEmptyRects)
{
    monitors_.Monitors.clear();
    EXPECT_EQ(GetMonitorArea({1, 1}, 0, 0), TRect{});
    EXPECT_EQ(GetAllMonitorsRect(), TRect{});
    TPoint position{10, 20}, size{300, 200};
    PlaceDefault(position, size, 1);
    EXPECT_EQ(position, (TPoint{0, 0}));
    EXPECT_EQ(size, (TPoint{0, 0}));
}

TEST_F(MonitorsTest, FitAndPlaceKeepTheRectInTheWorkArea)
{
    struct TCase
    {
        bool Fit; // FitRectInWorkArea, else PlaceDefault
        TPoint Position, Size;
        TPoint ExpectedPosition, ExpectedSize;
    };
    const TCase cases[] = {
        // Larger than the work area: shrinks to it, at its top-left corner.
        {true, {-100, -100}, {3000, 3000}, {0, 40}, {1000, 760}},
        // Its centre lies outside both monitors, so the first one takes it.
        {false, {1100, 100}, {3000, 3000}, {0, 40}, {1000, 760}},
        {false, {1100, 100}, {800, 600}, {1100, 100}, {800, 600}},
        // 100 px past the right edge of the second monitor: moves left by 100.
        {false, {1800, 100}, {300, 200}, {1700, 100}, {300, 200}},
        {true, {1800, 100}, {300, 200}, {1700, 100}, {300, 200}},
        // Above the panel: pulled down under it.
        {true, {100, 0}, {300, 200}, {100, 40}, {300, 200}},
        {false, {100, 0}, {300, 200}, {100, 40}, {300, 200}},
        // Already inside: unchanged.
        {true, {1100, 100}, {300, 200}, {1100, 100}, {300, 200}},
        {false, {100, 500}, {300, 200}, {100, 500}, {300, 200}},
        // Touching the bottom edge exactly counts as past it for a fit.
        {true, {100, 600}, {300, 200}, {100, 600}, {300, 200}},
    };
    for (const TCase& c : cases) {
        TPoint position = c.Position, size = c.Size;
        if (c.Fit)
            FitRectInWorkArea(position, size, 1);
        else
            PlaceDefault(position, size, 1);
        EXPECT_EQ(position, c.ExpectedPosition)
            << (c.Fit ? "fit " : "place ") << c.Position.X << "," << c.Position.Y;
        EXPECT_EQ(size, c.ExpectedSize) << (c.Fit ? "fit " : "place ") << c.Position.X << "," << c.Position.Y;
    }
}

TEST(MonitorsCentreTest, HalvesTruncateTowardZero)
{
    EXPECT_EQ(RectCentre({10, 10}, {5, -5}), (TPoint{12, 8}));
}

} // namespace
