// Decoding through the library: every format by content, broken data, and
// headers beyond the size limit.
#include "CanvoraTestSupport.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gif_lib.h>
#include <iterator>
#include <set>
#include <sstream>

namespace {

// Alpha must match within tolerance everywhere, colour wherever the
// expected pixel is not fully transparent.
::testing::AssertionResult SamePicture(const TPicture& expected, const TPicture& actual, int tolerance)
{
    // Sizes are settled first, because the loops index both pictures by the expected width and
    // height.
    if (expected.Width != actual.Width || expected.Height != actual.Height)
        return ::testing::AssertionFailure() << "size " << actual.Width << "x" << actual.Height
                                             << ", expected " << expected.Width << "x" << expected.Height;
    for (int32_t y = 0; y < expected.Height; ++y)
        for (int32_t x = 0; x < expected.Width; ++x) {
            const uint32_t e = expected.At(x, y), a = actual.At(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                // Shift 24 is the alpha byte and is compared even here: at tolerance 0 an expected
                // 0x00000000 accepts 0x00FFFFFF but rejects 0x01000000.
                if (shift < 24 && (e >> 24) == 0)
                    continue;
                // The channels become int so that the difference can be negative; with tolerance
                // 8, 0x80 against 0x88 passes and against 0x89 fails.
                const int d = std::abs(int(e >> shift & 0xFF) - int(a >> shift & 0xFF));
                if (d > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << "," << y << ") is " << std::hex << a << ", expected " << e;
            }
        }
    return ::testing::AssertionSuccess();
}

TPicture GifPicture()
{
    // Palette red, green, blue, black; index 3 is transparent.
    TPicture p{3, 2, std::vector<uint8_t>(24)};
    const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFF0000, 0xFF00FF00};
    for (int i = 0; i < 6; ++i)
        p.Set(i % 3, i / 3, colours[i]);
    return p;
}

// Encodes what GifPicture describes from its own copy of the colours and indices, so the two must
// change together. Index 3 is the fourth of the six pixels, at (0,1).
TBytes GifBytes()
{
    return EncodeGifFixture(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000}, 3,
                            {{0, 0, 3, 2, {0, 1, 2, 3, 0, 1}, DISPOSE_DO_NOT, 0}});
}

// Uses just the two colours a WBMP can store. At one bit a pixel, ten pixels do not fill whole
// bytes: each row has eight in its first byte and two in its second.
TPicture BlackAndWhite()
{
    TPicture p{10, 3, std::vector<uint8_t>(120)};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x)
            p.Set(x, y, (x + y) % 3 == 0 ? 0xFFFFFFFF : 0xFF000000);
    return p;
}

// One format's fixture: Picture makes the expected pixels, Encode turns them into a file, and
// Tolerance is the largest difference per channel that SamePicture accepts.
struct TFormatCase
{
    const char* Name;
    int32_t CodecId;
    std::function<TPicture()> Picture;
    std::function<TBytes(const TPicture&)> Encode;
    int Tolerance;
};

// Built on the first call and shared by the round-trip, truncation and corruption tests, so a
// format added here goes through all three. JPEG is lossy and gets a tolerance of 8; the others
// must match exactly.
const std::vector<TFormatCase>& FormatCases()
{
    static const std::vector<TFormatCase> cases = {
        {"png", kCanvoraCodecPng, [] { return MakePattern(5, 3, true); }, EncodePngFixture, 0},
        {"jpeg", kCanvoraCodecJpeg, [] { return MakeGradient(16, 16); },
         [](const TPicture& p) { return EncodeJpegFixture(p, 100); }, 8},
        {"gif", kCanvoraCodecGif, GifPicture, [](const TPicture&) { return GifBytes(); }, 0},
        {"webp", kCanvoraCodecWebp, [] { return MakePattern(7, 4, true); }, EncodeWebpLosslessFixture, 0},
        {"bmp", kCanvoraCodecBmp, [] { return MakePattern(5, 3, false); }, EncodeBmpFixture, 0},
        {"ico", kCanvoraCodecIco, [] { return MakePattern(32, 32, true); },
         [](const TPicture& p) {
             // The expected 32×32 picture sits between a 16×16 and an 8×8 one, so a decoder that
             // simply takes the first or the last entry fails.
             return EncodeIcoFixture({MakePattern(16, 16, true), p, MakePattern(8, 8, true)});
         },
         0},
        {"wbmp", kCanvoraCodecWbmp, BlackAndWhite, EncodeWbmpFixture, 0},
        {"avif", kCanvoraCodecAvif, [] { return MakePattern(6, 5, true); }, EncodeAvifLosslessFixture, 0},
        {"jxl", kCanvoraCodecJxl, [] { return MakePattern(6, 5, true); }, EncodeJxlLosslessFixture, 0},
    };
    return cases;
}

