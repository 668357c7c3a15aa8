/*
 * Checks the XML reader from both of its sides: the events it reports and the node tree that
 * TNOMUnserializeEvents builds from them. Load runs a document through ParseXMLStream into a tree
 * and folds the tree, a missing root or the error into one string, so tables of inputs and
 * expected strings can cover markup, references, encodings and limits. Record puts a logging
 * receiver in the same place to show which events come and in what order. Further tests call
 * LoadNOMFromStream for the choice of node classes, shared names and the start position. Expected
 * errors mostly hold line and column, so a change in how far the reader has read when it complains
 * shows here.
 */
#include "base/formats/XmlReader.h"

#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

namespace {

std::string S(std::u16string_view s)
{
    return StrToUtf8(s);
}

// The prefix lies before the position the stream is left at, so a reader that starts at the
// current position must not see it.
TOwned<TMemoryStream> ReadStreamOf(const std::string& bytes, const std::string& prefix = "")
{
    auto stream = New<TMemoryStream>();
    if (!prefix.empty())
        stream->WriteBuffer(prefix.data(), static_cast<int32_t>(prefix.size()));
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream->SetPosition(static_cast<int64_t>(prefix.size()));
    return stream;
}

// name, attributes as ` n="v"`, the value as `:'v'`, children in braces.
std::string Dump(const TNOMNode* node)
{
    std::string s = S(node->Name.Str());
    // Attributes appear in the order the node stores them, so comparing dumps also checks that
    // order.
    for (const TNOMAttr* a : node->Attributes)
        s += " " + S(a->Name.Str()) + "=\"" + S(a->Value) + "\"";
    // An empty value leaves no mark, so an element with empty text and one with no text give the
    // same dump.
    if (!node->Value.empty())
        s += ":'" + S(node->Value) + "'";
    if (node->Children.Count() > 0) {
        s += "{";
        for (int32_t i = 0; i < node->Children.Count(); ++i)
            s += (i ? "," : "") + Dump(node->Children[i]);
        s += "}";
    }
    return s;
}

// "OK <tree>", "NIL" (no element, no error) or "ERR <error text>".
std::string Load(const std::string& bytes, bool keepBadEntities = false, int32_t flags = 0)
{
    auto stream = ReadStreamOf(bytes);
    // Without a class map the nodes are plain TNOMNode objects. Bit 0 of the flags makes the
    // receiver refuse repeated attributes.
    auto events = New<TNOMUnserializeEvents>(nullptr, 0, flags);
    events->KeepBadEntities = keepBadEntities;
    bool ok = ParseXMLStream(stream.get(), events.get());
    // The reader's answer and the receiver's error text are checked against each other: success
    // together with an error text gets a prefix of its own, which no expected string in these
    // tests has.
    if (ok && events->ErrorText().empty())
        return events->Root() ? "OK " + Dump(events->Root()) : "NIL";
    if (ok)
        return "OK-WITH-ERROR " + S(events->ErrorText());
    return "ERR " + S(events->ErrorText());
}

// Records every event as a line of text.
class TRecorder : public TUnserializeEvents
{
    QS_CLASS(TRecorder, TUnserializeEvents)
    std::vector<std::string> Log;
    const int32_t* Line = nullptr;
    const int32_t* Column = nullptr;

