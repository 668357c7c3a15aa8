// Drawing one image into another, the whole-image operations and the copies
// of TImage.
#include "base/core/StraightAlphaOverRows.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Factor × 256 to the nearest integer, clamped to 0..65536.
int64_t AlphaFactor(double factor)
{
    // A factor of 0.5 becomes 128 and 1 becomes 256. Negative factors end at 0, and factors above
    // 256 end at 65536.
    return std::clamp<int64_t>(std::llrint(factor * 256), 0, 65536);
}

// Runs over the pixel block as one array, which relies on rows following each other without gaps.
// Clip rectangle and mirroring play no part, and an empty image gives no calls.
template <class F> void ForEachPixel(TImage* image, F f)
{
    TBGRAColor* p = image->GetPixels();
    const int64_t n = static_cast<int64_t>(image->Width()) * image->Height();
    for (int64_t i = 0; i < n; ++i)
        f(p[i]);
}

// Runs draw (x) once with mirroring undone: x becomes the mirrored x.
template <class F> void DrawMirrored(TImage* self, TPoint position, int32_t sourceWidth, F draw)
{
    TMirrorScope scope(self);
    // Only the position is mirrored, not the source's content. In an image 100 wide, a source 20
    // wide at X = 10 goes to 100 - 20 - 10 = 70. The scope must live until draw returns.
    if (scope.Active())
        position.X = self->Width() - sourceWidth - position.X;
    draw(position);
}

} // namespace

// Cuts the source rectangle to the destination's clip rectangle and tells where copying starts on
// both sides. With X = -3 and a clip starting at 0, the first column is 0 and the source starts 3
// pixels in. Strides count pixels, not bytes. When nothing is left the answer is False and blit
// stays untouched.
bool ClipBlit(const TImage* destination, TPoint position, int32_t width, int32_t height,
              const TBGRAColor* pixels, TClipBlit& blit)
{
    const TRect clip = destination->ClipRect();
    const int32_t left = std::max(position.X, clip.Left);
    const int32_t top = std::max(position.Y, clip.Top);
    // The sum is taken in 64 bits, because a position near the 32-bit limit plus the width would
    // overflow.
    const int32_t right = static_cast<int32_t>(std::min<int64_t>(int64_t{position.X} + width, clip.Right));
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{position.Y} + height, clip.Bottom));
    if (right - left < 1 || bottom - top < 1)
        return false;
    blit.Position = TPoint{left, top};
    blit.Width = right - left;
    blit.Height = bottom - top;
    blit.SourceStride = width;
    blit.DestinationStride = destination->Width();
    blit.Source = pixels + static_cast<ptrdiff_t>(top - position.Y) * width + (left - position.X);
    blit.Destination = destination->PixelAddress(left, top);
    return true;
}

void TImage::DrawImage(TPoint position, const TImage* source)
{
    if (!source)
        return;
    // Copies the pixels as they are, alpha included, with no blending. memmove tolerates
    // overlapping rows, as when an image is drawn into itself shifted sideways.
    DrawMirrored(this, position, source->Width(), [&](TPoint at) {
        TClipBlit b;
        if (!ClipBlit(this, at, source->Width(), source->Height(), source->GetPixels(), b))
            return;
        for (int32_t y = 0; y < b.Height; ++y)
            std::memmove(b.Destination + static_cast<ptrdiff_t>(y) * b.DestinationStride,
                         b.Source + static_cast<ptrdiff_t>(y) * b.SourceStride,
                         static_cast<size_t>(b.Width) * 4);
    });
}

namespace {

// The clipped walk beneath the blending methods. perRow gets at least one pixel per call, and the
// point it receives is the row's start in the destination, after clipping and with mirroring
// undone.
template <class F> void WalkRows(TImage* self, TPoint position, const TImage* source, F perRow)
{
    DrawMirrored(self, position, source->Width(), [&](TPoint at) {
        TClipBlit b;
        if (!ClipBlit(self, at, source->Width(), source->Height(), source->GetPixels(), b))
            return;
        for (int32_t y = 0; y < b.Height; ++y)
            perRow(b.Destination + static_cast<ptrdiff_t>(y) * b.DestinationStride,
                   b.Source + static_cast<ptrdiff_t>(y) * b.SourceStride, b.Width,
                   TPoint{b.Position.X, b.Position.Y + y});
    });
}

template <class F> void WalkBlit(TImage* self, TPoint position, const TImage* source, F perPixel)
{
    // The source pixel is passed by value, so it has been read before the operation writes to the
    // destination.
    WalkRows(self, position, source, [&](TBGRAColor* d, const TBGRAColor* s, int32_t width, TPoint at) {
        for (int32_t x = 0; x < width; ++x)
            perPixel(d + x, s[x], at.X + x, at.Y);
    });
}

} // namespace

