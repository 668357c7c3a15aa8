// The addresses the desktop was asked to open, for tests that put
// RecordOpen in place of the desktop's URI handler (SetUriHandler).
#pragma once

#include <string>
#include <vector>

namespace qs_test {

inline std::vector<std::string>& OpenedUrls()
{
    static std::vector<std::string> opened;
    return opened;
}

inline bool RecordOpen(const std::string& target, std::string&)
{
    OpenedUrls().push_back(target);
    return true;
}

} // namespace qs_test
