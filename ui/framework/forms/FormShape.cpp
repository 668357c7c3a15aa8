/*
 * Turns the alpha channel of a form's back buffer into a window shape and keeps that shape in step
 * with the screen's compositing state. A full paint and the screen's signal both end in Update,
 * which decides whether a shape is needed, builds the region and hands it to SetRegion. SetRegion
 * owns the region and calls GTK only for a change. Attach must come before any update has an
 * effect, and Detach ends the connection.
 */
#include "ui/framework/forms/FormShape.h"

#include "ui/framework/app/CallbackGuard.h"
#include "ui/gfx/images/Images.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using TRunRow = std::vector<cairo_rectangle_int_t>;

// Compares only the horizontal extent: y differs between rows, and the open rectangles may already
// be several pixels high.
bool SameRuns(const TRunRow& a, const TRunRow& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const cairo_rectangle_int_t& x, const cairo_rectangle_int_t& y) {
                          return x.x == y.x && x.width == y.width;
                      });
}

// A pixel's alpha is its top byte, so alpha >= threshold holds exactly when
// the pixel, read as a number, is at least threshold << 24.
constexpr TBGRAColor InsideLimit(uint8_t threshold)
{
    // For a threshold of 128 the limit is 0x80000000; the colour bytes below the alpha cannot
    // affect the comparison.
    return TBGRAColor{threshold} << 24;
}

// The runs of inside pixels of one row, each one pixel high.
void ReadRuns(const TBGRAColor* row, int32_t width, int32_t y, TBGRAColor limit, TRunRow& runs)
{
    runs.clear();
    int32_t x = 0;
    while (x < width) {
        while (x < width && row[x] < limit)
            ++x;
        if (x == width)
            break;
        const int32_t start = x;
        while (x < width && row[x] >= limit)
            ++x;
        runs.push_back(cairo_rectangle_int_t{start, y, x - start, 1});
    }
}

} // namespace

// Tests the first and last rows whole, then only the two end pixels of each row between, and stops
// at the first pixel below the limit.
bool OuterRingOpaque(const TImage* image, uint8_t threshold)
{
    const int32_t width = image->Width();
    const int32_t height = image->Height();
    if (width <= 0 || height <= 0 || !image->GetPixels())
        return true;
    const TBGRAColor limit = InsideLimit(threshold);
    const auto opaque = [limit](TBGRAColor pixel) { return pixel >= limit; };
    const TBGRAColor* top = image->RowAddress(0);
    const TBGRAColor* bottom = image->RowAddress(height - 1);
    if (!std::all_of(top, top + width, opaque) || !std::all_of(bottom, bottom + width, opaque))
        return false;
    for (int32_t y = 1; y < height - 1; ++y) {
        const TBGRAColor* row = image->RowAddress(y);
        if (!opaque(row[0]) || !opaque(row[width - 1]))
            return false;
    }
    return true;
}

// If rows 0 and 1 both have a run from 2 to 5 and row 2 has one from 0 to 5, the result is one
// rectangle two pixels high and another one pixel high below it.
cairo_region_t* BuildAlphaRegion(const TImage* image, uint8_t threshold)
{
    const int32_t width = image->Width();
    const int32_t height = image->Height();
    if (width <= 0 || height <= 0 || !image->GetPixels())
        return cairo_region_create();
    const TBGRAColor limit = InsideLimit(threshold);
    // Rows with the same runs as the rows above grow the open rectangles
    // downwards; a row with other runs closes them.
    TRunRow done;
    TRunRow open;
    TRunRow row;
    for (int32_t y = 0; y < height; ++y) {
        ReadRuns(image->RowAddress(y), width, y, limit, row);
        if (y > 0 && SameRuns(row, open)) {
            for (cairo_rectangle_int_t& rect : open)
                ++rect.height;
            continue;
        }
        // A row without inside pixels also lands here and leaves open empty, so equal runs further
        // down start new rectangles instead of bridging the gap.
        done.insert(done.end(), open.begin(), open.end());
        // The old rectangles left in row by the swap are already copied to done, and ReadRuns
        // clears them on the next pass.
        open.swap(row);
    }
    // No later row closes the rectangles that reach the bottom edge, so they are added here.
    done.insert(done.end(), open.begin(), open.end());
    return cairo_region_create_rectangles(done.data(), static_cast<int>(done.size()));
}

TFormWindowShape::~TFormWindowShape()
{
    Detach();
}

// Detaching first drops the earlier signal connection and region, so attaching again leaves one
// handler. The handler receives this as its data, so the object must stay at its address while
// attached.
void TFormWindowShape::Attach(GtkWidget* window, TBufferSource buffer)
{
    Detach();
    window_ = window;
    buffer_ = std::move(buffer);
    screen_ = gtk_widget_get_screen(window);
    handler_ = g_signal_connect(screen_, "composited-changed", G_CALLBACK(CompositedChanged), this);
}

// Can be called repeatedly: GLib handler ids are never 0, so 0 marks no connection. The disconnect
// needs screen_ and therefore precedes the clearing. Only the region held here is destroyed; the
// window is not touched.
void TFormWindowShape::Detach()
{
    if (handler_ != 0)
        g_signal_handler_disconnect(screen_, handler_);
    handler_ = 0;
    screen_ = nullptr;
    window_ = nullptr;
    buffer_ = nullptr;
    if (region_)
        cairo_region_destroy(region_);
    region_ = nullptr;
}

void TFormWindowShape::BufferPainted()
{
    Update();
}

void TFormWindowShape::CompositedChanged(GdkScreen*, void* data)
{
    GuardCallback([data] { static_cast<TFormWindowShape*>(data)->Update(); });
}

void TFormWindowShape::Update()
{
    if (!window_)
        return;
    const TImage* buffer = buffer_ ? buffer_() : nullptr;
    // The pixel scan comes last, so a missing buffer or a composited screen costs no pass over the
    // image.
    if (!buffer || gdk_screen_is_composited(screen_) || OuterRingOpaque(buffer, kShapeAlphaThreshold)) {
        SetRegion(nullptr);
        return;
    }
    cairo_region_t* region = BuildAlphaRegion(buffer, kShapeAlphaThreshold);
    if (cairo_region_is_empty(region)) {
        cairo_region_destroy(region);
        region = nullptr;
    }
    SetRegion(region);
}

// Takes ownership of region: it is either kept in region_ or destroyed here as a duplicate of the
// current one. Null removes the shape, and does nothing if none is set.
void TFormWindowShape::SetRegion(cairo_region_t* region)
{
    if (region == nullptr && region_ == nullptr)
        return;
    if (region != nullptr && region_ != nullptr && cairo_region_equal(region, region_)) {
        cairo_region_destroy(region);
        return;
    }
    // GTK keeps copies and sets them again should the window be realized
    // anew; nil removes the shapes.
    gtk_widget_shape_combine_region(window_, region);
    gtk_widget_input_shape_combine_region(window_, region);
    if (region_)
        cairo_region_destroy(region_);
    region_ = region;
}
