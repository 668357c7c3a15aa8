// TImage: memory, clip, mirroring, decoding, encoding and the format table.
#include "tests/ui/gfx/ImageTestSupport.h"

#include "base/core/Exceptions.h"
#include "base/io/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

TEST(Image, EmptySizeHasNoPixelsAndEmptyClip)
{
    // One zero side is enough to make the image empty: the height of 10 is given up too, so both
    // sides read 0 and no block is held.
    TOwned<TImage> image = New<TImage>(0, 10, u"empty", 0);
    EXPECT_EQ(image->Width(), 0);
    EXPECT_EQ(image->Height(), 0);
    EXPECT_EQ(image->GetPixels(), nullptr);
    EXPECT_EQ(image->ClipRect(), (TRect{0, 0, 0, 0}));
}

TEST(Image, PixelsAreAlignedAndCleared)
{
    TOwned<TImage> image = New<TImage>(3, 5, u"", 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image->GetPixels()) % 16, 0u);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(image->GetPixel(x, y), 0u);
}

TEST(Image, SetSizeToCurrentSizeResetsOnlyTheClip)
{
    TOwned<TImage> image = PatternImage(4, 4);
    // The address is kept to show that asking for the same size allocates no new block. Pixel (3,
    // 3) lies outside the narrowed clip, so its survival shows that the picture was left alone as
    // a whole.
    TBGRAColor* pixels = image->GetPixels();
    image->SetClipRect(TRect{1, 1, 2, 2});
    image->SetSize(4, 4);
    EXPECT_EQ(image->GetPixels(), pixels);
    EXPECT_EQ(image->GetPixel(3, 3), PatternPixel(3, 3));
    EXPECT_EQ(image->ClipRect(), (TRect{0, 0, 4, 4}));
}

