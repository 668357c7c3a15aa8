// A URI handler for SetUriHandler that opens nothing: it records each
// target in ShownTargets (which a fixture clears in its SetUp) and answers
// that the target was shown.
#pragma once

#include <string>
#include <vector>

namespace qs_test {

inline std::vector<std::string> ShownTargets;

inline bool RecordTarget(const std::string& target, std::string&)
{
    ShownTargets.push_back(target);
    return true;
}

} // namespace qs_test