    void Error(std::u16string_view m) override { Log.push_back("error " + S(m)); }
    bool BeginElement(std::u16string_view n) override { return Add("begin " + S(n)); }
    bool EndElement(std::u16string_view n) override { return Add("end " + S(n)); }
    bool Text(std::u16string_view t) override { return Add("text " + S(t)); }
    bool Attribute(std::u16string_view n, std::u16string_view v) override
    {
        return Add("attr " + S(n) + "=" + S(v));
    }
    void SetPositionRefs(const int32_t* line, const int32_t* column) override
    {
        Line = line;
        Column = column;
    }
    bool EndDocument() override { return Add("done"); }

private:
    // Answering true accepts the event and lets the reader go on, so the log shows the whole
    // document or all events up to the reader's own error.
    bool Add(std::string s)
    {
        Log.push_back(std::move(s));
        return true;
    }
};

std::vector<std::string> Record(const std::string& bytes, bool* result = nullptr, bool keepBlankText = false)
{
    auto stream = ReadStreamOf(bytes);
    auto recorder = New<TRecorder>();
    // The reader learns from the receiver whether to report blank text, so this is set before the
    // parse starts.
    recorder->KeepBlankText = keepBlankText;
    bool ok = ParseXMLStream(stream.get(), recorder.get());
    if (result)
        *result = ok;
    return recorder->Log;
}

struct Case
{
    std::string Input;
    std::string Expected;
};

TEST(XmlReader, Documents)
{
    // Positions name the character last read: in <a b=1/> it is the 1 at column 6, in <a></b> the
    // closing > at column 7. CR LF counts as one line break. Later text replaces earlier text, so
    // x<b/>y leaves y, and even a blank CDATA section replaces the t before it. An attribute
    // without a value is dropped, and blanks inside an attribute name are skipped, which turns b
    // c="1" into bc. Three bytes are refused as too small, four are enough.
    const Case cases[] = {
        {"<a>", "ERR 0:0 small file"},
        {"<a/>", "OK a"},
        {"    ", "NIL"},
        {" \r\n\t ", "NIL"},
        {"<a>x<b/>y</a>", "OK a:'y'{b}"},
        {"<a> </a>", "OK a"},
        {"<a> x </a>", "OK a:' x '"},
        {"<a>\n\t<b/>\n</a>", "OK a{b}"},
        {"<a b = \"1\"  c='2' />", "OK a b=\"1\" c=\"2\""},
        {"<a\tb=\"1\"\nc='2'/>", "OK a b=\"1\" c=\"2\""},
        {"<a b c=\"1\"/>", "OK a bc=\"1\""},
        {"<a b=\"it's > <\" c='say \"x\"'/>", "OK a b=\"it's > <\" c=\"say \"x\"\""},
        {"<a b=\"x\ny\"/>", "OK a b=\"x\ny\""},
        {"<a b=\"&amp;&#x1F600;&#10;\"/>", "OK a b=\"&\xF0\x9F\x98\x80\n\""},
        {"<a b/>", "OK a"},
        {"<a b=/>", "OK a"},
        {"<a b=\"1\" b=\"2\"/>", "OK a b=\"2\""},
        {"<r><x/><y><z>t</z></y></r>", "OK r{x,y{z:'t'}}"},
        {"<\xC3\xA9 \xC3\xA9=\"1\">\xE2\x82\xAC</\xC3\xA9>", "OK \xC3\xA9 \xC3\xA9=\"1\":'\xE2\x82\xAC'"},
        {"<a:b-c.d_e/>", "OK a:b-c.d_e"},
        {"<a>&lt;&#65;&#x42;&gt;&apos;&quot;&amp;</a>", "OK a:'<AB>'\"&'"},
        // comments, CDATA, instructions, DOCTYPE
        {"<a><!-- x -- y --><b/><!----></a>", "OK a{b}"},
        {"<a><!--->--></a>", "OK a"},
        {"<!-- <b/> --><a/>", "OK a"},
        {"<a><![CDATA[<x>&amp;]]]></a>", "OK a:'<x>&amp;]'"},
        {"<a>t<![CDATA[ ]]></a>", "OK a:' '"},
        {"<a><![CDATA[]]></a>", "OK a"},
        {"<?pi some \"stuff?><a/>", "OK a"},
        {"<?xml version=\"1.0\"?>\n<a/>", "OK a"},
        {"<a/><?xml version=\"1.0\" standalone='yes'?>", "OK a"},
        {"<?XmL version=\"1.0\"?><a/>", "OK a"},
        {"<?xml version=\"1?>\" ?><a/>", "OK a"},
        {"<?pi a?b>c ?? d?><a/>", "OK a"},
        {"<?xml version='1.0'?x?><a/>", "ERR 1:21 Expected space not found"},
        {"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", "ERR 1:37 Unknown ent: x"},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "OK a"},
        // errors
        {"<a b=\"1\"c=\"2\"/>", "ERR 1:9 Expected space not found"},
        {"<a b=1/>", "ERR 1:6 Wrong sequence"},
        {"<a>&lt;&#65;&#x42;&zz;</a>", "ERR 1:23 Unknown ent: zz"},
        {"<a></b>", "ERR 1:7 End element mismatch: a vs b"},
        {"<a></a >", "ERR 1:8 End element mismatch: a vs a "},
        {"<a/><b/>", "ERR 1:8 Only one root allowed"},
        {"<a>  ", "ERR 1:5 Unexpected end of element"},
        {"<a b=\"1", "ERR 1:7 Unexpected end of file"},
        {"<a><!-- x", "ERR 1:9 Unexpected end of file"},
        {"<a/ >", "ERR 1:4 Unexpected end sequence"},
        {"< />", "ERR 1:4 Empty tag name"},
        {"<>  ", "ERR 1:2 Wrong tag name start char"},
        {"<1a/>", "ERR 1:2 Wrong tag name start char"},
        {"<a!/>", "ERR 1:3 Wrong tag name char"},
        {"<a =\"1\"/>", "ERR 1:4 Empty attr name"},
        {"<a 1=\"1\"/>", "ERR 1:4 Wrong attr name start char"},
        {"<a b!=\"1\"/>", "ERR 1:5 Wrong attr name char"},
        {"<?"
         "?><a/>",
         "ERR 1:4 Empty processing instruction tag name"},
        {"<?xml?><?xml version=\"1.0\"?><a/>", "ERR 1:13 Declaration allowed only once"},
        {"<?xml encoding=\"koi8-R\"?><a/>", "ERR 1:23 Unknown encoding: koi8-R"},
        {"<!ELEMENT a><a/>", "ERR 1:9 Unknown special tag"},
        {"x<a/>", "ERR 1:2 Element not found"},
        {"<a/>y", "OK a"},
        {"<a>\n <b c=1/></a>", "ERR 2:7 Wrong sequence"},
        {"<a>\r\n\r\n<b c=1/></a>", "ERR 3:6 Wrong sequence"},
        {"</a>", "ERR 1:4 Element not found"},
    };
    for (const Case& c : cases) {
        // The input is traced because the expected string alone does not tell which row failed.
        SCOPED_TRACE(c.Input);
        EXPECT_EQ(Load(c.Input), c.Expected);
    }
}

