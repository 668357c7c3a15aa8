#include "platform/canvora/Compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TDeviceRect Intersect(const TDeviceRect& a, const TDeviceRect& b)
{
    TDeviceRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                  std::min(a.Bottom, b.Bottom)};
    if (r.Empty())
        return {};
    return r;
}

TDeviceRect EnclosingRect(double left, double top, double right, double bottom, int32_t pad)
{
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return {};
    // Far outside any canvas: clamped so the integers stay meaningful.
    const auto edge = [](double v) { return std::clamp(v, -1.0e8, 1.0e8); };
    return {int32_t(std::floor(edge(left))) - pad, int32_t(std::floor(edge(top))) - pad,
            int32_t(std::ceil(edge(right))) + pad, int32_t(std::ceil(edge(bottom))) + pad};
}

TLayer::TLayer(std::vector<uint32_t>& store, const TDeviceRect& bounds) : FStore(store), FBounds(bounds)
{
    const size_t count = size_t(bounds.Width()) * size_t(bounds.Height());
    if (FStore.size() < count)
        FStore.resize(count);
    std::memset(FStore.data(), 0, count * 4);
    FSurface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(FStore.data()),
                                                   CAIRO_FORMAT_ARGB32, bounds.Width(), bounds.Height(),
                                                   bounds.Width() * 4);
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_surface_set_device_offset(FSurface, -bounds.Left, -bounds.Top);
    FContext = cairo_create(FSurface);
    if (cairo_status(FContext) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(FContext);
        FContext = nullptr;
    }
}

TLayer::~TLayer()
{
    if (FContext)
        cairo_destroy(FContext);
    cairo_surface_destroy(FSurface);
}

void TLayer::BlendOnto(const CanvoraPixmap& target)
{
    if (!FContext)
        return;
    cairo_surface_flush(FSurface);
    const bool opaque = target.Format == kCanvoraFormatOpaque;
    const int32_t width = FBounds.Width();
    for (int32_t y = 0; y < FBounds.Height(); ++y) {
        const uint32_t* in = FStore.data() + size_t(y) * size_t(width);
        uint8_t* out = static_cast<uint8_t*>(target.Pixels) +
                       (size_t(FBounds.Top + y) * size_t(target.Width) + size_t(FBounds.Left)) * 4;
        for (int32_t x = 0; x < width; ++x, out += 4)
            if (in[x] >> 24)
                BlendPremultipliedOver(out, in[x], opaque);
    }
}

void BlendPremultipliedOver(uint8_t* dst, uint32_t premultiplied, bool opaque)
{
    const uint32_t sa = premultiplied >> 24;
    uint32_t straight = premultiplied;
    if (sa != 255) {
        straight = sa << 24;
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = premultiplied >> (8 * c) & 0xFF;
            straight |= std::min<uint32_t>(255, (v * 255 + sa / 2) / sa) << (8 * c);
        }
    }
    BlendStraightOver(dst, straight, opaque);
}

// The program's own blend, step for step, so that drawing through the
// library and the program's pixel loops give the same bytes: weights are
// alphas scaled to 256, and the colour is divided by the result alpha.
void BlendStraightOver(uint8_t* dst, uint32_t straight, bool opaque)
{
    const uint32_t sa = straight >> 24;
    const uint32_t da = opaque ? 255 : dst[3];
    if (sa == 255 || da == 0) {
        std::memcpy(dst, &straight, 4);
        if (opaque)
            dst[3] = 255;
        return;
    }
    if (sa == 0)
        return;
    const uint32_t wa = sa + (sa >> 7), wd = da + (da >> 7);
    const uint32_t ra = std::min<uint32_t>(255, ((da * (256 - wa)) >> 8) + wa);
    for (int c = 0; c < 3; ++c) {
        const uint32_t t = (dst[c] * (256 - wa)) >> 8;
        const uint32_t n = (straight >> (8 * c) & 0xFF) * wa + t * wd;
        dst[c] = uint8_t((n >> 8) < ra ? n / ra : 255);
    }
    dst[3] = opaque ? 255 : uint8_t(ra);
}

uint32_t Premultiply(uint32_t straight)
{
    const uint32_t a = straight >> 24;
    if (a == 255)
        return straight;
    if (a == 0)
        return 0;
    uint32_t out = a << 24;
    for (int c = 0; c < 3; ++c)
        out |= ((straight >> (8 * c) & 0xFF) * a + 127) / 255 << (8 * c);
    return out;
}
