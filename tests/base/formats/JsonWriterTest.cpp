/*
 * Compares the writer's output with exact expected text, both for trees written through
 * JSONToRawString and for calls made directly on a TJSONWriter. Direct calls come in order: Begin
 * and End calls nest, values go in between, and GetText closes a root object that is still open.
 * Further tests cover number formatting, quoting at every offset around the 16-byte scan steps,
 * and the growth and reuse of the buffer. The last test ties writer and reader together by writing
 * random trees, parsing the text and comparing both trees.
 */
#include "base/formats/JsonWriter.h"

#include "base/formats/Json.h"
#include "base/io/Streams.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace {

// {"a": 1, "b": [true, null], "c": "x"}
TOwned<TJSONObject> SampleTree()
{
    // Each node is filled before it is moved into its parent, since the local owner no longer
    // holds it afterwards. The order of the AddMember calls is the order in the text.
    auto root = New<TJSONObject>();
    auto a = New<TJSONobjectMethod>("a");
    a->Add(New<TJSONInteger>(1));
    root->AddMember(std::move(a));
    // There is no array type: an object with items and no members is written in brackets.
    auto items = New<TJSONObject>();
    items->Add(New<TJSONboolean>(true));
    items->Add(New<TJSONnull>());
    auto b = New<TJSONobjectMethod>("b");
    b->Add(std::move(items));
    root->AddMember(std::move(b));
    auto c = New<TJSONobjectMethod>("c");
    c->Add(New<TJSONstring>("x"));
    root->AddMember(std::move(c));
    return root;
}

// Each level indents by one blank. Without line breaks, the break and its indent shrink to a
// single blank, also just inside the brackets. The mode 7 gives the same layout as jlbNone.
TEST(JsonWriterTest, TreeLayouts)
{
    auto tree = SampleTree();
    EXPECT_EQ(JSONToRawString(tree.get(), "", jlbCRLF),
              "{\r\n \"a\": 1,\r\n \"b\": [\r\n  true,\r\n  null\r\n ],\r\n \"c\": \"x\"\r\n}");
    EXPECT_EQ(JSONToRawString(tree.get(), "", jlbLF),
              "{\n \"a\": 1,\n \"b\": [\n  true,\n  null\n ],\n \"c\": \"x\"\n}");
    EXPECT_EQ(JSONToRawString(tree.get(), "", jlbNone), R"({ "a": 1, "b": [ true, null ], "c": "x" })");
    EXPECT_EQ(JSONToRawString(tree.get(), "", 7), R"({ "a": 1, "b": [ true, null ], "c": "x" })");
    // A name selects that member's value.
    EXPECT_EQ(JSONToRawString(tree.get(), "b", jlbNone), "[ true, null ]");
    // A name that is not found gives empty text, as a null tree does, and not the word null.
    EXPECT_EQ(JSONToRawString(tree.get(), "zz", jlbNone), "");
    // The UTF-16 form keeps the quotes: the result is JSON text, not the bare value of the member.
    EXPECT_EQ(JSONToString(tree.get(), "c", jlbNone), u"\"x\"");
    EXPECT_EQ(JSONToRawString(nullptr), "");
}

// The first constructor argument decides whether the writer starts inside a root object. With
// true, GetText adds the closing brace and an unused root collapses to {}. With false nothing is
// added, so the text is empty until a value is written, and an empty name then writes the value
// alone.
TEST(JsonWriterTest, OpenRoot)
{
    auto empty = New<TJSONWriter>(true, jlbCRLF);
    EXPECT_EQ(empty->GetText(), "{}");
    EXPECT_EQ(empty->GetText(), "{}") << "the root is closed once";

    auto one = New<TJSONWriter>(true, jlbCRLF);
    one->WriteInteger("a", 1);
    EXPECT_EQ(one->GetText(), "{\r\n \"a\": 1\r\n}");

    auto bare = New<TJSONWriter>(false, jlbCRLF);
    EXPECT_EQ(bare->GetText(), "");
    bare->WriteInteger("", 5);
    EXPECT_EQ(bare->GetText(), "5");
}

