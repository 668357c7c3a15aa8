#include "base/formats/XmlWriter.h"

#include "base/formats/NodeModel.h"
#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TOwned<TNOMNode> Shards()
{
    auto root = New<TNOMNode>(u"shards");
    root->AddAttr(u"count", u"2");
    root->AddChildNode(u"shard")->AddAttr(u"id", u"1");
    TNOMNode* second = root->AddChildNode(u"shard");
    second->AddAttr(u"id", u"2");
    second->SetValue(u"x");
    return root;
}

TEST(XmlWriter, ShardListLayout)
{
    auto root = Shards();
    EXPECT_EQ(NOMToXMLString(root.get(), 7), "\xEF\xBB\xBF"
                                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<shards count=\"2\">\n"
                                             "\t<shard id=\"1\"/>\n"
                                             "\t<shard id=\"2\">x</shard>\n"
                                             "</shards>");
    EXPECT_EQ(NOMToXMLString(root.get(), 4),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<shards count=\"2\"><shard id=\"1\"/><shard id=\"2\">x</shard></shards>");
    EXPECT_EQ(NOMToXMLString(root.get(), 16), "<shards count=\"2\">\r\n"
                                              "\t<shard id=\"1\"/>\r\n"
                                              "\t<shard id=\"2\">x</shard>\r\n"
                                              "</shards>");
    EXPECT_EQ(NOMToXMLString(root.get(), 16 | 2), NOMToXMLString(root.get(), 16));
    EXPECT_EQ(NOMToXMLString(root.get(), 8 | 1),
              "\xEF\xBB\xBF<shards count=\"2\"><shard id=\"1\"></shard><shard id=\"2\">x</shard></shards>");
}

TEST(XmlWriter, EmptyElements)
{
    auto e = New<TNOMNode>(u"e");
    EXPECT_EQ(NOMToXMLString(e.get(), 0), "<e/>");
    EXPECT_EQ(NOMToXMLString(e.get(), 8), "<e></e>");
    e->AddChildNode(u"f");
    EXPECT_EQ(NOMToXMLString(e.get(), 8), "<e><f></f></e>");
    EXPECT_EQ(NOMToXMLString(e.get(), 2), "<e>\n\t<f/>\n</e>");
}

TEST(XmlWriter, Escaping)
{
    auto e = New<TNOMNode>(u"e");
    e->AddAttr(u"v", u"a\"b&c\nd<>'\t\r\u00e9");
    e->SetValue(u"\"&\n<>'\U0001F600");
    EXPECT_EQ(NOMToXMLString(e.get(), 0), "<e v=\"a&quot;b&amp;c&#10;d&lt;&gt;&apos;&#9;&#13;\xC3\xA9\">"
                                          "&quot;&amp;&#10;&lt;&gt;&apos;\xF0\x9F\x98\x80</e>");
    // The reduced table leaves quotation marks and apostrophes in text; in an
    // attribute value, which a quotation mark closes, that mark is escaped.
    EXPECT_EQ(NOMToXMLString(e.get(), 64), "<e v=\"a&quot;b&amp;c&#10;d&lt;&gt;'&#9;&#13;\xC3\xA9\">"
                                           "\"&amp;&#10;&lt;&gt;'\xF0\x9F\x98\x80</e>");
}

TEST(XmlWriter, CharactersOutsideXmlBecomeReplacementCharacters)
{
    // Lone surrogates (raw bytes U+DC80..U+DCFF among them), C0 controls
    // other than TAB, LF and CR, U+FFFE and U+FFFF are written as U+FFFD;
    // pairs stay whole. The text must read back with our own reader.
    const std::u16string bad[] = {u"\xD800", u"\xDBFF", u"\xDC80", u"\xDCFF",
                                  u"\xDFFF", u"\x0001", u"\x001F", std::u16string(1, u'\0'),
                                  u"\x000B", u"\xFFFE", u"\xFFFF", u"\xDC00\xD800"};
    for (const auto& b : bad) {
        auto e = New<TNOMNode>(u"e");
        e->AddAttr(u"v", u"a" + b + u"b");
        e->SetValue(u"x" + b + u"\xD83D\xDE00y");
        std::u16string expected = u"";
        for (size_t i = 0; i < b.size(); ++i)
            expected += u'\xFFFD';
        RawByteString text = NOMToXMLString(e.get(), 0);
        EXPECT_EQ(text,
                  "<e v=\"a" + StrToUtf8(expected) + "b\">x" + StrToUtf8(expected) + "\xF0\x9F\x98\x80y</e>")
            << StrToUtf8(b);
        auto stream = New<TMemoryStream>();
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        stream->SetPosition(0);
        UnicodeString error;
        TOwned<TNOMNode> back = LoadNOMFromStream(stream.get(), error, nullptr, 0, 1);
        ASSERT_TRUE(back) << StrToUtf8(error) << " " << text;
        EXPECT_EQ(back->Value, u"x" + expected + u"\xD83D\xDE00y");
    }
}