void TImage::DrawImageOp(TPoint position, const TImage* source, TPixelOp op)
{
    if (!source)
        return;
    // The test compares function addresses. StraightOverRow takes the place of BlendPixel here, so
    // a change to the blend has to be made in both.
    if (op == BlendPixel) { // the common case, a row at a time
        WalkRows(this, position, source, [](TBGRAColor* d, const TBGRAColor* s, int32_t width, TPoint) {
            StraightOverRow(d, s, size_t(width));
        });
        return;
    }
    WalkBlit(this, position, source, [op](TBGRAColor* d, TBGRAColor s, int32_t, int32_t) { op(d, s); });
}

void TImage::DrawImageOpUser(TPoint position, const TImage* source, TPixelOpUser op, void* user)
{
    if (!source)
        return;
    WalkBlit(this, position, source,
             [op, user](TBGRAColor* d, TBGRAColor s, int32_t, int32_t) { op(d, s, user); });
}

void TImage::DrawImageOpXY(TPoint position, const TImage* source, TPixelOpXY op, void* user)
{
    if (!source)
        return;
    // The operation gets destination coordinates, not source ones, which lets its effect depend on
    // the place in the picture.
    WalkBlit(this, position, source,
             [op, user](TBGRAColor* d, TBGRAColor s, int32_t x, int32_t y) { op(d, s, x, y, user); });
}

void TImage::DrawImageMode(TPoint position, const TImage* source, int32_t mode)
{
    // A mode for which PixelOpOfMode has no operation falls back to a plain copy.
    if (TPixelOp op = PixelOpOfMode(mode))
        DrawImageOp(position, source, op);
    else
        DrawImage(position, source);
}

void TImage::Fill(TBGRAColor colour)
{
    // Like the other operations built on ForEachPixel, this reaches the whole image, even outside
    // the clip rectangle.
    ForEachPixel(this, [colour](TBGRAColor& p) { p = colour; });
}

void TImage::ReplaceColor(TBGRAColor oldColour, TBGRAColor newColour)
{
    ForEachPixel(this, [=](TBGRAColor& p) {
        // The whole 32-bit value must match, so the same colour with a different alpha is left
        // alone.
        if (p == oldColour)
            p = newColour;
    });
}

void TImage::Desaturate(double amount)
{
    // Ties go to the even neighbour (127.5 gives 128).
    const uint32_t k =
        amount >= 1 ? 255 : static_cast<uint32_t>(std::clamp(std::nearbyint(amount * 255), 0.0, 255.0));
    ForEachPixel(this, [=](TBGRAColor& p) {
        // The weights 77, 127 and 51 add up to 255, so white stays 255 while pure red gives 77.
        const uint32_t grey = std::min<uint32_t>(
            (77 * ColorByte(p, 2) + 127 * ColorByte(p, 1) + 51 * ColorByte(p, 0)) / 255, 255);
        if (amount >= 1) {
            p = MakeColor(grey, grey, grey, ColorAlpha(p));
            return;
        }
        uint32_t c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = (ColorByte(p, i) * (255 - k) + k * grey) / 255;
        p = MakeColor(c[0], c[1], c[2], ColorAlpha(p));
    });
}

void TImage::AddBrightness(int32_t value)
{
    if (value == 0)
        return;
    // A step of 255 already spans the whole range of a byte, so larger values are cut to it.
    value = std::clamp(value, -255, 255);
    ForEachPixel(this, [value](TBGRAColor& p) { AddToPixel(&p, value); });
}

void TImage::MultiplyAlpha(double factor)
{
    // An alpha of 200 with factor 0.5 gives 200 * 128 / 256 = 100; with factor 2 it would be 400
    // and is held at 255.
    const int64_t k = AlphaFactor(factor);
    ForEachPixel(this, [k](TBGRAColor& p) {
        p = WithAlpha(p, static_cast<uint32_t>(std::min<int64_t>(ColorAlpha(p) * k / 256, 255)));
    });
}

void TImage::SetAlphaTowards(uint8_t target, double factor)
{
    // The factor is the share of the distance to target that remains: 0 gives target, 1 changes
    // nothing. From alpha 55 towards 255 with 0.5, the result is 255 - 200 * 128 / 256 = 155. The
    // difference may be negative, hence the signed type, and factors above 1 move away from
    // target, hence the clamp.
    const int64_t k = AlphaFactor(factor);
    ForEachPixel(this, [=](TBGRAColor& p) {
        const int64_t a = target + (int64_t{ColorAlpha(p)} - target) * k / 256;
        p = WithAlpha(p, static_cast<uint32_t>(std::clamp<int64_t>(a, 0, 255)));
    });
}