TEST(JsonWriterTest, ValueCalls)
{
    auto w = New<TJSONWriter>(true, jlbNone);
    w->WriteString("s", u"caf\u00e9");
    // WriteRawString takes bytes that are already UTF-8, whereas WriteString above converts from
    // UTF-16. Both go through the same quoting.
    w->WriteRawString("r", "\xE2\x82\xAC");
    w->WriteInt64("min", std::numeric_limits<int64_t>::min());
    w->WriteInteger("neg", -42);
    w->WriteBool("t", true);
    w->WriteBool("f", false);
    // The text is taken as finished JSON: it gets a name and a separator but no quotes.
    w->WriteValue("v", "null");
    w->BeginArray("arr");
    w->WriteInteger("", 1);
    w->BeginObject();
    // Closed without content, the object is written as {} with no blank or line break inside; the
    // array below does the same.
    w->EndObject();
    w->BeginArray();
    w->EndArray();
    w->EndArray();
    w->BeginObject("o");
    w->WriteDouble("d", 2);
    w->EndObject();
    // Appended just where the text stands, without comma or blank, which is why it touches the
    // brace before it in the expected text.
    w->WriteRaw("/*raw*/");
    EXPECT_EQ(w->GetText(),
              "{ \"s\": \"caf\xC3\xA9\", \"r\": \"\xE2\x82\xAC\", \"min\": -9223372036854775808, "
              "\"neg\": -42, \"t\": true, \"f\": false, \"v\": null, \"arr\": [ 1, {}, [] ], "
              "\"o\": { \"d\": 2.00 }/*raw*/ }");
}