// Text is written 16 and 8 units at a time while it needs nothing but
// narrowing to bytes; each character that needs more is put at every
// position of a run around those steps, and the run is written as text and
// as an attribute value, with the full and the reduced entity table.
TEST(XmlWriter, EveryCharacterKindAtEveryPositionOfARun)
{
    struct Case
    {
        std::u16string_view Unit;
        std::string Full;
        // With the reduced table, in text and in an attribute value, when
        // it differs from Full.
        std::string ReducedText;
        std::string ReducedAttribute;
    };
    const Case cases[] = {
        {u"&", "&amp;", "", ""},
        {u"<", "&lt;", "", ""},
        {u">", "&gt;", "", ""},
        {u"\"", "&quot;", "\"", ""},
        {u"'", "&apos;", "'", "'"},
        {u"\t", "&#9;", "", ""},
        {u"\n", "&#10;", "", ""},
        {u"\r", "&#13;", "", ""},
        {std::u16string_view(u"\0", 1), "\xEF\xBF\xBD", "", ""},
        {u"\x1F", "\xEF\xBF\xBD", "", ""},
        {u" =;#%\x7F", " =;#%\x7F", "", ""},
        {u"\u00e9", "\xC3\xA9", "", ""},
        {u"\u0418\u0433\u0440\u0430\u00e9\u4e2d", "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0\xC3\xA9\xE4\xB8\xAD", "",
         ""},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "", ""},
        {u"\xD83D\xDE00\xD83D\xDE01\u00e9", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xC3\xA9", "", ""},
        {u"\xD83D", "\xEF\xBF\xBD", "", ""},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "", ""},
        {u"\xDC80", "\xEF\xBF\xBD", "", ""},
        {u"\xFFFE\xFFFF\xFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "", ""},
    };
    const size_t kRun = 40;
    for (const Case& c : cases) {
        for (size_t at = 0; at <= kRun; ++at) {
            SCOPED_TRACE(c.Full + " at " + std::to_string(at));
            UnicodeString value(kRun, u'a');
            value.insert(at, c.Unit);
            const std::string before(at, 'a');
            const std::string after(kRun - at, 'a');
            auto e = New<TNOMNode>(u"e");
            e->AddAttr(u"v", value);
            e->SetValue(value);
            const std::string full = before + c.Full + after;
            const auto reduced = [&](const std::string& form) {
                return before + (form.empty() ? c.Full : form) + after;
            };
            EXPECT_EQ(NOMToXMLString(e.get(), 0), "<e v=\"" + full + "\">" + full + "</e>");
            EXPECT_EQ(NOMToXMLString(e.get(), XMLF_REDUCED_ENTITIES),
                      "<e v=\"" + reduced(c.ReducedAttribute) + "\">" + reduced(c.ReducedText) + "</e>");
        }
    }
}

// A long text is written in slices of 65,536 units: a pair, an escape or a
// run of other characters across the end of a slice stays as it is.
TEST(XmlWriter, CharactersAcrossTheEndOfASliceOfText)
{
    const size_t kSlice = 65536;
    struct Case
    {
        std::u16string_view Unit;
        std::string Bytes;
    };
    const Case cases[] = {
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xD83D\xDE00\xD83D\xDE01", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
        {u"\xD83D", "\xEF\xBF\xBD"},
        {u"<&", "&lt;&amp;"},
        {u"\u00e9\u4e2d", "\xC3\xA9\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        for (size_t before = kSlice - 3; before <= kSlice + 1; ++before) {
            SCOPED_TRACE(c.Bytes + " after " + std::to_string(before));
            auto e = New<TNOMNode>(u"e");
            e->SetValue(UnicodeString(before, u'a') + UnicodeString(c.Unit) + u"b");
            EXPECT_EQ(NOMToXMLString(e.get(), 0), "<e>" + std::string(before, 'a') + c.Bytes + "b</e>");
        }
    }
}

