// SVG documents and Skottie animations of the library: parsing, sizes,
// timing values, rendering under the canvas transform and clip, and that no
// file outside the document is ever read.
#include "CanvoraTestSupport.h"
#include "SkottieTrialWait.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

struct TSvgDeleter
{
    void operator()(CanvoraSVGDOM* dom) const { Canvora().CanvoraSVGDOMDestroy(dom); }
};
using TSvgPtr = std::unique_ptr<CanvoraSVGDOM, TSvgDeleter>;

struct TAnimationDeleter
{
    void operator()(CanvoraSkottieAnimation* a) const { Canvora().CanvoraSkottieAnimationDestroy(a); }
};
using TAnimationPtr = std::unique_ptr<CanvoraSkottieAnimation, TAnimationDeleter>;

TSvgPtr Svg(const std::string& text)
{
    return TSvgPtr(Canvora().CanvoraSVGDOMCreateFromMemory(text.data(), text.size()));
}

TAnimationPtr Animation(const std::string& json)
{
    return TAnimationPtr(Canvora().CanvoraSkottieAnimationCreateFromMemory(json.data(), json.size()));
}

std::string SvgOpen(const std::string& attributes)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">";
}

// Red left half, blue right half.
const std::string kHalves = SvgOpen("width=\"10\" height=\"10\"") +
                            "<rect x=\"0\" y=\"0\" width=\"5\" height=\"10\" fill=\"#FF0000\"/>"
                            "<rect x=\"5\" y=\"0\" width=\"5\" height=\"10\" fill=\"#0000FF\"/></svg>";

// A folder of its own with a green PNG in it, removed afterwards.
class TFixtureFolder
{
public:
    TFixtureFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "canvora-vector-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir_ = pattern;
        png_ = EncodePngFixture(Filled(4, 4, kGreen));
        std::ofstream(Png(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png_.data()), std::streamsize(png_.size()));
    }
    ~TFixtureFolder()
    {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    std::string Dir() const { return dir_; }
    std::string Png() const { return dir_ + "/fixture.png"; }
    std::string DataUrl() const
    {
        gchar* b64 = g_base64_encode(png_.data(), png_.size());
        std::string url = std::string("data:image/png;base64,") + b64;
        g_free(b64);
        return url;
    }

private:
    std::string dir_;
    TBytes png_;
};

int CountColour(const TPicture& p, uint32_t colour)
{
    int n = 0;
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x)
            n += p.At(x, y) == colour;
    return n;
}

// ---------------------------------------------------------------------------
// SVG documents

TEST(CanvoraSvg, MalformedOrEmptyInputAnswersNil)
{
    for (const std::string& text :
         {std::string(), std::string("<svg"), std::string("not a document"),
          SvgOpen("width=\"4\" height=\"4\"") + "<rect width=\"4\" height=\"4\"></svg"})
        EXPECT_EQ(Svg(text), nullptr) << text;
    EXPECT_EQ(Canvora().CanvoraSVGDOMCreateFromMemory(nullptr, 10), nullptr);
}

TEST(CanvoraSvg, ContainerSizeFromWidthAndHeightElseViewBox)
{
    struct TCase
    {
        std::string Attributes;
        float Width, Height;
    };
    const TCase cases[] = {
        {"width=\"40\" height=\"20\" viewBox=\"0 0 10 10\"", 40, 20},
        {"width=\"1in\" height=\"0.5in\"", 96, 48},
        {"viewBox=\"0 0 30 10\"", 30, 10},
        {"width=\"100%\" height=\"50%\" viewBox=\"0 0 12 6\"", 12, 6},
        {"width=\"40\" viewBox=\"0 0 30 10\"", 30, 10},
        {"", 0, 0},
    };
    for (const TCase& c : cases) {
        TSvgPtr dom = Svg(SvgOpen(c.Attributes) + "</svg>");
        ASSERT_NE(dom, nullptr) << c.Attributes;
        CanvoraSize size{-1, -1};
        Canvora().CanvoraSVGDOMGetContainerSize(dom.get(), &size);
        EXPECT_FLOAT_EQ(size.Width, c.Width) << c.Attributes;
        EXPECT_FLOAT_EQ(size.Height, c.Height) << c.Attributes;
    }
}

