/*
 * These tests cover the text forms of skin values: colours, split lists, round rectangles, created
 * images, sub-resources, files and transformer parameters. The parsers share a convention: text of
 * another kind is answered with false, while text with the right prefix but bad parameters raises
 * an exception that quotes the value. Outputs are mostly preset to odd numbers, so that a result
 * left unwritten can be told from a written one. The descriptor tables for transformers and image
 * postfixes are checked at the end, and the first test covers skin objects themselves.
 */
#include "ui/framework/skins/SkinValues.h"
#include "ui/framework/skins/SkinBase.h"
#include "ui/framework/skins/SkinTransformers.h"

#include "base/core/Exceptions.h"
#include "base/text/FormatSettings.h"
#include "base/text/Utf.h"

#include "tests/base/RaisedMessage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <set>
#include <string>
#include <vector>

using qs_test::RaisedMessage;

namespace {

// Converts to UTF-8 so that lists can be compared with plain literals and printed when a check
// fails.
std::vector<std::string> Utf8List(const TUnicodeStringDynArray& items)
{
    std::vector<std::string> out;
    for (const UnicodeString& s : items)
        out.push_back(StrToUtf8(s));
    return out;
}

TUnicodeStringDynArray Params(const std::vector<std::string>& items)
{
    TUnicodeStringDynArray out;
    for (const std::string& s : items)
        out.push_back(U(s));
    return out;
}

// The value set in the constructor lets the test see that creating a skin through its class object
// really ran this constructor.
class TButtonLikeSkin : public TSkin
{
    QS_CLASS(TButtonLikeSkin, TSkin)

    explicit TButtonLikeSkin(bool shared) : TSkin(shared) { Caption.Value = 12; }
    TSkinSize Caption;
};

} // namespace

// One class object makes both kinds of skin, and the flag passed to Create decides which. The
// applied mark belongs to the single object: setting it on the shared skin leaves the private one
// unmarked.
TEST(SkinBaseTest, SkinClassesMakeSharedOrPrivateSkinsAndRecordsStartUncached)
{
    TSkinClass kind = TSkinClass::Of<TButtonLikeSkin>();
    TOwned<TSkin> shared = kind.Create(true);
    TOwned<TSkin> own = kind.Create(false);
    ASSERT_TRUE(shared->Is<TButtonLikeSkin>());
    EXPECT_EQ(static_cast<TButtonLikeSkin*>(shared.get())->Caption.Value, 12);
    EXPECT_TRUE(shared->Shared());
    EXPECT_FALSE(own->Shared());
    EXPECT_FALSE(shared->Applied());
    shared->MarkApplied();
    EXPECT_TRUE(shared->Applied());
    EXPECT_FALSE(own->Applied());

    // No real DPI is -1, so a new record cannot be mistaken for one that already holds a result
    // for the current DPI.
    EXPECT_EQ(TSkinImage{}.CachedDpi, -1);
    EXPECT_EQ(TSkinFont{}.CachedDpi, -1);
    EXPECT_EQ(TSkinRect{}.CachedDpi, -1);
    EXPECT_EQ(TSkinSize{}.CachedDpi, -1);
}

