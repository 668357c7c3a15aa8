/*
 * Turns SVG bytes into a document and draws it on a canvas, either with librsvg in this process or
 * through a sandbox document. CreateSvgDocument picks the way; the local one parses, sets the
 * density, works out the size and refuses one too large before it makes a CanvoraSVGDOM.
 * RenderSvgDocument follows the same split by the document's Sandboxed member. Creation and
 * drawing share one table of librsvg entries.
 */
#include "platform/canvora/SvgDocument.h"

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/LazyLibrary.h"
#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/SandboxDocument.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

namespace {

// The librsvg entries the documents call.
struct TRsvgEntries
{
    // decltype takes each pointer's type from the librsvg header without referring to the symbol
    // at link time.
    decltype(&rsvg_handle_new_from_stream_sync) NewFromStreamSync = nullptr;
    decltype(&rsvg_handle_set_dpi) SetDpi = nullptr;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) GetIntrinsicSizeInPixels = nullptr;
    decltype(&rsvg_handle_get_intrinsic_dimensions) GetIntrinsicDimensions = nullptr;
    decltype(&rsvg_handle_render_document) RenderDocument = nullptr;

    // Stops at the first entry not found, so true means that every pointer is set.
    bool Bind(void* library, const char* soname)
    {
        return LazyEntry(library, soname, "rsvg_handle_new_from_stream_sync", NewFromStreamSync) &&
               LazyEntry(library, soname, "rsvg_handle_set_dpi", SetDpi) &&
               LazyEntry(library, soname, "rsvg_handle_get_intrinsic_size_in_pixels",
                         GetIntrinsicSizeInPixels) &&
               LazyEntry(library, soname, "rsvg_handle_get_intrinsic_dimensions", GetIntrinsicDimensions) &&
               LazyEntry(library, soname, "rsvg_handle_render_document", RenderDocument);
    }
};

// librsvg's entries, the library opened on the first call (the first
// document made); nullptr when it or an entry is missing.
const TRsvgEntries* Rsvg()
{
    return LazyTable<TRsvgEntries>(CANVORA_RSVG_LIBRARY, "SVG documents");
}

// Lengths in physical units (in, cm, pt ...) are converted at this density.
constexpr double kSvgDotsPerInch = 96.0;

// NaN fails the comparison as well; infinity would pass it, hence isfinite.
bool Usable(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// Pixel width and height win, then the viewBox: width="100%" with viewBox="0 0 200 50" gives 200 x
// 50.
CanvoraSize IntrinsicSize(const TRsvgEntries& rsvg, RsvgHandle* handle)
{
    double width = 0.0, height = 0.0;
    // False when width or height is missing or a percentage.
    if (rsvg.GetIntrinsicSizeInPixels(handle, &width, &height) && Usable(width) && Usable(height))
        return {float(width), float(height)};
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewBox{};
    rsvg.GetIntrinsicDimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
    if (hasViewBox && Usable(viewBox.width) && Usable(viewBox.height))
        return {float(viewBox.width), float(viewBox.height)};
    return {};
}

} // namespace

// A size that is not usable passes, since RenderSvgDocument draws nothing for it.
bool SvgSizeAllowed(CanvoraSize size)
{
    if (!Usable(size.Width) || !Usable(size.Height))
        return true;
    const auto side = [](float v) {
        // Clamped before the cast, because a double beyond int64_t has no defined conversion; one
        // past the maximum still exceeds it. A side of 100.2 counts as 101.
        return int64_t(std::ceil(std::min(double(v), double(kCanvoraMaxSide) + 1)));
    };
    return CanvoraSizeAllowed(side(size.Width), side(size.Height));
}

CanvoraSVGDOM::CanvoraSVGDOM() = default;

CanvoraSVGDOM::~CanvoraSVGDOM()
{
    // g_object_unref does not accept null.
    if (Handle)
        g_object_unref(Handle);
}

CanvoraSVGDOM* CreateSvgDocument(const void* data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    return PictureSandboxed(data, size) ? CreateSandboxDocument(data, size)
                                        : CreateLocalSvgDocument(data, size);
}

CanvoraSVGDOM* CreateLocalSvgDocument(const void* data, size_t size)
{
    // The stream takes a signed length, in which -1 means NUL-terminated text.
    if (!data || size == 0 || size > size_t(G_MAXSSIZE))
        return nullptr;
    const TRsvgEntries* rsvg = Rsvg();
    if (!rsvg)
        return nullptr;
    // The stream does not copy data, which must stay valid until the synchronous parse below
    // returns.
    GInputStream* stream = g_memory_input_stream_new_from_data(data, gssize(size), nullptr);
    GError* error = nullptr;
    // No base file: librsvg then refuses every reference but data: URLs.
    RsvgHandle* handle = rsvg->NewFromStreamSync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (!handle) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    // Has to come before the size is read: at 96 dots per inch, width="2in" becomes 192 pixels.
    rsvg->SetDpi(handle, kSvgDotsPerInch);
    const CanvoraSize container = IntrinsicSize(*rsvg, handle);
    if (!SvgSizeAllowed(container)) {
        g_object_unref(handle);
        return nullptr;
    }
    auto* dom = new CanvoraSVGDOM;
    // The document takes over the only reference and its destructor releases it.
    dom->Handle = handle;
    dom->ContainerSize = container;
    return dom;
}

void RenderSvgDocument(const CanvoraSVGDOM& dom, CanvoraCanvas& canvas)
{
    const CanvoraSize size = dom.ContainerSize;
    if (!Usable(size.Width) || !Usable(size.Height))
        return;
    if (dom.Sandboxed) {
        dom.Sandboxed->Render(size, canvas);
        return;
    }
    // A document of this process exists only when the library was opened.
    const TRsvgEntries* rsvg = Rsvg();
    if (!rsvg || !dom.Handle)
        return;
    // The document's box, carried through the canvas matrix, bounds the layer.
    double l = 0.0, t = 0.0, r = size.Width, b = size.Height;
    TransformBox(canvas.State.Matrix, l, t, r, b);
    canvas.DrawLayered(l, t, r, b, [&](cairo_t* cr) {
        cairo_set_matrix(cr, &canvas.State.Matrix);
        // The viewport stays in the document's own units, so all scaling comes from the matrix set
        // above.
        const RsvgRectangle viewport{0.0, 0.0, size.Width, size.Height};
        GError* error = nullptr;
        // A failed rendering only frees its error; the caller is not told.
        if (!rsvg->RenderDocument(dom.Handle, cr, &viewport, &error) && error)
            g_error_free(error);
    });
}
