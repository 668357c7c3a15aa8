// The file caches' picture decoder: one frame decodes as a still image, more
// as an animation; short or foreign bytes give nothing.
#include "tests/platform/canvora/FixtureImages.h"
#include "tests/ui/gfx/ImageTestSupport.h"

#include "base/io/Streams.h"
#include "ui/gfx/images/ImageFileDecoder.h"
#include "ui/gfx/images/MultiFrameImages.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_TRUE(animation->NextFrame()); // the bytes stayed with the animation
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
