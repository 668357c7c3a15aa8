// Scaling, fitting and nine-patch drawing of TImage.
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Format.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Lies outside the modes 0 to 4 that callers can ask for; ScalingSampling alone picks it here.
constexpr int kDownscaleSampling = 5;

CanvoraRect ToFloatRect(const TRect& r)
{
    return CanvoraRect{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                       static_cast<float>(r.Bottom)};
}

CanvoraPixmap PixmapOf(const TImage* image, uint8_t format)
{
    return CanvoraPixmap{image->GetPixels(), image->Width(), image->Height(), format};
}

uint8_t FormatOf(bool opaque)
{
    return opaque ? kCanvoraFormatOpaque : kCanvoraFormatBGRA;
}

// Callers pass the Active() answer of their TMirrorScope because the scope has already cleared the
// image's own flag by then. In an image 100 wide, a rectangle from 10 to 30 moves to 70 to 90.
TRect MirrorRect(const TImage* image, const TRect& r, bool active)
{
    return active ? TRect{image->Width() - r.Right, r.Top, image->Width() - r.Left, r.Bottom} : r;
}

// One axis of the program's nearest-pixel stretch, margins adjusted against
// limit (the drawn size for DrawNineOp, the source size for DrawScaledRows).
struct TStretchAxis
{
    TStretchAxis(int32_t m1, int32_t m2, int32_t source, int32_t drawn, int32_t limit) : S(source), D(drawn)
    {
        // When the margins do not fit the limit, the first one keeps what it can and the second
        // takes the rest: 6 and 6 against a limit of 8 become 6 and 2. The sum is 64-bit so that
        // large margins cannot overflow it.
        if (int64_t{m1} + m2 > limit) {
            if (limit < m1) {
                m1 = limit;
                m2 = 0;
            } else {
                m2 = limit - m1;
            }
        }
        MiddleSource = std::max(S - m1 - m2, 0);
        // At least 1, because RawMap divides by it.
        MiddleDrawn = std::max(D - m1 - m2, 1);
        StretchEnd = std::max(D - m2, 0);
        if (m1 >= S)
            m1 = S - 1;
        M1 = m1;
    }
    // Margins wider than the source can map outside it: such columns take
    // the nearest edge pixel instead of reading beyond the rows.
    int32_t Map(int32_t v) const { return std::clamp(RawMap(v), 0, S - 1); }
    // Three ranges: the first margin maps one to one, the middle is scaled by integer division,
    // and the second margin is counted back from the source's end. With source 10, drawn 20 and
    // margins of 3, the middle maps 14 drawn pixels to 4: 2 gives 2, 10 gives 3 + 7 * 4 / 14 = 5,
    // and 17 gives 7.
    int32_t RawMap(int32_t v) const
    {
        if (v < M1)
            return v;
        if (v < StretchEnd)
            return M1 + static_cast<int32_t>(int64_t{v - M1} * MiddleSource / MiddleDrawn);
        return v + (S - D);
    }
    int32_t S, D, M1 = 0, MiddleSource = 0, MiddleDrawn = 1, StretchEnd = 0;
};

// Set by the first nine-patch whose margins cannot be fitted, so the error is logged once however
// often it is redrawn. The atomic exchange lets just one thread log it.
std::atomic<bool> invalidNineLogged{false};

} // namespace

// The sum must end up strictly below size, so that the middle keeps at least one pixel. A pass
// tests, then takes one pixel from the larger margin, or from the second on a tie: 5 and 4 in 8 go
// to 4 and 4, then to 4 and 3, which fits. A sum above size + 2 fails, and the margins stay
// changed.
bool FitNineMargins(int32_t& first, int32_t& second, int32_t size)
{
    for (int pass = 0; pass < 4; ++pass) {
        if (first + second < size)
            return true;
        if (first > 0 && second < first)
            --first;
        else if (second > 0)
            --second;
        else
            return false;
    }
    return false;
}