TEST(Image, ReallocKeepingThePictureCopiesTheTopLeftAndClearsTheRest)
{
    TOwned<TImage> image = PatternImage(4, 4);
    // Narrower and taller at once, so the copy has to go row by row. Old row 1 began at pixel 4
    // and the new one begins at pixel 2; a plain block copy would put pattern pixel (2, 0) at (0,
    // 1).
    image->Realloc(2, 6, kReallocKeepPicture);
    ASSERT_EQ(image->Width(), 2);
    ASSERT_EQ(image->Height(), 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(image->GetPixel(x, y), y < 4 ? PatternPixel(x, y) : 0u) << x << "," << y;

    TOwned<TImage> cleared = PatternImage(4, 4);
    // Without the flag even the part common to both sizes, rows 0 to 3 here, must come back as
    // zeros.
    cleared->Realloc(2, 6, 0);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(cleared->GetPixel(x, y), 0u);
}

// Blocks of window size (fresh pages of the system rather than the heap's
// reused ones) come cleared too, after a painted picture of either size,
// kept or not.
TEST(Image, LargeBlocksComeClearedWithOrWithoutThePicture)
{
    // Side 1100 lies between the new height of 1000 and the new width of 1200, so keeping the
    // picture cuts its rows at the bottom and leaves 100 clear columns on the right. The last case
    // goes the other way, from a large block to a tiny one.
    const struct
    {
        int32_t FromSide, Width, Height, Flags;
    } cases[] = {
        {4, 1200, 1000, 0},    {4, 1200, 1000, kReallocKeepPicture},
        {1100, 1200, 1000, 0}, {1100, 1200, 1000, kReallocKeepPicture},
        {1100, 3, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.FromSide) + " to " + std::to_string(c.Width) + "x" +
                     std::to_string(c.Height) + " flags " + std::to_string(c.Flags));
        TOwned<TImage> image = PatternImage(c.FromSide, c.FromSide);
        image->Realloc(c.Width, c.Height, c.Flags);
        ASSERT_EQ(image->Width(), c.Width);
        ASSERT_EQ(image->Height(), c.Height);
        const bool kept = (c.Flags & kReallocKeepPicture) != 0;
        // Mismatches are counted and checked once per case, as 1200 × 1000 would otherwise mean
        // 1.2 million expectations and as many possible failure messages.
        int64_t wrong = 0;
        for (int32_t y = 0; y < c.Height; ++y)
            for (int32_t x = 0; x < c.Width; ++x) {
                const bool inside = kept && x < c.FromSide && y < c.FromSide;
                wrong += image->GetPixel(x, y) != (inside ? PatternPixel(x, y) : 0u);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Image, HugeSizeFailsThroughTheLoggedPathAndLeavesNoPixels)
{
    struct TCase
    {
        // The third case needs only 160,000 bytes, so there it is the length of the side that must
        // be refused, not the amount of memory.
        int32_t Width, Height;
    };
    // 70,000² wraps in 32 bits; 32,767 × 32,767 × 4 is above 256 MiB.
    for (const TCase c : {TCase{70000, 70000}, TCase{32767, 32767}, TCase{40000, 1}}) {
        TLogCapture log;
        // Starting from a painted picture shows that a failed resize gives up the old block and
        // size too, instead of keeping the earlier picture.
        TOwned<TImage> image = PatternImage(2, 2);
        EXPECT_THROW(image->SetSize(c.Width, c.Height), EOutOfMemory);
        EXPECT_EQ(image->Width(), 0);
        EXPECT_EQ(image->Height(), 0);
        EXPECT_EQ(image->GetPixels(), nullptr);
        EXPECT_TRUE(log.Contains("TImage Realloc fails " + std::to_string(c.Width) + "x" +
                                 std::to_string(c.Height) + " Mem="))
            << c.Width;
    }
}

TEST(Image, ClipAndMirroring)
{
    TOwned<TImage> image = New<TImage>(100, 10, u"", 0);
    // SetClipRect answers the clip that was in force before, here the whole image. The new one is
    // cut to the image, so the bottom of 20 becomes 10.
    EXPECT_EQ(image->SetClipRect(TRect{10, 2, 30, 20}), (TRect{0, 0, 100, 10}));
    EXPECT_EQ(image->ClipRect(), (TRect{10, 2, 30, 10}));
    // Mirroring reflects the clip within the width of 100: the left edge becomes 100 - 30 = 70 and
    // the right edge 100 - 10 = 90.
    image->SetMirrored(true);
    EXPECT_EQ(image->ClipRect(), (TRect{70, 2, 90, 10}));
    // Setting the same state again must change nothing; a second reflection would bring back 10 to
    // 30.
    image->SetMirrored(true);
    EXPECT_EQ(image->ClipRect(), (TRect{70, 2, 90, 10}));
    // This rectangle is only cut to the image. It is not reflected, which would give 95 to 100,
    // nor intersected with the earlier clip of 70 to 90, which would leave nothing.
    image->SetClipToRect(TRect{-5, -5, 5, 200});
    EXPECT_EQ(image->ClipRect(), (TRect{0, 0, 5, 10}));
}

TEST(Image, CopyFromCopiesPixelsAndMirroring)
{
    TOwned<TImage> source = PatternImage(3, 2);
    source->SetMirrored(true);
    TOwned<TImage> copy = TImage::CreateCopy(source.get(), u"copy");
    EXPECT_EQ(copy->Name, u"copy");
    EXPECT_TRUE(copy->Mirrored());
    // One comparison covers both rows because they follow each other without padding: 3 × 2 pixels
    // of 4 bytes.
    EXPECT_EQ(0, std::memcmp(copy->GetPixels(), source->GetPixels(), 3 * 2 * 4));
}

TEST(ImageFormats, FormatOfFileName)
{
    InitImageFormats();
    struct TCase
    {
        const char16_t* Name;
        TImageFormat Format;
    };
    // The cases cover capitals, two spellings of one format, a folder before the name, an
    // extension that is no image format and a name without one.
    for (const TCase c : {TCase{u"Photo.JPEG", ifJpg}, TCase{u"archive.tar", ifUnknown},
                          TCase{u"a/b.png", ifPng}, TCase{u"x.jpg", ifJpg}, TCase{u"noext", ifUnknown},
                          TCase{u"pic.WBMP", ifWBmp}, TCase{u"s.jxl", ifJpgXL}})
        EXPECT_EQ(GetImageFormatOfFile(c.Name), c.Format) << StrToUtf8(c.Name);
    EXPECT_STREQ(ImageDefaultDescriptions[ifIco].MimeType, "image/vnd.microsoft.icon");
    EXPECT_EQ(ImageDefaultDescriptions[ifAvif].CodecId, 12);
}

TEST(ImageCodecs, LoadFromMemoryOfNothingOrGarbageFails)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> image = PatternImage(4, 4);
    const char garbage[] = "not an image at all";
    EXPECT_FALSE(image->LoadFromMemory(garbage, 0));
    EXPECT_EQ(image->Width(), 0);
    EXPECT_EQ(image->Height(), 0);
    // The image gets a size again, so that the width of 0 below comes from the second failure and
    // not from the first.
    image->SetSize(2, 2);
    EXPECT_FALSE(image->LoadFromMemory(garbage, sizeof garbage));
    EXPECT_EQ(image->Width(), 0);
}

TEST(ImageCodecs, WriteBmpOfTwoByOne)
{
    TOwned<TImage> image = New<TImage>(2, 1, u"", 0);
    *image->PixelAddress(0, 0) = 0x80112233;
    *image->PixelAddress(1, 0) = 0xFF445566;
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    // These three bytes must be gone afterwards: WriteBmp replaces what the stream held, where
    // appending would give a size of 65.
    stream->Write("xyz", 3);
    ASSERT_TRUE(image->WriteBmp(stream.get()));
    // 14 bytes of file header, 40 of info header and 2 pixels of 4 bytes make 62. Pixels are
    // stored blue first, so 0x80112233 ends up as 33 22 11 80.
    ASSERT_EQ(stream->GetSize(), 62);
    EXPECT_EQ(stream->GetPosition(), 62);
    // clang-format off
    const uint8_t expected[62] = {
        'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 32, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF};
    // clang-format on
    EXPECT_EQ(0, std::memcmp(stream->Memory(), expected, 62));
}

TEST(ImageCodecs, WriteBmpStoresRowsBottomUp)
{
    TOwned<TImage> image = PatternImage(1, 3);
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    ASSERT_TRUE(image->WriteBmp(stream.get()));
    TBGRAColor pixels[3];
    // The pixels start after the 54 header bytes. They are copied out because that offset is not a
    // multiple of 4, and a row of one 32-bit pixel needs no padding.
    std::memcpy(pixels, static_cast<const uint8_t*>(stream->Memory()) + 54, sizeof pixels);
    EXPECT_EQ(pixels[0], PatternPixel(0, 2));
    EXPECT_EQ(pixels[2], PatternPixel(0, 0));
}

TEST(ImageCodecs, PngRoundTripIsPixelExact)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> image = PatternImage(7, 5);
    *image->PixelAddress(2, 2) = 0x40A0B0C0; // translucent
    *image->PixelAddress(3, 2) = 0;
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    ASSERT_TRUE(image->SaveToStream(stream.get(), ifPng, TImageSaveOptions{}));
    // The PNG signature alone is 8 bytes, so a real file must be longer.
    ASSERT_GT(stream->GetSize(), 8);
    EXPECT_EQ(0, std::memcmp(stream->Memory(), "\x89PNG", 4));

    TOwned<TImage> loaded = New<TImage>(0, 0, u"", 0);
    // Loading starts at the current position, which saving has left behind the written data.
    stream->SetPosition(0);
    ASSERT_TRUE(loaded->LoadFromStream(stream.get()));
    EXPECT_EQ(stream->GetPosition(), stream->GetSize());
    ASSERT_EQ(loaded->Width(), 7);
    ASSERT_EQ(loaded->Height(), 5);
    // The translucent pixel makes this strict: red 160 at alpha 64, if premultiplied to 40 on the
    // way, would come back as 159.
    EXPECT_EQ(0, std::memcmp(loaded->GetPixels(), image->GetPixels(), 7 * 5 * 4));
}

TEST(ImageCodecs, SaveIntoAStreamNotAtItsStartAppends)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> image = PatternImage(3, 3);
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    stream->Write("head", 4);
    ASSERT_TRUE(image->SaveToStream(stream.get(), ifPng, TImageSaveOptions{}));
    // More than the 4 bytes of "head" and the 8 of the PNG signature.
    ASSERT_GT(stream->GetSize(), 12);
    EXPECT_EQ(0, std::memcmp(stream->Memory(), "head\x89PNG", 8));

    // Decoding from the middle of a stream reads the rest.
    TOwned<TImage> loaded = New<TImage>(0, 0, u"", 0);
    stream->SetPosition(4);
    ASSERT_TRUE(loaded->LoadFromStream(stream.get()));
    EXPECT_EQ(loaded->GetPixel(2, 1), PatternPixel(2, 1));
}

