// The drawing library's typefaces, fonts, shaping and text drawing, called
// through the binding's table.
#include "tests/ui/gfx/FontTestSupport.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

const TCanvoraEntries& Lib()
{
    return CanvoraEntries;
}

class CanvoraText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        const std::string& bytes = FontFileBytes(kDejaVuSansPath);
        ASSERT_FALSE(bytes.empty());
        typeface_ = Lib().CanvoraTypefaceCreateFromMemory(bytes.data(), bytes.size());
        ASSERT_NE(typeface_, nullptr);
        font_ = Lib().CanvoraFontCreate(typeface_, 20.0f);
        ASSERT_NE(font_, nullptr);
        Lib().CanvoraFontSetSubpixel(font_, 1);
        shaper_ = Lib().CanvoraShaperCreate();
        paint_ = Lib().CanvoraPaintCreate();
    }
    void TearDown() override
    {
        Lib().CanvoraPaintDestroy(paint_);
        Lib().CanvoraShaperDestroy(shaper_);
        Lib().CanvoraFontDestroy(font_);
        Lib().CanvoraTypefaceDestroy(typeface_);
    }

    struct TRunCopy
    {
        CanvoraFont* Font;
        std::vector<uint16_t> Glyphs;
        std::vector<CanvoraPoint> Positions;
        std::vector<uint32_t> Clusters;
    };

    std::vector<TRunCopy> Shape(const std::string& text, CanvoraPoint origin = {0.0f, 0.0f})
    {
        CanvoraTextBlob* blob = Lib().CanvoraShaperCreateTextBlob(shaper_, text.data(), text.size(), &origin,
                                                                  font_, 1, 2147483648.0f, nullptr);
        std::vector<TRunCopy> runs;
        if (!blob)
            return runs;
        Lib().CanvoraTextBlobIterReset(blob);
        CanvoraTextRun run{};
        while (Lib().CanvoraTextBlobIterNext(blob, &run))
            runs.push_back({run.Font,
                            {run.Glyphs, run.Glyphs + run.GlyphCount},
                            {run.Positions, run.Positions + run.GlyphCount},
                            {run.Clusters, run.Clusters + run.GlyphCount}});
        Lib().CanvoraTextBlobDestroy(blob);
        return runs;
    }

    CanvoraTypeface* typeface_ = nullptr;
    CanvoraFont* font_ = nullptr;
    CanvoraShaper* shaper_ = nullptr;
    CanvoraPaint* paint_ = nullptr;
};

TEST_F(CanvoraText, TypefacesReportTheFamilyOfTheFaceFound)
{
    EXPECT_STREQ(Lib().CanvoraTypefaceGetFamilyName(typeface_), "DejaVu Sans");
    const CanvoraFontStyle bold{700, 5, 0};
    CanvoraTypeface* system = Lib().CanvoraTypefaceCreate("DejaVu Sans", &bold);
    ASSERT_NE(system, nullptr);
    EXPECT_STREQ(Lib().CanvoraTypefaceGetFamilyName(system), "DejaVu Sans");
    // A family nobody has gets a substitute under its own, real name.
    CanvoraTypeface* substitute = Lib().CanvoraTypefaceCreate("No Such Family Qx", &bold);
    ASSERT_NE(substitute, nullptr);
    EXPECT_STRNE(Lib().CanvoraTypefaceGetFamilyName(substitute), "No Such Family Qx");
    Lib().CanvoraTypefaceDestroy(substitute);
    Lib().CanvoraTypefaceDestroy(system);

    const char corrupt[] = "not a font at all, just some bytes";
    EXPECT_EQ(Lib().CanvoraTypefaceCreateFromMemory(corrupt, sizeof corrupt), nullptr);
    EXPECT_EQ(Lib().CanvoraTypefaceCreateFromMemory(nullptr, 0), nullptr);
}

TEST_F(CanvoraText, MetricsGrowDownwardsFromTheBaseline)
{
    CanvoraFontMetrics m{};
    Lib().CanvoraFontGetFontMetrics(font_, &m);
    EXPECT_LT(m.Top, m.Ascent);
    EXPECT_LT(m.Ascent, 0.0f);
    EXPECT_GT(m.Descent, 0.0f);
    EXPECT_GE(m.Bottom, m.Descent);
    EXPECT_GT(m.UnderlineThickness, 0.0f);
    EXPECT_GT(m.UnderlinePosition, 0.0f); // below the baseline
    EXPECT_GT(m.StrikeoutThickness, 0.0f);
    EXPECT_LT(m.StrikeoutPosition, 0.0f); // above it
    EXPECT_GT(m.StrikeoutPosition, m.Ascent);

    // Metrics scale with the size.
    CanvoraFont* twice = Lib().CanvoraFontCreate(typeface_, 40.0f);
    CanvoraFontMetrics m2{};
    Lib().CanvoraFontGetFontMetrics(twice, &m2);
    EXPECT_NEAR(m2.Ascent, 2 * m.Ascent, 1e-3);
    Lib().CanvoraFontDestroy(twice);

    EXPECT_EQ(Lib().CanvoraFontGetEdging(font_), 1);
    Lib().CanvoraFontSetEdging(font_, 2);
    EXPECT_EQ(Lib().CanvoraFontGetEdging(font_), 2);
    EXPECT_EQ(Lib().CanvoraFontGetSubpixel(font_), 1);
}