TEST(SkinValuesTest, Colours)
{
    // The text always has eight upper-case digits, so leading zeros are kept and the result can be
    // parsed again.
    EXPECT_EQ(StrToUtf8(ColorToHex(0xFFFF0000)), "FFFF0000");
    EXPECT_EQ(StrToUtf8(ColorToHex(0x01020A0B)), "01020A0B");

    struct TCase
    {
        const char* Text;
        bool Ok;
        uint32_t Color;
    };
    // Exactly eight upper-case digits are accepted, or none at all: the empty text is a valid
    // colour with the value 0. The gradient forms below depend on that when their second colour is
    // left out.
    const TCase hex[] = {
        {"", true, 0},           {"FF00FF00", true, 0xFF00FF00}, {"0A1B2C3D", true, 0x0A1B2C3D},
        {"FF00000", false, 0},   // 7 characters
        {"FF0000000", false, 0}, // 9 characters
        {"ff000000", false, 0},  // lower case is not hexadecimal here
        {"FF00G000", false, 0},
    };
    for (const TCase& c : hex) {
        // The preset differs from 0, so the row with the empty text proves that the colour was
        // written. After a refusal its value is not checked.
        uint32_t color = 0x12345678;
        EXPECT_EQ(TryParseHexColor(U(c.Text), color), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(color, c.Color) << c.Text;
        }
    }

    // The same record goes through all the calls, so each result also shows what the parser leaves
    // from the one before. A plain colour writes Color1 and the kind but keeps Color2; a gradient
    // writes all three, and an omitted end colour becomes 0. The prefix may be in either case, the
    // digits may not.
    TSkinColor color{0x11111111, 0x22222222, 2};
    ASSERT_TRUE(TryParseSkinColor(u"FF000000", color));
    EXPECT_EQ(color, (TSkinColor{0xFF000000, 0x22222222, kSkinColorPlain})); // Color2 kept
    ASSERT_TRUE(TryParseSkinColor(u"vgrad-FFFFFFFF-FF000000", color));
    EXPECT_EQ(color, (TSkinColor{0xFFFFFFFF, 0xFF000000, kSkinColorVerticalGradient}));
    ASSERT_TRUE(TryParseSkinColor(u"HGRAD-FF000000-", color));
    EXPECT_EQ(color, (TSkinColor{0xFF000000, 0, kSkinColorHorizontalGradient}));
    ASSERT_TRUE(TryParseSkinColor(u"vgrad-FF000000-", color));
    EXPECT_EQ(color, (TSkinColor{0xFF000000, 0, kSkinColorVerticalGradient})); // ends transparent
    // One bad half refuses the whole gradient.
    EXPECT_FALSE(TryParseSkinColor(u"vgrad-FF000000-ff000000", color));
    EXPECT_FALSE(TryParseSkinColor(u"red", color));

    // The first character is the high half: A and 7 give 10 * 16 + 7 = 167, which is 0xA7.
    uint8_t byte = 0;
    EXPECT_TRUE(ParseHexByte(u'A', u'7', byte));
    EXPECT_EQ(byte, 0xA7);
    EXPECT_FALSE(ParseHexByte(u'a', u'7', byte));
}

TEST(SkinValuesTest, SplittingValuesAndParameters)
{
    UnicodeString first;
    // The old entry must be gone after the call, since the list is replaced and not appended to.
    TUnicodeStringDynArray rest{u"stale"};
    SplitSkinValue(u"A;B;C", first, rest);
    EXPECT_EQ(StrToUtf8(first), "A");
    EXPECT_EQ(Utf8List(rest), (std::vector<std::string>{"B", "C"}));
    SplitSkinValue(u"A", first, rest);
    EXPECT_EQ(StrToUtf8(first), "A");
    EXPECT_TRUE(rest.empty());

    // The prefix is matched without regard to case, but the parameters keep theirs. On another
    // prefix the answer is false and the list is emptied, so parameters of an earlier value cannot
    // be taken for this one's.
    TUnicodeStringDynArray params;
    EXPECT_TRUE(SplitSkinParams(u"file:1,2,LOGO.PNG", u"FILE:", params));
    EXPECT_EQ(Utf8List(params), (std::vector<std::string>{"1", "2", "LOGO.PNG"}));
    EXPECT_FALSE(SplitSkinParams(u"RRECT:1,2", u"FILE:", params));
    EXPECT_TRUE(params.empty());
}

