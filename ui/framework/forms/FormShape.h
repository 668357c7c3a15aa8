// The window shape of a form on a screen without a compositing manager.
//
// A form's window has the screen's RGBA visual; its transparent pixels show
// what lies below only while a compositing manager runs. Without one they
// show black, so while the screen is not composited the window gets an
// input and bounding shape made from the back buffer's alpha: a pixel with
// alpha at or above kShapeAlphaThreshold is inside, any other outside (no
// soft edges: X shapes are one bit deep). A buffer whose outer ring has no
// pixel below the threshold (a maximized window, a square skin) needs no
// shape and gets none; nor does a buffer with no pixel inside at all (not
// painted yet, or a form that draws nothing), which would leave a window
// that can be neither seen nor clicked. When the screen becomes composited
// (its "composited-changed" signal) the shape is removed; when it stops
// being composited the shape is made again from the buffer as it is.
//
// The shape is made when the owner says the buffer's alpha may have changed
// (BufferPainted after a full paint pass, which a resize and a skin change
// cause too), never for partial paints: one pass over the alpha channel,
// runs of inside pixels merged per row, equal rows merged into taller
// rectangles, and no X request when the region is the one already set.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class TImage;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkScreen GdkScreen;
typedef struct _cairo_region cairo_region_t;

constexpr uint8_t kShapeAlphaThreshold = 128;

// Whether every pixel of the image's outer ring (first and last row and
// column) has alpha at or above the threshold; True for an empty image.
bool OuterRingOpaque(const TImage* image, uint8_t threshold);

// The region of the image's pixels with alpha at or above the threshold, in
// image coordinates; never nil (empty for an empty image). The caller
// destroys it.
cairo_region_t* BuildAlphaRegion(const TImage* image, uint8_t threshold);

class TFormWindowShape
{
public:
    // Answers the back buffer the shape is made from (nil: none yet).
    using TBufferSource = std::function<const TImage*()>;

    TFormWindowShape() = default;
    ~TFormWindowShape();
    TFormWindowShape(const TFormWindowShape&) = delete;
    TFormWindowShape& operator=(const TFormWindowShape&) = delete;

    // Follows the widget's screen from now on; the widget must outlive the
    // attachment (Detach before destroying it).
    void Attach(GtkWidget* window, TBufferSource buffer);
    // Stops following the screen and forgets the widget; its shape stays.
    void Detach();
    // The buffer's alpha may have changed: on a screen without compositing
    // the shape is made again.
    void BufferPainted();
    // Whether the window has a shape of ours now.
    bool Shaped() const { return region_ != nullptr; }

private:
    static void CompositedChanged(GdkScreen* screen, void* data);
    void Update();
    void SetRegion(cairo_region_t* region);

    GtkWidget* window_ = nullptr;
    GdkScreen* screen_ = nullptr;
    unsigned long handler_ = 0;
    TBufferSource buffer_;
    cairo_region_t* region_ = nullptr;
};