TEST_F(CanvoraText, ShapedRunsCarryAdvancesPositionsAndByteClusters)
{
    const std::string text = "Wa\xC3\xA9z"; // "Waéz": é is two bytes
    const std::vector<TRunCopy> runs = Shape(text, {5.0f, 7.0f});
    ASSERT_EQ(runs.size(), 1u);
    const TRunCopy& run = runs[0];
    EXPECT_EQ(run.Font, font_);
    ASSERT_EQ(run.Glyphs.size(), 4u);
    EXPECT_EQ(run.Clusters, (std::vector<uint32_t>{0, 1, 2, 4}));
    std::vector<float> widths(4);
    Lib().CanvoraFontGetWidthsBounds(run.Font, run.Glyphs.data(), 4, widths.data(), nullptr, paint_);
    CanvoraFontMetrics m{};
    Lib().CanvoraFontGetFontMetrics(font_, &m);
    EXPECT_FLOAT_EQ(run.Positions[0].X, 5.0f);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GT(widths[i], 0.0f);
        // The first baseline lies −top below the origin.
        EXPECT_FLOAT_EQ(run.Positions[i].Y, 7.0f - m.Top);
        if (i > 0) {
            // "Wa" kerns, so advances and positions agree only roughly.
            EXPECT_NEAR(run.Positions[i].X, run.Positions[i - 1].X + widths[i - 1], 1.5f);
        }
    }
}

TEST_F(CanvoraText, AShapedTextIsReusedAtAnyOriginAndNeverForAnotherFont)
{
    const std::vector<TRunCopy> first = Shape("Reuse me");
    const std::vector<TRunCopy> moved = Shape("Reuse me", {10.5f, -4.0f});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].Glyphs, first[0].Glyphs);
    for (size_t i = 0; i < first[0].Positions.size(); ++i) {
        EXPECT_NEAR(moved[0].Positions[i].X, first[0].Positions[i].X + 10.5f, 1e-4);
        EXPECT_NEAR(moved[0].Positions[i].Y, first[0].Positions[i].Y - 4.0f, 1e-4);
    }
    // A font of another size, even at a freed font's address, shapes anew.
    Lib().CanvoraFontDestroy(font_);
    font_ = Lib().CanvoraFontCreate(typeface_, 40.0f);
    Lib().CanvoraFontSetSubpixel(font_, 1);
    const std::vector<TRunCopy> larger = Shape("Reuse me");
    ASSERT_EQ(larger.size(), 1u);
    EXPECT_EQ(larger[0].Font, font_);
    EXPECT_NEAR(larger[0].Positions.back().X, 2.0f * first[0].Positions.back().X, 0.5f);
}

TEST_F(CanvoraText, RightToLeftRunsAreLaidOutVisually)
{
    // "ab " then Hebrew alef, bet: the Hebrew run is reversed on screen.
    const std::string text = "ab \xD7\x90\xD7\x91";
    const std::vector<TRunCopy> runs = Shape(text);
    std::map<uint32_t, float> x;
    for (const TRunCopy& run : runs)
        for (size_t i = 0; i < run.Glyphs.size(); ++i)
            x[run.Clusters[i]] = run.Positions[i].X;
    ASSERT_EQ(x.size(), 5u);
    EXPECT_LT(x[0], x[1]);
    EXPECT_LT(x[1], x[3]);
    EXPECT_GT(x[3], x[5]); // alef (byte 3) right of bet (byte 5)
    EXPECT_GT(x[5], x[2]);
}

TEST_F(CanvoraText, CharactersTheFaceLacksComeFromAFallbackFaceOwnedByTheLibrary)
{
    // U+1D400 (mathematical bold A) is not in DejaVu Sans; DejaVu Math TeX
    // Gyre of the same package has it.
    const std::string text = "a\xF0\x9D\x90\x80"
                             "b";
    const std::vector<TRunCopy> runs = Shape(text);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].Font, font_);
    EXPECT_EQ(runs[2].Font, font_);
    CanvoraFont* fallback = runs[1].Font;
    ASSERT_NE(fallback, font_);
    EXPECT_EQ(runs[1].Clusters, (std::vector<uint32_t>{1}));
    EXPECT_EQ(runs[2].Clusters, (std::vector<uint32_t>{5}));
    EXPECT_NE(runs[1].Glyphs[0], 0); // a real glyph, not the missing-glyph box
    float width = 0.0f;
    Lib().CanvoraFontGetWidthsBounds(fallback, runs[1].Glyphs.data(), 1, &width, nullptr, paint_);
    EXPECT_GT(width, 0.0f);
    EXPECT_NEAR(runs[2].Positions[0].X, runs[1].Positions[0].X + width, 0.01f);
    // The same fallback font serves the next text.
    EXPECT_EQ(Shape(text)[1].Font, fallback);
}