TEST(XmlReader, References)
{
    // Input text, the result without and with KeepBadEntities.
    struct RefCase
    {
        std::string Text;
        // The error message without its position; empty when the text holds no bad reference.
        std::string Strict;
        std::string Kept;
    };
    // A strict reference name runs to the next semicolon, so "&amp &lt;" fails with the name "amp
    // &lt". When bad references are kept, the first ampersand stays as text and the good reference
    // behind it is still resolved, giving "&amp <". A surrogate and a number above 10FFFF convert
    // but are no characters; 99999999999 already fails to convert. Only a small x starts a
    // hexadecimal number.
    const RefCase cases[] = {
        {"&lt;&#65;&#x42;&zz;", "Unknown ent: zz", "<AB&zz;"},
        {"a&#;b", "Empty num ent", "a&#;b"},
        {"&#x;", "Empty hex num ent", "&#x;"},
        {"&#1a;", "Unable to convert num ent", "&#1a;"},
        {"&#X41;", "Unable to convert num ent", "&#X41;"},
        {"&#99999999999;", "Unable to convert num ent", "&#99999999999;"},
        {"&#xZ1;", "Unable to convert hex num ent", "&#xZ1;"},
        {"&#xD800;", "Invalid num ent", "&#xD800;"},
        {"&#x110000;", "Invalid num ent", "&#x110000;"},
        {"&;", "Empty ent", "&;"},
        {"a & b", "Symbol ; not found", "a & b"},
        {"&amp &lt;", "Unknown ent: amp &lt", "&amp <"},
        {"&#x10FFFF;&#9;", "", "\xF4\x8F\xBF\xBF\t"},
    };
    for (const RefCase& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string doc = "<a>" + c.Text + "</a>";
        std::string strict = Load(doc);
        // The result looks like "ERR 1:23 message". The search starts at index 4, behind the first
        // blank, finds the blank after the position and compares what follows it, so the rows need
        // no columns.
        if (c.Strict.empty())
            EXPECT_EQ(strict, "OK a:'" + c.Kept + "'");
        else
            EXPECT_EQ(strict.substr(strict.find(' ', 4) + 1), c.Strict) << strict;
        EXPECT_EQ(Load(doc, true), "OK a:'" + c.Kept + "'");
        // Attribute values are resolved alike.
        std::string attr = Load("<a v=\"" + c.Text + "\"/>", true);
        EXPECT_EQ(attr, "OK a v=\"" + c.Kept + "\"");
    }
}

TEST(XmlReader, EventOrder)
{
    bool ok = false;
    auto log = Record("<?xml version=\"1.0\"?><a x=\"1\" y='2'>t<b/><![CDATA[c]]></a>", &ok);
    EXPECT_TRUE(ok);
    // The declaration gives no event, each attribute is an event of its own after its element
    // begins, an empty element still gets its end, and CDATA arrives as ordinary text.
    EXPECT_EQ(log, (std::vector<std::string>{"begin a", "attr x=1", "attr y=2", "text t", "begin b", "end b",
                                             "text c", "end a", "done"}));
}

