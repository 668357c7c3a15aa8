/*
 * Exercises TMainApplicationSkinLibrary through its public calls: the state its constructor sets
 * up, skins by id, images described by text, icons, fonts and custom skins read from XML. An image
 * text names a base image, optionally followed by "|" and a transformer, and is resolved together
 * with a scale callback. SkinLibraryTest builds a new library before each test, whereas
 * CustomSkinTest registers a resource override first and builds the library afterwards, since the
 * constructor reads the resource. The image and fonts libraries are process-wide and reused
 * between tests; resource overrides are process-wide too, and are freed after each one.
 */
#include "ui/widgets/skins/SkinLibrary.h"

#include "base/core/Exceptions.h"
#include "resources/ResourceData.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "texts/I18N.h"
#include "ui/framework/elements/VisualEffects.h"
#include "ui/gfx/images/IconImage.h"
#include "ui/gfx/images/MultiFrameImages.h"
#include "ui/gfx/images/VectorImages.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A form at a fixed percent: value * percent / 100, rounded as asked.
int32_t ScaleByPercent(void* form, double value, int32_t roundMode)
{
    // The untyped form pointer must point to an int32_t percent. A value of 5 at 150 percent gives
    // 7.5: modes 1 and 3 return 7, mode 2 returns 8.
    const double v = value * *static_cast<int32_t*>(form) / 100.0;
    switch (roundMode) {
    // Truncation and floor part only below zero: -7.5 becomes -7 here and -8 in mode 3.
    case 1:
        return static_cast<int32_t>(std::trunc(v));
    case 2:
        return static_cast<int32_t>(std::ceil(v));
    case 3:
        return static_cast<int32_t>(std::floor(v));
    default:
        // nearbyint sends ties to the even neighbour in the default rounding mode, so 2.5 gives 2
        // and 3.5 gives 4.
        return static_cast<int32_t>(std::nearbyint(v));
    }
}

// Turns an exception into its text, so one comparison checks both that it was raised and what it
// says. A normal return gives a fixed marker, which the custom skin tests use as their sign of
// success. Anything not derived from std::exception passes through.
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

class SkinLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, though TearDown still
        // runs.
        ASSERT_TRUE(EnsureImageLibrary());
        // The global survives from test to test, so it is created just once. It must exist before
        // the skin library, whose constructor registers fonts in it.
        if (FontsLibrary == nullptr)
            CreateFontsLibrary();
        library_ = New<TMainApplicationSkinLibrary>(UnicodeString());
    }
    void TearDown() override
    {
        library_.reset();
        // An override left behind would change what the library of the next test reads.
        FreeResourceOverrides();
    }

    TSkinImageScale At(int32_t& percent, int32_t kind = 0)
    {
        // Stores the address of percent, not its value. The variable therefore has to outlive each
        // use of the scale, and the non-const reference keeps temporaries out.
        return TSkinImageScale{kind, 0, ScaleByPercent, &percent};
    }
    // Returns a pointer that the library owns, or null when no image can be made; a faulty
    // transformer raises instead. The address of the parameter is valid just for this call.
    TImage* Image(const UnicodeString& text, int32_t percent, int32_t kind = 0)
    {
        return library_->FindTransformedImage(text, At(percent, kind));
    }

    TOwned<TMainApplicationSkinLibrary> library_;
};

} // namespace

