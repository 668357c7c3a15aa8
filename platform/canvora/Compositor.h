// Blending drawn shapes into the caller's straight-alpha pixels. Every
// drawing call renders into a transparent premultiplied scratch layer that
// covers its device bounds, then the layer is drawn "over" the pixels only
// where it has coverage, so untouched pixels keep every byte.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

// An integer device rectangle; right and bottom are exclusive.
struct TDeviceRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    bool Empty() const { return Right <= Left || Bottom <= Top; }
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

TDeviceRect Intersect(const TDeviceRect& a, const TDeviceRect& b);
// The pixels a float device box touches, grown by pad pixels on each side;
// empty when the box is not finite.
TDeviceRect EnclosingRect(double left, double top, double right, double bottom, int32_t pad);

// A scratch layer over bounds: its context draws in the canvas's device
// coordinates. Store is the owner's reusable memory. When every target pixel
// within bounds is opaque, premultiplied and straight colours are the same
// bytes there, and the context draws on the target's pixels directly.
class TLayer
{
public:
    TLayer(std::vector<uint32_t>& store, const TDeviceRect& bounds, const CanvoraPixmap& target);
    ~TLayer();
    TLayer(const TLayer&) = delete;
    TLayer& operator=(const TLayer&) = delete;

    // Nil when cairo could not make the context.
    cairo_t* Context() const { return FContext; }
    // Draws the layer over the target's pixels; after it the drawing is in
    // them.
    void BlendOnto(const CanvoraPixmap& target);

private:
    std::vector<uint32_t>& FStore;
    TDeviceRect FBounds;
    bool FDirect = false;
    cairo_surface_t* FSurface = nullptr;
    cairo_t* FContext = nullptr;
};

// Whether every pixel of the target within bounds has alpha 255.
bool AreaOpaque(const CanvoraPixmap& target, const TDeviceRect& bounds);
// The premultiplied form of a straight-alpha colour, alpha kept.
uint32_t Premultiply(uint32_t straight);
// Premultiply along a row, four pixels a step with SSE2.
void PremultiplyRow(const uint32_t* in, uint32_t* out, size_t count);