TEST(XmlReader, BlankTextBetweenTagsOnlyWhenTheReceiverKeepsIt)
{
    const std::string doc = "<a> <b/>\t\r\n<c/>x <d/></a>";
    // Only text made of blanks alone is dropped: "x " keeps its trailing blank.
    EXPECT_EQ(Record(doc), (std::vector<std::string>{"begin a", "begin b", "end b", "begin c", "end c",
                                                     "text x ", "begin d", "end d", "end a", "done"}));
    EXPECT_EQ(Record(doc, nullptr, true),
              (std::vector<std::string>{"begin a", "text  ", "begin b", "end b", "text \t\r\n", "begin c",
                                        "end c", "text x ", "begin d", "end d", "end a", "done"}));
}

// Names and values of every length around the sixteen-byte steps of the
// scans and the word steps of their copies, each value with what sends it to the slower path (a line break, a
// reference, a non-ASCII character) or not (the other quote) somewhere in
// it: the tree is as written, and an error after them all has the position
// of its byte.
TEST(XmlReader, NamesAndValuesOfEveryLengthAroundTheScanSteps)
{
    std::string doc = "<r>";
    std::string expected = "OK r{";
    int line = 1;
    // Every unit differs from its neighbours, so a unit put in the wrong place
    // shows.
    const std::string units = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    for (int n = 1; n <= 40; ++n) {
        const std::string name = "n" + units.substr(0, static_cast<size_t>(n - 1));
        // The start moves with n so that values do not all begin alike. The furthest end is 1 + 40
        // = 41, within the 46 units, so no value is cut short.
        std::string value = units.substr(static_cast<size_t>(n % 3), static_cast<size_t>(n));
        // The value as the tree must show it. It parts from the written one where a reference is
        // used: "&amp;" in the document is "&" here.
        std::string shown = value;
        // The special character sits in the middle, so with growing length it moves through the
        // sixteen-byte steps; for n = 1 it is the whole value.
        const size_t at = static_cast<size_t>(n / 2);
        switch (n % 5) {
        case 1:
            value[at] = shown[at] = '\n';
            // A line break inside a value counts for the position too, besides the one after each
            // element.
            ++line;
            break;
        case 2:
            value.replace(at, 1, "&amp;");
            shown[at] = '&';
            break;
        case 3:
            value.replace(at, 1, "\xC3\xA9");
            shown.replace(at, 1, "\xC3\xA9");
            break;
        case 4:
            value[at] = shown[at] = '\'';
            break;
        default:
            break;
        }
        doc += "<" + name + " a=\"" + value + "\" b='" + std::to_string(n) + "'/>\n";
        ++line;
        expected += (n > 1 ? "," : "") + name + " a=\"" + shown + "\" b=\"" + std::to_string(n) + "\"";
    }
    EXPECT_EQ(Load(doc + "</r>"), expected + "}");
    EXPECT_EQ(Load(doc + "<e  a=\"1\"b=\"2\"/></r>"),
              "ERR " + std::to_string(line) + ":10 Expected space not found");
}

TEST(XmlReader, ErrorTextWithoutPosition)
{
    auto events = New<TNOMUnserializeEvents>();
    events->Error(u"first");
    EXPECT_EQ(S(events->ErrorText()), "first");
    int32_t line = 3, column = 14;
    // From here on the receiver holds pointers to the counters, not numbers, so both variables
    // must outlive its use of them.
    events->SetPositionRefs(&line, &column);
    events->Error(u"second");
    EXPECT_EQ(S(events->ErrorText()), "3:14 second");
    // The receiver refuses events that have no element to go to.
    EXPECT_FALSE(events->Attribute(u"a", u"1"));
    EXPECT_EQ(S(events->ErrorText()), "3:14 Element not found");
    EXPECT_FALSE(events->Text(u"t"));
    EXPECT_FALSE(events->EndElement(u"a"));
    // The end of a document without an element is accepted and leaves no root; this is how a blank
    // document ends without an error.
    EXPECT_TRUE(events->EndDocument());
    EXPECT_EQ(events->Root(), nullptr);
}

TEST(XmlReader, RepeatedAttributesAreRefusedOnlyWithFlagBit0)
{
    // The last value wins but stays in the place of the first, so b is still dumped before c.
    EXPECT_EQ(Load("<a b=\"1\" c=\"\" b=\"2\"/>", false, 0), "OK a b=\"2\" c=\"\"");
    // Column 19 is the closing quote of the repeated value: the refusal comes once the attribute
    // has been read whole.
    EXPECT_EQ(Load("<a b=\"1\" c=\"\" b=\"2\"/>", false, 1), "ERR 1:19 Attr already exists: b");
    // The rule holds within one element, so a child may use its parent's attribute name.
    EXPECT_EQ(Load("<a b=\"1\"><c b=\"2\"/></a>", false, 1), "OK a b=\"1\"{c b=\"2\"}");
}

