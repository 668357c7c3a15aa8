// Animated images: GIF and WebP frames over a codec, the SVG spinner and
// Skottie animations, stepped by calling NextFrame as the application's
// tick does.
#include "tests/platform/canvora/FixtureImages.h"
#include "tests/platform/canvora/SkottieTrialWait.h"
#include "tests/ui/gfx/ImageTestSupport.h"

#include "base/io/Streams.h"
#include "ui/gfx/images/MultiFrameImages.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include <time.h>

namespace {

class MultiFrameImages : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureImageLibrary()); }
};

std::vector<TBGRAColor> Pixels(const TImage& image)
{
    return std::vector<TBGRAColor>(image.GetPixels(), image.GetPixels() + image.Width() * image.Height());
}

// Steps an animation of a picture from outside the program as the
// application's tick does, once its next frame has come from the picture
// sandbox (each call before then answers False); whether it stepped.
bool Step(TMultiFrameImage& image)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!image.NextFrame()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An image over a codec of bytes held by a memory stream that the image
// owns; stream is left pointing at it.
TOwned<TMultiFrameRasterImage> RasterImage(const TBytes& bytes, TMemoryStream*& stream)
{
    TOwned<TMemoryStream> data = New<TMemoryStream>();
    data->WriteBuffer(bytes.data(), int32_t(bytes.size()));
    stream = data.get();
    CanvoraCodec* codec = CanvoraEntries.CanvoraCodecCreate(data->Memory(), bytes.size());
    EXPECT_NE(codec, nullptr);
    return New<TMultiFrameRasterImage>(codec, TOwned<TObject>(data.release()), u"animation");
}

// 2 × 2: frame 0 all red (50 ms), frame 1 turns the top-left pixel green
// (70 ms), frame 2 the bottom-right pixel blue (30 ms); each frame is drawn
// over the one before.
TBytes ThreeFrameGif()
{
    return EncodeGifFixture(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000}, -1,
                            {{0, 0, 2, 2, {0, 0, 0, 0}, DISPOSE_DO_NOT, 5},
                             {0, 0, 1, 1, {1}, DISPOSE_DO_NOT, 7},
                             {1, 1, 1, 1, {2}, DISPOSE_DO_NOT, 3}});
}

const std::vector<std::vector<TBGRAColor>> kGifPictures = {
    {kColorRed, kColorRed, kColorRed, kColorRed},
    {kColorGreen, kColorRed, kColorRed, kColorRed},
    {kColorGreen, kColorRed, kColorRed, kColorBlue},
};

TEST_F(MultiFrameImages, GifStepsThroughItsFramesWithTheirOwnDurations)
{
    TMemoryStream* stream = nullptr;
    TOwned<TMultiFrameRasterImage> image = RasterImage(ThreeFrameGif(), stream);
    EXPECT_EQ(image->Width(), 2);
    EXPECT_EQ(image->Height(), 2);
    EXPECT_EQ(image->FrameCount, 3);
    EXPECT_EQ(image->FrameIndex, -1);
    EXPECT_EQ(image->FrameDuration, -1);
    EXPECT_EQ(Pixels(*image), std::vector<TBGRAColor>(4, 0u)); // nothing decoded yet
    const int32_t durations[] = {50, 70, 30};
    for (int32_t step = 0; step < 7; ++step) {
        const int32_t frame = step % 3;
        ASSERT_TRUE(Step(*image)) << step;
        EXPECT_EQ(image->FrameIndex, frame);
        EXPECT_EQ(image->FrameDuration, durations[frame]);
        EXPECT_EQ(Pixels(*image), kGifPictures[size_t(frame)]) << step;
    }
}

TEST_F(MultiFrameImages, WebpStepsThroughItsFramesWithTheirOwnDurations)
{
    TPicture red{2, 2, {}}, blue{2, 2, {}};
    for (TPicture* p : {&red, &blue}) {
        p->Pixels.assign(16, 0);
        for (int i = 0; i < 4; ++i)
            p->Set(i % 2, i / 2, p == &red ? kColorRed : kColorBlue);
    }
    TMemoryStream* stream = nullptr;
    TOwned<TMultiFrameRasterImage> image = RasterImage(EncodeWebpAnimationFixture(red, blue), stream);
    ASSERT_EQ(image->FrameCount, 2);
    const int32_t durations[] = {40, 70};
    const TBGRAColor colours[] = {kColorRed, kColorBlue};
    for (int32_t step = 0; step < 5; ++step) {
        const int32_t frame = step % 2;
        ASSERT_TRUE(Step(*image)) << step;
        EXPECT_EQ(image->FrameIndex, frame);
        EXPECT_EQ(image->FrameDuration, durations[frame]);
        EXPECT_EQ(Pixels(*image), std::vector<TBGRAColor>(4, colours[frame])) << step;
    }
}

