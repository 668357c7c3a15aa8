// Text drawing (platform/canvora/CanvoraGlyphs.h) in the library's
// internals: glyphs far outside the clip, the most of a long line, are
// neither rendered nor drawn, and the pixels stay those of the whole line.
#include "platform/canvora/CanvoraGlyphs.h"
#include "platform/canvora/CanvoraShaping.h"
#include "tests/platform/canvora/CoreTestFont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A size no other test draws at, so that the glyph cache holds none of its
// masks when the test starts.
constexpr float kCullingFontSize = 21.5f;
constexpr int32_t kCanvasWidth = 160, kCanvasHeight = 40;

class GlyphCullingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        font_ = MakeCoreTestFont(kCullingFontSize);
        ASSERT_NE(font_, nullptr) << "fonts-dejavu-core is not installed";
    }

    // The pixels of the text drawn at x on a transparent canvas.
    std::vector<uint32_t> Draw(const std::string& text, float x)
    {
        std::vector<uint32_t> pixels(size_t(kCanvasWidth) * kCanvasHeight, 0u);
        CanvoraCanvas canvas({pixels.data(), kCanvasWidth, kCanvasHeight, kCanvoraFormatBGRA});
        const auto blob =
            ShapeTextCached(shaper_, text.data(), text.size(), {0.0f, 0.0f}, *font_, true, true);
        CanvoraPaint paint;
        paint.Color = 0xFF102030u;
        DrawTextBlob(canvas, *blob, {x, 4.0f}, paint);
        return pixels;
    }

    static int Inked(const std::vector<uint32_t>& pixels)
    {
        int inked = 0;
        for (uint32_t p : pixels)
            inked += (p >> 24) != 0;
        return inked;
    }

    std::unique_ptr<CanvoraFont> font_;
    CanvoraShaper shaper_;
};

TEST_F(GlyphCullingTest, GlyphsFarOutsideTheCanvasAreNeverRendered)
{
    // Two long lines that start alike: what shows is the same words, what
    // lies beyond the right edge other letters (Greek, then Cyrillic).
    const std::string shown = "The quick brown fox jumps over the lazy dog. ";
    std::string greek = shown + shown + shown, cyrillic = greek;
    for (int i = 0; i < 2000; ++i) {
        greek += "αβγδεζηθικλμνξοπρστυφχψω ";
        cyrillic += "абвгдежзийклмнопрстуфхцчшщ ";
    }
    const std::vector<uint32_t> first = Draw(greek, 3.25f);
    const size_t held = GlyphCacheBytes();
    const std::vector<uint32_t> second = Draw(cyrillic, 3.25f);
    EXPECT_GT(Inked(first), 200);
    EXPECT_EQ(second, first);
    // The shown glyphs were rendered by the first drawing; the Cyrillic
    // ones, hundreds of pixels past the edge, are not rendered at all.
    EXPECT_EQ(GlyphCacheBytes(), held);
}

} // namespace