TEST_F(SkinLibraryTest, ConstructionSetsTheRegistryShiftsAndFontScale)
{
    // The constructor publishes the new object as the global library.
    EXPECT_EQ(SkinLibrary, library_.get());
    EXPECT_EQ(GetSkinLibrary(), library_.get());
    EXPECT_EQ(library_->Transformers()->Count(), 21);
    EXPECT_DOUBLE_EQ(library_->InactiveImageFactor, 0.75);
    EXPECT_EQ(library_->ActiveColorShift(), -20);
    EXPECT_EQ(library_->ActiveDarkColorShift(), 25);
    EXPECT_EQ(library_->PressedColorShift(), -50);
    EXPECT_EQ(library_->PressedDarkColorShift(), 50);
    EXPECT_EQ(FontsLibrary->SizePercent(), 100);
    EXPECT_EQ(library_->ImageFormatExtensions[ifUnknown], u"");
    EXPECT_EQ(library_->ImageFormatExtensions[ifPng], u".png");
    EXPECT_EQ(library_->ImageFormatExtensions[ifWBmp], u".wbmp");
    EXPECT_EQ(library_->CustomSkin(), nullptr);
    // Shifts are added to each colour channel, clamped to 0..255, and leave alpha alone. Here 0x23
    // is 35, and 35 - 20 = 15, or 0x0F. Below, 32 - 50 stops at 0 and 240 + 50 stops at 255.
    EXPECT_EQ(library_->NormalToActiveColor(0xFF232323u), 0xFF0F0F0Fu);
    EXPECT_EQ(library_->NormalToPressedColor(0xFF202020u), 0xFF000000u);
    EXPECT_EQ(library_->NormalToPressedDarkColor(0x80F0F0F0u), 0x80FFFFFFu);
    // The embedded font list registered both families.
    bool created = false;
    EXPECT_NE(FontsLibrary->FindTypeface(TFontStyle{1, 0, 0}, u"PT Sans", true, created), nullptr);
    // Transformer names are compared without regard to case, so this spelling counts as already
    // registered and is refused.
    EXPECT_THROW(library_->RegisterTransformer(u"trwhitetohover", tpkNone, nullptr, nullptr), Exception);
}

TEST_F(SkinLibraryTest, ConstructionBindsTheEffectSkinKinds)
{
    const TEffectSkinBinding& binding = EffectSkinBinding();
    // Both handles are asserted first, as the lines below ask them for their type records.
    ASSERT_TRUE(binding.EffectSkinClass);
    ASSERT_TRUE(binding.BlurSkinClass);
    EXPECT_EQ(binding.EffectSkinClass.Info(), TVisualEffectSkin::StaticClass());
    EXPECT_EQ(binding.BlurSkinClass.Info(), TBlurControlSkin::StaticClass());
}

TEST_F(SkinLibraryTest, SkinsById)
{
    TSkin* common = library_->GetSkin(siCommon);
    // A skin is made once per id, so a second request returns the same object.
    EXPECT_EQ(library_->GetSkin(siCommon), common);
    EXPECT_TRUE(common->Shared());
    EXPECT_NE(dynamic_cast<TCommonSkin*>(common), nullptr);
    // A non-null id comes back unchanged and is not matched against the class: 5 lies below 73,
    // the first TCommonSkin id. Just siNull is replaced by the class default, and it stays siNull
    // for TSkin, which has none.
    EXPECT_EQ(library_->ResolveSkinId(TSkinId(5), TSkinClass::Of<TCommonSkin>()), 5);
    EXPECT_EQ(library_->ResolveSkinId(siNull, TSkinClass::Of<TAdviceFormSkin>()), 11);
    EXPECT_EQ(library_->ResolveSkinId(siNull, TSkinClass::Of<TSkin>()), siNull);
    EXPECT_EQ(library_->GetSkinIdText(TSkinId(73)), u"73");
    // Valid ids run from 1 to 248; the values just outside both ends are refused.
    EXPECT_EQ(MessageOf([&] { library_->GetSkin(siNull); }), "Skin id out of range: 0");
    EXPECT_EQ(MessageOf([&] { library_->GetSkin(TSkinId(249)); }), "Skin id out of range: 249");
    // Creates each named skin once, so a constructor that raises shows up here.
    for (int id = 1; id < kSkinIdCount; ++id)
        EXPECT_NE(library_->GetSkin(TSkinId(id)), nullptr) << id;
}

