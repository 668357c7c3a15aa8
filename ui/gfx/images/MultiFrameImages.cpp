#include "ui/gfx/images/MultiFrameImages.h"

#include <algorithm>
#include <cmath>

namespace {

// Fully transparent: the picture is drawn again from nothing each frame.
constexpr TBGRAColor kTransparent = 0;
// In and out points are cut to this magnitude, so that the frame count
// (out − in) and the next frame (index + 1) never overflow.
constexpr double kMaxFramePoint = 1 << 29;

int32_t FramePoint(double value)
{
    if (std::isnan(value))
        return 0;
    return int32_t(std::lround(std::clamp(value, -kMaxFramePoint, kMaxFramePoint)));
}

CanvoraCodecInfo CodecInfo(CanvoraCodec* codec)
{
    CanvoraCodecInfo info{};
    if (codec)
        CanvoraEntries.CanvoraCodecGetInfo(codec, &info);
    return info;
}

} // namespace

CanvoraCanvas* TMultiFrameImage::ClearedFrameCanvas()
{
    CanvoraCanvas* canvas = GetNativeCanvas(kCanvoraFormatBGRA);
    if (canvas)
        Fill(kTransparent);
    return canvas;
}

// TMultiFrameRasterImage

TMultiFrameRasterImage::TMultiFrameRasterImage(CanvoraCodec* codec, TOwned<TObject> codecData,
                                               const UnicodeString& name)
    : TMultiFrameImage(0, 0, name, 0), codec_(codec), codecData_(std::move(codecData))
{
    const CanvoraCodecInfo info = CodecInfo(codec);
    FrameCount = info.FrameCount;
    FrameIndex = -1;
    FrameDuration = -1;
    SetSize(info.Width, info.Height);
}

void TMultiFrameRasterImage::BeforeDestruction()
{
    TMultiFrameImage::BeforeDestruction();
    codec_.Reset();
    codecData_.reset();
}

bool TMultiFrameRasterImage::NextFrame()
{
    if (FrameCount <= 0)
        return false;
    return DecodeFrame(FrameIndex + 1);
}

bool TMultiFrameRasterImage::DecodeFrame(int32_t n)
{
    if (!codec_)
        return false;
    if (n >= FrameCount)
        n = 0;
    // A frame still on its way from the picture sandbox is shown at a later
    // tick: the drawing never waits for one.
    if (!CanvoraEntries.CanvoraCodecFrameReady(codec_.Get(), n))
        return false;
    CanvoraFrameInfo info{};
    if (!CanvoraEntries.CanvoraCodecGetFrameInfo(codec_.Get(), n, &info))
        return false;
    // The size never changes, so the pixels keep the previous frame for
    // frames that only update part of the picture.
    if (!DecodeFromCodec(codec_.Get(), n, FrameIndex))
        return false;
    FrameIndex = n;
    FrameDuration = info.Duration;
    return true;
}

// TMultiFrameSvgCCWRotateImage

TMultiFrameSvgCCWRotateImage::TMultiFrameSvgCCWRotateImage(TImageWithSvg* source, bool ownsSource,
                                                           int32_t frameCount, int32_t frameDuration,
                                                           const UnicodeString& name)
    : TMultiFrameImage(0, 0, name, 0), source_(source)
{
    if (ownsSource)
        ownedSource_.reset(source);
    FrameCount = frameCount;
    FrameDuration = frameDuration;
    FrameIndex = -1;
    if (source)
        SetSize(source->Width(), source->Height());
}

bool TMultiFrameSvgCCWRotateImage::NextFrame()
{
    if (FrameCount < 1 || !source_ || !source_->SvgDocument())
        return false;
    const TPoint svgSize = source_->GetSvgSize();
    if (svgSize.X <= 0 || svgSize.Y <= 0)
        return false;
    CanvoraCanvas* canvas = ClearedFrameCanvas();
    if (!canvas)
        return false;
    int32_t next = FrameIndex + 1;
    if (next >= FrameCount)
        next = 0;
    const float w = float(Width()), h = float(Height());
    const CanvoraPoint centre{w * 0.5f, h * 0.5f};
    CanvoraEntries.CanvoraCanvasRotate2(canvas, float(next) * 360.0f / float(FrameCount), &centre);
    CanvoraEntries.CanvoraCanvasScale(canvas, w / float(svgSize.X), h / float(svgSize.Y));
    CanvoraEntries.CanvoraSVGDOMRender(source_->SvgDocument(), canvas);
    FreeNativeCanvas();
    FrameIndex = next;
    return true;
}

// TImageWithSkottieAnimation

void TImageWithSkottieAnimation::BeforeDestruction()
{
    FreeAnimation();
    TMultiFrameImage::BeforeDestruction();
}

void TImageWithSkottieAnimation::SetAnimation(CanvoraSkottieAnimation* animation)
{
    FreeAnimation();
    animation_.Reset(animation);
    if (!animation)
        return;
    CanvoraSize size{};
    CanvoraEntries.CanvoraSkottieAnimationGetSize(animation, &size);
    AnimationWidth = size.Width;
    AnimationHeight = size.Height;
    const double fps = CanvoraEntries.CanvoraSkottieAnimationFPS(animation);
    FrameDuration = fps > 0.0 ? FramePoint(1000.0 / fps) : -1;
    InPoint = FramePoint(CanvoraEntries.CanvoraSkottieAnimationInPoint(animation));
    OutPoint = FramePoint(CanvoraEntries.CanvoraSkottieAnimationOutPoint(animation));
    FrameCount = OutPoint - InPoint;
    FrameIndex = -1;
}

void TImageWithSkottieAnimation::FreeAnimation()
{
    if (!animation_)
        return;
    animation_.Reset();
    AnimationWidth = 0.0f;
    AnimationHeight = 0.0f;
    InPoint = 0;
    OutPoint = 0;
}

bool TImageWithSkottieAnimation::NextFrame()
{
    if (FrameCount < 1 || !animation_)
        return false;
    int32_t next = FrameIndex + 1;
    if (next < InPoint || next > OutPoint)
        next = InPoint;
    CanvoraEntries.CanvoraSkottieAnimationSeekFrame(animation_.Get(), double(next));
    // A frame drawn by the library's program comes later: asked for now, the
    // picture stays as it is until a later tick finds it.
    if (!CanvoraEntries.CanvoraSkottieAnimationFrameReady(animation_.Get(), double(next)))
        return false;
    CanvoraCanvas* canvas = ClearedFrameCanvas();
    if (!canvas)
        return false;
    const CanvoraRect whole{0.0f, 0.0f, float(Width()), float(Height())};
    CanvoraEntries.CanvoraSkottieAnimationRender(animation_.Get(), canvas, &whole);
    FreeNativeCanvas();
    FrameIndex = next;
    return true;
}