void TImage::Invert()
{
    // The mask spares the top byte, so alpha is unchanged.
    ForEachPixel(this, [](TBGRAColor& p) { p ^= 0x00FFFFFF; });
}

void TImage::GreenToAlpha()
{
    ForEachPixel(this, [](TBGRAColor& p) {
        // Fully clear pixels stay clear whatever their green byte holds; the colour bytes are kept
        // in all cases.
        if (ColorAlpha(p) != 0)
            p = WithAlpha(p, ColorByte(p, 1));
    });
}

void TImage::SwapRedBlue()
{
    ForEachPixel(this, [](TBGRAColor& p) {
        p = MakeColor(ColorByte(p, 2), ColorByte(p, 1), ColorByte(p, 0), ColorAlpha(p));
    });
}

void TImage::AverageOpaqueColor()
{
    // Gives clear pixels the mean colour of the others, so that a later scaling does not mix in
    // whatever colour lay under them. Each pixel with alpha above 0 counts alike, whether its
    // alpha is 1 or 255.
    uint64_t sum[3] = {};
    int64_t count = 0;
    int64_t total = 0;
    ForEachPixel(this, [&](TBGRAColor& p) {
        ++total;
        if (ColorAlpha(p) == 0)
            return;
        ++count;
        for (int i = 0; i < 3; ++i)
            sum[i] += ColorByte(p, i);
    });
    // Without a visible pixel the mean would divide by zero; without a clear one there is nothing
    // to fill.
    if (count == 0 || count == total)
        return;
    const TBGRAColor average =
        MakeColor(static_cast<uint32_t>(sum[0] / count), static_cast<uint32_t>(sum[1] / count),
                  static_cast<uint32_t>(sum[2] / count), 0);
    ForEachPixel(this, [average](TBGRAColor& p) {
        if (ColorAlpha(p) == 0)
            p = average;
    });
}

void TImage::CropFrom(const TImage* source, const TRect& rect)
{
    // The source must be another image, since it is read after this one has been resized. Drawing
    // at the negated corner brings source column rect.Left to column 0.
    SetSize(RectWidth(rect), RectHeight(rect), 0);
    DrawImage(TPoint{-rect.Left, -rect.Top}, source);
}

void TImage::RotateFrom(const TImage* source)
{
    // A 3 × 2 source gives a 2 × 3 image, and the source's top left pixel lands at (1, 0), the top
    // right.
    const int32_t sw = source->Width();
    const int32_t sh = source->Height();
    SetSize(sh, sw, 0);
    // Turned 90 degrees clockwise: destination (x, y) is source (y, H - 1 - x).
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            *PixelAddress(x, y) = source->GetPixel(y, width_ - 1 - x);
}

void TImage::FlipFrom(const TImage* source)
{
    SetSize(source->Width(), source->Height(), 0);
    // Reversing the pixel order reverses rows and columns at once, a turn by 180 degrees: in a 3 ×
    // 2 image, pixel 0 comes from pixel 5.
    const int64_t n = static_cast<int64_t>(width_) * height_;
    const TBGRAColor* s = source->GetPixels();
    for (int64_t i = 0; i < n; ++i)
        pixels_[i] = s[n - 1 - i];
}

void TImage::MirrorHorizontalFrom(const TImage* source)
{
    SetSize(source->Width(), source->Height(), 0);
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            *PixelAddress(x, y) = source->GetPixel(width_ - 1 - x, y);
}

void TImage::MirrorVerticalFrom(const TImage* source)
{
    SetSize(source->Width(), source->Height(), 0);
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(RowAddress(y), source->RowAddress(height_ - 1 - y), static_cast<size_t>(width_) * 4);
}

void TImage::PremultiplyFrom(const TImage* source)
{
    // When the sizes agree the pixel block is kept, so an image may be its own source: each pixel
    // is read before the same place is written. After a resize every pixel is overwritten below,
    // so old contents do not matter.
    if (source->Width() != width_ || source->Height() != height_)
        SetSize(source->Width(), source->Height(), kReallocNoClear);
    const int64_t n = static_cast<int64_t>(width_) * height_;
    const TBGRAColor* s = source->GetPixels();
    for (int64_t i = 0; i < n; ++i)
        pixels_[i] = PremultiplyPixel(s[i]);
}

void TImage::ForEachPixelInRect(const TRect& rect, TPixelFunction function, TBGRAColor value, void* user)
{
    TRect r;
    // Unlike ForEachPixel, this respects the clip rectangle. Mirroring is not undone here, and a
    // null function or an empty intersection does nothing.
    if (!function || !IntersectRect(r, rect, clipRect_))
        return;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x)
            function(PixelAddress(x, y), value, x, y, user);
}
