#include "platform/canvora/SvgDocument.h"

#include "platform/canvora/CanvoraCanvas.h"

#include <gio/gio.h>

#include <cmath>

namespace {

// Lengths in physical units (in, cm, pt ...) are converted at this density.
constexpr double kSvgDotsPerInch = 96.0;

bool Usable(double v)
{
    return std::isfinite(v) && v > 0.0;
}

CanvoraSize IntrinsicSize(RsvgHandle* handle)
{
    double width = 0.0, height = 0.0;
    // False when width or height is missing or a percentage.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && Usable(width) && Usable(height))
        return {float(width), float(height)};
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
    if (hasViewBox && Usable(viewBox.width) && Usable(viewBox.height))
        return {float(viewBox.width), float(viewBox.height)};
    return {};
}

} // namespace

CanvoraSVGDOM::~CanvoraSVGDOM()
{
    g_object_unref(Handle);
}

CanvoraSVGDOM* CreateSvgDocument(const void* data, size_t size)
{
    if (!data || size == 0 || size > size_t(G_MAXSSIZE))
        return nullptr;
    GInputStream* stream = g_memory_input_stream_new_from_data(data, gssize(size), nullptr);
    GError* error = nullptr;
    // No base file: librsvg then refuses every reference but data: URLs.
    RsvgHandle* handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (!handle) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    rsvg_handle_set_dpi(handle, kSvgDotsPerInch);
    auto* dom = new CanvoraSVGDOM(handle);
    dom->ContainerSize = IntrinsicSize(handle);
    return dom;
}

void RenderSvgDocument(const CanvoraSVGDOM& dom, CanvoraCanvas& canvas)
{
    const CanvoraSize size = dom.ContainerSize;
    if (!Usable(size.Width) || !Usable(size.Height))
        return;
    double l = 0.0, t = 0.0, r = size.Width, b = size.Height;
    TransformBox(canvas.State.Matrix, l, t, r, b);
    canvas.DrawLayered(l, t, r, b, [&](cairo_t* cr) {
        cairo_set_matrix(cr, &canvas.State.Matrix);
        const RsvgRectangle viewport{0.0, 0.0, size.Width, size.Height};
        GError* error = nullptr;
        if (!rsvg_handle_render_document(dom.Handle, cr, &viewport, &error) && error)
            g_error_free(error);
    });
}
