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
    auto root = New<TJSONObject>();
    auto a = New<TJSONobjectMethod>("a");
    a->Add(New<TJSONInteger>(1));
    root->AddMember(std::move(a));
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
    EXPECT_EQ(JSONToRawString(tree.get(), "zz", jlbNone), "");
    EXPECT_EQ(JSONToString(tree.get(), "c", jlbNone), u"\"x\"");
    EXPECT_EQ(JSONToRawString(nullptr), "");
}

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
    w->WriteRawString("r", "\xE2\x82\xAC");
    w->WriteInt64("min", std::numeric_limits<int64_t>::min());
    w->WriteInteger("neg", -42);
    w->WriteBool("t", true);
    w->WriteBool("f", false);
    w->WriteValue("v", "null");
    w->BeginArray("arr");
    w->WriteInteger("", 1);
    w->BeginObject();
    w->EndObject();
    w->BeginArray();
    w->EndArray();
    w->EndArray();
    w->BeginObject("o");
    w->WriteDouble("d", 2);
    w->EndObject();
    w->WriteRaw("/*raw*/");
    EXPECT_EQ(w->GetText(),
              "{ \"s\": \"caf\xC3\xA9\", \"r\": \"\xE2\x82\xAC\", \"min\": -9223372036854775808, "
              "\"neg\": -42, \"t\": true, \"f\": false, \"v\": null, \"arr\": [ 1, {}, [] ], "
              "\"o\": { \"d\": 2.00 }/*raw*/ }");
}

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
        auto* read = dynamic_cast<const TJSONDouble*>(back->GetItem(0));
        ASSERT_NE(read, nullptr) << text;
        EXPECT_TRUE(std::isfinite(read->Value)) << text;
        EXPECT_NEAR(read->Value / value, 1.0, 1E-14) << text;
    }
    auto tree = New<TJSONObject>();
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
    auto tree = JSONParse(R"({"a":{},"b":[],"c":1,"d":{"e":{}}})");
    EXPECT_EQ(JSONToRawString(tree.get(), "", jlbNone), R"({ "c": 1, "d": {} })");
    auto empty = New<TJSONObject>();
    EXPECT_EQ(JSONToRawString(empty.get()), "");

    // An object with both members and items writes both under its name.
    auto both = New<TJSONObject>();
    both->Add(New<TJSONInteger>(1));
    auto m = New<TJSONobjectMethod>("m");
    m->Add(New<TJSONInteger>(2));
    both->AddMember(std::move(m));
    auto w = New<TJSONWriter>(true, jlbNone);
    w->WriteNode("x", both.get());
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
        EXPECT_EQ(JSONToRawString(JSONParse(text).get(), "", jlbNone), text) << c.in;
    }
}

TEST(JsonWriterTest, SaveToStream)
{
    auto stream = New<TMemoryStream>();
    auto w = New<TJSONWriter>(true, jlbNone);
    w->WriteBool("ok", true);
    w->SaveToStream(stream.get());
    w->SaveToStream(stream.get());
    RawByteString text;
    ReadStreamToRawString(text, stream.get());
    EXPECT_EQ(text, R"({ "ok": true }{ "ok": true })");

    auto empty = New<TMemoryStream>();
    New<TJSONWriter>(false, jlbNone)->SaveToStream(empty.get());
    EXPECT_EQ(empty->GetSize(), 0);
}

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

// Random trees without empty objects (the writer leaves those out) and with
// doubles that 15 digits hold exactly.
class TTreeGenerator
{
public:
    explicit TTreeGenerator(unsigned seed) : rng_(seed) {}

    TOwned<TJSONObject> Tree(int depth)
    {
        auto obj = New<TJSONObject>();
        int n = Pick(1, 4);
        bool members = Pick(0, 1) == 1;
        for (int i = 0; i < n; ++i) {
            if (members) {
                // An empty name would write a bare value.
                auto m = New<TJSONobjectMethod>("k" + Text());
                m->Add(Value(depth));
                obj->AddMember(std::move(m));
            } else {
                obj->Add(Value(depth));
            }
        }
        return obj;
    }

private:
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
        switch (Pick(0, depth > 0 ? 6 : 4)) {
        case 0: {
            static const int64_t ints[] = {
                0,         -1, 7, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                4294967297};
            return New<TJSONInteger>(ints[Pick(0, std::size(ints) - 1)]);
        }
        case 1: {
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

std::string Dump(const TJSONbase* node);

std::string DumpObject(const TJSONObject* obj)
{
    std::string s = "{";
    for (int32_t i = 0; i < obj->GetMemberCount(); ++i)
        s += obj->GetMemberName(i) + "=" + Dump(obj->GetMemberValue(i)) + ",";
    s += "}[";
    for (int32_t i = 0; i < obj->GetCount(); ++i)
        s += Dump(obj->GetItem(i)) + ",";
    return s + "]";
}

std::string Dump(const TJSONbase* node)
{
    if (!node)
        return "_";
    if (auto* i = dynamic_cast<const TJSONInteger*>(node))
        return "i" + std::to_string(i->Value);
    if (auto* d = dynamic_cast<const TJSONDouble*>(node)) {
        char buf[64];
        return "d" + std::string(buf, std::to_chars(buf, buf + sizeof(buf), d->Value).ptr);
    }
    if (auto* s = dynamic_cast<const TJSONstring*>(node))
        return "s'" + s->Value + "'";
    if (auto* b = dynamic_cast<const TJSONboolean*>(node))
        return b->Value ? "true" : "false";
    if (node->Is<TJSONnull>())
        return "null";
    return DumpObject(static_cast<const TJSONObject*>(node));
}

TEST(JsonWriterTest, ParseOfWriteGivesAnEqualTree)
{
    TTreeGenerator generator(2024);
    for (int n = 0; n < 300; ++n) {
        auto tree = generator.Tree(4);
        for (int mode : {jlbCRLF, jlbLF, jlbNone}) {
            RawByteString text = JSONToRawString(tree.get(), "", mode);
            auto back = JSONParse(text);
            ASSERT_EQ(Dump(back.get()), Dump(tree.get())) << text;
        }
    }
}

} // namespace
