// Character decoding for the XML reader: the byte buffer over the input
// stream and the decoders of the supported encodings (UTF-8, UTF-16 in both
// byte orders, windows-1250/1251/1252/1254, US-ASCII and ISO-8859-1), which
// deliver one UTF-16 code unit at a time.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TStream;

// Encoding numbers; 0 is the default before anything chose one (UTF-8).
enum : int32_t {
    xeDefault = 0,
    xeUtf16BE = 1,
    xeUtf16LE = 2,
    xeUtf8 = 3,
    xeWindows1250 = 4,
    xeWindows1251 = 5,
    xeWindows1252 = 6,
    xeWindows1254 = 7,
    xeUsAscii = 8,
    xeIso88591 = 9,
};

// The encoding of a lower-case name ("utf-8", "windows-1251", ...), -1 for
// an unknown name.
int32_t XMLEncodingByName(std::u16string_view lowerName);

// The characters of the bytes 0x80-0xFF of a windows code page (the WHATWG
// index; undefined bytes give the C1 control of the same value), or nil for
// the other encodings.
const char16_t* XMLCodePageHighHalf(int32_t encoding);

// Reads the bytes of a stream through one buffer and decodes them.
class TXMLCharDecoder
{
public:
    enum TResult { drChar, drEnd, drError };

    // Reads from the current position of the stream, which it does not own.
    explicit TXMLCharDecoder(TStream* stream);
    TXMLCharDecoder(const TXMLCharDecoder&) = delete;
    TXMLCharDecoder& operator=(const TXMLCharDecoder&) = delete;

    // Reads up to `count` bytes from the start position directly from the
    // stream and answers how many came; for the byte-order-mark test.
    int32_t ReadRaw(uint8_t* buffer, int32_t count);
    // Sets the stream to the start position plus `offset` and empties the
    // buffer; bytes are read through the buffer from then on.
    void Rewind(int64_t offset);

    int32_t Encoding() const { return encoding_; }
    void SetEncoding(int32_t encoding) { encoding_ = encoding; }

    // The next UTF-16 code unit; drEnd at the end of the input, drError on
    // a decoding error (ErrorMessage tells which).
    TResult ReadChar(char16_t& ch)
    {
        if (decoderState_ == 0 && bufPos_ < bufLen_ && encoding_ != xeUtf16BE && encoding_ != xeUtf16LE) {
            uint8_t b = buffer_[static_cast<size_t>(bufPos_)];
            if (b < 0x80) {
                ++bufPos_;
                ch = b;
                return drChar;
            }
        }
        return ReadCharSlow(ch);
    }

    const char16_t* ErrorMessage() const { return errorMessage_; }

    // The buffered bytes still to decode, for a reader that scans runs of
    // UTF-8 itself: false unless the input is UTF-8, no low surrogate is
    // still due and a byte is left (an empty buffer is filled first).
    bool PeekUtf8(const uint8_t*& begin, const uint8_t*& end)
    {
        if (decoderState_ != 0 || (encoding_ != xeDefault && encoding_ != xeUtf8))
            return false;
        if (bufPos_ >= bufLen_ && !Fill())
            return false;
        begin = buffer_.data() + bufPos_;
        end = buffer_.data() + bufLen_;
        return true;
    }
    // Marks that many bytes of PeekUtf8's as decoded.
    void Skip(int32_t count) { bufPos_ += count; }

private:
    TResult ReadCharSlow(char16_t& ch);
    TResult ReadUtf8(uint8_t lead, char16_t& ch);
    bool NextByte(uint8_t& b)
    {
        if (bufPos_ >= bufLen_ && !Fill())
            return false;
        b = buffer_[static_cast<size_t>(bufPos_++)];
        return true;
    }
    bool Fill();
    TResult Fail(const char16_t* message)
    {
        errorMessage_ = message;
        return drError;
    }

    TStream* stream_;
    int64_t startPosition_ = 0;
    int64_t available_ = 0;
    std::vector<uint8_t> buffer_;
    int32_t bufPos_ = 0;
    int32_t bufLen_ = 0;
    int32_t bufSize_ = 0;
    int32_t encoding_ = xeDefault;
    // A decoded code point above U+FFFF whose low surrogate is still due.
    uint32_t decoderState_ = 0;
    const char16_t* errorMessage_ = u"";
};
