/*
 * Draws an SVG document through a worker session and composites the pixels that come back.
 * CreateSandboxDocument opens the session and gives the document to the CanvoraSVGDOM it returns.
 * Render turns the canvas's transform and clip into a drawing and, under lock_, calls Draw only
 * when picture_ does not already hold exactly that drawing. Draw sends the request, waits for the
 * answer and replaces picture_ and drawn_ together; a request that fails leaves both as they were.
 */
#include "platform/canvora/SandboxDocument.h"

#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/SkottieTrial.h"
#include "platform/canvora/SvgDocument.h"
#include "platform/canvora/TrialProcess.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Drawings refused by their limits, by the document's digest and size.
TKeptVerdicts<bool>& RefusedDrawings()
{
    static auto* kept = new TKeptVerdicts<bool>(kSandboxVerdicts);
    return *kept;
}

// Reads "svg WIDTH HEIGHT" (the container size); false when it is not that.
bool ParseHeader(const std::string& header, CanvoraSize& size)
{
    // An empty header already fails the comparison, so back() is not reached on an empty string.
    if (header.compare(0, 4, "svg ") != 0 || header.back() != '\n')
        return false;
    const char* at = header.data() + 4;
    const char* end = header.data() + header.size() - 1;
    double values[2];
    for (double& value : values) {
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || !std::isfinite(value) || value < 0.0)
            return false;
        // For "svg 100 50" the first pass steps over the space and the second stops at end, on the
        // newline. With one number only, the second from_chars has nothing to read and fails.
        at = next < end && *next == ' ' ? next + 1 : next;
    }
    size = {float(values[0]), float(values[1])};
    return at == end && SvgSizeAllowed(size);
}

// A cairo picture of the straight B, G, R, A pixels, premultiplied.
cairo_surface_t* Premultiplied(const TSharedPixels& pixels)
{
    const int width = int(pixels.Width()), height = int(pixels.Height());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from =
            reinterpret_cast<const uint8_t*>(pixels.Pixels()) + size_t(y) * size_t(width) * 4;
        auto* to = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x, from += 4) {
            const uint32_t a = from[3];
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. A
            // colour of 255 gives exactly the alpha, so no colour exceeds it, as cairo's
            // premultiplied format demands.
            const auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
            to[x] = a << 24 | premultiply(from[2]) << 16 | premultiply(from[1]) << 8 | premultiply(from[0]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace

// The bytes are copied because Draw may have to open the session again long after the caller's
// data is gone.
TSandboxDocument::TSandboxDocument(const void* data, size_t size)
    : bytes_(static_cast<const char*>(data), size), digest_(SkottieDigest(data, size))
{
}

TSandboxDocument::~TSandboxDocument()
{
    if (picture_)
        cairo_surface_destroy(picture_);
}

bool TSandboxDocument::Open(CanvoraSize& size)
{
    session_.Name("an SVG document", 0, 0);
    std::string header;
    return session_.Open("svg", bytes_, header) == TSessionAnswer::Done && ParseHeader(header, size);
}

std::string TSandboxDocument::RefusalKey(const TDrawing& drawing) const
{
    // The transform is left out: once refused at 640x480, the document is not asked for at that
    // size again, wherever it is placed.
    return digest_ + " " + std::to_string(drawing.Box.Width()) + "x" + std::to_string(drawing.Box.Height());
}

bool TSandboxDocument::Draw(const TDrawing& drawing)
{
    const uint32_t width = uint32_t(drawing.Box.Width()), height = uint32_t(drawing.Box.Height());
    bool refused = false;
    if (RefusedDrawings().Find(RefusalKey(drawing), refused))
        return false;
    CanvoraSize size{};
    // The container size read here is dropped, since the drawing's numbers already carry the one
    // Render was given.
    if (!session_.Open() && !Open(size))
        return false;
    TSharedPixels pixels;
    if (!pixels.Make(width, height))
        return false;
    session_.Name("an SVG document", width, height);
    std::string request = "draw " + std::to_string(width) + " " + std::to_string(height);
    for (double value : drawing.Numbers)
        request += " " + SandboxNumber(value);
    if (!session_.Ask(request, pixels, SandboxMs(width, height)))
        return false;
    const TSessionAnswer answer = session_.Answer(true);
    // Other failures are not kept, so the next Render may ask again.
    if (answer == TSessionAnswer::Refused)
        RefusedDrawings().Keep(RefusalKey(drawing), true);
    if (answer != TSessionAnswer::Done)
        return false;
    if (picture_)
        cairo_surface_destroy(picture_);
    // The shared pixels end with this call, so the picture is a copy. Should it come back null,
    // Render's test of picture_ keeps drawn_ from counting as a match.
    picture_ = Premultiplied(pixels);
    drawn_ = drawing;
    return picture_ != nullptr;
}

void TSandboxDocument::Render(CanvoraSize size, CanvoraCanvas& canvas)
{
    const cairo_matrix_t& m = canvas.State.Matrix;
    double l = 0.0, t = 0.0, r = size.Width, b = size.Height;
    TransformBox(m, l, t, r, b);
    const TDeviceRect clip = canvas.ClipBounds();
    // Clamped while still a double, because casting a value outside int32_t is undefined. With a
    // clip of 0 to 800, a left edge of -12.3 floors to -13 and becomes 0.
    const auto cut = [](double v, int32_t least, int32_t most) {
        return int32_t(std::clamp(v, double(least), double(most)));
    };
    TDrawing drawing;
    drawing.Box = {cut(std::floor(l), clip.Left, clip.Right), cut(std::floor(t), clip.Top, clip.Bottom),
                   cut(std::ceil(r), clip.Left, clip.Right), cut(std::ceil(b), clip.Top, clip.Bottom)};
    if (drawing.Box.Empty() || !CanvoraSizeAllowed(drawing.Box.Width(), drawing.Box.Height()))
        return;
    // Moving the origin to the box keeps the fraction: an x0 of 30.5 with the box at 30 sends 0.5.
    drawing.Numbers = {m.xx,       m.yx,       m.xy, m.yy, m.x0 - drawing.Box.Left, m.y0 - drawing.Box.Top,
                       size.Width, size.Height};
    // Held through compositing too, as another thread's Draw would destroy picture_ while it is
    // painted.
    const std::lock_guard<std::mutex> guard(lock_);
    if (!(picture_ && drawn_ == drawing) && !Draw(drawing))
        return;
    const TDeviceRect box = drawing.Box;
    canvas.DrawLayered(box.Left, box.Top, box.Right, box.Bottom, [&](cairo_t* cr) {
        // The pixels are already in device space, so the canvas's transform must not apply twice.
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, picture_, box.Left, box.Top);
        cairo_paint(cr);
    });
}

CanvoraSVGDOM* CreateSandboxDocument(const void* data, size_t size)
{
    auto document = std::make_unique<TSandboxDocument>(data, size);
    CanvoraSize container{};
    if (!document->Open(container))
        return nullptr;
    auto* dom = new CanvoraSVGDOM;
    dom->ContainerSize = container;
    dom->Sandboxed = std::move(document);
    return dom;
}
