// Animated GIF and WebP: frame composition in sequence and out of order,
// frame information and durations, frames handed over by the picture
// sandbox without the caller waiting.
#include "CanvoraTestSupport.h"
#include "TrialFixtures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0;

// A 4 × 2 canvas. Frame 0 (disposal background) paints the left half red;
// frame 1 (disposal previous) paints the right half green with one
// transparent pixel; frame 2 (disposal none) paints the bottom row blue
// with one transparent pixel.
TBytes ThreeFrameGif()
{
    return EncodeGifFixture(4, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000}, 3,
                            {{0, 0, 2, 2, {0, 0, 0, 0}, DISPOSE_BACKGROUND, 5},
                             {2, 0, 2, 2, {1, 1, 1, 3}, DISPOSE_PREVIOUS, 1},
                             {0, 1, 4, 1, {2, 3, 2, 2}, DISPOSE_DO_NOT, 2}});
}

// The composed frames: frame 1 starts from frame 0's area cleared; frame 2
// starts from the picture before frame 1 (all clear again).
const std::vector<std::vector<uint32_t>> kGifFrames = {
    {R, R, T, T, R, R, T, T},
    {T, T, G, G, T, T, G, T},
    {T, T, T, T, B, T, B, B},
};

std::vector<uint32_t> Colours(const TPicture& p)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x)
            out.push_back(p.At(x, y));
    return out;
}

class CanvoraAnimation : public ::testing::Test
{
protected:
    void Open(const TBytes& bytes)
    {
        bytes_ = bytes;
        codec_ = Canvora().CanvoraCodecCreate(bytes_.data(), bytes_.size());
        ASSERT_NE(codec_, nullptr);
        Canvora().CanvoraCodecGetInfo(codec_, &info_);
        picture_ = {info_.Width, info_.Height,
                    std::vector<uint8_t>(size_t(info_.Width) * size_t(info_.Height) * 4)};
    }
    void TearDown() override { Canvora().CanvoraCodecDestroy(codec_); }

    // Decodes frame into the same pixels each time, as the program does.
    std::vector<uint32_t> Frame(int32_t frame, int32_t prior)
    {
        EXPECT_EQ(Canvora().CanvoraCodecGetPixels(codec_, picture_.Pixels.data(), 0, frame, prior), 1)
            << "frame " << frame;
        return Colours(picture_);
    }
    int32_t Duration(int32_t frame)
    {
        CanvoraFrameInfo info{};
        EXPECT_EQ(Canvora().CanvoraCodecGetFrameInfo(codec_, frame, &info), 1);
        return info.Duration;
    }

    TBytes bytes_;
    CanvoraCodec* codec_ = nullptr;
    CanvoraCodecInfo info_{};
    TPicture picture_;
};

TEST_F(CanvoraAnimation, GifFramesComposeInSequenceAndWhenLooping)
{
    Open(ThreeFrameGif());
    EXPECT_EQ(int32_t(info_.Width), 4);
    EXPECT_EQ(int32_t(info_.Height), 2);
    ASSERT_EQ(int32_t(info_.FrameCount), 3);
    for (int loop = 0; loop < 2; ++loop)
        for (int32_t f = 0; f < 3; ++f)
            EXPECT_EQ(Frame(f, f - 1), kGifFrames[size_t(f)]) << "loop " << loop << " frame " << f;
}

TEST_F(CanvoraAnimation, GifFrameAskedOutOfOrderIsComposedFromTheStart)
{
    Open(ThreeFrameGif());
    // Garbage in the caller's pixels must not matter: the prior frame is a hint.
    std::fill(picture_.Pixels.begin(), picture_.Pixels.end(), uint8_t(0x5A));
    EXPECT_EQ(Frame(2, -1), kGifFrames[2]);
    EXPECT_EQ(Frame(1, -1), kGifFrames[1]);
    EXPECT_EQ(Frame(0, 2), kGifFrames[0]);
    EXPECT_EQ(Canvora().CanvoraCodecGetPixels(codec_, picture_.Pixels.data(), 0, 3, 2), 0);
    EXPECT_EQ(Canvora().CanvoraCodecGetPixels(codec_, picture_.Pixels.data(), 0, -1, -1), 0);
}

TEST_F(CanvoraAnimation, GifDurationsAreMillisecondsWithShortDelaysShownAt100)
{
    Open(ThreeFrameGif());
    EXPECT_EQ(Duration(0), 50);  // 5 hundredths
    EXPECT_EQ(Duration(1), 100); // 10 ms is below 20 ms
    EXPECT_EQ(Duration(2), 20);
    CanvoraFrameInfo info{};
    EXPECT_EQ(Canvora().CanvoraCodecGetFrameInfo(codec_, 3, &info), 0);
}

TEST_F(CanvoraAnimation, WebpAnimationGivesItsFramesAndDurations)
{
    const TPicture first = MakePattern(6, 4, false), second = MakeGradient(6, 4);
    Open(EncodeWebpAnimationFixture(first, second));
    ASSERT_EQ(int32_t(info_.FrameCount), 2);
    EXPECT_EQ(int32_t(info_.EncodedFormat), kCanvoraCodecWebp);
    EXPECT_EQ(Duration(0), 40);
    EXPECT_EQ(Duration(1), 70);
    EXPECT_EQ(Frame(0, -1), Colours(first));
    EXPECT_EQ(Frame(1, 0), Colours(second));
    EXPECT_EQ(Frame(0, 1), Colours(first));
    EXPECT_EQ(Frame(1, -1), Colours(second));
}

TEST_F(CanvoraAnimation, FramesFromOutsideAreAskedForAheadSoThatTheCallerNeedNotWait)
{
    Open(ThreeFrameGif());
    const auto ready = [&](int32_t frame) { return Canvora().CanvoraCodecFrameReady(codec_, frame) == 1; };
    // Waits for a frame the sandbox decodes, as a drawing tick would: asking
    // again until it has come.
    const auto arrive = [&](int32_t frame) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready(frame) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ready(frame);
    };
    // Nothing is decoded before it is asked for: the first question asks.
    EXPECT_FALSE(ready(0));
    ASSERT_TRUE(arrive(0));
    EXPECT_EQ(Frame(0, -1), kGifFrames[0]);
    // Handing frame 0 over asked for frame 1, and so on round the loop.
    for (int32_t f : {1, 2, 0, 1}) {
        ASSERT_TRUE(arrive(f)) << f;
        EXPECT_EQ(Frame(f, f - 1), kGifFrames[size_t(f)]) << f;
    }
    // A frame out of turn is asked for once the one on its way has come.
    ASSERT_TRUE(arrive(0));
    EXPECT_EQ(Frame(0, -1), kGifFrames[0]);
}

TEST_F(CanvoraAnimation, WebpDurationsBelow20MsAreShownAt100)
{
    struct TCase
    {
        int Encoded;
        int32_t Shown;
    };
    const TCase cases[] = {{0, 100}, {10, 100}, {19, 100}, {20, 20}, {100, 100}};
    std::vector<int> durations;
    for (const TCase& c : cases)
        durations.push_back(c.Encoded);
    Open(WebpAnimationOfDurationsFixture(3, 2, durations));
    ASSERT_EQ(int32_t(info_.FrameCount), int32_t(std::size(cases)));
    for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
        EXPECT_EQ(Duration(i), cases[size_t(i)].Shown) << cases[size_t(i)].Encoded << " ms encoded";
        EXPECT_EQ(Frame(i, i - 1), std::vector<uint32_t>(6, WebpDurationsColour(i))) << "frame " << i;
    }
}

} // namespace
