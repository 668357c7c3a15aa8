#include "platform/canvora/Compositor.h"

#include "base/core/StraightAlphaOverRows.h"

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

#ifdef QS_STRAIGHT_OVER_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")

// UnpremultiplyRow's two pixels per 128-bit lane: c × 255 widened, plus
// a div 2, times 1 / a.
__m256i UnpremultiplyPair(__m256i p16, __m256i h0, __m256i h1, __m256 r0, __m256 r1)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i m = _mm256_mullo_epi16(p16, _mm256_set1_epi16(255));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 v0 =
        _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_unpacklo_epi16(m, zero), h0)), half);
    const __m256 v1 =
        _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_unpackhi_epi16(m, zero), h1)), half);
    return _mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(v0, r0)),
                              _mm256_cvttps_epi32(_mm256_mul_ps(v1, r1)));
}

// UnpremultiplyRow's arithmetic for eight pixels that are neither all
// opaque nor all empty.
__m256i UnpremultiplyEight(__m256i p)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i alpha = _mm256_and_si256(p, alphaMask);
    const __m256i a32 = _mm256_srli_epi32(p, 24);
    const __m256 inverse =
        _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(_mm256_max_epi32(a32, _mm256_set1_epi32(1))));
    const __m256i halfA = _mm256_srli_epi32(a32, 1);
    const __m256i low = UnpremultiplyPair(
        _mm256_unpacklo_epi8(p, zero), _mm256_shuffle_epi32(halfA, 0x00), _mm256_shuffle_epi32(halfA, 0x55),
        _mm256_shuffle_ps(inverse, inverse, 0x00), _mm256_shuffle_ps(inverse, inverse, 0x55));
    const __m256i high = UnpremultiplyPair(
        _mm256_unpackhi_epi8(p, zero), _mm256_shuffle_epi32(halfA, 0xAA), _mm256_shuffle_epi32(halfA, 0xFF),
        _mm256_shuffle_ps(inverse, inverse, 0xAA), _mm256_shuffle_ps(inverse, inverse, 0xFF));
    const __m256i straight =
        _mm256_or_si256(_mm256_andnot_si256(alphaMask, _mm256_packus_epi16(low, high)), alpha);
    const __m256i opaque = _mm256_cmpeq_epi32(alpha, alphaMask);
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, zero), _mm256_blendv_epi8(straight, p, opaque));
}

// Premultiplied layer pixels over opaque ones, two pixels per 128-bit lane
// in 16-bit lanes: each colour byte is p + (t × 256) div 255 with t =
// d × (256 − wa) shr 8 (wa the layer alpha scaled to 256), at most 255.
// Within one level of making the layer straight first and then taking
// OverOpaqueHalf, without its division by the layer alpha; alpha 0 gives D
// and alpha 255 gives P, as there.
__m256i PremultipliedOverOpaqueHalf(__m256i p16, __m256i d16)
{
    using namespace straight_over_avx2;
    const __m256i wa = Weight16(p16);
    const __m256i t =
        _mm256_srli_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(256), wa)), 8);
    const __m256i kept = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(t, 8), _mm256_set1_epi16(static_cast<int16_t>(0x8081))), 7);
    return _mm256_add_epi16(p16, kept);
}

__m256i PremultipliedOverOpaqueEight(__m256i p, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low =
        PremultipliedOverOpaqueHalf(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i high =
        PremultipliedOverOpaqueHalf(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(d, zero));
    return _mm256_or_si256(_mm256_packus_epi16(low, high), straight_over_avx2::Set32(0xFF000000u));
}

// A layer row made straight and put over the target's row, eight pixels a
// step, as UnpremultiplyRow followed by LayerOverRow (the layer row is
// left as it was); over opaque pixels the premultiplied layer goes on
// directly. Returns the pixels done.
size_t LayerRowOverEight(uint32_t* out, const uint32_t* row, size_t count, bool opaqueTarget)
{
    using namespace straight_over_avx2;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaMask = Set32(0xFF000000u);
    // A shape's inside repeats its colour: the last eight are reused.
    __m256i lastIn = zero, lastOut = zero;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i alpha = _mm256_and_si256(p, alphaMask);
        const __m256i none = _mm256_cmpeq_epi32(alpha, zero);
        if (All(none))
            continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
        if (opaqueTarget || All(_mm256_cmpeq_epi32(_mm256_and_si256(d, alphaMask), alphaMask))) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                Select(none, d, PremultipliedOverOpaqueEight(p, d)));
            continue;
        }
        __m256i s = p;
        if (!All(_mm256_cmpeq_epi32(alpha, alphaMask))) {
            if (!All(_mm256_cmpeq_epi32(p, lastIn))) {
                lastIn = p;
                lastOut = UnpremultiplyEight(p);
            }
            s = lastOut;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), OverEight<true>(s, d));
    }
    return i;
}

#pragma GCC pop_options
#endif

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
        auto* out = static_cast<uint32_t*>(target.Pixels) + size_t(FBounds.Top + y) * size_t(target.Width) +
                    size_t(FBounds.Left);
        size_t done = 0;
#ifdef QS_STRAIGHT_OVER_AVX2
        if (StraightOverHasAvx2())
            done = LayerRowOverEight(out, row, size_t(width), opaque);
#endif
        UnpremultiplyRow(row + done, size_t(width) - done);
        LayerOverRow(out + done, row + done, size_t(width) - done, opaque);
    }
}

void PremultiplyRow(const uint32_t* in, uint32_t* out, size_t count)
{
    size_t i = 0;
#ifdef __SSE2__
    // (c × a + 127) div 255 in 16-bit lanes: at most 65152, whose div 255
    // is the high half of × 0x8081 shifted by 7. Alpha 255 keeps the
    // colour and alpha 0 gives 0 by the same steps; the alpha byte is kept.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i kDiv = _mm_set1_epi16(int16_t(0x8081));
    const auto half = [&](__m128i c16) {
        const __m128i a16 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c16, 0xFF), 0xFF);
        const __m128i n = _mm_add_epi16(_mm_mullo_epi16(c16, a16), k127);
        return _mm_srli_epi16(_mm_mulhi_epu16(n, kDiv), 7);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i colour =
            _mm_packus_epi16(half(_mm_unpacklo_epi8(p, zero)), half(_mm_unpackhi_epi8(p, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_andnot_si128(alphaMask, colour), _mm_and_si128(p, alphaMask)));
    }
#endif
    for (; i < count; ++i)
        out[i] = Premultiply(in[i]);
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
