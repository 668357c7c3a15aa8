#include "platform/canvora/PixelScaler.h"
#include "platform/canvora/CanvoraCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

CanvoraSamplingOptions* CreateNormalSampling(int32_t filter, int32_t mipmap)
{
    auto* s = new CanvoraSamplingOptions;
    s->Kind = filter == 0 ? CanvoraSamplingOptions::skNearest : CanvoraSamplingOptions::skLinear;
    s->Widen = mipmap != 0;
    return s;
}

CanvoraSamplingOptions* CreateCubicSampling(int32_t kind)
{
    auto* s = new CanvoraSamplingOptions;
    s->Kind = CanvoraSamplingOptions::skCubic;
    s->Widen = true;
    if (kind == 1)
        s->B = 0.0f, s->C = 0.5f;
    return s;
}

namespace {

// The filtered path keeps premultiplied float rows of the result's width,
// as many as the vertical taps span (at most the source's height).
constexpr uint64_t kMaxIntermediateBytes = 1ull << 30;

bool Usable(const CanvoraPixmap* p)
{
    return p && p->Pixels && CanvoraSizeAllowed(p->Width, p->Height) &&
           (p->Format == kCanvoraFormatBGRA || p->Format == kCanvoraFormatOpaque);
}

void ScaleNearest(const CanvoraPixmap& src, const CanvoraPixmap& dst)
{
    const auto* in = static_cast<const uint32_t*>(src.Pixels);
    auto* out = static_cast<uint32_t*>(dst.Pixels);
    const uint32_t opaque =
        src.Format == kCanvoraFormatOpaque || dst.Format == kCanvoraFormatOpaque ? 0xFF000000u : 0;
    std::vector<int32_t> columns(size_t(dst.Width));
    for (int32_t x = 0; x < dst.Width; ++x)
        columns[size_t(x)] = int32_t((int64_t(2 * x + 1) * src.Width) / (int64_t(2) * dst.Width));
    for (int32_t y = 0; y < dst.Height; ++y) {
        const int32_t sy = int32_t((int64_t(2 * y + 1) * src.Height) / (int64_t(2) * dst.Height));
        const uint32_t* row = in + size_t(sy) * size_t(src.Width);
        uint32_t* target = out + size_t(y) * size_t(dst.Width);
        for (int32_t x = 0; x < dst.Width; ++x)
            target[x] = row[columns[size_t(x)]] | opaque;
    }
}

// The taps of one output position: source indexes From .. From + Count - 1
// with their weights (summing to 1).
struct TTaps
{
    int32_t From;
    int32_t Count;
    size_t Offset; // into TAxis::Weights
};

struct TAxis
{
    std::vector<TTaps> Taps;
    std::vector<float> Weights;
};

float Kernel(const CanvoraSamplingOptions& s, float x)
{
    x = std::fabs(x);
    if (s.Kind == CanvoraSamplingOptions::skLinear)
        return x < 1.0f ? 1.0f - x : 0.0f;
    const float b = s.B, c = s.C;
    if (x < 1.0f)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6.0f;
    if (x < 2.0f)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x +
                (8 * b + 24 * c)) /
               6.0f;
    return 0.0f;
}

// Shrinking linear sampling with a mipmap mode averages the area each
// output pixel covers: every source pixel counts by its overlap.
TAxis MakeAreaAxis(int32_t srcLen, int32_t dstLen)
{
    TAxis axis;
    axis.Taps.resize(size_t(dstLen));
    const double step = double(srcLen) / double(dstLen);
    for (int32_t i = 0; i < dstLen; ++i) {
        const double x0 = i * step, x1 = (i + 1) * step;
        const int32_t first = int32_t(x0), last = std::min(int32_t(std::ceil(x1)) - 1, srcLen - 1);
        TTaps& taps = axis.Taps[size_t(i)];
        taps.From = first;
        taps.Count = last - first + 1;
        taps.Offset = axis.Weights.size();
        for (int32_t j = first; j <= last; ++j)
            axis.Weights.push_back(float((std::min(x1, double(j + 1)) - std::max(x0, double(j))) / step));
    }
    return axis;
}