// Names are written as they are, like StrToUtf8: raw bytes U+DC80..U+DCFF
// as those bytes, other lone surrogates as U+FFFD, controls unchanged. An
// element and its attribute share one stored name, written three times.
TEST(XmlWriter, NamesAreWrittenAsTheyAre)
{
    const std::u16string_view units[] = {u"\u00e9\u4e2d", u"\xD83D\xDE00", u"\xDC80\xDCFF",
                                         u"\xD800",       u"\x01\t",       u"\n"};
    for (std::u16string_view unit : units) {
        for (size_t length : {20, 60}) {
            for (size_t at = 0; at <= length; ++at) {
                SCOPED_TRACE(StrToUtf8(unit) + " at " + std::to_string(at) + " of " + std::to_string(length));
                UnicodeString text(length, u'n');
                text.insert(at, unit);
                const TNOMName name(text);
                auto e = New<TNOMNode>(u"e");
                e->AddChildNode(name)->AddAttr(name, u"1");
                const std::string n = StrToUtf8(text);
                EXPECT_EQ(NOMToXMLString(e.get(), XMLF_FULL_END_TAG),
                          "<e><" + n + " " + n + "=\"1\"></" + n + "></e>");
            }
        }
    }
}

// A line feed in a name starts a new line: attributes wrap by the column
// counted from it.
TEST(XmlWriter, LineFeedInANameStartsTheColumnAnew)
{
    for (size_t length : {12, 13}) {
        SCOPED_TRACE(length);
        auto e = New<TNOMNode>(u"a\nb");
        e->AddAttr(u"n", UnicodeString(100, u'x'));
        e->AddAttr(u"m", UnicodeString(length, u'y'));
        // "b" leaves the column at 1, ` n="x…"` at 106; 1 + 106 + 13 reaches 120.
        const std::string head = "<a\nb n=\"" + std::string(100, 'x') + "\"";
        const std::string tail = " m=\"" + std::string(length, 'y') + "\"/>";
        EXPECT_EQ(NOMToXMLString(e.get(), XMLF_LF), head + (length == 13 ? "\n" : "") + tail);
    }
}

// A document far larger than the first room made for it.
TEST(XmlWriter, LargeDocument)
{
    auto root = New<TNOMNode>(u"r");
    std::string expected = "<r>";
    for (int i = 0; i < 200; ++i) {
        UnicodeString value(997 + static_cast<size_t>(i), u'v');
        value[static_cast<size_t>(i)] = u'<';
        TNOMNode* child = root->AddChildNode(u"c");
        child->AddAttr(u"i", IntToStr(i));
        child->SetValue(value);
        std::string text(997 + static_cast<size_t>(i), 'v');
        text.replace(static_cast<size_t>(i), 1, "&lt;");
        expected += "\n\t<c i=\"" + std::to_string(i) + "\">" + text + "</c>";
    }
    expected += "\n</r>";
    EXPECT_EQ(NOMToXMLString(root.get(), XMLF_LF), expected);
}

TEST(XmlWriter, DefaultAttributesAreOmitted)
{
    auto e = New<TNOMNode>(u"e");
    TNOMAttr* omitted = e->AddAttr(u"a", u"1", true);
    e->AddAttr(u"b", u"1", false);
    EXPECT_EQ(NOMToXMLString(e.get(), 0), "<e b=\"1\"/>");
    omitted->SetValue(u"2");
    EXPECT_EQ(NOMToXMLString(e.get(), 0), "<e a=\"2\" b=\"1\"/>");
}

TEST(XmlWriter, LongAttributesWrapAtColumn120)
{
    // Inside one level of indentation, "\t<e" leaves the column at 3, and
    // the first attribute ends it at 108.
    struct Case
    {
        size_t SecondLength;
        bool Wraps;
    };
    for (Case c : {Case{10, false}, Case{11, true}}) {
        SCOPED_TRACE(c.SecondLength);
        auto root = New<TNOMNode>(u"r");
        TNOMNode* e = root->AddChildNode(u"e");
        e->AddAttr(u"n", UnicodeString(100, u'x'));
        e->AddAttr(u"m", UnicodeString(c.SecondLength, u'y'));
        std::string first = "\t<e n=\"" + std::string(100, 'x') + "\"";
        std::string second =
            std::string(c.Wraps ? "\n\t" : "") + " m=\"" + std::string(c.SecondLength, 'y') + "\"";
        EXPECT_EQ(NOMToXMLString(root.get(), 2), "<r>\n" + first + second + "/>\n</r>");
        // Without line breaks nothing wraps.
        EXPECT_EQ(NOMToXMLString(root.get(), 0).find('\n'), std::string::npos);
    }
}

TEST(XmlWriter, OneAttributePerLine)
{
    auto root = New<TNOMNode>(u"r");
    root->AddAttr(u"a", u"1");
    root->AddAttr(u"b", u"2");
    root->AddChildNode(u"c");
    EXPECT_EQ(NOMToXMLString(root.get(), 32 | 2), "<r a=\"1\"\nb=\"2\">\n<c\n/>\n\n</r>");
    // Without line breaks a blank keeps the attributes apart.
    EXPECT_EQ(NOMToXMLString(root.get(), 32), "<r a=\"1\" b=\"2\"><c/></r>");
}

