// Font texts, the fonts library (custom fonts, aliases, the cache, the
// typeface search) and the construction of fonts.
#include "tests/ui/gfx/FontTestSupport.h"

#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs font specs through parsing and printing, then fonts through the library that builds, caches
// and frees them. A spec text becomes a TRasterFontParams, its canonical form leads to a cached
// TDrawingFont, and FindTypeface picks the face from the custom fonts or the system. The library
// tests share the fixture's library_, so within one test the order counts: a custom font, alias,
// hook or size percentage acts on fonts built after it. One test swaps an entry of the global
// CanvoraEntries table, and the last works on the global FontsLibrary pointer instead of the
// fixture.
struct TSpecCase
{
    const char16_t* Text;
    const char16_t* Family;
    uint16_t Size;
    bool Bold, Italic, Underline, FlagW, AltEdging;
    // Zero stands for no percentage given, and such a value is left out when printing.
    int32_t Percent;
    // Flags print in a fixed order whatever the order read: b comes before i or u, and u before w
    // before a. Parsing "Roboto_12ib_120" and printing it therefore gives "Roboto_12bi_120".
    const char16_t* Printed;
};

// clang-format off
const TSpecCase kSpecCases[] = {
    {u"Arial_14",          u"Arial",   14, false, false, false, false, false, 0,   u"Arial_14"},
    {u"Roboto_12ib_120",   u"Roboto",  12, true,  true,  false, false, false, 120, u"Roboto_12bi_120"},
    {u"PT Sans_16bu",      u"PT Sans", 16, true,  false, true,  false, false, 0,   u"PT Sans_16bu"},
    {u"X_a9wzu",           u"X",       9,  false, false, true,  true,  true,  0,   u"X_9uwa"},
    {u"Arial",             u"Arial",   0,  false, false, false, false, false, 0,   u"Arial_0"},
    {u"Arial_bxg",         u"Arial",   0,  true,  false, false, false, false, 0,   u"Arial_0b"},
    {u"Arial_12_",         u"Arial",   12, false, false, false, false, false, 0,   u"Arial_12"},
    {u"Arial_12_x",        u"Arial",   12, false, false, false, false, false, 0,   u"Arial_12"},
};
// clang-format on

TEST(FontSpec, ParsesAndPrintsInCanonicalOrder)
{
    for (const TSpecCase& c : kSpecCases) {
        SCOPED_TRACE(StrToUtf8(c.Text));
        TLogCapture log;
        // Digits and flag letters may mix freely in the second part: X_a9wzu gives size 9 with the
        // u, w and a flags, and the unknown z is skipped. Without digits, as in Arial_bxg, the
        // size is 0.
        const TRasterFontParams p = ParseFontSpec(c.Text);
        EXPECT_EQ(p.Family, c.Family);
        EXPECT_EQ(p.Size, c.Size);
        EXPECT_EQ(p.Bold, c.Bold);
        EXPECT_EQ(p.Italic, c.Italic);
        EXPECT_EQ(p.Underline, c.Underline);
        EXPECT_EQ(p.FlagW, c.FlagW);
        EXPECT_EQ(p.AltEdging, c.AltEdging);
        EXPECT_EQ(p.LineHeightPercent, c.Percent);
        EXPECT_EQ(FontSpecToString(p), c.Printed);
        // "_x" is not a number: 0, which is also the old form.
        EXPECT_EQ(log.Lines().size(), std::u16string_view(c.Text).ends_with(u"_x") ? 1u : 0u);
    }
}

TEST(FontSpec, AnOldLineHeightIsLoggedAndIgnored)
{
    TLogCapture log;
    const TRasterFontParams p = ParseFontSpec(u"Roboto_12_40");
    EXPECT_EQ(p.LineHeightPercent, 0);
    EXPECT_EQ(p.Size, 12);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "[the value ignored] obsolete font line height format used in Roboto_12_40");
    // 50 is taken as a percentage, while the 40 above was dropped as the old form; only the line
    // height is lost then, not the size.
    EXPECT_EQ(ParseFontSpec(u"Roboto_12_50").LineHeightPercent, 50);
}