TEST(CanvoraDecode, EveryFormatGivesItsSizeAndStraightAlphaPixels)
{
    for (const TFormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.Name);
        const TPicture expected = c.Picture();
        const TBytes bytes = c.Encode(expected);
        ASSERT_FALSE(bytes.empty()) << "fixture not made";
        const TDecoded d = DecodeThroughLibrary(bytes);
        ASSERT_TRUE(d.Created);
        EXPECT_EQ(int32_t(d.Info.EncodedFormat), c.CodecId);
        // The icon fixture holds three entries, yet they must count as one frame.
        EXPECT_EQ(int32_t(d.Info.FrameCount), 1);
        ASSERT_TRUE(d.Decoded);
        EXPECT_TRUE(SamePicture(expected, d.Picture, c.Tolerance));
    }
}

TEST(CanvoraDecode, TheFormatComesFromTheContentNotTheName)
{
    const TPicture picture = MakePattern(4, 4, true);
    // The process id keeps test processes that run at the same time from sharing the file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qs-canvora-" + std::to_string(::getpid()) + "-photo.png");
    {
        const TBytes webp = EncodeWebpLosslessFixture(picture);
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before it is read back.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(webp.data()), std::streamsize(webp.size()));
    }
    std::ifstream in(file, std::ios::binary);
    const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    const TDecoded d = DecodeThroughLibrary(bytes);
    ASSERT_TRUE(d.Decoded);
    EXPECT_EQ(int32_t(d.Info.EncodedFormat), kCanvoraCodecWebp);
    EXPECT_TRUE(SamePicture(picture, d.Picture, 0));
}

TEST(CanvoraDecode, TruncatedDataAnswersNilOrFalse)
{
    for (const TFormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.Name);
        const TBytes bytes = c.Encode(c.Picture());
        for (size_t keep : {bytes.size() / 2, bytes.size() * 9 / 10, size_t(30), size_t(12), size_t(1)}) {
            // Uncut data would decode and fail the check below, so lengths that reach the whole
            // file are left out: a 10-byte file is tried at 5, 9 and 1 only.
            if (keep >= bytes.size())
                continue;
            SCOPED_TRACE(keep);
            const TDecoded d =
                DecodeThroughLibrary(TBytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)));
            // A codec may still be made when the header survives the cut, but its pixels must then
            // be refused.
            EXPECT_FALSE(d.Created && d.Decoded);
        }
    }
}

