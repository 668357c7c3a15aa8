#include "platform/canvora/Compositor.h"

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
        const uint32_t* in = FStore.data() + size_t(y) * size_t(width);
        uint8_t* out = static_cast<uint8_t*>(target.Pixels) +
                       (size_t(FBounds.Top + y) * size_t(target.Width) + size_t(FBounds.Left)) * 4;
        // A shape's colour repeats along its inside: its straight form is
        // worked out once per run.
        uint32_t last = 0, lastStraight = 0;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            if ((in[x] >> 24) == 0)
                continue;
            if (in[x] != last)
                last = in[x], lastStraight = Unpremultiply(in[x]);
            BlendStraightOver(out, lastStraight, opaque);
        }
    }
}

void BlendPremultipliedOver(uint8_t* dst, uint32_t premultiplied, bool opaque)
{
    BlendStraightOver(dst, Unpremultiply(premultiplied), opaque);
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
    if (da == 255) {
        // The result alpha is 255: the same steps with a constant divisor.
        for (int c = 0; c < 3; ++c) {
            const uint32_t t = (dst[c] * (256 - wa)) >> 8;
            const uint32_t n = (straight >> (8 * c) & 0xFF) * wa + t * 256;
            dst[c] = uint8_t(std::min<uint32_t>(255, n / 255));
        }
        dst[3] = 255;
        return;
    }
    const uint32_t ra = std::min<uint32_t>(255, ((da * (256 - wa)) >> 8) + wa);
    for (int c = 0; c < 3; ++c) {
        const uint32_t t = (dst[c] * (256 - wa)) >> 8;
        const uint32_t n = (straight >> (8 * c) & 0xFF) * wa + t * wd;
        dst[c] = uint8_t((n >> 8) < ra ? Divide(n, ra) : 255);
    }
    dst[3] = opaque ? 255 : uint8_t(ra);
}

void BlendRowStraight(uint8_t* dst, const uint32_t* src, int32_t count, uint32_t alphaOr, bool dstOpaque)
{
    int32_t i = 0;
#ifdef __SSE2__
    // Four destination pixels of alpha 255 at a time (others one by one):
    // with da = 255 the steps of BlendStraightOver fit 16-bit lanes: each
    // product is at most 255 × 256, n too, and n div 255 is the high half of
    // n × 0x8081 shifted by 7. Alpha 0 and 255 need no cases of their own:
    // they give D and S. Two pixels per register half.
    const __m128i zero = _mm_setzero_si128();
    const __m128i orAlpha = _mm_set1_epi32(int32_t(alphaOr));
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i kDiv = _mm_set1_epi16(int16_t(0x8081));
    const auto half = [&](__m128i s16, __m128i d16) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
        const __m128i wa = _mm_add_epi16(a, _mm_srli_epi16(a, 7));
        const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(k256, wa)), 8);
        const __m128i n = _mm_add_epi16(_mm_mullo_epi16(s16, wa), _mm_slli_epi16(t, 8));
        return _mm_srli_epi16(_mm_mulhi_epu16(n, kDiv), 7);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), orAlpha);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * size_t(i)));
        if (!dstOpaque && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(d, opaque), opaque)) != 0xFFFF) {
            for (int32_t k = i; k < i + 4; ++k)
                BlendStraightOver(dst + 4 * size_t(k), src[k] | alphaOr, false);
            continue;
        }
        const __m128i low = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i high = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        // 256 saturates to 255.
        const __m128i r = _mm_or_si128(_mm_packus_epi16(low, high), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * size_t(i)), r);
    }
#endif
    for (; i < count; ++i)
        BlendStraightOver(dst + 4 * size_t(i), src[i] | alphaOr, dstOpaque);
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
