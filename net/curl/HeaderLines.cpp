/*
 * Cuts raw response header bytes into lines and reads values from them. FindContentRange runs over
 * such lines, picks the header through TryGetHeaderValue and parses its value strictly. The
 * caller's range is written only once the whole value has passed.
 */
#include "net/curl/HeaderLines.h"

TRawByteStringDynArray SplitHeaderLines(const char* bytes, int64_t length)
{
    TRawByteStringDynArray lines;
    int64_t i = 0;
    while (i < length) {
        int64_t start = i;
        while (i < length && bytes[i] != '\r' && bytes[i] != '\n')
            ++i;
        RawByteString line(bytes + start, static_cast<size_t>(i - start));
        if (i < length && bytes[i] == '\r')
            ++i;
        if (i < length && bytes[i] == '\n')
            ++i;
        // A new block (after a redirect or an interim response) replaces the
        // previous one.
        if (!line.empty() && !lines.empty() && lines.back().empty())
            lines.clear();
        // The empty line that ends a block is kept, as it marks where the next block starts: "A:
        // 1", "", "B: 2" leaves only "B: 2".
        lines.push_back(std::move(line));
    }
    return lines;
}

bool TryGetHeaderValue(const RawByteString& line, const RawByteString& name, RawByteString& value)
{
    if (line.size() < name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char a = line[i], b = name[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 32);
        if (a != b)
            return false;
    }
    value = line.substr(name.size());
    return true;
}

namespace {

// The decimal at text[i...], advancing i; false without a digit or above
// 2^62.
bool ReadDecimal(const RawByteString& text, size_t& i, int64_t& value)
{
    const size_t start = i;
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before multiplying, so value * 10 plus a digit stays far below the int64_t limit.
        if (value > (int64_t(1) << 62) / 10)
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return i > start;
}

} // namespace

bool FindContentRange(const TRawByteStringDynArray& headers, TContentRange& range)
{
    for (const RawByteString& line : headers) {
        RawByteString value;
        if (!TryGetHeaderValue(line, "Content-Range:", value))
            continue;
        size_t i = value.find_first_not_of(" \t");
        // The first Content-Range line decides: if its value is malformed, later ones are not
        // tried.
        if (i == RawByteString::npos || value.compare(i, 6, "bytes ") != 0)
            return false;
        i += 6;
        TContentRange read;
        if (!ReadDecimal(value, i, read.First) || i >= value.size() || value[i++] != '-' ||
            !ReadDecimal(value, i, read.Last) || i >= value.size() || value[i++] != '/')
            return false;
        // For "*" Total keeps its default of -1. Otherwise Last, an inclusive position, must be
        // below it: "0-4/5" passes, "0-5/5" fails.
        if (i < value.size() && value[i] == '*')
            ++i;
        else if (!ReadDecimal(value, i, read.Total) || read.Last >= read.Total)
            return false;
        if (value.find_first_not_of(" \t", i) != RawByteString::npos || read.First > read.Last)
            return false;
        range = read;
        return true;
    }
    return false;
}