TEST(CanvoraDecode, CorruptDataNeverCrashesAndNeverExceedsItsHeader)
{
    for (const TFormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.Name);
        const TBytes bytes = c.Encode(c.Picture());
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            // The signature stays, so the format's own decoder meets the damage.
            TBytes broken = bytes;
            // The generator is seeded with fixed numbers, so a failure can be repeated with the
            // same damaged bytes.
            uint32_t state = seed * 2654435761u;
            for (size_t i = 16; i < broken.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                // The top four bits, 0 to 15, choose the bytes to break, so seed 1 hits about one
                // in 16 and seed 8 about half. The new value comes from bits 20 to 27, which the
                // choice does not use.
                if ((state >> 28) < seed)
                    broken[i] = uint8_t(state >> 20);
            }
            // Decoded is not checked in this loop, since some formats can still give pixels from
            // damaged data.
            const TDecoded d = DecodeThroughLibrary(broken);
            if (d.Created) {
                EXPECT_GE(int32_t(d.Info.Width), 1);
                EXPECT_LE(int32_t(d.Info.Width), kCanvoraMaxSide);
                EXPECT_GE(int32_t(d.Info.FrameCount), 1);
            }
        }
    }
    // PNG's check sums catch damage in the pixel data.
    TBytes png = EncodePngFixture(MakePattern(16, 16, true));
    // The closing IEND chunk takes 12 bytes and the check sum before it 4, so this position falls
    // in the last four data bytes of the chunk before IEND. The XOR always changes the byte.
    png[png.size() - 20] ^= 0x55;
    EXPECT_FALSE(DecodeThroughLibrary(png).Decoded);
}

// Images of a given size whose data can hold their pixels, or whose header
// alone claims it.
TBytes PngOfSize(uint32_t width, uint32_t height)
{
    return BuildBlankPngFixture(width, height, 6);
}

TBytes JpegOfSize(uint16_t width, uint16_t height)
{
    return EncodeJpegFixture(MakeGradient(width, height), 90);
}

// Rewrites the frame size of an 8×8 JPEG, so an oversized header needs no encoding of that many
// pixels. JpegOfSize really encodes the size it is given.
TBytes JpegWithSize(uint16_t width, uint16_t height)
{
    return WithJpegFrameSize(EncodeJpegFixture(MakeGradient(8, 8), 90), width, height);
}

// A GIF whose one frame is frameWidth × 1 at the top left of the screen.
TBytes GifWithScreen(uint16_t width, uint16_t height, uint16_t frameWidth = 1)
{
    TBytes gif = EncodeGifFixture(frameWidth, 1, {0xFF0000, 0x00FF00}, -1,
                                  {{0, 0, frameWidth, 1, TBytes(frameWidth, 0), DISPOSE_DO_NOT, 0}});
    // Only the screen size is patched, low byte first, and the frame data stays as encoded: 40000
    // is 0x9C40 and is stored as 0x40, 0x9C.
    gif[6] = uint8_t(width), gif[7] = uint8_t(width >> 8);
    gif[8] = uint8_t(height), gif[9] = uint8_t(height >> 8);
    return gif;
}

// The compressed bytes of a GifWithScreen frame: from its code size byte,
// after the image descriptor, to the trailer.
size_t GifFrameBytes(const TBytes& gif)
{
    // The search starts after the 6-byte signature and the 7-byte screen descriptor, whose size
    // bytes could equal 0x2C. The two palette colours consist of 0x00 and 0xFF bytes, so they
    // cannot match either.
    const size_t descriptor = size_t(std::find(gif.begin() + 13, gif.end(), 0x2C) - gif.begin());
    // Takes off the 10-byte image descriptor and the 1-byte trailer, which holds for a frame with
    // no palette of its own. The sub-block length bytes and the terminator remain in the count.
    return gif.size() - descriptor - 10 - 1;
}

TBytes BmpWithSize(int32_t width, int32_t height)
{
    TBytes bmp = EncodeBmpFixture(MakePattern(2, 2, false));
    // Width and height are little-endian 32-bit fields in the BMP header, so copying the raw
    // integers relies on a little-endian machine. A negative height marks rows stored from the top
    // down.
    std::memcpy(&bmp[18], &width, 4);
    std::memcpy(&bmp[22], &height, 4);
    return bmp;
}