// Width, height, radius and fill colour are required; edge colour and edge width may follow. The
// number of parameters is checked before their contents, and the first bad one is named in the
// message together with its text, which may be empty as in "invalid r, ".
TEST(SkinValuesTest, RoundRects)
{
    const std::string atLeast4 = "round rect must have at least 4 params "
                                 "(width,heigth,r,fillcolor[,edgecolor[,edgewidth]])";
    struct TCase
    {
        const char* Value;
        const char* Reason; // nullptr: accepted
    };
    const TCase errors[] = {
        {"rrect:10,10,2,FF00FF00", nullptr},
        {"RRECT:10,10,2,ff00ff00", "invalid fillcolor, ff00ff00"},
        {"RRECT:10,10,2", atLeast4.c_str()},
        {"RRECT:", atLeast4.c_str()},
        {"RRECT:x,10,2,FF000000", "invalid width, x"},
        {"RRECT:10,1.5,2,FF000000", "invalid height, 1.5"},
        {"RRECT:10,10,,FF000000", "invalid r, "},
        {"RRECT:10,10,2,FF000000,FF00FF0", "invalid edgecolor, FF00FF0"},
        {"RRECT:10,10,2,FF000000,FF00FF00,thick", "invalid edgewidth, thick"},
    };
    for (const TCase& c : errors) {
        TPoint size;
        int32_t radius = 0, edgeWidth = 0;
        TSkinColor fill, edge;
        // RaisedMessage answers an empty text when nothing was raised, so the check inside the
        // lambda matters only for accepted values.
        std::string message = RaisedMessage(
            [&] { EXPECT_TRUE(TryParseRoundRect(U(c.Value), size, radius, edgeWidth, fill, edge)); });
        if (c.Reason)
            EXPECT_EQ(message, std::string("TryParseRoundRect failed, ") + c.Value + ": " + c.Reason);
        else
            EXPECT_EQ(message, "") << c.Value;
    }

    // Edge and width start with values that must not survive: when the text omits them, the parser
    // resets both to zero instead of keeping what the caller had.
    TPoint size;
    int32_t radius = 0, edgeWidth = -1;
    TSkinColor fill, edge{1, 2, 1};
    ASSERT_TRUE(TryParseRoundRect(u"rrect:10,12,2,FF00FF00", size, radius, edgeWidth, fill, edge));
    EXPECT_EQ(size, (TPoint{10, 12}));
    EXPECT_EQ(radius, 2);
    EXPECT_EQ(fill, (TSkinColor{0xFF00FF00, 0, 0}));
    EXPECT_EQ(edge, TSkinColor{});
    EXPECT_EQ(edgeWidth, 0);

    // A gradient can stand wherever a colour is expected, because its parts are joined by dashes
    // and not commas. Parameters after the edge width are ignored.
    ASSERT_TRUE(TryParseRoundRect(u"RRECT:1,2,3,vgrad-FF000000-FFFFFFFF,80FFFFFF,2,ignored", size, radius,
                                  edgeWidth, fill, edge));
    EXPECT_EQ(fill, (TSkinColor{0xFF000000, 0xFFFFFFFF, 1}));
    EXPECT_EQ(edge, (TSkinColor{0x80FFFFFF, 0, 0}));
    EXPECT_EQ(edgeWidth, 2);

    // Another prefix is no error and only gives false.
    EXPECT_FALSE(TryParseRoundRect(u"RECT:1,2,3,FF000000", size, radius, edgeWidth, fill, edge));
}

// Two forms are accepted: a bare colour, which makes a 2 by 2 image, and a prefixed list with 1 by
// 1 as its default size. Width and height count only as a pair, so "IMAGE:FF000000,5" stays 1 by
// 1. A fourth parameter is the radius, and later ones are ignored.
TEST(SkinValuesTest, CreatedImages)
{
    struct TCase
    {
        const char* Value;
        bool Ok;
        TSkinColor Fill;
        TPoint Size;
        int32_t Radius;
    };
    const TCase cases[] = {
        {"IMAGE:FF000000,5", true, {0xFF000000, 0, 0}, {1, 1}, 0}, // a lone width is ignored
        {"FF000000", true, {0xFF000000, 0, 0}, {2, 2}, 0},
        {"createimage:hgrad-FF000000-FFFFFFFF,4,3,2,9", true, {0xFF000000, 0xFFFFFFFF, 2}, {4, 3}, 2},
        {"Image:80FF0000,7,8", true, {0x80FF0000, 0, 0}, {7, 8}, 0},
        {"IMAGE:", true, {0, 0, 0}, {1, 1}, 0},
        {"LOGO.PNG", false, {}, {}, 0},
    };
    for (const TCase& c : cases) {
        // None of the accepted rows expects a 9, so each output has to be written by the parser,
        // defaults included.
        TSkinColor fill{9, 9, 9};
        TPoint size{9, 9};
        int32_t radius = 9;
        EXPECT_EQ(TryParseCreateImage(U(c.Value), fill, size, radius), c.Ok) << c.Value;
        if (!c.Ok)
            continue;
        EXPECT_EQ(fill, c.Fill) << c.Value;
        EXPECT_EQ(size, c.Size) << c.Value;
        EXPECT_EQ(radius, c.Radius) << c.Value;
    }

    // Once the prefix is recognised, a bad parameter raises instead of giving false. This message
    // quotes the whole value but gives no reason.
    for (const char* bad : {"IMAGE:FF000000,4,x", "CREATEIMAGE:ff000000", "IMAGE:FF000000,4,4,r"}) {
        TSkinColor fill;
        TPoint size;
        int32_t radius = 0;
        EXPECT_EQ(RaisedMessage([&] { TryParseCreateImage(U(bad), fill, size, radius); }),
                  std::string("TryParseCreateImage failed, ") + bad);
    }
}

