// Playing a JPEG XL animation through the codec: frames asked for in turn
// continue one libjxl decoder, so that a loop over the frames costs one
// pass over the data; frames asked for out of order are still composed from
// all the frames before them. The codec is the library's own code (the
// static copy the tests link), made as the picture sandbox's worker makes
// it (CreateLocalCodec); the whole animation also plays through the sandbox.
#include "TrialFixtures.h"
#include "platform/canvora/CanvoraCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The decoders the JPEG XL codecs have made to give frames (CodecJxl.cpp).
uint64_t CanvoraJxlFrameDecodersMade();

namespace {

// A small animation of squares, each frame composed from every frame
// before it, lossless, so that its frames are compared exactly.
constexpr uint32_t kSquaresWidth = 320, kSquaresHeight = 180, kSquaresSide = 24;
constexpr int32_t kSquaresFrames = 40;

class CanvoraJxlAnimation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bytes_ = JxlSquaresAnimationFixture(kSquaresWidth, kSquaresHeight, kSquaresFrames, kSquaresSide);
        ASSERT_FALSE(bytes_.empty());
        codec_ = CreateLocalCodec(bytes_.data(), bytes_.size());
        ASSERT_NE(codec_, nullptr);
        ASSERT_EQ(codec_->FrameCount, kSquaresFrames);
        ASSERT_EQ(codec_->Width, int32_t(kSquaresWidth));
        ASSERT_EQ(codec_->Height, int32_t(kSquaresHeight));
        pixels_.assign(size_t(kSquaresWidth) * kSquaresHeight * 4, 0);
        // The first two frames shown.
        ASSERT_TRUE(ShowsFrame(0));
        ASSERT_TRUE(ShowsFrame(1));
    }

    // Decodes frame into the same pixels each time, as the program does,
    // and tells whether they are the frame's exactly.
    ::testing::AssertionResult ShowsFrame(int32_t frame)
    {
        if (!codec_->DecodeFrame(frame, pixels_.data()))
            return ::testing::AssertionFailure() << "frame " << frame << " failed to decode";
        const TPicture expected = JxlSquaresFrame(kSquaresWidth, kSquaresHeight, frame, kSquaresSide);
        for (size_t i = 0; i < pixels_.size(); ++i)
            if (pixels_[i] != expected.Pixels[i])
                return ::testing::AssertionFailure() << "frame " << frame << " differs at byte " << i;
        return ::testing::AssertionSuccess();
    }

    TBytes bytes_;
    TCodecPtr codec_;
    std::vector<uint8_t> pixels_;
};

TEST_F(CanvoraJxlAnimation, FramesAskedInTurnContinueOneDecoderAndTheLoopStartsOneMore)
{
    const uint64_t before = CanvoraJxlFrameDecodersMade();
    for (int32_t frame = 0; frame < kSquaresFrames; ++frame)
        EXPECT_TRUE(ShowsFrame(frame));
    EXPECT_EQ(CanvoraJxlFrameDecodersMade() - before, 1u) << "decoders made over one pass of the frames";
    for (int32_t frame = 0; frame < kSquaresFrames / 2; ++frame)
        EXPECT_TRUE(ShowsFrame(frame));
    EXPECT_EQ(CanvoraJxlFrameDecodersMade() - before, 2u) << "decoders made after the loop's start";
}

TEST_F(CanvoraJxlAnimation, FramesAskedOutOfOrderAreComposedAndOnlyEarlierOnesStartAgain)
{
    struct TAsk
    {
        int32_t Frame;
        uint64_t NewDecoders;
    };
    const TAsk asks[] = {
        {5, 0},                  // a skip ahead from the frames shown first
        {6, 0},                  // the next
        {20, 0},                 // a skip ahead
        {21, 0},                 //
        {12, 1},                 // an earlier frame
        {13, 0},                 //
        {kSquaresFrames - 1, 0}, // the last
        {0, 1},                  // the loop's start
        {0, 1},                  // the same frame again
        {1, 0},                  //
    };
    for (const TAsk& ask : asks) {
        const uint64_t before = CanvoraJxlFrameDecodersMade();
        EXPECT_TRUE(ShowsFrame(ask.Frame));
        EXPECT_EQ(CanvoraJxlFrameDecodersMade() - before, ask.NewDecoders) << "frame " << ask.Frame;
    }
    EXPECT_FALSE(codec_->DecodeFrame(kSquaresFrames, pixels_.data()));
}

TEST(CanvoraJxlAnimationPlayed, ThreeHundredFramesPlayThroughTheSandboxEachWithinItsOwnBudget)
{
    // 300 frames of 1024 x 576, each changing a square of 48 of the one
    // before: one pass of libjxl over them takes about a second, far within
    // the sandbox's budget of each frame; decoded frame by frame from the
    // start it took more than the 20 s a whole animation once had.
    constexpr uint32_t kWidth = 1024, kHeight = 576, kSquare = 48;
    constexpr int32_t kFrames = 300;
    const TBytes bytes = JxlSquaresAnimationFixture(kWidth, kHeight, kFrames, kSquare);
    ASSERT_FALSE(bytes.empty());
    const TCodecPtr codec = CreateCodec(bytes.data(), bytes.size());
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->FrameCount, kFrames);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_TRUE(codec->DecodeFrame(frame, pixels.data())) << frame;
        if (frame % 100 == 99) {
            EXPECT_EQ(pixels, JxlSquaresFrame(kWidth, kHeight, frame, kSquare).Pixels) << frame;
        }
    }
}

} // namespace
