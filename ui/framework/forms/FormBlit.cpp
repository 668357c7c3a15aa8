#include "ui/framework/forms/FormBlit.h"

#include "ui/gfx/images/Images.h"

#include <cairo.h>

namespace {

constexpr int32_t kBytesPerPixel = 4;

} // namespace

TFormBlitCache::~TFormBlitCache()
{
    Reset();
}

void TFormBlitCache::Reset()
{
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
    if (surface_ != nullptr && width_ == source->Width() && height_ == source->Height() &&
        pixels_ == source->GetPixels())
        return surface_;
    Reset();
    width_ = source->Width();
    height_ = source->Height();
    pixels_ = source->GetPixels();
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
