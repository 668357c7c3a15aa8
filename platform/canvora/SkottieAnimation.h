// Skottie animations over rlottie. The timing values come from the JSON top
// level ("w", "h", "fr", "ip", "op"), since rlottie's C interface has no in
// and out points. rlottie is given no resource folder, so image assets are
// only taken from data: URLs inside the document and no file is ever read.
//
// A document is read only when it is at most kSkottieMaxDocumentBytes;
// what its reading found (its limits, size, timing) is kept by its SHA-256,
// so that a document met again is not read again.
//
// A document whose bytes lie in the running program's own read-only image
// (IsProgramsOwnData: the skins' built-in animations) is drawn here by
// rlottie, every frame at the device size asked for, without a trial. Any
// other is never given to rlottie in this process: its frames are drawn by a
// session of canvora-skottie-trial (SkottieSession.h), started when the
// animation is made (which waits until the program has loaded the document
// and drawn frame 0 at the document's own size) and ended with it. Render
// never waits for a frame: it draws the latest frame the session drew (the
// one shown), scaled, and asks for the one wanted at the device size of the
// rectangle (at most kSkottieTrialMaxSide a side) when none is asked for;
// the answer is read without blocking by the next Render, Seek or
// FrameReady. A session that ran over a frame's budget ends: the
// animation stays on the last frame shown, and only frame 0 is drawn (once)
// at that size by the animations of that document made later.
//
// rlottie draws a frame best after the one before it, for a frame drawn
// apart from its neighbours costs the work of every one since: at one size,
// only frame 0, the frame drawn last or the one after it is drawn, and a
// request for another draws the one after the frame drawn last, so that a
// picture behind its frame number catches up one frame a call.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"
#include "platform/canvora/SkottieSession.h"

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

    // rlottie in this process, for the program's own documents; the
    // session drawing any other. Neither when the out point is not above
    // the in point: nothing to draw.
    Lottie_Animation* Player = nullptr;
    std::unique_ptr<TSkottieSession> Session;
    CanvoraSize Size{};
    double FPS = 0.0;
    double InPoint = 0.0;
    double OutPoint = 0.0;
    // The absolute frame that Render draws.
    double Frame = 0.0;
    // Rendering memory of the player, reused from frame to frame.
    mutable std::vector<uint32_t> Buffer;
    // The size the player drew at last and the frame it drew there (-1:
    // none); the device size last asked for (the document's own at first).
    mutable size_t DrawnWidth = 0, DrawnHeight = 0;
    mutable long DrawnFrame = -1;
    mutable size_t AskedWidth = 0, AskedHeight = 0;
};

// Nil for a document of more than kSkottieMaxDocumentBytes, malformed JSON,
// a top level that is not an object, a document beyond the limits of
// SkottieLimits.h, a missing or non-positive "w" or "h", more frames than
// kSkottieTrialMaxFrames, a document rlottie refuses, or one from outside
// the program whose session did not draw frame 0 (TSkottieSession::Start).
CanvoraSkottieAnimation* CreateSkottieAnimation(const void* data, size_t size);

// As CreateSkottieAnimation, drawn by rlottie in this process whatever the
// bytes: for the fuzz target, which draws what the library accepted apart
// from it in a child of its own, and the tests.
CanvoraSkottieAnimation* CreateTriedSkottieAnimation(const void* data, size_t size);

// The frame clamped to [in point, out point]; the out point shows the last
// frame.
void SeekSkottieFrame(CanvoraSkottieAnimation& animation, double frame);

// Draws the current frame, or the one the rules above draw instead, scaled
// into dst (aspect kept, centred) under the canvas's transform and clip,
// blended "over" the pixels.
void RenderSkottieAnimation(const CanvoraSkottieAnimation& animation, CanvoraCanvas& canvas,
                            const CanvoraRect& dst);

// Whether Render would draw frame (absolute, clamped as by Seek) now, at the
// device size Render was last asked for (the document's own before); when
// not, asks the session for it (or the frame in turn before it) there.
// Always true for an animation drawn here.
bool SkottieFrameReady(CanvoraSkottieAnimation& animation, double frame);

// Whether frames will come no more: the session ended (ran over, its program
// went) or there is nothing to draw. False for an animation drawn here.
bool SkottieAnimationEnded(const CanvoraSkottieAnimation& animation);

// Waits up to ms for the session's answer to the frame asked for; false
// when none is coming or none came. For the tests and probes, whose loops
// stand for the drawing thread's ticks.
bool AwaitSkottieFrame(const CanvoraSkottieAnimation& animation, int ms);
