// Skottie animations over rlottie. The timing values come from the JSON top
// level ("w", "h", "fr", "ip", "op"), since rlottie's C interface has no in
// and out points. rlottie is given no resource folder, so image assets are
// only taken from data: URLs inside the document and no file is ever read.
// rlottie meets a document only once its trial (SkottieTrial.h) has drawn
// it at its own size, and draws it larger only once a trial has at that
// size; a frame whose trial failed is not drawn, nor any after it.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

#include <rlottie_capi.h>

#include <cstdint>
#include <string>
#include <vector>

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
    // The document, for the trials of larger frames; the largest frame
    // tried, and whether a trial failed.
    std::string Text;
    mutable size_t TrialWidth = 0, TrialHeight = 0;
    mutable bool TrialRefused = false;
};

// Nil for malformed JSON, a top level that is not an object, a document
// beyond the limits of SkottieLimits.h, a missing or non-positive "w" or
// "h", a document whose trial fails, or a document rlottie refuses.
CanvoraSkottieAnimation* CreateSkottieAnimation(const void* data, size_t size);

// The frame clamped to [in point, out point]; the out point shows the last
// frame.
void SeekSkottieFrame(CanvoraSkottieAnimation& animation, double frame);

// Draws the current frame scaled into dst (aspect kept, centred) under the
// canvas's transform and clip, blended "over" the pixels.
void RenderSkottieAnimation(const CanvoraSkottieAnimation& animation, CanvoraCanvas& canvas,
                            const CanvoraRect& dst);
