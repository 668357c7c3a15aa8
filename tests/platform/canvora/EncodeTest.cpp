// Encoding through the library, read back by independent decoders.
#include "CanvoraTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

::testing::AssertionResult TotalsGrowToTheEncodedSize(const TEncodeSink& sink)
{
    // An empty list has to fail on its own, since back() below needs at least one element and the
    // loop would pass without comparing anything.
    if (sink.Totals.empty())
        return ::testing::AssertionFailure() << "the resize routine was never called";
    for (size_t i = 1; i < sink.Totals.size(); ++i)
        if (sink.Totals[i] <= sink.Totals[i - 1])
            return ::testing::AssertionFailure()
                   << "total " << sink.Totals[i] << " after " << sink.Totals[i - 1];
    // The totals are running sizes of the whole stream, not sizes of single pieces, so the last
    // one alone must equal the number of bytes held.
    if (sink.Totals.back() != int64_t(sink.Bytes.size()))
        return ::testing::AssertionFailure()
               << "last total " << sink.Totals.back() << ", stream " << sink.Bytes.size();
    return ::testing::AssertionSuccess();
}

// Gives the peak signal-to-noise ratio in decibels over the colour bytes, leaving out every fourth
// byte, the alpha. Both pictures must have the same size, as the loop runs over the length of a. A
// mean squared error of 1 gives 10 * log10(65025), about 48.1.
double Psnr(const TPicture& a, const TPicture& b)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        if (i % 4 != 3) {
            const double d = double(a.Pixels[i]) - double(b.Pixels[i]);
            sum += d * d;
            ++n;
        }
    // Identical colours would make the quotient divide by zero, so they count as 99, above every
    // threshold used here.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

TEST(CanvoraEncode, PngReadsBackByteForByteWithEveryAlpha)
{
    // The pattern's alphas include 0, 1 and 254, so comparing whole pixel vectors also shows that
    // colours under full transparency survive and that nothing is rounded through
    // premultiplication.
    TPicture picture = MakePattern(37, 23, true);
    for (int32_t level : {0, 6, 9}) {
        SCOPED_TRACE(level);
        TEncodeSink sink;
        CanvoraEncodeDesc desc = MakeEncodeDesc(picture, sink);
        ASSERT_EQ(Canvora().CanvoraEncodePNG(&desc, level), 1);
        EXPECT_TRUE(TotalsGrowToTheEncodedSize(sink));
        TPicture back;
        ASSERT_TRUE(DecodePngIndependently(sink.Bytes, back));
        EXPECT_EQ(back.Width, picture.Width);
        EXPECT_EQ(back.Height, picture.Height);
        EXPECT_EQ(back.Pixels, picture.Pixels);
    }
}

TEST(CanvoraEncode, OpaquePngIgnoresTheAlphaBytes)
{
    TPicture picture = MakePattern(8, 8, true);
    TEncodeSink sink;
    CanvoraEncodeDesc desc = MakeEncodeDesc(picture, sink, kCanvoraFormatOpaque);
    ASSERT_EQ(Canvora().CanvoraEncodePNG(&desc, 6), 1);
    TPicture back;
    ASSERT_TRUE(DecodePngIndependently(sink.Bytes, back));
    // Pixels are stored as B, G, R, A, so an index with remainder 3 is an alpha byte. It must read
    // 255, while the colour bytes keep the source values even where the source alpha was 0.
    for (size_t i = 0; i < back.Pixels.size(); ++i)
        ASSERT_EQ(back.Pixels[i], i % 4 == 3 ? 255 : picture.Pixels[i]) << i;
}

TEST(CanvoraEncode, JpegDecodesCloseToTheInputInEveryMode)
{
    TPicture picture = MakeGradient(64, 48);
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        TEncodeSink sink;
        CanvoraEncodeDesc desc = MakeEncodeDesc(picture, sink);
        ASSERT_EQ(Canvora().CanvoraEncodeJPEG(&desc, 99, mode), 1);
        EXPECT_TRUE(TotalsGrowToTheEncodedSize(sink));
        TPicture back;
        ASSERT_TRUE(DecodeJpegIndependently(sink.Bytes, back));
        ASSERT_EQ(back.Width, 64);
        ASSERT_EQ(back.Height, 48);
        // 38 dB allows a mean squared error of about 10 per colour byte; the 25 dB used for
        // quality 20 allows about 206.
        EXPECT_GT(Psnr(picture, back), 38.0);
    }
    // Lower quality costs fidelity but still resembles the input.
    TEncodeSink low;
    CanvoraEncodeDesc desc = MakeEncodeDesc(picture, low);
    ASSERT_EQ(Canvora().CanvoraEncodeJPEG(&desc, 20, 0), 1);
    TPicture back;
    ASSERT_TRUE(DecodeJpegIndependently(low.Bytes, back));
    EXPECT_GT(Psnr(picture, back), 25.0);
}

