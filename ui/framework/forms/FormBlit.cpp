/*
 * Brings a back buffer's pixels into a cairo context in two ways. Paint goes through SurfaceFor,
 * which wraps the image's own memory in a surface and keeps it for the next call;
 * PaintPremultiplied is static, touches no cached state and converts the clipped part into a
 * temporary image. The cached surface owns no pixels, so the source's memory must outlive its use,
 * or Reset must come first.
 */
#include "ui/framework/forms/FormBlit.h"

#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int32_t kBytesPerPixel = 4;

} // namespace

TFormBlitCache::~TFormBlitCache()
{
    Reset();
}

void TFormBlitCache::Reset()
{
    // Destroying the surface drops this cache's reference to it; the pixel memory stays with the
    // image.
    if (surface_ != nullptr)
        cairo_surface_destroy(surface_);
    surface_ = nullptr;
    width_ = 0;
    height_ = 0;
    pixels_ = nullptr;
}

cairo_surface_t* TFormBlitCache::SurfaceFor(const TImage* source)
{
    if (source == nullptr || source->GetPixels() == nullptr || source->Width() <= 0 ||
        source->Height() <= 0) {
        Reset();
        return nullptr;
    }
    // Size and pixel address together are the cache key. A resized image that keeps its address
    // still gets a new surface, since the stride would differ.
    if (surface_ != nullptr && width_ == source->Width() && height_ == source->Height() &&
        pixels_ == source->GetPixels())
        return surface_;
    Reset();
    width_ = source->Width();
    height_ = source->Height();
    pixels_ = source->GetPixels();
    // The stride passed is exactly width times 4 bytes, so the image's rows must follow each other
    // without padding.
    surface_ =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source->GetPixels()),
                                            CAIRO_FORMAT_ARGB32, width_, height_, width_ * kBytesPerPixel);
    return surface_;
}

void TFormBlitCache::Paint(cairo_t* cr, const TImage* source)
{
    cairo_surface_t* surface = SurfaceFor(source);
    if (surface == nullptr)
        return;
    // The image may have been drawn into since the last blit.
    cairo_surface_mark_dirty(surface);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void TFormBlitCache::PaintPremultiplied(cairo_t* cr, const TImage* source)
{
    if (source == nullptr || source->GetPixels() == nullptr || source->Width() <= 0 || source->Height() <= 0)
        return;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Floor and ceil widen a fractional clip to whole pixels: 10.4 to 20.2 becomes 10 to 21.
    // Clamping to the image keeps the reads below inside its buffer.
    const int32_t left = std::max(0, static_cast<int32_t>(std::floor(x1)));
    const int32_t top = std::max(0, static_cast<int32_t>(std::floor(y1)));
    const int32_t right = std::min(source->Width(), static_cast<int32_t>(std::ceil(x2)));
    const int32_t bottom = std::min(source->Height(), static_cast<int32_t>(std::ceil(y2)));
    if (right <= left || bottom <= top)
        return;
    // No copy of the whole buffer is kept for this: the image is the one
    // cairo would upload from anyway.
    cairo_surface_t* image = cairo_surface_create_similar_image(cairo_get_target(cr), CAIRO_FORMAT_ARGB32,
                                                                right - left, bottom - top);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int32_t stride = cairo_image_surface_get_stride(image);
    for (int32_t y = top; y < bottom; ++y) {
        // Row y of the source lands in row y - top, because the temporary image starts at the
        // clip's corner.
        auto* row = reinterpret_cast<TBGRAColor*>(data + static_cast<ptrdiff_t>(y - top) * stride);
        const TBGRAColor* from = source->PixelAddress(left, y);
        for (int32_t x = 0; x < right - left; ++x)
            row[x] = PremultiplyPixel(from[x]);
    }
    // Cairo must be told that the pixels were written behind its back before it reads them as a
    // source.
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, left, top);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}