TEST(XmlReader, RepeatedAttributeRuleHoldsForManyAttributes)
{
    // Enough attributes that their names are looked up by hash; the repeat
    // is of an early one, and the child reuses the parent's names.
    std::string attrs, expected;
    for (int i = 0; i < 20; ++i) {
        attrs += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        // Only the parent's n3 takes the later value, and in its old place; the child and the
        // documents without a repeat are compared with attrs instead.
        expected += " n" + std::to_string(i) + "=\"" + (i == 3 ? std::string("x") : std::to_string(i)) + "\"";
    }
    const std::string child = "<c" + attrs + "/>";
    const std::string doc = "<a" + attrs + " n3=\"x\">" + child + "</a>";
    EXPECT_EQ(Load(doc, false, 0), "OK a" + expected + "{c" + attrs + "}");
    const std::string refused = Load(doc, false, 1);
    EXPECT_EQ(refused.substr(0, 4), "ERR ");
    // Only the message is searched for, since the column depends on the length of the built
    // attribute list.
    EXPECT_NE(refused.find(" Attr already exists: n3"), std::string::npos) << refused;
    EXPECT_EQ(Load("<a" + attrs + ">" + child + "</a>", false, 1), "OK a" + attrs + "{c" + attrs + "}");
}

// A scheme element that declares its attribute "b" with a default when made.
class TDefaultsNode : public TNOMNode
{
    QS_CLASS(TDefaultsNode, TNOMNode)
    explicit TDefaultsNode(TNOMName name) : TNOMNode(std::move(name)) { AddAttr(u"b", u"0", true); }
};

TEST(XmlReader, AttributesTheSchemeMadeAreTheOnesTheDocumentSets)
{
    static const TNOMNodeClassMap map[] = {{u"a", TNOMNodeClass::Of<TDefaultsNode>()}};
    // The same document is read with both settings. Without the bit the declared attribute is
    // filled in; with it the declared attribute counts as already present, so the single b of the
    // document is refused.
    for (int32_t flags : {0, 1}) {
        auto stream = ReadStreamOf("<a c=\"1\" b=\"2\"><d b=\"3\"/></a>");
        UnicodeString error;
        TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error, map, 1, flags);
        if (flags == 0) {
            ASSERT_NE(root, nullptr) << S(error);
            // One "b": the declared one took the document's value.
            EXPECT_EQ(Dump(root.get()), "a b=\"2\" c=\"1\"{d b=\"3\"}");
            // Setting the value leaves the declared default alone.
            EXPECT_EQ(root->FindAttr(u"b")->Default, u"0");
        } else {
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(S(error), "1:14 Attr already exists: b");
        }
    }
}

