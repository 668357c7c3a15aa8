// The routines shared by the dialog controls: the luminance mask, the word
// break and caret shifts of reflowing lines, and the link markup builders.
#include "texts/I18N.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/panels/ImageMasks.h"
#include "ui/widgets/text/LineReflow.h"
#include "ui/widgets/text/LinkMarkup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DialogRoutinesTest, LuminanceMaskIsWhiteWithWeightedAlpha)
{
    struct TCase
    {
        const char* Name;
        TBGRAColor Pixel;
        // Pure red, green and blue give 77, 127 and 51, which add up to the 255 of white. White
        // and blue come in with alpha 0 and still get their full weight.
        uint32_t Alpha;
    };
    // The alpha the pixel had plays no part.
    const TCase cases[] = {
        {"white", 0x00FFFFFF, 255},     {"black", 0xFF000000, 0}, {"red", 0x80FF0000, 77},
        {"green", 0xFF00FF00, 127},     {"blue", 0x000000FF, 51}, {"grey", 0xFF808080, 128},
        {"rounds down", 0xFF010101, 1},
    };
    // The image is one row with a pixel per case, so a single call converts them all and the case
    // index is also the x position.
    TOwned<TImage> image = New<TImage>(static_cast<int32_t>(std::size(cases)), 1, u"mask", 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        *image->PixelAddress(static_cast<int32_t>(i), 0) = cases[i].Pixel;
    LuminanceToAlphaMask(image.get());
    // The result keeps only the weight, in the alpha byte over white: red, with 77 or 0x4D,
    // becomes 0x4DFFFFFF.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(image->GetPixel(static_cast<int32_t>(i), 0), (cases[i].Alpha << 24) | 0x00FFFFFF)
            << cases[i].Name;
}

TEST(DialogRoutinesTest, FindWordBreakFallsBackToSingleCharactersOnceNoBlankIsLeft)
{
    struct TCase
    {
        const char* Name;
        const char16_t* Text;
        int32_t Count;
        bool FlagBefore;
        int32_t Break;
        bool FlagAfter;
    };
    // The break is the index after the last usable blank: in "ab cd" the blank is at 2, so the
    // answer is 3 and the blank stays on the first line. Without a blank the answer is count - 1,
    // such as 4 for a count of 5, and the flag is set. A count of 1 therefore gives 0, so a caller
    // has to cope with a break that takes no characters.
    const TCase cases[] = {
        {"the blank", u"ab cd", 6, false, 3, false},
        {"the last blank before count - 1", u"a b c", 5, false, 4, false},
        {"a tab", u"ab\tcd", 5, false, 3, false},
        {"no blank", u"abcd", 5, false, 4, true},
        {"flag already set", u"ab cd", 6, true, 5, true},
        {"count 1", u"abcd", 1, false, 0, true},
    };
    for (const TCase& c : cases) {
        // The flag is passed in and out, so each case works on a copy. Once it is set the blanks
        // are ignored: "ab cd" with a count of 6 then breaks at 5 instead of 3.
        bool flag = c.FlagBefore;
        EXPECT_EQ(FindWordBreak(c.Text, c.Count, flag), c.Break) << c.Name;
        EXPECT_EQ(flag, c.FlagAfter) << c.Name;
    }
}

TEST(DialogRoutinesTest, CaretShiftsFollowJoinedAndSplitLines)
{
    struct TCase
    {
        const char* Name;
        bool Join;
        int32_t Line, Amount; // join: the length of the line; split: the column
        TPoint Before, After;
    };
    const TCase cases[] = {
        {"join: the appended line", true, 2, 10, {4, 3}, {14, 2}},
        {"join: a later line", true, 2, 10, {4, 5}, {4, 4}},
        {"join: the line itself", true, 2, 10, {4, 2}, {4, 2}},
        {"join: an earlier line", true, 2, 10, {4, 1}, {4, 1}},
        {"split: after the column", false, 2, 5, {7, 2}, {2, 3}},
        {"split: a later line", false, 2, 5, {1, 4}, {1, 5}},
        {"split: at the column", false, 2, 5, {5, 2}, {5, 2}},
        {"split: an earlier line", false, 2, 5, {9, 1}, {9, 1}},
    };
    for (const TCase& c : cases) {
        // The shift changes the point in place, so the case's own Before is copied first.
        TPoint position = c.Before;
        if (c.Join)
            ShiftCaretOnJoin(c.Line, c.Amount, position);
        else
            ShiftCaretOnSplit(c.Line, c.Amount, position);
        EXPECT_EQ(position, c.After) << c.Name;
    }
}

TEST(DialogRoutinesTest, LinkMarkup)
{
    struct TCase
    {
        const char* Name;
        // The builders run while the table is being filled, so the loop below only compares
        // finished strings.
        UnicodeString Actual;
        const char16_t* Expected;
    };
    // Without a title argument the address serves as the title too, whereas an empty title leaves
    // the attribute out. ReplaceLinkSpan needs a pair of markers: both are removed and the text
    // between them becomes the link text. A single marker stays in the text as it is.
    const TCase cases[] = {
        {"with a title", MakeHtmlLink(u"Help", u"https://example.org/h", u"Open help"),
         u"<a href=\"https://example.org/h\" title=\"Open help\">Help</a>"},
        {"an empty title writes none", MakeHtmlLink(u"Help", u"https://example.org/h", u""),
         u"<a href=\"https://example.org/h\">Help</a>"},
        {"the url as address and title", MakeHtmlLink(u"Site", u"https://example.org/"),
         u"<a href=\"https://example.org/\" title=\"https://example.org/\">Site</a>"},
        {"the writer escapes", MakeHtmlLink(u"a<b & c", u"/x?a=1&b=\"2\"", u""),
         u"<a href=\"/x?a=1&amp;b=&quot;2&quot;\">a&lt;b &amp; c</a>"},
        {"one marker: unchanged", ReplaceLinkSpan(u"Read {link}the rules", u"{link}", u"/r", u""),
         u"Read {link}the rules"},
        {"no marker: unchanged", ReplaceLinkSpan(u"Read the rules", u"{link}", u"/r", u""),
         u"Read the rules"},
        {"two markers", ReplaceLinkSpan(u"Read {link}the rules{link} first", u"{link}", u"/r", u"Rules"),
         u"Read <a href=\"/r\" title=\"Rules\">the rules</a> first"},
        {"four markers: only the first pair",
         ReplaceLinkSpan(u"{link}A{link} and {link}B{link}", u"{link}", u"/a", u""),
         u"<a href=\"/a\">A</a> and {link}B{link}"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

TEST(DialogRoutinesTest, FormatI18NWithLinkLinksTheWordsBetweenThePlaceholders)
{
    // This is a reference into the cached strings, so assigning to it changes what
    // FormatI18NWithLink reads. The test thus depends on its own sentence and not on the wording
    // of a language.
    UnicodeString& entry = I18NCachedString(CurrentI18NLanguage, iUnknownGame);
    const UnicodeString saved = entry;
    entry = u"Accept %sthe terms%s to go on";
    const UnicodeString result = FormatI18NWithLink(iUnknownGame, u"https://example.org/terms", u"Terms");
    // The cached text is put back before the check, so that later tests find the original whether
    // or not this one passes.
    entry = saved;
    EXPECT_EQ(result, u"Accept <a href=\"https://example.org/terms\" title=\"Terms\">the terms</a> to go on");
}

} // namespace