// A target that is not a memory stream: receives the document in one write.
class TCountingStream : public TStream
{
    QS_CLASS(TCountingStream, TStream)
    std::string Data;
    int Writes = 0;
    bool Refuse = false;
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override
    {
        ++Writes;
        if (Refuse)
            return 0;
        Data.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        return count;
    }
};

TEST(XmlWriter, Targets)
{
    auto root = Shards();
    auto counting = New<TCountingStream>();
    SaveNOMToStream(counting.get(), root.get(), 7);
    EXPECT_EQ(counting->Data, NOMToXMLString(root.get(), 7));
    EXPECT_EQ(counting->Writes, 1);

    auto memory = New<TMemoryStream>();
    memory->WriteBuffer("xy", 2);
    SaveNOMToStream(memory.get(), root.get(), 0);
    RawByteString all;
    ReadStreamToRawString(all, memory.get());
    EXPECT_EQ(all, "xy" + NOMToXMLString(root.get(), 0));

    counting->Refuse = true;
    EXPECT_THROW(SaveNOMToStream(counting.get(), root.get(), 0), EWriteError);
}

// Round trip: random trees written with each layout read back equal.
class TTreeMaker
{
public:
    explicit TTreeMaker(uint32_t seed) : Rng_(seed) {}

    TOwned<TNOMNode> Make(bool leafTextOnly)
    {
        auto root = New<TNOMNode>(Name());
        Fill(root.get(), 0, leafTextOnly);
        return root;
    }

private:
    int Pick(int n) { return static_cast<int>(Rng_() % static_cast<uint32_t>(n)); }

    UnicodeString Name()
    {
        static const char16_t* names[] = {u"a",     u"item", u"x-y.z", u"ns:tag", u"_u", u"\u00e9l\u00e8ve",
                                          u"\u4e2d"};
        return names[Pick(7)];
    }

    UnicodeString Text()
    {
        static const char16_t* parts[] = {u"a",      u" ",   u"&",          u"<",    u">", u"\"",
                                          u"'",      u"\t",  u"\r",         u"\n",   u"x", u"\u00e9",
                                          u"\u20ac", u"]]>", u"\U0001F600", u"&amp;"};
        UnicodeString s;
        for (int n = Pick(6); n > 0; --n)
            s += parts[Pick(16)];
        // Text made only of blanks is not character data.
        if (s.find_first_not_of(u' ') == UnicodeString::npos)
            s.clear();
        return s;
    }

    void Fill(TNOMNode* node, int depth, bool leafTextOnly)
    {
        std::vector<UnicodeString> used;
        for (int n = Pick(4); n > 0; --n) {
            UnicodeString name = Name();
            if (std::find(used.begin(), used.end(), name) != used.end())
                continue;
            used.push_back(name);
            TNOMAttr* a = node->AddAttr(name, Text(), Pick(2) == 0);
            a->Value += u"v"; // differs from the default: written
        }
        int children = depth < 4 ? Pick(4) : 0;
        if (children == 0 || !leafTextOnly)
            node->SetValue(Text());
        for (int i = 0; i < children; ++i)
            Fill(node->AddChildNode(Name()), depth + 1, leafTextOnly);
    }

    std::mt19937 Rng_;
};

std::string DumpNodeTree(const TNOMNode* node)
{
    std::string s = "<" + StrToUtf8(node->Name.Str());
    for (const TNOMAttr* a : node->Attributes)
        s += " " + StrToUtf8(a->Name.Str()) + "=[" + StrToUtf8(a->Value) + "]";
    s += ">[" + StrToUtf8(node->Value) + "]";
    for (const TNOMNode* child : node->Children)
        s += DumpNodeTree(child);
    return s + "</>";
}

TEST(XmlWriter, RoundTrip)
{
    for (int32_t flags : {0, 1, 2, 4, 7, 8, 16 | 4, 32, 32 | 2, 64, 64 | 8 | 2}) {
        bool lineBreaks = (flags & (2 | 16)) != 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " seed " + std::to_string(seed));
            // With line breaks the indentation would join the text of an
            // element that also has children.
            TOwned<TNOMNode> tree = TTreeMaker(seed).Make(lineBreaks);
            auto stream = New<TMemoryStream>();
            SaveNOMToStream(stream.get(), tree.get(), flags);
            stream->SetPosition(0);
            UnicodeString error;
            TOwned<TNOMNode> back = LoadNOMFromStream(stream.get(), error, nullptr, 0, 1);
            ASSERT_TRUE(back) << StrToUtf8(error) << "\n" << NOMToXMLString(tree.get(), flags);
            ASSERT_EQ(DumpNodeTree(back.get()), DumpNodeTree(tree.get()))
                << NOMToXMLString(tree.get(), flags);
        }
    }
}

} // namespace
