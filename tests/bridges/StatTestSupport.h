// Helpers of the statistics tests: a stepped process clock, query values
// for the local server's scripts and the lines and fields of a batch body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qs_test {

// Installs a process-clock source that moves only when stepped (any thread
// may read it).
class TStatClock
{
public:
    void Start(int64_t unixSeconds);
    // Time passes: the local, Unix and monotonic times move on.
    void StepMs(int64_t ms);
    // The local and Unix times are set forward (or back, for a negative
    // value) as a user or the end of summer time sets them; the monotonic
    // time stays.
    void SetWallClockByMs(int64_t ms);
    void Stop();
};

// Percent-encodes a query value for the local server's script endpoints
// (letters, digits, "-", ".", "_" and "/" stay).
std::string QueryEncode(const std::string& text);
// The LF-ended lines of a body (a last piece without LF is kept too).
std::vector<std::string> BatchLines(const std::string& body);
// The TAB-separated fields of a line.
std::vector<std::string> SplitFields(const std::string& line);
// The value after "name" (e.g. "repcnt:") in the line's first field that
// starts with it; "<none>" when no field does.
std::string FieldOf(const std::string& line, const std::string& name);

// How often `what` stands in the text (overlapping places counted).
int CountOccurrences(const std::string& text, const std::string& what);

} // namespace qs_test