// Values are rounded to 15 significant digits, so 0.1 + 0.2 loses its last digits and gives 0.3. A
// whole number written without an exponent gets .00, which keeps it a double when read back.
// Exponents begin where 15 digits no longer reach, at 1E15, and below 0.0001. JSON has no form for
// NaN and infinity, so they become null. The largest double would round up to
// 1.79769313486232E308, which is out of range, and is written with 17 digits.
TEST(JsonWriterTest, Doubles)
{
    struct Case
    {
        double value;
        std::string text;
    } cases[] = {
        {2, "2.00"},
        {0.5, "0.5"},
        {1E20, "1E20"},
        {-3, "-3.00"},
        {0, "0.00"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345, "123456789012345.00"},
        {1E15, "1E15"},
        {0.0001, "0.0001"},
        {1E-5, "1E-5"},
        {-2.5E-7, "-2.5E-7"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        // Near the largest double, 15 digits would round past it.
        {1.79769313486231E308, "1.79769313486231E308"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157E308"},
    };
    for (const auto& c : cases) {
        // A new writer for every case, so that no separator from an earlier value gets into the
        // text.
        auto w = New<TJSONWriter>(false, jlbNone);
        w->WriteDouble("", c.value);
        EXPECT_EQ(w->GetText(), c.text) << c.text;
    }
    // Every finite double is read back, not dropped as out of range.
    for (double value :
         {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1.797693134862315E308,
          1.79769313486231E308, std::numeric_limits<double>::denorm_min()}) {
        auto items = New<TJSONObject>();
        items->Add(New<TJSONDouble>(value));
        const RawByteString text = JSONToRawString(items.get(), "", jlbNone);
        auto back = JSONParse(text);
        ASSERT_EQ(back->GetCount(), 1) << text;
        // The cast gives null for any other kind, so a value that came back as null or as an
        // integer is caught before read is used.
        auto* read = dynamic_cast<const TJSONDouble*>(back->GetItem(0));
        ASSERT_NE(read, nullptr) << text;
        EXPECT_TRUE(std::isfinite(read->Value)) << text;
        // Compares the ratio, because 15 digits may change the last bits. A fixed distance would
        // mean nothing for values that range from the smallest denormal to the largest double.
        EXPECT_NEAR(read->Value / value, 1.0, 1E-14) << text;
    }
    auto tree = New<TJSONObject>();
    // Inside an array a NaN is written as null and not left out, so the items after it keep their
    // index.
    tree->Add(New<TJSONDouble>(std::nan("")));
    tree->Add(New<TJSONDouble>(1.5));
    EXPECT_EQ(JSONToRawString(tree.get(), "", jlbNone), "[ null, 1.5 ]");
}

TEST(JsonWriterTest, Quote)
{
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"\x01/", R"("\u0001/")"},
        {"\x1F\x7F", "\"\\u001F\x7F\""},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\xC3\xA9\xFF", "\"\xC3\xA9\xFF\""},
        {std::string("\0", 1), R"("\u0000")"},
        {"", R"("")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSONQuote(c.in), c.out) << c.in;
    EXPECT_EQ(JSONQuoteW(u"\u00e9\n"), "\"\xC3\xA9\\n\"");
}

TEST(JsonWriterTest, EmptyObjectsDisappear)
{
    // Members "a" and "b" vanish together with their names because their values hold nothing. "d"
    // stays, since it does hold a member. That member is itself empty and writes nothing, so only
    // {} remains of it.
    auto tree = JSONParse(R"({"a":{},"b":[],"c":1,"d":{"e":{}}})");
    EXPECT_EQ(JSONToRawString(tree.get(), "", jlbNone), R"({ "c": 1, "d": {} })");
    auto empty = New<TJSONObject>();
    EXPECT_EQ(JSONToRawString(empty.get()), "");

    // An object with both members and items writes both under its name.
    auto both = New<TJSONObject>();
    // The item is added before the member, yet the members come first in the output. The name "x"
    // is then written twice, once for each list.
    both->Add(New<TJSONInteger>(1));
    auto m = New<TJSONobjectMethod>("m");
    m->Add(New<TJSONInteger>(2));
    both->AddMember(std::move(m));
    auto w = New<TJSONWriter>(true, jlbNone);
    w->WriteNode("x", both.get());
    // A null node writes nothing at all, not even its name.
    w->WriteNode("nil", nullptr);
    EXPECT_EQ(w->GetText(), R"({ "x": { "m": 2 }, "x": [ 1 ] })");
}

TEST(JsonWriterTest, EmptyMemberNamesAreWritten)
{
    // A member keeps its name even when it is empty, at any depth; array
    // items stay bare.
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"":0})", R"({ "": 0 })"},
        {R"({"":{"":"x"},"a":[1,{"":[2]}]})", R"({ "": { "": "x" }, "a": [ 1, { "": [ 2 ] } ] })"},
        {R"({"":[true,{"":null}]})", R"({ "": [ true, { "": null } ] })"},
        {R"({"":1.5,"b":{"":{"c":2}}})", R"({ "": 1.5, "b": { "": { "c": 2 } } })"},
    };
    for (const auto& c : cases) {
        auto tree = JSONParse(c.in);
        RawByteString text = JSONToRawString(tree.get(), "", jlbNone);
        EXPECT_EQ(text, c.out) << c.in;
        // Writing, parsing and writing again must give the same text, which shows that the empty
        // names also survive the reader.
        EXPECT_EQ(JSONToRawString(JSONParse(text).get(), "", jlbNone), text) << c.in;
    }
}

