// From the CurlUtil unit: the reading of HTTP response header lines (the
// last header block, one header's value, the byte range of a 206 answer).
#pragma once
#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include <cstdint>

// The lines of the last header block in the bytes; CR, LF and CR LF end a
// line.
TRawByteStringDynArray SplitHeaderLines(const char* bytes, int64_t length);
// True when the line starts with the name (ASCII letters compared without
// case); the value is the rest of the line, untrimmed.
bool TryGetHeaderValue(const RawByteString& line, const RawByteString& name, RawByteString& value);

// The byte range of a 206 answer.
struct TContentRange
{
    int64_t First = 0;
    int64_t Last = 0;
    // -1 when the server wrote "*".
    int64_t Total = -1;
};
// The first "Content-Range: bytes <first>-<last>/<total or *>" line of the
// headers; false when there is none or it does not read exactly so (first
// above last, last not below total).
bool FindContentRange(const TRawByteStringDynArray& headers, TContentRange& range);