// One opaque or translucent pixel through each transformer.
TEST_F(SkinLibraryTest, TransformersAsAPixelTable)
{
    struct TCase
    {
        const char16_t* Transformer;
        TBGRAColor In;
        TBGRAColor Out;
    };
    // Opacity 50 gives 50 x 255 / 100 = 127, or 0x7F. Multiplying alpha 0x78 (120) by 2.5 gives
    // 300, which is clamped to 255. Inversion maps 0x10 to 0xEF and leaves alpha alone. The mixed
    // spellings show that lookup ignores case.
    const TCase cases[] = {
        {u"NormalToPressedTransformer", 0xFF202020u, 0xFF000000u},
        {u"NORMALTOPRESSEDDARKTRANSFORMER", 0x80F0F0F0u, 0x80FFFFFFu},
        {u"normaltoactivetransformer", 0xFF232323u, 0xFF0F0F0Fu},
        {u"NormalToOpacityTransformer:50", 0xFF102030u, 0x7F102030u},
        {u"MultiplyAlphaTransformer:2.5", 0x78102030u, 0xFF102030u},
        {u"InversionTransformer", 0xFF102030u, 0xFFEFDFCFu},
        {u"TrWhiteToPressed", 0x80FFFFFFu, 0x80FFFFFFu},
    };
    int32_t percent = 100;
    for (const TCase& c : cases) {
        const UnicodeString text = u"RRECT:1,1,0,FF000000|" + UnicodeString(c.Transformer);
        // A fresh base image of one pixel, filled with the input colour.
        TImage* base = library_->FindImage(u"RRECT:1,1,0,FF000000", At(percent));
        ASSERT_NE(base, nullptr);
        // Paints the library's own cached object. The text above starts with the same base at the
        // same scale, so the transformer reads this pixel. The fill has to come before Image(), or
        // the black original would be transformed.
        base->Fill(c.In);
        TImage* out = Image(text, percent);
        ASSERT_NE(out, nullptr) << StrToUtf8(c.Transformer);
        EXPECT_EQ(out->GetPixel(0, 0), c.Out) << StrToUtf8(c.Transformer);
        EXPECT_EQ(base->GetPixel(0, 0), c.In) << "the source stays unchanged";
    }
}

TEST_F(SkinLibraryTest, OpacityIsTheLowByteOfTheScaledPercentage)
{
    struct TCase
    {
        // Kept as text because the transformer parses it. The largest row multiplies to
        // 510,000,000,000 before the division, which needs more than 32 bits.
        const char16_t* Percent;
        TBGRAColor Out;
    };
    // (p x 255 div 100) mod 256: 101 % gives 257, so 1; 2,000,000,000 %
    // gives 5,100,000,000, a multiple of 256.
    const TCase cases[] = {
        {u"0", 0x00102030u},   {u"50", 0x7F102030u},         {u"100", 0xFF102030u},
        {u"101", 0x01102030u}, {u"2000000000", 0x00102030u},
    };
    int32_t percent = 100;
    TImage* base = library_->FindImage(u"RRECT:1,1,0,FF000000", At(percent));
    ASSERT_NE(base, nullptr);
    // Filling once is enough for all rows, since a transformer leaves its source untouched.
    base->Fill(0xFF102030u);
    for (const TCase& c : cases) {
        const UnicodeString text =
            u"RRECT:1,1,0,FF000000|NormalToOpacityTransformer:" + UnicodeString(c.Percent);
        SCOPED_TRACE(StrToUtf8(text));
        TImage* out = Image(text, percent);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetPixel(0, 0), c.Out);
    }
}