TEST(CanvoraEncode, LosslessWebpRoundTripsExactlyWithColoursUnderAlphaZero)
{
    TPicture picture = MakePattern(31, 17, true);
    TEncodeSink sink;
    CanvoraEncodeDesc desc = MakeEncodeDesc(picture, sink);
    ASSERT_EQ(Canvora().CanvoraEncodeWEBP(&desc, 100000, 1), 1);
    EXPECT_TRUE(TotalsGrowToTheEncodedSize(sink));
    TPicture back;
    ASSERT_TRUE(DecodeWebpIndependently(sink.Bytes, back));
    EXPECT_EQ(back.Pixels, picture.Pixels);
}

TEST(CanvoraEncode, LossyWebpQualityAbove100IsThousandths)
{
    TPicture picture = MakeGradient(64, 64);
    // The checks inside are EXPECT and not ASSERT because a failing ASSERT returns without a
    // value, which does not compile in a lambda returning a size.
    auto encodedSize = [&](int32_t quality) {
        TEncodeSink sink;
        CanvoraEncodeDesc desc = MakeEncodeDesc(picture, sink);
        EXPECT_EQ(Canvora().CanvoraEncodeWEBP(&desc, quality, 0), 1);
        TPicture back;
        EXPECT_TRUE(DecodeWebpIndependently(sink.Bytes, back));
        EXPECT_GT(Psnr(picture, back), 25.0);
        return sink.Bytes.size();
    };
    // 90000 means 90, the same as 90 itself; 5000 means 5.
    EXPECT_EQ(encodedSize(90000), encodedSize(90));
    EXPECT_EQ(encodedSize(5000), encodedSize(5));
    // The two equalities would also hold if the quality were ignored altogether; this comparison
    // rules that out.
    EXPECT_LT(encodedSize(5000), encodedSize(90000));
}

TEST(CanvoraEncode, BadDescriptorsAndARefusedResizeAnswerFalse)
{
    TPicture picture = MakePattern(4, 4, true);
    TEncodeSink sink;
    const CanvoraEncodeDesc good = MakeEncodeDesc(picture, sink);
    // Each copy differs from a valid descriptor in a single field, so a refusal can be put down to
    // that field alone.
    std::vector<CanvoraEncodeDesc> bad(5, good);
    bad[0].Pixels = nullptr;
    bad[1].Width = 0;
    bad[2].Height = -3;
    bad[3].Format = 7;
    bad[4].Resize = nullptr;
    for (CanvoraEncodeDesc& d : bad) {
        EXPECT_EQ(Canvora().CanvoraEncodePNG(&d, 6), 0);
        EXPECT_EQ(Canvora().CanvoraEncodeJPEG(&d, 90, 2), 0);
        EXPECT_EQ(Canvora().CanvoraEncodeWEBP(&d, 90, 1), 0);
    }
    EXPECT_EQ(Canvora().CanvoraEncodePNG(nullptr, 6), 0);
    // The copies share one sink, so an empty list shows that none of the rejected calls got as far
    // as asking for room.
    EXPECT_TRUE(sink.Totals.empty());

    TEncodeSink refusing;
    refusing.Refuse = true;
    CanvoraEncodeDesc desc = MakeEncodeDesc(picture, refusing);
    EXPECT_EQ(Canvora().CanvoraEncodePNG(&desc, 6), 0);
    EXPECT_EQ(Canvora().CanvoraEncodeJPEG(&desc, 90, 2), 0);
    EXPECT_EQ(Canvora().CanvoraEncodeWEBP(&desc, 90, 1), 0);
    // The refusing sink was asked for room at least once, so a zero above came after the resize
    // request and not from an early rejection of the descriptor.
    EXPECT_FALSE(refusing.Totals.empty());
}

} // namespace
