// Playing a JPEG XL animation through the codec: frames asked for in turn
// continue one libjxl decoder, so that a loop over the frames costs one
// pass over the data; frames asked for out of order are still composed from
// all the frames before them. The codec is the library's own code (the
// static copy the tests link), made as the library makes it, with its trial.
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
        codec_ = CreateCodec(bytes_.data(), bytes_.size());
        ASSERT_NE(codec_, nullptr);
        ASSERT_EQ(codec_->FrameCount, kSquaresFrames);
        ASSERT_EQ(codec_->Width, int32_t(kSquaresWidth));
        ASSERT_EQ(codec_->Height, int32_t(kSquaresHeight));
        pixels_.assign(size_t(kSquaresWidth) * kSquaresHeight * 4, 0);
        // The first two frames shown: the first frame may come from the
        // picture's trial (not when its verdict was kept from an earlier
        // test), so from the second on the codec's decoder gives them.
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

} // namespace