TEST(FontSpec, StylesMapToFourIndices)
{
    // Bold counts 1 and italic 2, so both give 3. Underline does not count, since it is drawn as a
    // line and needs no face of its own.
    EXPECT_EQ(StyleToIndex(TFontStyle{}), 0);
    EXPECT_EQ(StyleToIndex(TFontStyle{1, 0, 1}), 1);
    EXPECT_EQ(StyleToIndex(TFontStyle{0, 1, 0}), 2);
    TFontStyle style{1, 1, 1};
    EXPECT_EQ(StyleToIndex(style), 3);
    ClearFontStyle(style);
    EXPECT_EQ(StyleToIndex(style), 0);
    EXPECT_EQ(style.Underline, 0);
}

using FontsLibrary_ = TFontsFixture;

TEST_F(FontsLibrary_, FontsAreBuiltOnceAndCachedUnderTheCanonicalLowerCasedSpec)
{
    TDrawingFont* font = Font(u"DejaVu Sans_12ib");
    ASSERT_TRUE(font->Usable());
    // FindCachedFont takes its argument as the finished key and does not reorder flags, so only
    // the "bi" spelling hits. Font() canonicalises first and reaches the same entry from either
    // spelling.
    EXPECT_EQ(library_->FindCachedFont(u"dejavu sans_12bi"), font);
    EXPECT_EQ(library_->FindCachedFont(u"dejavu sans_12ib"), nullptr);
    // A non-canonical text reaches the font cached under its canonical font text
    // instead of building another that nobody would free.
    EXPECT_EQ(Font(u"DejaVu Sans_12ib"), font);
    EXPECT_EQ(Font(u"DEJAVU SANS_12bi"), font);
    EXPECT_EQ(library_->Fonts()->Count(), 1);
    TRasterFontParams params = ParseFontSpec(u"DejaVu Sans_12bi");
    EXPECT_EQ(library_->GetFont(params), font);
    // Building again under a key the cache has answers the cached font (the
    // new one is freed, not lost).
    EXPECT_EQ(library_->CreateFont(params), font);
    EXPECT_EQ(library_->Fonts()->Count(), 1);

    // Unlike the cache key, Key() keeps the case of the family name. The two NULs are appended one
    // at a time because a string built from a plain literal would end at the first.
    EXPECT_EQ(font->Key(), UnicodeString(u"DejaVu Sans_12bi") + u'\0' + u'\0');
    EXPECT_EQ(GetTypefaceFamilyName(font->Typeface()), "DejaVu Sans");
    // No bold italic was registered: a system face, the font's own.
    EXPECT_TRUE(font->OwnsTypeface());
    EXPECT_FALSE(Font(u"DejaVu Sans_12b")->OwnsTypeface()); // one of the custom fonts
    const CanvoraFontMetrics& m = font->Metrics();
    // Metrics are relative to the baseline with negative values above it, so subtracting Top or
    // Ascent adds the part above. With Top -15 and Descent 4, the line height is 19.
    EXPECT_EQ(font->LineHeight(), std::lround(m.Descent - m.Top));
    EXPECT_EQ(font->TextHeight(), std::lround(m.Descent - m.Ascent));
    EXPECT_EQ(font->TopToBaseline(), std::lround(-m.Top));
    // Edging is 2 by default; the "a" flag selects 1.
    EXPECT_EQ(CanvoraEntries.CanvoraFontGetEdging(font->Font()), 2);
    EXPECT_EQ(CanvoraEntries.CanvoraFontGetEdging(Font(u"DejaVu Sans_12a")->Font()), 1);

    // The line height percentage scales the line height only.
    TDrawingFont* tall = Font(u"DejaVu Sans_12bi_150");
    // Integer arithmetic, multiplying before dividing: a line height of 19 gives 2850 / 100 = 28.
    EXPECT_EQ(tall->LineHeight(), font->LineHeight() * 150 / 100);
    EXPECT_EQ(tall->TextHeight(), font->TextHeight());
}