TEST(ImageCodecs, JpegAndWebpEncodeAndUnsupportedFormatsFail)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> image = PatternImage(8, 8);
    // JPEG is lossy, so only success and the width are compared here, not the pixels.
    for (TImageFormat f : {ifJpg, ifWebp, ifBmp}) {
        TOwned<TMemoryStream> stream = New<TMemoryStream>();
        ASSERT_TRUE(image->SaveToStream(stream.get(), f, TImageSaveOptions{})) << int(f);
        TOwned<TImage> loaded = New<TImage>(0, 0, u"", 0);
        stream->SetPosition(0);
        EXPECT_TRUE(loaded->LoadFromStream(stream.get())) << int(f);
        EXPECT_EQ(loaded->Width(), 8) << int(f);
    }
    // A refused format must leave the stream untouched. ifAvif is among them although the format
    // table gives it a codec id.
    for (TImageFormat f : {ifGif, ifIco, ifUnknown, ifAvif}) {
        TOwned<TMemoryStream> stream = New<TMemoryStream>();
        EXPECT_FALSE(image->SaveToStream(stream.get(), f, TImageSaveOptions{}));
        EXPECT_EQ(stream->GetSize(), 0);
    }
}

// An image whose memory never grows beyond one pixel.
class TOnePixelImage : public TImage
{
    QS_CLASS(TOnePixelImage, TImage)
    TOnePixelImage() : TImage(0, 0, u"one", 0) {}
    void Realloc(int32_t width, int32_t height, int32_t flags) override
    {
        // Each side is capped on its own, so a request for 4 × 4 yields 1 × 1. A side of 0 passes
        // through, which lets a failed decode still empty the image.
        TImage::Realloc(std::min(width, 1), std::min(height, 1), flags);
    }
};

