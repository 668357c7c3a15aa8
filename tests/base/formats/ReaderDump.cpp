/*
 * Turns what the JSON and XML readers make of a document into plain text that can be compared with
 * a stored dump. Recorder classes receive the parse events and write one line for each, and
 * separate functions print the tree built from the same input. Each XML parse gets a fresh stream
 * and receiver, so no state passes from one to the next. XML input is read once from a normal
 * stream and once in small pieces, and both dumps must agree.
 */
#include "ReaderDump.h"

#include "base/formats/Json.h"
#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <charconv>
#include <cstdint>
#include <map>

namespace qs_test {

namespace {

// Control bytes, the backslash and bytes above 0x7E as \xNN, so dumps are
// plain ASCII.
std::string Escaped(std::string_view bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: as a negative char, 0xC3 would fail the range test and give a
    // negative index into kHex.
    for (unsigned char c : bytes) {
        // The backslash is escaped too, as \x5C, so an escape in the dump cannot be confused with
        // the same characters in the document. Escaped line breaks keep each event on one line.
        if (c < 0x20 || c > 0x7E || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Goes through UTF-8, so U+00E9 appears as \xC3\xA9 whether it came from 8-bit or 16-bit text.
std::string Escaped(std::u16string_view text)
{
    return Escaped(StrToUtf8(text));
}

std::string Number(int64_t n)
{
    return std::to_string(n);
}

// The shortest text that reads back as the same double.
std::string DoubleText(double d)
{
    char buf[64];
    // The result does not depend on the locale and has no terminating zero, so r.ptr gives the
    // end. The shortest form of a double fits easily in 64 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------------------
// JSON

// Names each handle by the order of its Begin event.
class TJsonRecorder : public TJsonLoader
{
    QS_CLASS(TJsonRecorder, TJsonLoader)

    std::string Log;

    // The handle returned here is what later events name as their parent, or as the value that
    // ends. That ties the lines of the log together.
    void* BeginObject(void* parent, int64_t position) override
    {
        return Begin("object", parent, position, "");
    }
    void* BeginArray(void* parent, int64_t position) override { return Begin("array", parent, position, ""); }
    void* BeginMember(void* parent, std::string_view name, int64_t position) override
    {
        return Begin("member", parent, position, " '" + Escaped(name) + "'");
    }
    void EndValue(void* handle, int kind) override
    {
        Put("end #" + Id(handle) + " kind " + Number(int64_t{kind}));
    }
    void AbortValue(void* handle, int kind) override
    {
        Put("abort #" + Id(handle) + " kind " + Number(int64_t{kind}));
    }
    void IntegerValue(void* parent, int64_t value) override { Value(parent, "int " + Number(value)); }
    void DoubleValue(void* parent, double value) override { Value(parent, "double " + DoubleText(value)); }
    void BooleanValue(void* parent, bool value) override { Value(parent, value ? "true" : "false"); }
    void StringValue(void* parent, std::string_view value) override
    {
        Value(parent, "string '" + Escaped(value) + "'");
    }
    void NullValue(void* parent) override { Value(parent, "null"); }
    void RawValue(void* parent, std::string_view text) override
    {
        Value(parent, "raw '" + Escaped(text) + "'");
    }

private:
    static std::string Id(void* handle)
    {
        // Handles are small numbers stored in pointers. They are only converted back and never
        // followed.
        return Number(static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)));
    }
    void* Begin(const char* kind, void* parent, int64_t position, const std::string& extra)
    {
        // Counting starts at 1, so a null parent, which prints as #0, cannot be taken for a real
        // handle.
        void* handle = reinterpret_cast<void*>(static_cast<intptr_t>(++handles_));
        Put(std::string(kind) + " #" + Id(handle) + " in #" + Id(parent) + " at " + Number(position) + extra);
        return handle;
    }
    // Simple values get no handle of their own; the line names only the parent they belong to.
    void Value(void* parent, const std::string& text) { Put(text + " in #" + Id(parent)); }
    void Put(const std::string& line) { Log += "  " + line + "\n"; }

    int64_t handles_ = 0;
};

std::string DumpJsonNode(const TJSONbase* node)
{
    // A missing node prints as nil, which keeps it apart from a JSON null node, printed as null.
    if (!node)
        return "nil";
    if (auto* i = dynamic_cast<const TJSONInteger*>(node))
        return "i" + Number(i->Value);
    // The prefix keeps the number types apart: an integer 1 prints as i1 and a double 1.0 as d1.
    if (auto* d = dynamic_cast<const TJSONDouble*>(node))
        return "d" + DoubleText(d->Value);
    if (auto* s = dynamic_cast<const TJSONstring*>(node))
        return "'" + Escaped(s->Value) + "'";
    if (auto* b = dynamic_cast<const TJSONboolean*>(node))
        return b->Value ? "true" : "false";
    if (dynamic_cast<const TJSONnull*>(node))
        return "null";
    // Prints named members in braces and then indexed items in brackets, so an object with neither
    // gives {}[]. Both parts recurse, as deep as the document is nested.
    if (auto* o = dynamic_cast<const TJSONObject*>(node)) {
        std::string s = "{";
        for (int32_t i = 0; i < o->GetMemberCount(); ++i)
            s += (i ? "," : "") + ("'" + Escaped(o->GetMemberName(i)) + "'=") +
                 DumpJsonNode(o->GetMemberValue(i));
        s += "}[";
        for (int32_t i = 0; i < o->GetCount(); ++i)
            s += (i ? "," : "") + DumpJsonNode(o->GetItem(i));
        return s + "]";
    }
    // A node of a class not tested above shows up in the dump instead of vanishing.
    return "?";
}

// ---------------------------------------------------------------------------
// XML

// Delivers at most a few bytes per read, so the reader refills its buffer
// in the middle of names, values and characters.
class TTrickleStream : public TMemoryStream
{
    QS_CLASS(TTrickleStream, TMemoryStream)

    int32_t Read(void* buffer, int32_t count) override
    {
        constexpr int32_t kMostPerRead = 7; // odd, so UTF-16 units and UTF-8 sequences are cut
        // A short read does not mean the end of the stream. Ten bytes of UTF-16 arrive as 7 and
        // then 3, which cuts the fourth unit in half, and the reader has to join the pieces.
        return TMemoryStream::Read(buffer, count < kMostPerRead ? count : kMostPerRead);
    }
};

template <class TStreamClass> TOwned<TStreamClass> StreamOf(const std::string& bytes)
{
    auto stream = New<TStreamClass>();
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position after the last byte, so without this step the reader would find
    // nothing to read.
    stream->SetPosition(0);
    return stream;
}

// Each event with the line and column where the reader stood.
class TXmlRecorder : public TUnserializeEvents
{
    QS_CLASS(TXmlRecorder, TUnserializeEvents)

    std::string Log;

    void Error(std::u16string_view m) override { Put("error '" + Escaped(m) + "'"); }
    bool BeginElement(std::u16string_view n) override { return Put("begin '" + Escaped(n) + "'"); }
    bool EndElement(std::u16string_view n) override { return Put("end '" + Escaped(n) + "'"); }
    bool Text(std::u16string_view t) override { return Put("text '" + Escaped(t) + "'"); }
    bool Attribute(std::u16string_view n, std::u16string_view v) override
    {
        return Put("attr '" + Escaped(n) + "'='" + Escaped(v) + "'");
    }
    // Keeps pointers to the reader's own counters, not copies, so each event sees their current
    // values. They must be set before the first event, because Put follows them unchecked.
    void SetPositionRefs(const int32_t* line, const int32_t* column) override
    {
        line_ = line;
        column_ = column;
    }
    bool EndDocument() override { return Put("end of document"); }

private:
    bool Put(const std::string& what)
    {
        Log += "  " + Number(int64_t{*line_}) + ":" + Number(int64_t{*column_}) + " " + what + "\n";
        // Each event is accepted, so the recorder itself never refuses one.
        return true;
    }

    const int32_t* line_ = nullptr;
    const int32_t* column_ = nullptr;
};

// One line per element: its depth, name, attributes and value.
void DumpXmlNode(const TNOMNode* node, int64_t depth, std::string& out)
{
    // Depth is written as a number, and parents come before their children. A root a with
    // attribute x gives: 0 <a 'x'='1'>. Repeated attributes appear as often as the node holds
    // them.
    out += "  " + Number(depth) + " <" + Escaped(node->Name.Str());
    for (const TNOMAttr* a : node->Attributes)
        out += " '" + Escaped(a->Name.Str()) + "'='" + Escaped(a->Value) + "'";
    out += ">";
    if (!node->Value.empty())
        out += " '" + Escaped(node->Value) + "'";
    out += "\n";
    for (const TNOMNode* child : node->Children)
        DumpXmlNode(child, depth + 1, out);
}

template <class TStreamClass> std::string DumpXmlEvents(const std::string& bytes)
{
    auto stream = StreamOf<TStreamClass>(bytes);
    auto recorder = New<TXmlRecorder>();
    // The reader gets plain pointers to the stream and the recorder. Being declared last it is
    // destroyed first, so both outlive it.
    TOwned<TXMLReader> reader = New<TXMLReader>(stream.get(), recorder.get());
    // Parsing is a statement of its own, so the log and the encoding are complete when the next
    // line reads them.
    bool ok = reader->Parse();
    return recorder->Log + "  answer " + (ok ? "true" : "false") + ", encoding " +
           Number(int64_t{reader->Encoding()}) + "\n";
}

template <class TStreamClass> std::string DumpXmlTree(const std::string& bytes, int32_t flags, bool keepBad)
{
    auto stream = StreamOf<TStreamClass>(bytes);
    auto events = New<TNOMUnserializeEvents>(nullptr, 0, flags);
    // Has to be set before parsing starts, as it governs how references are handled along the way.
    events->KeepBadEntities = keepBad;
    bool ok = ParseXMLStream(stream.get(), events.get());
    std::string s = std::string("  answer ") + (ok ? "true" : "false") + ", error '" +
                    Escaped(events->ErrorText()) + "'\n";
    // The tree is printed only after a successful parse, so a failed one shows just its answer and
    // error text.
    if (ok && events->Root())
        DumpXmlNode(events->Root(), 0, s);
    return s;
}

template <class TStreamClass> std::string DumpXmlWith(const std::string& bytes)
{
    // One event run and three tree runs, each from a fresh stream. The second and third trees
    // change a single setting from the first, so a difference between sections points to that
    // setting.
    return "events:\n" + DumpXmlEvents<TStreamClass>(bytes) + "tree:\n" +
           DumpXmlTree<TStreamClass>(bytes, 0, false) + "tree refusing repeated attributes:\n" +
           DumpXmlTree<TStreamClass>(bytes, kNOMRefuseRepeatedAttr, false) +
           "tree keeping bad references:\n" + DumpXmlTree<TStreamClass>(bytes, 0, true);
}

} // namespace

std::string DumpJsonReading(std::string_view text)
{
    auto recorder = New<TJsonRecorder>();
    bool ok = JSONParseText(text, recorder.get());
    // The text is parsed a second time for the tree. The temporary owner lives until the end of
    // the full expression, so the pointer from get() stays valid while the tree is printed.
    return "events:\n" + recorder->Log + "  answer " + (ok ? "true" : "false") + "\ntree:\n  " +
           DumpJsonNode(JSONParse(text).get()) + "\n";
}

std::string DumpXmlReading(const std::string& bytes)
{
    std::string whole = DumpXmlWith<TMemoryStream>(bytes);
    std::string trickled = DumpXmlWith<TTrickleStream>(bytes);
    // The second dump is added only if it differs, so a stored dump holds the output once and
    // dependence on read size shows as a mismatch. Line and column numbers are part of the
    // comparison.
    if (trickled != whole)
        whole += "read in small pieces, differs:\n" + trickled;
    return whole;
}

} // namespace qs_test