TAxis MakeAxis(const CanvoraSamplingOptions& s, int32_t srcLen, int32_t dstLen)
{
    const double scale = double(dstLen) / double(srcLen);
    if (s.Kind == CanvoraSamplingOptions::skLinear && s.Widen && scale < 1.0)
        return MakeAreaAxis(srcLen, dstLen);
    TAxis axis;
    axis.Taps.resize(size_t(dstLen));
    const double stretch = s.Widen && scale < 1.0 ? 1.0 / scale : 1.0;
    const double radius = (s.Kind == CanvoraSamplingOptions::skLinear ? 1.0 : 2.0) * stretch;
    std::vector<float> local;
    for (int32_t i = 0; i < dstLen; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        int32_t from = int32_t(std::ceil(centre - radius)), to = int32_t(std::floor(centre + radius));
        // Taps past the edges count for the edge pixel.
        local.assign(size_t(to - from + 1), 0.0f);
        float sum = 0.0f;
        for (int32_t j = from; j <= to; ++j) {
            const float w = Kernel(s, float((j - centre) / stretch));
            local[size_t(j - from)] = w;
            sum += w;
        }
        const int32_t first = std::clamp(from, 0, srcLen - 1), last = std::clamp(to, 0, srcLen - 1);
        TTaps& taps = axis.Taps[size_t(i)];
        taps.From = first;
        taps.Count = last - first + 1;
        taps.Offset = axis.Weights.size();
        axis.Weights.resize(axis.Weights.size() + size_t(taps.Count), 0.0f);
        for (int32_t j = from; j <= to; ++j)
            axis.Weights[taps.Offset + size_t(std::clamp(j, 0, srcLen - 1) - first)] +=
                sum != 0.0f ? local[size_t(j - from)] / sum : 0.0f;
    }
    return axis;
}

struct TPremul
{
    float B, G, R, A;
};

// Each channel's steps are those of the scalar code (a product, then a
// sum, in the same order), four channels in one SSE register, so the
// results are the same to the bit.

// B, G, R, A bytes to colour × alpha and alpha, as floats.
void PremultipliedLine(const uint8_t* in, TPremul* out, size_t count, bool opaque)
{
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128 one = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
    const __m128 colourLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (size_t x = 0; x < count; ++x, in += 4) {
        uint32_t pixel;
        std::memcpy(&pixel, in, 4);
        if (opaque)
            pixel |= 0xFF000000u;
        const __m128 v = _mm_cvtepi32_ps(
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(pixel)), zero), zero));
        const __m128 a = _mm_shuffle_ps(v, v, 0xFF);
        // (a, a, a, 1): the alpha lane keeps a.
        const __m128 factor = _mm_or_ps(_mm_and_ps(colourLanes, a), one);
        _mm_storeu_ps(&out[x].B, _mm_mul_ps(v, factor));
    }
#else
    for (size_t x = 0; x < count; ++x, in += 4) {
        const float a = opaque ? 255.0f : float(in[3]);
        out[x] = {in[0] * a, in[1] * a, in[2] * a, a};
    }
#endif
}

// Adds w × each pixel to sums.
void AddWeighted(const TPremul* p, float w, TPremul* sums, size_t count)
{
#ifdef __SSE2__
    const __m128 weight = _mm_set1_ps(w);
    for (size_t x = 0; x < count; ++x)
        _mm_storeu_ps(&sums[x].B,
                      _mm_add_ps(_mm_loadu_ps(&sums[x].B), _mm_mul_ps(weight, _mm_loadu_ps(&p[x].B))));
#else
    for (size_t x = 0; x < count; ++x) {
        sums[x].B += w * p[x].B;
        sums[x].G += w * p[x].G;
        sums[x].R += w * p[x].R;
        sums[x].A += w * p[x].A;
    }
#endif
}

// The weighted sum of count pixels.
void WeightedSum(const TPremul* p, const float* w, int32_t count, TPremul& out)
{
#ifdef __SSE2__
    __m128 sum = _mm_setzero_ps();
    for (int32_t k = 0; k < count; ++k)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(&p[k].B)));
    _mm_storeu_ps(&out.B, sum);
#else
    TPremul sum{0, 0, 0, 0};
    for (int32_t k = 0; k < count; ++k) {
        sum.B += w[k] * p[k].B;
        sum.G += w[k] * p[k].G;
        sum.R += w[k] * p[k].R;
        sum.A += w[k] * p[k].A;
    }
    out = sum;