// The offset of the LZW code-size byte of the GIF frame whose image
// descriptor places it at (left, top) with size w × h (global palette).
size_t CodeSizeOffset(const uint8_t* bytes, size_t size, uint8_t left, uint8_t top, uint8_t w, uint8_t h)
{
    const uint8_t descriptor[] = {0x2C, left, 0, top, 0, w, 0, h, 0, 0};
    for (size_t i = 0; i + sizeof descriptor < size; ++i)
        if (std::memcmp(bytes + i, descriptor, sizeof descriptor) == 0)
            return i + sizeof descriptor;
    return 0;
}

TEST_F(MultiFrameImages, UndecodableFrameKeepsThePictureAndIsTriedAgain)
{
    // Frame 1 undecodable: its first LZW code (after the code size and the
    // block's length) one the table does not hold yet.
    TBytes bytes = ThreeFrameGif();
    const size_t at = CodeSizeOffset(bytes.data(), bytes.size(), 0, 0, 1, 1);
    ASSERT_NE(at, 0u);
    ASSERT_GE(bytes[at + 1], 1);
    for (size_t i = 0; i < bytes[at + 1]; ++i)
        bytes[at + 2 + i] = 0xFF;
    TMemoryStream* stream = nullptr;
    TOwned<TMultiFrameRasterImage> image = RasterImage(bytes, stream);
    ASSERT_TRUE(Step(*image));
    // Each call asks again and leaves frame 0 shown; the sandbox's answer
    // to each is that the frame cannot be made.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        EXPECT_FALSE(image->NextFrame());
        EXPECT_EQ(image->FrameIndex, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(image->FrameDuration, 50);
    EXPECT_EQ(Pixels(*image), kGifPictures[0]);
}

// ---------------------------------------------------------------------------
// The spinner

// A 20 × 20 document with a 4 × 4 red square centred 6 pixels above the
// middle.
CanvoraSVGDOM* MarkerDocument()
{
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                            "<rect x=\"8\" y=\"2\" width=\"4\" height=\"4\" fill=\"#FF0000\"/></svg>";
    return CanvoraEntries.CanvoraSVGDOMCreateFromMemory(svg.data(), svg.size());
}

// The alpha-weighted centre of what is drawn.
TPointD Centroid(const TImage& image)
{
    double sum = 0, sx = 0, sy = 0;
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            const double a = image.GetPixel(x, y) >> 24;
            sum += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }
    return sum > 0 ? TPointD{sx / sum, sy / sum} : TPointD{-1, -1};
}

TEST_F(MultiFrameImages, SpinnerTurnsClockwiseByOneStepPerFrame)
{
    TOwned<TImageWithSvg> source = New<TImageWithSvg>(20, 20, u"marker", 0);
    source->SetSvg(MarkerDocument());
    ASSERT_NE(source->SvgDocument(), nullptr);
    TOwned<TMultiFrameSvgCCWRotateImage> spinner =
        New<TMultiFrameSvgCCWRotateImage>(source.get(), false, 12, 80, u"spinner");
    EXPECT_EQ(spinner->Width(), 20);
    EXPECT_EQ(spinner->Height(), 20);
    EXPECT_EQ(spinner->FrameDuration, 80);
    for (int32_t step = 0; step < 13; ++step) {
        ASSERT_TRUE(spinner->NextFrame());
        const int32_t frame = step % 12;
        EXPECT_EQ(spinner->FrameIndex, frame);
        // Clockwise on the screen: from the top towards the right.
        const double angle = frame * 30.0 * M_PI / 180.0;
        const TPointD c = Centroid(*spinner);
        EXPECT_NEAR(c.X, 10 + 6 * std::sin(angle), 0.25) << "frame " << frame;
        EXPECT_NEAR(c.Y, 10 - 6 * std::cos(angle), 0.25) << "frame " << frame;
        // Nothing opposite the marker.
        const int32_t ox = int32_t(std::floor(10 - 6 * std::sin(angle)));
        const int32_t oy = int32_t(std::floor(10 + 6 * std::cos(angle)));
        EXPECT_EQ(spinner->GetPixel(ox, oy) >> 24, 0u) << "frame " << frame;
    }
    // The source is not owned here: it is freed by its own holder.
    spinner.reset();
    EXPECT_NE(source->SvgDocument(), nullptr);
}

