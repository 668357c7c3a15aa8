// Skottie animations over rlottie. The timing values come from the JSON top
// level ("w", "h", "fr", "ip", "op"), since rlottie's C interface has no in
// and out points. rlottie is given no resource folder, so image assets are
// only taken from data: URLs inside the document and no file is ever read.
//
// A document is read only when it is at most kSkottieMaxDocumentBytes;
// what its reading found (its limits, size, timing) is kept by its SHA-256,
// so that a document met again is not read again.
//
// rlottie meets a document in this process only once its trial
// (SkottieTrial.h) has loaded it and drawn frame 0 at its own size; then
// only frame 0 is drawn until the trial has drawn every frame at that size.
// A frame larger than the trials so far is drawn at the largest size a
// trial has drawn (scaled to the rectangle) while a trial at the larger
// size runs in the background; once that trial has drawn every frame, the
// larger size is taken when the frames drawn there come round to frame 0,
// so that its verdict never sends the picture back to frame 0 in the
// middle of the animation. A trial whose verdict is unknown is started
// again when the animation is next drawn, up to three of a size. rlottie draws a frame only after the one
// before it as the trial did, for a frame drawn apart from its neighbours
// costs the work of every one since: at one size, only frame 0, the frame
// drawn last or the one after it is drawn, and a request for another draws
// the one after the frame drawn last, so that a picture behind its frame
// number catches up one frame a call (a change of the size asked for
// starts again at frame 0).
#pragma once

#include "interfaces/canvora/CanvoraApi.h"
#include "platform/canvora/SkottieTrial.h"

#include <rlottie_capi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Larger than any animation needs: the embedded pictures of a document are
// held to 512 × 512 pixels together (SkottieLimits.h).
constexpr size_t kSkottieMaxDocumentBytes = 4u << 20;

struct CanvoraSkottieAnimation
{
    CanvoraSkottieAnimation() = default;
    ~CanvoraSkottieAnimation();
    CanvoraSkottieAnimation(const CanvoraSkottieAnimation&) = delete;
    CanvoraSkottieAnimation& operator=(const CanvoraSkottieAnimation&) = delete;

    // Nil when the out point is not above the in point: nothing to draw.
    Lottie_Animation* Player = nullptr;
    CanvoraSize Size{};
    double FPS = 0.0;
    double InPoint = 0.0;
    double OutPoint = 0.0;
    // The absolute frame that Render draws.
    double Frame = 0.0;
    // Rendering memory, reused from frame to frame.
    mutable std::vector<uint32_t> Buffer;
    // The document and its digest, for the trials of larger frames; the
    // trials, the first at the document's own size.
    std::shared_ptr<const std::string> Text;
    std::string Digest;
    mutable std::vector<std::shared_ptr<TSkottieTrial>> Trials;
    // The size rlottie drew at last and the frame it drew there (-1: none),
    // whether every frame could be drawn then, and the device size of the
    // rectangle that drawing was asked for.
    mutable size_t DrawnWidth = 0, DrawnHeight = 0;
    mutable long DrawnFrame = -1;
    mutable bool DrawnAllFrames = false;
    mutable size_t AskedWidth = 0, AskedHeight = 0;
};

// Nil for a document of more than kSkottieMaxDocumentBytes, malformed JSON,
// a top level that is not an object, a document beyond the limits of
// SkottieLimits.h, a missing or non-positive "w" or "h", more frames than
// kSkottieTrialMaxFrames, a document whose trial fails before frame 0 is
// drawn or has failed before, or a document rlottie refuses.
CanvoraSkottieAnimation* CreateSkottieAnimation(const void* data, size_t size);

// As CreateSkottieAnimation, for a document whose trial at width × height
// (the document's own size) drew every frame in another process: for the
// fuzz target that draws what the library accepted apart from it. Nil for a
// document of another size.
CanvoraSkottieAnimation* CreateTriedSkottieAnimation(const void* data, size_t size, size_t width,
                                                     size_t height);

// The frame clamped to [in point, out point]; the out point shows the last
// frame.
void SeekSkottieFrame(CanvoraSkottieAnimation& animation, double frame);

// Draws the current frame, or the one the rules above draw instead, scaled
// into dst (aspect kept, centred) under the canvas's transform and clip,
// blended "over" the pixels.
void RenderSkottieAnimation(const CanvoraSkottieAnimation& animation, CanvoraCanvas& canvas,
                            const CanvoraRect& dst);
