// Escaped plain text read back through the HTML-label markup parser.
#include "ui/widgets/text/MarkupEscape.h"

#include "base/text/Utf.h"
#include "ui/widgets/text/HtmlMarkup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text of the runs the parser makes of the markup; "!" when it fails.
std::string Shown(const UnicodeString& markup)
{
    THtmlItemList items;
    if (!ParseHtmlMarkup(markup, items, false))
        return "!";
    std::string text;
    for (const TOwned<TSimpleHtmlItem>& item : items)
        text += StrToUtf8(item->Text);
    return text;
}

TEST(MarkupEscapeTest, TextFromOutsideShowsAsWritten)
{
    const char16_t* texts[] = {u"a<b", u"x & y", u"<br/>", u"\"quoted\" > 'single'", u"&amp;", u"plain", u""};
    for (const char16_t* text : texts) {
        SCOPED_TRACE(StrToUtf8(text));
        EXPECT_EQ(Shown(u"<b>" + EscapeMarkupText(text) + u"</b>"), StrToUtf8(text));
    }
    // Unescaped, a stray "<" loses the whole markup.
    EXPECT_EQ(Shown(u"<b>a<b</b>"), "!");
    // Also inside a quoted attribute.
    THtmlItemList items;
    ASSERT_TRUE(ParseHtmlMarkup(u"<a href=\"" + EscapeMarkupText(u"https://x/?a=1&b=\"2\"") + u"\">t</a>",
                                items, false));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(StrToUtf8(items[0]->Href), "https://x/?a=1&b=\"2\"");
}

} // namespace
