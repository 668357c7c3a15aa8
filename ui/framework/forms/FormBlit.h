// The blit of a form's back buffer into its window: a cairo image surface
// over the image's own pixel memory (no copy), reused while the image keeps
// its size and pixel address; or, for a buffer of straight alpha, the part
// the paint covers premultiplied straight into an image of the window's
// kind (on X, the shared-memory image cairo uploads from).
#pragma once

#include <cstdint>

class TImage;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class TFormBlitCache
{
public:
    TFormBlitCache() = default;
    ~TFormBlitCache();
    TFormBlitCache(const TFormBlitCache&) = delete;
    TFormBlitCache& operator=(const TFormBlitCache&) = delete;

    // The surface over the source's pixels; nil for an image without pixels.
    cairo_surface_t* SurfaceFor(const TImage* source);
    // Paints the source at (0, 0) with the SOURCE operator (the window's
    // pixels become the buffer's, alpha included).
    void Paint(cairo_t* cr, const TImage* source);
    // Paints the source of straight alpha at (0, 0), premultiplied, with the
    // SOURCE operator; only the part within the paint's clip is converted.
    // Needs no surface of the cache.
    static void PaintPremultiplied(cairo_t* cr, const TImage* source);
    void Reset();

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    const void* pixels_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
};
