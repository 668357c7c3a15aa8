/*
 * Exercises the JSON reader from two sides. The tree tests parse a text, render the result with
 * Dump and compare it with a short expected string, so one table row covers kind, value, order and
 * the point where reading stopped. The typed getters, positional access, ownership in the tree
 * nodes and loading from a stream have tests of their own. At the end a recording loader takes the
 * reader's events in place of a tree and logs the order, handles and positions in which they
 * arrive.
 */
#include "base/formats/Json.h"

#include "base/core/Exceptions.h"
#include "base/io/Streams.h"

#include <gtest/gtest.h>

#include <charconv>

namespace {

// A compact, unambiguous picture of a tree: i5, d1.5, s'x', true, null,
// {name=value,...} and [item,...]; a member without a value shows "_".
std::string Dump(const TJSONbase* node)
{
    // Tested first because every later branch calls through the pointer. The recursion arrives
    // here with null when GetMemberValue has no value to hand out.
    if (!node)
        return "_";
    if (node->Is<TJSONInteger>())
        return "i" + std::to_string(static_cast<const TJSONInteger*>(node)->Value);
    if (node->Is<TJSONDouble>()) {
        char buf[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, so 1.0 becomes "1" and only the leading d tells it from an integer. It adds no
        // terminator, hence the string ends at r.ptr.
        auto r = std::to_chars(buf, buf + sizeof(buf), static_cast<const TJSONDouble*>(node)->Value);
        return "d" + std::string(buf, r.ptr);
    }
    if (node->Is<TJSONstring>())
        return "s'" + static_cast<const TJSONstring*>(node)->Value + "'";
    if (node->Is<TJSONboolean>())
        return static_cast<const TJSONboolean*>(node)->Value ? "true" : "false";
    if (node->Is<TJSONnull>())
        return "null";
    // Whatever is left is taken for an object, and arrays are objects too, with items in place of
    // members. A new leaf kind needs its own test above this cast.
    auto* obj = static_cast<const TJSONObject*>(node);
    std::string s;
    // Braces are left out only when there are items and no members. A node with neither list
    // prints "{}", so an empty array looks the same as an empty object: "d":[] shows as d={}.
    if (obj->GetMemberCount() > 0 || obj->GetCount() == 0) {
        s += "{";
        for (int32_t i = 0; i < obj->GetMemberCount(); ++i)
            s += (i ? "," : "") + obj->GetMemberName(i) + "=" + Dump(obj->GetMemberValue(i));
        s += "}";
    }
    if (obj->GetCount() > 0) {
        s += "[";
        for (int32_t i = 0; i < obj->GetCount(); ++i)
            s += (i ? "," : "") + Dump(obj->GetItem(i));
        s += "]";
    }
    return s;
}

std::string ParseDump(std::string_view text)
{
    // The owner returned by JSONParse is a temporary that lives until the end of the full
    // expression, so the raw pointer stays valid while Dump walks the tree.
    return Dump(JSONParse(text).get());
}

// JSONParse answers with a tree for every row, even for empty text. Reading stops at the first
// error and keeps what came before: [1,,2] gives [i1], and truex gives true but loses the member
// after it. Missing commas between members and trailing commas are no errors. A scalar at the top
// level has no object to go into, so "5" leaves the root empty.
TEST(JsonTest, LenientDialect)
{
    struct Case
    {
        std::string text, tree;
    } cases[] = {
        {R"({"a":1 "b":2})", "{a=i1,b=i2}"},
        {R"({"a":1,})", "{a=i1}"},
        {R"({"a":})", "{a=_}"},
        {R"([1,,2])", "[i1]"},
        {R"([1,2,])", "[i1,i2]"},
        {R"({"a":1}{"b":2})", "{a=i1}"},
        {R"([1,2])", "[i1,i2]"},
        {"5", "{}"},
        {R"("text")", "{}"},
        {"", "{}"},
        {" \t\r\n", "{}"},
        {"garbage", "{}"},
        {R"({"a":1} garbage)", "{a=i1}"},
        {"\xEF\xBB\xBF{\"a\":1}", "{a=i1}"},
        {"\xEF\xBB\xBF", "{}"},
        {" \t\r\n{ \"a\" : [ true , false , null ] }", "{a=[true,false,null]}"},
        {R"({"a":{"b":[1,{"c":"x"}]},"d":[]})", "{a={b=[i1,{c=s'x'}]},d={}}"},
        {R"({"a":truex,"b":1})", "{a=true}"},
        {R"({"a" 1})", "{}"},
        {R"({,"a":1})", "{}"},
        {R"({"a":"open)", "{a=_}"},
        {R"({"a":[1,{"b":2,"c":}]})", "{a=[i1,{b=i2,c=_}]}"},
        {R"([{"a":1}, [2, 3], "s"])", "[{a=i1},[i2,i3],s's']"},
        {R"({"x":1,"x":2})", "{x=i1,x=i2}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDump(c.text), c.tree) << c.text;
    // Every byte up to 0x20 is white space, NUL included.
    EXPECT_EQ(ParseDump(std::string_view("[1\0,2]", 6)), "[i1,i2]");
}

// The spelling decides the kind, not the value: 1.0 and 1e3 are doubles, 10 is an integer. An
// integer with a plus sign leaves the member without a value, while +1.5 is read as a double. A
// number out of range costs only its own value and reading goes on, whereas one that breaks the
// grammar ends the reading, so "b" is missing after 1. and 1e.
TEST(JsonTest, NumberKinds)
{
    struct Case
    {
        std::string text, tree;
    } cases[] = {
        {R"({"n":1.0,"m":10,"e":1e3,"p":+5})", "{n=d1,m=i10,e=d1000,p=_}"},
        {R"([-0, 007, -12, 1.5, -2.5E-1, 1E+2, +1.5])", "[i0,i7,i-12,d1.5,d-0.25,d100,d1.5]"},
        {R"([9223372036854775807, -9223372036854775808])", "[i9223372036854775807,i-9223372036854775808]"},
        // Beyond the 64-bit range the text is dropped, not wrapped.
        {R"({"a":9223372036854775808,"b":123456789012345678901234567890,"c":1})", "{a=_,b=_,c=i1}"},
        {R"({"a":-9223372036854775809,"b":2})", "{a=_,b=i2}"},
        {R"({"a":1e999,"b":1e-999})", "{a=_,b=d0}"},
        // Numbers that break the grammar fail the value.
        {R"({"a":1.,"b":2})", "{a=_}"},
        {R"({"a":1e,"b":2})", "{a=_}"},
        {R"({"a":.5})", "{a=_}"},
        {R"({"a":-})", "{a=_}"},
        {"[1, -", "[i1]"},
        {R"([1.5.5])", "[d1.5]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDump(c.text), c.tree) << c.text;
}

// Values are compared as UTF-8 bytes. A surrogate pair is joined first: D83D and DE00 give 0x10000
// + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80. An unknown escape such as \q vanishes
// together with its letter.
TEST(JsonTest, StringEscapes)
{
    struct Case
    {
        std::string text, value;
    } cases[] = {
        {R"(["\u00e9\n"])", "\xC3\xA9\x0A"},
        {R"(["\uD83D\uDE00"])", "\xF0\x9F\x98\x80"},
        {R"(["a\qb"])", "ab"},
        {R"(["\"\\\/\b\f\r\t"])", "\"\\/\b\f\r\t"},
        {R"(["\u0041\u20AC"])", "A\xE2\x82\xAC"},
        {R"(["x\uD83Dy"])", "xy"},              // a high surrogate without its partner
        {R"(["x\uDE00y"])", "xy"},              // a lone low surrogate
        {R"(["\uD83D\u0041"])", "A"},           // the partner is not a low surrogate
        {"[\"\x01\xFF\xC3\"]", "\x01\xFF\xC3"}, // bytes copied without a check
    };
    for (const auto& c : cases) {
        auto root = JSONParse(c.text);
        // Has to stop the test here: GetItem(0) on an empty list gives null, and the checks below
        // would call through it.
        ASSERT_EQ(root->GetCount(), 1) << c.text;
        auto* s = root->GetItem(0);
        ASSERT_TRUE(s->Is<TJSONstring>()) << c.text;
        EXPECT_EQ(static_cast<TJSONstring*>(s)->Value, c.value) << c.text;
    }
    EXPECT_EQ(JSONParse(R"(["\u0000"])")->GetItem(0)->Is<TJSONstring>(), true);
    // The expected string needs its explicit length of 3, since a plain literal would end at the
    // NUL and compare as "a".
    EXPECT_EQ(static_cast<TJSONstring*>(JSONParse(R"(["a\u0000b"])")->GetItem(0))->Value,
              std::string("a\0b", 3));
    // A broken \u escape and an unterminated escape fail the string.
    EXPECT_EQ(ParseDump(R"([1,"\u12G4"])"), "[i1]");
    EXPECT_EQ(ParseDump(R"([1,"\u12)"), "[i1]");
    EXPECT_EQ(ParseDump("[1,\"\\"), "[i1]");
    // Escapes in member names are resolved too.
    EXPECT_EQ(ParseDump(R"({"a\u0062":1})"), "{ab=i1}");
    // GetString answers in UTF-16, so the escape goes through the UTF-8 bytes kept in the node and
    // comes out as one unit.
    EXPECT_EQ(JSONParse(R"({"s":"caf\u00e9"})")->GetString("s", u""), u"caf\u00e9");
}

TEST(JsonTest, TypedGetters)
{
    auto root = JSONParse(R"({"big":4294967297,"i":-7,"d":2.5,"ten":10,"b":true,"s":"x\u00e9","q":"5",)"
                          R"("one":1.0,"t":"true","o":{"k":1},"arr":[1],"n":null,"x":1,"x":2,"none":})");
    // Only borrowed: root owns the tree and has to outlive every use of o and of the objects
    // fetched from it.
    TJSONObject* o = root.get();
    // 4294967297 is 2^32 + 1. GetInteger keeps the low 32 bits, which are 1, and does not fall
    // back to the default; GetInt64 gives the whole value.
    EXPECT_EQ(o->GetInteger("big", 0), 1);
    EXPECT_EQ(o->GetInt64("big", 0), 4294967297);
    EXPECT_EQ(o->GetInteger("i", 0), -7);
    EXPECT_EQ(o->GetDouble("d", false, 0), 2.5);
    // The second argument says whether an integer may answer for a double. With true, 10 becomes
    // 10.0; with false the same member gives the default, -1.
    EXPECT_EQ(o->GetDouble("ten", true, 0), 10.0);
    EXPECT_EQ(o->GetDouble("ten", false, -1), -1);
    EXPECT_TRUE(o->GetBool("b", false));
    EXPECT_EQ(o->GetRawString("s", ""), "x\xC3\xA9");
    EXPECT_EQ(o->GetString("s", u""), u"x\u00e9");
    EXPECT_EQ(o->GetInteger("x", 0), 1) << "duplicate names answer the first";
    ASSERT_NE(o->GetObject("o"), nullptr);
    EXPECT_EQ(o->GetObject("o")->GetInteger("k", 0), 1);
    // GetObject finds arrays as well, because they are nodes of the same type.
    EXPECT_EQ(o->GetObject("arr")->GetCount(), 1);

    // No conversion between kinds, and names match byte for byte.
    EXPECT_EQ(o->GetInteger("q", -1), -1);
    // 1.0 was read as a double, so even a whole value does not answer as an integer.
    EXPECT_EQ(o->GetInteger("one", -1), -1);
    EXPECT_EQ(o->GetBool("t", false), false);
    EXPECT_EQ(o->GetString("ten", u"def"), u"def");
    EXPECT_EQ(o->GetObject("s"), nullptr);
    EXPECT_EQ(o->GetInteger("X", -1), -1);
    EXPECT_TRUE(o->Has("n"));
    // An explicit null is a node of its own, which is why Has finds it, unlike the member below
    // that has no value at all.
    EXPECT_TRUE(o->FindMember("n")->Is<TJSONnull>());

    // A member without a value: present, yet Has answers false and every
    // getter its default.
    EXPECT_FALSE(o->Has("none"));
    EXPECT_FALSE(o->Has("missing"));
    EXPECT_EQ(o->GetInteger("none", 3), 3);
    EXPECT_EQ(o->GetRawString("none", "def"), "def");
    EXPECT_EQ(o->GetMemberName(o->GetMemberCount() - 1), "none");
    EXPECT_EQ(o->GetMemberValue(o->GetMemberCount() - 1), nullptr);

    // The nil-object forms answer the defaults.
    const TJSONObject* nil = nullptr;
    EXPECT_EQ(JSONGetObject(nil, "o"), nullptr);
    EXPECT_TRUE(JSONGetBool(nil, "b", true));
    EXPECT_EQ(JSONGetInteger(nil, "i", 9), 9);
    EXPECT_EQ(JSONGetInt64(nil, "i", 9), 9);
    EXPECT_EQ(JSONGetDouble(nil, "d", true, 1.5), 1.5);
    EXPECT_EQ(JSONGetRawString(nil, "s", "z"), "z");
    EXPECT_EQ(JSONGetString(nil, "s", u"z"), u"z");
    // The free functions accept the null that a failed lookup returns, so lookups can be chained
    // without a test between them.
    EXPECT_EQ(JSONGetInteger(JSONGetObject(o, "o"), "k", 0), 1);
}

// Members and items are separate lists with the same rule for indexes. While a list is empty, a
// lookup gives an empty name or null, even at index 5. Once it has entries, an index outside them
// throws: with three items, 3 and -1 raise EListError, and the member list raises
// EStringListError.
TEST(JsonTest, PositionalAccess)
{
    auto arr = JSONParse(R"([1,{"a":2},"s"])");
    EXPECT_EQ(arr->GetCount(), 3);
    EXPECT_EQ(arr->GetMemberCount(), 0);
    EXPECT_EQ(arr->GetMemberName(0), "");
    EXPECT_EQ(arr->GetMemberValue(5), nullptr);
    // The item exists but is an integer, so the answer is null and not a wrongly cast pointer.
    EXPECT_EQ(arr->GetObjectAt(0), nullptr);
    ASSERT_NE(arr->GetObjectAt(1), nullptr);
    EXPECT_EQ(arr->GetObjectAt(1)->GetMemberName(0), "a");
    EXPECT_THROW(arr->GetItem(3), EListError);
    EXPECT_THROW(arr->GetItem(-1), EListError);

    auto obj = JSONParse(R"({"a":1})");
    EXPECT_EQ(obj->GetCount(), 0);
    EXPECT_EQ(obj->GetItem(0), nullptr);
    EXPECT_THROW(obj->GetMemberName(1), EStringListError);
    EXPECT_THROW(obj->GetMemberValue(-1), EStringListError);
}

TEST(JsonTest, ModelOwnershipAndRepeatedAdd)
{
    auto member = New<TJSONobjectMethod>("m");
    member->Add(New<TJSONInteger>(1));
    // Written out as try and catch because the message is checked as well as the type. FAIL
    // returns from the test, so it cannot end up in the handler.
    try {
        member->Add(New<TJSONInteger>(2));
        FAIL() << "a second value was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TJSONobjectmethod.Add is called repeatedly");
    }
    // The refused second Add left the first value in place. This has to be read before member is
    // moved into obj below.
    EXPECT_EQ(static_cast<TJSONInteger*>(member->Value.get())->Value, 1);

    auto obj = New<TJSONObject>();
    // Adding null is ignored and leaves no empty slot behind.
    obj->Add(nullptr);
    EXPECT_EQ(obj->GetCount(), 0);
    obj->Add(New<TJSONstring>("x"));
    obj->AddMember(std::move(member));
    EXPECT_EQ(Dump(obj.get()), "{m=i1}[s'x']");
}

// A stream whose reads deliver at most a few bytes at a time.
class TTrickleStream : public TMemoryStream
{
public:
    // Caps each request at 3 bytes and leaves content and position to the base class. The 7 bytes
    // of {"a":1} therefore cannot arrive in one read.
    int32_t Read(void* buffer, int32_t count) override
    {
        return TMemoryStream::Read(buffer, std::min(count, 3));
    }
};

// Loading starts at the current position, which stands at the end after a write, so the test sets
// it back by hand. A null result means that no text was obtained: no stream, nothing left, or a
// short read. Text that was obtained but cannot be parsed gives an empty object.
TEST(JsonTest, LoadFromStream)
{
    const std::string text = R"(xx{"a":1})";
    auto stream = New<TMemoryStream>();
    EXPECT_EQ(JSONLoadFromStream(stream.get()), nullptr) << "empty stream";
    stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(JSONLoadFromStream(stream.get()), nullptr) << "nothing left after the position";
    stream->SetPosition(2);
    auto tree = JSONLoadFromStream(stream.get());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Dump(tree.get()), "{a=i1}");

    // Text without anything readable still gives an empty object.
    stream->SetPosition(0);
    tree = JSONLoadFromStream(stream.get());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Dump(tree.get()), "{}");

    TTrickleStream trickle;
    trickle.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    trickle.SetPosition(2);
    EXPECT_EQ(JSONLoadFromStream(&trickle), nullptr) << "a short read";
    EXPECT_EQ(JSONLoadFromStream(nullptr), nullptr);
}

// Follows the first item downwards and counts the arrays that hold something. [[1]] gives 2: both
// levels have an item, then GetObjectAt(0) meets the number and returns null. An empty innermost
// array is not counted, so [[]] gives 1.
int ArrayDepth(const TJSONObject* o)
{
    int depth = 0;
    while (o && o->GetCount() > 0) {
        ++depth;
        o = o->GetObjectAt(0);
    }
    return depth;
}

TEST(JsonTest, NestingLimit)
{
    // At the limit everything is read.
    std::string atLimit =
        std::string(kJsonMaxNestingDepth, '[') + "1" + std::string(kJsonMaxNestingDepth, ']');
    auto tree = JSONParse(atLimit);
    EXPECT_EQ(ArrayDepth(tree.get()), kJsonMaxNestingDepth);

    // Deeper input fails at the first bracket beyond the limit; the tree keeps
    // the levels read so far. (The root is the outermost array, so it holds
    // one level fewer than were opened.)
    std::string deep = std::string(10000, '[') + std::string(10000, ']');
    tree = JSONParse(deep);
    EXPECT_EQ(tree->GetCount(), 1);
    int depth = 0;
    // Counts nodes, not filled arrays, because the innermost array is empty here: for [[]] this
    // loop gives 2 where ArrayDepth gives 1.
    for (const TJSONObject* o = tree.get(); o; o = o->GetCount() ? o->GetObjectAt(0) : nullptr)
        ++depth;
    EXPECT_EQ(depth, kJsonMaxNestingDepth);

    std::string deepObjects;
    for (int i = 0; i < 10000; ++i)
        deepObjects += R"({"a":)";
    // None of these objects is ever closed. The deepest one kept has no object under "a", and the
    // null from GetObject ends the count below.
    tree = JSONParse(deepObjects);
    int objects = 0;
    for (const TJSONObject* o = tree.get(); o; o = o->GetObject("a"))
        ++objects;
    EXPECT_EQ(objects, kJsonMaxNestingDepth);
}

// Records the reader's events.
class TRecordingLoader : public TJsonLoader
{
public:
    explicit TRecordingLoader(int valuesWanted = 1) : valuesWanted_(valuesWanted) {}
    std::string Log;

    // Every call uses up one wanted value, so the answer depends on how often the reader asks.
    // With the default of 1 the first call brings the counter to 0 and answers true.
    bool IsDone() override
    {
        Log += "done?;";
        return --valuesWanted_ <= 0;
    }
    void* BeginObject(void* parent, int64_t pos) override { return Begin("obj", parent, pos); }
    void* BeginArray(void* parent, int64_t pos) override { return Begin("arr", parent, pos); }
    void* BeginMember(void* parent, std::string_view name, int64_t pos) override
    {
        return Begin("mem " + std::string(name), parent, pos);
    }
    // Receives the handle that the matching Begin call returned. In the logs below kind is 1 for a
    // member, 2 for an object and 3 for an array.
    void EndValue(void* h, int kind) override { Log += "end" + Id(h) + " " + std::to_string(kind) + ";"; }
    void AbortValue(void* h, int kind) override { Log += "abort" + Id(h) + " " + std::to_string(kind) + ";"; }
    void IntegerValue(void* p, int64_t v) override { Log += "int" + Id(p) + " " + std::to_string(v) + ";"; }
    void DoubleValue(void* p, double) override { Log += "dbl" + Id(p) + ";"; }
    void BooleanValue(void* p, bool v) override { Log += std::string(v ? "true" : "false") + Id(p) + ";"; }
    void StringValue(void* p, std::string_view v) override
    {
        Log += "str" + Id(p) + " " + std::string(v) + ";";
    }
    void NullValue(void* p) override { Log += "null" + Id(p) + ";"; }
    // Gets the text of a number that the reader did not turn into a value, such as +2.
    void RawValue(void* p, std::string_view t) override { Log += "raw" + Id(p) + " " + std::string(t) + ";"; }

private:
    void* Begin(const std::string& what, void* parent, int64_t pos)
    {
        Log += what + Id(parent) + " @" + std::to_string(pos) + ";";
        // Handles are plain counters dressed as pointers and must not be dereferenced. Counting
        // before returning makes the first one 1, so #0 in the log can only be the null parent of
        // a top-level value.
        return reinterpret_cast<void*>(++handles_);
    }
    static std::string Id(void* h) { return "#" + std::to_string(reinterpret_cast<intptr_t>(h)); }
    int valuesWanted_;
    intptr_t handles_ = 0;
};

TEST(JsonTest, ReaderEvents)
{
    TRecordingLoader loader;
    // The bracket is the 7th byte of the text, hence @7. The second object leaves no trace, since
    // the loader answers that it is done after the first.
    EXPECT_TRUE(JSONParseText(R"({"a": [1, +2]} {"b":1})", &loader));
    EXPECT_EQ(loader.Log, "obj#0 @1;mem a#1 @2;arr#2 @7;int#3 1;raw#3 +2;end#3 3;end#2 1;end#1 2;done?;");

    TRecordingLoader failing;
    // The x fails the array, and what is still open is aborted from the inside out: array 3,
    // member 2, object 1. IsDone is not asked after a failure.
    EXPECT_FALSE(JSONParseText(R"({"a":[true,x]})", &failing));
    EXPECT_EQ(failing.Log, "obj#0 @1;mem a#1 @2;arr#2 @6;true#3;abort#3 3;abort#2 1;abort#1 2;");

    // A loader that is never done reads every top-level value.
    TRecordingLoader all(100);
    // The unreadable x ends the reading, but the result stays true because values were completed
    // before it.
    EXPECT_TRUE(JSONParseText("1 \"s\" null x", &all));
    EXPECT_EQ(all.Log, "int#0 1;done?;str#0 s;done?;null#0;done?;");

    // The start position is 1-based and a byte-order mark there is skipped.
    TRecordingLoader fromPos;
    // The mark takes bytes 3 to 5, so the bracket is reported at 6: positions count from the start
    // of the whole text, not from where reading began.
    EXPECT_TRUE(JSONParseText("xx\xEF\xBB\xBF[3]", &fromPos, 3));
    EXPECT_EQ(fromPos.Log, "arr#0 @6;int#1 3;end#1 3;done?;");
    TRecordingLoader past;
    // A start beyond the text fails without a single event.
    EXPECT_FALSE(JSONParseText("[1]", &past, 10));
    EXPECT_EQ(past.Log, "");
}

} // namespace