TEST_F(SkinLibraryTest, TransformerErrors)
{
    int32_t percent = 100;
    // The default kind 0 turns the SVG into a raster image, which the rotation cannot use.
    // iskMetafile keeps it as a vector, so the next call gets as far as its arguments and is
    // refused for zero frames.
    EXPECT_EQ(MessageOf([&] { Image(u"Waiting48.svg|SVGCWRotateTransformer:72,30", percent); }),
              "Image must be SVG");
    EXPECT_EQ(MessageOf([&] { Image(u"Waiting48.svg|SVGCWRotateTransformer:0,30", percent, iskMetafile); }),
              "Wrong argument");
    TImage* spinner = Image(u"Waiting48.svg|svgcwrotatetransformer:72,30", percent, iskMetafile);
    ASSERT_NE(spinner, nullptr);
    // The first parameter is the frame count.
    EXPECT_EQ(dynamic_cast<TMultiFrameSvgCCWRotateImage*>(spinner)->FrameCount, 72);
    // The file is missing as well, yet the transformer is what gets reported. The message shows
    // its name in upper case, followed by the text as it was given.
    EXPECT_EQ(MessageOf([&] { Image(u"NoSuch.png|Bogus:1", percent); }),
              "Unknown transformer BOGUS: NoSuch.png|Bogus:1");
    EXPECT_EQ(MessageOf([&] { Image(u"Logo.png|NormalToOpacityTransformer:x", percent); }),
              "Wrong transformer NORMALTOOPACITYTRANSFORMER params : Logo.png|NormalToOpacityTransformer:x");
    // The Get form raises where the Find form returns null.
    EXPECT_EQ(
        MessageOf([&] { library_->GetTransformedImage(u"NoSuch.png", 0, 0, ScaleByPercent, &percent); }),
        "TMainApplicationSkinLibrary unable to find transformed image NoSuch.png");
}

TEST_F(SkinLibraryTest, ImagesFromValues)
{
    int32_t p100 = 100, p150 = 150, p200 = 200, p400 = 400;
    TImage* created = Image(u"CreateImage:FFE7E7E7,4,4", p150);
    ASSERT_NE(created, nullptr);
    // Sizes in the text are for 100 percent: 4 x 150 / 100 = 6.
    EXPECT_EQ(created->Width(), 6);
    EXPECT_EQ(created->Height(), 6);
    EXPECT_EQ(created->GetPixel(3, 3), 0xFFE7E7E7u);
    TImage* plain = Image(u"FF112233", p100);
    // A bare colour is a valid image text and yields a small filled image.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Width(), 2);
    EXPECT_EQ(plain->Height(), 2);
    EXPECT_EQ(Image(u"createimage:ffe7e7e7,4,4", p150), created) << "one object for texts differing in case";

    // Parts after the first semicolon are drawn over the base in turn; a part with an unknown name
    // is skipped and the image is still made.
    TImage* rrect = Image(u"RRECT:30,20,3,FF525255;FILE:12,6,ButtonComboboxDropDown.png;NOSUCH:1", p100);
    ASSERT_NE(rrect, nullptr);
    EXPECT_EQ(rrect->Width(), 30);
    TImage* file = Image(u"ButtonComboboxDropDown.png", p100);
    ASSERT_NE(file, nullptr);
    // The file is drawn at (12, 6): its opaque pixels show unchanged there.
    TPoint opaque{-1, -1};
    // Finds the first fully opaque pixel, row by row. Both loops test opaque.X, so the search ends
    // at the first hit. A translucent pixel would not do, as it blends with the background.
    for (int32_t y = 0; y < file->Height() && opaque.X < 0; ++y)
        for (int32_t x = 0; x < file->Width() && opaque.X < 0; ++x)
            if (ColorAlpha(file->GetPixel(x, y)) == 255)
                opaque = TPoint{x, y};
    ASSERT_GE(opaque.X, 0);
    EXPECT_EQ(rrect->GetPixel(12 + opaque.X, 6 + opaque.Y), file->GetPixel(opaque.X, opaque.Y));
    // Row 2 lies above the drawn file, which starts at row 6, so the base colour shows.
    EXPECT_EQ(rrect->GetPixel(15, 2), 0xFF525255u);

    // An X400-only image: unchanged at 400 %, resized elsewhere.
    TImage* at400 = Image(u"ButtonComboboxDropDown.png", p400);
    ASSERT_NE(at400, nullptr);
    // The stored width of 64 belongs to 400 percent, so 100 percent gives 16 and 150 percent gives
    // 24.
    EXPECT_EQ(at400->Width(), 64);
    EXPECT_EQ(file->Width(), 16);
    EXPECT_EQ(Image(u"ButtonComboboxDropDown.png", p150)->Width(), 24);

    TImage* ping = Image(u"BestPing_cn.png", p200);
    ASSERT_NE(ping, nullptr);
    // The badge is 46 pixels wide at 100 %.
    EXPECT_EQ(ping->Width(), 92) << "the embedded X200 variant at its own size";
    // The name stays as requested, without any mark of the scale variant that was chosen.
    EXPECT_EQ(ping->Name, u"BestPing_cn.png");

    // An animated file is accepted only with iskNone; another kind yields null and a log line, not
    // an exception.
    TImage* anim = Image(u"Waiting24.webp", p100, iskNone);
    ASSERT_NE(anim, nullptr);
    EXPECT_NE(dynamic_cast<TMultiFrameRasterImage*>(anim), nullptr);
    {
        TLogCapture log;
        // At 100 % kind 0 shares the key of iskNone, so ask at 150 %.
        EXPECT_EQ(Image(u"Waiting24.webp", p150, 0), nullptr);
        EXPECT_TRUE(log.Contains("Multi frame raster image must have only iskNone scale"));
    }
    // The scale kind picks the result type for one and the same file: iskMetafile keeps the SVG,
    // kind 0 draws it to pixels.
    TImage* vector = Image(u"Waiting48.svg", p200, iskMetafile);
    ASSERT_NE(vector, nullptr);
    EXPECT_NE(dynamic_cast<TImageWithSvg*>(vector), nullptr);
    TImage* raster = Image(u"Waiting48.svg", p200, 0);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(dynamic_cast<TImageWithSvg*>(raster), nullptr);
    EXPECT_EQ(raster->Width(), 32);
}