// Writes the bytes of each unit in the asked order and adds no byte-order mark; the callers put
// that in front. A character above U+FFFF is already two units in the input and needs no special
// case.
std::string Utf16(const std::u16string& s, bool bigEndian)
{
    std::string out;
    for (char16_t c : s) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

TEST(XmlReader, Encodings)
{
    // The text has a two-byte UTF-8 character in an attribute and one above U+FFFF in the content,
    // so surrogate pairs are covered in both byte orders.
    const std::u16string doc = u"<a b=\"\u00e9\">\u041f\U0001F600</a>";
    const std::string expected = "OK a b=\"\xC3\xA9\":'\xD0\x9F\xF0\x9F\x98\x80'";
    EXPECT_EQ(Load("\xFF\xFE" + Utf16(doc, false)), expected);
    EXPECT_EQ(Load("\xFE\xFF" + Utf16(doc, true)), expected);
    EXPECT_EQ(Load("\xEF\xBB\xBF" + StrToUtf8(doc)), expected);
    EXPECT_EQ(Load(StrToUtf8(doc)), expected);
    // A declaration may name "utf-16" when a byte-order mark chose the byte
    // order; without a mark the name is unknown.
    const std::u16string declared = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + doc;
    EXPECT_EQ(Load("\xFF\xFE" + Utf16(declared, false)), expected);
    EXPECT_EQ(Load("\xFE\xFF" + Utf16(declared, true)), expected);
    // Column 37 is the quote that closes the encoding name, where the name is complete and can be
    // looked up.
    EXPECT_EQ(Load(StrToUtf8(declared)), "ERR 1:37 Unknown encoding: UTF-16");

    // "Привет" in windows-1251, chosen by the declaration.
    const std::string cyr1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string cyrUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>";
    EXPECT_EQ(Load(decl + "<a>" + cyr1251 + "</a>"), "OK a:'" + cyrUtf8 + "'");
    // A UTF-8 byte-order mark outranks the declaration.
    EXPECT_EQ(Load("\xEF\xBB\xBF" + decl + "<a>" + cyrUtf8 + "</a>"), "OK a:'" + cyrUtf8 + "'");
    // Read as UTF-8, the byte CF asks for a continuation byte and F0 is none, so the text is
    // refused although the declaration names its real encoding.
    EXPECT_EQ(Load("\xEF\xBB\xBF" + decl + "<a>" + cyr1251 + "</a>").substr(0, 4), "ERR ");

    // Byte 80 is the control U+0080 here, while the same byte in windows-1252 below is the euro
    // sign.
    EXPECT_EQ(Load("<?xml encoding=\"iso-8859-1\"?><a>\xE9\x80</a>"), "OK a:'\xC3\xA9\xC2\x80'");
    EXPECT_EQ(Load("<?xml encoding=\"utf-8\"?><a>\xC3\xA9</a>"), "OK a:'\xC3\xA9'");
    EXPECT_EQ(Load("<?xml encoding=\"windows-1252\"?><a>\x80\x81</a>"), "OK a:'\xE2\x82\xAC\xC2\x81'");

    // A decoding error in text ends the document with that error, at the
    // bad byte.
    bool ok = true;
    // The good x before the bad byte is not reported: text is delivered only once it is complete.
    // There is no "done" either.
    EXPECT_EQ(Record("<?xml encoding=\"us-ascii\"?><a>x\xE9</a>", &ok),
              (std::vector<std::string>{"begin a", "error Non us-ascii char"}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(Load("<?xml encoding=\"us-ascii\"?><a>x\xE9</a>"), "ERR 1:32 Non us-ascii char");
}

// The code pages agree with the system converter for every defined byte;
// undefined bytes give the C1 control of the same value.
TEST(XmlReader, CodePagesMatchIconv)
{
    for (int cp : {1250, 1251, 1252, 1254}) {
        SCOPED_TRACE(cp);
        std::string body;
        for (int b = 0x80; b <= 0xFF; ++b)
            body += static_cast<char>(b);
        auto stream = ReadStreamOf("<?xml version=\"1.0\" encoding=\"windows-" + std::to_string(cp) +
                                   "\"?><a>" + body + "</a>");
        UnicodeString error;
        TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
        ASSERT_TRUE(root) << S(error);
        // Each of the 128 bytes gives exactly one UTF-16 unit, so byte b is found at index b -
        // 0x80 below.
        ASSERT_EQ(root->Value.size(), 128u);

        // The byte order is part of the name, so the converter writes no byte-order mark that
        // would spoil the two-byte check.
        iconv_t cd = iconv_open("UTF-16LE", ("CP" + std::to_string(cp)).c_str());
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        int defined = 0;
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[8];
            char* inp = &in;
            char* outp = reinterpret_cast<char*>(out);
            size_t inLeft = 1, outLeft = sizeof(out);
            // Called without buffers, iconv returns to its initial state, so a refused byte cannot
            // affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Stays as it is when the converter knows no character for the byte: an undefined 81
            // must then read as U+0081.
            char16_t expected = static_cast<char16_t>(b);
            // Two bytes used means that the byte became one unit. The unit is put together low
            // byte first, whatever the order of the machine.
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) &&
                outLeft == sizeof(out) - 2) {
                expected = static_cast<char16_t>(out[0] | out[1] << 8);
                ++defined;
            }
            EXPECT_EQ(static_cast<int>(root->Value[static_cast<size_t>(b - 0x80)]),
                      static_cast<int>(expected))
                << "byte " << b;
        }
        iconv_close(cd);
        // Guards the test itself: if the converter refused the bytes, only the fallback values
        // would be compared.
        EXPECT_GT(defined, 120);
    }
}