#endif
}

// Filtering runs on premultiplied colours (colour × alpha), so a transparent
// neighbour adds weight to nothing but the alpha.
void ScaleFiltered(const CanvoraPixmap& src, const CanvoraPixmap& dst, const CanvoraSamplingOptions& s)
{
    const TAxis horizontal = MakeAxis(s, src.Width, dst.Width);
    const TAxis vertical = MakeAxis(s, src.Height, dst.Height);
    const bool srcOpaque = src.Format == kCanvoraFormatOpaque;
    // Horizontal pass: a source row into dst.Width premultiplied pixels, on
    // first use. The vertical taps move down the source, so the rows in use
    // fit a ring of the largest tap count.
    int32_t ringRows = 1;
    for (const TTaps& t : vertical.Taps)
        ringRows = std::max(ringRows, t.Count);
    std::vector<TPremul> rows(size_t(dst.Width) * size_t(ringRows));
    std::vector<int32_t> rowIn(size_t(ringRows), -1); // the source row each slot holds
    std::vector<TPremul> line(size_t(src.Width));
    const auto filteredRow = [&](int32_t y) {
        const size_t slot = size_t(y % ringRows);
        TPremul* out = &rows[slot * size_t(dst.Width)];
        if (rowIn[slot] == y)
            return static_cast<const TPremul*>(out);
        const uint8_t* in = static_cast<const uint8_t*>(src.Pixels) + size_t(y) * size_t(src.Width) * 4;
        PremultipliedLine(in, line.data(), size_t(src.Width), srcOpaque);
        for (int32_t x = 0; x < dst.Width; ++x) {
            const TTaps& t = horizontal.Taps[size_t(x)];
            WeightedSum(&line[size_t(t.From)], &horizontal.Weights[t.Offset], t.Count, out[x]);
        }
        rowIn[slot] = y;
        return static_cast<const TPremul*>(out);
    };
    // Vertical pass, a whole result row at a time, then back to straight
    // alpha.
    const bool dstOpaque = dst.Format == kCanvoraFormatOpaque;
    std::vector<TPremul> sums(size_t(dst.Width));
    for (int32_t y = 0; y < dst.Height; ++y) {
        const TTaps& t = vertical.Taps[size_t(y)];
        const float* w = &vertical.Weights[t.Offset];
        std::fill(sums.begin(), sums.end(), TPremul{0, 0, 0, 0});
        for (int32_t k = 0; k < t.Count; ++k) {
            const TPremul* p = filteredRow(t.From + k);
            const float wk = w[k];
            AddWeighted(p, wk, sums.data(), sums.size());
        }
        uint8_t* out = static_cast<uint8_t*>(dst.Pixels) + size_t(y) * size_t(dst.Width) * 4;
        for (const TPremul& sum : sums) {
            const float a = std::clamp(sum.A, 0.0f, 255.0f);
            if (a < 0.5f) {
                out[0] = out[1] = out[2] = 0;
                out[3] = dstOpaque ? 255 : 0;
                out += 4;
                continue;
            }
            // Cubic lobes may overshoot: colour is kept within 0 .. alpha.
            const float inv = 1.0f / a, top = a * 255.0f;
            out[0] = uint8_t(std::clamp(sum.B, 0.0f, top) * inv + 0.5f);
            out[1] = uint8_t(std::clamp(sum.G, 0.0f, top) * inv + 0.5f);
            out[2] = uint8_t(std::clamp(sum.R, 0.0f, top) * inv + 0.5f);
            out[3] = dstOpaque ? 255 : uint8_t(a + 0.5f);
            out += 4;
        }
    }
}

} // namespace

bool ScalePixels(const CanvoraPixmap* src, const CanvoraPixmap* dst, const CanvoraSamplingOptions* sampling)
{
    if (!Usable(src) || !Usable(dst) || !sampling)
        return false;
    if (sampling->Kind == CanvoraSamplingOptions::skNearest)
        ScaleNearest(*src, *dst);
    else if (uint64_t(dst->Width) * uint64_t(src->Height) * sizeof(float) * 4 > kMaxIntermediateBytes)
        return false;
    else
        ScaleFiltered(*src, *dst, *sampling);
    return true;
}
