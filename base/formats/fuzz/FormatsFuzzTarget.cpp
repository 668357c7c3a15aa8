// Fuzz target over the XML and JSON readers of base/formats, with the
// properties that must hold for every input. The first byte chooses:
//   0  XML read into a node tree; read a few bytes at a time it gives the
//      same tree or error; a tree's written text reads back to the same text.
//   1  XML in UTF-8 (well-formed, no byte-order mark, no declared encoding)
//      gives the same tree or error as the same text in UTF-16LE with a mark.
//   2  JSON read from text and from a stream; a tree's written text reads
//      back to the same text (unless it holds empty objects or arrays,
//      which the writer drops).
// Any other first byte reads nothing.
#include "base/core/BaseLibrary.h"
#include "base/formats/Json.h"
#include "base/formats/JsonWriter.h"
#include "base/formats/XmlReader.h"
#include "base/formats/XmlWriter.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A memory stream that hands out at most Cap bytes per read.
class TTrickleStream : public TMemoryStream
{
    QS_CLASS(TTrickleStream, TMemoryStream)

    int32_t Read(void* buffer, int32_t count) override
    {
        return TMemoryStream::Read(buffer, std::min(count, Cap));
    }

    int32_t Cap = INT32_MAX;
};

void Require(bool holds, const char* what, std::string_view a, std::string_view b)
{
    if (holds)
        return;
    std::fprintf(stderr, "%s\n%.*s\n---\n%.*s\n", what, int(a.size()), a.data(), int(b.size()), b.data());
    std::abort();
}

// The written tree, or "nil" and the error.
std::string ReadXml(std::string_view bytes, int32_t cap)
{
    auto stream = New<TTrickleStream>();
    stream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
    stream->Seek(0, soFromBeginning);
    stream->Cap = cap;
    UnicodeString error;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
    return root ? std::string(NOMToXMLString(root.get(), 0)) : "nil " + std::string(StrToUtf8(error));
}

void FuzzXml(std::string_view bytes, int32_t cap)
{
    const std::string whole = ReadXml(bytes, INT32_MAX);
    Require(whole == ReadXml(bytes, cap), "reads of a few bytes give another result", whole,
            ReadXml(bytes, cap));
    if (whole.rfind("nil ", 0) != 0)
        Require(ReadXml(whole, INT32_MAX) == whole, "the written tree reads back otherwise", whole,
                ReadXml(whole, INT32_MAX));
}

void FuzzXmlEncodings(std::string_view bytes)
{
    if (bytes.size() < 4 || bytes.find("encoding") != std::string_view::npos ||
        bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return;
    const UnicodeString text = Utf8ToStr(bytes);
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes that are not UTF-8 come back as lone surrogates.
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
            return;
    }
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : text) {
        utf16.push_back(char(c & 0xFF));
        utf16.push_back(char(c >> 8));
    }
    const std::string a = ReadXml(bytes, INT32_MAX), b = ReadXml(utf16, INT32_MAX);
    Require(a == b, "UTF-8 and UTF-16 give other results", a, b);
}

void FuzzJson(std::string_view text)
{
    TOwned<TJSONObject> root = JSONParse(text);
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(text.data(), int32_t(text.size()));
    stream->Seek(0, soFromBeginning);
    JSONLoadFromStream(stream.get());
    const RawByteString written = JSONToRawString(root.get());
    if (written.find("[]") != std::string::npos || written.find("{}") != std::string::npos)
        return;
    const RawByteString again = JSONToRawString(JSONParse(written).get());
    Require(again == written, "the written tree reads back otherwise", written, again);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    BaseLibraryInit(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > INT32_MAX)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0]) {
    case 0:
        FuzzXml(rest.substr(1), 1 + data[1] % 7);
        break;
    case 1:
        FuzzXmlEncodings(rest);
        break;
    case 2:
        FuzzJson(rest);
        break;
    default:
        break;
    }
    return 0;
}