TEST(SkinValuesTest, SubResourceAndFileParameters)
{
    // The value is used only for the message; the parameters arrive already split, so the two need
    // not match.
    const std::string value = "SUB:...";
    struct TCase
    {
        std::vector<std::string> Params;
        const char* Reason;
    };
    const TCase cases[] = {
        {{"5", "2"}, "must have at least 3 params (bottom-coord,r,fillcolor[,edgecolor[,edgewidth]])"},
        {{"x", "2", "FF000000"}, "invalid bottom-coord, x"},
        {{"5", "y", "FF000000"}, "invalid r, y"},
        {{"5", "2", "red"}, "invalid fillcolor, red"},
        {{"5", "2", "FF000000", "blue"}, "invalid edgecolor, blue"},
        {{"5", "2", "FF000000", "FF0000FF", "w"}, "invalid edgewidth, w"},
    };
    for (const TCase& c : cases) {
        int32_t first = 0, radius = 0, edgeWidth = 0;
        TSkinColor fill, edge;
        // The name of the first coordinate comes from the caller and appears both in the list of
        // required parameters and in the error about that coordinate, so one parser serves bottom
        // and left coordinates alike.
        EXPECT_EQ(RaisedMessage([&] {
                      ParseSubResourceParams(U(value), u"bottom-coord", Params(c.Params), first, radius, fill,
                                             edge, edgeWidth);
                  }),
                  "ParseSubResourceParams failed, " + value + ": " + c.Reason);
    }

    int32_t first = 0, radius = 0, edgeWidth = 0;
    TSkinColor fill, edge;
    // A negative coordinate is valid and is passed on with its sign.
    ParseSubResourceParams(U(value), u"left-coord", Params({"-5", "2", "FF000000", "FF0000FF", "3"}), first,
                           radius, fill, edge, edgeWidth);
    EXPECT_EQ(first, -5);
    EXPECT_EQ(radius, 2);
    EXPECT_EQ(fill.Color1, 0xFF000000);
    EXPECT_EQ(edge.Color1, 0xFF0000FF);
    EXPECT_EQ(edgeWidth, 3);

    const std::string file = "FILE:...";
    const std::pair<std::vector<std::string>, const char*> fileErrors[] = {
        {{"1", "2"}, "FILE must have at least 3 params (originX,originY,resourcename"},
        {{"a", "2", "LOGO.PNG"}, "invalid originX, a"},
        {{"1", "b", "LOGO.PNG"}, "invalid originY, b"},
    };
    for (const auto& [params, reason] : fileErrors) {
        TPoint origin;
        UnicodeString name;
        EXPECT_EQ(RaisedMessage([&] { ParseImageFile(U(file), Params(params), origin, name); }),
                  "ParseImageFile failed, " + file + ": " + reason);
    }
    TPoint origin;
    UnicodeString name;
    // The origin may be negative, the resource name keeps its case and its path, and further
    // parameters are ignored.
    EXPECT_TRUE(ParseImageFile(U(file), Params({"-1", "2", "img/Logo.png", "extra"}), origin, name));
    EXPECT_EQ(origin, (TPoint{-1, 2}));
    EXPECT_EQ(StrToUtf8(name), "img/Logo.png");
}

// A kind writes only its own fields, so for "90,-3" the preset 9.5 stays. The whole text has to
// match the kind: too few, too many or empty parts are refused, and a refusal leaves all three
// fields as they were, even when the first number was good, as in "1,". A kind outside the known
// ones accepts the empty text like tpkNone.
TEST(SkinTransformersTest, ParametersOfEveryKind)
{
    struct TCase
    {
        TTransformerParamsKind Kind;
        const char* Text;
        bool Ok;
        TTransformerParams Result; // the preset {7, 8, 9.5} when not Ok
    };
    const TCase cases[] = {
        {tpkNone, "", true, {7, 8, 9.5}},
        {tpkNone, "1", false, {7, 8, 9.5}},
        {static_cast<TTransformerParamsKind>(99), "", true, {7, 8, 9.5}},
        {tpk1Integer, "-40", true, {-40, 8, 9.5}},
        {tpk1Integer, "4x", false, {7, 8, 9.5}},
        {tpk2Integer, "90,-3", true, {90, -3, 9.5}},
        {tpk2Integer, "1", false, {7, 8, 9.5}},
        {tpk2Integer, "1,2,3", false, {7, 8, 9.5}},
        {tpk2Integer, "1,", false, {7, 8, 9.5}},
        {tpk1Double, "0.25", true, {7, 8, 0.25}},
        {tpk1Double, "0,25", false, {7, 8, 9.5}},
    };
    for (const TCase& c : cases) {
        TTransformerParams params{7, 8, 9.5};
        EXPECT_EQ(ParseTransformerParams(params, c.Kind, U(c.Text)), c.Ok) << c.Kind << " " << c.Text;
        EXPECT_EQ(params.IntParam1, c.Result.IntParam1) << c.Text;
        EXPECT_EQ(params.IntParam2, c.Result.IntParam2) << c.Text;
        EXPECT_EQ(params.DoubleParam, c.Result.DoubleParam) << c.Text;
    }
    TTransformerParams params{7, 8, 9.5};
    // Parsing leaves the fields it does not use, so clearing them is a separate step.
    InitTransformerParams(params);
    EXPECT_EQ(params.IntParam1 + params.IntParam2 + params.DoubleParam, 0);
}

