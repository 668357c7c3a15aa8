// Animated images: each is a TImage whose pixels always hold the current
// picture. The application's tick calls NextFrame when LastFrameTime is 0 or
// FrameDuration milliseconds have passed since it, so the first call shows
// frame 0 at once; after the last frame they start again at the first, with
// no loop count. A frame that cannot be made leaves the picture as it was
// and answers False; the next call tries the same step again.
#pragma once

#include "ui/gfx/canvas/CanvoraOwned.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/images/VectorImages.h"

class TMultiFrameImage : public TImage
{
    QS_CLASS(TMultiFrameImage, TImage)

    using TImage::TImage;
    // Replaces the pixels by the next frame; True when it did.
    virtual bool NextFrame() = 0;

    int32_t FrameCount = 0;     // 0 or less: nothing to animate
    int32_t FrameIndex = -1;    // the frame the pixels hold
    int32_t FrameDuration = -1; // milliseconds; -1 when the source gives none
    int64_t LastFrameTime = 0;  // the tick's stamp of the last frame change

protected:
    // The native canvas over cleared pixels for drawing a frame from
    // nothing; nil, with the pixels untouched, when it cannot be made.
    CanvoraCanvas* ClearedFrameCanvas();
};

// An animated GIF or WebP decoded frame by frame by a library codec.
class TMultiFrameRasterImage : public TMultiFrameImage
{
    QS_CLASS(TMultiFrameRasterImage, TMultiFrameImage)

    // Takes over codec and codecData (the object holding the bytes the codec
    // reads). Makes a cleared image of the codec's size; no frame is decoded
    // yet.
    TMultiFrameRasterImage(CanvoraCodec* codec, TOwned<TObject> codecData, const UnicodeString& name);
    void BeforeDestruction() override;

    bool NextFrame() override;
    // Decodes frame n (0 past the last) over the current picture, with the
    // current frame as the prior-frame hint; False leaves everything as it
    // was, also while frame n is still being decoded by the picture sandbox
    // (it is asked for then, and taken at a later call).
    bool DecodeFrame(int32_t n);

    CanvoraCodec* Codec() const { return codec_.Get(); }

private:
    TCanvoraOwned<CanvoraCodec, &TCanvoraEntries::CanvoraCodecDestroy> codec_;
    TOwned<TObject> codecData_;
};

// A spinner: the source SVG image turned by 360 / FrameCount degrees per
// frame about the image centre, in the library's direction for a positive
// angle.
class TMultiFrameSvgCCWRotateImage : public TMultiFrameImage
{
    QS_CLASS(TMultiFrameSvgCCWRotateImage, TMultiFrameImage)

    // A cleared image of the source's size; the source is freed with this
    // image when ownsSource is set.
    TMultiFrameSvgCCWRotateImage(TImageWithSvg* source, bool ownsSource, int32_t frameCount,
                                 int32_t frameDuration, const UnicodeString& name);

    bool NextFrame() override;

    TImageWithSvg* Source() const { return source_; }
    bool OwnsSource() const { return ownedSource_ != nullptr; }

private:
    TImageWithSvg* source_;
    TOwned<TImageWithSvg> ownedSource_;
};

// A Skottie animation rendered frame by frame, in point to out point, both
// included. A document from outside the program has its frames drawn by the
// library's own program: NextFrame asks for the next frame and answers
// False, leaving the picture as it is, until it has come (so the tick's
// next call takes it); one that ran over its budget stays on its last frame.
class TImageWithSkottieAnimation : public TMultiFrameImage
{
    QS_CLASS(TImageWithSkottieAnimation, TMultiFrameImage)

    using TMultiFrameImage::TMultiFrameImage;
    void BeforeDestruction() override;

    // Takes over animation (nil only frees the old one) and reads its size,
    // frame rate and in and out points.
    void SetAnimation(CanvoraSkottieAnimation* animation);
    // Destroys the animation; FrameCount and FrameDuration stay.
    void FreeAnimation();
    bool NextFrame() override;

    CanvoraSkottieAnimation* Animation() const { return animation_.Get(); }
    float AnimationWidth = 0.0f;
    float AnimationHeight = 0.0f;
    int32_t InPoint = 0;
    int32_t OutPoint = 0;

private:
    TCanvoraOwned<CanvoraSkottieAnimation, &TCanvoraEntries::CanvoraSkottieAnimationDestroy> animation_;
};