TEST(XmlReader, Utf8Sequences)
{
    struct Utf8Case
    {
        std::string Bytes;
        std::string Expected; // the UTF-8 of the value, or "" for "Invalid UTF-8"
    };
    // The good rows sit at the edges of each length: C2 80 is the first two-byte character and F4
    // 8F BF BF is U+10FFFF. The overlong rows lie just below such an edge and F4 90 80 80 just
    // above the last.
    const Utf8Case cases[] = {
        {"\xC2\x80", "\xC2\x80"},
        {"\xDF\xBF", "\xDF\xBF"},
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"\x80", ""},                     // continuation byte where a character begins
        {"\xC3", ""},                     // missing continuation
        {"\xC3\x28", ""},                 // wrong continuation
        {"\xE2\x82", ""},                 // cut three-byte sequence
        {"\xC0\x80", ""},                 // overlong
        {"\xC1\xBF", ""},                 // overlong
        {"\xE0\x9F\xBF", ""},             // overlong
        {"\xF0\x8F\xBF\xBF", ""},         // overlong
        {"\xF4\x90\x80\x80", ""},         // above U+10FFFF
        {"\xF7\xBF\xBF\xBF", ""},         // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", ""},     // five bytes
        {"\xFC\x84\x80\x80\x80\x80", ""}, // six bytes
        {"\xF8\x80\x80\x80\x80", ""},     // overlong five bytes
        {"\xFE\x80\x80\x80\x80\x80\x80", ""},
        {"\xFF", ""},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Bytes));
        // The leading x puts the sequence at column 5. A cut sequence runs into the < of the end
        // tag, which is no continuation byte, and is still reported where it began.
        std::string doc = "<a>x" + c.Bytes + "</a>";
        if (!c.Expected.empty()) {
            EXPECT_EQ(Load(doc), "OK a:'x" + c.Expected + "'");
            continue;
        }
        // The decoding error ends the document with that error, at the
        // bad byte.
        EXPECT_EQ(Record(doc), (std::vector<std::string>{"begin a", "error Invalid UTF-8"}));
        EXPECT_EQ(Load(doc), "ERR 1:5 Invalid UTF-8");
    }

    // Inside markup the second message is the end of the file.
    EXPECT_EQ(Record("<a b=\"\xFF\"/>"),
              (std::vector<std::string>{"begin a", "error Invalid UTF-8", "error Unexpected end of file"}));
    // After the root has closed the document fails too: the bytes after the
    // root are not a document's end.
    bool ok = true;
    EXPECT_EQ(Record("<a/>\xFF<b/>", &ok),
              (std::vector<std::string>{"begin a", "end a", "error Invalid UTF-8"}));
    EXPECT_FALSE(ok);
    UnicodeString error;
    auto stream = ReadStreamOf("<a/>\xFF<b/>");
    // The root was complete before the bad byte, yet no tree is returned.
    EXPECT_FALSE(LoadNOMFromStream(stream.get(), error));
    EXPECT_EQ(S(error), "1:5 Invalid UTF-8");
}

TEST(XmlReader, LoadNOMFromStream)
{
    // The old text must be gone after the call even though nothing was found. A null tree with an
    // empty error means a blank document, so callers need both to tell it from a failure.
    UnicodeString error = u"stale";
    auto blank = ReadStreamOf("    ");
    EXPECT_FALSE(LoadNOMFromStream(blank.get(), error));
    EXPECT_TRUE(error.empty());

    auto bad = ReadStreamOf("<a></b>");
    EXPECT_FALSE(LoadNOMFromStream(bad.get(), error));
    EXPECT_EQ(S(error), "1:7 End element mismatch: a vs b");

    // Reading starts at the stream's position.
    auto offset = ReadStreamOf("<r><c/></r>", "junk<x");
    // The prefix ends in an open tag, so reading even a part of it would spoil the document.
    TOwned<TNOMNode> root = LoadNOMFromStream(offset.get(), error);
    ASSERT_TRUE(root);
    EXPECT_EQ(Dump(root.get()), "r{c}");
    EXPECT_TRUE(error.empty());
}

// A scheme class that creates its attribute with a default.
class TRootNode : public TNOMNode
{
    QS_CLASS(TRootNode, TNOMNode)
    explicit TRootNode(TNOMName name) : TNOMNode(std::move(name)) { AddAttr(u"count", u"0", true); }
};