// Unlike TStretchAxis, this neither adjusts the margins nor clamps the result. A coordinate
// outside the drawing therefore lands outside the source, which GetAlphaAt relies on: with source
// 10, drawn 20 and margins of 3, -1 stays -1 and 20 becomes 10.
int32_t MapStretchCoord(int32_t v, int32_t first, int32_t second, int32_t sourceSize, int32_t drawnSize)
{
    if (v < first)
        return v;
    if (v >= drawnSize - second)
        return sourceSize - (drawnSize - v);
    const int32_t middleDrawn = drawnSize - first - second;
    if (middleDrawn == 0)
        return first;
    return first + static_cast<int32_t>(int64_t{v - first} * (sourceSize - first - second) / middleDrawn);
}

TPoint MapStretchPoint(TPoint p, TPoint margins1, TPoint margins2, TPoint sourceSize, TPoint drawnSize)
{
    return TPoint{MapStretchCoord(p.X, margins1.X, margins2.X, sourceSize.X, drawnSize.X),
                  MapStretchCoord(p.Y, margins1.Y, margins2.Y, sourceSize.Y, drawnSize.Y)};
}

uint8_t TImage::GetAlphaAt(int32_t x, int32_t y, TPoint size, TPoint margins1, TPoint margins2) const
{
    const TPoint p = MapStretchPoint(TPoint{x, y}, margins1, margins2, TPoint{width_, height_}, size);
    // A point outside the drawing maps outside the image: nothing there.
    if (p.X < 0 || p.Y < 0 || p.X >= width_ || p.Y >= height_)
        return 0;
    return ColorAlpha(GetPixel(p.X, p.Y));
}

// Writes straight into this image's pixels at its present size, so clip and mirroring play no
// part. A missing picture or library function gives False, as does a failed scaling.
bool TImage::ScaleFrom(TImage* source, int32_t mode)
{
    if (!source || !source->GetPixels() || !pixels_ || !CanvoraEntries.CanvoraPixmapScalePixels)
        return false;
    if (mode == 4)
        source->AverageOpaqueColor();
    const CanvoraPixmap src = PixmapOf(source, kCanvoraFormatBGRA);
    const CanvoraPixmap dst = PixmapOf(this, kCanvoraFormatBGRA);
    return CanvoraEntries.CanvoraPixmapScalePixels(&src, &dst,
                                                   ScalingSampling(mode, source->Width(), width_)) != 0;
}

// Only the widths decide: modes 3 and 4 switch to the downscale sampling when the picture gets
// narrower, whatever happens to its height. Otherwise the mode is clamped, so -1 counts as 0 and 9
// as 4.
CanvoraSamplingOptions* ScalingSampling(int32_t mode, int32_t fromWidth, int32_t toWidth)
{
    if ((mode == 3 || mode == 4) && fromWidth > toWidth)
        return ImageSampling(kDownscaleSampling);
    return ImageSampling(std::clamp(mode, 0, 4));
}

void TImage::DrawImageScaled(TImage* source, const TRect& sourceRect, const TRect& destRect, int32_t mode,
                             bool opaque)
{
    if (!source)
        return;
    // From here on the flag is clear, so dest has to be mirrored by hand. The destructor undoes
    // this on each return below.
    TMirrorScope scope(this);
    const TRect dest = MirrorRect(this, destRect, scope.Active());
    TRect srcRect = sourceRect;
    TOwned<TImage> scaled;
    // Pre-scaling replaces the whole source, so only a rectangle covering it
    // may take that path.
    if ((mode == 3 || mode == 4) && RectWidth(dest) < RectWidth(srcRect) && srcRect == source->Bounds() &&
        RectWidth(dest) > 0 && RectHeight(dest) > 0) {
        scaled = New<TImage>(RectWidth(dest), RectHeight(dest), u"", 0);
        // On success the source already has the drawn size and needs no more scaling. On failure
        // source and srcRect are untouched, and the canvas scales the original.
        if (scaled->ScaleFrom(source, mode)) {
            source = scaled.get();
            srcRect = source->Bounds();
        }
    }
    CanvoraCanvas* canvas = GetNativeCanvas(FormatOf(opaque));
    if (!canvas || !source->GetPixels())
        return;
    const CanvoraPixmap pixmap = PixmapOf(source, FormatOf(opaque));
    CanvoraBitmap* bitmap = CanvoraEntries.CanvoraBitmapCreate(&pixmap, 1);
    if (!bitmap)
        return;
    if (mode == 4)
        source->AverageOpaqueColor();
    const CanvoraRect s = ToFloatRect(srcRect);
    const CanvoraRect d = ToFloatRect(dest);
    CanvoraEntries.CanvoraCanvasDrawBitmapRect(canvas, bitmap, &s, &d, ImageSampling(std::clamp(mode, 0, 4)),
                                               nullptr, 0);
    CanvoraEntries.CanvoraBitmapDestroy(bitmap);
}

