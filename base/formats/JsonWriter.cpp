#include "base/formats/JsonWriter.h"

#include "base/core/Exceptions.h"
#include "base/formats/Json.h"
#include "base/io/Streams.h"
#include "base/text/FloatText.h"
#include "base/text/Utf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

TFastBufferWriter::TFastBufferWriter(int32_t growStep) : growStep_(growStep > 0 ? growStep : 1) {}

TFastBufferWriter::~TFastBufferWriter()
{
    std::free(buffer_);
}

void TFastBufferWriter::Grow(int64_t need)
{
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (need > kMax)
        throw EOutOfMemory("Out of memory");
    int64_t capacity = need / 8 > growStep_ ? std::max<int64_t>(need, int64_t(capacity_) + need / 8)
                                            : std::max<int64_t>(need, int64_t(capacity_) + growStep_);
    capacity = std::min(capacity, kMax);
    void* block = std::realloc(buffer_, static_cast<size_t>(capacity));
    if (!block)
        throw EOutOfMemory("Out of memory");
    buffer_ = static_cast<char*>(block);
    capacity_ = static_cast<int32_t>(capacity);
}

void TFastBufferWriter::WriteFill(uint8_t value, int32_t count)
{
    if (count <= 0)
        return;
    if (int64_t(length_) + count > capacity_)
        Grow(int64_t(length_) + count);
    std::memset(buffer_ + length_, value, static_cast<size_t>(count));
    length_ += count;
}

TJSONWriter::TJSONWriter(bool openRoot, int lineBreakMode) : TFastBufferWriter(131072), firstAtLevel_{1}
{
    lineBreak_ = lineBreakMode == jlbCRLF ? "\r\n" : lineBreakMode == jlbLF ? "\n" : "";
    if (openRoot) {
        BeginObject();
        rootOpen_ = true;
    }
}

namespace {

// The quoted and escaped text through out(data, count): runs of bytes that
// need no escape go out in one piece.
template <class Out> void QuoteJSON(std::string_view utf8, Out&& out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out("\"", 1);
    size_t run = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        if (i > run)
            out(utf8.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '\b':
            out("\\b", 2);
            break;
        case '\t':
            out("\\t", 2);
            break;
        case '\n':
            out("\\n", 2);
            break;
        case '\f':
            out("\\f", 2);
            break;
        case '\r':
            out("\\r", 2);
            break;
        case '"':
            out("\\\"", 2);
            break;
        case '\\':
            out("\\\\", 2);
            break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out(escape, 6);
        }
        }
    }
    if (utf8.size() > run)
        out(utf8.data() + run, utf8.size() - run);
    out("\"", 1);
}

} // namespace

void TJSONWriter::WriteQuoted(std::string_view utf8)
{
    QuoteJSON(utf8, [this](const char* data, size_t count) { Write(data, static_cast<int32_t>(count)); });
}

void TJSONWriter::WriteIndent()
{
    if (lineBreak_.empty()) {
        Write(" ", 1);
    } else {
        Write(lineBreak_);
        WriteFill(' ', level_);
    }
}

void TJSONWriter::WriteSeparator()
{
    uint8_t& first = firstAtLevel_[static_cast<size_t>(level_)];
    if (first) {
        first = 0;
        if (level_ > 0)
            WriteIndent();
    } else {
        Write(",", 1);
        WriteIndent();
    }
}

void TJSONWriter::WriteName(std::string_view name, bool named)
{
    WriteSeparator();
    if (named) {
        WriteQuoted(name);
        Write(": ", 2);
    }
}

void TJSONWriter::Open(std::string_view name, bool named, char bracket)
{
    WriteName(name, named);
    Write(&bracket, 1);
    ++level_;
    if (firstAtLevel_.size() <= static_cast<size_t>(level_))
        firstAtLevel_.resize(static_cast<size_t>(level_) + 1);
    firstAtLevel_[static_cast<size_t>(level_)] = 1;
}

void TJSONWriter::Close(char bracket)
{
    // Unbalanced calls write what they describe but never leave the levels.
    bool wroteSomething = level_ > 0 && firstAtLevel_[static_cast<size_t>(level_)] == 0;
    if (level_ > 0)
        --level_;
    if (wroteSomething)
        WriteIndent();
    Write(&bracket, 1);
}

void TJSONWriter::BeginObject(std::string_view name)
{
    Open(name, !name.empty(), '{');
}
void TJSONWriter::BeginArray(std::string_view name)
{
    Open(name, !name.empty(), '[');
}
void TJSONWriter::EndObject()
{
    Close('}');
}
void TJSONWriter::EndArray()
{
    Close(']');
}

void TJSONWriter::WriteNamedValue(std::string_view name, bool named, std::string_view text)
{
    WriteName(name, named);
    Write(text);
}

void TJSONWriter::WriteValue(std::string_view name, std::string_view text)
{
    WriteNamedValue(name, !name.empty(), text);
}

void TJSONWriter::WriteString(std::string_view name, std::u16string_view value)
{
    WriteName(name, !name.empty());
    utf8_.clear();
    AppendUtf8(utf8_, value);
    WriteQuoted(utf8_);
}

void TJSONWriter::WriteRawString(std::string_view name, std::string_view utf8)
{
    WriteName(name, !name.empty());
    WriteQuoted(utf8);
}