TEST(XmlReader, ClassMapChoosesTheRootClass)
{
    // The count passed along with the map is its number of entries.
    const TNOMNodeClassMap map[] = {{u"root", TNOMNodeClass::Of<TRootNode>()}};
    UnicodeString error;
    auto s1 = ReadStreamOf("<root><root/></root>");
    TOwned<TNOMNode> root = LoadNOMFromStream(s1.get(), error, map, 1);
    ASSERT_TRUE(root);
    // The child has the mapped name as well, which shows that the map is asked for the root and
    // not for each element of that name.
    EXPECT_TRUE(root->Is<TRootNode>());
    // Children take the parent's choice, which is TNOMNode here.
    EXPECT_EQ(root->Children[0]->ClassType(), TNOMNode::StaticClass());
    ASSERT_EQ(root->Attributes.Count(), 1);
    // No value was read, so the attribute still counts as having its default; the next document
    // sets it and the mark goes.
    EXPECT_TRUE(root->FindAttr(u"count")->IsDefault());

    // A read value lands in the attribute the constructor made.
    auto s3 = ReadStreamOf("<root count=\"5\" x=\"1\"/>");
    root = LoadNOMFromStream(s3.get(), error, map, 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(Dump(root.get()), "root count=\"5\" x=\"1\"");
    EXPECT_FALSE(root->FindAttr(u"count")->IsDefault());
    EXPECT_EQ(S(root->FindAttr(u"x")->Default), "");

    auto s2 = ReadStreamOf("<other/>");
    root = LoadNOMFromStream(s2.get(), error, map, 1);
    ASSERT_TRUE(root);
    // A root name that the map does not hold falls back to the plain node class.
    EXPECT_EQ(root->ClassType(), TNOMNode::StaticClass());
}

TEST(XmlReader, NamesAreInterned)
{
    auto stream = ReadStreamOf("<r><item id=\"1\"/><item id=\"2\"/></r>");
    UnicodeString error;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->Children.Count(), 2);
    // Sharing is more than equal text: both names must use the same string.
    EXPECT_TRUE(root->Children[0]->Name.SharesWith(root->Children[1]->Name));
    EXPECT_TRUE(root->Children[0]->Attributes[0]->Name.SharesWith(root->Children[1]->Attributes[0]->Name));

    // Thousands of distinct names, each twice, some differing only at the
    // end or in length: every node keeps its own name, and the second of a
    // pair shares the first's string. The same document read again gets the
    // name table's slots the first reading left (kept by the thread):
    // nothing of the first may show through.
    constexpr int kNames = 3000;
    const std::string prefix = "n";
    for (int reading = 0; reading < 2; ++reading) {
        // All names are written once and then all again, so the repeat of child i is child 3000 +
        // i, with 2999 other names between the two. Every third name ends in an underscore, such
        // as n0_ and n3_.
        std::string many = "<r>";
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < kNames; ++i)
                many += "<" + prefix + std::to_string(i) + (i % 3 == 0 ? "_" : "") + "/>";
        many += "</r>";
        auto big = ReadStreamOf(many);
        // The new tree is read before the assignment releases the old one, so the names of the
        // first reading are still in use during the second.
        root = LoadNOMFromStream(big.get(), error);
        ASSERT_TRUE(root) << S(error);
        ASSERT_EQ(root->Children.Count(), 2 * kNames);
        for (int i = 0; i < kNames; ++i) {
            const TNOMName& first = root->Children[i]->Name;
            EXPECT_EQ(S(first.Str()), prefix + std::to_string(i) + (i % 3 == 0 ? "_" : ""));
            EXPECT_TRUE(first.SharesWith(root->Children[kNames + i]->Name)) << i;
            // The modulo wraps the last name around to the first, so each name has a different
            // neighbour to compare with.
            EXPECT_FALSE(first.SharesWith(root->Children[(i + 1) % kNames]->Name)) << i;
        }
    }
}

std::string Nested(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

TEST(XmlReader, NestingIsLimited)
{
    EXPECT_EQ(Load(Nested(NOMMaxDepth)).substr(0, 5), "OK a{");
    // Every opening tag is three columns wide, so the first one over the limit ends at 3 *
    // (NOMMaxDepth + 1), which is where the error is expected.
    EXPECT_EQ(Load(Nested(NOMMaxDepth + 1)),
              "ERR 1:" + std::to_string(3 * NOMMaxDepth + 3) + " Element nesting too deep");
    // Far beyond the limit the answer must be the same error and not an exhausted stack. The cut
    // removes "ERR " and the position, as in the reference test.
    std::string deep = Load(Nested(100000));
    EXPECT_EQ(deep.substr(deep.find(' ', 4) + 1), "Element nesting too deep");
}

// A document larger than the read buffer, with characters of every length
// crossing the buffer boundaries.
TEST(XmlReader, LargeDocument)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 45000; ++i) {
        // One round is 16 bytes: two letters, characters of two, three and four bytes, and a
        // five-byte reference. 45000 rounds make 720,000 bytes of text.
        text += "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&amp;";
        expected += "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&";
    }
    auto stream = ReadStreamOf("<a>" + text + "</a>");
    UnicodeString error;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
    ASSERT_TRUE(root) << S(error);
    // The text is one unbroken run, so a single value must hold it all, with the 45000 references
    // resolved.
    EXPECT_EQ(S(root->Value), expected);
}

} // namespace
