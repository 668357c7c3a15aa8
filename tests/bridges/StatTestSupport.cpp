/*
 * Supplies the statistics tests with a controllable clock and small text helpers. The clock keeps
 * a wall time and a monotonic time in two atomics that SteppedSource turns into one reading. Each
 * clock method changes its values first and then calls UpdateProcessClock, so the change is
 * published at once. The text helpers hold no state; FieldOf builds on SplitFields.
 */
#include "StatTestSupport.h"

#include "base/time/ProcessClock.h"

#include <atomic>
#include <cctype>

namespace qs_test {

namespace {

std::atomic<int64_t> g_ms{0};
std::atomic<int64_t> g_monotonicMs{0};

TClockReading SteppedSource()
{
    const int64_t ms = g_ms.load();
    // Days since 1899-12-30, half a millisecond in so that truncation lands
    // on the intended millisecond.
    return TClockReading{(static_cast<double>(ms) + 0.5) / 86400000.0 + 25569.0, ms / 1000,
                         g_monotonicMs.load()};
}

} // namespace

void TStatClock::Start(int64_t unixSeconds)
{
    g_ms = unixSeconds * 1000;
    // The monotonic time starts from a fixed value unrelated to the wall time, so code that mixes
    // the two gets visibly wrong distances.
    g_monotonicMs = 1000000;
    SetProcessClockSource(&SteppedSource);
    UpdateProcessClock();
}

void TStatClock::StepMs(int64_t ms)
{
    g_ms += ms;
    g_monotonicMs += ms;
    UpdateProcessClock();
}

void TStatClock::SetWallClockByMs(int64_t ms)
{
    g_ms += ms;
    UpdateProcessClock();
}

void TStatClock::Stop()
{
    SetProcessClockSource(nullptr);
    UpdateProcessClock();
}

std::string QueryEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps both table indexes within 0 to 15 and the isalnum argument valid;
    // byte 0xC3 becomes "%C3".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> BatchLines(const std::string& body)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\nb" and "a\nb\n" both give two lines, and an empty body gives none.
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Unlike BatchLines, an empty line still gives one empty field, and a trailing TAB gives an
    // empty last one.
    for (;;) {
        const size_t end = line.find('\t', start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

std::string FieldOf(const std::string& line, const std::string& name)
{
    for (const std::string& field : SplitFields(line))
        if (field.rfind(name, 0) == 0)
            return field.substr(name.size());
    return "<none>";
}

int CountOccurrences(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace qs_test