const std::string kEmptySvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

TEST_F(MultiFrameImages, SpinnerWithoutFramesOrDocumentAnswersFalse)
{
    TOwned<TImageWithSvg> source = New<TImageWithSvg>(20, 20, u"", 0);
    TOwned<TMultiFrameSvgCCWRotateImage> noDocument =
        New<TMultiFrameSvgCCWRotateImage>(source.get(), false, 12, 80, u"");
    EXPECT_FALSE(noDocument->NextFrame());
    EXPECT_EQ(noDocument->FrameIndex, -1);

    // A document without a size cannot be scaled to the image.
    source->SetSvg(CanvoraEntries.CanvoraSVGDOMCreateFromMemory(kEmptySvg.data(), kEmptySvg.size()));
    ASSERT_NE(source->SvgDocument(), nullptr);
    EXPECT_FALSE(noDocument->NextFrame());

    // An owned source goes with the spinner.
    auto* owned = New<TImageWithSvg>(20, 20, u"", 0).release();
    owned->SetSvg(MarkerDocument());
    TOwned<TMultiFrameSvgCCWRotateImage> noFrames =
        New<TMultiFrameSvgCCWRotateImage>(owned, true, 0, 80, u"");
    EXPECT_TRUE(noFrames->OwnsSource());
    EXPECT_FALSE(noFrames->NextFrame());
}

// ---------------------------------------------------------------------------
// Skottie animations

TOwned<TImageWithSkottieAnimation> SkottieImage(int32_t w, int32_t h, const std::string& json)
{
    TOwned<TImageWithSkottieAnimation> image = New<TImageWithSkottieAnimation>(w, h, u"skottie", 0);
    image->SetAnimation(CanvoraEntries.CanvoraSkottieAnimationCreateFromMemory(json.data(), json.size()));
    return image;
}