// The cases surround two limits: a side of 32,767 and 256 MiB at four bytes a pixel. 8192 × 8192 ×
// 4 is exactly 268,435,456 and passes, while one more column adds 32,768 bytes and fails. Only
// creation is tried, so no pixel buffer of that size is allocated here.
TEST(CanvoraDecode, HeadersBeyondTheSizeLimitAreRefused)
{
    struct TCase
    {
        const char* Name;
        TBytes Bytes;
        bool Created;
    };
    const TCase cases[] = {
        {"png widest", PngOfSize(32767, 1), true},
        {"png too wide", PngOfSize(32768, 1), false},
        {"png too tall", PngOfSize(1, 40000), false},
        {"png 256 MiB", PngOfSize(8192, 8192), true},
        {"png above 256 MiB", PngOfSize(8193, 8192), false},
        {"jpeg widest", JpegOfSize(32767, 1), true},
        {"jpeg too wide", JpegWithSize(32768, 1), false},
        {"jpeg above 256 MiB", JpegWithSize(8192, 8193), false},
        {"gif widest", GifWithScreen(32767, 1, 32767), true},
        {"gif too wide", GifWithScreen(40000, 1), false},
        {"gif above 256 MiB", GifWithScreen(9000, 9000), false},
        {"bmp too wide", BmpWithSize(40000, 2), false},
        {"bmp above 256 MiB", BmpWithSize(9000, -9000), false},
        {"wbmp too wide", TBytes{0, 0, 0x82, 0x80, 0x80, 0x01, 0x00}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CanvoraCodec* codec = Canvora().CanvoraCodecCreate(c.Bytes.data(), c.Bytes.size());
        EXPECT_EQ(codec != nullptr, c.Created);
        // Refused cases reach this call with a null codec.
        Canvora().CanvoraCodecDestroy(codec);
    }
}

TEST(CanvoraDecode, DeclaredPixelsNeedDataThatCanHoldThem)
{
    // A GIF's compressed frame bytes give at most 2,731 pixels each (its
    // other blocks count for nothing); a run-length BMP's at most 512; an
    // icon entry's colours are within it.
    const size_t gifBytes = GifFrameBytes(GifWithScreen(1, 1));
    // The count also holds for the screens below, as their frame is the same and only the screen
    // size differs. The product must stay within the 32,767 side limit, which allows up to 11
    // frame bytes: 11 × 2731 is 30,041, but 12 would give 32,772.
    const uint16_t gifMost = uint16_t(gifBytes * 2731);
    struct TCase
    {
        const char* Name;
        TBytes Bytes;
        bool Created;
    };
    // The second screen is 100 rows high, with its width rounded up past the limit. For 5 frame
    // bytes the most is 13,655 pixels; 13655 / 100 + 1 gives 137 columns, so 13,700 pixels are
    // refused. The BMP pair lies on either side of 2 × 512 = 1024.
    const TCase cases[] = {
        {"gif screen its bytes can give", GifWithScreen(gifMost, 1), true},
        {"gif screen beyond its bytes", GifWithScreen(uint16_t(gifBytes * 2731 / 100 + 1), 100), false},
        {"run-length bmp of 1024 pixels in 2 bytes", BuildRleBmpFixture(1024, 1, {0, 1}), true},
        {"run-length bmp of 1025 pixels in 2 bytes", BuildRleBmpFixture(1025, 1, {0, 1}), false},
        {"icon of no palette", IconWithColoursFixture(0), true},
        {"icon of more colours than its depth holds", IconWithColoursFixture(257), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CanvoraCodec* codec = Canvora().CanvoraCodecCreate(c.Bytes.data(), c.Bytes.size());
        EXPECT_EQ(codec != nullptr, c.Created);
        Canvora().CanvoraCodecDestroy(codec);
    }
}

TEST(CanvoraDecode, EveryPictureOfTheSkinDecodes)
{
    // The rules on how much a picture's data must hold take every picture
    // the program ships.
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CANVORA_SKIN_ART_DIR)) {
        const std::string extension = entry.path().extension().string();
        // The match is case-sensitive, so files with lower-case extensions are passed over and not
        // counted.
        if (extension != ".PNG" && extension != ".WEBP")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const TDecoded d = DecodeThroughLibrary(bytes);
        EXPECT_TRUE(d.Created && d.Decoded);
        ++pictures;
    }
    // Without a minimum the test would pass on a folder that holds no matching pictures.
    EXPECT_GT(pictures, 100u);
}

