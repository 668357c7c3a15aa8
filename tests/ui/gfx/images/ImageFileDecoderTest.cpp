// The file caches' picture decoder: one frame decodes as a still image, more
// as an animation; short or foreign bytes give nothing.
#include "tests/platform/canvora/FixtureImages.h"
#include "tests/platform/canvora/TrialFixtures.h"
#include "tests/ui/gfx/ImageTestSupport.h"

#include "base/io/Streams.h"
#include "ui/gfx/images/ImageFileDecoder.h"
#include "ui/gfx/images/MultiFrameImages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

TIntf<IInterface> Decode(const std::string& bytes)
{
    TOwned<TMemoryStream> data = New<TMemoryStream>();
    if (!bytes.empty())
        data->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return DecodeImageFile(std::move(data), u"http://h/picture");
}

std::string Bytes(const TBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(ImageFileDecoderTest, OneFrameIsAStillImageAndMoreAnAnimation)
{
    ASSERT_TRUE(EnsureImageLibrary());
    const TIntf<IInterface> still = Decode(Bytes(EncodePngFixture(MakePattern(3, 2, false))));
    TImage* image = GetImage(still);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Height(), 2);
    EXPECT_EQ(dynamic_cast<TMultiFrameImage*>(image), nullptr);
    EXPECT_EQ(image->Name, u"http://h/picture");

    const TIntf<IInterface> moving =
        Decode(Bytes(EncodeWebpAnimationFixture(MakePattern(4, 4, false), MakePattern(4, 4, true))));
    auto* animation = dynamic_cast<TMultiFrameRasterImage*>(GetImage(moving));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->FrameCount, 2);
    // The bytes stayed with the animation: its frames come from the picture
    // sandbox, each shown at the tick after it has come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool shown = false;
    while (!(shown = animation->NextFrame()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(shown);
    EXPECT_EQ(animation->FrameIndex, 0);
}

// The process's peak resident memory in KiB since ResetPeak.
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    return 0;
}
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(ImageFileDecoderTest, AScaledPictureIsScaledWhereItIsDecodedAndOnlyItsPixelsComeBack)
{
    ASSERT_TRUE(EnsureImageLibrary());
    // The same pixels as decoding the whole picture and scaling it here.
    const TBytes gradient = EncodePngFixture(MakeGradient(300, 200));
    for (int32_t sampling : {0, 1, 3}) {
        SCOPED_TRACE(sampling);
        TOwned<TImage> scaled = DecodeScaledImage(gradient.data(), gradient.size(), 60, 40, sampling);
        ASSERT_NE(scaled, nullptr);
        const TIntf<IInterface> whole = Decode(Bytes(gradient));
        ASSERT_NE(GetImage(whole), nullptr);
        TOwned<TImage> reference = New<TImage>(60, 40, UnicodeString(), 0);
        ASSERT_TRUE(reference->ScaleFrom(GetImage(whole), sampling));
        EXPECT_EQ(std::vector<TBGRAColor>(scaled->GetPixels(), scaled->GetPixels() + 60 * 40),
                  std::vector<TBGRAColor>(reference->GetPixels(), reference->GetPixels() + 60 * 40));
    }
    // A blank picture of 4096 x 4096, 64 MiB of pixels, comes back as the
    // 64 x 64 asked for.
    const TBytes blank = BuildBlankPngFixture(4096, 4096, 6);
    ResetPeak();
    const long before = PeakKiB();
    TOwned<TImage> small = DecodeScaledImage(blank.data(), blank.size(), 64, 64, 3);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->Width(), 64);
    EXPECT_LT(PeakKiB() - before, 32 * 1024);
}

TEST(ImageFileDecoderTest, APictureLargerThanTheCachesTakeCostsItsHeaderOnly)
{
    ASSERT_TRUE(EnsureImageLibrary());
    // A flat JPEG XL of 8192 x 8192 in a few kilobytes: its pixels alone
    // would be 256 MiB.
    const TBytes flat = JxlLayeredFixture(8192, 1, 0);
    ASSERT_FALSE(flat.empty());
    ResetPeak();
    const long before = PeakKiB();
    EXPECT_FALSE(Decode(Bytes(flat)));
    EXPECT_EQ(DecodeScaledImage(flat.data(), flat.size(), 64, 64, 1), nullptr);
    EXPECT_LT(PeakKiB() - before, 64 * 1024);
}

TEST(ImageFileDecoderTest, ShortOrForeignBytesGiveNothing)
{
    ASSERT_TRUE(EnsureImageLibrary());
    const TBytes png = EncodePngFixture(MakePattern(3, 2, false));
    for (const std::string& bytes : {std::string(), std::string("abc"), std::string("not an image at all"),
                                     Bytes(png).substr(0, png.size() / 2)}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(Decode(bytes));
    }
    EXPECT_EQ(GetImage(TIntf<IInterface>()), nullptr);
    const TIntf<TInterfacedObject> other = NewIntf<TInterfacedObject>();
    EXPECT_EQ(GetImage(TIntf<IInterface>(other)), nullptr);
}

} // namespace
