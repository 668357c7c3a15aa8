#include "ui/widgets/text/HtmlMarkup.h"

#include "base/text/NumberUtil.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using qs_test::TCapturingLog;

struct TItem
{
    UnicodeString Text;
    int32_t Flags = 0;
    UnicodeString Href = u"";
    UnicodeString Title = u"";
    int32_t ElementIndex = 0;

    bool operator==(const TItem&) const = default;
};

std::string Describe(const std::vector<TItem>& items)
{
    std::ostringstream out;
    for (const auto& i : items)
        out << "[\"" << StrToUtf8(i.Text) << "\" " << i.Flags << " " << StrToUtf8(i.Href) << " "
            << StrToUtf8(i.Title) << " " << i.ElementIndex << "]";
    return out.str();
}

std::vector<TItem> Parse(std::u16string_view markup, bool* ok = nullptr)
{
    THtmlItemList items;
    const bool parsed = ParseHtmlMarkup(markup, items);
    if (ok)
        *ok = parsed;
    std::vector<TItem> result;
    for (const auto& item : items)
        result.push_back({item->Text, item->Flags, item->Href, item->Title, item->ElementIndex});
    return result;
}

TEST(HtmlMarkupTest, MarkupBecomesItems)
{
    struct Case
    {
        std::u16string_view markup;
        std::vector<TItem> items;
    };
    const Case cases[] = {
        // Plain text is wrapped in a root element.
        {u"Hello world", {{u"Hello world"}}},
        {u"", {}},
        // A break inside copytoclipboard keeps the copy flag.
        {u"<copytoclipboard>a<br/>b</copytoclipboard>",
         {{u"a", kHtmlCopyToClipboard},
          {u"", kHtmlLineBreak | kHtmlCopyToClipboard},
          {u"b", kHtmlCopyToClipboard}}},
        // An embedded element without text is one item; "ind" that is not
        // a number reads as 0; its text is kept as the item's text.
        {u"x<externalelem ind=\"3\"/>y", {{u"x"}, {u"", kHtmlExternalElement, u"", u"", 3}, {u"y"}}},
        {u"<externalelem ind=\"z\"></externalelem>", {{u"", kHtmlExternalElement}}},
        // Nested styles combine; the innermost link wins.
        {u"<b><a href=\"u1\" title=\"t1\">x</a></b>", {{u"x", kHtmlLink | kHtmlBold, u"u1", u"t1"}}},
        {u"<a href=\"u1\" title=\"t1\"><A HREF=\"u2\">y</A></a>", {{u"y", kHtmlLink, u"u2", u""}}},
        // Unknown tags neither style nor break.
        {u"a<span>b</span><p>c</p>", {{u"abc"}}},
        // Two breaks give an empty line; the text after a break loses its
        // leading blanks.
        {u"a<br/><br/>  b", {{u"a"}, {u"", kHtmlLineBreak}, {u"", kHtmlLineBreak}, {u"b"}}},
        // A space between runs survives as one space; line ends are blanks.
        {u"x \r\n<b>y</b> \t z", {{u"x "}, {u"y", kHtmlBold}, {u" z"}}},
        // Also when it is all the text between two tags; runs without one
        // stay joined.
        {u"<b>x</b> \n <i>y</i>", {{u"x", kHtmlBold}, {u" "}, {u"y", kHtmlItalic}}},
        {u"<b>x</b><i>y</i>", {{u"x", kHtmlBold}, {u"y", kHtmlItalic}}},
        {u"<b>x</b> <externalelem ind=\"0\"/>", {{u"x", kHtmlBold}, {u" "}, {u"", kHtmlExternalElement}}},
        // Blanks at the start and end of the markup or of a line go, and so
        // does a blank beside a run that has its own.
        {u" \n <b> x</b> <u> </u>\t", {{u"x", kHtmlBold}}},
        {u"<b>x</b> <br/> <i>y</i>", {{u"x", kHtmlBold}, {u"", kHtmlLineBreak}, {u"y", kHtmlItalic}}},
        {u"<b>x </b> <u> </u> <i>y</i>", {{u"x ", kHtmlBold}, {u"y", kHtmlItalic}}},
        {u"  lead\tand   inner  ", {{u"lead and inner "}}},
        // Tags and attribute names in any case; the strong, underline and
        // boxed flags.
        {u"<STRONG>s</STRONG><U>u</U><Boxed>x</Boxed>",
         {{u"s", kHtmlStrong}, {u"u", kHtmlUnderline}, {u"x", kHtmlBoxed}}},
        // Badly nested end tags close the element named, the others stay open.
        {u"<b><i>x</b>y</i>z", {{u"x", kHtmlBold | kHtmlItalic}, {u"y", kHtmlItalic}, {u"z"}}},
        // What stays open loses the style of what was closed around it.
        {u"<a href=\"u\"><b>x</a>y<a href=\"v\">z</a></b>",
         {{u"x", kHtmlLink | kHtmlBold, u"u"}, {u"y", kHtmlBold}, {u"z", kHtmlLink | kHtmlBold, u"v"}}},
        {u"x</b></a>y", {{u"x"}, {u"y"}}},
        // A document of its own is not wrapped again.
        {u"<html><b>x</b></html>", {{u"x", kHtmlBold}}},
        // Entities: the extra two and, leniently, a bare ampersand.
        {u"a&nbsp;b&ndash;c &amp; d & e", {{u"a\u00A0b-c & d & e"}}},
        // A break's attributes are not given to the enclosing link.
        {u"<a title=\"t\">x<br title=\"no\"/>y</a>",
         {{u"x", kHtmlLink, u"", u"t"}, {u"", kHtmlLineBreak}, {u"y", kHtmlLink, u"", u"t"}}},
    };
    for (const auto& c : cases) {
        const auto items = Parse(c.markup);
        EXPECT_EQ(items, c.items) << StrToUtf8(c.markup) << "\n got " << Describe(items);
    }
}