TEST(CanvoraDecode, EveryPictureInstalledOnTheSystemDecodes)
{
    // The icons and backgrounds of the installed packages, in the raster
    // formats the library reads: each that GdkPixbuf reads opens at the size
    // GdkPixbuf gives (an icon's entries aside) and decodes.
    const char* const folders[] = {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share/backgrounds",
                                   "/usr/share/wallpapers", "/usr/share/images"};
    const std::set<std::string> extensions = {".png", ".gif", ".jpg",  ".jpeg", ".webp",
                                              ".bmp", ".ico", ".avif", ".jxl"};
    constexpr uintmax_t kLargestFile = 64 << 20;
    std::set<std::filesystem::path> seen;
    size_t pictures = 0;
    for (const char* folder : folders) {
        std::error_code error;
        // With an error code a missing folder gives the end iterator instead of an exception, so
        // the loop body does not run. A failed increment ends the walk of that folder in the same
        // way.
        for (std::filesystem::recursive_directory_iterator
                 it(folder, std::filesystem::directory_options::skip_permission_denied, error),
             end;
             it != end; it.increment(error)) {
            std::string extension = it->path().extension().string();
            // tolower needs a value that fits unsigned char, while a plain char may be negative.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            // On failure file_size answers the largest uintmax_t, so a file whose size cannot be
            // read is skipped by the same comparison.
            if (!extensions.count(extension) || !it->is_regular_file(error) ||
                it->file_size(error) > kLargestFile)
                continue;
            // Links are resolved first, so a picture reached under several names is decoded once.
            // The extension was taken from the link's own name.
            const std::filesystem::path file = std::filesystem::canonical(it->path(), error);
            if (error || !seen.insert(file).second)
                continue;
            int width = 0, height = 0;
            // A null answer means GdkPixbuf does not recognise the file, so there is no reference
            // size to hold the library to.
            if (!gdk_pixbuf_get_file_info(file.c_str(), &width, &height))
                continue;
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const TDecoded d = DecodeThroughLibrary(bytes);
            EXPECT_TRUE(d.Created && d.Decoded);
            if (extension != ".ico") {
                EXPECT_TRUE(d.Info.Width == width && d.Info.Height == height)
                    << d.Info.Width << "x" << d.Info.Height << ", GdkPixbuf " << width << "x" << height;
            }
            ++pictures;
        }
    }
    // A machine with none of these pictures proves nothing, so the test reports a skip instead of
    // a pass.
    if (pictures == 0)
        GTEST_SKIP() << "no pictures installed";
    RecordProperty("pictures", int(pictures));
}

TEST(CanvoraDecode, RunLengthBmpDecodesWhenPixelsAreAsked)
{
    // Bottom row four red, top row two blue then black up to the row end.
    const TDecoded d = DecodeThroughLibrary(BuildRleBmpFixture(4, 2, {4, 1, 0, 0, 2, 2, 0, 0, 0, 1}));
    ASSERT_TRUE(d.Created && d.Decoded);
    EXPECT_EQ(d.Info.Width, 4);
    EXPECT_EQ(d.Info.Height, 2);
    // The file stores its bottom row first, so the first run must land at y = 1; a decoder that
    // left the rows unflipped would show red at y = 0. The last two pixels of the top row are not
    // compared.
    EXPECT_EQ(d.Picture.At(0, 1), 0xFFFF0000u);
    EXPECT_EQ(d.Picture.At(3, 1), 0xFFFF0000u);
    EXPECT_EQ(d.Picture.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(d.Picture.At(1, 0), 0xFF0000FFu);
}

} // namespace
