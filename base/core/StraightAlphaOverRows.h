// The straight-alpha "over" blend along rows (StraightAlphaOver.h holds the
// formulas of one pixel): the row routines give exactly the formulas'
// bytes, eight pixels per step with AVX2 where the processor has it
// (checked once at run time), four with SSE2 (the x86-64 baseline) and the
// scalar code for the rest. Header only, no state: callable from any thread
// on pixels the caller owns.
#pragma once

#include "base/core/StraightAlphaOver.h"

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef __SSE2__
namespace straight_over_detail {

inline __m128i Set32(uint32_t v)
{
    return _mm_set1_epi32(static_cast<int32_t>(v));
}

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// Two pixels in 16-bit lanes, their alpha in every lane of each.
inline __m128i BroadcastAlpha16(__m128i v)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

// Colour bytes of four pixels over destinations of alpha 255: the result
// alpha is 255, so the steps fit 16-bit lanes (each product at most
// 255 × 256, n too) and n div 255 is the high half of n × 0x8081 shifted by
// 7 (n up to 65535). Alpha 0 gives D and 255 gives S (256 saturates to 255).
inline __m128i OverOpaqueFour(__m128i s, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i kDiv = _mm_set1_epi16(static_cast<int16_t>(0x8081));
    const auto half = [&](__m128i s16, __m128i d16) {
        const __m128i a = BroadcastAlpha16(s16);
        const __m128i wa = _mm_add_epi16(a, _mm_srli_epi16(a, 7));
        const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(k256, wa)), 8);
        const __m128i n = _mm_add_epi16(_mm_mullo_epi16(s16, wa), _mm_slli_epi16(t, 8));
        return _mm_srli_epi16(_mm_mulhi_epu16(n, kDiv), 7);
    };
    const __m128i low = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i high = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_or_si128(_mm_packus_epi16(low, high), Set32(0xFF000000u));
}

// StraightOverPixel's general steps for four pixels, alphas 1..254 over
// alphas 1..255 (the callers choose the other cases). n div ra is
// trunc(n × (1 / ra) × (1 + 2^-20)) in single precision: the factor lifts
// exact multiples above their quotient despite the roundings (each at most
// 2^-24), and stays below the 1 / (255 × 256) that keeps every other n
// under the next integer while the quotient is below 256; larger quotients
// saturate to 255.
inline __m128i OverGeneralFour(__m128i s, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    // Alphas and the result alpha in 32-bit lanes (products below 65536,
    // so the 16-bit multiply is exact there).
    const __m128i sa = _mm_srli_epi32(s, 24);
    const __m128i da = _mm_srli_epi32(d, 24);
    const __m128i wa32 = _mm_add_epi32(sa, _mm_srli_epi32(sa, 7));
    const __m128i keep32 = _mm_sub_epi32(Set32(256), wa32);
    __m128i ra = _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi16(da, keep32), 8), wa32);
    ra = _mm_min_epi16(ra, Set32(255));
    ra = _mm_max_epi16(ra, Set32(1));
    const __m128 inverse =
        _mm_mul_ps(_mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(ra)), _mm_set1_ps(1.0f + 0x1p-20f));
    const auto quotient = [&](__m128i n, __m128 r) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), r));
    };
    const auto pair = [&](__m128i s16, __m128i d16, __m128 r0, __m128 r1) {
        const __m128i wa = [&] {
            const __m128i a = BroadcastAlpha16(s16);
            return _mm_add_epi16(a, _mm_srli_epi16(a, 7));
        }();
        const __m128i wd = [&] {
            const __m128i a = BroadcastAlpha16(d16);
            return _mm_add_epi16(a, _mm_srli_epi16(a, 7));
        }();
        const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(k256, wa)), 8);
        // n = s × wa + t × wd: pairs (s, t) × (wa, wd) summed in 32-bit
        // lanes (every factor is below 2^15).
        const __m128i weights0 = _mm_unpacklo_epi16(wa, wd), weights1 = _mm_unpackhi_epi16(wa, wd);
        const __m128i n0 = _mm_madd_epi16(_mm_unpacklo_epi16(s16, t), weights0);
        const __m128i n1 = _mm_madd_epi16(_mm_unpackhi_epi16(s16, t), weights1);
        return _mm_packs_epi32(quotient(n0, r0), quotient(n1, r1));
    };
    const __m128i low = pair(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero),
                             _mm_shuffle_ps(inverse, inverse, 0x00), _mm_shuffle_ps(inverse, inverse, 0x55));
    const __m128i high = pair(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero),
                              _mm_shuffle_ps(inverse, inverse, 0xAA), _mm_shuffle_ps(inverse, inverse, 0xFF));
    const __m128i colour = _mm_and_si128(_mm_packus_epi16(low, high), Set32(0x00FFFFFFu));
    return _mm_or_si128(colour, _mm_slli_epi32(ra, 24));
}