TEST_F(CanvoraText, ControlCharactersTakeNoSpace)
{
    const std::vector<TRunCopy> runs = Shape("a\nb");
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].Glyphs.size(), 3u);
    float widths[3];
    Lib().CanvoraFontGetWidthsBounds(font_, runs[0].Glyphs.data(), 3, widths, nullptr, paint_);
    EXPECT_EQ(widths[1], 0.0f);
    EXPECT_FLOAT_EQ(runs[0].Positions[2].X, runs[0].Positions[1].X);
}

TEST_F(CanvoraText, AClusterKeepsAtMostThirtyMarksInARow)
{
    // U+0301, the combining acute accent: two bytes.
    const auto accents = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += "\xCC\x81";
        return text;
    };
    const auto glyphs = [](const std::vector<TRunCopy>& runs) {
        size_t count = 0;
        for (const TRunCopy& run : runs)
            count += run.Glyphs.size();
        return count;
    };
    // Thirty marks are shaped; beyond them a mark is dropped until the next
    // letter, whose own marks count afresh. (No letter here has a composed
    // form with the accent, so each character is a glyph.)
    EXPECT_EQ(glyphs(Shape("x" + accents(30))), 31u);
    EXPECT_EQ(glyphs(Shape("x" + accents(100000))), 31u);
    const std::vector<TRunCopy> runs = Shape("x" + accents(40) + "q" + accents(2));
    EXPECT_EQ(glyphs(runs), 34u);
    // The letter after the dropped marks keeps its place in the text.
    ASSERT_FALSE(runs.empty());
    const std::vector<uint32_t>& clusters = runs.back().Clusters;
    EXPECT_NE(std::find(clusters.begin(), clusters.end(), 1u + 40u * 2u), clusters.end());
}

TEST_F(CanvoraText, DrawnTextStaysInsideTheClipAndBlendsInStraightAlpha)
{
    TOwned<TImage> image = New<TImage>(60, 30, u"", 0);
    image->SetClipRect(TRect{0, 0, 20, 30});
    CanvoraCanvas* canvas = image->GetNativeCanvas();
    ASSERT_NE(canvas, nullptr);
    const std::string text = "WWWW";
    const CanvoraPoint zero{0.0f, 0.0f};
    CanvoraTextBlob* blob =
        Lib().CanvoraShaperCreateTextBlob(shaper_, text.data(), text.size(), &zero, font_, 1, 1e9f, nullptr);
    ASSERT_NE(blob, nullptr);
    Lib().CanvoraPaintSetColor(paint_, 0x80FF0000u); // half-transparent red
    const CanvoraPoint at{2.0f, 3.0f};
    Lib().CanvoraCanvasDrawTextBlob(canvas, blob, &at, paint_);
    Lib().CanvoraTextBlobDestroy(blob);

    int inked = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            const TBGRAColor c = image->GetPixel(x, y);
            if (x >= 20) {
                EXPECT_EQ(c, 0u) << x << "," << y;
                continue;
            }
            if (ColorAlpha(c) == 0)
                continue;
            ++inked;
            EXPECT_LE(ColorAlpha(c), 0x80);
            EXPECT_GE(ColorByte(c, 2), 250); // straight colour, not premultiplied
            EXPECT_EQ(ColorByte(c, 1), 0);
        }
    EXPECT_GT(inked, 20);
}

