// From the TransportUtil unit: multipart form bodies (multipart/form-data)
// for HTTP POST requests.
#pragma once
#include "base/core/CoreTypes.h"
#include "base/io/Streams.h"
#include "net/http/QueryParams.h"
#include <cstdint>
#include <string_view>

// One (part header text, part content) entry per part, in order; the header
// text holds the part's header lines joined with CR LF, without a final
// line break.
using TMultipartFormData = TQueryParamDynArray;

// The Content-Disposition line for the field (with "; filename=" when a
// file name is given), then the extra lines. In both names '"', CR and LF
// are written as "%22", "%0D" and "%0A" (as browsers do), so that a name
// can neither end its parameter nor start a header line; nothing else is
// escaped.
void AddMultipartFormPart(TMultipartFormData& form, const RawByteString& fieldName,
                          const RawByteString& fileName, const TRawByteStringDynArray& extraHeaders,
                          const RawByteString& content);
// Writes the body and appends the Content-Type and Content-Length lines to
// the header lines; the stream is left at position 0.
void WriteMultipartFormData(const TMultipartFormData& form, TStream* stream,
                            TRawByteStringDynArray& headerLines);
// "LjPo", a random number, "TyYi", another; drawn again while any part's
// content contains it.
RawByteString MakeMultipartBoundary(const TMultipartFormData& form);
// The text (when not empty) and CR LF.
void WriteMultipartLine(TStream* stream, std::string_view text);

// Where MakeMultipartBoundary draws its numbers (0..2147483646); nil means
// HttpRandom. Tests install a fixed sequence.
using TMultipartRandomSource = int32_t (*)();
void SetMultipartRandomSource(TMultipartRandomSource source);