TEST_F(SkinLibraryTest, GradientWithOneRowUsesTheFirstColour)
{
    int32_t percent = 100;
    // With a single row there is no distance between first and last row to divide by, so the start
    // colour is used.
    TImage* image = Image(u"RRECT:8,1,0,00000000;FULLRRECT:0,0,vgrad-FF102030-FF405060", percent);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPixel(4, 0), 0xFF102030u);
    // Row y takes y / 10 of the way, since 11 rows have 10 steps. Row 5 gives 255 x 0.5 = 127.5,
    // rounded to 128, or 0x80.
    TImage* tall = Image(u"RRECT:4,11,0,00000000;FULLRRECT:0,0,vgrad-FF000000-FF0000FF", percent);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(tall->GetPixel(2, 0), 0xFF000000u);
    EXPECT_EQ(tall->GetPixel(2, 10), 0xFF0000FFu);
    EXPECT_EQ(tall->GetPixel(2, 5), 0xFF000080u);
}

// Each band shape on a transparent 10 x 6 image with radius 0: which pixels
// it colours, left to right and right to left.
TEST_F(SkinLibraryTest, SubPartBands)
{
    struct TCase
    {
        const char16_t* Part;
        bool RightToLeft;
        // Right and bottom are exclusive, as in the comparison further down.
        TRect Coloured;
    };
    // The first number is a thickness for UPRRECT and LEFTRRECT, a starting coordinate for
    // BOTTOMRRECT and RIGHTRRECT, and an inset on each side for FULLRRECT. Right to left mirrors
    // columns in the width of 10: 0..3 becomes 7..10.
    const TCase cases[] = {
        {u"UPRRECT:2,0,FF0000FF", false, {0, 0, 10, 2}},  {u"BOTTOMRRECT:4,0,FF0000FF", false, {0, 4, 10, 6}},
        {u"LEFTRRECT:3,0,FF0000FF", false, {0, 0, 3, 6}}, {u"RIGHTRRECT:7,0,FF0000FF", false, {7, 0, 10, 6}},
        {u"FULLRRECT:1,0,FF0000FF", false, {1, 1, 9, 5}}, {u"LEFTRRECT:3,0,FF0000FF", true, {7, 0, 10, 6}},
        {u"RIGHTRRECT:7,0,FF0000FF", true, {0, 0, 3, 6}},
    };
    int32_t percent = 100;
    for (const TCase& c : cases) {
        RightToLeftLayout = c.RightToLeft;
        // The cache key does not hold the layout direction (fixed for a run),
        // so the right-to-left cases use a text of their own.
        const UnicodeString main = c.RightToLeft ? u"IMAGE:00000000,10,6,0;" : u"IMAGE:00000000,10,6;";
        TImage* image = Image(main + c.Part, percent);
        // Reset before the assertion below, which leaves the function on failure and would
        // otherwise carry the global into later tests.
        RightToLeftLayout = false;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->ClipRect(), image->Bounds()) << "the clip is reset after the parts";
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 10; ++x) {
                const bool inside = x >= c.Coloured.Left && x < c.Coloured.Right && y >= c.Coloured.Top &&
                                    y < c.Coloured.Bottom;
                EXPECT_EQ(image->GetPixel(x, y), inside ? 0xFF0000FFu : 0u)
                    << StrToUtf8(c.Part) << (c.RightToLeft ? " rtl" : "") << " at " << x << "," << y;
            }
    }
}