void TJSONWriter::WriteInteger(std::string_view name, int32_t value)
{
    WriteInt64(name, value);
}

namespace {

// Room for any 64-bit integer's text.
constexpr size_t kIntegerTextSize = 24;

// The decimal text of value, in `text`.
std::string_view IntegerText(int64_t value, char (&text)[kIntegerTextSize])
{
    auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string_view(text, static_cast<size_t>(result.ptr - text));
}

// Room for a double's text and the ".00" of a whole number.
constexpr size_t kDoubleTextSize = kGeneralFloatTextSize + 3;

// The largest magnitude whose 15-digit text stays within the double range:
// above it the text would round up past the largest double
// (1.79769313486232E308), which no reader takes as a finite number.
constexpr double kLargestShortDouble = 1.79769313486231e308;

// The general format with 15 significant digits and "." (FloatToStr's
// text); a whole number gets ".00" so it reads back as a double, and
// infinities and not-a-number are written null. Magnitudes above
// kLargestShortDouble get 17 digits, which read back as the same double.
// Uses `buffer`.
std::string_view DoubleText(double value, char (&buffer)[kDoubleTextSize])
{
    if (!std::isfinite(value))
        return "null";
    const int precision = std::fabs(value) > kLargestShortDouble ? 17 : 15;
    size_t n = GeneralFloatAscii(value, precision, 0, buffer);
    const std::string_view text(buffer, n);
    if (text.find_first_of(".E") == std::string_view::npos) {
        std::memcpy(buffer + n, ".00", 3);
        n += 3;
    }
    return std::string_view(buffer, n);
}

} // namespace

void TJSONWriter::WriteInt64(std::string_view name, int64_t value)
{
    char text[kIntegerTextSize];
    WriteValue(name, IntegerText(value, text));
}

void TJSONWriter::WriteDouble(std::string_view name, double value)
{
    char buffer[kDoubleTextSize];
    WriteValue(name, DoubleText(value, buffer));
}

void TJSONWriter::WriteBool(std::string_view name, bool value)
{
    WriteValue(name, value ? "true" : "false");
}

void TJSONWriter::WriteNode(std::string_view name, const TJSONbase* node)
{
    WriteNodeAs(name, !name.empty(), node);
}

void TJSONWriter::WriteNodeAs(std::string_view name, bool named, const TJSONbase* node)
{
    if (!node)
        return;
    if (node->Is<TJSONstring>()) {
        WriteName(name, named);
        WriteQuoted(StrToUtf8(static_cast<const TJSONstring*>(node)->GetUnicode()));
    } else if (node->Is<TJSONInteger>()) {
        char text[kIntegerTextSize];
        WriteNamedValue(name, named, IntegerText(static_cast<const TJSONInteger*>(node)->Value, text));
    } else if (node->Is<TJSONDouble>()) {
        char buffer[kDoubleTextSize];
        WriteNamedValue(name, named, DoubleText(static_cast<const TJSONDouble*>(node)->Value, buffer));
    } else if (node->Is<TJSONboolean>()) {
        WriteNamedValue(name, named, static_cast<const TJSONboolean*>(node)->Value ? "true" : "false");
    } else if (node->Is<TJSONnull>()) {
        WriteNamedValue(name, named, "null");
    } else if (node->Is<TJSONObject>()) {
        auto* obj = static_cast<const TJSONObject*>(node);
        if (obj->GetMemberCount() > 0) {
            Open(name, named, '{');
            for (int32_t i = 0; i < obj->GetMemberCount(); ++i)
                WriteNodeAs(obj->GetMemberName(i), true, obj->GetMemberValue(i));
            EndObject();
        }
        if (obj->GetCount() > 0) {
            Open(name, named, '[');
            for (int32_t i = 0; i < obj->GetCount(); ++i)
                WriteNodeAs({}, false, obj->GetItem(i));
            EndArray();
        }
    }
}

void TJSONWriter::CloseRoot()
{
    if (rootOpen_ && level_ > 0)
        EndObject();
}

RawByteString TJSONWriter::GetText()
{
    CloseRoot();
    return RawByteString(Buffer() ? Buffer() : "", static_cast<size_t>(Length()));
}

void TJSONWriter::SaveToStream(TStream* stream)
{
    CloseRoot();
    if (Length() > 0)
        stream->WriteBuffer(Buffer(), Length());
}

RawByteString JSONQuote(std::string_view utf8)
{
    RawByteString result;
    result.reserve(utf8.size() + 2);
    QuoteJSON(utf8, [&](const char* data, size_t count) { result.append(data, count); });
    return result;
}

RawByteString JSONQuoteW(std::u16string_view s)
{
    return JSONQuote(StrToUtf8(s));
}

RawByteString JSONToRawString(const TJSONbase* node, std::string_view name, int lineBreakMode)
{
    if (!node)
        return {};
    if (!name.empty() && node->Is<TJSONObject>())
        node = static_cast<const TJSONObject*>(node)->FindMember(name);
    if (!node)
        return {};
    auto writer = New<TJSONWriter>(false, lineBreakMode);
    writer->WriteNode({}, node);
    return writer->GetText();
}

UnicodeString JSONToString(const TJSONbase* node, std::string_view name, int lineBreakMode)
{
    return Utf8ToStr(JSONToRawString(node, name, lineBreakMode));
}
