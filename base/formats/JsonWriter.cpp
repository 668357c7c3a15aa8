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
#include <utility>

#include <emmintrin.h>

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
    Resize(std::min(capacity, kMax));
}

void TFastBufferWriter::Resize(int64_t capacity)
{
    void* block = std::realloc(buffer_, static_cast<size_t>(capacity));
    if (!block)
        throw EOutOfMemory("Out of memory");
    buffer_ = static_cast<char*>(block);
    capacity_ = static_cast<int32_t>(capacity);
}

void TFastBufferWriter::Reserve(int32_t capacity)
{
    if (capacity > capacity_)
        Resize(capacity);
}

char* TFastBufferWriter::ReleaseBlock(int32_t& capacity)
{
    capacity = std::exchange(capacity_, 0);
    length_ = 0;
    return std::exchange(buffer_, nullptr);
}

void TFastBufferWriter::AdoptBlock(char* block, int32_t capacity)
{
    std::free(std::exchange(buffer_, block));
    capacity_ = block ? capacity : 0;
    length_ = 0;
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

namespace {

// Bytes of one step of the vector scans. A step stores all of its 16 bytes
// before it looks for an escape among them, so room is always made for one
// step past the end of the text.
constexpr int64_t kStep = 16;
// The quotes and the step past the end.
constexpr int64_t kQuoteRoom = 2 + kStep;
// The longest escape ("\u00XX") or UTF-8 form of one or two UTF-16 units.
constexpr int64_t kEscapeRoom = 6;

bool NeedsEscape(uint32_t c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// The escape of a byte that NeedsEscape at out: \b \t \n \f \r, \" and \\,
// other bytes as \u00XX; answers the end.
char* PutEscape(char* out, uint8_t c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out[0] = '\\';
    char letter = 0;
    switch (c) {
    case '\b':
        letter = 'b';
        break;
    case '\t':
        letter = 't';
        break;
    case '\n':
        letter = 'n';
        break;
    case '\f':
        letter = 'f';
        break;
    case '\r':
        letter = 'r';
        break;
    case '"':
    case '\\':
        letter = static_cast<char>(c);
        break;
    default:
        std::memcpy(out + 1, "u00", 3);
        out[4] = kHex[c >> 4];
        out[5] = kHex[c & 15];
        return out + 6;
    }
    out[1] = letter;
    return out + 2;
}

// One bit for each of the 16 bytes that NeedsEscape.
unsigned EscapeBits(__m128i bytes)
{
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

// Copies the bytes from s[i] on to out up to the first that needs an escape
// (or the end); answers its index. out has room for one step past the
// copied bytes.
int64_t CopyPlain(const char* s, int64_t n, int64_t i, char*& out)
{
    for (; i + kStep <= n; i += kStep, out += kStep) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        if (const unsigned bits = EscapeBits(bytes)) {
            const int first = __builtin_ctz(bits);
            out += first;
            return i + first;
        }
    }
    for (; i < n && !NeedsEscape(static_cast<uint8_t>(s[i])); ++i)
        *out++ = s[i];
    return i;
}

// The same for UTF-16 units: the ASCII units that need no escape, narrowed.
int64_t CopyPlain(const char16_t* s, int64_t n, int64_t i, char*& out)
{
    for (; i + kStep <= n; i += kStep, out += kStep) {
        // Saturated to bytes, units 0x80 to 0x7FFF have the top bit set and
        // those from 0x8000 on become 0, which EscapeBits reports.
        const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        if (const unsigned bits = EscapeBits(bytes) | static_cast<unsigned>(_mm_movemask_epi8(bytes))) {
            const int first = __builtin_ctz(bits);
            out += first;
            return i + first;
        }
    }
    for (; i < n && s[i] < 0x80 && !NeedsEscape(s[i]); ++i)
        *out++ = static_cast<char>(s[i]);
    return i;
}

// Writes what CopyPlain stopped at, s[i]: its escape or, for a UTF-16 unit
// from 0x80 on, its UTF-8 form (AppendUtf8's); steps i past it.
char* PutStop(char* out, std::string_view s, size_t& i)
{
    return PutEscape(out, static_cast<uint8_t>(s[i++]));
}

char* PutStop(char* out, std::u16string_view s, size_t& i)
{
    char* end = s[i] < 0x80 ? PutEscape(out, static_cast<uint8_t>(s[i])) : PutUtf8Unit(out, s, i);
    ++i;
    return end;
}

// The quoted and escaped text at the end of out (JSONQuote): runs that need
// no escape are copied a vector step at a time. Room is made for the rest
// as if it needed no escape, and made again at each escape.
template <class Text> void PutQuotedText(TFastBufferWriter& out, Text s)
{
    const int64_t n = static_cast<int64_t>(s.size());
    char* p = out.Room(n + kQuoteRoom);
    *p++ = '"';
    for (int64_t i = CopyPlain(s.data(), n, 0, p); i < n; i = CopyPlain(s.data(), n, i, p)) {
        out.SetEnd(p);
        p = out.Room(kEscapeRoom + (n - i - 1) + kQuoteRoom);
        size_t at = static_cast<size_t>(i);
        p = PutStop(p, s, at);
        i = static_cast<int64_t>(at);
    }
    *p++ = '"';
    out.SetEnd(p);
}

void PutQuoted(TFastBufferWriter& out, std::string_view utf8)
{
    PutQuotedText(out, utf8);
}

// UTF-16 text is converted on the way.
void PutQuoted(TFastBufferWriter& out, std::u16string_view s)
{
    PutQuotedText(out, s);
}

// Room for any 64-bit integer's text.
constexpr int64_t kIntegerTextSize = 24;

// The decimal text of value at out (room for kIntegerTextSize); answers
// the end.
char* PutInteger(char* out, int64_t value)
{
    return std::to_chars(out, out + kIntegerTextSize, value).ptr;
}

// Room for a double's text and the ".00" of a whole number.
constexpr int64_t kDoubleTextSize = kGeneralFloatTextSize + 3;

// The largest magnitude whose 15-digit text stays within the double range:
// above it the text would round up past the largest double
// (1.79769313486232E308), which no reader takes as a finite number.
constexpr double kLargestShortDouble = 1.79769313486231e308;

// The general format with 15 significant digits and "." (FloatToStr's
// text) at out (room for kDoubleTextSize); a whole number gets ".00" so it
// reads back as a double, and infinities and not-a-number are written null.
// Magnitudes above kLargestShortDouble get 17 digits, which read back as
// the same double. Answers the end.
char* PutDouble(char* out, double value)
{
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    const int precision = std::fabs(value) > kLargestShortDouble ? 17 : 15;
    char* end = out + GeneralFloatAscii(value, precision, 0, out);
    if (std::none_of(out, end, [](char c) { return c == '.' || c == 'E'; })) {
        std::memcpy(end, ".00", 3);
        end += 3;
    }
    return end;
}

// A larger block is freed with its writer, so that a thread does not hold
// a large document's block for good.
constexpr int32_t kSpareBlockMax = 4 << 20;

// The text block a thread keeps between writers.
struct TSpareBlock
{
    char* Data = nullptr;
    int32_t Capacity = 0;

    ~TSpareBlock() { std::free(Data); }
};

thread_local TSpareBlock tSpareBlock;

// The indent is copied as one block of the line break and this many
// blanks while the level is not deeper.
constexpr int32_t kIndentBlock = 16;

} // namespace

TJSONWriter::TJSONWriter(bool openRoot, int lineBreakMode) : TFastBufferWriter(131072), firstAtLevel_{1}
{
    indent_ = lineBreakMode == jlbCRLF ? "\r\n" : lineBreakMode == jlbLF ? "\n" : "";
    lineBreakSize_ = static_cast<int32_t>(indent_.size());
    if (lineBreakSize_ > 0)
        indent_.append(kIndentBlock, ' ');
    AdoptBlock(std::exchange(tSpareBlock.Data, nullptr), std::exchange(tSpareBlock.Capacity, 0));
    if (openRoot) {
        BeginObject();
        rootOpen_ = true;
    }
}

TJSONWriter::~TJSONWriter()
{
    int32_t capacity = 0;
    char* block = ReleaseBlock(capacity);
    if (capacity <= kSpareBlockMax && capacity > tSpareBlock.Capacity) {
        std::swap(block, tSpareBlock.Data);
        tSpareBlock.Capacity = capacity;
    }
    std::free(block);
}

int64_t TJSONWriter::IndentRoom() const
{
    return lineBreakSize_ + std::max(level_, kIndentBlock);
}

char* TJSONWriter::PutIndent(char* out) const
{
    if (lineBreakSize_ == 0) {
        *out = ' ';
        return out + 1;
    }
    const int32_t size = lineBreakSize_ + level_;
    if (level_ <= kIndentBlock)
        std::memcpy(out, indent_.data(), static_cast<size_t>(lineBreakSize_ + kIndentBlock));
    else
        std::memcpy(out, indent_.data(), static_cast<size_t>(size));
    return out + size;
}

char* TJSONWriter::BeginValue(std::string_view name, bool named, int64_t valueRoom)
{
    char* p = Room(1 + IndentRoom());
    uint8_t& first = firstAtLevel_[static_cast<size_t>(level_)];
    if (first) {
        first = 0;
        if (level_ > 0)
            p = PutIndent(p);
    } else {
        *p++ = ',';
        p = PutIndent(p);
    }
    if (named) {
        SetEnd(p);
        PutQuoted(*this, name);
        p = Room(2 + valueRoom);
        *p++ = ':';
        *p++ = ' ';
        return p;
    }
    SetEnd(p);
    return Room(valueRoom);
}

void TJSONWriter::Open(std::string_view name, bool named, char bracket)
{
    char* p = BeginValue(name, named, 1);
    *p++ = bracket;
    SetEnd(p);
    ++level_;
    if (firstAtLevel_.size() <= static_cast<size_t>(level_))
        firstAtLevel_.resize(static_cast<size_t>(level_) + 1);
    firstAtLevel_[static_cast<size_t>(level_)] = 1;
    if (lineBreakSize_ > 0 && indent_.size() < static_cast<size_t>(lineBreakSize_ + level_))
        indent_.resize(static_cast<size_t>(lineBreakSize_ + level_), ' ');
}

void TJSONWriter::Close(char bracket)
{
    // Unbalanced calls write what they describe but never leave the levels.
    bool wroteSomething = level_ > 0 && firstAtLevel_[static_cast<size_t>(level_)] == 0;
    if (level_ > 0)
        --level_;
    char* p = Room(IndentRoom() + 1);
    if (wroteSomething)
        p = PutIndent(p);
    *p++ = bracket;
    SetEnd(p);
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
    char* p = BeginValue(name, named, static_cast<int64_t>(text.size()));
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    SetEnd(p + text.size());
}

void TJSONWriter::WriteValue(std::string_view name, std::string_view text)
{
    WriteNamedValue(name, !name.empty(), text);
}

void TJSONWriter::WriteString(std::string_view name, std::u16string_view value)
{
    WriteName(name, !name.empty());
    PutQuoted(*this, value);
}

void TJSONWriter::WriteRawString(std::string_view name, std::string_view utf8)
{
    WriteName(name, !name.empty());
    PutQuoted(*this, utf8);
}

void TJSONWriter::WriteInteger(std::string_view name, int32_t value)
{
    WriteInt64(name, value);
}

void TJSONWriter::WriteInt64(std::string_view name, int64_t value)
{
    SetEnd(PutInteger(BeginValue(name, !name.empty(), kIntegerTextSize), value));
}

void TJSONWriter::WriteDouble(std::string_view name, double value)
{
    SetEnd(PutDouble(BeginValue(name, !name.empty(), kDoubleTextSize), value));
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
        // The text as it was read: its UTF-16 form would turn back into
        // the same bytes (Utf.h).
        WriteName(name, named);
        PutQuoted(*this, static_cast<const TJSONstring*>(node)->Value);
    } else if (node->Is<TJSONInteger>()) {
        const int64_t value = static_cast<const TJSONInteger*>(node)->Value;
        SetEnd(PutInteger(BeginValue(name, named, kIntegerTextSize), value));
    } else if (node->Is<TJSONDouble>()) {
        const double value = static_cast<const TJSONDouble*>(node)->Value;
        SetEnd(PutDouble(BeginValue(name, named, kDoubleTextSize), value));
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

namespace {

// The text quoted into a buffer of about its own size.
template <class Text> RawByteString QuotedText(Text text)
{
    const int64_t room = std::min<int64_t>(static_cast<int64_t>(text.size()) + kQuoteRoom,
                                           std::numeric_limits<int32_t>::max());
    auto buffer = New<TFastBufferWriter>(static_cast<int32_t>(room));
    PutQuoted(*buffer, text);
    return RawByteString(buffer->Buffer(), static_cast<size_t>(buffer->Length()));
}

} // namespace

RawByteString JSONQuote(std::string_view utf8)
{
    return QuotedText(utf8);
}

RawByteString JSONQuoteW(std::u16string_view s)
{
    return QuotedText(s);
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