TEST_F(SkinLibraryTest, IconsAndFonts)
{
    TIconImage* icon = library_->GetIcon(u"Logo.png");
    ASSERT_EQ(icon->Images.size(), 1u);
    EXPECT_EQ(library_->GetIcon(u"LOGO.PNG"), icon);
    {
        TOwned<TImage> copy = icon->GetLargestImage();
        ASSERT_TRUE(copy);
        // The caller gets a copy of its own, so releasing it leaves the icon's images intact.
        EXPECT_NE(copy.get(), icon->Images[0]);
    }
    EXPECT_EQ(icon->Images.size(), 1u);
    EXPECT_EQ(library_->FindIcon(u"Logo.xyz"), nullptr);
    EXPECT_EQ(MessageOf([&] { library_->GetIcon(u"Logo.xyz"); }),
              "TMainApplicationSkinLibrary unable to find icon Logo.xyz");
    int32_t percent = 150;
    EXPECT_NE(library_->GetFont(u"PT Sans, 12", 0, ScaleByPercent, &percent), nullptr);
}

TEST(IconImage, LargestIsACopyOfTheFirstWidest)
{
    // Two images are 32 wide, and the earlier one, b, is chosen. The icon takes raw pointers, so
    // a, b and c remain the owners.
    TIconImage icon;
    TOwned<TImage> a = New<TImage>(16, 16, u"a", 0), b = New<TImage>(32, 32, u"b", 0),
                   c = New<TImage>(32, 8, u"c", 0);
    EXPECT_FALSE(icon.SetImages({}));
    EXPECT_EQ(icon.GetLargestImage(), nullptr);
    EXPECT_TRUE(icon.SetImages({a.get(), b.get(), c.get()}));
    TOwned<TImage> largest = icon.GetLargestImage();
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->Name, u"b");
    EXPECT_EQ(icon.Images.size(), 3u);
    // The owners are declared after icon and so are destroyed before it; clearing now leaves no
    // dangling pointers in it.
    icon.Clear();
}

// Custom skins arrive only through a resource override.
class CustomSkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        if (FontsLibrary == nullptr)
            CreateFontsLibrary();
    }
    void TearDown() override { FreeResourceOverrides(); }
    // The override must be in place before construction, because the constructor reads it. When
    // that raises, the assignment does not happen and library_ keeps its former object, so a test
    // can call this repeatedly.
    std::string Construct(const std::string& xml)
    {
        RegisterResourceOverrideForTests(u"SKIN.XML", xml);
        return MessageOf([&] { library_ = New<TMainApplicationSkinLibrary>(UnicodeString()); });
    }
    TOwned<TMainApplicationSkinLibrary> library_;
};

