// SVG images: the kept document, RenderSvgDocument's stretching and
// RenderSvg's placement, and that each rendering leaves no transform behind.
#include "base/core/Exceptions.h"
#include "tests/ui/gfx/ImageTestSupport.h"

#include "ui/gfx/images/VectorImages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class VectorImages : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureImageLibrary()); }
};

CanvoraSVGDOM* Document(const std::string& size, const std::string& body)
{
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body + "</svg>";
    return CanvoraEntries.CanvoraSVGDOMCreateFromMemory(svg.data(), svg.size());
}

// A 10 × 10 document: red left half, blue right half.
CanvoraSVGDOM* Halves()
{
    return Document("width=\"10\" height=\"10\"",
                    "<rect width=\"5\" height=\"10\" fill=\"#FF0000\"/>"
                    "<rect x=\"5\" width=\"5\" height=\"10\" fill=\"#0000FF\"/>");
}

// Whether every pixel of rect has the colour.
bool AreaIs(const TImage& image, const TRect& rect, TBGRAColor colour)
{
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
        for (int32_t x = rect.Left; x < rect.Right; ++x)
            if (image.GetPixel(x, y) != colour)
                return false;
    return true;
}

TEST_F(VectorImages, SetSvgKeepsTheDocumentAndItsSize)
{
    TOwned<TImageWithSvg> image = New<TImageWithSvg>(4, 4, u"svg", 0);
    image->SetSvg(Document("width=\"10.4\" height=\"9.6\"", ""));
    ASSERT_NE(image->SvgDocument(), nullptr);
    EXPECT_FLOAT_EQ(image->SvgWidth, 10.4f);
    EXPECT_FLOAT_EQ(image->SvgHeight, 9.6f);
    EXPECT_EQ(image->GetSvgSize(), (TPoint{10, 10}));
    // A second document replaces the first (the sanitizers see the first go).
    image->SetSvg(Halves());
    EXPECT_EQ(image->GetSvgSize(), (TPoint{10, 10}));
    image->FreeSvg();
    EXPECT_EQ(image->SvgDocument(), nullptr);
    EXPECT_EQ(image->GetSvgSize(), (TPoint{0, 0}));
    image->SetSvg(nullptr);
    EXPECT_EQ(image->SvgDocument(), nullptr);
}

TEST_F(VectorImages, HugeDeclaredSizesStayInRangeAndMakeNoImage)
{
    struct TCase
    {
        const char* Size;
        CanvoraSize Container;
        TPoint Expected;
    };
    // The largest float below 2^31, and sides past the 32-bit range. The
    // library refuses a document that declares such a size; a container
    // size set afterwards still reaches the image.
    const TCase cases[] = {
        {"width=\"2147483520\" height=\"2147483520\"",
         {2147483520.0f, 2147483520.0f},
         {2147483520, 2147483520}},
        {"width=\"999999999999\" height=\"10\"", {999999999999.0f, 10.0f}, {2147483647, 10}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Document(c.Size, ""), nullptr) << c.Size;
        CanvoraSVGDOM* document = Document("width=\"4\" height=\"4\"", "");
        ASSERT_NE(document, nullptr);
        CanvoraEntries.CanvoraSVGDOMSetContainerSize(document, &c.Container);
        TOwned<TImageWithSvg> image = New<TImageWithSvg>(4, 4, u"svg", 0);
        image->SetSvg(document);
        ASSERT_NE(image->SvgDocument(), nullptr) << c.Size;
        const TPoint size = image->GetSvgSize();
        EXPECT_EQ(size, c.Expected) << c.Size;
        // An image of that size is refused like an exhausted allocation.
        EXPECT_THROW(image->SetSize(size.X, size.Y, 0), EOutOfMemory) << c.Size;
        EXPECT_EQ(image->Width(), 0) << c.Size;
    }
}

TEST_F(VectorImages, RenderSvgDocumentStretchesToTheImage)
{
    CanvoraSVGDOM* document = Halves();
    ASSERT_NE(document, nullptr);
    struct TCase
    {
        int32_t Width, Height;
    };
    // The image's own size, wider, taller: each direction on its own.
    for (const TCase& c : {TCase{10, 10}, TCase{20, 10}, TCase{10, 30}, TCase{40, 6}}) {
        TOwned<TImage> image = New<TImage>(c.Width, c.Height, u"", 0);
        image->RenderSvgDocument(document, 10, 10);
        const int32_t half = c.Width / 2;
        EXPECT_TRUE(AreaIs(*image, TRect{0, 0, half, c.Height}, kColorRed)) << c.Width << "x" << c.Height;
        EXPECT_TRUE(AreaIs(*image, TRect{half, 0, c.Width, c.Height}, kColorBlue))
            << c.Width << "x" << c.Height;
    }
    // Nothing for a side of 0 or no document.
    TOwned<TImage> image = New<TImage>(10, 10, u"", 0);
    image->RenderSvgDocument(document, 0, 10);
    image->RenderSvgDocument(nullptr, 10, 10);
    EXPECT_TRUE(AreaIs(*image, image->Bounds(), 0));
    CanvoraEntries.CanvoraSVGDOMDestroy(document);
}

TEST_F(VectorImages, RenderSvgPlacesTheScaledPictureAtTheOffset)
{
    TOwned<TImageWithSvg> svg = New<TImageWithSvg>(10, 10, u"", 0);
    svg->SetSvg(Halves());
    TOwned<TImage> target = New<TImage>(40, 40, u"", 0);
    // Scaled by 2 × 3, then moved by (5, 2) scaled units: (10, 6) pixels.
    svg->RenderSvg(target.get(), TPointD{5, 2}, 2, 3);
    EXPECT_TRUE(AreaIs(*target, TRect{10, 6, 20, 36}, kColorRed));
    EXPECT_TRUE(AreaIs(*target, TRect{20, 6, 30, 36}, kColorBlue));
    EXPECT_TRUE(AreaIs(*target, TRect{0, 0, 40, 6}, 0));
    EXPECT_TRUE(AreaIs(*target, TRect{0, 36, 40, 40}, 0));
    EXPECT_TRUE(AreaIs(*target, TRect{0, 0, 10, 40}, 0));
    EXPECT_TRUE(AreaIs(*target, TRect{30, 0, 40, 40}, 0));
}

TEST_F(VectorImages, EveryRenderingStartsFromAFreshTransform)
{
    TOwned<TImageWithSvg> svg = New<TImageWithSvg>(10, 10, u"", 0);
    svg->SetSvg(Halves());
    TOwned<TImage> target = New<TImage>(40, 40, u"", 0);
    svg->RenderSvg(target.get(), TPointD{5, 2}, 2, 3);
    const std::vector<TBGRAColor> first(target->GetPixels(), target->GetPixels() + 40 * 40);
    target->Fill(0);
    // A kept transform would scale and move the second picture again.
    svg->RenderSvg(target.get(), TPointD{5, 2}, 2, 3);
    EXPECT_EQ(std::vector<TBGRAColor>(target->GetPixels(), target->GetPixels() + 40 * 40), first);

    TOwned<TImage> stretched = New<TImage>(20, 20, u"", 0);
    stretched->RenderSvgDocument(svg->SvgDocument(), 10, 10);
    stretched->Fill(0);
    svg->RenderSvg(stretched.get(), TPointD{0, 0}, 1, 1);
    EXPECT_TRUE(AreaIs(*stretched, TRect{0, 0, 5, 10}, kColorRed));
    EXPECT_TRUE(AreaIs(*stretched, TRect{10, 0, 20, 20}, 0));
}

} // namespace