TEST(ImageCodecs, DecodeNeverWritesIntoABlockOfAnotherSize)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> picture = PatternImage(4, 4);
    TOwned<TMemoryStream> png = New<TMemoryStream>();
    // The picture is encoded from an ordinary image, so the PNG itself is valid and only the size
    // of the receiving block can make the decode fail.
    ASSERT_TRUE(picture->SaveToStream(png.get(), ifPng, TImageSaveOptions{}));
    TOwned<TOnePixelImage> image = New<TOnePixelImage>();
    // The library would write 16 pixels into a block of one (the sanitizer
    // would stop here); the decode fails instead.
    EXPECT_FALSE(image->LoadFromMemory(png->Memory(), png->GetSize()));
    EXPECT_EQ(image->Width(), 0);
}

// A stream that takes only the first few bytes of each write.
class TShortStream : public TStream
{
    QS_CLASS(TShortStream, TStream)
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override
    {
        // Room is a budget for the whole life of the stream: a first write of 118 bytes gets 10
        // accepted, and later ones get 0.
        const int32_t n = std::min(count, Room);
        Room -= n;
        return n;
    }
    int64_t Seek(int64_t, int) override { return 0; }
    int32_t Room = 10;
};

TEST(ImageCodecs, ShortWriteIsAFailure)
{
    TLogCapture log;
    TOwned<TImage> image = PatternImage(4, 4);
    TOwned<TShortStream> stream = New<TShortStream>();
    EXPECT_FALSE(image->SaveToStream(stream.get(), ifBmp, TImageSaveOptions{}));
    // 118 is the full BMP, 54 header bytes and 4 × 4 pixels of 4 bytes, offered in a single write.
    EXPECT_TRUE(log.Contains("Write error 10 vs 118"));
}

TEST(ImageCodecs, UnopenableFileIsLogged)
{
    TLogCapture log;
    TOwned<TImage> image = PatternImage(2, 2);
    EXPECT_FALSE(image->LoadFromFile(u"/nonexistent/folder/x.png"));
    EXPECT_EQ(image->Width(), 0);
    EXPECT_TRUE(log.Contains("Unable to open /nonexistent/folder/x.png"));
}

TEST(ImageWrap, FreesTheImageWithTheLastReference)
{
    // The raw pointer takes over ownership from the holder, since the wrapper is to free the
    // image; a holder that kept it would free it a second time.
    TImage* image = PatternImage(2, 2).release();
    TIntf<IImageWrap> wrap;
    // WrapImage takes the pointer by reference and clears it, so the caller is left with no second
    // way to reach or free the image.
    WrapImage(image, wrap);
    EXPECT_EQ(image, nullptr);
    ASSERT_TRUE(wrap);
    EXPECT_EQ(wrap->GetImage()->Width(), 2);
    // The query adds a second reference to the same object. Both end with the test, and the image
    // goes with the later one.
    TIntf<IImageWrap> queried = wrap.Query<IImageWrap>();
    EXPECT_EQ(queried.Get(), wrap.Get());
}

} // namespace

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

TEST(ImagePixbuf, PixbufOwnsTheImage)
{
    TOwned<TImage> image = PatternImage(3, 2);
    // The image keeps its bytes as blue, green, red, alpha, while GdkPixbuf reads red first, so
    // the two are swapped before the handover.
    image->SwapRedBlue();
    // The pixbuf becomes the owner, so the holder has to let go first or the image would be freed
    // twice.
    GdkPixbuf* pixbuf = image.release()->CreatePixbuf();
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 3);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 2);
    // 3 pixels of 4 bytes without padding; the same 12 is used below to skip row 0.
    EXPECT_EQ(gdk_pixbuf_get_rowstride(pixbuf), 12);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + 12 + 2 * 4; // pixel (2, 1): R, G, B, A
    EXPECT_EQ(p[0], 7);                                            // the image's red byte
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2], 2);
    EXPECT_EQ(p[3], 255);
    g_object_unref(pixbuf); // frees the image; the leak checker sees the rest
}

} // namespace