TEST(HtmlMarkupTest, MarkupThatDoesNotParseGivesNothingAndOneLogLine)
{
    for (std::u16string_view markup : {u"a < b", u"<html>x", u"a <b x=1>y</b>"}) {
        auto log = New<TCapturingLog>();
        THtmlItemList items;
        items.push_back(New<TSimpleHtmlItem>());
        EXPECT_FALSE(ParseHtmlMarkup(markup, items)) << StrToUtf8(markup);
        EXPECT_TRUE(items.empty());
        ASSERT_EQ(log->Lines().size(), 1u) << StrToUtf8(markup);
        EXPECT_EQ(log->Lines()[0].Level, ltError);
        EXPECT_EQ(log->Lines()[0].Text, "THtmlLabel Error in parsing html");
    }
}

TEST(HtmlMarkupTest, DeepNestingStopsAtTheLimitAndManyAttributesStayFast)
{
    // The root element the parser adds is one level of the nesting.
    const auto nested = [](int32_t depth) {
        std::u16string markup;
        for (int32_t k = 0; k < depth; ++k)
            markup += u"<i>";
        markup += u"x";
        for (int32_t k = 0; k < depth; ++k)
            markup += u"</i>";
        return markup;
    };
    bool ok = false;
    EXPECT_EQ(Parse(nested(kHtmlMaxDepth - 1), &ok), (std::vector<TItem>{{u"x", kHtmlItalic}}));
    EXPECT_TRUE(ok);
    auto log = New<TCapturingLog>();
    EXPECT_TRUE(Parse(nested(kHtmlMaxDepth), &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(log->Lines().size(), 1u);
    // 100,000 nested elements stop at the limit with the same error.
    EXPECT_TRUE(Parse(nested(100000), &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(log->Lines().size(), 2u);
    THtmlItemList items;
    auto events = New<THTMLUnserializeEvents>(&items);
    for (int32_t k = 0; k < kHtmlMaxDepth; ++k)
        ASSERT_TRUE(events->BeginElement(u"i"));
    EXPECT_FALSE(events->BeginElement(u"b"));
    EXPECT_EQ(events->ErrorText, u"Element nesting too deep");

    // 40,000 distinct attributes: the link's own still reach its run.
    std::u16string markup = u"<a";
    for (int32_t k = 0; k < 40000; ++k)
        markup += u" d" + IntToStr(k) + u"=\"v\"";
    markup += u" href=\"u\" title=\"t\">x</a>";
    EXPECT_EQ(Parse(markup, &ok), (std::vector<TItem>{{u"x", kHtmlLink, u"u", u"t"}}));
    EXPECT_TRUE(ok);
}

TEST(HtmlMarkupTest, StrictEntitiesRefuseABareAmpersand)
{
    auto log = New<TCapturingLog>();
    THtmlItemList items;
    EXPECT_FALSE(ParseHtmlMarkup(u"a & b", items, false));
    EXPECT_TRUE(ParseHtmlMarkup(u"a &amp; b", items, false));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Text, u"a & b");
}

TEST(HtmlMarkupTest, ErrorTextKeepsTheReadersMessage)
{
    THtmlItemList items;
    auto events = New<THTMLUnserializeEvents>(&items);
    events->Error(u"bad tag");
    EXPECT_EQ(events->ErrorText, u"bad tag");
    // Elements left open are freed with the receiver.
    EXPECT_TRUE(events->BeginElement(u"B"));
    EXPECT_TRUE(events->Attribute(u"X", u"1"));
    ASSERT_EQ(events->Elements.size(), 1u);
    EXPECT_EQ(events->Elements[0]->Name, u"b");
    EXPECT_EQ(events->Elements[0]->FindAttr(u"x")->Value, u"1");
}

} // namespace
