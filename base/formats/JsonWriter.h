// The JSON writer: UTF-8 text in one growable memory buffer, written value by
// value or from a whole node tree, indented with one blank per level or kept
// on one line.
//
// The writer checks nothing: the caller keeps Begin and End calls balanced
// and writes names only inside objects. Doubles that are not finite numbers
// are written as null.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

class TJSONbase;
class TStream;

// An append-only byte buffer. Nothing is allocated before the first write;
// the block grows by GrowStep bytes, or by an eighth of the needed size once
// that is larger.
class TFastBufferWriter : public TObject
{
    QS_CLASS(TFastBufferWriter, TObject)

    explicit TFastBufferWriter(int32_t growStep);
    ~TFastBufferWriter() override;
    TFastBufferWriter(const TFastBufferWriter&) = delete;
    TFastBufferWriter& operator=(const TFastBufferWriter&) = delete;

    // Inline: the writer calls it for every token.
    void Write(const void* data, int32_t count)
    {
        if (count <= 0)
            return;
        if (int64_t(length_) + count > capacity_)
            Grow(int64_t(length_) + count);
        std::memcpy(buffer_ + length_, data, static_cast<size_t>(count));
        length_ += count;
    }
    void Write(std::string_view data) { Write(data.data(), static_cast<int32_t>(data.size())); }
    // Appends count copies of the byte.
    void WriteFill(uint8_t value, int32_t count);
    // Room for count more bytes at the end of the text: the place to write
    // them, valid until the next call that writes or makes room. They join
    // the text when SetEnd is given the end of what was written there.
    char* Room(int64_t count)
    {
        if (int64_t(length_) + count > capacity_)
            Grow(int64_t(length_) + count);
        return buffer_ + length_;
    }
    void SetEnd(const char* end) { length_ = static_cast<int32_t>(end - buffer_); }
    // Makes the block at least `capacity` bytes at once (a text whose size
    // is known ahead is then written without growing).
    void Reserve(int32_t capacity);

    const char* Buffer() const { return buffer_; }
    int32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }

protected:
    // Reallocates the block to hold at least `need` bytes; raises
    // EOutOfMemory beyond 2 GiB or when no memory is left.
    void Grow(int64_t need);

    // The block leaves the writer, which is empty then; answers it and its
    // capacity (nil and 0 before the first write).
    char* ReleaseBlock(int32_t& capacity);
    // An empty writer takes over a block of malloc, or nil.
    void AdoptBlock(char* block, int32_t capacity);

private:
    void Resize(int64_t capacity);

    char* buffer_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    int32_t growStep_;
};

// Line-break modes of TJSONWriter.
constexpr int jlbCRLF = 0;
constexpr int jlbLF = 1;
constexpr int jlbNone = 2; // any other value too: one line

class TJSONWriter : public TFastBufferWriter
{
    QS_CLASS(TJSONWriter, TFastBufferWriter)

    // With openRoot an enclosing object is opened at once and closed by
    // CloseRoot (GetText and SaveToStream call it). The text's block is the
    // one the last writer of the thread left, up to 4 MiB: a thread that
    // writes document after document neither grows nor faults in a new
    // block for each.
    TJSONWriter(bool openRoot, int lineBreakMode);
    ~TJSONWriter() override;

    // Names are UTF-8; an empty name writes a bare value (an array item).
    // WriteNode gives every member of an object its name, even an empty one.
    void BeginObject(std::string_view name = {});
    void BeginArray(std::string_view name = {});
    void EndObject();
    void EndArray();
    void WriteString(std::string_view name, std::u16string_view value);
    void WriteRawString(std::string_view name, std::string_view utf8);
    void WriteInteger(std::string_view name, int32_t value);
    void WriteInt64(std::string_view name, int64_t value);
    // General format with 15 significant digits; ".00" is appended when the
    // text has neither "." nor "E", so that a reader takes it for a double.
    void WriteDouble(std::string_view name, double value);
    void WriteBool(std::string_view name, bool value);
    // A ready-made value text: numbers, "true", "false", "null".
    void WriteValue(std::string_view name, std::string_view text);
    // Bytes with no separator and no indent.
    void WriteRaw(std::string_view text) { Write(text); }
    // A node tree; a nil node writes nothing, and so does an object with
    // neither members nor items, not even its name.
    void WriteNode(std::string_view name, const TJSONbase* node);

    // Closes the root that the constructor opened, when it is still open.
    void CloseRoot();
    // CloseRoot, then the text; may be called more than once.
    RawByteString GetText();
    // CloseRoot, then the whole text into the stream.
    void SaveToStream(TStream* stream);

private:
    // The line break and indent of the current level (one blank without
    // line breaks) at out, which has room for IndentRoom bytes.
    char* PutIndent(char* out) const;
    int64_t IndentRoom() const;
    // Separator, then the quoted name and ": " when `named` (even an empty
    // name); answers the place for the value with room for `valueRoom`
    // bytes, which SetEnd then closes.
    char* BeginValue(std::string_view name, bool named, int64_t valueRoom);
    void WriteName(std::string_view name, bool named) { SetEnd(BeginValue(name, named, 0)); }
    void WriteNamedValue(std::string_view name, bool named, std::string_view text);
    void Open(std::string_view name, bool named, char bracket);
    void Close(char bracket);
    void WriteNodeAs(std::string_view name, bool named, const TJSONbase* node);

    bool rootOpen_ = false;
    // The line break followed by blanks, at least one per level and at
    // least 16 in all; empty without line breaks.
    RawByteString indent_;
    int32_t lineBreakSize_ = 0;
    int32_t level_ = 0;
    std::vector<uint8_t> firstAtLevel_;
};

// The quoted and escaped string: \b \t \n \f \r, \" and \\, other bytes below
// 0x20 as \u00XX; "/" and bytes of 0x80 and above unchanged.
RawByteString JSONQuote(std::string_view utf8);
RawByteString JSONQuoteW(std::u16string_view s);

// The node as text ("" for nil). With a name and an object node, the value
// of its member of that name is written instead ("" when there is none).
RawByteString JSONToRawString(const TJSONbase* node, std::string_view name = {}, int lineBreakMode = jlbCRLF);
UnicodeString JSONToString(const TJSONbase* node, std::string_view name = {}, int lineBreakMode = jlbCRLF);