// StraightOverPixel for four pixels; with EmptyKeeps a source of alpha 0
// leaves even an empty destination. Opaque destinations (the usual case)
// need no other case: there alpha 0 gives D and 255 gives S.
template <bool EmptyKeeps = false> inline __m128i OverFour(__m128i s, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = Set32(0xFF000000u);
    const __m128i opaqueD = _mm_cmpeq_epi32(_mm_and_si128(d, alphaMask), alphaMask);
    if (_mm_movemask_epi8(opaqueD) == 0xFFFF)
        return OverOpaqueFour(s, d);
    const __m128i sa = _mm_and_si128(s, alphaMask);
    const __m128i takeS =
        _mm_or_si128(_mm_cmpeq_epi32(sa, alphaMask), _mm_cmpeq_epi32(_mm_and_si128(d, alphaMask), zero));
    const __m128i takeD = _mm_cmpeq_epi32(sa, zero);
    if (_mm_movemask_epi8(_mm_or_si128(takeS, takeD)) == 0xFFFF)
        return EmptyKeeps ? Select(takeD, d, s) : Select(takeS, s, d);
    // Over an opaque destination the general steps give the opaque steps'
    // bytes: the result alpha is 255 and the sums are the same.
    const __m128i blended = OverGeneralFour(s, d);
    if (EmptyKeeps)
        return Select(takeD, d, Select(takeS, s, blended));
    return Select(takeS, s, Select(takeD, d, blended));
}

} // namespace straight_over_detail
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QS_STRAIGHT_OVER_AVX2 1
#include <immintrin.h>

// Whether the processor runs AVX2: the rows then take eight pixels a step
// with the same arithmetic (the functions below are compiled for AVX2
// only, and called only after this check).
inline bool StraightOverHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#pragma GCC push_options
#pragma GCC target("avx2")
namespace straight_over_avx2 {

inline __m256i Set32(uint32_t v)
{
    return _mm256_set1_epi32(static_cast<int32_t>(v));
}

inline __m256i Select(__m256i mask, __m256i ifSet, __m256i otherwise)
{
    return _mm256_blendv_epi8(otherwise, ifSet, mask);
}

inline __m256i BroadcastAlpha16(__m256i v)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
}

inline bool All(__m256i mask)
{
    return _mm256_movemask_epi8(mask) == -1;
}

// OverOpaqueFour for one 16-bit half (two pixels per 128-bit lane).
inline __m256i OverOpaqueHalf(__m256i s16, __m256i d16)
{
    const __m256i a = BroadcastAlpha16(s16);
    const __m256i wa = _mm256_add_epi16(a, _mm256_srli_epi16(a, 7));
    const __m256i t =
        _mm256_srli_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(256), wa)), 8);
    const __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(s16, wa), _mm256_slli_epi16(t, 8));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(n, _mm256_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

// OverOpaqueFour for eight pixels (the byte unpacking and packing stay in
// each 128-bit lane, so the pixels keep their order).
inline __m256i OverOpaqueEight(__m256i s, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = OverOpaqueHalf(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i high = OverOpaqueHalf(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
    return _mm256_or_si256(_mm256_packus_epi16(low, high), Set32(0xFF000000u));
}

inline __m256i Weight16(__m256i v16)
{
    const __m256i a = BroadcastAlpha16(v16);
    return _mm256_add_epi16(a, _mm256_srli_epi16(a, 7));
}

// OverGeneralFour's pair step: two pixels per lane, their reciprocals r0, r1.
inline __m256i OverGeneralPair(__m256i s16, __m256i d16, __m256 r0, __m256 r1)
{
    const __m256i wa = Weight16(s16), wd = Weight16(d16);
    const __m256i t =
        _mm256_srli_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(256), wa)), 8);
    const __m256i n0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(s16, t), _mm256_unpacklo_epi16(wa, wd));
    const __m256i n1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(s16, t), _mm256_unpackhi_epi16(wa, wd));
    return _mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n0), r0)),
                              _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n1), r1)));
}