TEST_F(FontsLibrary_, ASecondCustomFontOfOneFamilyAndStyleIsRefused)
{
    TDrawingFont* before = Font(u"DejaVu Sans_14");
    const std::string& bold = FontFileBytes(kDejaVuSansBoldPath);
    TLogCapture log;
    // The bytes are those of another face, so the refusal goes by family and style and not by
    // content.
    EXPECT_FALSE(library_->AddCustomFont(u"DejaVu Sans", TFontStyle{}, bold.data(), bold.size()));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "SFonts: Dupe family name for custom font DejaVu Sans");
    // The first typeface stays in use.
    bool created = true;
    // Starting from true shows that the search itself writes false. It answers the very typeface
    // the earlier font uses, which would dangle had the refused call replaced it.
    EXPECT_EQ(library_->FindTypeface(TFontStyle{}, u"DejaVu Sans", true, created), before->Typeface());
    EXPECT_FALSE(created);

    const char junk[] = "no font here";
    EXPECT_FALSE(library_->AddCustomFont(u"Junk", TFontStyle{}, junk, sizeof junk));
    // Other styles of the family are separate entries.
    EXPECT_TRUE(library_->AddCustomFont(u"DejaVu Sans", TFontStyle{0, 1, 0}, bold.data(), bold.size()));
}

TEST_F(FontsLibrary_, SizePercentScalesFontsMadeAfterwards)
{
    library_->SetSizePercent(125);
    TDrawingFont* font = Font(u"DejaVu Sans_12");
    // 12 * 125 / 100 = 15. The scaled size goes into the parameters and the key, while the cache
    // entry keeps the size asked for.
    EXPECT_EQ(font->Params().Size, 15);
    EXPECT_EQ(font->Key(), UnicodeString(u"DejaVu Sans_15") + u'\0' + u'\0');
    // Cached under the font text asked for.
    EXPECT_EQ(library_->FindCachedFont(u"dejavu sans_12"), font);
    library_->SetSizePercent(100);
    // A size not asked for before, so the font is really built at the new percentage instead of
    // coming from the cache.
    EXPECT_EQ(Font(u"DejaVu Sans_13")->Params().Size, 13);
}

TEST_F(FontsLibrary_, TheHookChangesTheFontButNotItsCacheKey)
{
    // The hook edits the parameters in place before the font is built. The cache entry stays under
    // the requested text, so a later request for it still finds this font.
    library_->BeforeCreateFont = [](TRasterFontParams& params) {
        params.Family = u"DejaVu Sans";
        params.Size = 30;
    };
    TDrawingFont* font = Font(u"Anything_10");
    EXPECT_EQ(font->Params().Size, 30);
    EXPECT_EQ(GetTypefaceFamilyName(font->Typeface()), "DejaVu Sans");
    EXPECT_EQ(library_->FindCachedFont(u"anything_10"), font);

    // The nearest line boundary under an offset.
    const int32_t h = font->LineHeight();
    int32_t q, r;
    // Below 7 the second case would no longer hold: with h = 6, 3 + h / 2 is a whole line and the
    // quotient would be 2.
    ASSERT_GT(h, 6);
    font->RoundDiv(2 * h - h / 2, q, r);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(r, 0);
    font->RoundDiv(h + 3, q, r);
    EXPECT_EQ(q, 1);
    EXPECT_EQ(r, 3 + h / 2);
    EXPECT_GE(font->GetEllipsisWidth(), 1);
}

TEST_F(FontsLibrary_, AliasesAreTriedLastAddedFirstThenTheGeneralFallbacks)
{
    library_->AddFaceAlias(u"Brand", u"No Such Face Qx");
    library_->AddFaceAlias(u"Brand", u"DejaVu Sans");
    library_->AddFaceAlias(u"", u"General Face Qx");
    TUnicodeStringDynArray faces;
    // The expansion holds only the faces added for this name, newest first. The general face is
    // not among them; it joins at the end of the font's own FaceList.
    library_->ExpandFaceAliases(u"Brand", faces);
    EXPECT_EQ(faces, (TUnicodeStringDynArray{u"DejaVu Sans", u"No Such Face Qx"}));

    TDrawingFont* font = Font(u"Brand_11");
    EXPECT_EQ(font->FaceList(),
              (TUnicodeStringDynArray{u"DejaVu Sans", u"No Such Face Qx", u"General Face Qx"}));
    EXPECT_EQ(GetTypefaceFamilyName(font->Typeface()), "DejaVu Sans");
    EXPECT_FALSE(font->OwnsTypeface());
}