TEST(CanvoraSvg, DocumentsLargerThanAPictureMayBeAreRefused)
{
    // Its callers draw a document into a picture of its size: a few bytes
    // must not ask for more than a decoded picture may have.
    struct TCase
    {
        std::string Attributes;
        bool Made;
    };
    const TCase cases[] = {
        {"width=\"8192\" height=\"8192\"", true},    {"width=\"32767\" height=\"1\"", true},
        {"width=\"8193\" height=\"8192\"", false},   {"width=\"40000\" height=\"1\"", false},
        {"width=\"100in\" height=\"100in\"", false}, {"viewBox=\"0 0 100000 100000\"", false},
        {"width=\"1e30\" height=\"1e30\"", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Svg(SvgOpen(c.Attributes) + "</svg>") != nullptr, c.Made) << c.Attributes;
}

TEST(CanvoraSvg, RendersUnderScaleTranslateAndClip)
{
    TSvgPtr dom = Svg(kHalves);
    ASSERT_NE(dom, nullptr);
    {
        TPicture p = Filled(20, 20, 0);
        TCanvasPtr canvas = MakeCanvas(p);
        Canvora().CanvoraCanvasScale(canvas.get(), 2, 2);
        Canvora().CanvoraSVGDOMRender(dom.get(), canvas.get());
        EXPECT_EQ(p.At(0, 0), kRed);
        EXPECT_EQ(p.At(9, 19), kRed);
        EXPECT_EQ(p.At(10, 0), kBlue);
        EXPECT_EQ(p.At(19, 19), kBlue);
    }
    {
        // Translate after Scale moves by the scaled amount.
        TPicture p = Filled(24, 20, 0);
        TCanvasPtr canvas = MakeCanvas(p);
        Canvora().CanvoraCanvasScale(canvas.get(), 2, 2);
        Canvora().CanvoraCanvasTranslate(canvas.get(), 2, 0);
        Canvora().CanvoraSVGDOMRender(dom.get(), canvas.get());
        EXPECT_EQ(p.At(3, 5), 0u);
        EXPECT_EQ(p.At(4, 5), kRed);
        EXPECT_EQ(p.At(13, 5), kRed);
        EXPECT_EQ(p.At(14, 5), kBlue);
        EXPECT_EQ(p.At(23, 5), kBlue);
    }
    {
        // Pixels outside the clip keep every byte.
        TPicture p = Filled(10, 10, 0x12345678);
        TCanvasPtr canvas = MakeCanvas(p);
        const CanvoraRect clip{0, 0, 10, 5};
        Canvora().CanvoraCanvasClipRect(canvas.get(), &clip, 1, 0);
        Canvora().CanvoraSVGDOMRender(dom.get(), canvas.get());
        EXPECT_EQ(p.At(2, 4), kRed);
        EXPECT_EQ(p.At(7, 4), kBlue);
        EXPECT_EQ(p.At(2, 5), 0x12345678u);
        EXPECT_EQ(p.At(7, 9), 0x12345678u);
    }
}

TEST(CanvoraSvg, TranslucentFillsBlendInStraightAlpha)
{
    TSvgPtr dom = Svg(SvgOpen("width=\"4\" height=\"4\"") +
                      "<rect width=\"4\" height=\"4\" fill=\"#FF0000\" fill-opacity=\"0.5\"/></svg>");
    ASSERT_NE(dom, nullptr);
    TPicture clear = Filled(4, 4, 0);
    Canvora().CanvoraSVGDOMRender(dom.get(), MakeCanvas(clear).get());
    const uint32_t c = clear.At(1, 1);
    // Straight alpha: full red at half coverage, not a darkened red.
    EXPECT_EQ(c & 0x00FFFFFF, 0x00FF0000u);
    EXPECT_NEAR(int(c >> 24), 128, 1);

    TPicture white = Filled(4, 4, 0xFFFFFFFF);
    Canvora().CanvoraSVGDOMRender(dom.get(), MakeCanvas(white).get());
    const uint32_t w = white.At(1, 1);
    EXPECT_EQ(w >> 16, 0xFFFFu);
    EXPECT_NEAR(int(w >> 8 & 0xFF), 127, 1);
    EXPECT_NEAR(int(w & 0xFF), 127, 1);
}

TEST(CanvoraSvg, ContainerSizeSetsTheViewport)
{
    TSvgPtr dom = Svg(kHalves);
    ASSERT_NE(dom, nullptr);
    const CanvoraSize doubled{20, 20};
    Canvora().CanvoraSVGDOMSetContainerSize(dom.get(), &doubled);
    CanvoraSize size{};
    Canvora().CanvoraSVGDOMGetContainerSize(dom.get(), &size);
    EXPECT_FLOAT_EQ(size.Width, 20);
    TPicture p = Filled(20, 20, 0);
    Canvora().CanvoraSVGDOMRender(dom.get(), MakeCanvas(p).get());
    // The 10 × 10 document fills the 20 × 20 viewport.
    EXPECT_EQ(p.At(9, 19), kRed);
    EXPECT_EQ(p.At(10, 0), kBlue);

    const CanvoraSize none{0, 0};
    Canvora().CanvoraSVGDOMSetContainerSize(dom.get(), &none);
    TPicture q = Filled(20, 20, 0);
    Canvora().CanvoraSVGDOMRender(dom.get(), MakeCanvas(q).get());
    EXPECT_EQ(CountColour(q, 0), 400);
}

TEST(CanvoraSvg, ReferencedFilesAreNeverRead)
{
    TFixtureFolder folder;
    ASSERT_FALSE(folder.Dir().empty());
    const auto render = [](const std::string& href) {
        TSvgPtr dom = Svg(SvgOpen("width=\"8\" height=\"8\"") +
                          "<image x=\"0\" y=\"0\" width=\"8\" height=\"8\" href=\"" + href + "\"/></svg>");
        TPicture p = Filled(8, 8, 0);
        if (dom)
            Canvora().CanvoraSVGDOMRender(dom.get(), MakeCanvas(p).get());
        return CountColour(p, kGreen);
    };
    // The same picture inside the document is drawn ...
    EXPECT_EQ(render(folder.DataUrl()), 64);
    // ... the file it came from is not.
    EXPECT_EQ(render("file://" + folder.Png()), 0);
    EXPECT_EQ(render(folder.Png()), 0);
}

// ---------------------------------------------------------------------------
// Skottie animations

// The left edge of the red bar in row 1, -1 when there is none.
int BarX(const TPicture& p, int row = 1)
{
    for (int32_t x = 0; x < p.Width; ++x)
        if ((p.At(x, row) >> 24) > 128 && (p.At(x, row) & 0x00FF0000) == 0x00FF0000)
            return x;
    return -1;
}

// The bar drawn at 80 × 4 at once after seeking frame: the latest frame
// that came.
int BarNow(CanvoraSkottieAnimation* animation, double frame)
{
    Canvora().CanvoraSkottieAnimationSeekFrame(animation, frame);
    TPicture p = Filled(80, 4, 0);
    const CanvoraRect dst{0, 0, 80, 4};
    Canvora().CanvoraSkottieAnimationRender(animation, MakeCanvas(p).get(), &dst);
    return BarX(p);
}

// The bar drawn at 80 × 4 once frame has come (-1 when it did not).
int BarAt(CanvoraSkottieAnimation* animation, double frame)
{
    BarNow(animation, frame);
    if (!AwaitSkottieFrameReady(Canvora(), animation, frame))
        return -1;
    return BarNow(animation, frame);
}

TEST(CanvoraSkottie, MalformedJsonOrMissingSizeAnswersNil)
{
    for (const std::string& json :
         {std::string(), std::string("{"), std::string("[1,2]"), std::string("{\"w\":10}"),
          std::string("{\"w\":0,\"h\":5}"), std::string("{\"w\":\"10\",\"h\":5}"),
          std::string("{\"w\":1e300,\"h\":5}"), LottieBarFixture(0, 60, 30) + " trailing"})
        EXPECT_EQ(Animation(json), nullptr) << json;
    EXPECT_EQ(Canvora().CanvoraSkottieAnimationCreateFromMemory(nullptr, 5), nullptr);
}

TEST(CanvoraSkottie, TimingValuesComeFromTheTopLevel)
{
    struct TCase
    {
        double In, Out, Fps, Duration;
    };
    const TCase cases[] = {{0, 60, 30, 2.0}, {10, 70, 25, 2.4}, {0, 60, 0, 0.0}, {10, 5, 30, 0.0}};
    for (const TCase& c : cases) {
        TAnimationPtr a = Animation(LottieBarFixture(c.In, c.Out, c.Fps));
        ASSERT_NE(a, nullptr) << c.In << " " << c.Out;
        CanvoraSize size{};
        Canvora().CanvoraSkottieAnimationGetSize(a.get(), &size);
        EXPECT_FLOAT_EQ(size.Width, 80);
        EXPECT_FLOAT_EQ(size.Height, 4);
        EXPECT_DOUBLE_EQ(Canvora().CanvoraSkottieAnimationFPS(a.get()), c.Fps);
        EXPECT_DOUBLE_EQ(Canvora().CanvoraSkottieAnimationInPoint(a.get()), c.In);
        EXPECT_DOUBLE_EQ(Canvora().CanvoraSkottieAnimationOutPoint(a.get()), c.Out);
        EXPECT_DOUBLE_EQ(Canvora().CanvoraSkottieAnimationDuration(a.get()), c.Duration);
    }
}

TEST(CanvoraSkottie, FramesAreDrawnInTurnClampedToInAndOut)
{
    TAnimationPtr a = Animation(LottieBarFixture(0, 60, 30));
    ASSERT_NE(a, nullptr);
    for (int frame = 0; frame < 60; ++frame)
        EXPECT_EQ(BarAt(a.get(), frame), frame);
    // The out point shows the final frame; beyond the ends the ends.
    EXPECT_EQ(BarAt(a.get(), 60), 59);
    EXPECT_EQ(BarAt(a.get(), 500), 59);
    EXPECT_EQ(BarAt(a.get(), -3), 0);
    // A frame out of turn: the latest frame that came is drawn meanwhile,
    // and the program draws the frames in turn up to it.
    EXPECT_LE(BarNow(a.get(), 30), 1);
    EXPECT_EQ(BarAt(a.get(), 30), 30);
    EXPECT_EQ(BarAt(a.get(), 2), 2);
    EXPECT_EQ(BarAt(a.get(), 0), 0);

    TAnimationPtr late = Animation(LottieBarFixture(10, 70, 30));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(BarAt(late.get(), 10), 10);
    EXPECT_EQ(BarAt(late.get(), 11), 11);
    EXPECT_EQ(BarAt(late.get(), 0), 10);

    // An out point below the in point: nothing to draw.
    TAnimationPtr none = Animation(LottieBarFixture(10, 5, 30));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(BarNow(none.get(), 10), -1);
}

TEST(CanvoraSkottie, RendersScaledIntoTheRectangleUnderTheTransform)
{
    TAnimationPtr a = Animation(LottieBarFixture(0, 60, 30));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(AwaitBarFrames(Canvora(), a.get(), 160, 8));
    // Twice the size through the rectangle, frames drawn in turn up to 20,
    // and through the canvas scale.
    TPicture big;
    const CanvoraRect wide{0, 0, 160, 8};
    for (int frame = 0; frame <= 20; ++frame) {
        big = Filled(160, 8, 0);
        Canvora().CanvoraSkottieAnimationSeekFrame(a.get(), frame);
        ASSERT_TRUE(AwaitSkottieFrameReady(Canvora(), a.get(), frame));
        Canvora().CanvoraSkottieAnimationRender(a.get(), MakeCanvas(big).get(), &wide);
    }
    EXPECT_EQ(BarX(big, 3), 40);
    TPicture scaled = Filled(160, 8, 0);
    TCanvasPtr canvas = MakeCanvas(scaled);
    Canvora().CanvoraCanvasScale(canvas.get(), 2, 2);
    const CanvoraRect own{0, 0, 80, 4};
    Canvora().CanvoraSkottieAnimationRender(a.get(), canvas.get(), &own);
    EXPECT_EQ(BarX(scaled, 3), 40);
    // Moved by the rectangle's origin; pixels outside it keep every byte.
    ASSERT_EQ(BarAt(a.get(), 0), 0);
    TPicture moved = Filled(100, 4, 0x01020304);
    const CanvoraRect shifted{10, 0, 90, 4};
    Canvora().CanvoraSkottieAnimationRender(a.get(), MakeCanvas(moved).get(), &shifted);
    EXPECT_EQ(BarX(moved), 10);
    EXPECT_EQ(moved.At(5, 1), 0x01020304u);
    EXPECT_EQ(moved.At(95, 1), 0x01020304u);
}

// Whether row 3 of a picture is only clear or opaque: the bar drawn at the
// picture's size, not at a smaller one scaled up to it.
bool Crisp(const TPicture& p)
{
    for (int32_t x = 0; x < p.Width; ++x)
        if (const uint32_t alpha = p.At(x, 3) >> 24; alpha != 0 && alpha != 255)
            return false;
    return true;
}

TEST(CanvoraSkottie, ALargerSizeIsAskedForByTheDrawing)
{
    // Drawn at twice its size, an animation shows at once frame 0 as drawn
    // when it was made, at its own size scaled up; then the frames drawn at
    // the larger size.
    TAnimationPtr a = Animation(LottieBarFixture(0, 60, 20));
    ASSERT_NE(a, nullptr);
    const CanvoraRect wide{0, 0, 160, 8};
    const auto draw = [&](double frame) {
        TPicture p = Filled(160, 8, 0);
        Canvora().CanvoraSkottieAnimationSeekFrame(a.get(), frame);
        Canvora().CanvoraSkottieAnimationRender(a.get(), MakeCanvas(p).get(), &wide);
        return p;
    };
    TPicture p = draw(0);
    EXPECT_EQ(BarX(p, 3), 0);
    EXPECT_FALSE(Crisp(p));
    for (int frame = 0; frame < 4; ++frame) {
        Canvora().CanvoraSkottieAnimationSeekFrame(a.get(), frame);
        ASSERT_TRUE(AwaitSkottieFrameReady(Canvora(), a.get(), frame));
        p = draw(frame);
        EXPECT_EQ(BarX(p, 3), 2 * frame) << frame;
        EXPECT_TRUE(Crisp(p)) << frame;
    }
}

TEST(CanvoraSkottie, ImageAssetsComeOnlyFromTheDocument)
{
    TFixtureFolder folder;
    ASSERT_FALSE(folder.Dir().empty());
    // The green pixels drawn, or -1 when the document is refused.
    const auto render = [](const std::string& asset) {
        const std::string json =
            "{\"v\":\"5.5.2\",\"fr\":30,\"ip\":0,\"op\":60,\"w\":4,\"h\":4,\"assets\":[" + asset +
            "],\"layers\":[{\"ddd\":0,\"ind\":1,\"ty\":2,\"refId\":\"img\",\"ks\":{\"o\":{\"a\":0,\"k\":100},"
            "\"r\":{\"a\":0,\"k\":0},\"p\":{\"a\":0,\"k\":[0,0,0]},\"a\":{\"a\":0,\"k\":[0,0,0]},"
            "\"s\":{\"a\":0,\"k\":[100,100,100]}},\"ao\":0,\"ip\":0,\"op\":60,\"st\":0,\"bm\":0}]}";
        TAnimationPtr a = Animation(json);
        if (!a)
            return -1;
        TPicture p = Filled(4, 4, 0);
        const CanvoraRect dst{0, 0, 4, 4};
        Canvora().CanvoraSkottieAnimationRender(a.get(), MakeCanvas(p).get(), &dst);
        int greenish = 0;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                greenish += (p.At(x, y) >> 24) > 200 && (p.At(x, y) >> 8 & 0xFF) > 200;
        return greenish;
    };
    EXPECT_EQ(
        render("{\"id\":\"img\",\"w\":4,\"h\":4,\"u\":\"\",\"p\":\"" + folder.DataUrl() + "\",\"e\":1}"), 16);
    // A picture named by a path is refused, whether the path is relative
    // to the working folder or absolute.
    EXPECT_EQ(render("{\"id\":\"img\",\"w\":4,\"h\":4,\"u\":\"" + folder.Dir() +
                     "/\",\"p\":\"fixture.png\",\"e\":0}"),
              -1);
    EXPECT_EQ(render("{\"id\":\"img\",\"w\":4,\"h\":4,\"u\":\"\",\"p\":\"" + folder.Png() + "\",\"e\":0}"),
              -1);
}

} // namespace