TEST(JsonWriterTest, SaveToStream)
{
    auto stream = New<TMemoryStream>();
    auto w = New<TJSONWriter>(true, jlbNone);
    w->WriteBool("ok", true);
    w->SaveToStream(stream.get());
    // Saving does not use up the text or close the root a second time, so the second call appends
    // an identical copy.
    w->SaveToStream(stream.get());
    RawByteString text;
    // Returns everything in the stream, although the two saves have left the position at its end.
    ReadStreamToRawString(text, stream.get());
    EXPECT_EQ(text, R"({ "ok": true }{ "ok": true })");

    auto empty = New<TMemoryStream>();
    New<TJSONWriter>(false, jlbNone)->SaveToStream(empty.get());
    EXPECT_EQ(empty->GetSize(), 0);
}

// The constructor argument is the grow step, and nothing is allocated before the first write. The
// first 3 bytes get one step, 10. With 11 bytes needed an eighth is only 1, so the step counts and
// the capacity becomes 20. For 211 bytes an eighth is 26, but 20 + 26 is still too little and the
// need itself is taken. One more byte then adds 212 / 8 = 26 to 211, giving 237.
TEST(JsonWriterTest, BufferGrowth)
{
    auto buffer = New<TFastBufferWriter>(10);
    EXPECT_EQ(buffer->Capacity(), 0);
    buffer->Write("abc");
    EXPECT_EQ(buffer->Capacity(), 10);
    buffer->Write("defghijk");
    EXPECT_EQ(buffer->Capacity(), 20) << "by the grow step";
    buffer->WriteFill('z', 200);
    EXPECT_EQ(buffer->Capacity(), 211) << "the need, when an eighth of it is above the step";
    buffer->Write("!");
    EXPECT_EQ(buffer->Capacity(), 211 + 212 / 8);
    EXPECT_EQ(std::string(buffer->Buffer(), buffer->Length()), "abcdefghijk" + std::string(200, 'z') + "!");
}

// A piece of text and its quoted form. Pieces are written between runs of
// a background character at every position around the 16-byte steps of the
// scans, in texts of every length up to a few steps and in long ones.
struct TQuoteCase
{
    std::u16string piece;
    // The UTF-8 output for the piece alone; the tests add the enclosing quotes.
    std::string quoted;
};

std::u16string Units(std::initializer_list<char16_t> units)
{
    return std::u16string(units);
}

// check(before, after) for each length and each position of a piece in it:
// `before` background characters, the piece, `after` more.
template <class F> void ForEachPlacement(F check)
{
    // Lengths 1 to 40 cover no full step, one and two steps of 16 with every possible tail, 63 to
    // 65 lie around four steps, and 1000 stands for a long run.
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 40; ++n)
        lengths.push_back(n);
    for (size_t n : {63, 64, 65, 1000})
        lengths.push_back(n);
    // The piece counts as one position, so before + after + 1 is n: for n = 3 the calls are (0,2),
    // (1,1) and (2,0). Over all lengths that makes 820 + 192 + 1000 = 2012 placements for each
    // piece and background.
    for (size_t n : lengths)
        for (size_t at = 0; at < n; ++at)
            check(at, n - at - 1);
}

