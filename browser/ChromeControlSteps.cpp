// The pure steps of the browser element: frame copy, opaque test, resize
// tolerance, view units and the input conversions.
#include "browser/ChromeControl.h"

#include "ui/gfx/images/Images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Holds the arithmetic behind painting and input: copying changed frame parts, judging opacity and
// size, converting between pixels and 96-dpi view units, and blending a frame into an image. The
// functions keep no state, so their results depend on the arguments alone. Frame pixels take four
// bytes with alpha in the top byte, and copied rows follow each other without padding. In
// blending, BlendFrame clips and mirrors, BlendRow walks a row, and the pixel helpers choose their
// formula by the destination's alpha.
void CopyDirtyRects(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
                    const std::vector<cef_rect_t>& dirtyRects)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t stride = static_cast<size_t>(width) * 4;
    auto copyRect = [&](cef_rect_t r) {
        // Rectangles are clipped to the frame: a library rectangle outside it
        // must not reach past either buffer.
        int32_t left = std::max(r.x, 0);
        int32_t top = std::max(r.y, 0);
        int32_t right = std::min(r.x + r.width, width);
        int32_t bottom = std::min(r.y + r.height, height);
        if (right <= left || bottom <= top)
            return;
        const size_t offset = static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 4;
        // Full-width rows lie next to each other in memory, so one copy covers the whole block.
        if (left == 0 && right == width) {
            std::memcpy(target + offset, source + offset, stride * static_cast<size_t>(bottom - top));
            return;
        }
        const size_t rowBytes = static_cast<size_t>(right - left) * 4;
        for (int32_t y = top; y < bottom; ++y) {
            const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(left) * 4;
            std::memcpy(target + at, source + at, rowBytes);
        }
    };
    // An empty list means the whole frame, not that nothing changed.
    if (dirtyRects.empty()) {
        copyRect(cef_rect_t{0, 0, width, height});
        return;
    }
    for (const cef_rect_t& r : dirtyRects)
        copyRect(r);
}

// Samples the centre and three corners, not the top left one. A probe fails only at alpha 0, since
// 0xFFFFFF is the largest value with an empty top byte; alpha 1 already passes. A missing or empty
// frame counts as opaque.
bool IsFrameOpaque(const TBGRAColor* pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return true;
    const TPoint probes[4] = {
        {(width - 1) / 2, (height - 1) / 2}, {width - 1, height - 1}, {width - 1, 0}, {0, height - 1}};
    for (const TPoint& p : probes)
        if (pixels[static_cast<size_t>(p.Y) * static_cast<size_t>(width) + static_cast<size_t>(p.X)] <=
            0xFFFFFFu)
            return false;
    return true;
}

// Width and height may each differ by up to 4 pixels: 800 against 804 matches, 800 against 805
// does not.
bool FrameMatchesTarget(int32_t targetWidth, int32_t targetHeight, int32_t frameWidth, int32_t frameHeight)
{
    return std::abs(targetWidth - frameWidth) <= 4 && std::abs(targetHeight - frameHeight) <= 4;
}

// Rounds up: 101 pixels at 120 dpi are 80.8 units and give 81. Negative values therefore round
// towards zero.
int32_t PixelsToViewUnits(int32_t pixels, int32_t dpi)
{
    if (dpi <= 0)
        return pixels;
    return static_cast<int32_t>(std::ceil(static_cast<double>(pixels) * 96.0 / dpi));
}

int32_t ViewExtent(double pixels, int32_t dpi)
{
    double units = dpi > 0 ? pixels * 96.0 / dpi : pixels;
    int32_t value = static_cast<int32_t>(std::ceil(units));
    // An extent below one unit becomes 4, so the result is never zero or negative.
    return value < 1 ? 4 : value;
}

// Rounds down, opposite to PixelsToViewUnits: 101 units at 120 dpi are 126.25 pixels, so 126 is
// added to the origin.
int32_t ViewToScreen(int32_t origin, int32_t value, int32_t dpi)
{
    if (dpi <= 0)
        return origin + value;
    return origin + static_cast<int32_t>(std::floor(static_cast<double>(value) * dpi / 96.0));
}

TPoint MouseToView(const TPoint& point, const TRect& target, int32_t formWidth, bool mirrored, int32_t dpi)
{
    // In a mirrored form the target's left edge on screen is formWidth - Right. With width 800 and
    // Right 300 that is 500, so a point at 520 gives 20.
    const int32_t x = mirrored ? point.X - (formWidth - target.Right) : point.X - target.Left;
    const int32_t y = point.Y - target.Top;
    return TPoint{PixelsToViewUnits(x, dpi), PixelsToViewUnits(y, dpi)};
}

uint32_t MouseEventFlags(TShiftState shift, TMouseButton button)
{
    uint32_t flags = 0;
    if (shift & ssShift)
        flags |= EVENTFLAG_SHIFT_DOWN;
    if (shift & ssCtrl)
        flags |= EVENTFLAG_CONTROL_DOWN;
    if (shift & ssAlt)
        flags |= EVENTFLAG_ALT_DOWN;
    switch (button) {
    case mbLeft:
        flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
        break;
    case mbMiddle:
        flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
        break;
    case mbRight:
        flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
        break;
    default:
        break;
    }
    return flags;
}

