/*
 * Builds the body of a form upload in two steps. Parts are first collected as pairs of header text
 * and content, then written to a stream between boundary lines. The boundary is chosen only when
 * writing starts, because it has to be compared with the content of every part already collected.
 * The source of random numbers is one pointer shared by all forms.
 */
#include "net/http/MultipartForm.h"

#include "base/text/NumberUtil.h"
#include "net/http/HttpService.h"

namespace {

TMultipartRandomSource multipartRandom = nullptr;

int32_t MultipartRandom()
{
    // The pointer is looked at for each number, so a new source takes effect with the next draw,
    // even between the two halves of one boundary.
    return multipartRandom ? multipartRandom() : HttpRandom();
}

} // namespace

void SetMultipartRandomSource(TMultipartRandomSource source)
{
    multipartRandom = source;
}

namespace {

// A name inside a quoted Content-Disposition parameter: quotes and line
// breaks are percent-escaped as browsers do, so that a name cannot end the
// parameter or start a header line of its own.
RawByteString QuoteDispositionName(const RawByteString& name)
{
    // The reserved size is only a start: each escaped character grows from one byte to three, so
    // the 3 bytes a"b become the 5 bytes a%22b.
    RawByteString result;
    result.reserve(name.size());
    for (const char c : name) {
        if (c == '"')
            result += "%22";
        else if (c == '\r')
            result += "%0D";
        else if (c == '\n')
            result += "%0A";
        else
            result += c;
    }
    return result;
}

} // namespace

void AddMultipartFormPart(TMultipartFormData& form, const RawByteString& fieldName,
                          const RawByteString& fileName, const TRawByteStringDynArray& extraHeaders,
                          const RawByteString& content)
{
    RawByteString header = "Content-Disposition: form-data; name=\"" + QuoteDispositionName(fieldName) + "\"";
    if (!fileName.empty())
        header += "; filename=\"" + QuoteDispositionName(fileName) + "\"";
    // The extra lines are joined as they come, without escaping. The break goes in front of each,
    // so the text ends without one and WriteMultipartLine supplies it.
    for (const RawByteString& line : extraHeaders)
        header += "\r\n" + line;
    AddQueryParam(form, header, content);
}

RawByteString MakeMultipartBoundary(const TMultipartFormData& form)
{
    for (;;) {
        // Draws of 5 and 7 give "LjPo5TyYi7". The loop ends only with a boundary found in no
        // content, so an installed source must not repeat one colliding pair forever.
        RawByteString boundary = "LjPo" + IntToStrRaw(MultipartRandom());
        boundary += "TyYi" + IntToStrRaw(MultipartRandom());
        bool found = false;
        for (const TQueryParam& part : form)
            if (part.Value.find(boundary) != RawByteString::npos) {
                found = true;
                break;
            }
        if (!found)
            return boundary;
    }
}

void WriteMultipartLine(TStream* stream, std::string_view text)
{
    if (!text.empty())
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    stream->WriteBuffer("\r\n", 2);
}

void WriteMultipartFormData(const TMultipartFormData& form, TStream* stream,
                            TRawByteStringDynArray& headerLines)
{
    const RawByteString boundary = MakeMultipartBoundary(form);
    for (const TQueryParam& part : form) {
        WriteMultipartLine(stream, "--" + boundary);
        WriteMultipartLine(stream, part.Name);
        // The empty line ends the part's headers. The CR LF written after the content belongs to
        // the next boundary line, not to the content.
        WriteMultipartLine(stream, "");
        WriteMultipartLine(stream, part.Value);
    }
    WriteMultipartLine(stream, "--" + boundary + "--");
    WriteMultipartLine(stream, "");
    headerLines.push_back("Content-Type: multipart/form-data; boundary=" + boundary);
    // This is the size of the whole stream, closing lines included, so the stream has to be empty
    // when the call starts.
    headerLines.push_back("Content-Length: " + Int64ToStrRaw(stream->GetSize()));
    stream->SetPosition(0);
}