TEST(JsonWriterTest, QuotedPiecesAtEveryPosition)
{
    // Bytes written as UTF-8 text.
    const std::pair<std::string, std::string> bytes[] = {
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"\n", R"(\n)"},
        {"\b", R"(\b)"},
        {"\x01", R"(\u0001)"},
        {"\x1F", R"(\u001F)"},
        {std::string(1, '\0'), R"(\u0000)"},
        {" ", " "},
        {"/", "/"},
        {"\x7F", "\x7F"},
        {"\x80", "\x80"},
        {"\xFF", "\xFF"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\"\x02", R"(\"\u0002)"},
    };
    for (const auto& [piece, quoted] : bytes) {
        // The second background takes two bytes per character, so the piece lands at byte offset 2
        // * before and its neighbours are not ASCII.
        for (const std::string background : {"a", "\xC3\xA9"}) {
            // A failing ASSERT leaves only this lambda, so the remaining placements still run and
            // report.
            ForEachPlacement([&](size_t before, size_t after) {
                std::string text, expected = "\"";
                for (size_t i = 0; i < before; ++i)
                    text += background;
                // Has to come before the piece is added to text: at this moment text is just the
                // leading background, which is the same in the input and in the output.
                expected += text + quoted;
                text += piece;
                for (size_t i = 0; i < after; ++i) {
                    text += background;
                    expected += background;
                }
                expected += "\"";
                ASSERT_EQ(JSONQuote(text), expected) << quoted << " after " << before;
                // The same bytes go through a writer as well, and it must agree with JSONQuote.
                // Without a root and a name its text is the quoted string alone.
                auto w = New<TJSONWriter>(false, jlbNone);
                w->WriteRawString("", text);
                ASSERT_EQ(w->GetText(), expected) << quoted << " after " << before;
            });
        }
    }

    // UTF-16 units, converted to UTF-8 on the way: the saturated narrowing
    // of the vector step must not take 0x0100 or 0x8000 and above for ASCII.
    const TQuoteCase units[] = {
        {u"\"", R"(\")"},
        {u"\x1F", R"(\u001F)"},
        {Units({0}), R"(\u0000)"},
        {u"\u007F", "\x7F"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u00FF", "\xC3\xBF"},
        {u"\u0100", "\xC4\x80"},
        {u"\u7FFF", "\xE7\xBF\xBF"},
        {u"\u8000", "\xE8\x80\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        // Lone surrogates: U+DC80 to U+DCFF stand for a byte, others are
        // written as U+FFFD.
        {Units({0xD800}), "\xEF\xBF\xBD"},
        {Units({0xDC00}), "\xEF\xBF\xBD"},
        {Units({0xDC85}), "\x85"},
        {Units({0xDCFF}), "\xFF"},
        {Units({0xD800, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {Units({0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {Units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
    };
    for (const TQuoteCase& c : units) {
        // Both backgrounds are one unit long, but the second comes out as two bytes, so positions
        // in the input and the output drift apart.
        for (const std::u16string background : {u"a", u"\u00E9"}) {
            const std::string backgroundUtf8 = background == u"a" ? "a" : "\xC3\xA9";
            ForEachPlacement([&](size_t before, size_t after) {
                std::u16string text;
                std::string expected = "\"";
                for (size_t i = 0; i < before; ++i) {
                    text += background;
                    expected += backgroundUtf8;
                }
                // Neither background is a surrogate, so a lone one in the piece cannot pair up
                // with its neighbour and has to be replaced or turned into its byte.
                text += c.piece;
                expected += c.quoted;
                for (size_t i = 0; i < after; ++i) {
                    text += background;
                    expected += backgroundUtf8;
                }
                expected += "\"";
                ASSERT_EQ(JSONQuoteW(text), expected) << c.quoted << " after " << before;
                // This writer has a root and the value has a name, so the expected string is
                // wrapped in the braces and the key before it is compared.
                auto w = New<TJSONWriter>(true, jlbNone);
                w->WriteString("k", text);
                ASSERT_EQ(w->GetText(), "{ \"k\": " + expected + " }") << c.quoted << " after " << before;
            });
        }
    }
}

TEST(JsonWriterTest, EscapesLongerThanTheRoomMadeForTheText)
{
    // Every byte takes six: the room made for the plain text is made again.
    const std::string controls(5000, '\x01');
    // The result is 5000 * 6 + 2 = 30002 bytes, six times the input plus the two quotes.
    std::string expected = "\"";
    for (size_t i = 0; i < controls.size(); ++i)
        expected += R"(\u0001)";
    expected += "\"";
    EXPECT_EQ(JSONQuote(controls), expected);
    EXPECT_EQ(JSONQuoteW(std::u16string(5000, u'\x01')), expected);
    // Here the growth comes from the conversion and not from escapes: each unit becomes three
    // bytes, 15002 in all with the quotes.
    const std::u16string wide(5000, u'\u20AC');
    std::string euros = "\"";
    for (size_t i = 0; i < wide.size(); ++i)
        euros += "\xE2\x82\xAC";
    EXPECT_EQ(JSONQuoteW(wide), euros + "\"");
}

TEST(JsonWriterTest, IndentBeyondSixteenLevels)
{
    // One blank per level at any depth.
    constexpr int kDepth = 20;
    // Only the two modes that break lines are run, as jlbNone has no indent to check.
    for (int mode : {jlbCRLF, jlbLF}) {
        const std::string lineBreak = mode == jlbCRLF ? "\r\n" : "\n";
        auto w = New<TJSONWriter>(false, mode);
        std::string expected;
        for (int level = 0; level < kDepth; ++level) {
            w->BeginArray();
            // The outermost bracket starts the text, so it gets neither a break nor blanks; at
            // level 1 a break and one blank come first.
            expected += (level > 0 ? lineBreak + std::string(size_t(level), ' ') : "") + "[";
        }
        w->WriteInteger("", 1);
        expected += lineBreak + std::string(kDepth, ' ') + "1";
        // The brackets close at the indent of the level that opened them, from 19 blanks down to
        // none. Even the last one stands on its own line, so it gets a break.
        for (int level = kDepth - 1; level >= 0; --level) {
            w->EndArray();
            expected += lineBreak + std::string(size_t(level), ' ') + "]";
        }
        EXPECT_EQ(w->GetText(), expected);
    }
}

TEST(JsonWriterTest, AWriterAfterALargeOneStartsEmpty)
{
    // The thread keeps the first writer's block for the next.
    {
        // The inner scope matters: this writer has to be destroyed before the next one is made, or
        // its block would still be in use.
        auto large = New<TJSONWriter>(true, jlbCRLF);
        for (int i = 0; i < 20000; ++i)
            large->WriteRawString("item", "some text to fill the block");
        // Each entry takes 41 bytes: break 2, blank 1, name with colon and blank 8, quoted text
        // 29, comma 1. The text is therefore about 820000 bytes long, well above the bound.
        EXPECT_GT(large->GetText().size(), 500000u);
    }
    auto next = New<TJSONWriter>(true, jlbNone);
    next->WriteBool("ok", true);
    EXPECT_EQ(next->GetText(), R"({ "ok": true })");
    // The 14 bytes include the blank and brace that close the root, which GetText has written by
    // now. Anything left over from the large text would show up here.
    EXPECT_EQ(next->Length(), 14);
}

// Random trees without empty objects (the writer leaves those out) and with
// doubles that 15 digits hold exactly.
class TTreeGenerator
{
public:
    explicit TTreeGenerator(unsigned seed) : rng_(seed) {}

    // Makes one to four children, so no object is empty, and they are either all members or all
    // items. A node with both lists would be written twice under its name and read back as two
    // members.
    TOwned<TJSONObject> Tree(int depth)
    {
        auto obj = New<TJSONObject>();
        int n = Pick(1, 4);
        bool members = Pick(0, 1) == 1;
        for (int i = 0; i < n; ++i) {
            if (members) {
                // An empty name would write a bare value.
                auto m = New<TJSONobjectMethod>("k" + Text());
                // Names can repeat, for instance when two of them get no text after the k. The
                // reader keeps duplicates in order, so the comparison still holds.
                m->Add(Value(depth));
                obj->AddMember(std::move(m));
            } else {
                obj->Add(Value(depth));
            }
        }
        return obj;
    }

private:
    // Both ends are included, which is why the tables are indexed up to size - 1. Every call
    // advances the one generator, so adding a draw anywhere changes all values that follow.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::string Text()
    {
        static const std::string pieces[] = {
            "a", "\"",   "\\",   "/", "\n", "\x01", "\x1F", "\xC3\xA9", "\xF0\x9F\x98\x80",
            " ", "\x7F", "\xFF", "{", "]"};
        std::string s;
        for (int i = Pick(0, 5); i > 0; --i)
            s += pieces[Pick(0, std::size(pieces) - 1)];
        return s;
    }

    TOwned<TJSONbase> Value(int depth)
    {
        // At depth 0 only the five leaf kinds can come up. Above that, 5 and 6 both reach the
        // default branch, so two draws in seven nest further, and the falling depth ends the
        // recursion.
        switch (Pick(0, depth > 0 ? 6 : 4)) {
        case 0: {
            // Includes both ends of the 64-bit range and 2^32 + 1, which would come back as 1 if
            // only 32 bits were kept.
            static const int64_t ints[] = {
                0,         -1, 7, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                4294967297};
            return New<TJSONInteger>(ints[Pick(0, std::size(ints) - 1)]);
        }
        case 1: {
            // The whole values test the kind: 3.0 is written as 3.00 and 1E20 with its exponent.
            // Written as plain digits they would be read back as integers, or not at all.
            static const double doubles[] = {0.5, -2.0, 1E20, 1.25E-7, 3.0, 123456.789, -0.001};
            return New<TJSONDouble>(doubles[Pick(0, std::size(doubles) - 1)]);
        }
        case 2:
            return New<TJSONstring>(Text());
        case 3:
            return New<TJSONboolean>(Pick(0, 1) == 1);
        case 4:
            return New<TJSONnull>();
        default:
            return Tree(depth - 1);
        }
    }

    std::mt19937 rng_;
};

// Declared ahead because the two functions call each other, one for the lists and one for the
// single node.
std::string DumpJsonTree(const TJSONbase* node);

// Always prints both lists, so an empty node reads {}[] and a member can never be mistaken for an
// item. The comma after the last entry does no harm, as such strings are only compared with each
// other.
std::string DumpJsonObject(const TJSONObject* obj)
{
    std::string s = "{";
    for (int32_t i = 0; i < obj->GetMemberCount(); ++i)
        s += obj->GetMemberName(i) + "=" + DumpJsonTree(obj->GetMemberValue(i)) + ",";
    s += "}[";
    for (int32_t i = 0; i < obj->GetCount(); ++i)
        s += DumpJsonTree(obj->GetItem(i)) + ",";
    return s + "]";
}

std::string DumpJsonTree(const TJSONbase* node)
{
    if (!node)
        return "_";
    if (auto* i = dynamic_cast<const TJSONInteger*>(node))
        return "i" + std::to_string(i->Value);
    if (auto* d = dynamic_cast<const TJSONDouble*>(node)) {
        char buf[64];
        // The shortest text that reads back exactly differs whenever two doubles differ, so equal
        // strings here mean equal values and not merely close ones.
        return "d" + std::string(buf, std::to_chars(buf, buf + sizeof(buf), d->Value).ptr);
    }
    if (auto* s = dynamic_cast<const TJSONstring*>(node))
        return "s'" + s->Value + "'";
    if (auto* b = dynamic_cast<const TJSONboolean*>(node))
        return b->Value ? "true" : "false";
    if (node->Is<TJSONnull>())
        return "null";
    return DumpJsonObject(static_cast<const TJSONObject*>(node));
}

TEST(JsonWriterTest, ParseOfWriteGivesAnEqualTree)
{
    // The fixed seed gives the same trees on every run with the same standard library, so a
    // failure can be repeated.
    TTreeGenerator generator(2024);
    for (int n = 0; n < 300; ++n) {
        auto tree = generator.Tree(4);
        // All three layouts write the same tree, 900 round trips in total. White space must make
        // no difference to what the reader builds.
        for (int mode : {jlbCRLF, jlbLF, jlbNone}) {
            RawByteString text = JSONToRawString(tree.get(), "", mode);
            auto back = JSONParse(text);
            ASSERT_EQ(DumpJsonTree(back.get()), DumpJsonTree(tree.get())) << text;
        }
    }
}

} // namespace