// OverGeneralFour for eight pixels.
inline __m256i OverGeneralEight(__m256i s, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sa = _mm256_srli_epi32(s, 24);
    const __m256i da = _mm256_srli_epi32(d, 24);
    const __m256i wa32 = _mm256_add_epi32(sa, _mm256_srli_epi32(sa, 7));
    const __m256i keep32 = _mm256_sub_epi32(Set32(256), wa32);
    __m256i ra = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(da, keep32), 8), wa32);
    ra = _mm256_max_epi32(_mm256_min_epi32(ra, Set32(255)), Set32(1));
    const __m256 inverse = _mm256_mul_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(ra)),
                                         _mm256_set1_ps(1.0f + 0x1p-20f));
    const __m256i low =
        OverGeneralPair(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero),
                        _mm256_shuffle_ps(inverse, inverse, 0x00), _mm256_shuffle_ps(inverse, inverse, 0x55));
    const __m256i high =
        OverGeneralPair(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero),
                        _mm256_shuffle_ps(inverse, inverse, 0xAA), _mm256_shuffle_ps(inverse, inverse, 0xFF));
    const __m256i colour = _mm256_and_si256(_mm256_packus_epi16(low, high), Set32(0x00FFFFFFu));
    return _mm256_or_si256(colour, _mm256_slli_epi32(ra, 24));
}

// OverFour for eight pixels; the general steps run only when a pixel
// needs them, the opaque ones only when a destination is opaque.
template <bool EmptyKeeps> inline __m256i OverEight(__m256i s, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaMask = Set32(0xFF000000u);
    const __m256i dAlpha = _mm256_and_si256(d, alphaMask);
    const __m256i opaqueD = _mm256_cmpeq_epi32(dAlpha, alphaMask);
    if (All(opaqueD))
        return OverOpaqueEight(s, d);
    const __m256i sa = _mm256_and_si256(s, alphaMask);
    const __m256i takeS =
        _mm256_or_si256(_mm256_cmpeq_epi32(sa, alphaMask), _mm256_cmpeq_epi32(dAlpha, zero));
    const __m256i takeD = _mm256_cmpeq_epi32(sa, zero);
    const __m256i settled = _mm256_or_si256(takeS, takeD);
    if (All(settled))
        return EmptyKeeps ? Select(takeD, d, s) : Select(takeS, s, d);
    const __m256i blended = OverGeneralEight(s, d);
    if (EmptyKeeps)
        return Select(takeD, d, Select(takeS, s, blended));
    return Select(takeS, s, Select(takeD, d, blended));
}

// OverRow's steps of eight pixels; returns the pixels done.
template <bool EmptyKeeps>
inline size_t OverRowEight(uint32_t* destination, const uint32_t* source, size_t count, uint32_t alphaOr,
                           bool destinationOpaque)
{
    const __m256i orAlpha = Set32(alphaOr);
    const __m256i alphaMask = Set32(0xFF000000u);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)), orAlpha);
        const __m256i none = _mm256_cmpeq_epi32(_mm256_and_si256(s, alphaMask), zero);
        if (EmptyKeeps && All(none))
            continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + i));
        const __m256i r =
            destinationOpaque ? Select(none, d, OverOpaqueEight(s, d)) : OverEight<EmptyKeeps>(s, d);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), r);
    }
    return i;
}

} // namespace straight_over_avx2
#pragma GCC pop_options
#endif