TEST_F(CanvoraText, TextCutByTheClipKeepsThePixelsOfTheWholeLine)
{
    // Lines far wider than the picture, drawn once whole and once inside a
    // clip: inside it the pixels are those of the whole line, glyphs
    // straddling its edges and marks over letters outside it included.
    constexpr int32_t kW = 160, kH = 40;
    struct TCase
    {
        const char* Name;
        UnicodeString Unit; // repeated to the line
        float X;
    };
    const TCase cases[] = {
        {"letters", u"abcdefghij", -403.3f},
        {"wide letters", u"WMW\u2014mwm ", -611.6f},
        {"marks", u"a\u0301\u0323e\u0308\u0304 o\u0332\u0332 ", -407.7f},
        {"right to left", u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD ",
         -388.2f},
    };
    // A clip of whole pixels (blended straight into the picture) and one
    // with anti-aliased fractional edges (drawn through a layer), each
    // compared with the whole line drawn the same way (the layer under a
    // fractional clip around the whole picture); the pixels compared lie
    // wholly inside it.
    struct TClip
    {
        CanvoraRect Rect;
        TRect Inside;
        CanvoraRect Whole;
    };
    const TClip clips[] = {
        {{50.0f, 0.0f, 110.0f, 40.0f}, TRect{50, 0, 110, 40}, {0.0f, 0.0f, float(kW), float(kH)}},
        {{50.5f, 2.25f, 110.5f, 37.75f}, TRect{51, 3, 110, 37}, {-0.5f, -0.5f, kW + 0.5f, kH + 0.5f}},
    };
    Lib().CanvoraPaintSetColor(paint_, 0xFF203040u);
    for (const TCase& c : cases) {
        UnicodeString line;
        while (line.size() < 2000)
            line += c.Unit;
        const std::string text = StrToUtf8(line);
        const CanvoraPoint zero{0.0f, 0.0f}, at{c.X, 5.0f};
        CanvoraTextBlob* blob = Lib().CanvoraShaperCreateTextBlob(shaper_, text.data(), text.size(), &zero,
                                                                  font_, 1, 1e9f, nullptr);
        ASSERT_NE(blob, nullptr) << c.Name;
        for (const TClip& clip : clips) {
            TOwned<TImage> whole = New<TImage>(kW, kH, u"", 0);
            Lib().CanvoraCanvasClipRect(whole->GetNativeCanvas(), &clip.Whole, 1, 1);
            Lib().CanvoraCanvasDrawTextBlob(whole->GetNativeCanvas(), blob, &at, paint_);
            TOwned<TImage> cut = New<TImage>(kW, kH, u"", 0);
            CanvoraCanvas* canvas = cut->GetNativeCanvas();
            Lib().CanvoraCanvasClipRect(canvas, &clip.Rect, 1, 1);
            Lib().CanvoraCanvasDrawTextBlob(canvas, blob, &at, paint_);
            int inked = 0, differing = 0;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const TBGRAColor p = cut->GetPixel(x, y);
                    if (x < clip.Rect.Left - 1 || x > clip.Rect.Right || y < clip.Rect.Top - 1 ||
                        y > clip.Rect.Bottom)
                        differing += p != 0;
                    else if (x >= clip.Inside.Left && x < clip.Inside.Right && y >= clip.Inside.Top &&
                             y < clip.Inside.Bottom)
                        differing += p != whole->GetPixel(x, y);
                    inked += ColorAlpha(p) != 0;
                }
            EXPECT_EQ(differing, 0) << c.Name << " " << clip.Rect.Left;
            EXPECT_GT(inked, 100) << c.Name << " " << clip.Rect.Left;
        }
        Lib().CanvoraTextBlobDestroy(blob);
    }
}

TEST_F(CanvoraText, OverAnOpaquePictureTheCoverageMixesTheColours)
{
    // The coverage of each pixel read from a drawing on a transparent
    // picture; over an opaque one the pixel must be the mix.
    const uint32_t colour = 0xC0F02010u;
    const TBGRAColor background = 0xFF4080C0u;
    TOwned<TImage> clear = New<TImage>(80, 30, u"", 0);
    TOwned<TImage> solid = New<TImage>(80, 30, u"", 0);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 80; ++x)
            *solid->PixelAddress(x, y) = background;
    const std::string text = "Mix ag";
    const CanvoraPoint zero{0.0f, 0.0f}, at{1.5f, 2.0f};
    CanvoraTextBlob* blob =
        Lib().CanvoraShaperCreateTextBlob(shaper_, text.data(), text.size(), &zero, font_, 1, 1e9f, nullptr);
    Lib().CanvoraPaintSetColor(paint_, colour);
    for (TImage* image : {clear.get(), solid.get()})
        Lib().CanvoraCanvasDrawTextBlob(image->GetNativeCanvas(), blob, &at, paint_);
    Lib().CanvoraTextBlobDestroy(blob);
    int partial = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const uint32_t a = ColorAlpha(clear->GetPixel(x, y));
            const TBGRAColor got = solid->GetPixel(x, y);
            ASSERT_EQ(ColorAlpha(got), 255);
            partial += a > 0 && a < 0xC0;
            for (int c = 0; c < 3; ++c) {
                const int want =
                    (int(ColorByte(colour, c)) * int(a) + int(ColorByte(background, c)) * int(255 - a)) / 255;
                ASSERT_NEAR(int(ColorByte(got, c)), want, 1) << x << "," << y << " channel " << c;
            }
        }
    EXPECT_GT(partial, 10);
}

} // namespace
