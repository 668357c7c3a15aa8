#include "platform/canvora/Compositor.h"

#include "base/core/StraightAlphaOver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

constexpr size_t kKeptScratchPixels = 64 * 1024;

// Division by 1 .. 255 as a multiplication: for n below 2^17,
// (n × kReciprocal[d]) >> 32 is exactly n div d (the error n / 2^32 stays
// below the 1 / 255 a fraction is away from the next integer).
constexpr auto kReciprocal = [] {
    std::array<uint64_t, 256> table{};
    for (uint64_t d = 1; d < 256; ++d)
        table[d] = (uint64_t(1) << 32) / d + 1;
    return table;
}();

inline uint32_t Divide(uint32_t n, uint32_t d)
{
    return uint32_t((uint64_t(n) * kReciprocal[d]) >> 32);
}

// The straight form of a premultiplied colour, alpha above 0.
inline uint32_t Unpremultiply(uint32_t premultiplied)
{
    const uint32_t sa = premultiplied >> 24;
    if (sa == 255)
        return premultiplied;
    uint32_t straight = sa << 24;
    for (int c = 0; c < 24; c += 8)
        straight |= std::min<uint32_t>(255, Divide((premultiplied >> c & 0xFF) * 255 + sa / 2, sa)) << c;
    return straight;
}

// Unpremultiply along a row, in place. Four pixels at a time with SSE2:
// (c × 255 + a div 2) div a is trunc((n + 0.5) × (1 / a)) in single
// precision, exact as n + 0.5 lies at least 0.5 / a from a multiple of a
// and quotients below 256 are off by far less; larger ones saturate to 255.
void UnpremultiplyRow(uint32_t* row, size_t count)
{
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128 half = _mm_set1_ps(0.5f);
    // Alpha 0 and 255 never reach the reuse below.
    __m128i lastIn = zero, lastOut = zero;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i alpha = _mm_and_si128(p, alphaMask);
        // All opaque or all empty: nothing changes.
        const int full = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask));
        const int none = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero));
        if ((full | none) == 0xFFFF)
            continue;
        // A shape's inside repeats its colour: the last four are reused.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, lastIn)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), lastOut);
            continue;
        }
        const __m128i a32 = _mm_srli_epi32(p, 24);
        const __m128 inverse =
            _mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(_mm_max_epi16(a32, _mm_set1_epi32(1))));
        const __m128i halfA = _mm_srli_epi32(a32, 1);
        // Two pixels of 16-bit lanes: c × 255 widened, plus a div 2, times 1 / a.
        const auto pair = [&](__m128i p16, __m128i h0, __m128i h1, __m128 r0, __m128 r1) {
            const __m128i m = _mm_mullo_epi16(p16, k255);
            const auto q = [&](__m128i n, __m128i h, __m128 r) {
                const __m128 v = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(n, h)), half);
                return _mm_cvttps_epi32(_mm_mul_ps(v, r));
            };
            return _mm_packs_epi32(q(_mm_unpacklo_epi16(m, zero), h0, r0),
                                   q(_mm_unpackhi_epi16(m, zero), h1, r1));
        };
        const __m128i low =
            pair(_mm_unpacklo_epi8(p, zero), _mm_shuffle_epi32(halfA, 0x00), _mm_shuffle_epi32(halfA, 0x55),
                 _mm_shuffle_ps(inverse, inverse, 0x00), _mm_shuffle_ps(inverse, inverse, 0x55));
        const __m128i high =
            pair(_mm_unpackhi_epi8(p, zero), _mm_shuffle_epi32(halfA, 0xAA), _mm_shuffle_epi32(halfA, 0xFF),
                 _mm_shuffle_ps(inverse, inverse, 0xAA), _mm_shuffle_ps(inverse, inverse, 0xFF));
        __m128i straight = _mm_or_si128(_mm_andnot_si128(alphaMask, _mm_packus_epi16(low, high)), alpha);
        // Opaque pixels stay as they are, empty ones 0.
        const __m128i opaque = _mm_cmpeq_epi32(alpha, alphaMask);
        straight = _mm_or_si128(_mm_and_si128(opaque, p), _mm_andnot_si128(opaque, straight));
        straight = _mm_andnot_si128(_mm_cmpeq_epi32(alpha, zero), straight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), straight);
        lastIn = p;
        lastOut = straight;
    }
#endif
    for (; i < count; ++i)
        if (row[i] >> 24)
            row[i] = Unpremultiply(row[i]);
}

} // namespace

bool AreaOpaque(const CanvoraPixmap& target, const TDeviceRect& bounds)
{
    uint32_t all = 0xFF000000u;
    for (int32_t y = bounds.Top; y < bounds.Bottom && all == 0xFF000000u; ++y) {
        const uint32_t* row = static_cast<const uint32_t*>(target.Pixels) + size_t(y) * size_t(target.Width);
        for (int32_t x = bounds.Left; x < bounds.Right; ++x)
            all &= row[x];
    }
    return (all & 0xFF000000u) == 0xFF000000u;
}

TLayer::TLayer(std::vector<uint32_t>& store, const TDeviceRect& bounds, const CanvoraPixmap& target)
    : FStore(store), FBounds(bounds)
{
    if (AreaOpaque(target, bounds)) {
        FDirect = true;
        FSurface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(target.Pixels),
                                                       CAIRO_FORMAT_ARGB32, target.Width, target.Height,
                                                       target.Width * 4);
        FContext = cairo_create(FSurface);
        // Only the bounds may change.
        cairo_rectangle(FContext, bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
        cairo_clip(FContext);
        return;
    }
    const size_t count = size_t(bounds.Width()) * size_t(bounds.Height());
    if (FStore.size() < count) {
        // Growing fills with zeros already: the store is cleared only once.
        FStore.clear();
        FStore.resize(count);
    } else {
        std::memset(FStore.data(), 0, count * 4);
    }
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
    // A canvas lives as long as its image: large scratch memory is not kept.
    if (FStore.size() > kKeptScratchPixels)
        std::vector<uint32_t>().swap(FStore);
}

void TLayer::BlendOnto(const CanvoraPixmap& target)
{
    if (!FContext)
        return;
    cairo_surface_flush(FSurface);
    if (FDirect)
        return;
    const bool opaque = target.Format == kCanvoraFormatOpaque;
    const int32_t width = FBounds.Width();
    for (int32_t y = 0; y < FBounds.Height(); ++y) {
        // The scratch row becomes straight in place, then goes over
        // (pixels the drawing left empty stay untouched).
        uint32_t* row = FStore.data() + size_t(y) * size_t(width);
        UnpremultiplyRow(row, size_t(width));
        auto* out = static_cast<uint32_t*>(target.Pixels) + size_t(FBounds.Top + y) * size_t(target.Width) +
                    size_t(FBounds.Left);
        LayerOverRow(out, row, size_t(width), opaque);
    }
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