namespace straight_over_detail {

template <bool EmptyKeeps>
inline void OverRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t alphaOr,
                    bool destinationOpaque)
{
    size_t i = 0;
#ifdef QS_STRAIGHT_OVER_AVX2
    if (StraightOverHasAvx2())
        i = straight_over_avx2::OverRowEight<EmptyKeeps>(destination, source, count, alphaOr,
                                                         destinationOpaque);
#endif
#ifdef __SSE2__
    const __m128i orAlpha = Set32(alphaOr);
    const __m128i alphaMask = Set32(0xFF000000u);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i s =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)), orAlpha);
        const __m128i none = _mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), zero);
        if (EmptyKeeps && _mm_movemask_epi8(none) == 0xFFFF)
            continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        const __m128i r =
            destinationOpaque ? Select(none, d, OverOpaqueFour(s, d)) : OverFour<EmptyKeeps>(s, d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), r);
    }
#endif
    for (; i < count; ++i) {
        const uint32_t s = source[i] | alphaOr;
        if (EmptyKeeps && (s >> 24) == 0)
            continue;
        destination[i] = destinationOpaque ? StraightOverOpaquePixel(destination[i], s)
                                           : StraightOverPixel(destination[i], s);
    }
}

} // namespace straight_over_detail

// Each source pixel (ORed with alphaOr, 0xFF000000 for an opaque source)
// over the destination pixel beside it; destinationOpaque declares the
// destination an opaque picture (StraightOverOpaquePixel).
inline void StraightOverRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t alphaOr = 0,
                            bool destinationOpaque = false)
{
    straight_over_detail::OverRow<false>(destination, source, count, alphaOr, destinationOpaque);
}

// StraightOverRow for a drawing layer, whose pixels of alpha 0 were not
// drawn: they leave the destination as it is, even an empty one.
inline void LayerOverRow(uint32_t* destination, const uint32_t* source, size_t count, bool destinationOpaque)
{
    straight_over_detail::OverRow<true>(destination, source, count, 0, destinationOpaque);
}

// CoverageOverPixel along a row of coverage bytes, one colour.
inline void CoverageOverRow(uint32_t* destination, const uint8_t* coverage, size_t count, uint32_t colour,
                            bool destinationOpaque)
{
    size_t i = 0;
#ifdef __SSE2__
    using namespace straight_over_detail;
    const uint32_t alpha = colour >> 24;
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = Set32(colour & 0x00FFFFFFu);
    const __m128i alpha32 = Set32(alpha);
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i kDiv = Set32(0x8081);
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        __builtin_memcpy(&four, coverage + i, 4);
        if (four == 0)
            continue;
        const __m128i c =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(four)), zero), zero);
        // alpha × c + 127 is below 65536: its div 255 is the high half of
        // × 0x8081 shifted by 7.
        const __m128i a =
            alpha == 255
                ? c
                : _mm_srli_epi32(
                      _mm_mulhi_epu16(_mm_add_epi32(_mm_mullo_epi16(c, alpha32), Set32(127)), kDiv), 7);
        const __m128i s = _mm_or_si128(rgb, _mm_slli_epi32(a, 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        // Over opaque: (colour × a + pixel × (255 − a) + 128) with the
        // rounding division by 255, all in 16-bit lanes (at most 65153).
        const auto half = [&](__m128i s16, __m128i d16) {
            const __m128i a16 = BroadcastAlpha16(s16);
            __m128i v =
                _mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(d16, _mm_sub_epi16(k255, a16)));
            v = _mm_add_epi16(v, _mm_set1_epi16(128));
            return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
        };
        const __m128i low = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i high = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        const __m128i overOpaque = _mm_or_si128(_mm_packus_epi16(low, high), Set32(0xFF000000u));
        __m128i r;
        if (destinationOpaque) {
            r = overOpaque;
        } else {
            const __m128i da = _mm_srli_epi32(d, 24);
            const __m128i opaqueD = _mm_cmpeq_epi32(da, Set32(255));
            if (_mm_movemask_epi8(opaqueD) == 0xFFFF)
                r = overOpaque;
            else
                r = Select(opaqueD, overOpaque, OverFour(s, d));
        }
        r = Select(_mm_cmpeq_epi32(a, zero), d, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), r);
    }
#endif
    for (; i < count; ++i)
        destination[i] = CoverageOverPixel(destination[i], colour, coverage[i], destinationOpaque);
}