void TImage::DrawImageAt(const TRect& destRect, TImage* source, int32_t mode, bool opaque)
{
    if (source)
        DrawImageScaled(source, source->Bounds(), destRect, mode, opaque);
}

// Works out the drawn size and corner for the mode, narrows the clip to rect and then draws. Modes
// 3 and 4 differ just in sampling, and so do 6 and 7.
void TImage::DrawImageFitted(int32_t fitMode, TImage* source, const TRect& rect, TBGRAColor background,
                             bool opaque)
{
    const int32_t rw = RectWidth(rect);
    const int32_t rh = RectHeight(rect);
    if (rw <= 0 || rh <= 0 || !source)
        return;
    const int32_t sw = source->Width();
    const int32_t sh = source->Height();
    const int32_t sampling = (fitMode == 4 || fitMode == 5 || (fitMode >= 7 && fitMode <= 11)) ? 2 : 0;
    int32_t w = sw;
    int32_t h = sh;
    TPoint at{rect.Left, rect.Top};
    // k is source pixels per drawn pixel, and dividing both sides by it keeps the proportions. For
    // a 200 x 100 source in a 100 x 100 rectangle, kx is 2 and ky is 1: the larger gives 100 x 50,
    // wholly inside, the smaller 200 x 100, which covers the rectangle and is cut by the clip.
    auto scaleBy = [&](double k) {
        w = static_cast<int32_t>(std::lrint(sw / k));
        h = static_cast<int32_t>(std::lrint(sh / k));
    };
    const double kx = static_cast<double>(sw) / rw;
    const double ky = static_cast<double>(sh) / rh;
    // Reads w when called, so scaleBy has to run first.
    auto centreX = [&] { return rect.Left + (rw - w) / 2; };
    auto centreY = [&] { return rect.Top + (rh - h) / 2; };
    if (rw != sw || rh != sh) {
        switch (fitMode) {
        case 0:
            at = TPoint{centreX(), centreY()};
            break;
        case 1:
            at = TPoint{centreX(), rect.Top};
            break;
        case 2:
            at = TPoint{centreX(), rect.Bottom - sh};
            break;
        case 3:
        case 4:
            scaleBy(std::max(kx, ky));
            at = TPoint{centreX(), centreY()};
            break;
        case 5:
            scaleBy(std::max(kx, ky));
            at = TPoint{centreX(), rect.Top};
            break;
        case 6:
        case 7:
            scaleBy(std::min(kx, ky));
            at = TPoint{centreX(), centreY()};
            break;
        case 8:
            w = rw;
            h = rh;
            break;
        case 9:
            scaleBy(std::max(kx, ky));
            at = TPoint{rect.Left, centreY()};
            break;
        case 10:
            scaleBy(kx);
            break;
        case 11:
            scaleBy(ky);
            break;
        default: // no such mode: the source size at the top-left corner
            break;
        }
    }
    const TRect saved = SetClipRect(rect);
    // Puts the old clip back on leaving the method, also when a drawing call throws.
    struct TRestoreClip
    {
        TImage* Image;
        TRect Clip;
        ~TRestoreClip() { Image->SetClipToRect(Clip); }
    } restore{this, saved};
    // The fill covers the whole rectangle, so it must come before the picture. It is left out when
    // the picture is at least as large as the rectangle both ways or the background is fully
    // transparent.
    if ((w < rw || h < rh) && ColorAlpha(background) != 0)
        GetCanvas()->FillRect(rect, background);
    if (w == sw && h == sh) {
        if (opaque)
            DrawImage(at, source);
        else
            DrawImageOp(at, source, BlendPixel);
    } else {
        DrawImageScaled(source, source->Bounds(), TRect{at.X, at.Y, at.X + w, at.Y + h}, sampling, opaque);
    }
}