TEST_F(CustomSkinTest, MacrosAndFontAliases)
{
    // Macro values may use other macros, even ones listed later: B turns A into "x1y", which
    // becomes the alias name, and W doubles it to "x1yx1y". A brace that is not closed, as in
    // "a{b", stays as plain text.
    EXPECT_EQ(Construct(R"(<Skin><Macro A="x{B}y" B="1"/><FontAlias Name="{A}" Face="Face1"/>)"
                        R"(<Other V="a{b" W="{A}{A}"/></Skin>)"),
              "(nothing raised)");
    ASSERT_NE(library_->CustomSkin(), nullptr);
    TUnicodeStringDynArray faces;
    FontsLibrary->ExpandFaceAliases(u"x1y", faces);
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces[0], u"Face1");
    const TNOMNode* other = library_->CustomSkin()->FindChild(u"Other");
    EXPECT_EQ(other->FindAttr(u"V")->Value, u"a{b");
    EXPECT_EQ(other->FindAttr(u"W")->Value, u"x1yx1y");
}

TEST_F(CustomSkinTest, Failures)
{
    // The error names the macro and the whole attribute value. The next case has no macros at all
    // and gets a different wording.
    EXPECT_EQ(Construct(R"(<Skin><Macro A="1"/><X V="a{Z}b"/></Skin>)"),
              "Macro name not found, macro=Z; value=a{Z}b");
    EXPECT_EQ(Construct(R"(<Skin><X V="{Z}"/></Skin>)"),
              "Macro name not found (there is no macros section), macro=Z; value={Z}");
    // A self-reference alone ends (the scan resumes after the brace); two
    // of them grow without end.
    EXPECT_EQ(Construct(R"(<Skin><Macro A="{A}"/></Skin>)"), "(nothing raised)");
    // Just the start of the message is compared, as more text follows the values.
    EXPECT_EQ(Construct(R"(<Skin><Macro A="{A}{A}"/></Skin>)")
                  .rfind("Macro recursion too deep, macro=A; value={A}{A} / {A}", 0),
              0u);
    EXPECT_NE(Construct("<Skin><Unclosed").find("Unable to parse custom skin"), std::string::npos);
    // A value that grows by a long macro at every step stops at the length
    // limit, long before the replacement limit.
    const std::string grows = "<Skin><Macro A=\"" + std::string(2000, 'y') + "{A}\"/></Skin>";
    EXPECT_EQ(Construct(grows).rfind("Macro expansion too long, macro=A; value=yyy", 0), 0u);
}

TEST_F(CustomSkinTest, FontListThatDoesNotParseIsLogged)
{
    RegisterResourceOverrideForTests(u"fonts.xml", "<Fonts><Custom");
    // Capturing has to begin before construction, which is when the font list is read.
    TLogCapture log;
    library_ = New<TMainApplicationSkinLibrary>(UnicodeString());
    // One log line and no exception: a broken font list does not stop the library from being
    // built. The size is asserted first because Lines()[0] is read next.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("TMainApplicationSkinLibrary"), std::string::npos);
    EXPECT_NE(log.Lines()[0].find("Unable to parse: "), std::string::npos);
}

TEST_F(CustomSkinTest, FontListEntryWithoutResourceLogsNothing)
{
    // This list parses, but its entry names a font resource that does not exist; such an entry is
    // passed over silently.
    RegisterResourceOverrideForTests(u"fonts.xml",
                                     R"(<Fonts><Custom Face="Nope" Source="Missing.ttf"/></Fonts>)");
    TLogCapture log;
    library_ = New<TMainApplicationSkinLibrary>(UnicodeString());
    EXPECT_TRUE(log.Lines().empty());
}
