// Waiting for the library's trial of every frame of an animation. Until the
// trial at a size is over, the library draws only frame 0 there; the trial
// runs in a program of its own, so a test waits for it by drawing.
#pragma once

#include "FixtureImages.h"
#include "interfaces/canvora/CanvoraApi.h"

#include <chrono>
#include <thread>

// Whether the bar animation (LottieBarFixture), drawn into width × height
// after frame 0, shows frame 1 (its bar one pixel on, scaled) within a
// minute, polled a few milliseconds apart.
inline bool AwaitBarFrames(const TCanvoraEntries& canvora, CanvoraSkottieAnimation* animation, int32_t width,
                           int32_t height)
{
    constexpr auto kPatience = std::chrono::seconds(60);
    constexpr auto kPoll = std::chrono::milliseconds(5);
    const double in = canvora.CanvoraSkottieAnimationInPoint(animation);
    const int32_t row = height / 2, step = width / 80;
    const auto barX = [&](const TPicture& picture) {
        for (int32_t x = 0; x < width; ++x)
            if ((picture.At(x, row) >> 24) > 128)
                return x;
        return -1;
    };
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        TPicture picture;
        int32_t x0 = -1;
        const CanvoraRect whole{0, 0, float(width), float(height)};
        for (double frame : {in, in + 1}) {
            x0 = picture.Pixels.empty() ? -1 : barX(picture);
            picture = {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
            const CanvoraPixmap pixmap{picture.Pixels.data(), width, height, kCanvoraFormatBGRA};
            CanvoraCanvas* canvas = canvora.CanvoraCanvasCreate(&pixmap, nullptr);
            canvora.CanvoraSkottieAnimationSeekFrame(animation, frame);
            canvora.CanvoraSkottieAnimationRender(animation, canvas, &whole);
            canvora.CanvoraCanvasDestroy(canvas);
        }
        if (x0 >= 0 && barX(picture) == x0 + step)
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

// Whether the animation's frame is ready (FrameReady) within a minute,
// asked a millisecond apart: the library's program draws it meanwhile.
inline bool AwaitSkottieFrameReady(const TCanvoraEntries& canvora, CanvoraSkottieAnimation* animation,
                                   double frame)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!canvora.CanvoraSkottieAnimationFrameReady(animation, frame))
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