void TImage::DrawBitmapNine(const TImage* source, TPoint margins1, TPoint margins2, const TRect& destRect,
                            bool filter, bool opaque)
{
    if (!source)
        return;
    TMirrorScope scope(this);
    const TRect dest = MirrorRect(this, destRect, scope.Active());
    CanvoraCanvas* canvas = GetNativeCanvas(FormatOf(opaque));
    if (!canvas || !source->GetPixels())
        return;
    const int32_t sw = source->Width();
    const int32_t sh = source->Height();
    int32_t left = margins1.X, top = margins1.Y, right = margins2.X, bottom = margins2.Y;
    // The whole image as centre leaves no fixed margins. It stays so when the margins cannot be
    // made to fit, and the picture is then drawn without them.
    CanvoraIRect centre{0, 0, sw, sh};
    bool valid = left + right < sw && top + bottom < sh;
    if (!valid)
        valid = FitNineMargins(left, right, sw) && FitNineMargins(top, bottom, sh);
    if (valid) {
        centre = CanvoraIRect{left, top, sw - right, sh - bottom};
    } else if (!invalidNineLogged.exchange(true)) {
        LogErrorWithStack(
            Format(u"DrawBitmapNine called with invalid params: margins=(%d,%d,%d,%d), image=(%d,%d,%s)",
                   {margins1.X, margins1.Y, margins2.X, margins2.Y, sw, sh, source->Name}));
    }
    const CanvoraPixmap pixmap = PixmapOf(source, FormatOf(opaque));
    CanvoraBitmap* bitmap = CanvoraEntries.CanvoraBitmapCreate(&pixmap, 1);
    if (!bitmap)
        return;
    const CanvoraRect d = ToFloatRect(dest);
    CanvoraEntries.CanvoraCanvasDrawBitmapNine(canvas, bitmap, &centre, &d, filter ? 1 : 0, nullptr);
    CanvoraEntries.CanvoraBitmapDestroy(bitmap);
}

void TImage::DrawNineAt(const TRect& destRect, TPoint margins1, TPoint margins2, const TImage* source,
                        bool opaque)
{
    DrawBitmapNine(source, margins1, margins2, destRect, false, opaque);
}

void TImage::DrawNineOp(TPoint position, TPoint size, TPoint margins1, TPoint margins2, const TImage* source,
                        TPixelOpUser op, TPixelOpXY opXY, void* user)
{
    if (!source || size.X < 1 || size.Y < 1 || !source->GetPixels())
        return;
    if (size.X == source->Width() && size.Y == source->Height()) {
        // No stretching; the image-drawing routines mirror by themselves.
        if (op)
            DrawImageOpUser(position, source, op, user);
        else if (opXY)
            DrawImageOpXY(position, source, opXY, user);
        else
            DrawImage(position, source);
        return;
    }
    // Opened only after the same-size branch: with the flag already cleared, the routines called
    // there would not mirror the position.
    TMirrorScope scope(this);
    if (scope.Active())
        position.X = width_ - position.X - size.X;
    // The limit is the drawn size, so a drawing smaller than its margins cuts them down.
    const TStretchAxis columns(margins1.X, margins2.X, source->Width(), size.X, size.X);
    const TStretchAxis rows(margins1.Y, margins2.Y, source->Height(), size.Y, size.Y);
    if (ColumnMap.size() < static_cast<size_t>(size.X))
        ColumnMap.resize(static_cast<size_t>(size.X));
    for (int32_t c = 0; c < size.X; ++c)
        ColumnMap[static_cast<size_t>(c)] = columns.Map(c);
    const TRect clip = clipRect_;
    // The clip turned into inclusive ranges within the drawing. With a clip from 0 to 100,
    // position -5 gives c0 = 5, and a drawing 20 wide at 90 ends at c1 = 9. Without overlap the
    // end falls below the start and nothing is drawn.
    const int32_t c0 = std::max(clip.Left - position.X, 0);
    const int32_t c1 = std::min(clip.Right - 1 - position.X, size.X - 1);
    const int32_t r0 = std::max(clip.Top - position.Y, 0);
    const int32_t r1 = std::min(clip.Bottom - 1 - position.Y, size.Y - 1);
    for (int32_t r = r0; r <= r1; ++r) {
        const TBGRAColor* sourceRow = source->RowAddress(rows.Map(r));
        const int32_t y = position.Y + r;
        for (int32_t c = c0; c <= c1; ++c) {
            const TBGRAColor s = sourceRow[ColumnMap[static_cast<size_t>(c)]];
            const int32_t x = position.X + c;
            TBGRAColor* d = PixelAddress(x, y);
            // op wins when both are given. opXY receives image coordinates after mirroring, not
            // coordinates within the drawing.
            if (op)
                op(d, s, user);
            else if (opXY)
                opXY(d, s, x, y, user);
            else
                *d = s;
        }
    }
}