// Calls NextFrame as the tick does until it answers True, a millisecond
// apart (a frame of a document from outside the program comes from the
// library's program); False when a minute passed first. A call that
// answers False leaves the frame shown as it was.
bool AwaitNextFrame(TImageWithSkottieAnimation& image)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const int32_t before = image.FrameIndex; !image.NextFrame();) {
        if (image.FrameIndex != before || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int BarX(const TImage& image)
{
    for (int32_t x = 0; x < image.Width(); ++x)
        if (image.GetPixel(x, 1) == kColorRed)
            return x;
    return -1;
}

TEST_F(MultiFrameImages, SkottieShowsInPointToOutPointThenStartsAgain)
{
    TOwned<TImageWithSkottieAnimation> image = SkottieImage(80, 4, LottieBarFixture(0, 60, 30));
    ASSERT_NE(image->Animation(), nullptr);
    EXPECT_EQ(image->FrameCount, 60);
    EXPECT_EQ(image->FrameDuration, 33);
    EXPECT_EQ(image->InPoint, 0);
    EXPECT_EQ(image->OutPoint, 60);
    EXPECT_FLOAT_EQ(image->AnimationWidth, 80);
    EXPECT_FLOAT_EQ(image->AnimationHeight, 4);
    // Frame 0, drawn when the animation was made, at once.
    ASSERT_TRUE(image->NextFrame());
    EXPECT_EQ(image->FrameIndex, 0);
    EXPECT_EQ(BarX(*image), 0);
    for (int32_t frame = 1; frame <= 60; ++frame) {
        ASSERT_TRUE(AwaitNextFrame(*image));
        EXPECT_EQ(image->FrameIndex, frame);
        // The out point shows the last frame.
        EXPECT_EQ(BarX(*image), std::min(frame, 59)) << frame;
    }
    ASSERT_TRUE(AwaitNextFrame(*image));
    EXPECT_EQ(image->FrameIndex, 0);
    EXPECT_EQ(BarX(*image), 0);
    // Every frame is drawn on a cleared picture: one bar only.
    int drawn = 0;
    for (int32_t x = 0; x < 80; ++x)
        drawn += image->GetPixel(x, 1) != 0;
    EXPECT_EQ(drawn, 1);
}

TEST_F(MultiFrameImages, SkottieTimingEdgeCases)
{
    TOwned<TImageWithSkottieAnimation> still = SkottieImage(80, 4, LottieBarFixture(0, 60, 0));
    EXPECT_EQ(still->FrameDuration, -1);
    EXPECT_EQ(still->FrameCount, 60);

    // Starting late: the first frame is the in point.
    TOwned<TImageWithSkottieAnimation> late = SkottieImage(80, 4, LottieBarFixture(10, 70, 25));
    EXPECT_EQ(late->FrameDuration, 40);
    EXPECT_EQ(late->FrameCount, 60);
    ASSERT_TRUE(late->NextFrame());
    EXPECT_EQ(late->FrameIndex, 10);
    EXPECT_EQ(BarX(*late), 10);

    TOwned<TImageWithSkottieAnimation> backwards = SkottieImage(80, 4, LottieBarFixture(10, 5, 30));
    ASSERT_NE(backwards->Animation(), nullptr);
    EXPECT_LT(backwards->FrameCount, 1);
    EXPECT_FALSE(backwards->NextFrame());
    EXPECT_EQ(backwards->FrameIndex, -1);

    // Far-off points are cut so that the frame arithmetic cannot overflow
    // (the library refuses more than a thousand frames).
    TOwned<TImageWithSkottieAnimation> far = SkottieImage(80, 4, LottieBarFixture(-3e9, -3e9 + 60, 30));
    ASSERT_NE(far->Animation(), nullptr);
    EXPECT_EQ(far->InPoint, -(1 << 29));
    EXPECT_EQ(far->OutPoint, -(1 << 29));
    EXPECT_EQ(far->FrameCount, 0);
    EXPECT_FALSE(far->NextFrame());
    EXPECT_EQ(SkottieImage(80, 4, LottieBarFixture(-3e9, 3e9, 30))->Animation(), nullptr);

    // Freeing the animation keeps the frame count and duration but stops it.
    TOwned<TImageWithSkottieAnimation> freed = SkottieImage(80, 4, LottieBarFixture(0, 60, 30));
    freed->FreeAnimation();
    EXPECT_EQ(freed->FrameCount, 60);
    EXPECT_EQ(freed->FrameDuration, 33);
    EXPECT_EQ(freed->OutPoint, 0);
    EXPECT_FALSE(freed->NextFrame());

    // Malformed JSON gives no animation at all.
    TOwned<TImageWithSkottieAnimation> malformed = SkottieImage(80, 4, "{\"w\":80,");
    EXPECT_EQ(malformed->Animation(), nullptr);
    EXPECT_FALSE(malformed->NextFrame());
}

// The processor time of the calling thread, in ms.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

TEST_F(MultiFrameImages, CostlySkottieEndsOnItsLastFrameShownAndCostsTheDrawingThreadLittle)
{
    // Three nested half-transparent precompositions at 1024 × 1024, 60 fps
    // (65 ms a frame for rlottie): ticked for 10 s of its time, a
    // millisecond apart, the drawing thread spends under a quarter of that
    // (drawn in the thread, 39 s), and the picture stays on frame 0 once
    // frame 1 ran over its share of the interval in the library's program.
    const std::string json = NestedSquaresFixture(1024, 3, 60);
    TOwned<TImageWithSkottieAnimation> image = SkottieImage(1024, 1024, json);
    ASSERT_NE(image->Animation(), nullptr);
    const double before = ThreadCpuMs();
    int advanced = 0;
    for (int tick = 0; tick < 600; ++tick) {
        advanced += image->NextFrame() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(ThreadCpuMs() - before, 10000.0 / 4);
    EXPECT_GE(advanced, 1);
    EXPECT_LE(advanced, 2);
    EXPECT_EQ(image->FrameIndex, advanced - 1);
    // Blue under half-transparent layers: no clear pixel in the middle.
    EXPECT_NE(image->GetPixel(512, 512), 0u);
    EXPECT_FALSE(image->NextFrame());
}

TEST_F(MultiFrameImages, ImagesMayBeDestroyedMidAnimation)
{
    // The codec, its bytes and the animation go with the image (the
    // sanitizers check that nothing is left or freed twice).
    TMemoryStream* stream = nullptr;
    TOwned<TMultiFrameRasterImage> gif = RasterImage(ThreeFrameGif(), stream);
    ASSERT_TRUE(Step(*gif));
    ASSERT_TRUE(Step(*gif));
    gif.reset();
    TOwned<TImageWithSkottieAnimation> skottie = SkottieImage(80, 4, LottieBarFixture(0, 60, 30));
    ASSERT_NE(skottie->Animation(), nullptr);
    EXPECT_TRUE(skottie->NextFrame());
    skottie.reset();
}

} // namespace