// On false the result is left as it was, so callers must test the answer first.
bool MapMouseButton(TMouseButton button, cef_mouse_button_type_t& result)
{
    switch (button) {
    case mbLeft:
        result = MBT_LEFT;
        return true;
    case mbRight:
        result = MBT_RIGHT;
        return true;
    case mbMiddle:
        result = MBT_MIDDLE;
        return true;
    default:
        return false;
    }
}

// The sign is turned: a delta of 3 becomes -120, on the X axis if horizontal and otherwise on Y.
TPoint WheelDeltas(bool horizontal, int32_t delta)
{
    return horizontal ? TPoint{delta * -40, 0} : TPoint{0, delta * -40};
}

// ---------------------------------------------------------------- frame blending

namespace {

// Two channels packed as 0x00XX00YY, each times f / 255, rounded.
inline uint32_t ScalePair(uint32_t pair, uint32_t f)
{
    // Each product is at most 255 * 255 + 128 = 65153, so no carry reaches the other channel.
    // Adding t >> 8 replaces the division by 255: 200 * 128 + 128 = 25728, plus 100 is 25828, and
    // the high byte is 100.
    const uint32_t t = pair * f + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// A premultiplied source over a premultiplied (or opaque) destination.
inline uint32_t OverPremultiplied(uint32_t s, uint32_t d)
{
    const uint32_t keep = 255u - (s >> 24);
    // The plain addition stays within each byte only if no source channel exceeds the source
    // alpha, which premultiplied pixels guarantee.
    return s + (ScalePair(d & 0x00FF00FFu, keep) | (ScalePair((d >> 8) & 0x00FF00FFu, keep) << 8));
}

// A premultiplied source over a straight-alpha destination of any alpha;
// the result is straight alpha.
uint32_t OverStraight(uint32_t s, uint32_t d)
{
    const uint32_t sa = s >> 24;
    const uint32_t da = d >> 24;
    // Besides saving work, this keeps area above 0 for the divisions below.
    if (sa == 0)
        return d;
    const uint32_t keep = da * (255u - sa);
    const uint32_t area = sa * 255u + keep; // result alpha x 255
    uint32_t out = ((area + 127u) / 255u) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        // With both alphas 128, keep is 16256, area 48896 and the result alpha 192. A source
        // channel of 64 over 200 then gives 7412800 / 48896, rounded to 152.
        const uint64_t n = uint64_t{(s >> shift) & 0xFFu} * 65025u + uint64_t{(d >> shift) & 0xFFu} * keep;
        out |= static_cast<uint32_t>(std::min<uint64_t>((n + area / 2) / area, 255u)) << shift;
    }
    return out;
}

inline TBGRAColor BlendPixelAny(TBGRAColor d, TBGRAColor s)
{
    return (d >> 24) == 255u ? OverPremultiplied(s, d) : OverStraight(s, d);
}

void BlendRow(TBGRAColor* d, const TBGRAColor* s, int32_t n)
{
    int32_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time while the destination is opaque (the usual case:
    // the form's background is under the page).
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // One pixel that is not opaque sends its group of four through the scalar path; the next
        // group is tested afresh.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(dv, alphaMask), alphaMask)) != 0xFFFF) {
            for (int32_t k = i; k < i + 4; ++k)
                d[k] = BlendPixelAny(d[k], s[k]);
            continue;
        }
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i sLo = _mm_unpacklo_epi8(sv, zero);
        const __m128i sHi = _mm_unpackhi_epi8(sv, zero);
        // The shuffles spread each pixel's alpha over its four 16-bit lanes, so every channel is
        // scaled by 255 - alpha. The rounding below is that of ScalePair.
        const __m128i keepLo = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xFF), 0xFF));
        const __m128i keepHi = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xFF), 0xFF));
        __m128i tLo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), keepLo), half);
        __m128i tHi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), keepHi), half);
        tLo = _mm_srli_epi16(_mm_add_epi16(tLo, _mm_srli_epi16(tLo, 8)), 8);
        tHi = _mm_srli_epi16(_mm_add_epi16(tHi, _mm_srli_epi16(tHi, 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(sv, _mm_packus_epi16(tLo, tHi)));
    }
#endif
    // Takes the up to three pixels left over, or the whole row without SSE2.
    for (; i < n; ++i)
        d[i] = BlendPixelAny(d[i], s[i]);
}

} // namespace

TBGRAColor BlendFramePixel(TBGRAColor destination, TBGRAColor source)
{
    BlendRow(&destination, &source, 1);
    return destination;
}

void BlendFrame(TImage* target, TPoint position, const TImage* frame)
{
    if (!target || !frame || frame->Width() <= 0 || frame->Height() <= 0)
        return;
    TMirrorScope scope(target);
    // Reflects the position: a 300 wide frame at 100 in an 800 wide target moves to 400.
    if (scope.Active())
        position.X = target->Width() - frame->Width() - position.X;
    TClipBlit b;
    if (!ClipBlit(target, position, frame->Width(), frame->Height(), frame->GetPixels(), b))
        return;
    // The row offset is widened before the multiplication, so large images do not overflow 32
    // bits.
    for (int32_t y = 0; y < b.Height; ++y)
        BlendRow(b.Destination + static_cast<ptrdiff_t>(y) * b.DestinationStride,
                 b.Source + static_cast<ptrdiff_t>(y) * b.SourceStride, b.Width);
}