void PixelMaskedBlend(TBGRAColor* destination, TBGRAColor colour, int32_t x, int32_t y, void* user)
{
    const auto* m = static_cast<const TMaskedBlend*>(user);
    const int32_t mx = x - m->Origin.X;
    const int32_t my = y - m->Origin.Y;
    if (mx < 0 || my < 0 || mx >= m->Size.X || my >= m->Size.Y)
        return;
    const uint8_t a = m->Mask->GetAlphaAt(mx, my, m->Size, m->Margins1, m->Margins2);
    // Strictly above: a threshold of 0 still skips fully transparent mask pixels, and 255 lets
    // nothing through.
    if (a > m->Threshold)
        BlendPixelOpacity(destination, colour, a);
}

void TImage::DrawNineMasked(TPoint position, TPoint size, TPoint margins1, TPoint margins2,
                            const TImage* source, const TImage* mask, const TRect& maskRect,
                            TPoint maskMargins1, TPoint maskMargins2, uint8_t threshold)
{
    if (!mask) {
        DrawNineAt(TRect{position.X, position.Y, position.X + size.X, position.Y + size.Y}, margins1,
                   margins2, source, false);
        return;
    }
    TMaskedBlend record;
    record.Mask = mask;
    // PixelMaskedBlend gets coordinates after mirroring, so the mask's origin is mirrored here
    // while the flag is still set. In an image 100 wide, a mask from 10 to 30 starts at 70.
    record.Origin = TPoint{mirrored_ ? width_ - maskRect.Right : maskRect.Left, maskRect.Top};
    record.Size = TPoint{RectWidth(maskRect), RectHeight(maskRect)};
    record.Margins1 = maskMargins1;
    record.Margins2 = maskMargins2;
    record.Threshold = threshold;
    DrawNineOp(position, size, margins1, margins2, source, nullptr, PixelMaskedBlend, &record);
}

// Fills every pixel of this image and heeds neither clip nor mirroring.
void TImage::DrawScaledRows(const TImage* source, TPoint margins1, TPoint margins2)
{
    if (!source || !pixels_ || !source->GetPixels())
        return;
    // Unlike in DrawNineOp, the margins are cut to what the source holds, whatever the drawn size.
    const TStretchAxis columns(margins1.X, margins2.X, source->Width(), width_, source->Width());
    const TStretchAxis rows(margins1.Y, margins2.Y, source->Height(), height_, source->Height());
    if (ColumnMap.size() < static_cast<size_t>(width_))
        ColumnMap.resize(static_cast<size_t>(width_));
    for (int32_t c = 0; c < width_; ++c)
        ColumnMap[static_cast<size_t>(c)] = columns.Map(c);
    for (int32_t y = 0; y < height_; ++y) {
        const TBGRAColor* s = source->RowAddress(rows.Map(y));
        TBGRAColor* d = RowAddress(y);
        for (int32_t x = 0; x < width_; ++x)
            d[x] = s[ColumnMap[static_cast<size_t>(x)]];
    }
}