TEST_F(FontsLibrary_, AStrictSearchRefusesASubstituteThatTheLaxOneAccepts)
{
    bool created = true;
    // The third argument asks for a strict match: a substitute whose real family differs is
    // refused, and created stays false because the caller receives nothing to free.
    EXPECT_EQ(library_->FindTypeface(TFontStyle{}, u"No Such Family Qx", true, created), nullptr);
    EXPECT_FALSE(created);
    CanvoraTypeface* lax = library_->FindTypeface(TFontStyle{}, u"No Such Family Qx", false, created);
    ASSERT_NE(lax, nullptr);
    EXPECT_TRUE(created);
    // created was true, so the typeface belongs to the caller. One found among the custom fonts
    // reports false and must not be destroyed here.
    CanvoraEntries.CanvoraTypefaceDestroy(lax);
    // A system family matches strictly whatever the case of the name.
    CanvoraTypeface* system = library_->FindTypeface(TFontStyle{1, 0, 0}, u"dejavu sans MONO", true, created);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(created);
    CanvoraEntries.CanvoraTypefaceDestroy(system);

    // A font of an unknown family ends with the substitute and owns it.
    TDrawingFont* font = Font(u"No Such Family Qx_10");
    EXPECT_TRUE(font->Usable());
    EXPECT_TRUE(font->OwnsTypeface());
}

// The typeface entry answering nil whatever it is asked: no face at all.
class NoSystemTypefaces
{
public:
    // The old entry is saved before the table is overwritten. The lambda captures nothing, which
    // lets it convert to the plain function pointer the table holds.
    NoSystemTypefaces() : saved_(CanvoraEntries.CanvoraTypefaceCreate)
    {
        CanvoraEntries.CanvoraTypefaceCreate = [](const char*, const CanvoraFontStyle*) -> CanvoraTypeface* {
            return nullptr;
        };
    }
    // Restoring in the destructor also covers a test left early by a failed ASSERT; otherwise
    // later tests would find no system faces.
    ~NoSystemTypefaces() { CanvoraEntries.CanvoraTypefaceCreate = saved_; }

private:
    CanvoraTypefaceCreateProc saved_;
};

TEST_F(FontsLibrary_, AFamilyWithoutAnyTypefaceGivesOneUnusableCachedFont)
{
    NoSystemTypefaces none;
    TLogCapture log;
    TDrawingFont* font = Font(u"Nowhere_10");
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->Usable());
    // The unusable font is cached like any other, so the second request neither searches again nor
    // logs a second line.
    EXPECT_EQ(Font(u"Nowhere_10"), font);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "SFonts: Unable to obtain typeface for Nowhere_10");

    int32_t fitEnd = -1;
    // Without a typeface the width is a fixed 1000, even above the limit of 50, and fitEnd is set
    // to 0. Callers get a font object that measures and draws harmlessly instead of a null
    // pointer.
    EXPECT_EQ(font->MeasureWidth(u"abc", 50, fitEnd), 1000);
    EXPECT_EQ(fitEnd, 0);
    EXPECT_EQ(font->GetTextBlob(u"abc"), nullptr);
    TOwned<TImage> image = New<TImage>(20, 20, u"", 0);
    font->DrawText(image.get(), TRect{0, 0, 20, 20}, kColorRed, u"abc", 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(image->GetPixel(x, y), 0u);
}

TEST(FontsLibraryGlobal, IsCreatedOnceAndFreed)
{
    ASSERT_TRUE(EnsureImageLibrary());
    CreateFontsLibrary();
    TFontsLibrary* library = FontsLibrary;
    ASSERT_NE(library, nullptr);
    // The second call keeps the existing library, so pointers already taken from it stay valid.
    CreateFontsLibrary();
    EXPECT_EQ(FontsLibrary, library);
    FreeFontsLibrary();
    EXPECT_EQ(FontsLibrary, nullptr);
    // Freeing resets the pointer to null, and freeing again is allowed.
    FreeFontsLibrary();
}

} // namespace