TEST(SkinTransformersTest, DoublesReadAPointWhateverTheLocaleAndDefaultSettings)
{
    // The name is copied into a string because the pointer from setlocale may be overwritten by
    // the next call.
    std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    TFormatSettings savedSettings = GetDefaultFormatSettings();
    // The test needs this locale on the machine. If it is missing, the assertion leaves the test
    // before anything has been changed.
    ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr);
    TFormatSettings comma = savedSettings;
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u' ';
    SetDefaultFormatSettings(comma);

    // Both process-wide settings now use a decimal comma, yet "1.5" must be read and "1,5"
    // refused, because the comma separates parameters in skin texts. The results are kept in
    // variables so that the settings can be restored before anything is checked.
    TTransformerParams params;
    bool point = ParseTransformerParams(params, tpk1Double, u"1.5");
    double value = params.DoubleParam;
    bool decimalComma = ParseTransformerParams(params, tpk1Double, u"1,5");

    std::setlocale(LC_ALL, savedLocale.c_str());
    SetDefaultFormatSettings(savedSettings);
    EXPECT_TRUE(point);
    EXPECT_EQ(value, 1.5);
    EXPECT_FALSE(decimalComma);
}

// The names of both tables go into one set, so its size equals the sum of the two counts only if
// no name occurs twice, within a table or across them.
TEST(SkinTransformersTest, TablesNameEachTransformerOnceWithItsParameterKind)
{
    std::set<std::u16string_view> names;
    for (int i = 0; i < kImageTransformerCount; ++i) {
        const TTransformerDescription& d = ImageTransformerDescriptions[i];
        EXPECT_TRUE(d.Name.ends_with(u"TRANSFORMER")) << i;
        // Every colour name also ends in TRANSFORMER, so the check above alone would not notice
        // one in the image table.
        EXPECT_FALSE(d.Name.ends_with(u"COLORTRANSFORMER")) << i;
        names.insert(d.Name);
        TTransformerParamsKind expected = i == itNormalToOpacity ? tpk1Integer
                                          : i == itMultiplyAlpha ? tpk1Double
                                          : i == itSVGCWRotate   ? tpk2Integer
                                                                 : tpkNone;
        EXPECT_EQ(d.ParamsKind, expected) << i;
    }
    for (int i = 0; i < kColorTransformerCount; ++i) {
        const TTransformerDescription& d = ColorTransformerDescriptions[i];
        EXPECT_TRUE(d.Name.ends_with(u"COLORTRANSFORMER")) << i;
        names.insert(d.Name);
        EXPECT_EQ(d.ParamsKind, i == ctNormalToOpacity ? tpk1Integer : tpkNone) << i;
    }
    EXPECT_EQ(names.size(), size_t(kImageTransformerCount + kColorTransformerCount));
    // These pairs tie enum values to names: inserting an entry in the enum or the table alone
    // would shift them apart.
    EXPECT_EQ(ImageTransformerDescriptions[itActiveToInactive].Name, u"ACTIVETOINACTIVETRANSFORMER");
    EXPECT_EQ(ImageTransformerDescriptions[itSVGCWRotate].Name, u"SVGCWROTATETRANSFORMER");
    EXPECT_EQ(ColorTransformerDescriptions[ctNormalToActiveDark].Name, u"NORMALTOACTIVEDARKCOLORTRANSFORMER");
    EXPECT_EQ(ColorTransformerDescriptions[ctNormalToPressed].Name, u"NORMALTOPRESSEDCOLORTRANSFORMER");

    // Largest first; only the whole multiples are integral.
    std::vector<std::pair<std::u16string_view, int32_t>> postfixes;
    // A scale is whole when it is a multiple of 100: 400 and 200 leave no remainder, while 150
    // leaves 50 and 125 leaves 25.
    for (const TImagePostfixDescription& p : ImagePostfixes) {
        postfixes.emplace_back(p.Postfix, p.Scale);
        EXPECT_EQ(p.IntegralScale, p.Scale % 100 == 0 ? 1 : 0);
    }
    // Comparing the full list fixes the order as well as the contents.
    EXPECT_EQ(postfixes, (std::vector<std::pair<std::u16string_view, int32_t>>{
                             {u"x400", 400}, {u"x200", 200}, {u"x150", 150}, {u"x125", 125}}));
}
