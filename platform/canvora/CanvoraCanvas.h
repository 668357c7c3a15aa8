// A canvas over the caller's pixels: a transform and a clip, saved and
// restored as a stack, and the shape drawing that goes through a scratch
// layer (Compositor.h). Nothing here refers to the pixels once the canvas is
// destroyed, and nothing is shared between canvases.
#pragma once

#include "platform/canvora/CanvoraObjects.h"
#include "platform/canvora/Compositor.h"

#include <cairo.h>

#include <functional>
#include <vector>

// One ClipRect: the rectangle in the user space of the transform then in
// force.
struct TCanvasClip
{
    cairo_matrix_t Matrix;
    CanvoraRect Rect;
    bool Intersect;
    bool AntiAlias;
};

struct TCanvasState
{
    cairo_matrix_t Matrix;
    std::vector<TCanvasClip> Clips;
};

struct CanvoraCanvas
{
    explicit CanvoraCanvas(const CanvoraPixmap& pixmap);
    ~CanvoraCanvas();
    CanvoraCanvas(const CanvoraCanvas&) = delete;
    CanvoraCanvas& operator=(const CanvoraCanvas&) = delete;

    CanvoraPixmap Pixmap;
    TCanvasState State;
    std::vector<TCanvasState> Saved;
    // The scratch layers' memory, reused from call to call.
    std::vector<uint32_t> Scratch;
    // A context over a one-pixel surface, for measuring paths.
    cairo_surface_t* ProbeSurface = nullptr;
    cairo_t* Probe = nullptr;

    TDeviceRect Whole() const { return {0, 0, Pixmap.Width, Pixmap.Height}; }
    // The device pixels the clips may leave visible.
    TDeviceRect ClipBounds() const;
    // The clip as one exact device rectangle, when every clip is an
    // axis-aligned rectangle that covers whole pixels.
    bool ClipIsDeviceRect(TDeviceRect& rect) const;
    // Sets the clips on a layer context (whose matrix it leaves changed).
    void ApplyClips(cairo_t* cr) const;
    // Runs draw on a layer over the device box (grown by a pixel for
    // anti-aliasing, cut to the clips), clipped, then blends the layer into
    // the pixels. Nothing happens when the box is empty.
    void DrawLayered(double left, double top, double right, double bottom,
                     const std::function<void(cairo_t*)>& draw);
};

// Adds a path in user coordinates to a context.
using TPathBuilder = std::function<void(cairo_t*)>;

// Fills (paint style 0) or strokes the path with the paint; forceStroke
// strokes whatever the style (lines).
void DrawShape(CanvoraCanvas& canvas, const CanvoraPaint& paint, bool forceStroke, const TPathBuilder& build);

// The rectangle with its sides in order.
CanvoraRect Sorted(const CanvoraRect& rect);
// The device box of a user rectangle under a matrix.
void TransformBox(const cairo_matrix_t& m, double& left, double& top, double& right, double& bottom);
